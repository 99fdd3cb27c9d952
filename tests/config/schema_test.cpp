// The settings schema against every cleaner that holds a key to it: a range or
// value list stated anywhere but in the schema shows up as a value the cleaner
// keeps differently. The page's side is checked by test_page_facts (facts.js
// is the schema) and the main-window browser test (its controls are the facts').
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "core/config/builtin.h"
#include "core/config/cleaning.h"
#include "core/config/derived.h"
#include "core/config/fields.h"
#include "core/config/normalize.h"

namespace quorin {
namespace {

using fields::Limit;

// Puts a number into the key, runs the cleaner and reads the key back.
using Probe = std::function<double(double)>;

// The returned function captures by value because it outlives the arguments, and it copies start
// on each call so that one probed number cannot affect the next. For an unsigned T the number must
// not be negative, since that conversion is undefined; a fraction is cut off.
template <class R, class T>
Probe member_probe(T R::*member, std::function<void(R&)> clean, R start) {
    return [=](double v) {
        R r = start;
        r.*member = static_cast<T>(v);
        clean(r);
        return static_cast<double>(r.*member);
    };
}

// The number goes in through a Config member and is read from the Timing that effective_timing
// derives, which is why two member pointers are needed. The bound is checked in the derived
// timing, not in the stored setting.
Probe timing_in_force(uint64_t Config::*member, uint64_t Timing::*out) {
    return [=](double v) {
        Config c = default_config();
        c.timing_custom = true;
        c.*member = static_cast<uint64_t>(v);
        return static_cast<double>(effective_timing(c).*out);
    };
}

// A profile's own timing: the same bounds, 0 left as "not set".
Probe profile_timing(uint64_t Timing::*member) {
    return [=](double v) {
        Profile p = builtin_gta6_profile();
        p.timing.*member = static_cast<uint64_t>(v);
        normalize_profile(p);
        return static_cast<double>(p.timing.*member);
    };
}

Probe normalized(uint32_t Config::*member) {
    return member_probe<Config, uint32_t>(member, [](Config& c) { normalize_config(c); }, default_config());
}

// The number is set as the area's own fade and read back from the effects worked out for that
// area. effective_area_fx must return a set fade_ms here, as the optional is dereferenced.
Probe fade_in_force() {
    return [](double v) {
        Config c = default_config();
        c.area_fx["subtitles"].fade_ms = static_cast<uint32_t>(v);
        return static_cast<double>(*effective_area_fx(c, "subtitles").fade_ms);
    };
}

// Keys are spelled as name_of builds them; a misspelt one leaves its limit without a probe, which
// the schema test reports. A key held in two places lists a probe for each: interval_ms is bounded
// both in effective_timing and in normalize_profile.
std::map<std::string, std::vector<Probe>> cleaners() {
    auto style = [](double Style::*m) {
        return member_probe<Style, double>(m, [](Style& s) { normalize_style(s); }, default_style());
    };
    auto area = [](double Area::*m) {
        return member_probe<Area, double>(m, [](Area& a) { normalize_area(a); }, default_area());
    };
    return {
        {"Config.interval_ms",
         {timing_in_force(&Config::interval_ms, &Timing::interval_ms), profile_timing(&Timing::interval_ms)}},
        {"Config.stable_ms", {timing_in_force(&Config::stable_ms, &Timing::stable_ms), profile_timing(&Timing::stable_ms)}},
        {"Config.clear_after_ms",
         {timing_in_force(&Config::clear_after_ms, &Timing::clear_after_ms), profile_timing(&Timing::clear_after_ms)}},
        {"Config.stream_read_fps", {normalized(&Config::stream_read_fps)}},
        {"Config.stream_fps", {normalized(&Config::stream_fps)}},
        {"Config.stream_bitrate_kbps", {normalized(&Config::stream_bitrate_kbps)}},
        {"Config.ps5_resolution", {normalized(&Config::ps5_resolution)}},
        {"Config.xbox_resolution", {normalized(&Config::xbox_resolution)}},
        {"Style.font_size", {style(&Style::font_size)}},
        {"Style.line_height", {style(&Style::line_height)}},
        {"Style.bg_opacity", {style(&Style::bg_opacity)}},
        {"Style.padding", {style(&Style::padding)}},
        {"Style.radius", {style(&Style::radius)}},
        {"Style.outline_width", {style(&Style::outline_width)}},
        {"Area.x", {area(&Area::x)}},
        {"Area.y", {area(&Area::y)}},
        {"Area.w", {area(&Area::w)}},
        {"Area.h", {area(&Area::h)}},
        {"Area.out_x", {area(&Area::out_x)}},
        {"Area.out_y", {area(&Area::out_y)}},
        {"Area.out_w", {area(&Area::out_w)}},
        {"Area.out_h", {area(&Area::out_h)}},
        {"Area.font_scale", {area(&Area::font_scale)}},
        {"AreaFx.fade_ms", {fade_in_force()}},
    };
}

// Held in the program's other modules (the capture supervisor, the card-sound
// relay) or only on the page, and checked there.
const std::set<std::string> kCheckedElsewhere = {
    "Config.capture_fps", "Config.preview_fps",    "Config.card_sound_volume", "Config.debug_frame_interval_ms",
    "Config.obs_port",    "Config.stream_decoder", "Config.stream_codec",      "Config.fps_corner",
    "Config.snap_style"};

std::string name_of(const Limit& l) { return std::string(l.record) + "." + std::string(l.key); }

// Walks the schema, not the probes, so a newly added limit fails until it has a cleaner in the map
// or its name in kCheckedElsewhere.
TEST(SettingsSchema, EveryCleanerHoldsItsKeysToTheSchema) {
    const auto probes = cleaners();
    for (const Limit& l : fields::kLimits) {
        const std::string name = name_of(l);
        auto it = probes.find(name);
        if (it == probes.end()) {
            EXPECT_TRUE(kCheckedElsewhere.count(name)) << name << ": no cleaner checked against the schema";
            continue;
        }
        for (const Probe& probe : it->second) {
            if (l.ranged()) {
                const double inside = (l.lo + l.hi) / 2;
                // With whole bounds the probes step by 1 and round the middle, since integer
                // members would cut a fraction off: 5 to 60 gives 61, 4 and 33 (from 32.5).
                // Otherwise the step is a hundredth of the range: 0.5 to 3 gives 3.025, 0.475 and
                // 1.75.
                const bool whole = std::floor(l.lo) == l.lo && std::floor(l.hi) == l.hi;
                const double step = whole ? 1 : (l.hi - l.lo) / 100;
                EXPECT_EQ(probe(l.hi + step), l.hi) << name << " above its range";
                EXPECT_EQ(probe(l.hi), l.hi) << name;
                // A probe below zero is skipped because converting it to an unsigned member is
                // undefined. A timing range must start above 1: from 1 this would probe 0, which
                // normalize_profile keeps as not set instead of raising it.
                if (l.lo - step >= 0) {
                    EXPECT_EQ(probe(l.lo - step), l.lo) << name << " below its range";
                }
                if (l.lo > 0) {
                    EXPECT_EQ(probe(l.lo), l.lo) << name;
                }
                EXPECT_EQ(probe(whole ? std::round(inside) : inside), whole ? std::round(inside) : inside) << name;
            }
            for (double v : l.numbers) EXPECT_EQ(probe(v), v) << name << " loses a listed value";
            if (!l.numbers.empty()) {
                // Here 7 plays the unlisted number, so a list that comes to include it needs
                // another one.
                EXPECT_EQ(probe(7), l.otherwise) << name << " keeps an unlisted value";
            }
        }
    }
}

TEST(SettingsSchema, ProfileTimingLeavesZeroUnset) {
    for (auto member : {&Timing::interval_ms, &Timing::stable_ms, &Timing::clear_after_ms})
        EXPECT_EQ(profile_timing(member)(0), 0);
}

// NaN needs cases of its own because ordered comparisons with it are false, so a clamp made of
// them can let it through. The lambdas rely on the comma operator working left to right: set NaN,
// clean, return the member. x and w take the schema's when_broken, which must therefore be set,
// while font_scale goes back to the default area's value.
TEST(SettingsSchema, BrokenNumbersTakeTheSchemasFallback) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<double(Area&)> get;
        double want;
    };
    const Area d = default_area();
    const Case cases[] = {
        {"x", [](Area& a) { return a.x = NAN, normalize_area(a), a.x; }, *fields::limit("Area", "x").when_broken},
        {"w", [](Area& a) { return a.w = NAN, normalize_area(a), a.w; }, *fields::limit("Area", "w").when_broken},
        {"font_scale", [](Area& a) { return a.font_scale = NAN, normalize_area(a), a.font_scale; }, d.font_scale},
    };
    for (const Case& c : cases) {
        Area a = default_area();
        EXPECT_EQ(c.get(a), c.want) << c.name;
    }
    Style s = default_style();
    s.font_size = nan;
    normalize_style(s);
    EXPECT_EQ(s.font_size, default_style().font_size);
}

// The numeric probes cannot carry words, so these two keys stand in kCheckedElsewhere and are held
// to their lists here. Each word starts from fresh default settings, so no earlier word can
// influence the result.
TEST(SettingsSchema, WordListsKeepListedWordsAndMendTheRest) {
    struct Case {
        std::string Config::*member;
        const Limit& limit;
    };
    const Case cases[] = {{&Config::stream_decoder, fields::limit("Config", "stream_decoder")},
                          {&Config::stream_codec, fields::limit("Config", "stream_codec")}};
    for (const Case& c : cases) {
        for (std::string_view word : c.limit.words) {
            Config cfg = default_config();
            cfg.*c.member = std::string(word);
            normalize_config(cfg);
            EXPECT_EQ(cfg.*c.member, word);
        }
        Config cfg = default_config();
        cfg.*c.member = "other";
        normalize_config(cfg);
        EXPECT_EQ(cfg.*c.member, c.limit.otherwise_word) << c.limit.key;
    }
}

TEST(SettingsSchema, EveryLimitNamesAFieldOfItsRecord) {
    auto has = [](auto record_tag, std::string_view key) {
        bool found = false;
        fields::for_each_field<decltype(record_tag)>([&](auto f) { found = found || decltype(f)::key == key; });
        return found;
    };
    for (const Limit& l : fields::kLimits) {
        // The record name is text while the field tables are picked by type, so each record needs
        // a branch. A limit on a record without one gives false and fails.
        const bool found = l.record == "Config"   ? has(Config{}, l.key)
                           : l.record == "Style"  ? has(Style{}, l.key)
                           : l.record == "Area"   ? has(Area{}, l.key)
                           : l.record == "AreaFx" ? has(AreaFx{}, l.key)
                                                  : false;
        EXPECT_TRUE(found) << name_of(l);
        // The page may offer less than the schema allows but not more: for a range of 5 to 120, a
        // control from 10 to 60 passes and one from 10 to 130 fails.
        if (l.control.offered() && l.ranged()) {
            EXPECT_TRUE(l.control.lo >= l.lo && l.control.hi <= l.hi) << name_of(l) << ": the page offers more than it may hold";
        }
    }
}

}  // namespace
}  // namespace quorin
