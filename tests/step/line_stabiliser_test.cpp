/*
 * Feeds single readings of one area to settle_area_line() and checks when a line is sent, held
 * back or cleared. The fixture keeps the area's state, the job counter and the highlight memory
 * between calls, so a test is a series of read() calls with advance_ms() between them. Tests with
 * several rows empty the state to begin like a new area, while the job counter runs on. What the
 * calls send is taken with jobs(), results() and take_events(), and taking it empties the queue.
 */
#include "core/engine/line_stabiliser.h"

#include <gtest/gtest.h>

#include "core/engine/read_area_stage.h"
#include "tests/ocr2/picture_kit.h"
#include "tests/step/step_fixture.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;
using test::as_reset;

class Settle : public ::testing::Test, public test::StepLinksFixture {
protected:
    Area area;
    AreaReadState state;
    // Number of the last job sent. It is not set back together with state, so a fresh record in
    // the same test goes on counting.
    uint64_t counter = 0;
    TextSizeStore sizes;  // never written
    bool subtitle = false;

    Settle() {
        area.id = "dialog";
        area.x = 0.1, area.y = 0.1, area.w = 0.5, area.h = 0.2;
    }

    // One reading. The defaults leave out picture, words and separate lines, which is enough for
    // tests that turn on text and time alone.
    struct Read {
        std::string line;
        // An unsure reading has to last three times as long before it is sent: 240 ms instead of
        // 80.
        bool sure = true;
        RgbaView picture = {};
        std::vector<OcrWord> words = {};
        std::vector<std::string> lines = {};
        std::optional<PixelRect> box = std::nullopt;
    };

    void read(Read r) {
        // Built anew for each reading, so a setting changed between two readings counts from the
        // next one.
        SettleLinks links{settings, settings.stable_ms, emit, *live, *memory, job_channel.first, result_channel.first,
                          *latest, counter, sizes, highlights};
        settle_area_line(links, state,
                         AreaReading{.area = area,
                                     .subtitle = subtitle,
                                     .clear_floor = area_clear_floor(subtitle, settings.clear_after_ms),
                                     .line = r.line,
                                     .lines = r.lines,
                                     .words = r.words,
                                     .picture = r.picture,
                                     .sure = r.sure,
                                     .box = r.box,
                                     .frame_width = 1280,
                                     .frame_height = 720,
                                     .now = clock.now()});
    }
    void read(std::string line, bool sure = true) { read(Read{std::move(line), sure}); }

    // Reads the line twice, `stable` apart, so that it is sent.
    TranslationJob show(const std::string& line) {
        read(line);
        // Longer than each stable time tested here: 80 ms for a sure line, 240 for an unsure one,
        // 250 in an area that already shows a line.
        advance_ms(300);
        read(line);
        auto sent = jobs();
        // ASSERT_EQ needs a function that returns void, so the check here does not stop, and an
        // empty list is answered with a default job.
        EXPECT_EQ(sent.size(), 1u) << line;
        return sent.empty() ? TranslationJob{} : sent.back();
    }
};

// The floor is the larger of the clear-after time and a minimum, 350 ms or 250 for subtitles: 100
// is raised to 350 or 250, and 600 stays 600 in both.
TEST_F(Settle, ClearFloors) {
    EXPECT_EQ(area_clear_floor(false, 100), milliseconds(350));
    EXPECT_EQ(area_clear_floor(true, 100), milliseconds(250));
    EXPECT_EQ(area_clear_floor(false, 600), milliseconds(600));
    EXPECT_EQ(area_clear_floor(true, 600), milliseconds(600));
}

// The line has to be missing for longer than the floor: at exactly 350 ms, or 250 for subtitles,
// it stays, and 1 ms more clears it.
TEST_F(Settle, AnEmptyAreaClearsOnlyAfterTheFloor) {
    struct Case {
        bool subtitle;
        int64_t missing_ms;
        bool cleared;
    };
    for (const Case& c : {Case{false, 349, false}, {false, 350, false}, {false, 351, true}, {true, 249, false},
                          {true, 250, false}, {true, 251, true}}) {
        SCOPED_TRACE((c.subtitle ? "subtitle " : "area ") + std::to_string(c.missing_ms));
        state = {};
        subtitle = c.subtitle;
        show("Where are you going tonight?");
        const Clock::TimePoint last_read = clock.now();
        // Puts up a cover, so that the clearing has one to take down and sends a cover event with
        // null.
        set_cover(emit, *live, "dialog", Json{{"seq", 1}});
        results();
        take_events();

        advance_ms(c.missing_ms);
        read("");
        const auto got = results();
        if (!c.cleared) {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(state.shown_text, "Where are you going tonight?");
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        const auto* reset = as_reset(got[0]);
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->area, "dialog");
        // The reset carries the time at which the line was last read, not the time of the
        // clearing.
        EXPECT_EQ(reset->at, last_read);
        EXPECT_EQ(reset->job, counter);
        EXPECT_TRUE(state.shown_text.empty());
        EXPECT_TRUE(state.candidate_text.empty());
        EXPECT_EQ(state.job_number, 0u);
        EXPECT_FALSE(state.candidate_since);
        const auto events = take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "cover");
        EXPECT_TRUE(events[0].payload["cover"].is_null());
    }
}

// One unsure reading makes the line a candidate only. An empty reading past the 350 ms floor drops
// it, and no reset goes out for a line that was not shown.
TEST_F(Settle, AnUnsentCandidateIsForgottenAfterTheFloor) {
    read("Where are you going tonight?", false);
    advance_ms(351);
    read("");
    EXPECT_TRUE(state.candidate_text.empty());
    EXPECT_TRUE(results().empty()) << "nothing was shown";
    EXPECT_TRUE(jobs().empty());
}

// A stable time is reached at equality, unlike the clear floor, which has to be passed: 80 ms
// sends and 79 does not. An area that already shows a line asks for 250 ms even from a sure
// reading.
TEST_F(Settle, StableTimes) {
    struct Case {
        const char* what;
        bool sure;
        bool area_shows_a_line;
        int64_t wait_ms;
        bool sent;
    };
    const Case cases[] = {
        {"sure, 79 ms", true, false, 79, false},    {"sure, 80 ms", true, false, 80, true},
        {"unsure, 239 ms", false, false, 239, false}, {"unsure, 240 ms", false, false, 240, true},
        {"shown area, 249 ms", true, true, 249, false}, {"shown area, 250 ms", true, true, 250, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = {};
        // Takes its own job out of the queue, so the count below is that of the new line alone.
        if (c.area_shows_a_line) show("Where are you going tonight?");
        read("Meet me at the docks.", c.sure);
        advance_ms(c.wait_ms);
        read("Meet me at the docks.", c.sure);
        const auto sent = jobs();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(sent[0].en, "Meet me at the docks.");
        }
    }
}

// A line found in the memory skips the stable time, even when the reading is unsure. The job is
// numbered 1, its seen_at is that one reading, and latest holds the number under the area's id.
TEST_F(Settle, AKnownLineIsSentAtItsFirstReading) {
    remember("Meet me at the docks.", "در بارانداز ببینمت.");
    const Clock::TimePoint first = clock.now();
    read("Meet me at the docks.", false);
    const auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].en, "Meet me at the docks.");
    EXPECT_EQ(sent[0].area, "dialog");
    EXPECT_EQ(sent[0].job, 1u);
    EXPECT_EQ(sent[0].seen_at, first);
    EXPECT_EQ(latest->copy().at("dialog"), 1u);
    EXPECT_EQ(state.job_number, 1u);
    EXPECT_TRUE(results().empty()) << "no reset: nothing was shown before";
}

TEST_F(Settle, ANewLineReplacesTheShownOneWithAReset) {
    const TranslationJob first = show("Where are you going tonight?");
    const TranslationJob second = show("Meet me at the docks.");
    EXPECT_EQ(second.job, first.job + 1);
    const auto got = results();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(as_reset(got[0]));
    EXPECT_EQ(as_reset(got[0])->job, first.job);
    EXPECT_EQ(as_reset(got[0])->at, second.seen_at) << "the reset carries the new line's first sight";
}

// The readings come 100 ms apart, so the fourth, at 400 ms, is the first past the 350 ms floor and
// sends the reset. Those at 500 and 600 ms find reset_sent set and send no other.
TEST_F(Settle, ADifferentReadingThatLastsClearsTheShownTranslationOnce) {
    show("Where are you going tonight?");
    const Clock::TimePoint last_same = clock.now();
    // Readings that keep changing never become stable enough to be sent.
    for (int i = 0; i < 6; ++i) {
        advance_ms(100);
        read(i % 2 ? "Something else entirely here" : "Nothing at all like it", false);
    }
    const auto got = results();
    ASSERT_EQ(got.size(), 1u) << "one reset after the floor, then no more";
    EXPECT_EQ(as_reset(got[0])->at, last_same);
    EXPECT_TRUE(state.reset_sent);
    EXPECT_EQ(state.shown_text, "Where are you going tonight?") << "kept until a new line is sent";
}

TEST_F(Settle, SpeakerNames) {
    read("VIZOR: Get in the car.");
    advance_ms(40);
    read("Get in the car.");
    EXPECT_EQ(state.candidate_text, "VIZOR: Get in the car.") << "a lost speaker stays";
    // The stable time runs on from the reading with the speaker: 40 + 40 makes 80 ms, so the line
    // is sent now, with the name in it.
    advance_ms(40);
    read("Get in the car.");
    auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].en, "VIZOR: Get in the car.");

    state = {};
    read("MAYA: Get in the car now, please.");
    advance_ms(100);
    read("MAYA: Get in the car");
    EXPECT_EQ(state.candidate_text, "MAYA: Get in the car now, please.") << "a shorter read of the same speaker";
    // Within half a second a shorter text is taken for a partial read of the candidate, as at 100
    // ms above; after 600 ms it replaces the candidate.
    advance_ms(600);
    read("MAYA: Get in the");
    EXPECT_EQ(state.candidate_text, "MAYA: Get in the") << "more than 0.5 s since the last reading";
}

// Two of the lines share one translation, so reading the second over the first changes nothing for
// the viewer. No job is sent, the candidate goes back to the shown line, and that line counts as
// seen now. The third line translates differently and is sent at its first reading.
TEST_F(Settle, MisreadsOfTheShownLineSendNothing) {
    remember("Let us go", "بریم");
    remember("Lets go now", "بریم");
    remember("Leave it here", "ولش کن");
    show("Let us go");
    results();

    read("Lets go now");  // known, so ready at once, but it translates the same
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(state.candidate_text, "Let us go");
    EXPECT_EQ(state.same_as_shown_at, clock.now());

    advance_ms(300);
    read("Leave it here");
    const auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].en, "Leave it here");
}

// With shared translations on, this area sends only lines whose entry is marked reviewed. A stable
// line without such an entry sends no job but still takes the old cover down.
TEST_F(Settle, ReviewedOnlyAreas) {
    settings.shared_translations = true;
    settings.profile_opts.more["translation_cover"] = true;
    area.id = "instructions";
    set_cover(emit, *live, "instructions", Json{{"seq", 0}});
    take_events();
    read("Lose the police.");
    advance_ms(300);
    read("Lose the police.");
    EXPECT_TRUE(jobs().empty()) << "no reviewed entry";
    EXPECT_FALSE(live->covers.copy().contains("instructions")) << "the new line's cover is removed";

    remember("Lose the police.", "پلیس را گم کن.", "reviewed");
    // A fresh record, in which the line, now known, is sent at its first reading.
    state = {};
    read("Lose the police.");
    const auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    // The line has three words but gets four runs with empty text, so the runs give colours and do
    // not mark words.
    ASSERT_EQ(sent[0].runs.size(), 4u) << "reviewed-only lines carry the area's highlight colours";
    for (const auto& run : sent[0].runs) EXPECT_EQ(run, (Highlight{"", "#ff7da7"}));
}

// A line of four words drawn with a dark outline; the third word in `third`.
test::Sketch sketch_line(Rgba third) {
    // As large as the area's picture: 0.5 of 1280 is 640 and 0.2 of 720 is 144.
    test::Sketch s(640, 144, test::kBlack);
    // The left edge at 20 and the height of 26 return in the box that EarlyCoverTakesTheJobNumber
    // expects, so change them together.
    s.word("Find", 20, 60, 60, 26, test::kWhite, true)
        .word("the", 90, 60, 44, 26, test::kWhite, true)
        .word("gold", 144, 60, 60, 26, third, true)
        .word("now.", 214, 60, 60, 26, test::kWhite, true);
    return s;
}

// A new area record reads the line twice, the stable time apart.
class SettlePictures : public Settle {
protected:
    std::vector<TranslationJob> send_stable(const test::Sketch& s) {
        read({"Find the gold now.", true, s.pic, s.words});
        // 80 ms is enough only while the area shows nothing; with a line shown it would take 250,
        // so callers empty state first.
        advance_ms(80);
        read({"Find the gold now.", true, s.pic, s.words});
        return jobs();
    }
};

// After a send the line is watched for colours for 2 seconds. A coloured reading at 1999 ms sends
// it again as a new job with its runs; at 2000 ms the reading only ends the watch.
TEST_F(SettlePictures, HighlightWatchAfterASend) {
    const auto plain = sketch_line(test::kWhite);
    const auto coloured = sketch_line(Rgba{255, 200, 0, 255});
    struct Case {
        int64_t after_send_ms;
        bool resent;
    };
    for (const Case& c : {Case{2000, false}, {1999, true}}) {
        SCOPED_TRACE(c.after_send_ms);
        state = {};
        // Highlights are kept by line, so any left from an earlier row would give the first job
        // runs.
        highlights.by_line.clear();
        const auto first = send_stable(plain);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(first[0].runs.empty());
        results();

        advance_ms(c.after_send_ms);
        read({"Find the gold now.", true, coloured.pic, coloured.words});
        const auto again = jobs();
        const auto resets = results();
        if (!c.resent) {
            EXPECT_TRUE(again.empty());
            EXPECT_FALSE(state.highlight_watch_until);
            continue;
        }
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].seen_at, first[0].seen_at) << "keeps the first sight";
        EXPECT_EQ(again[0].text_box, first[0].text_box) << "keeps the boxes";
        ASSERT_FALSE(again[0].runs.empty());
        EXPECT_EQ(again[0].runs[0].text, "gold");
        // The first job is taken down at the current instant, while the new job keeps the old
        // first sight.
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(as_reset(resets[0])->at, clock.now()) << "the reset carries the current instant";
        EXPECT_EQ(as_reset(resets[0])->job, first[0].job);
        EXPECT_FALSE(state.highlight_watch_until);
    }

    // The highlights stay with the line: a later plain reading of it gets them back.
    state = {};
    // The second row stored the colour for this line. The state is new and the picture plain, so
    // the runs below can only come from the highlight memory.
    advance_ms(5000);
    const auto later = send_stable(plain);
    ASSERT_EQ(later.size(), 1u);
    ASSERT_FALSE(later[0].runs.empty());
    EXPECT_EQ(later[0].runs[0].text, "gold");
}

// The limit is tested before a line is added, and the whole memory is emptied rather than its
// oldest entry, so the size falls from 2001 to 1.
TEST_F(Settle, HighlightMemoryIsBounded) {
    const std::vector<Highlight> h = {{"gold", "#ffc800"}};
    for (int i = 0; i < 2000; ++i) highlights.remember("line" + std::to_string(i), "dialog", h);
    EXPECT_EQ(highlights.by_line.size(), 2000u);
    highlights.remember("line2000", "dialog", h);
    EXPECT_EQ(highlights.by_line.size(), 2001u) << "2000 entries take a 2001st";
    highlights.remember("line2001", "dialog", h);
    EXPECT_EQ(highlights.by_line.size(), 1u) << "2001 entries are emptied first";
    // The same colour was remembered 2002 times for the area and is listed once.
    EXPECT_EQ(highlights.colours_of("dialog"), std::vector<std::string>{"#ffc800"});
}

// A subtitle that still holds a line of the shown one gets a new job without a reset. The last
// text shares no line with it, so the old job is reset.
TEST_F(Settle, SubtitlesThatMoveUpKeepTheirLines) {
    subtitle = true;
    area.id = "subtitles";
    read({"Where are you going?", true, {}, {}, {"Where are you going?"}});
    advance_ms(80);
    read({"Where are you going?", true, {}, {}, {"Where are you going?"}});
    ASSERT_EQ(jobs().size(), 1u);

    const std::vector<std::string> grown = {"Where are you going?", "To the docks, quickly."};
    read({"Where are you going? To the docks, quickly.", true, {}, {}, grown});
    // For subtitles 80 ms is enough even while a line is shown, where the dialog area needs 250.
    advance_ms(80);
    read({"Where are you going? To the docks, quickly.", true, {}, {}, grown});
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_TRUE(results().empty()) << "a line stays on screen: no reset";

    const std::vector<std::string> fresh = {"Nobody follows us now."};
    read({"Nobody follows us now.", true, {}, {}, fresh});
    advance_ms(80);
    read({"Nobody follows us now.", true, {}, {}, fresh});
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(Settle, EarlyCoverTakesTheJobNumber) {
    settings.profile_opts.more["translation_cover"] = true;
    remember("Find the gold now.", "طلا را پیدا کن.");
    const auto plain = sketch_line(test::kWhite);
    // The line is known, so this one reading both sends the job and puts up the cover, under the
    // same number.
    read({"Find the gold now.", true, plain.pic, plain.words});
    const auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    const Json cover = live->covers.copy().at("dialog");
    EXPECT_EQ(cover["seq"], sent[0].job);
    ASSERT_TRUE(cover["text_box"].is_array());
    // The area starts at 0.1 of 1280, which is 128, and the first word 20 px into it, so the left
    // edge is 148 / 1280, give or take 2 px.
    EXPECT_NEAR(cover["text_box"][0].get<double>(), (128 + 20) / 1280.0, 2 / 1280.0);
    EXPECT_NEAR(cover["line_h"].get<double>(), 26 / 720.0, 2 / 720.0);
    ASSERT_TRUE(sent[0].text_box);
    EXPECT_NEAR(sent[0].line_h, 26 / 720.0, 2 / 720.0) << "the measured height, nothing learned yet";
}

}  // namespace
}  // namespace quorin
