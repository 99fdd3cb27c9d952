#pragma once
// The JSON items of the phone and chat view: one per phone entry ("pieces"),
// per controller hint ("buttons") and for the chat panel's message ("chat").
//
// The engine thread never calls a translation service for them: a text takes
// its translation from the memory, the layout's button words, the contact
// memory or the menu dictionary, and a text without one is queued once as a
// "__menu" job. Each item is made in two halves: the translation under the
// memory's mutex and the menu dictionary's lock (which the translator thread
// waits on), then the item with its PNG crops once both are released.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/rgb.h"
#include "core/chat/chat_reading.h"
#include "core/engine/messages.h"
#include "core/live/live_state.h"
#include "core/memory/memory.h"
#include "core/phone/phone_line.h"
#include "core/phone/picture_utils.h"
#include "core/phone/prompt_corner.h"
#include "core/phone/screen_outline.h"

namespace quorin {

// Picture heights of the crops.
inline constexpr uint32_t kAvatarCropHeight = 56;
inline constexpr uint32_t kStickerCropHeight = 48;
inline constexpr uint32_t kIconCropHeight = 40;
inline constexpr uint32_t kSmallCropHeight = 28;  // previews and badges

// The last message of each contact of a conversation list and its translation,
// kept per target language: a contact's preview often grows by a word from one
// frame to the next, and the stored translation stands in for the near-equal text.
struct ContactText {
    std::string text;
    std::string translation;
};
using ContactTexts = std::map<std::string, ContactText, std::less<>>;                 // contact name -> last
using ContactTextMemory = std::map<std::string, ContactTexts, std::less<>>;           // language -> contacts

// Where "__menu" jobs of one step go. `asked` and `job_counter` are the engine
// step's; `at` is the stage's instant.
struct MenuQueue {
    std::set<std::string, std::less<>>& asked;
    uint64_t& job_counter;
    const JobSender& jobs;
    Clock::TimePoint at{};
};

// What the items read besides their entries.
struct ItemLinks {
    std::string target_lang;
    Guarded<TranslationMemory>& memory;
    LiveState& live;  // its menu dictionary
    Guarded<ContactTextMemory>& contacts;
    MenuQueue queue;
};

// The picture the crops are cut from (the frame, or the phone reading's upright
// copy of the frame's size) and the screen corners that place rectangles on it.
struct ItemPictures {
    RgbaView picture;
    std::optional<ScreenQuad> placing;
};

// "data:image/png;base64,…" of the box (relative to the origin) cut from the
// picture and scaled to `height` rows; none under 4 x 4 pixels inside it.
std::optional<std::string> crop_png_data_url(RgbaView picture, int32_t origin_x, int32_t origin_y, OffsetBox box,
                                             uint32_t height);

// [x/W, y/H, w/W, h/H] of a rectangle of a picture of W x H pixels.
Json fraction_rect_json(PixelRect r, uint32_t width, uint32_t height);
// "#rrggbb", lower-case.
std::string colour_text(Rgb c);

// The rectangle relative to the screen whose corners are given (averaged
// sides); none without corners or for a screen under 8 pixels either way.
std::optional<std::array<double, 4>> screen_uv(PixelRect r, const std::optional<ScreenQuad>& placing);

// A sticker of the phone screen: {"uv": its place on the screen, "png": its
// crop, 48 rows high}; none without corners, for a screen under 8 pixels
// either way, or for a crop under 4 x 4 pixels.
std::optional<Json> sticker_entry(const std::optional<ScreenQuad>& placing, RgbaView picture, PixelRect box);
// The entries of the boxes that give one, in order.
Json collect_stickers(const std::optional<ScreenQuad>& placing, RgbaView picture, const std::vector<PixelRect>& boxes);
// The crop of the first box that gives one, 40 rows high.
std::optional<std::string> first_box_png_url(const std::vector<PixelRect>& boxes, RgbaView picture);

// Lower-cased words trimmed of what is neither letter nor digit at both ends,
// those of at least 2 bytes.
std::set<std::string> word_set(std::string_view text);
// False when the English text has letters and the translation keeps none once
// its digits and braces are gone.
bool translation_keeps_letters(std::string_view en, std::string_view translation);

// The "pieces" items of the entries to show, in order (an entry may give none).
std::vector<Json> phone_piece_items(ItemLinks& links, const std::vector<PhoneLine>& entries,
                                    const ItemPictures& pictures);
// The "buttons" items of the controller hints that have a translation; the
// icon crops are cut from the frame.
std::vector<Json> phone_button_items(ItemLinks& links, const std::vector<PromptLine>& hints, RgbaView frame);
// The "chat" item of the panel's message, or none while its translation is unknown.
std::optional<Json> bubble_message_json(ItemLinks& links, const ChatPanelReading& message, RgbaView frame);

}  // namespace quorin
