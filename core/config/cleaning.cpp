/*
 * Brings settings records into a form the rest of the program can use, repairing a bad value where
 * a fallback exists and dropping the entry where none does. normalize_profile is the widest entry
 * point: it removes areas with unusable ids, then passes each remaining area and the profile style
 * to the narrower functions. Records are changed in place, while text helpers and normalize_crop
 * return a new value.
 */
#include "core/config/cleaning.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/base/unicode.h"
#include "core/config/fields.h"

namespace quorin {
namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
// Covers the embedding, override and isolate controls. The zero-width non-joiner U+200C lies
// outside both ranges, so Persian names keep it.
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool area_id_char(char c) { return lower_alnum(c) || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }
bool option_word_char(char c) { return lower_alnum(c) || c == '_' || c == '-'; }
bool switch_name_char(char c) { return lower_alnum(c) || c == '_'; }

// The predicates accept ASCII only, so a byte limit equals a character limit for any text that
// passes.
template <class Pred>
bool is_word(std::string_view s, size_t max_bytes, Pred pred) {
    return !s.empty() && s.size() <= max_bytes && std::all_of(s.begin(), s.end(), pred);
}

// One bad character clears the whole word: "Top-left" becomes empty because capitals are not
// accepted. An empty word stays empty.
void clean_option_word(std::string& s) {
    if (s.size() > 32 || !std::all_of(s.begin(), s.end(), option_word_char)) s.clear();
}

}  // namespace

// Counts code points that are kept, so removed controls do not use up the limit: "a", tab, "bcd"
// with n = 3 gives "abc". Trimming comes last and can make the result shorter than n.
std::string truncate_chars(std::string_view text, size_t n) {
    std::u32string kept;
    for (char32_t c : to_u32(text)) {
        if (kept.size() == n) break;
        if (!is_control(c) && !is_bidi_control(c)) kept += c;
    }
    return trim(to_utf8(kept));
}

// Refuses the whole name where truncate_chars would drop single characters, since a shortened font
// name would denote another font. Empty means refused, and callers choose the fallback.
std::string sanitize_font_name(std::string_view name) {
    std::string t = trim(name);
    std::u32string chars = to_u32(t);
    if (chars.empty() || chars.size() > 64) return {};
    for (char32_t c : chars) {
        if (is_control(c) || is_bidi_control(c)) return {};
        if (c == U'"' || c == U'\\' || c == U';' || c == U'{' || c == U'}' || c == U'<' || c == U'>') return {};
    }
    return t;
}

// The length test comes first so that text[0] is not read from an empty string. Short forms such
// as "#fff" are refused, and the cast is needed because isxdigit is undefined for negative char
// values.
bool is_hex_colour(std::string_view text) {
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void normalize_style(Style& s) {
    const Style d = default_style();
    s.font_family = sanitize_font_name(s.font_family);
    if (s.font_family.empty()) s.font_family = d.font_family;
    for (auto colour : {&Style::text_color, &Style::bg_color, &Style::outline_color})
        if (!is_hex_colour(s.*colour)) s.*colour = d.*colour;
    using fields::held, fields::limit;
    s.font_size = held(s.font_size, limit("Style", "font_size"), d.font_size);
    s.line_height = held(s.line_height, limit("Style", "line_height"), d.line_height);
    s.bg_opacity = held(s.bg_opacity, limit("Style", "bg_opacity"), d.bg_opacity);
    s.padding = held(s.padding, limit("Style", "padding"), d.padding);
    s.radius = held(s.radius, limit("Style", "radius"), d.radius);
    s.outline_width = held(s.outline_width, limit("Style", "outline_width"), d.outline_width);
}

void normalize_area(Area& a) {
    const Area d = default_area();
    a.name = truncate_chars(a.name, 60);
    // The id is used as it stands, so it has to be checked before this call, as normalize_profile
    // does.
    if (a.name.empty()) a.name = a.id;
    using fields::held, fields::limit;
    a.x = held(a.x, limit("Area", "x"), d.x);
    a.y = held(a.y, limit("Area", "y"), d.y);
    a.w = held(a.w, limit("Area", "w"), d.w);
    a.h = held(a.h, limit("Area", "h"), d.h);
    a.out_x = held(a.out_x, limit("Area", "out_x"), d.out_x);
    a.out_y = held(a.out_y, limit("Area", "out_y"), d.out_y);
    a.out_w = held(a.out_w, limit("Area", "out_w"), d.out_w);
    a.out_h = held(a.out_h, limit("Area", "out_h"), d.out_h);
    a.font_scale = held(a.font_scale, limit("Area", "font_scale"), d.font_scale);
    // A refused font stays empty here, unlike in a style, where the default takes its place.
    a.font_family = sanitize_font_name(a.font_family);
    for (std::string* w : {&a.placement, &a.text_pos, &a.background, &a.out_valign, &a.out_halign})
        clean_option_word(*w);
    if (a.placement.empty()) a.placement = d.placement;
    // The writers put null for a number that is not finite, and null is no
    // number to the readers: such an anchor would make the record unreadable.
    auto finite = [](double v) { return std::isfinite(v); };
    if (a.box_anchor && !std::all_of(a.box_anchor->begin(), a.box_anchor->end(), finite)) a.box_anchor = d.box_anchor;
    if (a.style) normalize_style(*a.style);
}

void normalize_profile(Profile& p) {
    p.name = truncate_chars(p.name, 60);
    std::unordered_set<std::string> seen;
    // The id test runs first, so a malformed id is never recorded in seen. Of "help", "help" and
    // "a b", only the first "help" is left.
    std::erase_if(p.areas, [&](const Area& a) {
        return !is_word(a.id, 32, area_id_char) || !seen.insert(a.id).second;
    });
    for (Area& a : p.areas) normalize_area(a);
    normalize_style(p.style);
    const ProfileOpts d = default_profile_opts();
    p.pages.title_font = sanitize_font_name(p.pages.title_font);
    if (p.pages.title_font.empty()) p.pages.title_font = d.title_font;
    p.pages.text_font = sanitize_font_name(p.pages.text_font);
    if (p.pages.text_font.empty()) p.pages.text_font = d.text_font;
    std::erase_if(p.pages.more, [](const auto& e) { return !is_word(e.first, 32, switch_name_char); });
    // A profile's timing keeps the settings' own bounds; 0 stays "not set".
    using fields::held_if_set;
    p.timing.interval_ms = held_if_set(p.timing.interval_ms, fields::limit("Config", "interval_ms"));
    p.timing.stable_ms = held_if_set(p.timing.stable_ms, fields::limit("Config", "stable_ms"));
    p.timing.clear_after_ms = held_if_set(p.timing.clear_after_ms, fields::limit("Config", "clear_after_ms"));
}

std::optional<Crop> normalize_crop(const Crop& c) {
    // NaN has to be caught here: it would pass through clamp and min, and every later comparison
    // with it is false, so it would be returned as a valid crop.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.w) || !std::isfinite(c.h)) return std::nullopt;
    Crop r;
    r.x = std::clamp(c.x, 0.0, 0.95);
    r.y = std::clamp(c.y, 0.0, 0.95);
    // The size is cut to the room right of x: x = 0.8 with w = 0.5 leaves about 0.2. Negative
    // sizes fall to the minimum test below.
    r.w = std::min(c.w, 1 - r.x);
    r.h = std::min(c.h, 1 - r.y);
    if (r.w < 0.05 || r.h < 0.05) return std::nullopt;
    // A crop covering nearly the whole picture counts as none: x = 0.001, y = 0, w = 0.998, h = 1
    // gives no crop.
    if (r.x < 0.002 && r.y < 0.002 && r.w > 0.996 && r.h > 0.996) return std::nullopt;
    return r;
}

}  // namespace quorin
