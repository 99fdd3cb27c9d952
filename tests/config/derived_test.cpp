/*
 * Checks the answers worked out from a settings record: the active game, the timing, effects and
 * cover switches in force, and the changes made by a look, a show or hide choice or a list of
 * server games. Most tests start from base(), which normalizes the record first, and then set the
 * few fields under test by hand. Values set after that step reach the function as they stand, out
 * of range or not. Table rows hold the input next to the result expected from it.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include "core/config/builtin.h"
#include "core/config/derived.h"
#include "core/config/normalize.h"
#include "tests/config/sample_config.h"

namespace quorin {
namespace {

Config base() {
    Config c = test::settled_defaults();
    normalize_config(c);
    return c;
}

// Starts from the built-in profile so that the areas and pages are filled; with the default timing
// of zeros it asks for no timing of its own.
Profile profile(std::string id, std::string game, Timing t = {}) {
    Profile p = builtin_gta6_profile();
    p.id = std::move(id);
    p.name = "P";
    p.game = std::move(game);
    p.timing = t;
    return p;
}

TEST(Derived, ActiveGame) {
    Config c = base();
    EXPECT_EQ(active_game_id(c), "gta6");
    // An id that matches no profile falls back to the built-in game.
    c.profile = "nothing";
    EXPECT_EQ(active_game_id(c), "gta6");
    // Being listed in server_games is enough for the id to count as a game; the test adds no
    // profile for it.
    c.server_games = {"s1"};
    c.profile = "s1";
    EXPECT_EQ(active_game_id(c), "s1");
    // Two profiles share an id, and the first one decides, so the game is s1 and not other.
    c.profiles = {profile("p1", "s1"), profile("p1", "other")};
    c.profile = "p1";
    EXPECT_EQ(active_game_id(c), "s1");
}

// With custom timing the settings' own values count, otherwise the active profile's. The result is
// held to 16 to 1000 ms for the interval, at most 1500 for the stable time and 50 to 3000 for
// clearing.
TEST(Derived, EffectiveTiming) {
    struct Case {
        std::optional<bool> custom;
        Timing own;      // the settings' own three values
        Timing profile;  // the active profile's
        Timing want;
    };
    // A zero depends on its source. In a profile it means not set, so {40, 0, 0} gives {40, 80,
    // 300}; as a custom stable time it is a real value and stays 0. The limits apply to both
    // sources: the profile's {5, 2000, 10} becomes {16, 1500, 50}.
    const std::vector<Case> cases = {
        {false, {16, 80, 300}, {}, {16, 80, 300}},
        {std::nullopt, {900, 900, 900}, {}, {16, 80, 300}},
        {false, {16, 80, 300}, {5, 2000, 10}, {16, 1500, 50}},
        {false, {16, 80, 300}, {40, 0, 0}, {40, 80, 300}},
        {true, {2000, 0, 5000}, {40, 100, 100}, {1000, 0, 3000}},
        {true, {1, 1600, 1}, {}, {16, 1500, 50}},
    };
    for (const Case& k : cases) {
        Config c = base();
        c.timing_custom = k.custom;
        c.interval_ms = k.own.interval_ms;
        c.stable_ms = k.own.stable_ms;
        c.clear_after_ms = k.own.clear_after_ms;
        c.builtins[0].timing = k.profile;
        EXPECT_EQ(effective_timing(c), k.want) << k.profile.interval_ms << " " << k.own.interval_ms;
    }
    // An own profile is found after the built-in ones; no profile at all counts as zeros.
    Config c = base();
    c.profiles = {profile("p1", "gta6", {100, 200, 400})};
    c.profile = "p1";
    EXPECT_EQ(effective_timing(c), (Timing{100, 200, 400}));
    c.profile = "none";
    EXPECT_EQ(effective_timing(c), (Timing{16, 80, 300}));
}

// The fade time comes from the area's own entry, then from fx_defaults, then is 0, and is capped
// at 2000 whichever of the two gave it. The other optional fields stay unset when the entry leaves
// them so.
TEST(Derived, EffectiveAreaFx) {
    Config c = base();
    AreaFx none = effective_area_fx(c, "x");
    EXPECT_EQ(none, (AreaFx{true, true, 0, {}, {}, {}, {}}));
    c.area_fx["a"] = AreaFx{false, true, 5000, true, false, {}, {}};
    EXPECT_EQ(effective_area_fx(c, "a"), (AreaFx{false, true, 2000, true, false, {}, {}}));
    c.area_fx["b"] = AreaFx{false, false, {}, {}, true, {}, false};
    c.fx_defaults["b"] = FxDefaults{300};
    EXPECT_EQ(effective_area_fx(c, "b"), (AreaFx{false, false, 300, {}, true, {}, false}));
    c.fx_defaults["c"] = FxDefaults{9000};
    EXPECT_EQ(effective_area_fx(c, "c").fade_ms, 2000u);
}

// Subtitles and instructions have their cover switch on from the start, while help needs ride.
// Turning translation_follow off overrides ride, and turning translation_cover on switches off the
// per-area covers, even that of subtitles.
TEST(Derived, CoverRideAndReviewedSwitches) {
    Config c = base();
    c.profile_opts.more.clear();
    EXPECT_FALSE(translation_cover_on(c));
    EXPECT_TRUE(area_cover_switch(c, "subtitles"));
    EXPECT_TRUE(area_cover_switch(c, "instructions"));
    EXPECT_FALSE(area_cover_switch(c, "help"));
    c.area_fx["help"].ride = true;
    EXPECT_TRUE(area_cover_switch(c, "help"));
    c.profile_opts.more["translation_follow"] = false;
    EXPECT_FALSE(area_cover_switch(c, "help"));
    c.profile_opts.more["translation_follow"] = true;
    c.profile_opts.more["translation_cover"] = true;
    EXPECT_TRUE(translation_cover_on(c));
    EXPECT_FALSE(area_cover_switch(c, "help"));
    EXPECT_FALSE(area_cover_switch(c, "subtitles"));

    // Instructions may use shared translations without an entry, but subtitles need reviewed_only.
    // The general shared_translations setting overrules both.
    c.area_fx.clear();
    EXPECT_TRUE(shared_translation_allowed(c, "instructions"));
    EXPECT_FALSE(shared_translation_allowed(c, "subtitles"));
    c.area_fx["subtitles"].reviewed_only = true;
    EXPECT_TRUE(shared_translation_allowed(c, "subtitles"));
    c.shared_translations = false;
    EXPECT_FALSE(shared_translation_allowed(c, "subtitles"));
    EXPECT_FALSE(shared_translation_allowed(c, "instructions"));
}

// The area grows upwards to a height of 0.46 while its bottom edge stays. From y 0.8 and height
// 0.118 the bottom is 0.918, so the top moves to 0.458.
TEST(Derived, TallSubtitleArea) {
    struct Case {
        double y, h, want_y, want_h;
    };
    // The second row has its bottom at 0.3, so the top stops at 0 and the height at 0.3. The third
    // would end at 1.2; its bottom is cut to 1 and the top becomes 0.54.
    const std::vector<Case> cases = {
        {0.8, 0.118, 0.458, 0.46}, {0.1, 0.2, 0.0, 0.3}, {0.9, 0.3, 0.54, 0.46}, {0.2, 0.7, 0.2, 0.7}};
    for (const Case& k : cases) {
        Area a = default_area();
        a.y = k.y;
        a.h = k.h;
        Area t = tall_subtitle_area(a, true);
        EXPECT_NEAR(t.y, k.want_y, 1e-12) << k.y;
        EXPECT_NEAR(t.h, k.want_h, 1e-12) << k.y;
        EXPECT_EQ(t.x, a.x);
        EXPECT_EQ(tall_subtitle_area(a, false), a);
    }
    Area a = default_area();
    a.y = 0.2;
    a.h = 0.7;
    // Already taller than 0.46, this area must come back exactly equal, without the tolerance that
    // the loop allows for rounding.
    EXPECT_EQ(tall_subtitle_area(a, true), a);
}

TEST(Derived, ApplyLook) {
    const Style base_style = default_style();
    Area a = default_area();
    // The area has no style, so it receives the base style before the colour and background are
    // set. The colour is trimmed and put in lower case, while size and font words must match
    // exactly.
    apply_look_to_area(VelkorLook{"XL", "Cairo", "  #ABCDEF ", "game", "soft"}, a, base_style);
    EXPECT_EQ(a.font_scale, 1.0);         // capitals match no size word
    EXPECT_EQ(a.font_family, "");         // nor a font word
    EXPECT_EQ(a.style->text_color, "#abcdef");
    EXPECT_EQ(a.style->bg_opacity, 0.35);
    EXPECT_EQ(a.placement, "above_text");

    Area b = default_area();
    Style thin = default_style();
    thin.padding = 4;
    b.style = thin;
    // Five digits make no colour, so the text stays white. The soft background also raises the
    // padding from 4 to 6, which the none background below does not.
    apply_look_to_area(VelkorLook{"s", "noto", "#abcde", "middle", "soft"}, b, base_style);
    EXPECT_EQ(b.font_scale, 0.85);
    EXPECT_EQ(b.font_family, "Noto Sans Arabic Medium");
    EXPECT_EQ(b.style->text_color, "#ffffff");
    EXPECT_EQ(b.style->padding, 6.0);
    EXPECT_EQ(b.placement, "custom");
    EXPECT_EQ(b.out_y, 0.38);
    EXPECT_EQ(b.out_valign, "middle");
    EXPECT_EQ(b.out_w, 0.84);

    Area c = default_area();
    c.style = thin;
    apply_look_to_area(VelkorLook{"", "", "", "", "none"}, c, base_style);
    EXPECT_EQ(c.style->bg_opacity, 0.0);
    EXPECT_EQ(c.style->padding, 4.0);
    Area d = default_area();
    // An empty look must not even give the area a style, or the comparison with a fresh area would
    // fail.
    apply_look_to_area(VelkorLook{}, d, base_style);
    EXPECT_EQ(d, default_area());
}

// A choice is recorded under the active profile's id in shown and takes effect at the top level.
// An own profile also gets the flag written into its areas and pages.
TEST(Derived, SetShownFlag) {
    Config c = base();
    Profile mine = profile("p1", "gta6");
    c.profiles = {mine};
    c.profile = "p1";
    // Normalizing again brings the new profile's areas and pages to the top level before any flag
    // is set.
    normalize_config(c);
    EXPECT_TRUE(set_shown_flag(c, "area", "help", false));
    EXPECT_FALSE(c.shown.at("p1").areas.at("help"));
    for (const Area& a : c.profiles[0].areas) {
        if (a.id == "help") {
            EXPECT_FALSE(a.enabled);
        }
    }
    EXPECT_TRUE(set_shown_flag(c, "page", "pause_map", true));
    EXPECT_TRUE(c.profiles[0].pages.more.at("pause_map"));
    EXPECT_TRUE(c.profile_opts.more.at("pause_map"));
    // The kind is matched with its case; an unknown one returns false and leaves the earlier
    // choice in place.
    EXPECT_FALSE(set_shown_flag(c, "Area", "help", true));
    EXPECT_FALSE(c.shown.at("p1").areas.at("help"));

    Config b = base();
    EXPECT_TRUE(set_shown_flag(b, "area", "help", false));
    EXPECT_FALSE(b.shown.at("gta6").areas.at("help"));
    // The built-in profile keeps its own flag, unlike an own profile; the choice lives in shown
    // and in the top-level areas.
    EXPECT_TRUE(b.builtins[0].areas[1].enabled);
    EXPECT_FALSE(b.areas[1].enabled);
}

// An answer is taken only when its version differs from games_version; the same version returns
// nothing and leaves the record untouched.
TEST(Derived, ServerProfiles) {
    Config c = base();
    c.games_version = 3;
    c.profiles = {profile("mine", "gta6")};
    const Json answer = Json::parse(R"({"games": [
        {"id": "g1", "name": "Game One", "areas": []},
        {"id": "gta6", "name": "Again"},
        {"id": "abcdefghijklmnopq", "name": "Too long"},
        {"id": "Caps", "name": "Capitals"},
        {"id": "mine", "name": "Taken"},
        {"id": "g2", "name": "   "},
        {"id": "g3", "name": 5},
        ["g4", "Game Four"]
    ]})");
    const Config before = c;
    EXPECT_TRUE(parse_server_profiles(c, answer, 3).empty());
    EXPECT_EQ(c, before);

    c.layout_versions = {{"g1", 4}};
    // Two entries pass. The others fail on a built-in id, 17 characters, capitals, an id held by
    // an own profile, a blank name and a name that is not text. The g4 entry shows that an array
    // is read by position.
    EXPECT_EQ(parse_server_profiles(c, answer, 4), (std::vector<std::string>{"g1", "g4"}));
    EXPECT_EQ(c.games_version, 4u);
    EXPECT_EQ(c.server_games, (std::vector<std::string>{"g1", "g4"}));
    ASSERT_EQ(c.builtins.size(), 3u);
    EXPECT_EQ(c.builtins[1].id, "g1");
    EXPECT_EQ(c.builtins[1].game, "g1");
    EXPECT_TRUE(c.builtins[1].areas.empty());
    EXPECT_EQ(c.builtins[2].name, "Game Four");
    EXPECT_TRUE(c.layout_versions.empty());

    // A game already among the built-in profiles is replaced and moves to the end.
    const Json again = Json::parse(R"({"games": [{"id": "g1", "name": "Renamed"}]})");
    EXPECT_EQ(parse_server_profiles(c, again, 5), std::vector<std::string>{"g1"});
    EXPECT_EQ(c.builtins.back().name, "Renamed");
    // The profile of g4 stays although this answer does not list it, so the order is now gta6, g4,
    // g1.
    EXPECT_EQ(c.builtins.size(), 3u);

    EXPECT_TRUE(parse_server_profiles(c, Json::parse("{}"), 6).empty());
    // An answer without games still moves the version on.
    EXPECT_EQ(c.games_version, 6u);
}

// An id is 1 to 16 lower-case ASCII letters or digits, which also rules out separators and dots.
TEST(Derived, GameIds) {
    for (const char* ok : {"gta6", "a", "abc123", "0123456789abcdef"}) EXPECT_TRUE(is_valid_game_id(ok)) << ok;
    for (const char* bad : {"", "0123456789abcdefg", "A", "a-b", "../x", "a b", "é"})
        EXPECT_FALSE(is_valid_game_id(bad)) << bad;
}

}  // namespace
}  // namespace quorin
