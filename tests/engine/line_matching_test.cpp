// Line places of one area across messages: slots kept, a line back after a
// short flicker, new runs, and the comparison of lines.
#include <gtest/gtest.h>

#include "core/engine/line_matching.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// Feeds messages, as lists of lines with made-up times, to match_lines and checks the slot given
// to each line and the number of the run. The steps of a scenario share one SlotList, so every
// step is judged against what the earlier ones left in it and their order matters. Two further
// tests look at the list itself, for the time at which a line left, and at the keys by which lines
// are compared.
struct Step {
    Lines lines;
    int64_t at_ms;                  // since the first message
    std::vector<uint32_t> slots;    // expected
    uint64_t run;                   // expected
};

struct Scenario {
    const char* what;
    std::vector<Step> steps;
};

// Its key has 25 letters, so the misread "dacks" changes one letter in 25 and still counts as the
// same line.
const std::string kLong = "Meet me at the docks after dark";  // 31 characters

TEST(MatchLines, Scenarios) {
    const Scenario scenarios[] = {
        {"first message starts run 1; a line that stays keeps its slot, a new one takes the next",
         {{{"A", "B"}, 0, {0, 1}, 1}, {{"B", "C"}, 100, {1, 2}, 1}}},
        {"a slight misread keeps the slot",
         {{{kLong}, 0, {0}, 1}, {{"Meet me at the dacks after dark"}, 100, {0}, 1}}},
        {"a line being typed out keeps its slot from 8 characters on",
         {{{kLong}, 0, {0}, 1}, {{"Meet me at"}, 100, {0}, 1}}},  // key "meetmeat"
        {"with 7 characters it is another line: new run",
         {{{kLong}, 0, {0}, 1}, {{"Meet me a"}, 100, {0}, 2}}},
        {"back 1.4 s after it left: its old slot, in the second pass",
         {{{"A", kLong}, 0, {0, 1}, 1}, {{"A"}, 100, {0}, 1}, {{"A", kLong}, 1500, {0, 1}, 1}}},
        {"back 1.5 s after it left: freed, and as the only line a new run at slot 0",
         {{{"A", kLong}, 0, {0, 1}, 1}, {{"A"}, 100, {0}, 1}, {{kLong}, 1600, {0}, 2}}},
        {"a message that shares nothing starts a new run from slot 0",
         {{{"A", "B", "C"}, 0, {0, 1, 2}, 1}, {{"X", "Y"}, 100, {0, 1}, 2}}},
        {"a line without letters or digits never matches",
         {{{"A", "..."}, 0, {0, 1}, 1}, {{"A", "..."}, 100, {0, 2}, 1}}},
        {"a message of only such a line starts a new run",
         {{{"..."}, 0, {0}, 1}, {{"..."}, 100, {0}, 2}}},
        {"keys ignore case, spacing and punctuation",
         {{{"Go, now!"}, 0, {0}, 1}, {{"GO NOW"}, 100, {0}, 1}}},
        {"inner free slots stay so the others keep their numbers",
         {{{"A", "B", "C"}, 0, {0, 1, 2}, 1}, {{"A", "C"}, 100, {0, 2}, 1}, {{"A", "C", "D"}, 1700, {0, 2, 3}, 1}}},
        {"an empty message starts a new run",
         {{{"A"}, 0, {0}, 1}, {{}, 100, {}, 2}, {{"A"}, 200, {0}, 3}}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        // match_lines changes the list it is given. A list carried over from the scenario before
        // would hold old slots and a run above 0, and the expected first run of 1 would fail.
        SlotList list;
        const Clock::TimePoint start{std::chrono::seconds(500)};
        for (size_t i = 0; i < sc.steps.size(); ++i) {
            const Step& st = sc.steps[i];
            // at_ms counts from the first message, not from the step before: a line missing at 100
            // and back at 1500 was away for 1400 ms.
            SlotMatch m = match_lines(list, st.lines, start + milliseconds(st.at_ms));
            EXPECT_EQ(m.slots, st.slots) << "step " << i;
            EXPECT_EQ(m.run, st.run) << "step " << i;
        }
    }
}

TEST(MatchLines, SlotsRememberWhenTheirLineLeft) {
    SlotList list;
    const Clock::TimePoint t0{std::chrono::seconds(10)};
    match_lines(list, {"A", "B", "C"}, t0);
    match_lines(list, {"A"}, t0 + milliseconds(200));
    // B and C are missing from the second message, but their slots are held for a possible return.
    ASSERT_EQ(list.slots.size(), 3u);
    EXPECT_EQ(list.slots[1].gone_at, t0 + milliseconds(200));
    EXPECT_EQ(list.slots[2].gone_at, t0 + milliseconds(200));
    // Still gone a little later: the time it left stays.
    match_lines(list, {"A"}, t0 + milliseconds(900));
    EXPECT_EQ(list.slots[1].gone_at, t0 + milliseconds(200));
    // 1.5 s after they left, both are freed and the free tail goes.
    match_lines(list, {"A"}, t0 + milliseconds(1700));
    ASSERT_EQ(list.slots.size(), 1u);
    // The slot keeps the line as written; its key would be "a". An empty gone_at means that the
    // line is present.
    EXPECT_EQ(list.slots[0], (Slot{"A", std::nullopt}));
}

TEST(MatchLines, KeysKeepLettersAndDigitsOfEveryScript) {
    // Lower case applies beyond ASCII (Ç becomes ç), and × is dropped as a sign while ½ counts as
    // a number.
    EXPECT_EQ(line_match_key("Ça va? 2 ×3 ½"), "çava23½");
    EXPECT_EQ(line_match_key("سلام، دوست"), "سلامدوست");
    EXPECT_EQ(line_match_key("ª²"), "ª²") << "U+00AA and U+00B2 are the first kept";
    // U+00A9 and U+00B1 come directly before the two characters kept above, so this pins the other
    // side of both borders.
    EXPECT_EQ(line_match_key("©±"), "");
    EXPECT_EQ(line_match_key("STRASSE"), "strasse");
}

}  // namespace
}  // namespace quorin
