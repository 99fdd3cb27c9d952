/*
 * Drives whole engine steps and checks what comes out of them: jobs, results, events and the time
 * to sleep. A test changes settings or seams, calls start(), scripts the words to be read through
 * by_size and calls tick() or tick_without_frame(), with advance_ms() moving the test clock in
 * between. jobs(), results() and take_events() hand over what has gathered since their last call,
 * so a bare call to one of them empties it before the part that is checked.
 */
#include "core/engine/engine_step.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/files.h"
#include "tests/step/step_fixture.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;
using test::as_reset;
using test::words_of;

class Step : public ::testing::Test, public test::EngineStepFixture {
protected:
    // Size of the dialog area's picture and its key in by_size: 0.5 of 1280 is 640 and 0.1 of 720
    // is 72.
    static constexpr std::pair<uint32_t, uint32_t> kDialog{640, 72};

    Step() { settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)}; }

    // A step that shows a game page while `page` is set.
    bool page = false;
    void with_page_stage() {
        seams.game_page_stage = [this](EngineStep&, const StepContext&) { return page; };
    }
    // Shows a known line in the area.
    void show_line() {
        // A remembered line needs no stable time, so the single tick below sends its job.
        remember("Where are you going tonight?", "امشب کجا می‌روی؟");
        by_size = {{kDialog, words_of("Where are you going tonight?")}};
        tick();
        ASSERT_EQ(jobs().size(), 1u);
        // Later ticks find no words for this size, so the area reads as empty while the line is
        // still shown.
        by_size.clear();
    }
    static const ReadingResult::ResetAll* as_reset_all(const ReadingResult& r) {
        return std::get_if<ReadingResult::ResetAll>(&r.kind);
    }
};

// While reading, the sleep is the interval less the step's time, not below zero: 100 - 30 = 70.
// The page rows fit a period of 1000 / fps, at least 30 ms and at most the interval, again less
// the step's time: 25 fps gives 40, and a step of 10 leaves 30. With fps 0 the period is 1000,
// which an interval of 500 cuts to 500.
TEST_F(Step, SleepTable) {
    struct Case {
        const char* what;
        uint64_t interval_ms;
        bool page_shown;
        uint32_t capture_fps;
        int64_t step_ms;
        int64_t sleep_ms;
    };
    const Case cases[] = {
        {"reading, 16 ms", 16, false, 60, 0, 16},
        {"reading subtracts the step", 100, false, 60, 30, 70},
        {"reading, a long step gives zero", 100, false, 60, 150, 0},
        {"page, fps 0 counts as 1", 500, true, 0, 0, 500},
        {"page, fps 0 and the longest interval", 1000, true, 0, 0, 1000},
        {"page, fps 120 is 60: 16 ms, at least 30", 100, true, 120, 0, 30},
        {"page, fps 25: 40 ms", 100, true, 25, 10, 30},
        {"page, a long step gives zero", 100, true, 25, 41, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.interval_ms = c.interval_ms;
        settings.capture_fps = c.capture_fps;
        page = c.page_shown;
        // The stages take the step's time.
        seams.game_page_stage = [&](EngineStep&, const StepContext&) {
            advance_ms(c.step_ms);
            return page;
        };
        timings.clear();
        start();
        EXPECT_EQ(tick(), milliseconds(c.sleep_ms));
        if (c.page_shown) {
            EXPECT_TRUE(timings.empty()) << "no timing sample while a page is shown";
        } else {
            EXPECT_EQ(timings, std::vector<double>{double(c.step_ms)});
        }
    }
    settings.interval_ms = 16;
    start();
    EXPECT_EQ(tick_without_frame(), milliseconds(16)) << "a step without a frame sleeps as a reading one";
}

// A read line that waits only on its stable time is read again when that time
// is up, not a whole read interval later, and sent then.
TEST_F(Step, AWaitingLineIsLookedAtWhenItsStableTimeIsUp) {
    struct Case {
        uint64_t interval_ms, stable_ms;
        // The first sleep is the smaller of interval and stable time: 100 and 80 give 80, 16 and
        // 80 give 16.
        int64_t first_sleep_ms;
    } cases[] = {{100, 80, 80}, {16, 80, 16}, {100, 30, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval_ms) + " / " + std::to_string(c.stable_ms));
        settings.interval_ms = c.interval_ms;
        settings.stable_ms = c.stable_ms;
        start();
        // This line is not remembered, so it has to pass the stable time before it is sent.
        by_size = {{kDialog, words_of("Meet me at the docks tonight.")}};
        const Clock::Duration first = tick();
        EXPECT_EQ(first, milliseconds(c.first_sleep_ms));
        size_t sent = jobs().size();
        EXPECT_EQ(sent, 0u);
        int64_t waited = 0;
        // Sleeps just what each step answers: with 16 and 80 that makes five steps of 16 ms, and
        // waited ends at 80. The bound of 1000 ms ends the loop when nothing is sent.
        for (Clock::Duration sleep = first; sent == 0 && waited < 1000;) {
            // A sleep of zero still moves the clock by 1 ms, so the loop gets on.
            const int64_t ms = std::max<int64_t>(std::chrono::duration_cast<milliseconds>(sleep).count(), 1);
            advance_ms(ms);
            waited += ms;
            sleep = tick();
            sent = jobs().size();
        }
        ASSERT_EQ(sent, 1u);
        EXPECT_EQ(waited, static_cast<int64_t>(c.stable_ms)) << "sent when the stable time was up";
    }
}

// The 250 ms run from the first step without a frame, not from the last read. That step comes at
// 50 ms; 249 ms later nothing is cleared, and 1 ms more, 300 ms after the read, clears the area.
// The reset still carries the time of the last read.
TEST_F(Step, NoFrameClearsAfter250Ms) {
    with_page_stage();
    start();
    show_line();
    const Clock::TimePoint last_read = clock.now();
    results();
    advance_ms(50);
    tick_without_frame();
    advance_ms(249);
    tick_without_frame();
    EXPECT_TRUE(results().empty()) << "249 ms without a frame";
    EXPECT_FALSE(step->read_areas().last_reads.empty());
    advance_ms(1);
    tick_without_frame();
    EXPECT_TRUE(step->read_areas().last_reads.empty()) << "the last reads, and the frame they point into, let go";
    auto got = results();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(as_reset(got[0]));
    EXPECT_EQ(as_reset(got[0])->at, last_read);
    EXPECT_EQ(as_reset(got[0])->job, 1u);
    EXPECT_EQ(step->read_areas().areas.at("dialog").job_number, 0u);
    advance_ms(100);
    tick_without_frame();
    EXPECT_TRUE(results().empty()) << "the records are empty now";

    // A shown game page goes too, once the frames have been missing for 250 ms.
    page = true;
    tick();
    take_events();
    // The tick with a frame ended the earlier gap, so this step starts a new count of 250 ms.
    tick_without_frame();
    advance_ms(249);
    tick_without_frame();
    EXPECT_TRUE(take_events().empty());
    advance_ms(1);
    tick_without_frame();
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "screen");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_FALSE(step->page_shown());
}

TEST_F(Step, TargetLanguageChange) {
    with_page_stage();
    start();
    tick();
    auto got = results();
    ASSERT_EQ(got.size(), 1u) << "the first step passes through the language change";
    ASSERT_TRUE(as_reset_all(got[0]));
    // The reset carries the number of the last job: 0 here, where none was sent, and 1 after
    // show_line() below.
    EXPECT_EQ(as_reset_all(got[0])->job, 0u);
    EXPECT_EQ(live->page_lang.copy(), (Json{{"code", "fa"}, {"rtl", true}}));

    show_line();
    // An entry only in memory, not in the store file: it survives unless the memory is reloaded.
    memory->with([](TranslationMemory& m) { memory_put(m, memory_key("Only in memory"), Entry{"only in memory", "x", "libre"}); });
    live->menu_dictionary.with([](MenuDictionary& d) { d.translations["Map"] = "نقشه"; });
    live->menu_untranslated.with([](auto& v) { v.push_back("Map"); });
    // Puts a page up first, so that the next step has a screen to take down.
    page = true;
    tick();
    take_events();

    page = false;
    change([](Config& c) { c.target_lang = "ar"; });
    tick();
    got = results();
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(as_reset_all(got[0]));
    EXPECT_EQ(as_reset_all(got[0])->job, 1u);
    EXPECT_EQ(live->page_lang.copy(), (Json{{"code", "ar"}, {"rtl", true}}));
    memory->with([](TranslationMemory& m) {
        EXPECT_EQ(m.lang, "ar");
        EXPECT_FALSE(memory_has(m, "Only in memory"));
    });
    EXPECT_EQ(live->menu_dictionary.copy().language, "ar");
    EXPECT_TRUE(live->menu_dictionary.copy().translations.empty());
    EXPECT_TRUE(live->menu_untranslated.copy().empty());
    const auto events = take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].name, "screen");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_TRUE(step->read_areas().areas.at("dialog").shown_text.empty());

    // Back to a language the memory already holds: no reload.
    memory->with([](TranslationMemory& m) { memory_put(m, memory_key("Only in memory"), Entry{"only in memory", "x", "libre"}); });
    change([](Config& c) { c.target_lang = "fa"; });
    // The memory already has the new target's language when the step meets the change, so the
    // entry stays; the change to ar above lost it.
    memory->with([](TranslationMemory& m) { m.lang = "fa"; });
    tick();
    memory->with([](TranslationMemory& m) { EXPECT_TRUE(memory_has(m, "Only in memory")); });
}

// The entry exists only in memory, so losing it proves a reload. The plain tick before the switch
// keeps it, and the language stays fa, so the switch alone is the cause.
TEST_F(Step, SharedTranslationsSwitchReloadsTheMemory) {
    start();
    tick();
    memory->with([](TranslationMemory& m) { memory_put(m, memory_key("Only in memory"), Entry{"only in memory", "x", "libre"}); });
    tick();
    memory->with([](TranslationMemory& m) { EXPECT_TRUE(memory_has(m, "Only in memory")); });
    change([](Config& c) { c.shared_translations = !c.shared_translations; });
    tick();
    memory->with([](TranslationMemory& m) {
        EXPECT_FALSE(memory_has(m, "Only in memory"));
        EXPECT_EQ(m.lang, "fa");
    });
}

TEST_F(Step, ResolutionChangeForgetsLearnedSizes) {
    const auto path = tmp.path() / "text-sizes.json";
    // Written before start(), so that the step has a learned size to keep or forget.
    ASSERT_TRUE(write_file_atomically(path, R"({"locked": {"dialog": 0.04}, "res": [1280, 720]})").ok());
    start();
    tick();
    EXPECT_EQ(step->text_sizes().locked.size(), 1u) << "same size: kept";

    set_frame(0, 720);
    tick();
    EXPECT_EQ(step->text_sizes().locked.size(), 1u) << "a picture of width 0 changes nothing";

    set_frame(1920, 1080);
    tick();
    EXPECT_TRUE(step->text_sizes().locked.empty());
    EXPECT_EQ(read_file(path).value(), "{\n  \"locked\": {},\n  \"res\": [\n    1920,\n    1080\n  ]\n}");
}

TEST_F(Step, JobsCarryTheLearnedHeight) {
    const auto path = tmp.path() / "text-sizes.json";
    ASSERT_TRUE(write_file_atomically(path, R"({"locked": {"dialog": 0.04}, "res": [1280, 720]})").ok());
    start();
    remember("Where are you going tonight?", "امشب کجا می‌روی؟");
    by_size = {{kDialog, words_of("Where are you going tonight?")}};
    tick();
    const auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    // The job carries the height from the file unchanged: 0.04 of the picture's height, which is
    // 28.8 px of 720.
    EXPECT_DOUBLE_EQ(sent[0].line_h, 0.04) << "24 px of 720 is within 15 % of what was learned";
}

// The first tick starts the 30 seconds, so both texts are still queued at 29999 ms. The sweep 1 ms
// later drops from the queue what the untranslated list holds and empties that list: Map goes,
// Settings stays.
TEST_F(Step, MenuRetriesAreSweptEvery30Seconds) {
    start();
    tick();
    step->queued_menu_texts() = {"Map", "Settings"};
    live->menu_untranslated.with([](auto& v) { v = {"Map"}; });
    advance_ms(29999);
    tick();
    EXPECT_EQ(step->queued_menu_texts().size(), 2u);
    advance_ms(1);
    tick();
    EXPECT_EQ(step->queued_menu_texts(), (std::set<std::string, std::less<>>{"Settings"}));
    EXPECT_TRUE(live->menu_untranslated.copy().empty());
}

// Once an area shows nothing and nothing waits on a timer, the step says so,
// which lets the engine thread sleep until the next frame; whatever the area
// went through on its way back to nothing.
TEST_F(Step, AnAreaBackToNothingLeavesNothingWaitingOnTime) {
    // Moves the clock in steps of 100 ms with a tick at each, so 400 makes four ticks.
    auto empty_for = [this](int64_t ms) {
        for (int64_t t = 0; t < ms; t += 100) {
            advance_ms(100);
            tick();
        }
    };
    struct Case {
        const char* what;
        std::function<void()> play;
    };
    const Case cases[] = {
        {"a line sent, then gone past the clear-after time",
         [&] {
             show_line();
             EXPECT_TRUE(step->waits_on_time()) << "a line is shown";
             advance_ms(100);
             tick();
             EXPECT_TRUE(step->waits_on_time()) << "the clear-after time is not up yet";
             // Together with the 100 ms above the area has been empty for 500 ms, past the
             // clear-after time.
             empty_for(400);
             EXPECT_FALSE(results().empty()) << "the area was reset";
         }},
        {"a line sent, then the target language changed",
         [&] {
             show_line();
             change([](Config& c) { c.target_lang = "ar"; });
             tick();
             empty_for(100);
         }},
        {"a line sent, gone, then the same picture read for a while",
         [&] {
             show_line();
             advance_ms(100);
             tick();
             empty_for(3000);
         }},
        {"a clock read, then nothing for four seconds",
         [&] {
             by_size = {{kDialog, words_of("MISSION TIME 4:59")}};
             tick();
             by_size.clear();
             empty_for(1000);
             EXPECT_TRUE(step->waits_on_time()) << "the words beside the clock are still remembered";
             // Makes 4.1 s of emptiness in all, just past the four seconds in the row's name.
             empty_for(3100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        tick();
        // Drops the reset that the first step sends, so that the first row's check sees only the
        // area's own.
        results();
        EXPECT_FALSE(step->waits_on_time()) << "a fresh step over an empty area";
        c.play();
        EXPECT_FALSE(step->waits_on_time());
        jobs();
        results();
    }
}

// Without a page the page stage runs, then the phone stage, and the area is read. A page stage
// that answers true ends the step there, before the phone stage and the recognizer.
TEST_F(Step, StagesRunInOrderAndAPageEndsTheStep) {
    std::vector<std::string> order;
    seams.game_page_stage = [&](EngineStep&, const StepContext& ctx) {
        order.push_back("page " + ctx.game_id);
        return page;
    };
    seams.phone_and_chat_stage = [&](EngineStep&, const StepContext&) {
        order.push_back("phone");
        return false;
    };
    start();
    by_size = {{kDialog, words_of("Where are you going tonight?")}};
    tick();
    EXPECT_EQ(order, (std::vector<std::string>{"page gta6", "phone"}));
    EXPECT_GT(ocr.calls(), 0u);
    const size_t calls = ocr.calls();
    order.clear();
    page = true;
    tick();
    EXPECT_EQ(order, std::vector<std::string>{"page gta6"});
    EXPECT_EQ(ocr.calls(), calls) << "no area is read while a page is shown";
}

}  // namespace
}  // namespace quorin
