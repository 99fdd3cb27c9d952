#pragma once
// Reading one message of the chat panel: its text with a numbered marker for
// each emoji, the speaker's name and avatar, a corner badge and the colours.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/rgb.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct ChatPanelReading {
    std::string text;                    // message rows joined; "⟦k⟧" stands for emoji box k
    std::vector<PixelRect> emoji_boxes;  // frame pixels; box k belongs to marker k
    std::optional<std::string> name;     // the speaker, when the first row is one
    PixelRect panel;                     // as passed in
    std::optional<PixelRect> avatar;     // square left of the name
    std::optional<PixelRect> badge;      // coloured mark near the top right
    Rgb background, text_color, name_color;
    bool operator==(const ChatPanelReading&) const = default;
};

// None when nothing readable as an English message is in the panel.
std::optional<ChatPanelReading> read_chat_panel(TextRecognizer& recognizer, RgbaView frame, PixelRect panel);

// Each channel's upper median; black for none. Reorders the list.
Rgb chat_median_rgb(std::vector<Rgb>& colours);

// The colour of the dark text in the rectangle (clipped to the frame): the
// median of the darkest third of its dark pixels; black when there are none.
Rgb text_colour_in_rect(RgbaView frame, PixelRect rect);

// The saturated, roughly square mark in the panel's top-right fifth, above
// band_bottom (rows from the panel's top edge).
std::optional<PixelRect> find_chat_badge(RgbaView frame, PixelRect panel, uint32_t band_bottom);

}  // namespace quorin
