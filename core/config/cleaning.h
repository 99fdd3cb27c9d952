#pragma once
// Cleaners for profiles, areas, styles and crops from any source (file, pages,
// server): names cut, option words and ids restricted to safe characters, font
// names that could end a style value or a tag refused, numbers held in range.
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"

namespace quorin {

void normalize_profile(Profile& p);
void normalize_area(Area& a);
void normalize_style(Style& s);

// The trimmed name, or empty when it is unusable.
std::string sanitize_font_name(std::string_view name);
// Without control and bidirectional control characters, cut to n characters, trimmed.
std::string truncate_chars(std::string_view text, size_t n);
// "#" and six hexadecimal digits.
bool is_hex_colour(std::string_view text);
// The crop held inside the picture; none when unusable or the whole picture.
std::optional<Crop> normalize_crop(const Crop& c);

}  // namespace quorin
