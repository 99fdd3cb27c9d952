// The translator's step over queued jobs with scripted services and a fake
// clock: which job is translated when, what each kind of result becomes, and
// the texts built around a translation.
#include <gtest/gtest.h>

#include "core/engine/translator.h"
#include "tests/engine/engine_fixture.h"

namespace quorin {
namespace {

using test::plain;
using test::shown;
using test::Segs;
using std::chrono::milliseconds;

// Everything runs on the test's own thread: a test adds jobs, calls step() itself and moves the
// clock by hand, so the order of work and all times are exact.
class TranslatorStep : public ::testing::Test {
protected:
    // The sender has to be in place before the translator, which is built from it. Both channel
    // ends and the translator are optionals because they can only be made here, in the
    // constructor's body.
    TranslatorStep() {
        auto [s, r] = make_result_channel();
        sender_.emplace(std::move(s));
        receiver_.emplace(std::move(r));
        services.clock = &clock;
        // Each scripted service call moves the fake clock on by 40 ms, which is the figure behind
        // the times expected in the tests.
        services.work = milliseconds(40);
        translator.emplace(*sender_, world.handles, latest, services, clock,
                           [this](int metric, double ms) { timings.emplace_back(metric, ms); });
    }

    // A job as the engine step sends it: numbered and recorded as its area's newest.
    TranslationJob job(std::string area, std::string en, int64_t seen_ms_ago = 200) {
        TranslationJob j;
        j.area = std::move(area);
        j.en = std::move(en);
        j.seen_at = clock.now() - milliseconds(seen_ms_ago);
        // Stamping makes the job its area's newest at once, before it is added. A job that is
        // built but never added therefore still overtakes the earlier ones of its area.
        stamp_job(counter, *latest, j);
        return j;
    }
    // Steps until nothing is due at the present clock time. A failed line may still be waiting for
    // its retry when this returns, as the clock is not moved to reach it.
    void run(TranslationJob j) {
        translator->add(std::move(j));
        while (translator->step()) {
        }
    }
    // Draining empties the channel, so each call gives only the results since the last one.
    // std::get throws if a result of another kind turns up, which fails the test.
    std::vector<ReadingResult::Line> lines() {
        std::vector<ReadingResult::Line> out;
        for (ReadingResult& r : (*receiver_)->drain()) out.push_back(std::get<ReadingResult::Line>(r.kind));
        return out;
    }
    // An empty Line stands in when nothing came, so the test fails on its expectations instead of
    // reading the front of an empty vector.
    ReadingResult::Line only_line() {
        std::vector<ReadingResult::Line> got = lines();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? ReadingResult::Line{} : got.front();
    }

    test::EngineWorld world;
    FakeClock clock;
    test::ScriptedServices services;
    // Shared with the translator: job() records the newest number of each area here, and the
    // translator drops a job whose number is no longer the newest.
    LatestJobs latest = make_latest_jobs();
    uint64_t counter = 0;
    std::vector<std::pair<int, double>> timings;
    std::optional<ResultSender> sender_;
    std::optional<ResultReceiver> receiver_;
    // Declared last and so destroyed first, before the sender, clock and services it was built
    // with.
    std::optional<Translator> translator;
};

// The jobs take the numbers 1, 2 and 3 before the first step, so the area's newest is 3 and the
// first two are dropped without asking the service. The two timing rows are the translate time and
// the time to ready of job 3.
TEST_F(TranslatorStep, OnlyTheLatestOfThreeJobsOfOneAreaIsTranslated) {
    translator->add(job("subtitles", "One"));
    translator->add(job("subtitles", "Two"));
    translator->add(job("subtitles", "Three"));
    while (translator->step()) {
    }
    EXPECT_EQ(services.asked(), std::vector<std::string>{"Three"});
    ReadingResult::Line l = only_line();
    EXPECT_EQ(l.job, 3u);
    EXPECT_TRUE(world.events.events().empty());
    EXPECT_EQ(timings.size(), 2u) << "overtaken jobs leave no timing";
}

// An area missing from the map counts like an overtaken one: the job is dropped without a service
// call or a result.
TEST_F(TranslatorStep, AJobWithoutAnEntryInTheMapIsDropped) {
    TranslationJob j = job("hints", "Hello");
    latest->with([](LatestJobMap& m) { m.clear(); });
    run(std::move(j));
    EXPECT_TRUE(services.asked().empty());
    EXPECT_TRUE(lines().empty());
}

// Ordinary jobs keep the order they came in, Jump before Wasted, though a menu text was added
// between them and two before. Menu texts then run backwards: Stats, Brief, Map.
TEST_F(TranslatorStep, OrdinaryJobsFirstThenMenuTextsNewestFirst) {
    translator->add(job("__menu", "Map"));
    translator->add(job("__menu", "Brief"));
    translator->add(job("hints", "Jump"));
    translator->add(job("__menu", "Stats"));
    translator->add(job("notices", "Wasted"));
    while (translator->step()) {
    }
    EXPECT_EQ(services.asked(), (std::vector<std::string>{"Jump", "Wasted", "Stats", "Brief", "Map"}));
    // Menu texts are never overtaken, though each took a number after the others.
    auto dictionary = world.handles.live->menu_dictionary.copy().translations;
    EXPECT_EQ(dictionary.size(), 3u);
    EXPECT_EQ(dictionary["Map"], "fa(Map)");
    EXPECT_EQ(lines().size(), 2u) << "menu texts go nowhere else";
    EXPECT_TRUE(world.events.events().empty());
}

// A blank answer and an error end the same way, in the list of untranslated texts, and neither
// goes into the dictionary.
TEST_F(TranslatorStep, MenuTextsThatComeBackEmptyOrInAnotherLanguage) {
    services.answer("Blank", plain("   "));
    services.answer("Broken", Result<Segs>(make_error("network error")));
    run(job("__menu", "Blank"));
    run(job("__menu", "Broken"));
    auto live = world.handles.live;
    EXPECT_TRUE(live->menu_dictionary.copy().translations.empty());
    EXPECT_EQ(live->menu_untranslated.copy(), (std::vector<std::string>{"Blank", "Broken"}));

    // The dictionary's language now differs from the target. A good answer ("Other") must not
    // enter it, and a blank one must not lengthen the untranslated list, so the list stays at 2.
    live->menu_dictionary.with([](MenuDictionary& d) { d.language = "ar"; });
    run(job("__menu", "Other"));
    run(job("__menu", "Blank"));
    EXPECT_TRUE(live->menu_dictionary.copy().translations.empty());
    EXPECT_EQ(live->menu_untranslated.copy().size(), 2u) << "ignored while the dictionary is of another language";
}

// With a single entry in lines the service gets the job's whole text, placeholders and icons
// included, not the text of that entry. The confidence of 0.5 would dim the line if it were one of
// several.
TEST_F(TranslatorStep, AJobOfOneLineIsTranslatedWholeWithItsIcons) {
    TranslationJob j = job("hints", "Press \u27E61\u27E7 to jump");
    j.icons = {"cross"};
    j.lines = {{"Press to jump", 0.5}};
    services.answer("Press \u27E61\u27E7 to jump", Segs{{"اضغط ", test::kNoStyle}, {"", "icon:cross"}});
    run(std::move(j));
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(services.calls[0].icons, std::vector<std::string>{"cross"});
    ReadingResult::Line l = only_line();
    EXPECT_EQ(l.message.en, "Press \U0001F3AE to jump");
    EXPECT_EQ(shown(l.message.en_segments), "Press [icon:cross|] to jump");
    EXPECT_EQ(shown(l.message.segments), "اضغط [icon:cross|]") << "one line is not dimmed";
}

// The limit is 0.95 and belongs to the undimmed side: 0.95 stays plain, 0.9499 is dimmed. Dimming
// fills in only where a segment has no style, so in the third line the red part keeps its colour
// and the rest becomes dim.
TEST_F(TranslatorStep, LinesOfAMultiLineAreaOneByOneDimmedBelowTheirConfidence) {
    TranslationJob j = job("notes", "First \u27E61\u27E7 Second Third");
    j.icons = {"cross"};
    j.lines = {{"First", 0.95}, {"Second", 0.9499}, {"Third", 0.2}};
    services.answer("Third", Segs{{"سوم", "#ff0000"}, {" بعد", test::kNoStyle}});
    run(std::move(j));
    EXPECT_EQ(services.asked(), (std::vector<std::string>{"First", "Second", "Third"}));
    // The texts in lines carry no placeholders, so the job's icons are not passed along with them.
    for (const auto& c : services.calls) EXPECT_TRUE(c.icons.empty());
    ReadingResult::Line l = only_line();
    EXPECT_EQ(shown(l.message.en_segments), "First\nSecond\nThird") << "no icon segments";
    EXPECT_EQ(shown(l.message.segments), "fa(First)\n[dim|fa(Second)]\n[#ff0000|سوم][dim| بعد]");
}

// One failing line fails the whole message, although "b" was translated. The error of "c" replaces
// that of "a" because it comes later.
TEST_F(TranslatorStep, AFailingLineOfManyGivesTheLastError) {
    TranslationJob j = job("notes", "a b c");
    j.lines = {{"a", 1}, {"b", 1}, {"c", 1}};
    services.answer("a", Result<Segs>(make_error("first failure")));
    services.answer("c", Result<Segs>(make_error("last failure")));
    run(std::move(j));
    EXPECT_EQ(services.asked().size(), 3u) << "the other lines are still translated";
    auto events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["error"], "last failure");
}

// A failure skips the results channel and is emitted as an event with the message's usual fields:
// segments is an empty array, and the stats still count the line sent.
TEST_F(TranslatorStep, AnErrorGoesStraightToThePages) {
    services.answer("Run!", Result<Segs>(make_error("HTTP 456 Quota Exceeded: limit")));
    run(job("subtitles", "Run!"));
    EXPECT_TRUE(lines().empty()) << "nothing for the publisher";
    auto events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    const Json& p = events[0].payload;
    EXPECT_EQ(p["area"], "subtitles");
    EXPECT_EQ(p["error"], "HTTP 456 Quota Exceeded: limit");
    EXPECT_EQ(p["segments"], Json::array());
    EXPECT_EQ(p["stats"], "1 lines");
    EXPECT_EQ(p["cached"], false);
    EXPECT_TRUE(events[0].text.starts_with("{\"area\":\"subtitles\",\"en\":\"Run!\",\"en_segments\""))
        << "the message keeps its key order: " << events[0].text;
}

// The service is down: the line still on screen is asked again with a growing
// wait, capped, and shown once the service answers.
TEST_F(TranslatorStep, AFailedLineStillOnScreenIsTriedAgainWithAGrowingWait) {
    services.answer("Run!", Result<Segs>(make_error("network error")));
    run(job("subtitles", "Run!"));
    ASSERT_EQ(services.asked().size(), 1u);
    // The wait doubles from 2 s; after 16 it would be 32, which the cap turns into 30, and there
    // it stays.
    const std::vector<int64_t> waits_s = {2, 4, 8, 16, 30, 30};
    for (size_t i = 0; i < waits_s.size(); ++i) {
        ASSERT_TRUE(translator->until_retry().has_value());
        // Stops 100 ms short of the due time, so the two steps that follow test both sides of it.
        clock.advance(std::chrono::seconds(waits_s[i]) - milliseconds(100));
        EXPECT_FALSE(translator->step()) << "retry " << i << " not due yet";
        clock.advance(milliseconds(100));
        EXPECT_TRUE(translator->step()) << "retry " << i << " due after " << waits_s[i] << " s";
        // The first run asked once and each round adds one, so after round 0 the service has been
        // asked 2 times.
        EXPECT_EQ(services.asked().size(), i + 2);
    }
    EXPECT_EQ(world.events.named("translation").size(), waits_s.size() + 1) << "each failure reaches the pages";
    EXPECT_TRUE(lines().empty());

    services.answer("Run!", plain("بدو!"));
    // The sixth retry failed too, so the line waits for another capped 30 s before the good answer
    // can be fetched.
    clock.advance(std::chrono::seconds(30));
    while (translator->step()) {
    }
    EXPECT_EQ(only_line().message.segments, plain("بدو!"));
    EXPECT_FALSE(translator->until_retry().has_value()) << "a translated line is not asked again";
}

TEST_F(TranslatorStep, ARetryGivesWayToNewerLinesAndEndsWhenOvertaken) {
    services.answer("Old", Result<Segs>(make_error("network error")));
    run(job("subtitles", "Old"));
    // The first wait is 2 s, so after 3 s the retry is already due when the fresh line arrives.
    clock.advance(std::chrono::seconds(3));
    translator->add(job("hints", "Fresh"));
    EXPECT_TRUE(translator->step());
    EXPECT_EQ(services.asked().back(), "Fresh") << "a fresh line goes before a due retry";
    EXPECT_TRUE(translator->step());
    EXPECT_EQ(services.asked().back(), "Old");

    // Only stamped, not added: that is enough to make "Old" overtaken without giving the
    // translator other work.
    TranslationJob next = job("subtitles", "New");  // the area shows another line now
    clock.advance(std::chrono::seconds(60));
    // Dropping does not count as a step, so the result is false although 60 s have passed. The
    // three requests are Old, Fresh and Old again.
    EXPECT_FALSE(translator->step()) << "the overtaken line is dropped, not asked";
    EXPECT_EQ(services.asked().size(), 3u);
    EXPECT_FALSE(translator->until_retry().has_value());
    (void)next;
}

// The reason line goes not to the publisher but into the live state, as pairs of text and style
// with null for no style, and into live_lines as plain text. The pages get it as a translation
// event.
TEST_F(TranslatorStep, TheReasonLineOfAGamePageGoesToTheLiveStateAndThePages) {
    run(job("__screen_reason", "Mission failed"));
    EXPECT_TRUE(lines().empty());
    auto live = world.handles.live;
    EXPECT_EQ(live->reason.copy(), Json::array({Json::array({"fa(Mission failed)", nullptr})}));
    auto live_lines = live->live_lines.copy();
    ASSERT_EQ(live_lines.size(), 1u);
    EXPECT_EQ(live_lines[0]["area"], "__screen_reason");
    EXPECT_EQ(live_lines[0]["text"], "fa(Mission failed)");
    auto events = world.events.named("translation");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["area"], "__screen_reason");
}

// Without switches subtitles stack and hints do not. Following needs stacking in these cases:
// subtitles and instructions then follow by themselves unless the cover option is on, while hints
// follow only with ride switched on.
TEST_F(TranslatorStep, StackingAndFollowingComeFromTheAreaEffects) {
    struct Case {
        const char* area;
        std::optional<bool> stack_up;  // the area's switch
        std::optional<bool> ride;
        bool cover_on;                 // the profile option "translation_cover"
        bool want_stack, want_follow;
    } cases[] = {
        {"subtitles", {}, {}, false, true, true},
        {"subtitles", {}, {}, true, true, false},
        {"subtitles", false, {}, false, false, false},
        {"hints", {}, {}, false, false, false},
        {"hints", true, {}, false, true, false},
        {"hints", true, true, false, true, true},
        {"instructions", true, {}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area) + (c.cover_on ? " cover" : ""));
        world.settings([&](Config& s) {
            // Clears what the previous case set. An entry is then made only if a switch is given,
            // so the cases without switches run with no entry for the area.
            s.area_fx.clear();
            if (c.stack_up || c.ride) {
                s.area_fx[c.area].stack_up = c.stack_up;
                s.area_fx[c.area].ride = c.ride;
            }
            s.profile_opts.more["translation_cover"] = c.cover_on;
        });
        run(job(c.area, "Go"));
        ReadingResult::Line l = only_line();
        EXPECT_EQ(l.stack_up, c.want_stack);
        EXPECT_EQ(l.follow, c.want_follow);
    }
}

// The plain English is tidied, the English segments are not: "  Meet   LUCIA" becomes "Meet LUCIA"
// in en but keeps its spaces in en_segments. The run " lucia " is trimmed and matched without
// regard to case, and the text keeps its capitals.
TEST_F(TranslatorStep, TheMessageOfATranslatedLine) {
    TranslationJob j = job("subtitles", "  Meet   LUCIA \u27E6x\u27E7 now", 1500);
    const FrameBox box{0.1, 0.8, 0.5, 0.05};
    j.text_box = box;
    j.line_h = 0.04;
    j.runs = {{" lucia ", "#ff5c5c"}};
    // Fixes the wall clock at the start of the job, so the first-seen time can be checked as a
    // number: 1500 ms earlier is 1,700,000,098,500.
    clock.set_unix_ms(1'700'000'100'000);
    run(std::move(j));
    ReadingResult::Line l = only_line();
    const TranslationMessage& m = l.message;
    EXPECT_EQ(m.area, "subtitles");
    EXPECT_EQ(m.en, "Meet LUCIA \U0001F3AE now");
    EXPECT_EQ(shown(m.en_segments), "  Meet   [#ff5c5c|LUCIA] \U0001F3AE now");
    EXPECT_EQ(m.text_box, box);
    EXPECT_FALSE(m.game_box);
    EXPECT_EQ(m.line_h, 0.04);
    EXPECT_TRUE(m.slots.empty());
    EXPECT_EQ(m.slot_run, 0u);
    // First seen 1.5 s before the job started; the service took 40 ms.
    EXPECT_EQ(m.at, 1'700'000'100'000u - 1500u);
    EXPECT_EQ(l.seen_at, clock.now() - milliseconds(1540));
    EXPECT_EQ(l.job, 1u);
}

TEST_F(TranslatorStep, StatsTexts) {
    // A fresh line, stored in the memory.
    run(job("hints", "Go left", 160));
    EXPECT_EQ(only_line().message.stats, "1 lines · ready 200 ms after the English · saved to memory");
    // The same line again: from the memory, no service call.
    run(job("hints", "Go left", 10));
    ReadingResult::Line hit = only_line();
    EXPECT_EQ(hit.message.stats, "memory hit · ready 10 ms after the English");
    EXPECT_TRUE(hit.message.cached);
    EXPECT_EQ(services.asked().size(), 1u);

    // Language models also show their cost, with four decimals even at zero.
    for (const char* engine : {"claude", "openai"}) {
        world.settings([&](Config& s) { s.engine = engine; });
        // The engine's name makes each text new; a repeated one would come from the memory and
        // show no line count or cost.
        run(job("hints", std::string("Fresh ") + engine, 0));
        EXPECT_EQ(only_line().message.stats,
                  std::to_string(services.counted.lines_sent) + " lines, $0.0000 · ready 40 ms after the English · "
                                                                "saved to memory");
    }
    // Four decimals turn 0.01234 into $0.0123. The count is 4 because "Go left" and the two
    // "Fresh" lines were sent before; the memory hit did not count.
    services.counted.llm_cost = 0.01234;
    run(job("hints", "Priced", 0));
    EXPECT_TRUE(only_line().message.stats.starts_with("4 lines, $0.0123 · ready")) << "openai is still on";
}

TEST_F(TranslatorStep, SavedToMemoryOnlyWhenTheLineWasStored) {
    // The memory still holds the previous language: nothing is stored.
    world.handles.memory->with([&](TranslationMemory& m) { m = load_memory(world.tmp.path() / "db", "ar"); });
    // The line is still translated and shown; only the "saved to memory" part is missing from its
    // stats.
    run(job("hints", "Go right", 0));
    EXPECT_EQ(only_line().message.stats, "1 lines · ready 40 ms after the English");
}

TEST_F(TranslatorStep, TimingRowsAndTheMemorysCounters) {
    run(job("hints", "Timed", 100));
    run(job("__menu", "Menu text", 100));
    ASSERT_EQ(timings.size(), 3u);
    // The first line was seen 100 ms before its job and took 40 ms to translate, so it was ready
    // after 140 ms.
    EXPECT_EQ(timings[0], std::pair(kTimingTranslate, 40.0));
    EXPECT_EQ(timings[1], std::pair(kTimingReady, 140.0));
    EXPECT_EQ(timings[2], std::pair(kTimingTranslate, 40.0)) << "menu texts have no time to ready";
    // Seen at this very instant and answered by the memory, so it counts as a hit of 0 ms. The
    // menu text did count as a miss, which makes two misses with an average of 140 ms.
    run(job("hints", "Timed", 0));
    MemoryStats st = world.handles.memory->with([](TranslationMemory& m) { return memory_stats(m); });
    EXPECT_EQ(st.misses, 2u);
    EXPECT_EQ(st.hits, 1u);
    EXPECT_DOUBLE_EQ(st.avg_miss_ms, 140.0);
    EXPECT_DOUBLE_EQ(st.avg_hit_ms, 0.0);

    // Not counted while the memory is of another language.
    world.settings([](Config& s) { s.target_lang = "ar"; });
    run(job("hints", "Elsewhere", 0));
    MemoryStats after = world.handles.memory->with([](TranslationMemory& m) { return memory_stats(m); });
    EXPECT_EQ(after.misses, 2u);
}

// Works word by word after squeezing spaces and tabs: a word becomes the pad emoji only if it
// begins with the opening mark and ends with the closing one, whatever stands between them.
TEST(TranslatorTexts, DisplayEnglish) {
    struct Case {
        const char* en;
        const char* want;
    } cases[] = {
        {"  Press \u27E61\u27E7   to\tjump ", "Press \U0001F3AE to jump"},
        {"\u27E6+2\u27E7,", "\u27E6+2\u27E7,"},          // does not end with the closing mark
        {"x\u27E61\u27E7", "x\u27E61\u27E7"},            // does not begin with the opening mark
        {"\u27E6\u27E7", "\U0001F3AE"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(display_english(c.en), c.want) << c.en;
}

// Numbers count from 1, and a plus sign is accepted, so +1 is the first icon. A closed placeholder
// with no matching icon, be it 0, 3, a letter or nothing, becomes the pad emoji, while one that is
// never closed stays as text.
TEST(TranslatorTexts, IconPlaceholders) {
    const std::vector<std::string> icons = {"cross", "circle"};
    struct Case {
        const char* en;
        const char* want;
    } cases[] = {
        {"Press \u27E61\u27E7 to jump", "Press [icon:cross|] to jump"},
        {"\u27E62\u27E7\u27E6+1\u27E7", "[icon:circle|][icon:cross|]"},
        {"A \u27E63\u27E7 B", "A \U0001F3AE B"},   // no third icon
        {"A \u27E60\u27E7 B", "A \U0001F3AE B"},
        {"A \u27E6x\u27E7 B", "A \U0001F3AE B"},
        {"A \u27E6\u27E7 B", "A \U0001F3AE B"},
        {"A \u27E61 B", "A \u27E61 B"},            // never closed
        {"Plain", "Plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(split_icon_placeholders(c.en, icons)), c.want) << c.en;
    EXPECT_TRUE(split_icon_placeholders("", icons).empty());
    EXPECT_EQ(split_icon_placeholders("\u27E61\u27E7", icons).size(), 1u) << "no empty text segments around it";
}

// Each run colours one place, the first match in a segment without style. Since a coloured part
// counts as styled, a second run "go" finds the second "go". Places are found in the lower-cased
// text and must be carried back: in "İx Lucia!!" the name starts at byte 5 there but at byte 4 in
// the original. A match that begins in the middle of an original character colours nothing.
TEST(TranslatorTexts, ColourRuns) {
    struct Case {
        const char* what;
        Segs segments;
        std::vector<ColourRun> runs;
        const char* want;
    } cases[] = {
        {"exact", plain("Meet Lucia now"), {{"Lucia", "#f00"}}, "Meet [#f00|Lucia] now"},
        {"trimmed run", plain("Meet Lucia now"), {{"  Lucia ", "#f00"}}, "Meet [#f00|Lucia] now"},
        {"case-insensitive", plain("MEET LUCIA"), {{"lucia", "#f00"}}, "MEET [#f00|LUCIA]"},
        {"whole segment", plain("Lucia"), {{"Lucia", "#f00"}}, "[#f00|Lucia]"},
        {"one place per run", plain("go go"), {{"go", "#f00"}}, "[#f00|go] go"},
        {"two runs", plain("go go"), {{"go", "#f00"}, {"go", "#0f0"}}, "[#f00|go] [#0f0|go]"},
        {"styled segments are never searched", Segs{{"Lucia", "dim"}, {" Lucia", test::kNoStyle}},
         {{"Lucia", "#f00"}}, "[dim|Lucia] [#f00|Lucia]"},
        {"blank run", plain("a b"), {{"  ", "#f00"}}, "a b"},
        {"not there", plain("a b"), {{"c", "#f00"}}, "a b"},
        // Lower-casing "İ" gives two characters (i and a combining dot), three bytes for two.
        {"after a character that grows", plain("İx Lucia!!"), {{"LUCIA", "#f00"}}, "İx [#f00|Lucia]!!"},
        {"inside a character", plain("İx"), {{"\u0307X", "#f00"}}, "İx"},
        {"all of a character", plain("İx"), {{"i\u0307X", "#f00"}}, "[#f00|İx]"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(apply_colour_runs(c.segments, c.runs)), c.want) << c.what;
}

TEST(TranslatorTexts, InstantsAsUnixMilliseconds) {
    FakeClock clock(5'000, 1'700'000'000'000);
    EXPECT_EQ(instant_to_unix_ms(clock, clock.now() - milliseconds(250)), 1'700'000'000'000u - 250u);
    EXPECT_EQ(instant_to_unix_ms(clock, clock.now() + milliseconds(250)), 1'700'000'000'000u) << "a later instant is now";
    // The wall clock reads less than the line's age: 100 - 250 would be -150, which the unsigned
    // result cannot hold, so it becomes 0.
    clock.set_unix_ms(100);
    EXPECT_EQ(instant_to_unix_ms(clock, clock.now() - milliseconds(250)), 0u) << "it would be before 1970";
    clock.set_unix_ms(-5);
    EXPECT_EQ(instant_to_unix_ms(clock, clock.now()), 0u);
}

}  // namespace
}  // namespace quorin
