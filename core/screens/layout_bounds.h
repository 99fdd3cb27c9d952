#pragma once
// What makes a page script's layout safe to keep and show, and what relates a
// newer answer to the layout already shown. Plain functions on values: no
// state, no locks, no errors.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/base/json.h"
#include "core/screens/layout.h"

namespace quorin {

inline constexpr size_t kMaxPictureTextBytes = 262144;
inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// A PNG data URL of at most 262,144 bytes (the content is not examined).
bool is_picture_text(std::string_view text);
// Removes every text that is not a picture text, keeping the order.
void keep_png_data_urls(std::vector<std::string>& texts);

// Bounds a freshly read layout in place: list lengths, picture texts, and
// rectangle numbers (non-finite to 0, the rest clamped to -1..2).
void sanitise_layout(ScreenLayout& layout);

// True when no card has a title, text or heading beyond white space, nor a row.
bool layout_has_no_text(const std::vector<Card>& cards);

// Takes the signatures of every menu text and label and, for a page that
// follows a menu, of its content and buttons regions, from the frame the
// layout was read on.
void attach_region_signatures(RgbaView frame, ScreenLayout& layout);

// {"buttons": bool, "labels": [bool…], "menu": [bool…]}: which regions still
// match their signatures on this frame.
Json layout_regions_still_same(RgbaView frame, const ScreenLayout& layout);

// Completes a re-read layout from the one shown, so that the title, and the
// reason and button geometry of unchanged texts, stay where they were.
void merge_reread_layout(ScreenLayout& target, const ScreenLayout& source);

// Appends the earlier layout's menu texts that are still on screen and not
// covered by the target's own menu texts.
void append_menu_texts(RgbaView frame, ScreenLayout& target, const ScreenLayout& earlier);

// Whether two read texts are the same line by their words.
bool texts_share_words(std::string_view a, std::string_view b);

}  // namespace quorin
