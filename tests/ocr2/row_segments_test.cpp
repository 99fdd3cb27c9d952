/*
 * Checks how rows of words are split into segments by sentence ends and brightness, and how the
 * segments are weighted. The cases draw each word as a solid block, so its brightness is known
 * exactly, and compare texts and weights. The later tests pin down the parts that such a split
 * rests on: sentence ends, lower-case starts, the brightness of a word and the gathering of words
 * into engine lines.
 */
#include <gtest/gtest.h>

#include "core/ocr/row_segments.h"
#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

using test::Sketch;
using Segs = std::vector<TextSegment>;

Rgba grey(uint8_t v) { return {v, v, v, 255}; }

// Rows of words 20 high (lh 20), each row one engine line, each word a block of its
// row's brightness.
struct Rows {
    Sketch s{600, 200, grey(0)};
    uint32_t next_line = 0;
    // Each call uses a new engine line, even when two rows are close enough to be merged. It
    // returns a reference so that calls chain; the cases wrap the chain in std::move to avoid
    // copying the picture.
    Rows& row(std::vector<std::string> texts, int centre, uint8_t v) {
        int x = 10;
        for (auto& t : texts) {
            const int w = 12 * static_cast<int>(t.size());
            s.block(t, x, centre - 10, w, 20, grey(v), next_line);
            x += w + 10;
        }
        ++next_line;
        return *this;
    }
};

// A weight is the segment's brightness divided by that of the brightest one: 80 beside 100 gives
// 0.8. When a row of 200 joins one of 180 the segment counts as 200, so the row of 100 after it
// gets 0.5. With brightness 0 everywhere there is nothing to divide by and the weights stay 0.
// Fewer than two segments with letters give an empty result.
TEST(RowSegments, SentenceBreaksAndBrightness) {
    struct Case {
        const char* name;
        Rows rows;
        Segs out;
    } cases[] = {
        {"a sentence ends, the next begins in capitals",
         std::move(Rows().row({"It", "is", "over."}, 30, 200).row({"Then", "we", "go"}, 60, 200)),
         {{"It is over.", 1.0}, {"Then we go", 1.0}}},
        {"the next begins in lower case: one segment",
         std::move(Rows().row({"It", "is", "over."}, 30, 200).row({"then", "we", "go"}, 60, 200)), {}},
        {"no sentence end: one segment",
         std::move(Rows().row({"It", "is", "over"}, 30, 200).row({"Then", "we", "go"}, 60, 200)), {}},
        {"80 under 100 starts a segment whatever the text",
         std::move(Rows().row({"It", "is", "over"}, 30, 100).row({"then", "we", "go"}, 60, 80)),
         {{"It is over", 1.0}, {"then we go", 0.8}}},
        {"82 under 100 runs on", std::move(Rows().row({"It", "is", "over"}, 30, 100).row({"then", "we", "go"}, 60, 82)),
         {}},
        {"a brighter row raises the segment it joins",
         std::move(Rows()
                       .row({"It", "is", "over"}, 30, 180)
                       .row({"and", "done."}, 60, 200)
                       .row({"Now", "go"}, 90, 100)),
         {{"It is over and done.", 1.0}, {"Now go", 0.5}}},
        {"a segment without letters is dropped, one left",
         std::move(Rows().row({"Time", "left."}, 30, 200).row({"2:15"}, 60, 100)), {}},
        {"a black picture: the weights are the brightness values",
         std::move(Rows().row({"It", "is", "over."}, 30, 0).row({"Then", "we", "go"}, 60, 0)),
         {{"It is over.", 0.0}, {"Then we go", 0.0}}},
        {"texts are cleaned", std::move(Rows().row({"Its", "over."}, 30, 200).row({"Dont", "go"}, 60, 100)),
         {{"Its over.", 1.0}, {"Don't go", 0.5}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(group_rows_into_segments(c.rows.s.pic, c.rows.s.words), c.out);
    }
}

TEST(RowSegments, MergedRows) {
    // Centres 30, 38 (0.4 lh apart: one row) and 46 (0.4 lh below the second but 0.8
    // below the first: a row of its own).
    Rows r;
    r.row({"Hello", "there."}, 30, 200).row({"Fine."}, 38, 200).row({"Go", "now"}, 46, 200);
    // "Fine." starts at x 10 like "Hello" but is read after "there.", so a merged row keeps its
    // engine lines one after the other instead of sorting all its words by x.
    EXPECT_EQ(group_rows_into_segments(r.s.pic, r.s.words), (Segs{{"Hello there. Fine.", 1.0}, {"Go now", 1.0}}));
    // One word, or all words on one merged row: nothing.
    Rows one;
    one.row({"Hello"}, 30, 200);
    EXPECT_TRUE(group_rows_into_segments(one.s.pic, one.s.words).empty());
    Rows flat;
    // Centres 5 px apart make one row, and within a row neither the sentence end nor the drop from
    // 200 to 100 starts a segment.
    flat.row({"Hello", "there."}, 30, 200).row({"Then"}, 35, 100);
    EXPECT_TRUE(group_rows_into_segments(flat.s.pic, flat.s.words).empty());
}

TEST(RowSegments, SentenceEndsAndLowerCaseStarts) {
    struct Case {
        const char* word;
        bool ends, lower;
    } cases[] = {
        {"so.\u201D", true, true},   {"Wait...", true, false}, {"(right)", false, true}, {"end?\"')", true, true},
        {"stop!", true, true},       {"well\u2026", true, true}, {"'Cause", false, false}, {"123", false, false},
        {"", false, false},          {"\"'", false, false},    {"\u00E9clair", false, true}, {"\u00C9lan", false, false},
        {"1st", false, true},        {"over:", false, true},
    };
    // Closing quotes and brackets after the punctuation are passed over when looking for a
    // sentence end. The first letter decides the case, whatever stands before it: "1st" starts in
    // lower case, "'Cause" does not, and a word without letters does not either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ends_sentence(c.word), c.ends);
        EXPECT_EQ(begins_lower_case(c.word), c.lower);
    }
}

TEST(RowSegments, WordBrightness) {
    Sketch s(40, 20, grey(10));
    s.fill({0, 0, 10, 9}, grey(200)).fill({0, 9, 10, 1}, {30, 250, 20, 255});  // 90 of 100 at 200, 10 at 250
    // Sorted upwards, the 90 pixels of 200 fill indices 0 to 89, so index 90 is the first of 250.
    // That colour is {30, 250, 20}: the brightest channel counts, not an average.
    EXPECT_EQ(word_brightness(s.pic, OcrWord{"a", 0, 0, 10, 10}), 250u);      // index 90 of 100
    EXPECT_EQ(word_brightness(s.pic, OcrWord{"a", 0, 0, 10, 9}), 200u);
    EXPECT_EQ(word_brightness(s.pic, OcrWord{"a", 35, 15, 100, 100}), 10u);   // cut at the edges
    EXPECT_EQ(word_brightness(s.pic, OcrWord{"a", 40, 0, 10, 10}), 0u);       // outside
    // A box without area and an empty picture both give 0.
    EXPECT_EQ(word_brightness(s.pic, OcrWord{"a", 5, 5, 0, 10}), 0u);
    EXPECT_EQ(word_brightness(RgbaView(), OcrWord{"a", 0, 0, 10, 10}), 0u);
}

TEST(LineRows, BoundsForm) {
    const std::vector<OcrWord> words = {{"c", 50, 12, 10, 8, 3}, {"a", 30, 10, 10, 10, 1}, {"b", 5, 8, 10, 20, 3},
                                        {"d", 50, 10, 10, 10, 1}, {"e", 30, 11, 10, 10, 1}};
    const auto rows = line_rows_by_bounds(words);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].words, (std::vector<size_t>{1, 4, 3}));  // line 1, by x, ties in input order
    EXPECT_EQ(rows[0].top, 10);
    EXPECT_EQ(rows[0].bottom, 21);
    EXPECT_EQ(rows[0].left, 30);
    EXPECT_EQ(rows[1].words, (std::vector<size_t>{2, 0}));
    EXPECT_EQ(rows[1].top, 8);
    EXPECT_EQ(rows[1].bottom, 28);
    EXPECT_EQ(rows[1].left, 5);
    EXPECT_TRUE(line_rows_by_bounds({}).empty());
}

}  // namespace
}  // namespace quorin
