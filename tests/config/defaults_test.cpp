/*
 * Pins the values a fresh settings record starts from and the built-in profile, areas and switch
 * groups behind them. The default record is compared with what the built-in functions return, and
 * those functions are then checked for their own content. Merging the further areas into an
 * existing list is tested for order, for what it overwrites and for what it leaves alone.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include "core/base/unicode.h"
#include "core/config/builtin.h"
#include "core/config/config.h"

namespace quorin {
namespace {

TEST(Defaults, NestedRecordsHoldTheirDefaults) {
    Style s = default_style();
    EXPECT_EQ(s.font_family, "Segoe UI");
    EXPECT_EQ(s.font_size, 26.0);
    EXPECT_TRUE(s.bold);
    EXPECT_EQ(s.text_color, "#ffffff");
    EXPECT_EQ(s.bg_color, "#000000");
    EXPECT_EQ(s.bg_opacity, 0.65);
    EXPECT_EQ(s.outline_width, 0.0);
    EXPECT_TRUE(s.shadow);
    EXPECT_EQ(s.line_height, 1.5);
    EXPECT_TRUE(s.keep_colors);

    Area a = default_area();
    EXPECT_EQ(a.id, "area");
    EXPECT_EQ(a.name, "Area");
    EXPECT_EQ(a.placement, "above");
    EXPECT_EQ(a.out_y, 0.6);
    EXPECT_EQ(a.out_h, 0.15);
    EXPECT_FALSE(a.box_anchor);
    // An area starts without a style of its own, which differs from holding a copy of the default
    // style.
    EXPECT_FALSE(a.style);

    AreaFx fx;
    EXPECT_TRUE(fx.cover_min);
    EXPECT_TRUE(fx.cover_early);
    // Unset is not the same as 0 here: an unset fade time leaves room for the default of the
    // area's profile.
    EXPECT_FALSE(fx.fade_ms);
    EXPECT_EQ(default_profile_opts().title_font, "Lalezar");
    EXPECT_EQ(default_profile_opts().text_font, "Tajawal");
}

// The top level repeats the areas, pages and style of the one built-in profile, so a new record is
// consistent before anything has normalized it.
TEST(Defaults, ConfigTakesTheBuiltinProfile) {
    Config c = default_config();
    ASSERT_EQ(c.builtins.size(), 1u);
    EXPECT_EQ(c.builtins[0], builtin_gta6_profile());
    EXPECT_EQ(c.areas, builtin_gta6_profile().areas);
    EXPECT_EQ(c.profile_opts, builtin_gta6_profile().pages);
    EXPECT_EQ(c.style, default_style());
    EXPECT_TRUE(c.profiles.empty());
    // The value is present and false. An unset one is a third state, in which the record's own
    // timing values are passed over.
    EXPECT_EQ(c.timing_custom, std::optional<bool>(false));
    EXPECT_FALSE(c.phone_bubble);
    EXPECT_FALSE(c.velkor_look);
    EXPECT_EQ(c.defaults_version, kDefaultsVersion);
    ASSERT_EQ(c.shown.size(), 1u);
    EXPECT_TRUE(c.shown.at("gta6").areas.empty());
    EXPECT_EQ(c.shown.at("gta6").pages, (TextMap<bool>{{"translation_cover", true}}));
    EXPECT_FALSE(c.load_failed);
    EXPECT_FALSE(c.needs_save);
}

// The lookup compares the whole id with its case, so neither a prefix nor a longer id finds the
// profile. It holds three areas of its own; the four from builtin_gta6_areas are merged in
// separately.
TEST(Builtin, ProfileOnlyForExactId) {
    auto p = builtin_profile("gta6");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Grand Theft Auto VI");
    ASSERT_EQ(p->areas.size(), 3u);
    EXPECT_EQ(p->areas[0].id, "subtitles");
    EXPECT_EQ(p->areas[1].id, "help");
    EXPECT_EQ(p->areas[2].id, "instructions");
    // All-zero timing means that the profile asks for nothing, and effective_timing then falls
    // back to other values.
    EXPECT_EQ(p->timing, Timing{});
    EXPECT_TRUE(p->fx.empty());
    for (const char* id : {"GTA6", "gta", "gta66", ""}) EXPECT_FALSE(builtin_profile(id)) << id;
}

TEST(Builtin, AreaStyles) {
    auto p = builtin_gta6_profile();
    EXPECT_EQ(p.areas[0].style, subtitle_style());
    EXPECT_EQ(p.areas[1].style, arabic_text_style());
    Style instr = subtitle_style();
    instr.bold = true;
    EXPECT_EQ(p.areas[2].style, instr);
    Style a = arabic_text_style(), s = subtitle_style();
    EXPECT_NE(a.outline_width, s.outline_width);
    EXPECT_NE(a.shadow, s.shadow);
    // With the two known differences copied over, equality shows that the styles differ in nothing
    // else.
    s.outline_width = a.outline_width;
    s.shadow = a.shadow;
    EXPECT_EQ(a, s);
}

// The joiner control cannot be seen in an editor, so the names are compared as escaped code
// points. In UTF-32 each character is one element, which lets the count below find exactly one
// U+200C in the first and last names and none in the others.
TEST(Builtin, PersianNamesCarryTheirJoinerControls) {
    auto areas = builtin_gta6_areas();
    ASSERT_EQ(areas.size(), 4u);
    std::vector<std::u32string> names;
    for (auto& a : areas) names.push_back(to_u32(a.name));
    // "phone": پیام + ZWNJ + های گوشی (پیامک)
    EXPECT_EQ(names[0], U"\u067e\u06cc\u0627\u0645\u200c\u0647\u0627\u06cc \u06af\u0648\u0634\u06cc "
                        U"(\u067e\u06cc\u0627\u0645\u06a9)");
    EXPECT_EQ(names[1], U"\u06a9\u0627\u0631\u062a \u0645\u0623\u0645\u0648\u0631\u06cc\u062a "
                        U"(\u0646\u0642\u0634\u0647 \u0648 \u062f\u0648\u0631\u0628\u06cc\u0646)");
    EXPECT_EQ(names[2], U"\u06a9\u0627\u0631\u062a \u0645\u0627\u0634\u06cc\u0646 "
                        U"(\u067e\u0627\u06cc\u06cc\u0646 \u0631\u0627\u0633\u062a)");
    EXPECT_EQ(names[3], U"\u062e\u0628\u0631 \u067e\u06cc\u0627\u0645\u200c\u0647\u0627 "
                        U"(\u067e\u0627\u06cc\u06cc\u0646 \u0631\u0627\u0633\u062a)");
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::count(names[i].begin(), names[i].end(), U'\u200c'), i == 0 || i == 3 ? 1 : 0) << i;
}

// Merging brings a list up to date with the four further areas without touching other areas such
// as subtitles.
TEST(Builtin, MergeAreas) {
    std::vector<Area> empty;
    merge_builtin_areas(empty);
    EXPECT_EQ(empty, builtin_gta6_areas());

    Area phone_car = default_area();
    phone_car.id = "phone_car";
    Area subtitles = default_area();
    subtitles.id = "subtitles";
    Area phone = default_area();
    phone.id = "phone";
    phone.enabled = false;
    phone.x = 0.5;
    // From these three areas phone_car is dropped, subtitles stays as it was, phone is refreshed
    // in place and the missing three are appended, which makes five.
    std::vector<Area> list{phone_car, subtitles, phone};
    merge_builtin_areas(list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], subtitles);
    EXPECT_EQ(list[1].id, "phone");
    // The refresh keeps the choice to switch the area off but takes the built-in position, so x
    // goes from 0.5 to 0.34.
    EXPECT_FALSE(list[1].enabled);
    EXPECT_EQ(list[1].x, 0.34);
    EXPECT_EQ(list[2].id, "mission_card");
    EXPECT_EQ(list[4].id, "notices");
    auto again = list;
    merge_builtin_areas(again);
    EXPECT_EQ(again, list);

    Area notices2 = default_area();
    notices2.id = "notices";
    // With a duplicate id the first entry is refreshed and the second stays as it is. Three
    // missing areas are added, so two become five.
    std::vector<Area> twice{notices2, notices2};
    merge_builtin_areas(twice);
    ASSERT_EQ(twice.size(), 5u);
    EXPECT_EQ(twice[0], builtin_gta6_areas()[3]);
    EXPECT_EQ(twice[1], notices2);
}

// The order of the groups is part of what is checked. A group names the areas or the pages it
// switches, except for the two phone groups, which leave both lists empty and name a settings flag
// in the last field.
TEST(Builtin, SwitchGroups) {
    auto g = switch_groups_for_game("gta6");
    ASSERT_EQ(g.size(), 19u);
    EXPECT_EQ(g[0], (SwitchGroup{"phone_text", "phone", {}, {}, "phone_text"}));
    EXPECT_EQ(g[1], (SwitchGroup{"phone_bubble", "phone", {}, {}, "phone_bubble"}));
    EXPECT_EQ(g[2], (SwitchGroup{"pause_home", "menus", {}, {"pause_home"}, ""}));
    EXPECT_EQ(g[12], (SwitchGroup{"pause_tabs", "menus", {}, {"pause_tabs"}, ""}));
    EXPECT_EQ(g[13], (SwitchGroup{"help", "notices", {"help"}, {}, ""}));
    EXPECT_EQ(g[14], (SwitchGroup{"instructions", "notices", {"instructions"}, {}, ""}));
    EXPECT_EQ(g[15], (SwitchGroup{"game_notices", "notices", {}, {"game_notices"}, ""}));
    EXPECT_EQ(g[18], (SwitchGroup{"weapon_wheel", "screens", {}, {"weapon_wheel"}, ""}));
    for (const char* id : {"GTA6", "", "other"}) EXPECT_TRUE(switch_groups_for_game(id).empty());
}

}  // namespace
}  // namespace quorin
