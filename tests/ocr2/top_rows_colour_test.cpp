#include <gtest/gtest.h>

#include "core/ocr/top_rows.h"
#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

using test::Sketch;

const Rgba kGround{20, 20, 30, 255};
const Rgba kRed{220, 40, 40, 255};

// «JOHN: Come here» on one row; the tag and the rest each in one colour.
Sketch tag_line(Rgba tag, Rgba rest) {
    Sketch s(300, 40, kGround);
    s.block("JOHN:", 10, 10, 50, 20, tag).block("Come", 70, 10, 40, 20, rest).block("here", 120, 10, 40, 20, rest);
    return s;
}

TEST(ColouredSpeakerTag, AgainstTheRestOfTheRow) {
    struct Case {
        const char* name;
        Rgba rest;
        std::optional<std::string> colour;
    } cases[] = {
        {"white rest", test::kWhite, "#dc2828"},
        {"the same red", kRed, std::nullopt},
        {"a channel 24 apart", {220, 64, 40, 255}, std::nullopt},
        {"a channel 25 apart", {220, 65, 40, 255}, "#dc2828"},
        {"spread 14 below the tag's", {206, 40, 40, 255}, std::nullopt},
        {"spread 15 below the tag's", {205, 40, 40, 255}, "#dc2828"},
        {"rest too dark to measure", {140, 140, 140, 255}, "#dc2828"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sketch s = tag_line(kRed, c.rest);
        const auto tag = coloured_speaker_tag(s.pic, s.words);
        ASSERT_EQ(tag.has_value(), c.colour.has_value());
        if (tag) {
            EXPECT_EQ(*tag, (ColouredTag{"JOHN:", *c.colour}));
        }
    }
}

TEST(ColouredSpeakerTag, TagColourItself) {
    struct Case {
        const char* name;
        Rgba tag;
        bool reported;
    } cases[] = {
        {"spread 21", {200, 179, 179, 255}, false},
        {"spread 22", {200, 178, 178, 255}, true},
        {"white", test::kWhite, false},
        {"too dark to count", {149, 10, 10, 255}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sketch s = tag_line(c.tag, test::kWhite);
        EXPECT_EQ(coloured_speaker_tag(s.pic, s.words).has_value(), c.reported);
    }
}

TEST(ColouredSpeakerTag, RowShapes) {
    // Alone on its row: reported.
    Sketch alone(200, 40, kGround);
    alone.block("JOHN:", 10, 10, 50, 20, kRed);
    EXPECT_EQ(coloured_speaker_tag(alone.pic, alone.words), (ColouredTag{"JOHN:", "#dc2828"}));

    // A top row without a tag: nothing, whatever the colours.
    Sketch none(300, 40, kGround);
    none.block("Come", 10, 10, 50, 20, kRed).block("here", 70, 10, 40, 20, test::kWhite);
    EXPECT_EQ(coloured_speaker_tag(none.pic, none.words), std::nullopt);

    // A two-word tag measured over both words; only the top row is read, and at most
    // four words after the tag: a fifth, white one does not make the red rest look white.
    Sketch two(600, 80, kGround);
    two.block("Mary", 10, 10, 40, 20, kRed).block("Jane:", 55, 10, 45, 20, kRed);
    for (int i = 0; i < 4; ++i) two.block("word", 110 + 50 * i, 10, 40, 20, kRed);
    two.block("tail", 310, 10, 200, 20, test::kWhite).block("BOB:", 10, 50, 40, 20, {40, 200, 40, 255});
    EXPECT_EQ(coloured_speaker_tag(two.pic, two.words), std::nullopt);
    two.fill({110, 10, 190, 20}, test::kWhite);  // the four words white: the tag stands out
    EXPECT_EQ(coloured_speaker_tag(two.pic, two.words), (ColouredTag{"Mary Jane:", "#dc2828"}));

    // Eleven bright pixels of the tag are too few; twelve are enough.
    for (int n : {11, 12}) {
        SCOPED_TRACE(n);
        Sketch dots(200, 40, kGround);
        dots.listed("JOHN:", 10, 10, 50, 20).block("hi", 70, 10, 40, 20, test::kWhite);
        for (int i = 0; i < n; ++i) dots.fill({12 + 3 * i, 15, 1, 1}, kRed);
        EXPECT_EQ(coloured_speaker_tag(dots.pic, dots.words).has_value(), n == 12);
    }
}

TEST(BrightTextColour, PixelsUsed) {
    // 100 bright pixels: the brightest 40 are used, and their medians mix the 20
    // brightest (A) with 20 of the others (B).
    const Rgba a{250, 250, 100, 255}, b{200, 150, 150, 255};
    Sketch s(100, 10, kGround);
    s.fill({0, 0, 20, 1}, a).fill({0, 1, 80, 1}, b);
    const PixelRect all{0, 0, 100, 10};
    EXPECT_EQ(bright_text_colour(s.pic, std::span(&all, 1)), (TextColour{250, 250, 150}));
    // 30 bright pixels: 12 used.
    Sketch t(100, 10, kGround);
    t.fill({0, 0, 6, 1}, a).fill({0, 1, 24, 1}, b);
    EXPECT_EQ(bright_text_colour(t.pic, std::span(&all, 1)), (TextColour{250, 250, 150}));
    // Below 150 on every channel nothing counts.
    Sketch dim(100, 10, {149, 149, 149, 255});
    EXPECT_EQ(bright_text_colour(dim.pic, std::span(&all, 1)), std::nullopt);
}

TEST(BrightTextColour, RectanglesAreCutAtThePictureEdge) {
    Sketch s(40, 20, kRed);
    const std::vector<PixelRect> past = {{30, 10, 100, 100}};     // 10 × 10 inside
    const std::vector<PixelRect> outside = {{40, 0, 10, 10}, {0, 20, 10, 10}, {-20, -20, 10, 10}};
    const std::vector<PixelRect> corner = {{-2, -2, 5, 5}};       // 3 × 3 inside: 9 pixels
    EXPECT_EQ(bright_text_colour(s.pic, past), (TextColour{220, 40, 40}));
    EXPECT_EQ(bright_text_colour(s.pic, outside), std::nullopt);
    EXPECT_EQ(bright_text_colour(s.pic, corner), std::nullopt);
    EXPECT_EQ(bright_text_colour(RgbaView(), past), std::nullopt);
}

TEST(ColourText, Form) {
    EXPECT_EQ(colour_text({255, 128, 0}), "#ff8000");
    EXPECT_EQ(colour_text({-3, 300, 10}), "#00ff0a");
    EXPECT_EQ(colour_spread({10, 200, 50}), 190);
}

}  // namespace
}  // namespace quorin
