#include <gtest/gtest.h>

#include "core/ocr/highlighted_words.h"
#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

using test::Sketch;
using Runs = std::vector<HighlightRun>;

const Rgba kGround{110, 110, 110, 255};  // neither dark nor bright
const Rgba kYellow{250, 220, 30, 255};
const Rgba kRed{220, 40, 40, 255};
const Rgba kOrange{255, 100, 20, 255};

// Words 40 px wide with 10 px between them, drawn with a dark outline unless said.
struct Line {
    Sketch s{400, 40, kGround};
    int x = 10;
    Line& word(std::string text, Rgba ink, bool outline = true, int width = 40) {
        s.word(std::move(text), x, 10, width, 20, ink, outline);
        x += width + 10;
        return *this;
    }
};

TEST(HighlightedWords, Runs) {
    struct Case {
        const char* name;
        Line line;
        Runs runs;
    } cases[] = {
        {"white letters, black outline", std::move(Line().word("Go", test::kWhite).word("now", test::kWhite)), {}},
        {"yellow, scaled so its brightest channel is 255",
         std::move(Line().word("Press", test::kWhite).word("gold", kYellow)), {{"gold", "#ffe01e"}}},
        {"scaled to 254 where M × f falls short of 255",
         std::move(Line().word("dim", {200, 180, 40, 255})), {{"dim", "#fee533"}}},
        {"neighbours of one colour form a run",
         std::move(Line().word("the", test::kWhite).word("big", kRed).word("red", kRed).word("door", test::kWhite)),
         {{"big red", "#ff2e2e"}}},
        {"a plain word between gives two runs",
         std::move(Line().word("big", kRed).word("and", test::kWhite).word("red", kRed)),
         {{"big", "#ff2e2e"}, {"red", "#ff2e2e"}}},
        {"colours 6400 apart give two runs",
         std::move(Line().word("one", kOrange).word("two", {255, 180, 20, 255})),
         {{"one", "#ff6414"}, {"two", "#ffb414"}}},
        {"colours 6397 apart share the first word's colour",
         std::move(Line().word("one", kOrange).word("two", {255, 159, 74, 255})), {{"one two", "#ff6414"}}},
        {"no dark outline, no highlight",
         std::move(Line().word("gold", kYellow, false).word("red", kRed, false)), {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(highlighted_words_text(c.line.s.pic, c.line.s.words), c.runs);
    }
}

TEST(HighlightedWords, StrokePixelCount) {
    // 11 bright pixels next to a dark line are too few; 12 are enough.
    for (int n : {11, 12}) {
        SCOPED_TRACE(n);
        Sketch s(100, 30, kGround);
        s.fill({10, 10, 40, 1}, test::kBlack).listed("dots", 10, 5, 40, 20);
        for (int i = 0; i < n; ++i) s.fill({11 + 3 * i, 11, 1, 1}, kYellow);
        EXPECT_EQ(highlighted_words_text(s.pic, s.words).size(), n == 12 ? 1u : 0u);
    }
}

TEST(HighlightedWords, SaturatedShare) {
    // Of the brightest pixels at least half must be saturated: a yellow word with as
    // many brighter white pixels mixed in is plain; with fewer it keeps its colour.
    for (int whites : {8, 6}) {
        SCOPED_TRACE(whites);
        Sketch s(100, 30, kGround);
        s.fill({10, 10, 60, 1}, test::kBlack).listed("word", 10, 5, 60, 20);
        for (int i = 0; i < 12; ++i) s.fill({11 + 4 * i, 11, 1, 1}, i < whites ? test::kWhite : kYellow);
        EXPECT_EQ(highlighted_words_text(s.pic, s.words).empty(), whites > 6);
    }
}

TEST(HighlightedWords, BoxesPastThePictureEdge) {
    // The word's box runs past the right and bottom edges: only its part inside is read.
    Sketch s(60, 30, kGround);
    s.fill({30, 10, 30, 20}, test::kBlack).fill({32, 12, 28, 18}, kYellow).listed("edge", 30, 10, 500, 500);
    EXPECT_EQ(highlighted_words_text(s.pic, s.words), (Runs{{"edge", "#ffe01e"}}));
    EXPECT_TRUE(highlighted_words_text(s.pic, {}).empty());
    EXPECT_TRUE(highlighted_words_text(RgbaView(), s.words).empty());
    // Entirely outside.
    s.words = {OcrWord{"gone", 60, 0, 10, 10}, OcrWord{"far", 4000000000u, 4000000000u, 4000000000u, 4000000000u}};
    EXPECT_TRUE(highlighted_words_text(s.pic, s.words).empty());
}

// The near-dark map is only made around the words: a word's colour is what the
// whole picture's map gives it, wherever the word lies (edges, past them, with
// other words far off widening the map).
TEST(HighlightedWords, ColourAsTheWholePicturesMap) {
    uint32_t seed = 99;
    auto next = [&](uint32_t n) { return ((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    int coloured = 0;
    for (int n = 0; n < 60; ++n) {
        const int W = 20 + static_cast<int>(next(120)), H = 12 + static_cast<int>(next(60));
        RgbaImage img(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Few dark pixels, so that a pixel's near-dark window often holds one alone.
                const uint32_t k = next(40);
                const Rgba c = k == 0 ? Rgba{20, 20, 20, 255} : k < 20 ? kYellow : k < 26 ? kRed : kGround;
                img.set(x, y, c);
            }
        const RgbaView pic(img);
        const std::vector<uint8_t> whole = near_dark_map(pic);
        for (int k = 0; k < 6; ++k) {
            const OcrWord w{"word", next(static_cast<uint32_t>(W + 4)), next(static_cast<uint32_t>(H + 4)),
                            1 + next(40), 1 + next(20)};
            // One pixel: too few to have a colour, but the map must reach it.
            const OcrWord far{"far", k % 2 ? 0u : static_cast<uint32_t>(W - 1), k % 2 ? 0u : static_cast<uint32_t>(H - 1),
                              1, 1};
            const auto colour = highlighted_word_colour(pic, whole, w);
            coloured += colour.has_value();
            const Runs want = colour ? Runs{{"word", colour_text(*colour)}} : Runs{};
            EXPECT_EQ(highlighted_words_text(pic, {w}), want) << "picture " << n << ", word at " << w.x << ", " << w.y;
            EXPECT_EQ(highlighted_words_text(pic, {w, far}), want) << "picture " << n << ", with a far word";
        }
    }
    EXPECT_GE(coloured, 20) << "words with a colour";
}

TEST(HighlightedWords, ColouredSpeakerTag) {
    // A red tag with an outline is a run already: not added twice.
    Line outlined;
    outlined.word("JOHN:", kRed).word("Come", test::kWhite).word("here", test::kWhite);
    EXPECT_EQ(highlighted_words_text(outlined.s.pic, outlined.s.words), (Runs{{"JOHN:", "#ff2e2e"}}));
    // The same for a two-word tag that forms one run.
    Line two;
    two.word("Mary", kRed).word("Jane:", kRed).word("Hi", test::kWhite);
    EXPECT_EQ(highlighted_words_text(two.s.pic, two.s.words), (Runs{{"Mary Jane:", "#ff2e2e"}}));
    // Drawn without an outline the tag is no run, and comes first, in its own colour.
    Line plain;
    plain.word("JOHN:", kRed, false).word("Take", test::kWhite).word("gold", kYellow);
    EXPECT_EQ(highlighted_words_text(plain.s.pic, plain.s.words), (Runs{{"JOHN:", "#dc2828"}, {"gold", "#ffe01e"}}));
    // A tag drawn like the rest of its row is not reported.
    Line same;
    same.word("JOHN:", test::kWhite, false).word("Take", test::kWhite).word("gold", kYellow);
    EXPECT_EQ(highlighted_words_text(same.s.pic, same.s.words), (Runs{{"gold", "#ffe01e"}}));
}

}  // namespace
}  // namespace quorin
