#pragma once
// The control prompts ("SELECT", "BACK", …) that the game shows in the frame's
// lower-right corner while the phone is open, and the white icon beside one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct PromptLine {
    uint32_t x = 0, y = 0, w = 0, h = 0;  // frame pixels
    std::string text;                     // the row's words left to right, single spaces
    bool operator==(const PromptLine&) const = default;
};

// Reads the corner by OCR; capitals-only words of two letters or more, in rows.
// Empty on every failure.
std::vector<PromptLine> ocr_phone_screen(TextRecognizer& engine, RgbaView frame);

// One of the phone's own prompts is among the lines.
bool find_phone_prompt(const std::vector<PromptLine>& lines);

// The small white icon right of a prompt line, grown by a pixel on each side.
std::optional<PixelRect> scan_rows_near_box(RgbaView picture, PixelRect line);

}  // namespace quorin
