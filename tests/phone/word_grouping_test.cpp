// The phone screen's words into text blocks.
#include <gtest/gtest.h>

#include "core/phone/word_grouping.h"
#include "tests/phone/phone_fixtures.h"

namespace quorin {
namespace {

using test::word;
using Ws = std::vector<OcrWord>;

// Reduces the lines to their texts in the order returned, so one comparison with a list also pins
// how many blocks came out and in which order.
std::vector<std::string> texts(const std::vector<PhoneLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// A crop 1000 × 800 (titles above y 100, names right of x 180).
std::vector<PhoneLine> group(const Ws& words) { return group_phone_words(words, 1000, 800); }

TEST(GroupPhoneWords, WordsWithoutLettersOrDigitsGoFirst) {
    EXPECT_TRUE(group({word("\u2022", 10, 200, 8, 20), word("-", 30, 200, 8, 20), word(":)", 50, 200, 12, 20)}).empty());
    EXPECT_TRUE(group({}).empty());
    // The bullet has to leave before the box is measured: the box runs from x 30 to 140 (90 + 50),
    // so its width is 110. With the bullet it would start at x 10.
    const auto lines = group({word("\u2022", 10, 200, 8, 20), word("Hello", 30, 200, 50, 20), word("there", 90, 200, 50, 20)});
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"Hello there"}));
    EXPECT_EQ(lines[0].box, (PixelRect{30, 200, 110, 20}));
}

TEST(GroupPhoneWords, RowsByEngineLineOrByCentre) {
    // Two recognised lines whose words interleave in height.
    Ws words = {word("alpha", 0, 210, 50, 20, 1), word("bravo", 100, 230, 50, 20, 1),
                word("charlie", 50, 220, 50, 20, 2), word("delta", 150, 225, 50, 20, 2)};
    EXPECT_EQ(texts(group(words)), (std::vector<std::string>{"alpha bravo charlie delta"}));
    // Now the centres decide: alpha 220, charlie 230, delta 235, bravo 240. Charlie is 10 below
    // alpha and joins its row; delta is 15 below and starts the next one, which bravo joins.
    // Within a row the words go by x, hence bravo before delta.
    for (auto& w : words) w.line = 0;  // one recognised line: rows by centre (u = 20)
    EXPECT_EQ(texts(group(words)), (std::vector<std::string>{"alpha charlie bravo delta"}));

    // Engine lines are ordered by their mean centre, not by their number.
    const Ws swapped = {word("lower", 0, 300, 50, 20, 1), word("upper", 0, 200, 50, 20, 2)};
    EXPECT_EQ(texts(group(swapped)), (std::vector<std::string>{"upper", "lower"}));
}

TEST(GroupPhoneWords, RowsJoinTheFirstWordsCentre) {
    // u = 20: up to 10 below the row's first word joins, even when nearer another word.
    const auto rows_of = [](uint32_t third_y) {
        return group({word("alpha", 0, 200, 50, 20), word("bravo", 200, 210, 50, 20), word("charlie", 100, third_y, 50, 20)});
    };
    const auto joined = rows_of(210);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].text, "alpha charlie bravo");
    EXPECT_FALSE(joined[0].head_and_body);
    // Charlie's centre is now 221: one below bravo's 220 but 11 below alpha's 210. Alpha opened
    // the row, so charlie falls into a second row and is read last, still in the same block.
    const auto split = rows_of(211);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].text, "alpha bravo charlie");
    ASSERT_TRUE(split[0].head_and_body);
    EXPECT_EQ(split[0].head_and_body->body, "charlie");
}

TEST(GroupPhoneWords, UnitHeightIsTheUpperMiddleHeightAtLeastSix) {
    // Heights 4, 5, 5 give u = 6: rows 4 apart join a block, 5 apart do not.
    const Ws small = {word("Hello", 0, 200, 50, 4, 1), word("there", 0, 208, 50, 5, 2), word("again", 0, 218, 50, 5, 3)};
    // The upper middle height is 5, raised to 6. The 16 allowed at u = 20 scales to 4.8 here:
    // Hello ends at 204 and there starts at 208, a gap of 4; there ends at 213 and again starts at
    // 218, a gap of 5.
    EXPECT_EQ(texts(group(small)), (std::vector<std::string>{"Hello there", "again"}));
    // Heights 10 and 20 give u = 20: centres 10 apart share a row.
    const Ws mixed = {word("first", 0, 200, 50, 10), word("second", 60, 205, 50, 20)};
    const auto lines = group(mixed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].head_and_body);
}

TEST(GroupPhoneWords, RowsCloseUnderEachOtherFormOneBlock) {
    struct Case {
        uint32_t second_top;
        size_t blocks;
    } cases[] = {{236, 1}, {237, 2}, {210, 1}};  // u = 20: 16 below the bottom joins, 17 does not; overlap joins
    for (const auto& k : cases) {
        // Separate engine lines keep the two words in separate rows. In the overlapping case their
        // centres are just 10 apart, so by centre alone they would share a row and the block rule
        // would go untested.
        const Ws words = {word("Hello", 0, 200, 50, 20, 1), word("world", 0, k.second_top, 50, 20, 2)};
        EXPECT_EQ(group(words).size(), k.blocks) << k.second_top;
    }
}

TEST(GroupPhoneWords, BlockTextChecks) {
    struct Case {
        const char* text;
        bool kept;
    } cases[] = {
        {"Bob", true},  {"bob", false}, {"Bo", false}, {"B0b", false},
        {"Room 12", false}, {"Meet at 12 tomorrow", true}, {"Hello", true},
    };
    // The short cases differ from the kept "Bob" in one thing each: a small first letter, one
    // letter fewer, or a digit inside. A number is no bar in itself, as the longer sentence with
    // 12 shows.
    for (const auto& k : cases) {
        const auto lines = group({word(k.text, 100, 300, 80, 20)});
        EXPECT_EQ(lines.size(), k.kept ? 1u : 0u) << k.text;
        // A failed count does not stop the test, so the emptiness check keeps lines[0] from being
        // read when nothing came back.
        if (k.kept && !lines.empty()) {
            EXPECT_EQ(lines[0].text, k.text);
        }
    }
}

TEST(GroupPhoneWords, TitleIsTheTopBlockOfOneShortRow) {
    struct Case {
        const char* what;
        Ws words;
        std::vector<bool> titles;
    } cases[] = {
        {"one word at the top", {word("Lester", 100, 40, 80, 20), word("Hello there", 100, 300, 150, 20)}, {true, false}},
        {"one word lower down", {word("Lester", 100, 100, 80, 20), word("Hello there", 100, 300, 150, 20)}, {false, false}},
        {"five words",
         {word("one", 0, 40, 40, 20), word("two", 50, 40, 40, 20), word("three", 100, 40, 40, 20), word("four", 150, 40, 40, 20),
          word("five", 200, 40, 40, 20)},
         {false}},
        {"two rows", {word("Lester", 100, 40, 80, 20, 1), word("Crest", 100, 62, 80, 20, 2)}, {false}},
        {"block 0 dropped", {word("Room 12", 100, 20, 80, 20), word("Lester", 100, 60, 80, 20)}, {false}},
    };
    // In the two-row case the gap is 2, so both names form one block. In the last case Room 12
    // ends at 40 and Lester starts at 60, a gap of 20, so they are two blocks; the first is
    // dropped but still counts as the top one, and Lester gets no title.
    for (const auto& k : cases) {
        const auto lines = group(k.words);
        std::vector<bool> titles;
        for (const auto& l : lines) titles.push_back(l.title);
        EXPECT_EQ(titles, k.titles) << k.what;
    }
}

TEST(GroupPhoneWords, NameAboveAMessageSplitsOff) {
    struct Case {
        const char* what;
        const char* head;
        uint32_t x, head_w;
        bool split;
    } cases[] = {
        {"capitalised name", "Anna", 300, 60, true},
        {"full stop", "Anna.", 300, 60, false},
        {"small first letter", "anna", 300, 60, false},
        {"five words", "Anna Maria Lee Jo Bee", 300, 60, false},
        {"too wide against the message", "Anna", 300, 140, false},
        {"just narrow enough", "Anna", 300, 139, true},
        {"left of the avatar column", "Anna", 100, 60, false},
    };
    // The message is 200 wide, so the head may take less than 0.7 of it: 139 splits off and 140
    // does not. The gap of 4 between the rows keeps both in one block, whatever becomes of the
    // head.
    for (const auto& k : cases) {
        const Ws words = {word(k.head, k.x, 300, k.head_w, 20, 1), word("See you at the docks", k.x, 324, 200, 20, 2)};
        const auto lines = group(words);
        ASSERT_EQ(lines.size(), 1u) << k.what;
        const PhoneLine& l = lines[0];
        if (k.split) {
            EXPECT_EQ(l.name, std::optional<std::string>(k.head)) << k.what;
            EXPECT_EQ(l.text, "See you at the docks") << k.what;
            EXPECT_FALSE(l.head_and_body) << k.what;
        } else {
            EXPECT_FALSE(l.name) << k.what;
            ASSERT_TRUE(l.head_and_body) << k.what;
            EXPECT_EQ(l.head_and_body->body, "See you at the docks") << k.what;
            EXPECT_EQ(l.text, std::string(k.head) + " See you at the docks") << k.what;
        }
    }
}

TEST(GroupPhoneWords, TrailingShortWordsLeaveTheHead) {
    struct Case {
        Ws first_row;
        const char* head;
    } cases[] = {
        {{word("Anna", 300, 300, 40, 20, 1), word("x", 345, 300, 8, 20, 1)}, "Anna"},
        {{word("Anna", 300, 300, 40, 20, 1), word("12", 345, 300, 14, 20, 1)}, "Anna"},
        {{word("Jo", 300, 300, 20, 20, 1)}, "Jo"},
    };
    // A single letter or a number at the end of the first row is left out of the name. "Jo" is as
    // short as the "Bo" that is dropped as a block of its own, yet it holds as a name above a
    // message.
    for (const auto& k : cases) {
        Ws words = k.first_row;
        words.push_back(word("See you at the docks", 300, 324, 200, 20, 2));
        const auto lines = group(words);
        ASSERT_EQ(lines.size(), 1u) << k.head;
        EXPECT_EQ(lines[0].name, std::optional<std::string>(k.head));
    }
}

}  // namespace
}  // namespace quorin
