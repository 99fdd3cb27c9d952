/*
 * Holds the game's built-in settings as compact rows that make_area expands into full areas, each
 * with its own copy of a style. The profile itself starts with three areas; the four further ones
 * are added only when merge_builtin_areas runs on a list. The switch groups refer to areas and
 * pages by id text alone, so an id renamed in one place must be renamed in the other.
 */
#include "core/config/builtin.h"

#include <algorithm>
#include <utility>

namespace quorin {
namespace {

struct Rect {
    double x, y, w, h;
};

// The fields in which the built-in areas differ from one another.
struct AreaRow {
    const char* id;
    const char* name;
    Rect read;
    const char* placement;
    double font_scale;
    const char* font_family;
    const char* text_pos;
    const char* background;
    Rect out;
    const char* out_valign;
    const char* out_halign;
    bool centered_only;
    bool needs_box;
    bool bubbles;
};

// Fields that are the same for every built-in area are set here and not in the row: enabled and
// match_size are on, and box_anchor starts empty. The style is taken by value so that each area
// owns one it can change alone.
Area make_area(const AreaRow& s, Style style) {
    Area a;
    a.id = s.id;
    a.name = s.name;
    a.enabled = true;
    a.x = s.read.x;
    a.y = s.read.y;
    a.w = s.read.w;
    a.h = s.read.h;
    a.placement = s.placement;
    a.font_scale = s.font_scale;
    a.match_size = true;
    a.font_family = s.font_family;
    a.text_pos = s.text_pos;
    a.background = s.background;
    a.out_x = s.out.x;
    a.out_y = s.out.y;
    a.out_w = s.out.w;
    a.out_h = s.out.h;
    a.out_valign = s.out_valign;
    a.out_halign = s.out_halign;
    a.centered_only = s.centered_only;
    a.needs_box = s.needs_box;
    a.box_anchor.reset();
    a.bubbles = s.bubbles;
    a.style = std::move(style);
    return a;
}

constexpr const char* kNoto = "Noto Sans Arabic Medium";
// Output rectangle given to the areas whose placement is not "custom"; the three "custom" ones
// carry their own.
constexpr Rect kDefaultOut{0.1, 0.6, 0.8, 0.15};

std::vector<Area> profile_areas() {
    Style instructions_style = subtitle_style();
    instructions_style.bold = true;
    // The subtitle output ends at 0.585 + 0.2 = 0.785, above the top of its reading rectangle at
    // 0.8, so the two do not overlap. Keep that gap when moving either one.
    return {
        make_area({"subtitles", "Subtitles", {0.1, 0.8, 0.8, 0.118}, "custom", 1.04, kNoto, "bottom-center", "none",
                   {0.1, 0.585, 0.8, 0.2}, "bottom", "center", true, false, false},
                  subtitle_style()),
        make_area({"help", "Instructions (top left)", {0.01, 0.18, 0.3, 0.3}, "under_text", 1.16, "Tajawal", "top-left",
                   "game", kDefaultOut, "bottom", "center", false, true, false},
                  arabic_text_style()),
        make_area({"instructions", "Instructions (bottom)", {0.2, 0.935, 0.6, 0.06}, "custom", 0.92, "Tajawal", "",
                   "none", {0.1, 0.765, 0.8, 0.05}, "bottom", "center", true, false, false},
                  std::move(instructions_style)),
    };
}

}  // namespace

Style arabic_text_style() {
    Style s;
    s.font_family = kNoto;
    s.font_size = 26.0;
    s.bold = false;
    s.text_color = "#ffffff";
    s.bg_color = "#000000";
    s.bg_opacity = 0.65;
    s.outline_color = "#000000";
    s.outline_width = 0.0;
    s.shadow = true;
    s.padding = 10.0;
    s.radius = 10.0;
    s.line_height = 1.5;
    s.keep_colors = true;
    return s;
}

// Starts from the plain text style, so a change there also reaches subtitles, except for the
// outline and shadow replaced here.
Style subtitle_style() {
    Style s = arabic_text_style();
    s.outline_color = "#000000";
    s.outline_width = 1.2;
    s.shadow = false;
    return s;
}

std::optional<Profile> builtin_profile(std::string_view id) {
    if (id != kBuiltinGameId) return std::nullopt;
    Profile p;
    p.id = "gta6";
    p.name = "Grand Theft Auto VI";
    p.game = "gta6";
    p.areas = profile_areas();
    p.style = default_style();
    p.pages = default_profile_opts();
    p.timing = Timing{};
    return p;
}

// Dereferencing relies on builtin_profile accepting exactly kBuiltinGameId; if its check changed
// so that this id gave none, the behaviour here would be undefined.
Profile builtin_gta6_profile() { return *builtin_profile(kBuiltinGameId); }

// Only "phone" has bubbles on and its own output rectangle, which ends at x = 0.01 + 0.31 = 0.32,
// left of the reading rectangle's start at 0.34. The other three have needs_box on instead.
std::vector<Area> builtin_gta6_areas() {
    // "phone" and "notices" carry a zero-width non-joiner (U+200C) after "پیام".
    return {
        make_area({"phone", "پیام\u200cهای گوشی (پیامک)", {0.34, 0.14, 0.46, 0.74}, "custom", 0.95, "Tajawal",
                   "top-right", "game", {0.01, 0.1, 0.31, 0.78}, "top", "right", false, false, true},
                  arabic_text_style()),
        make_area({"mission_card", "کارت مأموریت (نقشه و دوربین)", {0.53, 0.4, 0.29, 0.2}, "above", 0.95, "Tajawal",
                   "bottom-left", "game", kDefaultOut, "bottom", "center", false, true, false},
                  arabic_text_style()),
        make_area({"car_card", "کارت ماشین (پایین راست)", {0.74, 0.52, 0.255, 0.43}, "left", 0.92, "Tajawal",
                   "top-right", "game", kDefaultOut, "bottom", "center", false, true, false},
                  arabic_text_style()),
        make_area({"notices", "خبر پیام\u200cها (پایین راست)", {0.775, 0.78, 0.22, 0.205}, "above", 0.92, "Tajawal",
                   "bottom-right", "game", kDefaultOut, "bottom", "center", false, true, false},
                  arabic_text_style()),
    };
}

// The search takes the first area with a matching id; later duplicates stay as they are, and areas
// with other ids keep their place and content.
void merge_builtin_areas(std::vector<Area>& areas) {
    std::erase_if(areas, [](const Area& a) { return a.id == "phone_car"; });
    for (Area& extra : builtin_gta6_areas()) {
        auto it = std::find_if(areas.begin(), areas.end(), [&](const Area& a) { return a.id == extra.id; });
        if (it == areas.end()) {
            areas.push_back(std::move(extra));
        } else {
            // Must be copied before the assignment below overwrites the old area. A "phone" area
            // that was switched off and moved to x = 0.5 returns to x = 0.34 but stays off.
            extra.enabled = it->enabled;
            *it = std::move(extra);
        }
    }
}

// Each helper puts the id in a different slot: setting in the last text field, page in the second
// list and area in the first. The entries come out in call order, 2 under "phone", 11 under
// "menus", 3 under "notices" and 3 under "screens".
std::vector<SwitchGroup> switch_groups_for_game(std::string_view game_id) {
    if (game_id != kBuiltinGameId) return {};
    std::vector<SwitchGroup> out;
    auto setting = [&](const char* id) { out.push_back({id, "phone", {}, {}, id}); };
    auto page = [&](const char* id, const char* group) { out.push_back({id, group, {}, {id}, ""}); };
    auto area = [&](const char* id) { out.push_back({id, "notices", {id}, {}, ""}); };
    setting("phone_text");
    setting("phone_bubble");
    for (const char* id : {"pause_home", "pause_map", "pause_map_index", "pause_map_box", "pause_map_buttons",
                           "pause_brief", "pause_jason_vizor", "pause_progress", "pause_help", "pause_settings",
                           "pause_tabs"})
        page(id, "menus");
    area("help");
    area("instructions");
    page("game_notices", "notices");
    for (const char* id : {"wasted", "mission_failed", "weapon_wheel"}) page(id, "screens");
    return out;
}

}  // namespace quorin
