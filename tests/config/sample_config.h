#pragma once
// A settings record that uses every written form: set and unset optionals,
// escapes, Persian text, awkward doubles, map keys that prefix one another.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/config/builtin.h"
#include "core/config/config.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

// A committed golden text of this folder.
inline std::string golden_text(const std::string& name) {
    std::ifstream in(source_path("tests/config/golden/" + name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Default settings past both one-time visibility changes, so tests see only
// what they set up.
inline Config settled_defaults() {
    Config c = default_config();
    c.velkor_lite_areas = true;
    c.velkor_lite_areas2 = true;
    return c;
}

inline Config sample_config() {
    Config c = default_config();
    c.window_title = "Game \"X\" \\ tab\t/ \x01 \x7f end";
    c.source_crop = Crop{0.1, 0.2, 0.5, 0.5};
    c.velkor_look = VelkorLook{"l", "cairo", "#FFD25A ", "top", "soft"};
    c.timing_custom = true;
    c.phone_bubble = false;
    c.deepl_key = "dk";
    c.game_profiles = {{"gta6", "p1"}};
    c.layout_versions = {{"b", 2}, {"a", 1}};
    c.server_games = {"x1"};
    c.profile_rev = std::numeric_limits<uint64_t>::max();
    c.profile = "p1";

    Profile p = builtin_gta6_profile();
    p.id = "p1";
    p.name = "پروفایل من";
    p.areas.resize(1);
    p.areas[0].box_anchor = std::array<double, 3>{0.5, 0.8, 0.1};
    p.areas[0].x = -0.0;
    p.areas[0].font_scale = std::nan("");
    p.areas[0].name = builtin_gta6_areas()[0].name;
    p.fx = {{"subtitles", FxDefaults{300}}, {"help", FxDefaults{}}};
    p.timing = Timing{16, 80, 300};
    p.style.font_size = 1e15;
    p.style.bg_opacity = 0.1 + 0.2;
    p.style.outline_width = 0.000001;
    p.style.padding = 0.00001;
    p.style.radius = 1e16;
    p.style.line_height = 1.5e-7;
    p.pages.more = {{"translation_cover", true}, {"a", false}};
    c.profiles = {p};

    AreaFx sub;
    sub.fade_ms = 150;
    sub.stack_up = true;
    c.area_fx = {{"subtitles", sub}, {"phone_2", AreaFx{}}, {"phone", AreaFx{false, false, 0, false, true, false, true}}};
    c.fx_defaults = {{"help", FxDefaults{}}};
    c.fx_view = {{"x", AreaFx{}}};
    return c;
}

// The sample without its one NaN, so that records compare equal to their copies.
inline Config comparable_sample_config() {
    Config c = sample_config();
    c.profiles[0].areas[0].font_scale = 1.25;
    return c;
}

}  // namespace quorin::test
