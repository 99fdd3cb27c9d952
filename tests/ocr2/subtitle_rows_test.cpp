/*
 * Checks how subtitle rows are picked out of recognised words by climbing from the lowest suitable
 * row near the bottom of the area. Helpers place words by the centre of their row, and distances
 * are measured in L, the line height taken from the words. The cases sit on both sides of each
 * limit and compare the kept texts with the line numbers given to them. Separate tests cover the
 * check for English text and the height measures behind L.
 */
#include <gtest/gtest.h>

#include "core/ocr/subtitle_rows.h"
#include "core/ocr/word_heights.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::texts_of;
using Words = std::vector<OcrWord>;
using Texts = std::vector<std::string>;

// Words of one row centred on `centre` (height h), from x, each 10 px a character.
Words row(const Texts& texts, uint32_t x, double centre, uint32_t h = 20) {
    Words out;
    // The cast drops the fraction: centre 159.5 gives y 149, so the word is really centred on 159.
    // The centre must be at least h / 2, as y is unsigned.
    const auto y = static_cast<uint32_t>(centre - h / 2.0);
    for (const auto& t : texts) {
        // The input line is 99 for every word, so the small line numbers expected later can only
        // come from the collector.
        out.push_back(OcrWord{t, x, y, static_cast<uint32_t>(t.size()) * 10, h, 99, 1.0});
        x += static_cast<uint32_t>(t.size()) * 10 + 10;
    }
    return out;
}
// One word spanning left … right.
Words span(const std::string& text, uint32_t left, uint32_t right, double centre) {
    // The right edge must not be less than the left one, or the unsigned width wraps around.
    return {OcrWord{text, left, static_cast<uint32_t>(centre - 10), right - left, 20, 99, 1.0}};
}
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint32_t> lines_of(const Words& words) {
    std::vector<uint32_t> out;
    for (const auto& w : words) out.push_back(w.line);
    return out;
}

// L is 20 throughout (all words 20 high); bottom 200, so the lowest row must be
// centred at 160 or lower.
constexpr double kBottom = 200;

TEST(SubtitleRows, OneRowLeftToRight) {
    Words words = row({"Come", "here", "now"}, 100, 170);
    // With the outer words swapped, the expected order can only come from sorting by x.
    std::swap(words[0], words[2]);
    const Words out = collect_subtitle_rows_from_bottom(words, kBottom);
    EXPECT_EQ(texts_of(out), (Texts{"Come", "here", "now"}));
    EXPECT_EQ(lines_of(out), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(SubtitleRows, ClimbingUp) {
    struct Case {
        const char* name;
        Words words;
        Texts texts;
        std::vector<uint32_t> lines;
    } cases[] = {
        {"two rows 1.2 L apart", row({"Come", "here"}, 100, 170) + row({"right", "now"}, 100, 146),
         {"right", "now", "Come", "here"}, {0, 0, 1, 1}},
        {"a row within 0.9 L joins the row below", row({"Come", "here"}, 100, 170) + row({"right", "now"}, 300, 155),
         {"Come", "here", "right", "now"}, {0, 0, 0, 0}},
        {"joined rows are one row by x", row({"Come", "here"}, 100, 170) + row({"right", "now"}, 120, 155),
         {"Come", "right", "here", "now"}, {0, 0, 0, 0}},
        {"a gap of 2.4 L is taken", span("Hello", 100, 500, 170) + span("there", 100, 500, 122),
         {"there", "Hello"}, {0, 1}},
        {"a gap over 2.4 L ends the climb", span("Hello", 100, 500, 170) + span("there", 100, 500, 121),
         {"Hello"}, {0}},
        {"a label 3 L up ends it; rows above are left out",
         row({"Come", "here"}, 100, 170) + row({"right", "now"}, 100, 146) + row({"MENU"}, 100, 86) +
             row({"fits", "here"}, 100, 62),
         {"right", "now", "Come", "here"}, {0, 0, 1, 1}},
        {"a narrow row centred over a wide one", span("Hello", 100, 500, 170) + span("there", 250, 350, 140),
         {"there", "Hello"}, {0, 1}},
        {"as wide, shifted by 3 L", span("Hello", 100, 500, 170) + span("there", 160, 560, 140), {"there", "Hello"},
         {0, 1}},
        {"as wide, shifted by more: not taken, nor what is above",
         span("Hello", 100, 500, 170) + span("there", 161, 561, 140) + span("again", 100, 500, 110), {"Hello"}, {0}},
        {"numbers never serve as the base", row({"12", "x", "3"}, 100, 190) + row({"Come", "here"}, 100, 165),
         {"Come", "here"}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Words out = collect_subtitle_rows_from_bottom(c.words, kBottom);
        EXPECT_EQ(texts_of(out), c.texts);
        EXPECT_EQ(lines_of(out), c.lines);
    }
}

// The three readers cover different bands above the bottom of 200. The plain one takes a lowest
// row up to 40 px away and the raised one up to 80. The English check starts just beyond 40, where
// the plain one stops, and ends at 92, so centre 108 passes and 107 does not.
TEST(SubtitleRows, DistanceFromTheBottom) {
    struct Case {
        const char* name;
        double centre;
        bool from_bottom, raised, english;
    } cases[] = {
        {"2 L up", 160, true, true, false},
        {"just over 2 L up", 159.5, false, true, true},
        {"3 L up", 140, false, true, true},
        {"4 L up", 120, false, true, true},
        {"just over 4 L up", 119, false, false, true},
        {"4.6 L up", 108, false, false, true},
        {"just over 4.6 L up", 107, false, false, false},
        {"5 L up", 100, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Words words = row({"Come", "here", "now"}, 100, c.centre);
        EXPECT_EQ(!collect_subtitle_rows_from_bottom(words, kBottom).empty(), c.from_bottom);
        const Words raised = collect_subtitle_rows_raised(words, kBottom);
        EXPECT_EQ(!raised.empty(), c.raised);
        if (!raised.empty()) {
            EXPECT_EQ(texts_of(raised), (Texts{"Come", "here", "now"}));
        }
        EXPECT_EQ(bottom_rows_look_english(words, kBottom), c.english);
    }
    EXPECT_TRUE(collect_subtitle_rows_from_bottom({}, kBottom).empty());
    EXPECT_TRUE(collect_subtitle_rows_raised({}, kBottom).empty());
    EXPECT_FALSE(bottom_rows_look_english({}, kBottom));
}

// Short scraps and numbers in front of a tag are dropped, down to a word with empty text. "I"
// stays although it is as short as "x", and so does "OK".
TEST(SubtitleRows, JunkBeforeASpeakerTag) {
    struct Case {
        Texts in, out;
    } cases[] = {
        {{"x", "12", "JOHN:", "Come", "here"}, {"JOHN:", "Come", "here"}},
        {{"I", "JOHN:", "hi", "there"}, {"I", "JOHN:", "hi", "there"}},
        {{"OK", "JOHN:", "hi", "there"}, {"OK", "JOHN:", "hi", "there"}},
        {{"JOHN:", "Come", "here"}, {"JOHN:", "Come", "here"}},
        {{"-", "", "JOHN:", "Come", "here"}, {"JOHN:", "Come", "here"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in[0] + " …");
        EXPECT_EQ(texts_of(collect_subtitle_rows_from_bottom(row(c.in, 100, 170), kBottom)), c.out);
    }
}

// One suitable word is enough: "go" carries the row with "R2D2", while two words mixing letters
// and digits fail. Single letters do not count even in brackets, and a row of consonants alone
// fails despite its length.
TEST(SubtitleRows, RowsThatReadAsEnglish) {
    struct Case {
        Texts texts;
        bool english;
    } cases[] = {
        {{"Come", "here"}, true},       {{"x", "12", "3"}, false}, {{"(a)", "b"}, false},
        {{"R2D2", "go"}, true},         {{"R2D2", "C3PO"}, false}, {{"...ok!"}, true},
        {{"zxcvbnm", "bcdfgh"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts[0]);
        const Words words = row(c.texts, 0, 50);
        SubtitleRow r;
        // Just the word indices are filled in, last word first, so the answer has to come from the
        // words and not from their order or the row's bounds. Testing before the decrement lets
        // the unsigned index reach 0 without wrapping.
        for (size_t i = words.size(); i-- > 0;) r.words.push_back(i);  // any order
        EXPECT_EQ(row_reads_as_english(r, words), c.english);
    }
}

TEST(SubtitleRows, LineHeight) {
    // Words 4 high count as 6: rows 5 apart (beyond 0.5 L, within 0.9 L) share a line.
    const Words low = row({"Come", "here"}, 100, 195, 4) + row({"right", "now"}, 100, 190, 4);
    // With L 6 the limit for sharing a line is 5.4 px, which the 5 px between the rows meets. With
    // L 4 it would be 3.6 and there would be two lines.
    EXPECT_EQ(lines_of(collect_subtitle_rows_from_bottom(low, kBottom)), (std::vector<uint32_t>{0, 0, 0, 0}));
    // The 90th percentile: of 10 heights the one at index 9 (the tallest), of 20 the
    // one at index 18, so a single tall misread among 20 words leaves L alone.
    Words words;
    // The one height of 200 sorts to index 9 of 10 and is picked. After ten more words of 20 it
    // sits at index 19, past the one read.
    for (uint32_t i = 0; i < 10; ++i) words.push_back(OcrWord{"w", 0, 0, 1, i == 3 ? 200u : 20u});
    EXPECT_EQ(tall_height(words), 200u);
    for (uint32_t i = 0; i < 10; ++i) words.push_back(OcrWord{"w", 0, 0, 1, 20});
    EXPECT_EQ(tall_height(words), 20u);
    EXPECT_EQ(tall_height({}), 0u);
    // Of two heights the larger is the median.
    EXPECT_EQ(median_height({OcrWord{"a", 0, 0, 1, 3}, OcrWord{"b", 0, 0, 1, 9}}), 9u);
}

}  // namespace
}  // namespace quorin
