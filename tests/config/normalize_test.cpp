/*
 * Checks the pass that turns any settings record into a consistent one. It replaces values outside
 * their allowed sets, drops invalid or duplicate profiles, settles the active profile and copies
 * that profile's areas, style and pages to the top level. Show and hide choices and the subtitle
 * look are then laid over these copies, so the built-in profile keeps its own values. One-time
 * changes leave marks in the record so that a second run does not repeat them, and the last test
 * requires a second run to change nothing at all.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include "core/config/builtin.h"
#include "core/config/derived.h"
#include "core/config/normalize.h"
#include "tests/config/sample_config.h"

namespace quorin {
namespace {

// The one-time visibility changes are already marked as done in this record, so they do not
// disturb the other tests; the test for them starts from default_config() instead.
Config base() { return test::settled_defaults(); }

// Takes its record by value, so the caller can compare the result with the record it passed.
Config normalized(Config c) {
    normalize_config(c);
    return c;
}

// Carries the three areas of the built-in profile, not the four further ones, which makes merging
// visible in the results.
Profile custom(std::string id, std::string game = "gta6") {
    Profile p = builtin_gta6_profile();
    p.id = std::move(id);
    p.name = "Mine";
    p.game = std::move(game);
    return p;
}

// For a server game the profile id and the game id are the same.
Profile server_game(std::string id) {
    Profile p = custom(id, id);
    p.name = "Server " + id;
    return p;
}

std::vector<std::string> ids(const std::vector<Profile>& list) {
    std::vector<std::string> out;
    for (const Profile& p : list) out.push_back(p.id);
    return out;
}

// A value outside its set falls back to a fixed one instead of the nearest: 45 frames per second
// become 60, and a read rate of 10 or a bitrate of 7000 becomes 0. Words are compared with their
// case, so H264 and HARDWARE fall back as well. The value 1 is allowed for the Xbox resolution but
// not for the PS5 one.
TEST(Normalize, ValueSets) {
    struct Case {
        std::string decoder, codec;
        uint32_t fps, read_fps, bitrate, ps5, xbox;
        std::string want_decoder, want_codec;
        uint32_t want_fps, want_read_fps, want_bitrate, want_ps5, want_xbox;
    };
    const std::vector<Case> cases = {
        {"", "H264", 45, 10, 7000, 1, 1, "software", "h264", 60, 0, 0, 0, 1},
        {"hardware", "h265", 30, 12, 5000, 720, 720, "hardware", "h265", 30, 12, 5000, 720, 720},
        {"HARDWARE", "", 0, 20, 20000, 1080, 1080, "software", "h264", 60, 20, 20000, 1080, 1080},
        {"software", "av1", 60, 30, 0, 0, 2, "software", "h264", 60, 30, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Config c = base();
        c.stream_decoder = k.decoder;
        c.stream_codec = k.codec;
        c.stream_fps = k.fps;
        c.stream_read_fps = k.read_fps;
        c.stream_bitrate_kbps = k.bitrate;
        c.ps5_resolution = k.ps5;
        c.xbox_resolution = k.xbox;
        normalize_config(c);
        EXPECT_EQ(c.stream_decoder, k.want_decoder);
        EXPECT_EQ(c.stream_codec, k.want_codec);
        EXPECT_EQ(c.stream_fps, k.want_fps);
        EXPECT_EQ(c.stream_read_fps, k.want_read_fps);
        EXPECT_EQ(c.stream_bitrate_kbps, k.want_bitrate);
        EXPECT_EQ(c.ps5_resolution, k.want_ps5);
        EXPECT_EQ(c.xbox_resolution, k.want_xbox);
    }
}

TEST(Normalize, TimingAndCropsAndVersions) {
    Config c = base();
    // With the choice unset the interval of 250 is not trusted as the player's and goes back to
    // 16; below, with the choice true, 250 stays.
    c.timing_custom.reset();
    c.interval_ms = 250;
    // A crop that covers nearly the whole picture is the same as none and is removed.
    c.source_crop = Crop{0.001, 0.001, 0.999, 0.999};
    c.overlay_crop = Crop{0.9, 0.0, 0.5, 0.5};
    c.layout_version = 5;
    c.layout_versions = {{"gta6", 3}};
    normalize_config(c);
    EXPECT_EQ(c.interval_ms, 16u);
    EXPECT_FALSE(c.source_crop);
    // The width is cut so that 0.9 plus the width ends at the right edge. It is written as 1 - 0.9
    // because that double is not equal to the literal 0.1.
    EXPECT_EQ(c.overlay_crop, (Crop{0.9, 0.0, 1 - 0.9, 0.5}));
    EXPECT_EQ(c.layout_version, 0u);
    EXPECT_TRUE(c.layout_versions.empty());
    EXPECT_EQ(c.profiles_version, 1u);

    c.timing_custom = true;
    c.interval_ms = 250;
    // Once profiles_version is 1, recorded layout versions survive; the first run had cleared
    // them.
    c.layout_versions = {{"gta6", 3}};
    normalize_config(c);
    EXPECT_EQ(c.interval_ms, 250u);
    EXPECT_EQ(c.layout_versions.size(), 1u);
}

TEST(Normalize, BuiltinProfiles) {
    Config c = base();
    // Here xyz is not listed as a server game, s1 comes twice, and the last two are listed but
    // have invalid ids.
    c.builtins = {server_game("xyz"), server_game("s1"), server_game("s1"), server_game("../up"),
                  server_game("ABC")};
    c.builtins[1].name = "first";
    // The id gone has no profile behind it, so it must leave the list too.
    c.server_games = {"gone", "s1", "../up", "ABC"};
    normalize_config(c);
    // Only the valid listed server game stays, once, and the built-in profile is put in at the end.
    EXPECT_EQ(ids(c.builtins), (std::vector<std::string>{"s1", "gta6"}));
    EXPECT_EQ(c.server_games, std::vector<std::string>{"s1"});
    // Of two profiles with one id the first stays, which the changed name makes visible.
    EXPECT_EQ(c.builtins[0].name, "first");
    EXPECT_EQ(c.builtins[0].game, "s1");

    // The built-in profile is refreshed: its name, placements and the further areas.
    c.builtins[1].name = "Renamed";
    c.builtins[1].areas[0].placement = "over";
    normalize_config(c);
    EXPECT_EQ(c.builtins[1].name, "Grand Theft Auto VI");
    EXPECT_EQ(c.builtins[1].areas[0].placement, "above_text");
    // Three areas of its own and the four further ones make seven.
    ASSERT_EQ(c.builtins[1].areas.size(), 7u);
    EXPECT_EQ(c.builtins[1].areas[3].id, "phone");
}

// An own profile is dropped for a repeated id, a built-in id or an empty one, but repaired for a
// blank name, an unknown game or missing areas.
TEST(Normalize, CustomProfiles) {
    Config c = base();
    Profile first = custom("p1");
    first.name = "First";
    Profile blank = custom("p2");
    blank.name = "   ";
    Profile stray = custom("p3", "unknown");
    stray.areas = {};
    c.profiles = {first, custom("p1"), custom("gta6"), custom(""), blank, stray};
    normalize_config(c);
    EXPECT_EQ(ids(c.profiles), (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(c.profiles[0].name, "First");
    EXPECT_EQ(c.profiles[1].name, "My profile");
    EXPECT_EQ(c.profiles[2].game, "gta6");
    // An emptied list gets just the four merged areas; subtitles, help and instructions are not
    // put back.
    EXPECT_EQ(c.profiles[2].areas, builtin_gta6_areas());
}

TEST(Normalize, ActiveProfileAndGameChoices) {
    Config c = base();
    c.profile = "missing";
    // A choice naming a missing profile falls back to the built-in one, while the entry for other
    // stays since its profile exists.
    c.game_profiles = {{"gta6", "p9"}, {"other", "gta6"}};
    normalize_config(c);
    EXPECT_EQ(c.profile, "gta6");
    EXPECT_EQ(c.game_profiles, (TextMap<std::string>{{"gta6", "gta6"}, {"other", "gta6"}}));

    Profile mine = custom("p1");
    mine.areas = {default_area()};
    mine.style.font_size = 40;
    mine.pages.title_font = "Cairo";
    c.profiles = {mine};
    c.profile = "p1";
    normalize_config(c);
    // The active profile is also remembered as the choice for its game, replacing the earlier
    // gta6.
    EXPECT_EQ(c.game_profiles.at("gta6"), "p1");
    EXPECT_EQ(c.style.font_size, 40.0);
    EXPECT_EQ(c.profile_opts.title_font, "Cairo");
    // The built-in areas were merged into the profile, and the top level copies it.
    EXPECT_EQ(c.areas, c.profiles[0].areas);
    // The profile's single area and the four merged ones.
    EXPECT_EQ(c.areas.size(), 5u);
}

// The top-level table is rebuilt from the built-in profile, so the stale entry disappears. The cap
// of 2000 applies to the table alone and the profile keeps its 5000.
TEST(Normalize, EffectDefaultsComeFromTheGamesBuiltinProfile) {
    Config c = base();
    c.builtins[0].fx = {{"subtitles", FxDefaults{5000}}, {"help", FxDefaults{}}};
    c.fx_defaults = {{"stale", FxDefaults{1}}};
    normalize_config(c);
    EXPECT_EQ(c.fx_defaults, (TextMap<FxDefaults>{{"help", FxDefaults{}}, {"subtitles", FxDefaults{2000}}}));
    EXPECT_EQ(c.builtins[0].fx.at("subtitles").fade_ms, 5000u);
}

// The choice to hide chat must be applied after the profile's areas are copied up, or the copy
// would switch it on again. Page choices end up in profile_opts.
TEST(Normalize, ShowAndHideChoices) {
    Config c = base();
    Area chat = default_area();
    chat.id = "chat";
    c.builtins[0].areas.push_back(chat);
    c.shown["gta6"] = Shown{{{"chat", false}}, {{"translation_cover", true}, {"pause_map", false}}};
    c.profile_opts.more.clear();
    normalize_config(c);
    auto top = std::find_if(c.areas.begin(), c.areas.end(), [](const Area& a) { return a.id == "chat"; });
    ASSERT_NE(top, c.areas.end());
    EXPECT_FALSE(top->enabled);
    EXPECT_TRUE(std::find_if(c.builtins[0].areas.begin(), c.builtins[0].areas.end(),
                             [](const Area& a) { return a.id == "chat"; })
                    ->enabled);
    EXPECT_EQ(c.profile_opts.more, (TextMap<bool>{{"pause_map", false}, {"translation_cover", true}}));
}

// Two one-time changes hide everything but the subtitles, for the built-in and the own profile
// alike. Each has its own flag, so a record may have one behind it and the other still ahead.
TEST(Normalize, OneTimeVisibilityChanges) {
    Config both = default_config();
    both.profiles = {custom("p1")};
    both.phone_bubble = true;
    normalize_config(both);
    EXPECT_TRUE(both.velkor_lite_areas);
    EXPECT_TRUE(both.velkor_lite_areas2);
    EXPECT_FALSE(both.phone_text);
    EXPECT_EQ(both.phone_bubble, false);
    for (const char* profile : {"gta6", "p1"}) {
        const Shown& s = both.shown.at(profile);
        for (const char* id : {"help", "instructions", "phone", "mission_card", "car_card", "notices"})
            EXPECT_FALSE(s.areas.at(id)) << profile << " " << id;
        EXPECT_FALSE(s.areas.count("subtitles"));
        for (const char* page : {"pause_home", "pause_tabs", "game_notices", "wasted", "weapon_wheel"})
            EXPECT_FALSE(s.pages.at(page)) << profile << " " << page;
        // Help is an area, not a page, so its choice must not show up among the pages.
        EXPECT_FALSE(s.pages.count("help"));
    }
    EXPECT_TRUE(both.shown.at("gta6").pages.at("translation_cover"));
    // An own profile has the choices written into its areas as well.
    for (const Area& a : both.profiles[0].areas) EXPECT_EQ(a.enabled, a.id == "subtitles") << a.id;
    EXPECT_FALSE(both.profiles[0].pages.more.at("pause_home"));
    // The built-in profile itself keeps its flags: only the show and hide choices change.
    for (const Area& a : both.builtins[0].areas) EXPECT_TRUE(a.enabled) << a.id;
    for (const Area& a : both.areas) EXPECT_EQ(a.enabled, a.id == "subtitles") << a.id;

    // Done once: a player's later choice stays.
    both.shown["gta6"].areas["help"] = true;
    normalize_config(both);
    EXPECT_TRUE(both.shown.at("gta6").areas.at("help"));

    Config first_only = default_config();
    // Marking the second change as done leaves just the first to run. The phone is hidden, but
    // phone_text, help and instructions stay on, so those three belong to the second change.
    first_only.velkor_lite_areas2 = true;
    first_only.profiles = {custom("p1")};
    normalize_config(first_only);
    EXPECT_TRUE(first_only.phone_text);
    EXPECT_FALSE(first_only.shown.at("p1").areas.at("phone"));
    EXPECT_FALSE(first_only.shown.at("p1").areas.count("help"));
    for (const Area& a : first_only.profiles[0].areas)
        EXPECT_EQ(a.enabled, a.id == "subtitles" || a.id == "help" || a.id == "instructions") << a.id;
}

// The look is applied to the top-level copy of the subtitles, whose scale becomes 1.45 while the
// profile keeps 1.04.
TEST(Normalize, SubtitleLookOnlyForTheBuiltinGame) {
    Config c = base();
    c.velkor_look = VelkorLook{"xl", "cairo", "#FFD25A", "top", "dark"};
    normalize_config(c);
    const Area& sub = c.areas[0];
    EXPECT_EQ(sub.id, "subtitles");
    EXPECT_EQ(sub.font_scale, 1.45);
    EXPECT_EQ(sub.font_family, "Cairo");
    EXPECT_EQ(sub.style->text_color, "#ffd25a");
    EXPECT_EQ(sub.placement, "custom");
    EXPECT_EQ(sub.out_valign, "top");
    // The profile's own area is not changed.
    EXPECT_EQ(c.builtins[0].areas[0].font_scale, 1.04);

    Config other = base();
    other.velkor_look = c.velkor_look;
    // This profile has a subtitles area with the same id and style, so it is the game, not the
    // area, that keeps the look away.
    other.builtins.push_back(server_game("s1"));
    other.server_games = {"s1"};
    other.profile = "s1";
    normalize_config(other);
    EXPECT_EQ(other.areas[0].style, subtitle_style());
}

// The table has a row for each id found in the active areas, in area_fx or in the profile's effect
// defaults: seven areas, then extra and fxonly, in key order. Each row must match what
// effective_area_fx gives for that id, with the cap included.
TEST(Normalize, EffectsTable) {
    Config c = base();
    c.area_fx = {{"subtitles", AreaFx{}}, {"extra", AreaFx{false, true, 5000, {}, {}, {}, {}}}};
    c.builtins[0].fx = {{"fxonly", FxDefaults{30}}};
    normalize_config(c);
    std::vector<std::string> keys;
    for (const auto& [id, fx] : c.fx_view) {
        keys.push_back(id);
        EXPECT_EQ(fx, effective_area_fx(c, id)) << id;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"car_card", "extra", "fxonly", "help", "instructions", "mission_card",
                                              "notices", "phone", "subtitles"}));
    EXPECT_EQ(c.fx_view.at("extra").fade_ms, 2000u);
    EXPECT_EQ(c.fx_view.at("fxonly").fade_ms, 30u);
}

// The default record still has its one-time changes ahead, so the first run does the most work
// there. A step that depended on a value set later in the pass would show up as a difference in
// the second run.
TEST(Normalize, RunningTwiceChangesNothing) {
    for (Config c : {default_config(), test::sample_config()}) {
        normalize_config(c);
        EXPECT_EQ(normalized(c), c);
    }
}

}  // namespace
}  // namespace quorin
