#include <gtest/gtest.h>

#include <cmath>

#include "core/ocr/centred_words.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::texts_of;
using Words = std::vector<OcrWord>;
using Texts = std::vector<std::string>;

OcrWord w(std::string text, uint32_t x, uint32_t width, uint32_t h = 20, uint32_t line = 0) {
    return OcrWord{std::move(text), x, 50, width, h, line, 1.0};
}

// Frame 1000 px wide, area at the frame's left edge unless said.
TEST(CentredWords, ClusterGap) {
    // A centred word and a wide one to its right, `gap` px apart: joined, the block is off
    // centre and nothing is kept; apart, the side cluster goes and the centred word stays.
    struct Case {
        uint32_t h, gap;
        bool joined;
    } cases[] = {{8, 24, true}, {8, 25, false}, {4, 24, true}, {10, 30, true}, {10, 31, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " / " + std::to_string(c.gap));
        const Words words = {w("Hello", 440, 120, c.h), w("side", 560 + c.gap, 400, c.h)};
        EXPECT_EQ(texts_of(keep_centred_words(words, 0, 1000)), c.joined ? Texts{} : Texts{"Hello"});
    }
}

TEST(CentredWords, Centring) {
    struct Case {
        const char* name;
        Words words;
        double x_offset;
        Texts kept;
    } cases[] = {
        {"one word 0.05 off", {w("Hello", 500, 100)}, 0, {}},
        {"one word 0.03 off", {w("Hello", 480, 100)}, 0, {"Hello"}},
        {"one word 0.03 off the other way", {w("Hello", 420, 100)}, 0, {"Hello"}},
        {"a label at the far left goes; input order kept",
         {w("there", 510, 60), w("MAP", 10, 50), w("Hello", 430, 70)}, 0, {"there", "Hello"}},
        {"leaning left: the first cluster goes", {w("left", 260, 40), w("right", 450, 110)}, 0, {"right"}},
        {"leaning right: the last cluster goes", {w("left", 440, 110), w("right", 700, 40)}, 0, {"left"}},
        {"the area's offset counts", {w("Hello", 150, 100)}, 300, {"Hello"}},
        {"without it the word is off centre", {w("Hello", 150, 100)}, 0, {}},
        {"every cluster at the sides", {w("a", 10, 50), w("b", 900, 50)}, 0, {}},
        // A wide block left of centre with a small word at the side: kept when the word's
        // middle lies 0.25 off centre (the two are centred together), dropped beyond.
        {"a side cluster 0.25 off is kept", {w("wide", 200, 500, 8), w("b", 740, 20, 8)}, 0, {"wide", "b"}},
        {"a side cluster further off is not", {w("wide", 200, 500, 8), w("b", 741, 20, 8)}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts_of(keep_centred_words(c.words, c.x_offset, 1000)), c.kept);
    }
}

TEST(CentredWords, KeptWordsAreWhole) {
    const Words words = {w("b", 520, 40, 20, 3), w("a", 440, 60, 20, 7)};
    EXPECT_EQ(keep_centred_words(words, 0, 1000), words);
}

TEST(CentredWords, NoFrame) {
    const Words words = {w("Hello", 450, 100)};
    EXPECT_TRUE(keep_centred_words(words, 0, 0).empty());
    EXPECT_TRUE(keep_centred_words(words, 0, -5).empty());
    EXPECT_TRUE(keep_centred_words(words, 0, std::nan("")).empty());
    EXPECT_TRUE(keep_centred_words(words, std::nan(""), 1000).empty());
    EXPECT_TRUE(keep_centred_words({}, 0, 1000).empty());
}

}  // namespace
}  // namespace quorin
