/*
 * Runs whole engine steps over a synthetic frame and checks what area reading leaves behind: the
 * readings in live->area_reads, the jobs and the resets. A test fills settings.areas, builds a
 * step from them with start(), scripts the recogniser's answers by crop size and calls tick() once
 * per step. Readings sit in the live state and so outlive a step. The later tests compare steps
 * that may take over an earlier read with steps that read afresh.
 */
#include "core/engine/read_area_stage.h"

#include <gtest/gtest.h>

#include "core/live/live_document.h"
#include "tests/step/step_fixture.h"

namespace quorin {
namespace {

using test::as_reset;
using test::words_of;

class ReadAreas : public ::testing::Test, public test::EngineStepFixture {
protected:
    // The area "dialog": frame pixels 128-768 by 72-144.
    static constexpr std::pair<uint32_t, uint32_t> kDialog{640, 72};

    // A null Json means the area has no reading, which differs from a recorded reading whose kept
    // text is empty.
    Json reading_of(const std::string& id) {
        auto reads = live->area_reads.copy();
        return reads.contains(id) ? reads.at(id) : Json();
    }
};

TEST_F(ReadAreas, Filters) {
    struct Case {
        const char* what;
        std::string id;
        bool centered_only;
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"a line", "dialog", false, "Where are you going tonight?", "Where are you going tonight?"},
        {"a button prompt", "dialog", false, "L2 ZOOM", ""},
        {"a short label in a centred area", "dialog", true, "XP BOOST", ""},
        {"two accented letters", "dialog", false, "Ça été très bien", ""},
        {"no English word", "dialog", false, "aqwrtzp", ""},
        {"a clock reading", "dialog", false, "MISSION TIME 4:59", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area a = area(c.id, 0.1, 0.1, 0.5, 0.1);
        a.centered_only = c.centered_only;
        // start() copies settings into the step's config, so the areas have to be set first. The
        // new step also starts without the clock words and shown text of the case before.
        settings.areas = {a};
        start();
        // A centred area keeps the words around the frame's middle (crop x 512).
        by_size = {{kDialog, test::centred(words_of(c.text, 20), 512)}};
        tick();
        const Json r = reading_of(c.id);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["kept"], c.kept);
        EXPECT_EQ(r["sure"], true);
        EXPECT_EQ(r["at"], clock.unix_secs());
        // The live state outlives start(), so a reading left here could satisfy the next case's
        // checks.
        live->area_reads.with([](auto& m) { m.clear(); });
    }
}

TEST_F(ReadAreas, TheSureFlagFollowsTheOcrPasses) {
    settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
    start();
    by_size = {{kDialog, words_of("Where are you going tonight?")}};
    ocr.then(words_of("Where are you going tonight?")).then(words_of("Nothing alike in this one"));
    tick();
    EXPECT_EQ(reading_of("dialog")["sure"], false);

    live->area_reads.with([](auto& m) { m.clear(); });
    ocr.then_fail("engine gone");
    tick();
    EXPECT_TRUE(reading_of("dialog").is_null()) << "a failed read is an empty reading, not recorded";

    // No crop, no recognition.
    const size_t calls = ocr.calls();
    // x 1.0 puts the left edge at pixel 1280, the end of the frame, so the crop has no columns.
    settings.areas = {area("dialog", 1.0, 0.1, 0.5, 0.1)};
    start();
    tick();
    EXPECT_EQ(ocr.calls(), calls);
}

// The memory counts from the clock reading at 0 ms, and dropped readings do not renew it. At 1000
// and 3000 ms "Mission" and "time" are dropped although their case differs, while at 2000 ms a
// line with further words is kept whole. At 4001 ms "Mission" counts as text again.
TEST_F(ReadAreas, ClockWordsAreRememberedForFourSeconds) {
    settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
    start();
    struct Step {
        int64_t after_ms;
        std::string text;
        std::string kept;
    };
    const Step steps[] = {
        {0, "MISSION TIME 4:59", ""},
        {1000, "Mission", ""},
        {1000, "Mission complete, well done", "Mission complete, well done"},
        {1000, "time", ""},
        {1001, "Mission", "Mission"},  // 4001 ms after the clock
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        advance_ms(s.after_ms);
        by_size = {{kDialog, words_of(s.text)}};
        tick();
        EXPECT_EQ(reading_of("dialog")["kept"], s.kept);
    }
    EXPECT_FALSE(step->read_areas().clock_words);
}

TEST_F(ReadAreas, MissionCardIsQuietWhileThePhoneShowsALine) {
    remember("Call me back later.", "بعدا زنگ بزن.");
    settings.areas = {area("phone", 0.1, 0.1, 0.5, 0.1), area("mission_card", 0.1, 0.5, 0.5, 0.1)};
    start();
    // Both areas are 640 x 72 crops, so this one entry answers for the phone and for the card:
    // they read the same text.
    by_size = {{kDialog, words_of("Call me back later.")}};
    tick();
    ASSERT_EQ(jobs().size(), 2u) << "the phone shows nothing yet in the first step";
    // The card is silenced by what the phone already shows, not by what it reads in the same step,
    // so the effect appears in the second step.
    tick();
    EXPECT_EQ(reading_of("mission_card")["kept"], "");
    EXPECT_EQ(reading_of("phone")["kept"], "Call me back later.");
}

TEST_F(ReadAreas, BubblesAboveTheCentredSubtitles) {
    // "subs" (centred, y 0.5) shows a line; "chat" (bubbles, y 0.3, h 0.4) reads
    // words down into it: only those above 0.5 remain.
    Area subs = area("subs", 0.1, 0.5, 0.5, 0.1);
    subs.centered_only = true;
    Area chat = area("chat", 0.1, 0.25, 0.5, 0.5);  // 640 x 360; the subtitle area's top is at 180
    chat.bubbles = true;
    settings.areas = {subs, chat};
    remember("We have to leave now.", "باید الان برویم.");
    start();
    auto centred = test::centred(words_of("We have to leave now."), 512);
    std::vector<EngineWord> bubble = words_of("Meet me at the docks.", 40, 0);
    // The chat crop starts at frame row 180 and the subtitles at 360, so the boundary is crop row
    // 180. The line at 40 ends at 64 and stays; the one at 190 lies in the subtitle area and goes.
    for (auto& w : words_of("leave now", 190, 1)) bubble.push_back(w);
    by_size = {{{640, 72}, centred}, {{640, 360}, bubble}};
    tick();
    ASSERT_FALSE(step->read_areas().areas.at("subs").shown_text.empty());
    tick();
    EXPECT_EQ(reading_of("chat")["kept"], "Meet me at the docks.");
}

TEST_F(ReadAreas, AVanishedAreaSendsOneResetAndLosesItsRecord) {
    remember("Where are you going tonight?", "امشب کجا می‌روی؟");
    settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
    start();
    by_size = {{kDialog, words_of("Where are you going tonight?")}};
    tick();
    ASSERT_EQ(jobs().size(), 1u);
    results();

    // change() edits the config the running step holds; a change to settings would wait for the
    // next start().
    change([](Config& c) { c.areas[0].enabled = false; });
    advance_ms(20);
    tick();
    auto got = results();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(as_reset(got[0]));
    EXPECT_EQ(as_reset(got[0])->area, "dialog");
    EXPECT_EQ(as_reset(got[0])->job, 1u);
    EXPECT_EQ(as_reset(got[0])->at, clock.now());
    EXPECT_FALSE(step->read_areas().areas.contains("dialog"));
    tick();
    EXPECT_TRUE(results().empty());
}

// The fixture sets clear_after_ms to 100, yet the area holds until more than 350 ms have passed:
// nothing at 349 or 350, one reset at 351.
TEST_F(ReadAreas, AreasClearAfterTheirFloor) {
    settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
    remember("Where are you going tonight?", "امشب کجا می‌روی؟");
    start();
    by_size = {{kDialog, words_of("Where are you going tonight?")}};
    tick();
    ASSERT_EQ(jobs().size(), 1u);
    results();  // the first step's reset of all areas
    by_size.clear();
    advance_ms(349);
    tick();
    EXPECT_TRUE(results().empty());
    advance_ms(1);
    tick();
    EXPECT_TRUE(results().empty()) << "350 ms is not more than the floor";
    advance_ms(1);
    tick();
    EXPECT_EQ(results().size(), 1u);
}

// A game whose subtitle and dialog texts change in phases, each text drawn into
// its area's rows so that the pixels change exactly when the text does. Played
// once with every step over a new picture and once with the picture kept while
// nothing changes, each with the fixture's frame and with printed copies as a
// capture hands them over: the outputs must not tell them apart.
struct PhasedGame {
    struct Phase {
        const char* subtitle;
        const char* dialog;
        int steps;
    };
    // What a play sends and leaves behind, mostly as text so that a mismatch prints readably. The
    // number of recognitions is the one figure allowed to differ, when the picture is kept.
    struct Outputs {
        std::vector<std::string> events, jobs, results;
        Json live, reads;
        size_t recognitions = 0;
    };

    // Each play owns its fixture, so two plays share neither clock nor memory. The channels are
    // drained once at the end, after the last phase, in the order things were sent.
    static Outputs play(bool new_picture_each_tick, const std::vector<Phase>& phases, bool printed = false) {
        test::EngineStepFixture f;
        f.settings.areas.push_back(f.area("dialog", 0.1, 0.1, 0.5, 0.1));  // beside the default areas
        f.new_picture_each_tick = new_picture_each_tick;
        f.printed_frames = printed;
        std::string subtitle, dialog;
        // The first subtitle strip (rows 576-660) and the dialog crop (640 x 72).
        f.ocr.otherwise([&](const test::ScriptedRecognizer::Call& c) -> test::ScriptedRecognizer::Answer {
            if (c.height == 84) return test::centred(words_of(subtitle, 50), c.width / 2.0);
            if (c.width == 640 && c.height == 72) return words_of(dialog);
            return std::vector<EngineWord>{};
        });
        f.start();
        Outputs out;
        auto fill_rows = [&](uint32_t from, uint32_t to, size_t channel, uint8_t v) {
            for (size_t p = static_cast<size_t>(from) * f.frame.width * 4; p < static_cast<size_t>(to) * f.frame.width * 4; p += 4)
                f.frame.pixels[p + channel] = v;
        };
        for (size_t n = 0; n < phases.size(); ++n) {
            const Phase& ph = phases[n];
            // The comparison must come before the texts are replaced below. Phase n paints n * 16
            // + 8, so phases 1 to 4 give 24, 40, 56 and 72, never the value already there. A text
            // that stays leaves its rows untouched.
            if (subtitle != ph.subtitle) fill_rows(576, 660, 0, static_cast<uint8_t>(n * 16 + 8));
            if (dialog != ph.dialog) fill_rows(72, 144, 1, static_cast<uint8_t>(n * 16 + 8));
            subtitle = ph.subtitle;
            dialog = ph.dialog;
            for (int i = 0; i < ph.steps; ++i) {
                f.tick();
                f.advance_ms(16);
            }
        }
        for (const auto& e : f.take_events()) out.events.push_back(e.name + " " + dump_compact(e.payload));
        for (const auto& j : f.jobs())
            out.jobs.push_back(j.area + "|" + j.en + "|" + std::to_string(j.job) + "|" +
                               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(j.seen_at.time_since_epoch()).count()) + "|" + std::to_string(j.line_h) +
                               (j.text_box ? "|box" : "") + (j.game_box ? "|game" : ""));
        for (const auto& r : f.results())
            if (const auto* reset = as_reset(r))
                out.results.push_back(reset->area + " reset " + std::to_string(reset->job) + " at " +
                                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(reset->at.time_since_epoch()).count()));
            else
                out.results.push_back("other");
        out.live = live_state_json(*f.config, *f.live);
        out.reads = f.live->area_reads.copy();
        out.recognitions = f.ocr.calls();
        return out;
    }
};

TEST(ReadAreaMemo, AStepOverUnchangedPixelsGivesWhatAFullReadGives) {
    // Twenty steps last 320 ms, past the fixture's stable_ms of 80; the thirty-step phases last
    // 480 ms, past the 350 ms the dialog area is held. In 103 steps the texts change four times.
    const std::vector<PhasedGame::Phase> phases = {
        {"", "", 3},
        {"Meet me at the docks tonight.", "Where are you going tonight?", 20},
        {"Wait for me by the old bridge.", "Where are you going tonight?", 20},  // the dialog stays
        {"Wait for me by the old bridge.", "", 30},
        {"", "", 30},
    };
    const PhasedGame::Outputs fresh = PhasedGame::play(true, phases);
    ASSERT_GE(fresh.jobs.size(), 3u) << "both subtitles and the dialog line are sent";
    EXPECT_FALSE(fresh.results.empty());
    // The picture kept while nothing changes (or new at every step), the frame printed or not.
    const std::pair<bool, bool> plays[] = {{true, false}, {true, true}, {false, true}};
    for (const auto& [keeps, printed] : plays) {
        SCOPED_TRACE(std::string(keeps ? "kept picture" : "new picture each step") + (printed ? ", printed" : ""));
        const PhasedGame::Outputs played = PhasedGame::play(!keeps, phases, printed);
        EXPECT_EQ(played.events, fresh.events);
        EXPECT_EQ(played.jobs, fresh.jobs);
        EXPECT_EQ(played.results, fresh.results);
        EXPECT_EQ(played.live, fresh.live);
        EXPECT_EQ(played.reads, fresh.reads);
        if (keeps) EXPECT_LT(played.recognitions * 5, fresh.recognitions) << "unchanged areas are not read again";
        else EXPECT_EQ(played.recognitions, fresh.recognitions);
    }
}

TEST_F(ReadAreas, AnAreaIsReadAgainWhenItsReadCannotBeTakenOver) {
    struct Case {
        const char* what;
        std::function<void(ReadAreas&)> between;  // after the first step
        bool read_again;
        bool first_fails = false;
    };
    // Pixel (300, 100) lies in the crop and (300, 300) below it. The move to x 0.11 and the
    // 721-row frame both keep the crop at 640 x 72, so by_size still has an answer for it.
    const Case cases[] = {
        {"the same pixels", [](ReadAreas&) {}, false},
        {"a pixel of the area changed", [](ReadAreas& t) { t.frame.pixels[(100 * 1280 + 300) * 4] = 9; }, true},
        {"a pixel outside the area changed", [](ReadAreas& t) { t.frame.pixels[(300 * 1280 + 300) * 4] = 9; }, false},
        {"the area moved", [](ReadAreas& t) { t.change([](Config& c) { c.areas[0].x = 0.11; }); }, true},
        {"the frame changed size", [](ReadAreas& t) { t.set_frame(1280, 721); }, true},
        {"the first read failed", [](ReadAreas&) {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_frame(1280, 720);
        // With the default, a new alpha value at each tick would make the area count as changed in
        // every case.
        new_picture_each_tick = false;
        settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
        by_size = {{kDialog, words_of("Where are you going tonight?")}};
        start();
        // Fails the first step's read, which leaves nothing to take over: the second step must
        // recognise again although no pixel changed.
        if (c.first_fails) ocr.then_fail("engine busy");
        tick();
        c.between(*this);
        const size_t before = ocr.calls();
        tick();
        EXPECT_EQ(ocr.calls() > before, c.read_again);
        EXPECT_EQ(reading_of("dialog")["kept"], "Where are you going tonight?");
    }
}

// An area whose pixels changed is read from what the frame shows now, however
// few of its rows changed and wherever they are: every picture the recogniser
// is handed is one a step without any earlier read hands it for that frame.
TEST_F(ReadAreas, AChangedAreaIsReadFromThePixelsItShowsNow) {
    // The dialog's crop is frame pixels 128-768 by 72-144, the subtitle area's
    // tall box 128-1152 by 329-660; text on every row of every strip climbs to
    // the box's top, so all its rows are read.
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> pixels;
        bool read_again;
    };
    // The corner cases pin the edges: 767 and 143 are the last column and row of a crop that ends
    // at 768 and 144. In the last case rows 100 and 600 cross the areas but columns 50 and 1200
    // miss them, so a changed row alone must not cause a read.
    const Case cases[] = {
        {"no pixel", {}, false},
        {"the dialog's top row", {{300, 72}}, true},
        {"the dialog's last row and column", {{767, 143}}, true},
        {"the tall box's top row", {{500, 329}}, true},
        {"the tall box's last row and column", {{1151, 659}}, true},
        {"rows of both areas and between them", {{200, 100}, {600, 400}, {700, 200}, {900, 640}}, true},
        {"their rows outside their columns", {{50, 100}, {1200, 600}}, false},
    };
    using Call = test::ScriptedRecognizer::Call;
    auto calls_from = [&](size_t first) {
        const std::vector<Call> log = ocr.call_log();
        return std::vector<Call>(log.begin() + static_cast<std::ptrdiff_t>(first), log.end());
    };
    ocr.otherwise([](const Call& c) -> test::ScriptedRecognizer::Answer {
        std::vector<EngineWord> lines;
        // Lines are 24 rows high every 28 rows, as many as fit: a 72-row crop gets two, at 0 and
        // 28, since a third would end at 80. The first line touches the strip's top, which is what
        // makes the reader climb.
        for (uint32_t y = 0, n = 0; y + 24 <= c.height; y += 28, ++n) {
            lines.push_back(test::engine_word("Line", c.width / 2.0 - 110, y, 100, 24, n));
            lines.push_back(test::engine_word("words", c.width / 2.0 + 10, y, 100, 24, n));
        }
        return lines;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_frame(1280, 720);
        // One row is 5120 bytes, and 5120 * 7 / 5 = 7168 is a multiple of 256, so the first term
        // repeats in each row. Adding i / 5120, the row number, makes neighbouring rows differ,
        // and a strip taken from shifted rows shows up in the comparison. Alpha stays opaque.
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            if (i % 4 != 3) frame.pixels[i] = static_cast<uint8_t>(i * 7 / 5 + i / 5120);
        settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1), area("subtitles", 0.1, 0.8, 0.8, 0.118)};
        new_picture_each_tick = false;
        printed_frames = true;
        start();
        tick();
        for (auto [x, y] : c.pixels)
            for (size_t ch = 0; ch < 3; ++ch) frame.pixels[(size_t{y} * 1280 + x) * 4 + ch] ^= 0x55;
        const size_t before = ocr.calls();
        tick();
        const std::vector<Call> again = calls_from(before);
        // Saved now because the fresh step below writes its readings over these.
        const Json kept_dialog = reading_of("dialog")["kept"], kept_subtitles = reading_of("subtitles")["kept"];

        start();  // nothing read before
        const size_t fresh_from = ocr.calls();
        tick();
        const std::vector<Call> fresh = calls_from(fresh_from);
        EXPECT_EQ(!again.empty(), c.read_again);
        // The second step may read fewer strips than the fresh one, since an unchanged area is
        // skipped. So each picture has to be among the fresh ones, rather than the two lists being
        // equal.
        for (const Call& a : again)
            EXPECT_TRUE(std::any_of(fresh.begin(), fresh.end(), [&](const Call& f) {
                return f.width == a.width && f.height == a.height && f.pixels == a.pixels;
            })) << "a " << a.width << " x " << a.height << " picture no fresh read is handed";
        EXPECT_EQ(reading_of("dialog")["kept"], kept_dialog);
        EXPECT_EQ(reading_of("subtitles")["kept"], kept_subtitles);
    }
}

}  // namespace
}  // namespace quorin
