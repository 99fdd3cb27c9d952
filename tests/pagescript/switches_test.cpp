// Switch resolution, the switch values of page calls, the cached switch list
// and the page options of the main window.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/config/builtin.h"
#include "core/pagescript/page_switches.h"
#include "tests/pagescript/script_fixture.h"

namespace quorin {
namespace {

// Checks how a switch becomes on or off and how that answer reaches page hooks, the main window's
// options and the cached list. Declared switches carry a default and may name a parent, and the
// player's values are laid over them. The hook test copies resolved values into the calling
// thread's context, which the script then reads through qa.on. The remaining tests pass in their
// own loader, so they need no files on disk. Thread context and script generation outlast a test,
// so each test resets what it depends on.
OptionInfo sw(std::string id, bool on, std::string inherits = "") {
    return OptionInfo{id, id, "", on, std::move(inherits)};
}

// The switch's own player value comes first, then those of its ancestors, nearest first, for at
// most three steps. Defaults matter when none of these is set.
TEST(SwitchIsOn, PlayerValuesParentsAndDefaults) {
    // The chain s0 to s4 tests the step limit. From s1, s4 is the third ancestor, so its player
    // value false decides; from s0 it is the fourth, so that false is ignored and the default true
    // remains. The pair x and y inherit from each other, so a walk without an end condition would
    // not stop.
    const std::vector<OptionInfo> list = {
        sw("a", true, "b"),    sw("b", true),         sw("self", false, "self"), sw("orphan", false, "gone"),
        sw("s0", true, "s1"),  sw("s1", true, "s2"),  sw("s2", true, "s3"),      sw("s3", true, "s4"),
        sw("s4", true),        sw("x", true, "y"),    sw("y", false, "x"),       sw("off", false),
        sw("a", false),  // a later record under a known id is never found
    };
    struct Case {
        const char* id;
        TextMap<bool> values;
        bool on;
        const char* why;
    } cases[] = {
        {"a", {{"b", false}}, false, "follows its parent's player value"},
        {"a", {{"a", true}, {"b", false}}, true, "its own value wins"},
        {"a", {}, true, "the parent has no value: up to its default"},
        {"off", {}, false, "its default"},
        {"undeclared", {}, true, "an undeclared id is on"},
        {"undeclared", {{"undeclared", false}}, false, "a player value counts even undeclared"},
        {"self", {}, false, "inherits itself: its default"},
        {"self", {{"self", true}}, true, "inherits itself: its player value"},
        {"orphan", {{"gone", true}}, true, "an undeclared parent's player value"},
        {"orphan", {}, false, "an undeclared parent without a value: its own default"},
        {"s0", {{"s4", false}}, true, "the fourth ancestor gives only its default"},
        {"s1", {{"s4", false}}, false, "within three steps the player value counts"},
        {"s0", {{"s3", false}}, false, "the third ancestor's player value"},
        {"x", {}, true, "a cycle ends with the asked switch's default"},
        {"y", {}, false, "a cycle ends with the asked switch's default"},
    };
    for (const Case& c : cases) EXPECT_EQ(switch_is_on(list, c.values, c.id), c.on) << c.id << ": " << c.why;
}

// The hook answers with one boolean per id, in the order pause_map, notices, undeclared.
TEST(CallSwitches, QaOnReadsTheValuesSetForThisThread) {
    PageScript s = test::load_script(R"(
        pages.option({id: 'pause_menu'});
        pages.option({id: 'pause_map', inherits: 'pause_menu'});
        pages.option({id: 'notices', on: false});
        pages.add({id: 'p', present() { return ['pause_map', 'notices', 'undeclared'].map((id) => qa.on(id)); }});
    )");
    auto frame = test::shared_frame(16, 16);
    auto answer = [&] { return call_page_hook(s, "p", "present", frame, nullptr, nullptr); };

    // The context belongs to the thread and may still hold values from an earlier test. While it
    // is empty even notices, declared off, reads as on.
    page_call_context().switches.clear();
    EXPECT_EQ(answer(), Json::parse("[true,true,true]")) << "never filled: every id is on";

    ProfileOpts opts;
    // pause_map has no value of its own and takes false from pause_menu, and notices falls to its
    // default off. That gives the two false answers below.
    opts.more = {{"pause_menu", false}, {"undeclared", false}};
    set_call_switches(s, opts);
    EXPECT_EQ(answer(), Json::parse("[false,false,true]"))
        << "an undeclared id is on for qa.on whatever the player's values say";
    // The same value does count when switch_is_on is asked directly, so the two ways of asking
    // differ for undeclared ids.
    EXPECT_FALSE(switch_is_on(s.switches(), opts.more, "undeclared"));

    opts.more = {{"pause_map", true}, {"pause_menu", false}, {"notices", true}};
    // The context holds resolved answers, so it has to be filled again after the player's values
    // change. Now pause_map's own true beats its parent's false.
    set_call_switches(s, opts);
    EXPECT_EQ(answer(), Json::parse("[true,true,true]"));
    EXPECT_EQ(page_call_context().switches.size(), 3u) << "only the script's switches";
}

// Hands a load failure back as a result where load_script would throw, which the broken-script
// case below needs.
Result<PageScript> script_for(const char* text) { return load_page_script_text(text); }

TEST(PageOptions, PagesSwitchesAndTheGamesGroups) {
    // Ignores the folder and serves two games, so "other" has a script while "nogame" has none.
    auto load = [](std::string_view game, const std::filesystem::path&) -> Result<PageScript> {
        if (game != "gta6" && game != "other") return make_error("no page script for " + std::string(game));
        return script_for(R"(
            pages.option({id: 'wasted', name: {en: 'Wasted', fa: 'مردی'}, about: 'The red screen'});
            pages.option({id: 'pause_map', on: false, inherits: 'pause_home'});
            pages.add({id: 'wasted_page', option: 'wasted', anyOf: ['wasted', 'pause_map']});
            pages.add({id: 'map'});
        )");
    };
    Json got = page_options_json("gta6", "/nonexistent", load);
    // A page that names no switch still gets both members, as an empty list and an empty text, so
    // readers need not test for them.
    EXPECT_EQ(got["pages"], Json::parse(R"([{"any_of":["wasted","pause_map"],"id":"wasted_page","option":"wasted"},
                                             {"any_of":[],"id":"map","option":""}])"));
    // A name given per language stays an object, and a missing name becomes the id. The parent
    // pause_home is passed on although the script does not declare it.
    EXPECT_EQ(got["options"], Json::parse(R"([
        {"about":"The red screen","id":"wasted","inherits":"","name":{"en":"Wasted","fa":"مردی"},"on":true},
        {"about":"","id":"pause_map","inherits":"pause_home","name":"pause_map","on":false}])"));
    // The phone groups keep their setting, help and instructions their areas;
    // of the page groups only those naming a declared switch stay.
    std::vector<std::string> ids;
    for (const Json& g : got["groups"]) ids.push_back(g["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"phone_text", "phone_bubble", "pause_map", "help", "instructions", "wasted"}));
    // This group has neither a setting nor areas; it is kept because its page switch pause_map is
    // declared.
    EXPECT_EQ(got["groups"][2], Json::parse(R"({"areas":[],"group":"menus","id":"pause_map","pages":["pause_map"],
                                                 "setting":""})"));
    EXPECT_EQ(got["groups"][0]["setting"], "phone_text");

    const Json empty = Json::parse(R"({"pages":[],"options":[],"groups":[]})");
    EXPECT_EQ(page_options_json("other", "/nonexistent", load)["groups"], Json::array()) << "no groups for it";
    EXPECT_EQ(page_options_json("nogame", "/nonexistent", load), empty);
    auto broken = [](std::string_view, const std::filesystem::path&) { return script_for("throw 1"); };
    // A script that throws gives the same empty answer as no script at all, so the window gets a
    // usable shape either way.
    EXPECT_EQ(page_options_json("gta6", "/nonexistent", broken), empty) << "a script that fails to load";
    EXPECT_EQ(page_options_json("nogame", "/nonexistent"), empty) << "a game without a script";
}

// With nothing declared, pause_map and wasted drop out of the six groups in the test above, and
// the other four keep their order.
TEST(PageOptions, AScriptWithoutSwitchesKeepsOnlyGroupsWithASettingOrAreas) {
    auto load = [](std::string_view, const std::filesystem::path&) { return script_for("pages.add({id: 'p'});"); };
    Json got = page_options_json("gta6", "/nonexistent", load);
    EXPECT_EQ(got["options"], Json::array());
    std::vector<std::string> ids;
    for (const Json& g : got["groups"]) ids.push_back(g["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"phone_text", "phone_bubble", "help", "instructions"}));
}

// There is one slot, keyed by game and script generation, and the load counter shows when it was
// really refilled.
TEST(CachedSwitches, OneLoadPerGameAndGeneration) {
    std::atomic<int> loads{0};
    // Captured by reference, so clearing it later changes what the same loader returns.
    bool fail = true;
    auto load = [&](std::string_view game, const std::filesystem::path&) -> Result<PageScript> {
        ++loads;
        if (fail) return make_error("no script");
        return script_for(game == "gta6" ? "pages.option({id: 'one'});" : "pages.option({id: 'two'});");
    };
    ++page_script_generation();  // whatever an earlier test left in the slot is stale now

    EXPECT_TRUE(cached_page_switches("gta6", "/nonexistent", load).empty());
    fail = false;
    EXPECT_TRUE(cached_page_switches("gta6", "/nonexistent", load).empty()) << "a failed load is kept";
    EXPECT_EQ(loads, 1);

    // Raising the generation is what lets a failed load be tried again; without it the empty list
    // would stay.
    ++page_script_generation();
    auto one = cached_page_switches("gta6", "/nonexistent", load);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, "one");
    EXPECT_EQ(loads, 2);
    one[0].id = "changed";
    EXPECT_EQ(cached_page_switches("gta6", "/nonexistent", load)[0].id, "one") << "callers get copies";
    EXPECT_EQ(loads, 2);

    EXPECT_EQ(cached_page_switches("other", "/nonexistent", load)[0].id, "two") << "another game replaces the slot";
    EXPECT_EQ(cached_page_switches("gta6", "/nonexistent", load)[0].id, "one");
    // Two loads so far, one for "other" and one more for gta6, whose list had been pushed out of
    // the slot.
    EXPECT_EQ(loads, 4);
}

}  // namespace
}  // namespace quorin
