/*
 * Checks how settings written under older defaults are brought to version 7. Each version's step
 * changes a value only where it still has its old default, or resets it outright, and a record
 * runs the step of its own version and those after it. old_record() puts the affected fields into
 * their old form, so the expected results show which steps ran.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include "core/config/migrate.h"

namespace quorin {
namespace {

Area help(double h, double font_scale) {
    Area a = default_area();
    a.id = "help";
    a.h = h;
    a.font_scale = font_scale;
    return a;
}

// A record written under old defaults: every value a step looks at is at its old form.
Config old_record(uint32_t version) {
    // Two fade times, 150 and 151, sit next to each other because only the exact old default may
    // be cleared.
    Config c = default_config();
    c.defaults_version = version;
    c.capture_fps = 8;
    c.preview_fps = 30;
    c.picture_4k = true;
    c.interval_ms = 50;
    c.stable_ms = 10;
    c.clear_after_ms = 900;
    c.timing_custom = true;
    c.profile = "gta6";
    c.builtins[0].areas = {help(0.2, 0.92)};
    c.areas = {help(0.2, 0.92)};
    c.area_fx["a"].fade_ms = 150;
    c.area_fx["b"].fade_ms = 151;
    c.shown["gta6"].pages["translation_cover"] = false;
    c.shown["gta6"].pages["other"] = true;
    return c;
}

TEST(Migration, StepsByVersion) {
    struct Expect {
        uint32_t version;
        uint32_t capture_fps, preview_fps;
        bool needs_box;
        double builtin_h, top_h, builtin_scale, top_scale;
        uint64_t interval_ms;
    };
    // Reading down the rows shows where each step stops: needs_box is set up to version 1, the
    // height raised up to 2, the font scale up to 4, and the frame rates and timing reset up to 5.
    // A version 3 record thus keeps its height of 0.2 but gets the scale 1.16.
    const std::vector<Expect> cases = {
        {0, 60, 60, true, 0.3, 0.3, 1.16, 1.16, 16},
        {1, 60, 60, true, 0.3, 0.3, 1.16, 1.16, 16},
        {2, 60, 60, false, 0.3, 0.3, 1.16, 1.16, 16},
        {3, 60, 60, false, 0.2, 0.2, 1.16, 1.16, 16},
        {4, 60, 60, false, 0.2, 0.2, 1.16, 1.16, 16},
        {5, 60, 60, false, 0.2, 0.2, 0.92, 0.92, 16},
        {6, 8, 30, false, 0.2, 0.2, 0.92, 0.92, 50},
    };
    for (const Expect& e : cases) {
        Config c = old_record(e.version);
        EXPECT_TRUE(migrate_config_by_version(c)) << e.version;
        EXPECT_EQ(c.defaults_version, 7u);
        EXPECT_EQ(c.capture_fps, e.capture_fps) << e.version;
        EXPECT_EQ(c.preview_fps, e.preview_fps) << e.version;
        EXPECT_EQ(c.builtins[0].areas[0].needs_box, e.needs_box) << e.version;
        EXPECT_FALSE(c.areas[0].needs_box) << "only the built-in profile's area: " << e.version;
        EXPECT_EQ(c.builtins[0].areas[0].h, e.builtin_h) << e.version;
        EXPECT_EQ(c.areas[0].h, e.top_h) << e.version;
        EXPECT_EQ(c.builtins[0].areas[0].font_scale, e.builtin_scale) << e.version;
        EXPECT_EQ(c.areas[0].font_scale, e.top_scale) << e.version;
        EXPECT_EQ(c.interval_ms, e.interval_ms) << e.version;
        const bool reset = e.version <= 5;
        EXPECT_EQ(c.picture_4k, !reset) << e.version;
        EXPECT_EQ(c.timing_custom, !reset) << e.version;
        EXPECT_EQ(c.shown["gta6"].pages["translation_cover"], reset) << e.version;
        EXPECT_TRUE(c.shown["gta6"].pages["other"]);
        // Cleared for version 6 as well, so this belongs to the last step.
        EXPECT_FALSE(c.area_fx["a"].fade_ms) << e.version;
        EXPECT_EQ(c.area_fx["b"].fade_ms, 151u);
    }
}

TEST(Migration, FrameRateStepsRunOnlyForTheirVersions) {
    Config c = old_record(0);
    c.capture_fps = 8;
    // Version 0 turns 8 into 12, and then step 6 sets 60 anyway.
    EXPECT_TRUE(migrate_config_by_version(c));
    EXPECT_EQ(c.capture_fps, 60u);
    EXPECT_EQ(c.profile, "gta6");
}

// A newer record returns false too and keeps its version 9, not lowered to 7.
TEST(Migration, CurrentAndNewerRecordsStayUntouched) {
    for (uint32_t v : {7u, 9u}) {
        Config c = old_record(v);
        const Config before = c;
        EXPECT_FALSE(migrate_config_by_version(c));
        EXPECT_EQ(c, before);
    }
}

TEST(Migration, FractionsCompareWithinTolerance) {
    Config c = old_record(2);
    // The first height is off by 1e-10 and counts as the old 0.2; the second is off by 1e-4 and
    // counts as a chosen value.
    c.builtins[0].areas = {help(0.2000000001, 1.0), help(0.2001, 1.0)};
    migrate_config_by_version(c);
    EXPECT_EQ(c.builtins[0].areas[0].h, 0.3);
    EXPECT_EQ(c.builtins[0].areas[1].h, 0.2001);
}

// With an own profile active the top-level areas belong to it, so only the built-in help area
// grows. The height step has to run before the reset that puts the profile back to gta6, or it
// would take the top-level area for the built-in one.
TEST(Migration, CustomProfileKeepsItsHelpArea) {
    Config c = old_record(2);
    c.profile = "p1";
    migrate_config_by_version(c);
    EXPECT_EQ(c.areas[0].h, 0.2);
    EXPECT_EQ(c.builtins[0].areas[0].h, 0.3);
    EXPECT_EQ(c.profile, "gta6");
}

TEST(Migration, MissingEntriesAreNotVisited) {
    Config c = old_record(0);
    c.builtins.clear();
    c.shown.clear();
    c.area_fx.clear();
    EXPECT_TRUE(migrate_config_by_version(c));
    // The cover choice is created even where shown had no entry for the game, whereas a missing
    // built-in profile is not added here.
    EXPECT_EQ(c.shown["gta6"].pages, (TextMap<bool>{{"translation_cover", true}}));
    EXPECT_TRUE(c.builtins.empty());
}

}  // namespace
}  // namespace quorin
