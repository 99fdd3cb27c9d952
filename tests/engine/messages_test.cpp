// Job numbering, the channels, the "translation" payload and the line helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/events.h"
#include "core/engine/messages.h"
#include "core/live/live_state.h"

namespace quorin {
namespace {

// Checks the plain building blocks that pass work and results along: numbering jobs, sending them
// through channels, and turning a finished translation into JSON for the page. Job numbers come
// from one counter passed in by the caller, and a shared map remembers the newest number of an
// area, which decides whether a job is still worth finishing. The remaining tests cover small
// helpers that join segments to text, remove a stored live line and forward status texts as
// events.
const std::optional<std::string> none;

// Leaves the job number unset, because stamp_job is what assigns it.
TranslationJob job_for(std::string area) {
    TranslationJob j;
    j.area = std::move(area);
    j.en = "text";
    return j;
}

// Jobs are built first and stamped afterwards, so the numbers follow the order of the stamp_job
// calls and not the order in which the jobs were made.
TEST(JobNumbers, OneCounterNumbersJobsAndResetsAndOnlyTheNewestOfAnAreaIsLatest) {
    uint64_t counter = 0;
    LatestJobs latest = make_latest_jobs();
    // A reset of all areas before any job carries the counter as it stands.
    ReadingResult early{ReadingResult::ResetAll{counter}};
    EXPECT_EQ(std::get<ReadingResult::ResetAll>(early.kind).job, 0u);

    TranslationJob first = job_for("subtitles");
    TranslationJob menu1 = job_for(std::string(kMenuArea));
    TranslationJob second = job_for("subtitles");
    TranslationJob other = job_for("help");
    TranslationJob menu2 = job_for(std::string(kMenuArea));
    // stamp_job raises the counter, writes the new number into the job and returns it. For an
    // ordinary area it also records the number in the map, so the third call replaces the 1 of
    // "subtitles" with 3.
    EXPECT_EQ(stamp_job(counter, *latest, first), 1u);
    EXPECT_EQ(stamp_job(counter, *latest, menu1), 2u);
    EXPECT_EQ(stamp_job(counter, *latest, second), 3u);
    EXPECT_EQ(stamp_job(counter, *latest, other), 4u);
    EXPECT_EQ(stamp_job(counter, *latest, menu2), 5u);
    EXPECT_EQ(first.job, 1u);
    // Five jobs, five numbers: menu jobs use up numbers from the same counter even though the map
    // does not record them.
    EXPECT_EQ(counter, 5u);

    EXPECT_FALSE(job_is_latest(*latest, first)) << "overtaken by job 3 of the same area";
    EXPECT_TRUE(job_is_latest(*latest, second));
    EXPECT_TRUE(job_is_latest(*latest, other));
    EXPECT_TRUE(job_is_latest(*latest, menu1)) << "menu jobs are never overtaken";
    EXPECT_TRUE(job_is_latest(*latest, menu2));
    EXPECT_EQ(latest->copy(), (LatestJobMap{{"help", 4}, {"subtitles", 3}})) << "menu jobs are not recorded";

    // An area whose entry is gone (a cleared game page) has no latest job.
    latest->with([](LatestJobMap& m) { m.erase("help"); });
    // A missing entry means "not latest", so erasing an area is enough to outdate its jobs, here
    // job 4, which was the newest until then.
    EXPECT_FALSE(job_is_latest(*latest, other));
}

TEST(Channels, SendingNeverBlocksAndIsDroppedOnceTheReceiverIsGone) {
    auto [jobs, job_rx] = make_job_channel();
    auto [results, result_rx] = make_result_channel();
    // A copied sender feeds the same queue, which is why the count below is 10,000 plus 1.
    JobSender second_jobs = jobs;

    // Unbounded: nobody reads while these go in.
    for (int i = 0; i < 10'000; ++i) jobs.send(job_for("a" + std::to_string(i)));
    second_jobs.send(job_for("last"));
    EXPECT_EQ(job_rx->size(), 10'001u);
    // Jobs come out in the order they were sent.
    EXPECT_EQ(job_rx->try_recv()->area, "a0");

    results.send(ReadingResult{ReadingResult::AreaReset{"subtitles", Clock::TimePoint{}, 7}});
    auto got = result_rx->try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<ReadingResult::AreaReset>(got->kind).job, 7u);

    { JobReceiver gone = std::move(job_rx); }
    { ResultReceiver gone = std::move(result_rx); }
    // Both receivers were moved into inner blocks and destroyed at the closing braces. From then
    // on a send reports false instead of throwing, and this holds for the copied sender as well as
    // the first one.
    EXPECT_NO_THROW({
        EXPECT_FALSE(jobs.send(job_for("after")));
        EXPECT_FALSE(second_jobs.send(job_for("after")));
        EXPECT_FALSE(results.send(ReadingResult{ReadingResult::ResetAll{3}}));
    });
}

// The base message sets neither boxes nor slots nor an error, so each case adds just what it
// tests.
TranslationMessage plain_message() {
    TranslationMessage m;
    m.area = "subtitles";
    m.en = "Go home";
    m.en_segments = {{"Go home", none}};
    m.segments = {{"برو خانه", none}, {"", "icon:cross"}};
    m.stats = "3 lines";
    m.line_h = 0.05;
    m.at = 1'700'000'000'123;
    return m;
}

// Two kinds of absent value are told apart: error and text_box are written as null, while
// game_box, slots and slot_run are left out altogether.
TEST(TranslationPayload, KeysInTheirFixedOrderWithOptionalOnesLeftOut) {
    struct Case {
        const char* what;
        TranslationMessage m;
        std::string json;
    };
    TranslationMessage full = plain_message();
    full.text_box = FrameBox{0.1, 0.8, 0.5, 0.05};
    full.game_box = FrameBox{0.0, 0.75, 1.0, 0.2};
    full.error = "network error";
    full.slots = {0, 2};
    full.slot_run = 4;
    full.cached = true;
    TranslationMessage odd = plain_message();
    // JSON has no form for NaN or infinity, so each such number becomes null by itself; the other
    // three numbers of the box are kept.
    odd.line_h = std::nan("");
    odd.text_box = FrameBox{std::numeric_limits<double>::infinity(), 0.5, 0.5, 0.5};
    odd.en_segments = {};

    const std::string segs = R"("en_segments":[["Go home",null]],"segments":[["برو خانه",null],["","icon:cross"]],)";
    Case cases[] = {
        {"no boxes, slots or run", plain_message(),
         R"({"area":"subtitles","en":"Go home",)" + segs +
             R"("stats":"3 lines","error":null,"line_h":0.05,"text_box":null,"cached":false,"at":1700000000123})"},
        {"every member", full,
         R"({"area":"subtitles","en":"Go home",)" + segs +
             R"("stats":"3 lines","error":"network error","line_h":0.05,"text_box":[0.1,0.8,0.5,0.05],)"
             R"("game_box":[0.0,0.75,1.0,0.2],"cached":true,"at":1700000000123,"slots":[0,2],"slot_run":4})"},
        {"non-finite numbers", odd,
         R"({"area":"subtitles","en":"Go home","en_segments":[],"segments":[["برو خانه",null],["","icon:cross"]],)"
         R"("stats":"3 lines","error":null,"line_h":null,"text_box":[null,0.5,0.5,0.5],"cached":false,)"
         R"("at":1700000000123})"},
    };
    // The dumped text is compared, so the order of members and number forms such as 0.0 count as
    // well as the values.
    for (const Case& c : cases) EXPECT_EQ(dump_compact(overlay_message_json(c.m)), c.json) << c.what;
}

// A style that begins with "icon:" replaces the text of its segment with the sign, so the "A" of
// the first case disappears. Segments with other styles, or with none, add their text unchanged.
TEST(JoinSegments, IconSegmentsBecomeTheGamepadSign) {
    struct Case {
        std::vector<Segment> segments;
        std::string text;
    } cases[] = {
        {{{"Press ", none}, {"A", "icon:cross"}, {" to jump", "#ffcc00"}}, "Press \U0001F3AE to jump"},
        {{{"x", "icon"}}, "x"},           // no colon: no icon marker
        {{{"", "icon:"}}, "\U0001F3AE"},  // the bare prefix is one
        {{{"a", "name:#ff0000"}, {"b", "dim"}}, "ab"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(join_segments_text(c.segments), c.text);
}

// The ids tell which entries survive, as several of them are otherwise alike in area and "at".
TEST(RemoveLiveLine, OnlyObjectsOfTheAreaWithThatExactIntegerAt) {
    std::deque<Json> lines = {
        Json{{"area", "a"}, {"at", 5}, {"id", 1}},
        Json{{"area", "a"}, {"at", 6}, {"id", 2}},
        Json{{"area", "a"}, {"at", 5}, {"id", 3}},
        Json{{"area", "b"}, {"at", 5}, {"id", 4}},
        Json{{"area", "a"}, {"at", 5.0}, {"id", 5}},    // a real, not an integer
        Json{{"area", "a"}, {"at", "5"}, {"id", 6}},    // a text
        Json{{"area", "a"}, {"at", -5}, {"id", 7}},     // negative
        Json{{"area", "a"}, {"id", 8}},                 // no "at"
        Json::array({"a", 5}),                          // no object
        Json{{"area", "a"}, {"at", 5u}, {"id", 10}},    // unsigned
    };
    remove_live_line(lines, "a", 5);
    std::vector<Json> ids;
    // The array entry has no id to read, so a fixed word marks its place.
    for (const Json& l : lines) ids.push_back(l.is_object() ? l["id"] : Json("array"));
    // Ids 1, 3 and 10 are gone: all matches are removed, not just the first, and signed and
    // unsigned integers both match. Entries of an unexpected shape are left alone, and the order
    // is kept.
    EXPECT_EQ(Json(ids), Json({2, 4, 5, 6, 7, 8, "array"}));
}

TEST(StatusCallback, EachTextGoesOutAsAStatusEventWithAStringPayload) {
    std::vector<std::pair<std::string, Json>> events;
    // The name arrives as a view, so it is copied into a string before it is stored.
    StatusCallback status = forward_status_text([&](std::string_view name, const EventPayload& payload) {
        events.emplace_back(std::string(name), payload.json());
    });
    status("downloading model 40%");
    // An empty text is sent on like any other, not swallowed.
    status("");
    EXPECT_EQ(events, (std::vector<std::pair<std::string, Json>>{{"status-msg", "downloading model 40%"},
                                                                  {"status-msg", ""}}));
}

}  // namespace
}  // namespace quorin
