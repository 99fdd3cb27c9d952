// The publisher's cycles driven by hand at fake instants: which line an area
// shows, when it is replaced or cleared, what the live state and the pages get.
#include <gtest/gtest.h>

#include "core/engine/publisher.h"
#include "tests/engine/engine_fixture.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::kNoStyle;
using test::Segs;

// Drives a Publisher through single cycles, giving each one a batch of results and a made-up time,
// and then reads the recorded events and the live state. Lines and resets go in through the same
// batch; the publisher keeps shown lines, waiting lines, reset times and slots from one cycle to
// the next, so the order of the cycles matters. The publisher shares its live state and event sink
// with the test world, which therefore has to be declared before it. Time moves only by the value
// passed in, so limits can be tested to the millisecond.
class PublisherCycle : public ::testing::Test {
protected:
    // Fake instants are given in milliseconds after t0, so the numbers in a test can be subtracted
    // from each other directly.
    Clock::TimePoint at(int64_t ms) const { return t0 + milliseconds(ms); }

    // The default seen_at is the clock's zero point, long before t0. Such a line counts as first
    // seen before whatever is on show, so a newer job replaces the shown line without waiting.
    static ReadingResult line(std::string area, uint64_t job, std::string en, Segs segments = {},
                              bool stack_up = false, bool follow = false, Clock::TimePoint seen_at = {}) {
        TranslationMessage m;
        m.area = std::move(area);
        // Copied here because the next line moves en away; after that only m.en may be read.
        m.en = en;
        m.en_segments = {{std::move(en), kNoStyle}};
        // Without segments of its own, a line "Go" gets the translation "fa(Go)".
        m.segments = segments.empty() ? Segs{{"fa(" + m.en + ")", kNoStyle}} : std::move(segments);
        m.stats = "1 lines";
        // Adding the job number gives lines of different jobs different "at" values.
        m.at = 1'700'000'000'000 + job;
        return ReadingResult{ReadingResult::Line{std::move(m), seen_at, job, stack_up, follow}};
    }
    static ReadingResult area_reset(std::string area, uint64_t job, Clock::TimePoint when) {
        return ReadingResult{ReadingResult::AreaReset{std::move(area), when, job}};
    }
    static ReadingResult reset_all(uint64_t job) { return ReadingResult{ReadingResult::ResetAll{job}}; }

    void cycle(std::vector<ReadingResult> batch, int64_t ms) { publisher.cycle(std::move(batch), at(ms)); }

    // "translation" events as "area:en" ("area:" for a clear), in order.
    std::vector<std::string> shown_events() {
        // Reading also empties the record, so each call returns what happened since the last one.
        // Events of all names are dropped, cover events included, so a test that needs those must
        // read them first.
        std::vector<std::string> out;
        for (const test::RecordedEvent& e : world.events.named("translation"))
            out.push_back(e.payload["area"].get<std::string>() + ":" + e.payload["en"].get<std::string>());
        world.events.clear();
        return out;
    }

    test::EngineWorld world;
    LiveState& live = *world.handles.live;
    Publisher publisher{world.handles.emit, world.handles.live};
    const Clock::TimePoint t0{seconds(100)};
};

using Events = std::vector<std::string>;

TEST_F(PublisherCycle, ALineIsShownAndEverythingThatShowsItIsUpdated) {
    // The outer spaces and the blank last segment are there to show that the joined text is
    // trimmed, while the space before the icon stays.
    cycle({line("hints", 1, "Go", Segs{{"  برو ", kNoStyle}, {"", "icon:cross"}, {" ", kNoStyle}})}, 0);
    auto events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    // The page gets the message in its key order; the live state keeps it as a value.
    EXPECT_TRUE(events[0].text.starts_with("{\"area\":\"hints\",\"en\":\"Go\",\"en_segments\":")) << events[0].text;
    EXPECT_EQ(live.shown.copy().at("hints"), events[0].payload);
    EXPECT_EQ(live.area_texts.copy().at("hints"), (Json{{"en", "Go"}, {"ar", "برو \U0001F3AE"}}))
        << "icons as the game-pad sign, trimmed";
    auto lines = live.live_lines.copy();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["area"], "hints");
    EXPECT_EQ(publisher.shown_lines().at("hints").job, 1u);
    EXPECT_EQ(publisher.shown_lines().at("hints").shown_at, at(0));
}

TEST_F(PublisherCycle, ACycleWithoutMessagesStillDecides) {
    cycle({line("hints", 1, "Go")}, 0);
    // The reset is handed over at 100 but dated 500, so the publisher has to remember it. The
    // empty cycles at 499 and 500 then pin the exact moment it takes effect.
    cycle({area_reset("hints", 1, at(500))}, 100);  // a reset that takes effect later
    EXPECT_EQ(shown_events(), Events{"hints:Go"});
    cycle({}, 499);
    EXPECT_TRUE(shown_events().empty());
    cycle({}, 500);
    EXPECT_EQ(shown_events(), Events{"hints:"});
}

TEST_F(PublisherCycle, LinesOfJobsHandedOutBeforeAResetOfAllAreasAreDropped) {
    // The border is inclusive: reset 5 drops job 5 and lets job 6 through.
    cycle({reset_all(5), line("hints", 5, "Old"), line("notices", 6, "New")}, 0);
    EXPECT_EQ(shown_events(), Events{"notices:New"});
    EXPECT_EQ(publisher.reset_all_job(), 5u);
    // A late reset with a smaller number must not lower the mark, or lines of jobs 4 and 5 would
    // be accepted again.
    cycle({reset_all(3)}, 10);  // never lowered
    EXPECT_EQ(publisher.reset_all_job(), 5u);
}

TEST_F(PublisherCycle, OfTwoLinesOfOneAreaInABatchOnlyTheLaterIsPublished) {
    cycle({line("hints", 1, "First"), line("hints", 2, "Second")}, 0);
    EXPECT_EQ(shown_events(), Events{"hints:Second"});
    // The replaced line leaves no trace in the live lines either.
    EXPECT_EQ(live.live_lines.copy().size(), 1u);
}

TEST_F(PublisherCycle, AnOlderJobWaitsForAResetUnlessItStacksUp) {
    cycle({line("hints", 5, "Newer")}, 0);
    // The line is kept and not thrown away; it can only appear once the shown line of job 5 is
    // reset.
    cycle({line("hints", 4, "Older", {}, false, false, at(10))}, 20);
    EXPECT_EQ(shown_events(), Events{"hints:Newer"}) << "job 4 waits behind the shown job 5";
    cycle({}, 1000);
    EXPECT_TRUE(shown_events().empty());
    cycle({area_reset("hints", 5, at(1100))}, 1100);
    // The waiting line takes the place of the cleared one directly, with no blank message in
    // between.
    EXPECT_EQ(shown_events(), Events{"hints:Older"});

    cycle({line("subtitles", 5, "Shown")}, 2000);
    cycle({line("subtitles", 4, "Stacked", {}, true)}, 2010);
    EXPECT_EQ(shown_events(), (Events{"subtitles:Shown", "subtitles:Stacked"})) << "stack_up replaces at once";
}

TEST_F(PublisherCycle, AnAreaResetClearsTheLineOfItsJobOrAnOlderOne) {
    cycle({line("hints", 3, "Three"), line("notices", 3, "Three")}, 0);
    // Called only to empty the record, so that the check below sees the clears alone.
    shown_events();
    // Job 3 is on show in both areas: a reset with the same number clears it, and so does one with
    // a higher number.
    cycle({area_reset("hints", 3, at(50)), area_reset("notices", 4, at(50))}, 50);
    EXPECT_EQ(shown_events(), (Events{"hints:", "notices:"}));
    EXPECT_TRUE(live.shown.copy().empty());
    EXPECT_TRUE(live.area_texts.copy().empty());
    EXPECT_TRUE(publisher.shown_lines().empty());
}

TEST_F(PublisherCycle, AClearIsABlankMessage) {
    cycle({line("hints", 1, "Go")}, 0);
    // Removes the event of the shown line, so exactly one is left to compare.
    world.events.clear();
    cycle({area_reset("hints", 1, at(10))}, 10);
    auto events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text,
              "{\"area\":\"hints\",\"en\":\"\",\"en_segments\":[],\"segments\":[],\"stats\":\"\",\"error\":null,"
              "\"line_h\":0.0,\"text_box\":null,\"cached\":false,\"at\":0}");
}

TEST_F(PublisherCycle, AResetsLineArrivingAfterTheResetIsShownThenCleared) {
    // The reset comes before its line and finds nothing to clear, but its time is remembered and
    // applies to the line that follows.
    cycle({area_reset("hints", 2, at(0))}, 0);
    cycle({line("hints", 2, "Late")}, 10);
    EXPECT_EQ(shown_events(), Events{"hints:Late"}) << "published: nothing showed in that area before";
    cycle({}, 20);
    EXPECT_EQ(shown_events(), Events{"hints:"});

    // With a line shown before, both happen in one cycle.
    cycle({line("notices", 1, "Shown")}, 30);
    // The late line of job 2 first replaces job 1 and is then cleared by the reset of the same
    // batch, although the reset stands first in it.
    cycle({area_reset("notices", 2, at(40)), line("notices", 2, "Late")}, 40);
    EXPECT_EQ(shown_events(), (Events{"notices:Shown", "notices:Late", "notices:"}));
}

TEST_F(PublisherCycle, AResetOfAllAreasClearsEveryShownAreaFirst) {
    cycle({line("hints", 1, "A"), line("notices", 2, "B")}, 0);
    shown_events();
    // Both clears come before any new line, so "hints" goes blank and is then filled again. D also
    // comes out before C, though the batch holds them the other way round.
    cycle({reset_all(3), line("subtitles", 4, "C"), line("hints", 5, "D")}, 10);
    EXPECT_EQ(shown_events(), (Events{"hints:", "notices:", "hints:D", "subtitles:C"}));
    EXPECT_EQ(live.shown.copy().size(), 2u);
}

TEST_F(PublisherCycle, AResetOfAllAreasDropsWaitingLines) {
    cycle({line("hints", 5, "Shown")}, 0);
    cycle({line("hints", 4, "Waiting")}, 10);  // waits behind job 5
    // Reset 3 clears the shown line of job 5 and drops the waiting line of job 4, although both
    // numbers are higher than its own. Lines already held go whatever their number; the number
    // only filters lines that arrive.
    cycle({reset_all(3)}, 20);
    EXPECT_EQ(shown_events(), (Events{"hints:Shown", "hints:"}));
    cycle({}, 30);
    EXPECT_TRUE(shown_events().empty()) << "the waiting line is gone";
}

TEST_F(PublisherCycle, FollowingLinesGetSlotsPerLine) {
    // Unstyled "\n" segments separate the lines. Nothing follows the second break but an empty
    // segment, and that still counts as a line.
    const Segs three_en = {{"One", kNoStyle}, {"\n", kNoStyle}, {"Two", kNoStyle}, {"\n", kNoStyle}, {"", kNoStyle}};
    const Segs three_fa = {{"یک", kNoStyle}, {"\n", kNoStyle}, {"دو", kNoStyle}, {"\n", kNoStyle}, {"x", kNoStyle}};
    ReadingResult r = line("subtitles", 1, "One Two", three_fa, true, true);
    // The helper puts the whole English text into one segment, so the split version has to be set
    // afterwards.
    std::get<ReadingResult::Line>(r.kind).message.en_segments = three_en;
    cycle({r}, 0);
    auto events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["slots"], Json({0, 1, 2})) << "two breaks, three lines (the last empty)";
    EXPECT_EQ(events[0].payload["slot_run"], 1);

    // One English break but none in the translation: the line as a whole.
    ReadingResult two = line("subtitles", 2, "One Two", {}, true, true);
    std::get<ReadingResult::Line>(two.kind).message.en_segments = {{"One", kNoStyle}, {"\n", kNoStyle},
                                                                   {"Two", kNoStyle}};
    world.events.clear();
    cycle({two}, 100);
    events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    // English has two lines and the translation one, so slots per line would not fit; the whole
    // text is matched as a single line and gets slot 0.
    EXPECT_EQ(events[0].payload["slots"], Json({0}));
    EXPECT_EQ(events[0].payload["slot_run"], 2) << "\"One Two\" shares no line with the three before";
    EXPECT_EQ(publisher.slot_list("subtitles")->slots.size(), 1u);

    // A styled line break does not split.
    EXPECT_EQ(segment_lines({{"a", kNoStyle}, {"\n", "dim"}, {"b", kNoStyle}}), std::vector<std::string>{"a\nb"});
    // No segments still make one line, an empty one.
    EXPECT_EQ(segment_lines({}), std::vector<std::string>{""});
}

TEST_F(PublisherCycle, SlotsArePerAreaAndOnlyWhileLinesFollow) {
    // The last two arguments are stack_up and follow; only follow differs in the line after this
    // one.
    cycle({line("subtitles", 1, "Hello", {}, true, true)}, 0);
    ASSERT_NE(publisher.slot_list("subtitles"), nullptr);
    cycle({line("subtitles", 2, "Hello", {}, true, false)}, 10);
    EXPECT_EQ(publisher.slot_list("subtitles"), nullptr) << "a line without follow drops the area's slots";
    auto events = world.events.named("translation");
    EXPECT_FALSE(events.back().payload.contains("slots"));

    // A clear empties the slots but keeps the run, so the next line starts a new run.
    cycle({line("subtitles", 3, "Hello", {}, true, true)}, 20);
    // The slot list was dropped and made anew, so this is run 1 again; the clear then removes its
    // slots without touching that number.
    cycle({area_reset("subtitles", 3, at(30))}, 30);
    EXPECT_TRUE(publisher.slot_list("subtitles")->slots.empty());
    EXPECT_EQ(publisher.slot_list("subtitles")->run, 1u);
    world.events.clear();
    // The text is the same as before, but no slot is left for it to match, so it opens run 2.
    cycle({line("subtitles", 4, "Hello", {}, true, true)}, 40);
    EXPECT_EQ(world.events.named("translation").back().payload["slot_run"], 2);
}

TEST_F(PublisherCycle, CoversGoWhenTheLineOfTheirJobIsShown) {
    // A cover's seq is the lowest job whose line may remove it. The four entries try no number yet
    // (0), a number ahead of the line and one already reached, and a value without any seq.
    live.covers.with([](AreaMap<Json>& c) {
        c["hints"] = Json{{"kind", "box"}, {"seq", 0}};
        c["notices"] = Json{{"kind", "box"}, {"seq", 7}};
        c["subtitles"] = Json{{"kind", "box"}, {"seq", 7}};
        c["plain"] = Json("box");
    });
    cycle({line("hints", 9, "A"), line("notices", 6, "B"), line("plain", 9, "C")}, 0);
    EXPECT_EQ(live.covers.copy().size(), 4u) << "seq 0 waits for its line; job 6 is before seq 7; no seq";
    // Job 7 equals the seq of "notices" and job 8 is above that of "subtitles", so both covers go;
    // "hints" and "plain" remain.
    cycle({line("notices", 7, "B2"), line("subtitles", 8, "C2")}, 10);
    EXPECT_EQ(live.covers.copy().size(), 2u);
    EXPECT_TRUE(live.covers.copy().contains("hints"));
    auto covers = world.events.named("cover");
    ASSERT_EQ(covers.size(), 2u);
    // A removed cover is announced to the pages as null for its area.
    EXPECT_EQ(covers[0].payload, (Json{{"area", "notices"}, {"cover", nullptr}}));

    // A reset of all areas takes every cover away.
    cycle({reset_all(20)}, 20);
    EXPECT_TRUE(live.covers.copy().empty());
    // Two events from the lines before plus one each for "hints" and "plain".
    EXPECT_EQ(world.events.named("cover").size(), 4u);
}

TEST_F(PublisherCycle, ResetTimesAreForgottenAfterAnHour) {
    // The second reset is dated one second ahead, so the two expire one second apart: at 3,600,000
    // and 3,601,000.
    cycle({area_reset("hints", 1, at(0)), area_reset("notices", 2, at(1000))}, 0);
    EXPECT_EQ(publisher.reset_time_count(), 2u);
    cycle({}, 3'599'999);
    EXPECT_EQ(publisher.reset_time_count(), 2u);
    cycle({}, 3'600'000);
    EXPECT_EQ(publisher.reset_time_count(), 1u) << "the reset at 0 is exactly an hour old";
    cycle({}, 3'601'000);
    EXPECT_EQ(publisher.reset_time_count(), 0u);
}

TEST_F(PublisherCycle, WaitsLongOnlyWhileTimeAloneCannotChangeWhatIsShown) {
    // With nothing to watch, the wait is as long as a reset time is kept.
    EXPECT_EQ(publisher.wait_before_cycle(at(0)), kResetTimeKept) << "nothing shown, nothing remembered";
    cycle({line("hints", 1, "Go")}, 0);
    EXPECT_EQ(publisher.wait_before_cycle(at(10)), kPublisherWait) << "a shown line can be cleared by time";
    cycle({area_reset("hints", 1, at(500))}, 100);
    EXPECT_EQ(publisher.wait_before_cycle(at(200)), kPublisherWait) << "its reset takes effect at 500";
    // The reset takes effect and clears the line, which leaves its remembered time as the only
    // reason to wake up.
    cycle({}, 500);
    ASSERT_TRUE(publisher.shown_lines().empty());
    // Only the reset time is left: the next cycle that can change anything is the one that forgets it.
    EXPECT_EQ(publisher.wait_before_cycle(at(600)), kResetTimeKept - milliseconds(100));
    // 500 plus one hour is 3,600,500, so the wait has just run out; later it stays at zero and
    // does not turn negative.
    EXPECT_EQ(publisher.wait_before_cycle(at(3'600'500)), Clock::Duration::zero());
    EXPECT_EQ(publisher.wait_before_cycle(at(3'700'000)), Clock::Duration::zero()) << "overdue: at once";
}

TEST_F(PublisherCycle, AShownLineStaysUntilItsResetTimeHasCome) {
    // A newer line whose text was first seen before the shown line was published replaces it at once.
    cycle({line("hints", 1, "One")}, 100);
    // "Two" was first seen at 50 and "One" was published at 100, so "Two" does not wait for a
    // reset.
    cycle({line("hints", 2, "Two", {}, false, false, at(50))}, 110);
    EXPECT_EQ(shown_events(), (Events{"hints:One", "hints:Two"}));
    // A reset in the future holds the shown line until then, even with a newer line waiting.
    cycle({area_reset("hints", 2, at(400)), line("hints", 3, "Three", {}, false, false, at(150))}, 200);
    // "Three" was first seen at 150, after "Two" went up at 110, so it has to wait for the reset
    // dated 400.
    EXPECT_TRUE(shown_events().empty());
    cycle({}, 400);
    // At 400 the waiting line replaces the old one in a single event, without a blank message.
    EXPECT_EQ(shown_events(), Events{"hints:Three"});
}

}  // namespace
}  // namespace quorin
