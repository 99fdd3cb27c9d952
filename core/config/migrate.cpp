/*
 * Steps an older settings record forward in place. The stored version is read once and each step
 * compares it with its own upper bound, so an old record passes through its own step and the later
 * ones in ascending order. The new version is written last, and a record already there is returned
 * untouched.
 */
#include "core/config/migrate.h"

#include <cmath>

namespace quorin {
namespace {

// Fractions count as equal within 1e-9; NaN never does.
bool near(double v, double target) { return std::fabs(v - target) < 1e-9; }

template <class Fn>
void for_builtin_gta6_help(Config& c, Fn&& fn) {
    for (Profile& p : c.builtins)
        if (p.id == "gta6")
            for (Area& a : p.areas)
                if (a.id == "help") fn(a);
}

template <class Fn>
void for_gta6_help_everywhere(Config& c, Fn&& fn) {
    for_builtin_gta6_help(c, fn);
    if (c.profile == "gta6")
        for (Area& a : c.areas)
            if (a.id == "help") fn(a);
}

}  // namespace

bool migrate_config_by_version(Config& c) {
    const uint32_t v = c.defaults_version;
    if (v >= kDefaultsVersion) return false;
    if (v == 0 && c.capture_fps == 8) c.capture_fps = 12;
    if (v <= 1) for_builtin_gta6_help(c, [](Area& a) { a.needs_box = true; });
    if (v <= 2)
        for_gta6_help_everywhere(c, [](Area& a) {
            if (near(a.h, 0.2)) a.h = 0.3;
        });
    if (v <= 3 && c.preview_fps == 30) c.preview_fps = 60;
    if (v <= 4)
        for_gta6_help_everywhere(c, [](Area& a) {
            if (near(a.font_scale, 0.92)) a.font_scale = 1.16;
        });
    if (v <= 5) {
        c.profile = "gta6";
        c.shown["gta6"].pages["translation_cover"] = true;
        c.capture_fps = 60;
        c.preview_fps = 60;
        c.picture_4k = false;
        c.interval_ms = 16;
        c.stable_ms = 80;
        c.clear_after_ms = 300;
        c.timing_custom = false;
    }
    // No version test of its own: it runs for any record below the current version, so one at
    // version 6 gets this step alone. A fade of 150 becomes unset, others stay.
    for (auto& [id, fx] : c.area_fx)
        if (fx.fade_ms == 150u) fx.fade_ms.reset();
    c.defaults_version = kDefaultsVersion;
    return true;
}

}  // namespace quorin
