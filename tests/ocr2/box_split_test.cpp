#include <gtest/gtest.h>

#include "core/ocr/box_split.h"
#include "tests/ocr/ocr_test_util.h"
#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

using test::Sketch;
using test::texts_of;
using Texts = std::vector<std::string>;

const Rgba kScene{200, 200, 200, 255};
const Rgba kPanel{30, 30, 30, 255};

// «Hello» at x 100 … 200, y 40 … 60 (lh 20) on a panel 30 px larger each side
// left and right, 10 px above and below: the box (70, 30, 160, 40).
Sketch one_panel() {
    Sketch s(400, 150, kScene);
    s.fill({70, 30, 160, 40}, kPanel).listed("Hello", 100, 40, 100, 20);
    return s;
}
const PixelRect kOnePanelBox{70, 30, 160, 40};

TEST(SplitTextByBoxes, NoWords) {
    const Sketch s = one_panel();
    EXPECT_EQ(split_text_by_boxes(s.pic, {}, std::nullopt), std::nullopt);
    EXPECT_EQ(split_text_by_boxes(s.pic, {}, kOnePanelBox), std::nullopt);
}

TEST(SplitTextByBoxes, OneWordInItsPanel) {
    const Sketch s = one_panel();
    EXPECT_EQ(find_text_box_around_words(s.pic, 20, s.words), kOnePanelBox);
    EXPECT_EQ(find_text_box_around_words(s.pic, 20, {}), std::nullopt);
    const auto r = split_text_by_boxes(s.pic, s.words, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (BoxedText{s.words, kOnePanelBox, true}));
    // Without a panel there is nothing to keep.
    const Sketch flat(400, 150, kScene);
    EXPECT_EQ(split_text_by_boxes(flat.pic, s.words, std::nullopt), std::nullopt);
}

TEST(SplitTextByBoxes, RowGroupsFromTheLargest) {
    // The panel covers too few of all the words' rows to show beside them; the upper
    // group (tried first among equal sizes) stands on the scene; the lower group's
    // panel also holds a word of a group of its own, which is kept in input order.
    Sketch s(500, 300, kScene);
    s.fill({70, 190, 230, 80}, kPanel);
    s.listed("up1", 100, 20, 50, 20, 0).listed("up2", 160, 20, 50, 20, 0).listed("up3", 220, 20, 50, 20, 0);
    s.listed("lone", 100, 250, 50, 20, 2);
    s.listed("low1", 100, 200, 50, 20, 1).listed("low2", 160, 200, 50, 20, 1).listed("low3", 220, 200, 50, 20, 1);
    const auto r = split_text_by_boxes(s.pic, s.words, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->box_found);
    EXPECT_EQ(r->box_rect, (PixelRect{70, 190, 230, 80}));
    EXPECT_EQ(texts_of(r->words), (Texts{"lone", "low1", "low2", "low3"}));
    EXPECT_EQ(r->words[0].line, 2u);  // found words are copied as they are
}

TEST(SplitTextByBoxes, OneRowGroupIsOnlyTriedOnce) {
    // All words in one group on the scene: neither try finds a box.
    Sketch s(400, 150, kScene);
    s.listed("Hello", 100, 40, 60, 20).listed("there", 170, 45, 60, 20);
    EXPECT_EQ(split_text_by_boxes(s.pic, s.words, std::nullopt), std::nullopt);
}

TEST(SplitTextByBoxes, CloseToThePreviousBox) {
    // lh 20: x and y may move by 40, the width by 80. A box farther away gives way to
    // the rows under the previous box P (its words; height: the lowest taken bottom + lh − P.y).
    struct Case {
        const char* name;
        int dx, dy, dw;
        Texts under;  // empty: the found box stands
        int lowest;
    } cases[] = {
        {"same", 0, 0, 0, {}, 0},
        {"x by 2 lh", 40, 0, 0, {}, 0},
        {"x by 2 lh + 1", 41, 0, 0, {"Hello"}, 60},
        {"x back by 2 lh", -40, 0, 0, {}, 0},
        {"y by 2 lh", 0, 40, 0, {}, 0},
        {"y by 2 lh + 1", 0, 41, 0, {"below"}, 120},
        {"w by 4 lh", 0, 0, -80, {}, 0},
        {"w by 4 lh + 1", 0, 0, 81, {"Hello"}, 60},
    };
    // A second word lower down, on the scene, is a row group of its own.
    Sketch s = one_panel();
    s.listed("below", 120, 100, 60, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRect prev{kOnePanelBox.x + c.dx, kOnePanelBox.y + c.dy, kOnePanelBox.w + c.dw, kOnePanelBox.h};
        const auto r = split_text_by_boxes(s.pic, s.words, prev);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->box_found, c.under.empty());
        if (c.under.empty()) {
            EXPECT_EQ(r->box_rect, kOnePanelBox);
            EXPECT_EQ(texts_of(r->words), (Texts{"Hello"}));
        } else {
            EXPECT_EQ(r->box_rect, (PixelRect{prev.x, prev.y, prev.w, c.lowest + 20 - prev.y}));
            EXPECT_EQ(texts_of(r->words), c.under);
        }
    }
}

TEST(SplitTextByBoxes, RowsUnderThePreviousBox) {
    // Nothing found in a flat picture; the rows under P = (10, 10, 380, 20) are read:
    // centres 12, 12 and 21 share line 0 (within lh / 2 = 10 of the first), 35 starts
    // line 1, and 100 lies more than 2 lh below the lowest taken, which ends the walk.
    Sketch s(400, 150, kScene);
    s.listed("one", 200, 2, 10, 20).listed("far", 100, 90, 10, 20).listed("two", 50, 2, 10, 20);
    s.listed("four", 20, 25, 10, 20).listed("above", 100, 0, 10, 16).listed("three", 120, 11, 10, 20);
    s.listed("right", 390, 20, 10, 20).listed("farther", 60, 100, 10, 20);
    const PixelRect prev{10, 10, 380, 20};
    const auto r = split_text_by_boxes(s.pic, s.words, prev);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->box_found);
    EXPECT_EQ(texts_of(r->words), (Texts{"two", "three", "one", "four"}));
    std::vector<uint32_t> lines;
    for (const auto& w : r->words) lines.push_back(w.line);
    EXPECT_EQ(lines, (std::vector<uint32_t>{0, 0, 0, 1}));
    EXPECT_EQ(r->box_rect, (PixelRect{10, 10, 380, 45 + 20 - 10}));
}

TEST(SplitTextByBoxes, FirstRowTooFarBelowThePreviousTop) {
    // The only candidate is centred 3 lh + 1 below P's top: the walk ends at once.
    Sketch flat(400, 150, kScene);
    flat.listed("Hello", 100, 81, 100, 20);
    const PixelRect prev{50, 30, 200, 40};
    EXPECT_EQ(split_text_by_boxes(flat.pic, flat.words, prev), std::nullopt);
    // Exactly 3 lh below: taken.
    flat.words[0].y = 80;
    EXPECT_TRUE(split_text_by_boxes(flat.pic, flat.words, prev));
    // With a box found far from P, that box stands.
    const Sketch s = one_panel();
    const PixelRect away{200, 0, 100, 10};  // «Hello»'s centre x 150 lies outside it
    const auto r = split_text_by_boxes(s.pic, s.words, away);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (BoxedText{s.words, kOnePanelBox, true}));
}

}  // namespace
}  // namespace quorin
