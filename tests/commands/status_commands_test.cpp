// The state and status commands answer copies of what the other threads keep,
// in the empty form while nothing is there.
#include <gtest/gtest.h>

#include "app/commands/status_commands.h"
#include "core/live/live_state.h"
#include "core/screens/layout_json.h"
#include "tests/cards/fake_sound.h"
#include "tests/commands/command_fixture.h"

namespace quorin {
namespace {

using test::CommandFixture;
using test::FakeShell;

// Sorting ignores case: by plain bytes "Vazirmatn" would come before "arial". Of two entries with
// the same name the first one counts, so Vazirmatn keeps its Arabic coverage and the later Latin
// entry adds nothing.
TEST_F(CommandFixture, ListFontsAnswersTheSortedFamiliesFromEveryWindow) {
    struct Case {
        const char* what;
        FamilyLister lister;
        std::string answer;
    };
    // Two letters are enough for a family to be listed as covering id, ms and sw, so the fake
    // needs no whole alphabet.
    auto latin = [](char32_t c) { return c == U'a' || c == U'g'; };
    // The whole range from 0x0600 to 0x06FF, which holds the extra letters of Urdu and Persian as
    // well as the Arabic ones.
    auto arabic = [](char32_t c) { return c >= 0x0600 && c <= 0x06FF; };
    const Case cases[] = {
        {"two families and a repeat",
         [&]() -> Result<std::vector<FoundFamily>> {
             return std::vector<FoundFamily>{{"Vazirmatn", arabic}, {"arial", latin}, {"Vazirmatn", latin}};
         },
         "[{\"name\":\"arial\",\"covers\":[\"id\",\"ms\",\"sw\"]},"
         "{\"name\":\"Vazirmatn\",\"covers\":[\"ar\",\"ur\",\"fa\"]}]"},
        {"the font library failing", []() -> Result<std::vector<FoundFamily>> { return make_error("no config"); },
         "[]"},
    };
    for (const Case& c : cases) {
        change_layers([&](PlatformLayers& l) { l.font_families = c.lister; });
        for (const char* window : {"main", "ov-a"}) {
            FakeShell::Answer a = call("list_fonts", {}, window);
            EXPECT_TRUE(a.ok) << c.what << " " << window << ": " << a.text;
            EXPECT_EQ(a.text, c.answer) << c.what << " " << window;
        }
    }
    // Puts the real lister back in place of the last fake one. What it finds differs from machine
    // to machine, so only the form of the answer is checked.
    change_layers([](PlatformLayers& l) { l.font_families = linux_platform_layers().font_families; });
    FakeShell::Answer installed = call("list_fonts");  // this machine's fonts, through fontconfig
    ASSERT_TRUE(installed.ok) << installed.text;
    EXPECT_TRUE(Json::parse(installed.text).is_array());
}

TEST_F(CommandFixture, GetScreenFollowsTheGamePageParts) {
    EXPECT_EQ(call("get_screen", {}, "ov-a").text, "{\"layout\":null,\"reason\":null}") << "before any page";
    LiveState& live = *state->hub->live;
    // The expected text below is built from this same layout by the program's own writer, so the
    // test checks how the command wraps a layout, not the layout's fields.
    ScreenLayout layout;
    layout.id = "pause";
    layout.title_ar = "توقف";
    live.screen.with([&](std::shared_ptr<const ScreenLayout>& s) { s = std::make_shared<const ScreenLayout>(layout); });
    live.reason.with([](Json& r) { r = Json::array({{"seen", nullptr}}); });
    EXPECT_EQ(call("get_screen").text, "{\"layout\":" + dump_compact(screen_layout_to_value(layout)) +
                                           ",\"reason\":[[\"seen\",null]]}");
    // Forgetting a page empties both parts. The reason is now an empty list and no longer null as
    // at the start, and the command passes on that difference.
    live.screen.with([](std::shared_ptr<const ScreenLayout>& s) { s.reset(); });
    live.reason.with([](Json& r) { r = Json::array(); });
    EXPECT_EQ(call("get_screen").text, "{\"layout\":null,\"reason\":[]}") << "after the page was forgotten";
}

// Both commands answer a plain JSON string. The bar and the guillemets in the sound status go
// through untouched; the command neither splits nor translates them.
TEST_F(CommandFixture, StatusTextsAreCopiedAsTheyStand) {
    EXPECT_EQ(call("vcam_status").value(), Json(""));
    EXPECT_EQ(call("sound_status").value(), Json("")) << "before the relay's first report";
    set_slot(state->hub->virtual_camera_status, "Virtual camera: on");
    set_slot(state->hub->card_sound_status, "playing|USB Audio «2»");
    EXPECT_EQ(call("vcam_status", {}, "ov-a").value(), Json("Virtual camera: on"));
    EXPECT_EQ(call("sound_status").value(), Json("playing|USB Audio «2»"));
}

TEST_F(CommandFixture, SoundInputsAnswerTheListAndTheRelayStatus) {
    auto host = std::make_shared<test::FakeSoundHost>();
    // The repeated name stands for two cards of the same model; the answer names it once.
    for (const char* name : {"USB Audio", "Line In", "USB Audio"}) host->inputs.push_back({name});
    change_layers([&](PlatformLayers& l) { l.sound_host = host; });
    set_slot(state->hub->card_sound_status, "missing|Capture «1»");
    EXPECT_EQ(call("sound_inputs", {}, "ov-a").text,
              "{\"inputs\":[\"Line In\",\"USB Audio\"],\"status\":\"missing|Capture «1»\"}")
        << "every window; sorted, no repeats";
    // A failing walk over the inputs empties only the list. The command still succeeds, and the
    // status, which comes from the hub, stays.
    host->walk_error = "no sound server";
    EXPECT_EQ(call("sound_inputs").text, "{\"inputs\":[],\"status\":\"missing|Capture «1»\"}");
}

TEST_F(CommandFixture, MemoryStatusAndClear) {
    // With no hits and no misses the averages are 0.0, not a division by zero.
    EXPECT_EQ(call("memory_status").text,
              "{\"entries\":0,\"reviewed\":0,\"hits\":0,\"misses\":0,\"avg_hit_ms\":0.0,\"avg_miss_ms\":0.0}");
    // Filled directly, without a translation run. The entry and the hit counter are set
    // separately, as memory_put alone is not relied on to count a hit.
    state->memory->with([](TranslationMemory& m) {
        memory_put(m, "hello", Entry{"hello", "سلام", "user"});
        m.hits = 2;
        m.hit_ms = 3.0;
    });
    Json s = call("memory_status").value();
    EXPECT_EQ(s["entries"], 1);
    EXPECT_EQ(s["hits"], 2);
    // The refusal text alone would not prove that nothing happened, so the entries are counted
    // again before the main window clears them.
    EXPECT_EQ(call("memory_clear", {}, "ov-a").text, "not allowed in this window");
    EXPECT_EQ(call("memory_status").value()["entries"], 1) << "the refused clear changed nothing";
    EXPECT_EQ(call("memory_clear").value(), Json(nullptr));
    EXPECT_EQ(call("memory_status").value()["entries"], 0);
}

TEST_F(CommandFixture, UpdateStatusIsNullUntilAnUpdateIsPending) {
    EXPECT_EQ(call("update_status").value(), Json(nullptr));
    // The optional is empty until emplace, so the fields can be set only after it.
    state->update->with([](std::optional<records::UpdateInfo>& u) {
        u.emplace();
        u->version = "0.2.0";
        u->notes = "Fixes";
        u->page = "https://example.invalid/pc";
        u->app_bundle = true;
    });
    EXPECT_EQ(call("update_status", {}, "ov-a").text,
              "{\"version\":\"0.2.0\",\"notes\":\"Fixes\",\"page\":\"https://example.invalid/pc\",\"app_bundle\":true}");
}

TEST_F(CommandFixture, FrameSaverStatusTakesOnFromTheSettingAndTheRestFromTheSaver) {
    EXPECT_EQ(call("frame_saver_status").text, "{\"on\":false,\"count\":0,\"folder\":null}");
    // The count is set without the lock, while the folder, a path, is changed only under the
    // saver's mutex.
    state->frame_saver->count = 12;
    {
        std::lock_guard lock(state->frame_saver->mutex);
        state->frame_saver->folder = tmp.path() / "frames";
    }
    EXPECT_EQ(call("frame_saver_status").text,
              "{\"on\":false,\"count\":12,\"folder\":" + json_string((tmp.path() / "frames").string()) + "}")
        << "off, with the last recording's count and folder";
    // Only the setting turns this on: a count of 12 and a known folder left the answer at false
    // above.
    state->config->with([](Config& c) { c.debug_save_frames = true; });
    EXPECT_EQ(call("frame_saver_status").value()["on"], true);
}

TEST_F(CommandFixture, QuitEndsTheProgramOnlyForTheMainWindow) {
    EXPECT_EQ(call("velkor_quit", {}, "ov-a").text, "not allowed in this window");
    // No exit code is set yet; the check after the second call tells this from an exit code of 0.
    EXPECT_FALSE(shell->exit_code());
    EXPECT_EQ(call("velkor_quit").value(), Json(nullptr));
    EXPECT_EQ(shell->exit_code(), 0);
}

TEST_F(CommandFixture, PageOptionsReadsItsGameAndNeverFails) {
    // A missing argument is the one failure here: it is refused while the arguments are read,
    // before a game is looked up.
    EXPECT_EQ(call("page_options", Json::object(), "ov-a").text,
              "invalid args `game` for command `page_options`: command page_options missing required key game");
    // The built-in game's script; a game without a script or a bad id: three empty lists, never a failure.
    const Json gta6 = call("page_options", {{"game", "gta6"}}, "ov-a").value();
    EXPECT_EQ(gta6["pages"].size(), 5u);
    EXPECT_EQ(gta6["pages"][0]["id"], "gta6_wasted");
    // "../x" would step out of a folder if it were used as a path; it must give the same answer as
    // a game that is merely unknown.
    for (const char* game : {"other", "../x"})
        EXPECT_EQ(call("page_options", {{"game", game}}, "ov-a").value(),
                  (Json{{"pages", Json::array()}, {"options", Json::array()}, {"groups", Json::array()}}))
            << game;
}

}  // namespace
}  // namespace quorin
