#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>

#include "core/base/diag.h"
#include "core/game_icons/icon_library.h"
#include "core/game_icons/icon_match.h"
#include "core/ocr/box_symbol.h"
#include "core/ocr/button_icons.h"
#include "tests/ocr_icons/line_fixture.h"

namespace quorin {
namespace {

using test::LinePicture;

const Rgba kGround{40, 40, 40, 255};
const Rgba kWhite{255, 255, 255, 255};
const Rgba kBlack{0, 0, 0, 255};

std::string payload_of(const std::string& token) { return token.substr(token.find('|') + 1); }
std::string scale_of(const std::string& token) { return token.substr(0, token.find('|')); }

// The template a token carries, or "cut-out".
std::string token_icon(const std::string& token) {
    for (const auto& p : stored_icon_pictures())
        if (game_icon_by_name(p.name) == payload_of(token)) return std::string(p.name);
    return "cut-out";
}

OcrWord word(const std::string& text, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t line = 0) {
    return {text, x, y, w, h, line, 1.0};
}

struct DebugLines : test::DiagCapture {
    DebugLines() : DiagCapture(DiagSwitch::Debug) {}
};

TEST(ButtonIcons, NoWordsGiveNothing) {
    RgbaImage pic(50, 20, kGround);
    LineIcons r = find_button_icons_in_line(pic, {});
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.icons.empty());
    EXPECT_EQ(r.box, std::nullopt);
    EXPECT_EQ(find_button_icons_if_any(std::nullopt, {word("Hello", 1, 1, 30, 10)}), std::nullopt);
    EXPECT_EQ(find_button_icons_if_any(RgbaView(pic), {}), std::nullopt);
}

TEST(ButtonIcons, EveryStoredIconDrawnIntoALineAtEightyPercentIsFoundByName) {
    // mh 18; the pictures come out 22 to 28 pixels high. The direction pads show only
    // one bright arm, too small for a blob of its own: the recogniser's misread «+»
    // over them is the icon.
    for (const auto& p : stored_icon_pictures()) {
        const std::string name(p.name);
        SCOPED_TRACE(name);
        const bool pad = name.rfind("DPAD", 0) == 0;
        LinePicture lp(420, 70, kGround);
        lp.line(10, 25, 18, 0).word("Press", 60).space(9).icon(name, 0.8, pad ? "+" : nullptr).space(9);
        lp.word("to", 25).space(7).word("jump", 50);
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        EXPECT_EQ(r.text, "Press \u27E61\u27E7 to jump");
        ASSERT_EQ(r.icons.size(), 1u);
        EXPECT_EQ(token_icon(r.icons[0]), name);
        EXPECT_TRUE(std::regex_match(scale_of(r.icons[0]), std::regex(R"(\d\.\d{3})"))) << r.icons[0];
        ASSERT_TRUE(r.box);
        EXPECT_EQ(r.box->x, 10);
        EXPECT_EQ(r.box->right(), lp.x());
    }
}

TEST(ButtonIcons, IconSizesAcrossTheBlobLimits) {
    struct Case {
        const char* name;
        double scale;  // of the stored picture; mh is 18
        bool found;
    } cases[] = {
        {"X", 0.5, true},   {"X", 0.55, true}, {"X", 1.0, true}, {"CIRCLE", 0.6, true},
        {"L1", 0.6, true},  {"R3", 0.9, true},
        {"X", 0.3, false},   // 10 px: neither a blob of 0.55 mh nor a wide gap
        {"X", 1.25, false},  // its bright disc reaches across the whole band (1.7 mh)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.scale));
        LinePicture lp(420, 90, kGround);
        lp.line(10, 35, 18, 0).word("Hit", 40).space(25).icon(c.name, c.scale).space(25).word("now", 40);  // no gap squares
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        ASSERT_EQ(r.icons.size(), c.found ? 1u : 0u) << r.text;
        if (c.found) {
            EXPECT_EQ(token_icon(r.icons[0]), c.name);
            EXPECT_EQ(r.text, "Hit \u27E61\u27E7 now");
        } else {
            EXPECT_EQ(r.text, "Hit now");
        }
    }
}

TEST(ButtonIcons, ScaleIsTheBoxHeightPlusFourOverTheMedianHeight) {
    // «RB» 20 pixels high over an X picture, in words of height 16.
    LinePicture lp(300, 60, kGround);
    lp.line(10, 20, 16, 0).word("Hold", 40).space(8);
    RgbaImage x = test::scaled_icon("X", 20.0 / 33.0);
    test::draw_over(lp.pic, x, 58, 18);
    lp.words.push_back(word("RB", 58, 18, static_cast<uint32_t>(x.width()), 20));
    lp.space(x.width() + 8).word("to", 20).space(6).word("run", 30);
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    ASSERT_EQ(r.icons.size(), 1u);
    EXPECT_EQ(scale_of(r.icons[0]), "1.500");
    EXPECT_EQ(token_icon(r.icons[0]), "X");
    EXPECT_EQ(r.text, "Hold \u27E61\u27E7 to run");
}

TEST(ButtonIcons, TheRebuiltTextIsCleaned) {
    LinePicture lp(300, 70, kGround);
    lp.line(10, 25, 18, 0).word("dont", 50).space(10).icon("CIRCLE", 0.7).space(10).word("im", 25).space(8);
    lp.word("late", 45);
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    EXPECT_EQ(r.text, "don't \u27E61\u27E7 I'm late");
    ASSERT_EQ(r.icons.size(), 1u);
}

TEST(ButtonIcons, PlaceholdersCountOnlyIconsWithAPicture) {
    LinePicture lp(500, 70, kGround);
    // «R1» over flat ground: no template, nothing to cut out: dropped, but its box counts.
    lp.words.push_back(word("R1", 4, 24, 20, 20));
    lp.line(40, 25, 18, 0).word("Use", 40).space(9).icon("X", 0.7).space(9).word("or", 25).space(9);
    lp.icon("L2", 0.7, "L2").space(9).word("then", 45).space(9).icon("TRIANGLE", 0.7).space(9).word("go", 25);
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    EXPECT_EQ(r.text, "Use \u27E61\u27E7 or \u27E62\u27E7 then \u27E63\u27E7 go");
    ASSERT_EQ(r.icons.size(), 3u);
    EXPECT_EQ(token_icon(r.icons[0]), "X");
    EXPECT_EQ(token_icon(r.icons[1]), "L2");
    EXPECT_EQ(token_icon(r.icons[2]), "TRIANGLE");
    ASSERT_TRUE(r.box);
    EXPECT_EQ(r.box->x, 4);
    EXPECT_EQ(r.box->right(), lp.x());
}

TEST(ButtonIcons, IconLikeWords) {
    const double mh = 18;
    RgbaImage flat(200, 80, kGround);
    RgbaImage bright = flat;
    bright.fill_rect({100, 20, 18, 18}, kWhite);  // a solid bright square
    struct Case {
        const char* text;
        uint32_t w, h;
        bool on_bright;
        bool icon;
    } cases[] = {
        {"RB", 30, 18, false, true},   {"L2", 30, 18, false, true},  {"Rl", 30, 18, false, true},
        {"L|", 30, 18, false, true},   {"LT", 30, 18, false, true},  {"RI", 60, 9, false, true},
        {" R1 ", 30, 18, false, true}, {"RX", 30, 18, false, false}, {"R1x", 30, 18, false, false},
        {"rb", 30, 18, false, false},
        // Tall enough (1.1 mh = 19.8) and square enough.
        {"0", 20, 20, false, true},    {"0", 20, 19, false, false},  {"0", 40, 20, false, false},
        {"8", 20, 22, false, true},    {"x", 20, 22, false, true},   {"Q", 20, 22, false, true},
        {"a", 20, 22, false, false},   {"\xc2\xae", 20, 22, false, true},  // ®
        {"\xc2\xa9", 20, 22, false, true},                                   // ©
        {"?", 20, 22, false, true},    {"", 20, 22, false, true},    {"()", 20, 22, false, true},
        {"Ab", 20, 22, false, false},  {"\xd9\xa3", 20, 22, false, false},  // Arabic-Indic digit three
        {"123", 20, 22, false, false},
        // Over a bright square (bright-box test): short words only.
        {"0", 16, 16, true, true},     {"Hi", 16, 16, true, true},   {"Hey", 16, 16, true, false},
    };
    for (const auto& c : cases) {
        OcrWord w = word(c.text, 101, 21, c.w, c.h);
        EXPECT_EQ(word_looks_like_icon(w, c.on_bright ? bright : flat, mh), c.icon)
            << "«" << c.text << "» " << c.w << "x" << c.h << (c.on_bright ? " bright" : "");
    }
    // The bright-box test: square-ish, tall, dense.
    RgbaImage bar = flat;
    bar.fill_rect({100, 26, 30, 8}, kWhite);  // 30 x 8: too flat and too low
    EXPECT_FALSE(word_looks_like_icon(word("o", 101, 21, 16, 16), bar, mh));
    RgbaImage sparse = flat;
    for (int y = 20; y < 38; y += 2) sparse.fill_rect({100, y, 18, 1}, kWhite);  // half dense
    EXPECT_FALSE(word_looks_like_icon(word("o", 101, 21, 16, 16), sparse, mh));
    // Near the picture's corner the grown box is clipped.
    RgbaImage corner(20, 20, kGround);
    corner.fill_rect({0, 0, 14, 14}, kWhite);
    EXPECT_TRUE(word_looks_like_icon(word("o", 0, 0, 12, 12), corner, 18));
}

// Blob merging as the rule states it: always restart from the first qualifying pair.
void merge_by_restarting(std::vector<IconBlob>& blobs, double mh) {
    auto small = [&](const IconBlob& b) { return b.width() <= 2.5 * mh && b.height() <= 2.5 * mh; };
    for (;;) {
        bool merged = false;
        for (size_t i = 0; i < blobs.size() && !merged; ++i)
            for (size_t j = i + 1; j < blobs.size() && !merged; ++j) {
                IconBlob &a = blobs[i], &b = blobs[j];
                if (small(a) && small(b) && b.min_x <= a.max_x + 2 && a.min_x <= b.max_x + 2 &&
                    a.min_y <= b.max_y + 2 && b.min_y <= a.max_y + 2) {
                    a = {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
                         std::max(a.max_y, b.max_y), a.count + b.count};
                    blobs.erase(blobs.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
        if (!merged) return;
    }
}

TEST(ButtonIcons, BlobMergingMatchesTheRestartRule) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<uint32_t> pos(0, 120), size(0, 14), n(0, 40);
        std::vector<IconBlob> blobs;
        for (uint32_t k = n(rng); k > 0; --k) {
            uint32_t x = pos(rng), y = pos(rng) / 3;
            blobs.push_back({x, y, x + size(rng), y + size(rng), 1 + size(rng)});
        }
        std::vector<IconBlob> want = blobs;
        merge_by_restarting(want, 6);
        merge_icon_blobs(blobs, 6);
        ASSERT_EQ(blobs, want) << "round " << round;
    }
    // Merging stops growing a blob once it is larger than 2.5 mh.
    std::vector<IconBlob> chain = {{0, 0, 9, 9, 10}, {11, 0, 20, 9, 10}, {22, 0, 31, 9, 10}};
    merge_icon_blobs(chain, 8);  // 2.5 mh = 20: the first two merge to 21 wide, then stop
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], (IconBlob{0, 0, 20, 9, 20}));
}

TEST(ButtonIcons, MedianWordHeight) {
    EXPECT_EQ(median_word_height({}), 4);
    EXPECT_EQ(median_word_height({word("a", 0, 0, 5, 2)}), 4);
    EXPECT_EQ(median_word_height({word("a", 0, 0, 5, 10), word("b", 0, 0, 5, 30)}), 30);  // upper median
    EXPECT_EQ(median_word_height({word("a", 0, 0, 5, 10), word("b", 0, 0, 5, 30), word("c", 0, 0, 5, 12)}), 12);
}

TEST(ButtonIcons, RecognitionLinesSideBySideJoin) {
    RgbaImage pic(400, 100, kGround);
    struct Case {
        uint32_t x0, x1, y1;  // second line's word x and y; first line's word at x0, y 20
        const char* text;
    } cases[] = {
        {200, 10, 20, "Hello world"},   // same centre, apart: one line, items by x
        {200, 10, 28, "Hello world"},   // centres 8 apart (< 9 = 0.5 mh)
        {200, 10, 29, "world Hello"},   // 9 apart: two lines in centre order
        {50, 10, 20, "world Hello"},    // overlapping extents: two lines, line order kept
        {90, 10, 20, "Hello world"},    // touching extents do not overlap
    };
    for (const auto& c : cases) {
        std::vector<OcrWord> words = {word("world", c.x0, 20, 80, 18, 0), word("Hello", c.x1, c.y1, 80, 18, 1)};
        EXPECT_EQ(find_button_icons_in_line(pic, words).text, c.text) << c.x0 << " " << c.y1;
    }
    // Equal x keep their input order.
    EXPECT_EQ(find_button_icons_in_line(pic, {word("alpha", 10, 20, 50, 18), word("beta", 10, 20, 40, 18)}).text,
              "alpha beta");
    EXPECT_EQ(find_button_icons_in_line(pic, {word("beta", 10, 20, 40, 18), word("alpha", 10, 20, 50, 18)}).text,
              "beta alpha");
}

// A line «Go [shape] now» with mh 18, the shape drawn by the caller between x 70 and 100.
struct BlobCase {
    const char* what;
    Rgba ground;
    std::function<void(RgbaImage&)> draw;
    bool found;
};

TEST(ButtonIcons, BlobFilters) {
    auto disc = [](int cx, int cy, int r, int hole) {
        return [=](RgbaImage& p) {
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x) {
                    int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    if (d2 <= r * r + r) p.set(x, y, d2 < hole * hole ? kBlack : kWhite);
                }
        };
    };
    auto square_with_hole = [](int x, int y, int side, int hole) {
        return [=](RgbaImage& p) {
            p.fill_rect({x, y, side, side}, kWhite);
            if (hole > 0) p.fill_rect({x + (side - hole) / 2, y + (side - hole) / 2, hole, hole}, kBlack);
        };
    };
    const Rgba grey100{100, 100, 100, 255};
    // Word top 20, height 18: centre 29, band rows 13 .. 44.
    const BlobCase cases[] = {
        {"button with a symbol", kGround, square_with_hole(74, 21, 16, 6), true},
        {"five pixels", kGround, [](RgbaImage& p) { p.fill_rect({80, 28, 5, 1}, kWhite); }, false},
        {"too low (< 0.55 mh)", kGround, square_with_hole(74, 25, 9, 3), false},
        {"too tall (> 2.5 mh)", kGround,
         [](RgbaImage& p) {
             p.fill_rect({60, 0, 46, 100}, kWhite);
             p.fill_rect({70, 10, 26, 80}, kBlack);
         },
         false},
        {"too wide (aspect > 1.8)", kGround, [](RgbaImage& p) { p.fill_rect({66, 24, 30, 12}, kWhite);
                                                                 p.fill_rect({76, 28, 10, 4}, kBlack); }, false},
        {"fills the band's height", kGround,
         [](RgbaImage& p) {
             p.fill_rect({72, 0, 24, 100}, kWhite);
             for (int y = 0; y < 100; y += 4) p.fill_rect({78, y, 12, 2}, kBlack);
         },
         false},
        {"just inside the band", kGround,
         [](RgbaImage& p) {
             p.fill_rect({72, 14, 24, 30}, kWhite);
             for (int y = 14; y < 44; y += 4) p.fill_rect({78, y, 12, 2}, kBlack);
         },
         true},
        {"ring too thin (fill < 0.42)", kGround, square_with_hole(74, 21, 16, 13), false},
        {"square too full (fill > 0.95)", kGround, square_with_hole(74, 21, 16, 0), false},
        {"solid disc on a dark line", kGround, disc(82, 29, 8, 0), true},
        {"solid disc on a brighter line", grey100, disc(82, 29, 8, 0), false},
        {"disc with a symbol on a brighter line", grey100, disc(82, 29, 8, 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinePicture lp(300, 100, c.ground);
        c.draw(lp.pic);
        lp.line(10, 20, 18, 0).word("Go", 40).space(60).word("now", 40);  // gap 50 .. 110
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        EXPECT_EQ(r.icons.size(), c.found ? 1u : 0u) << r.text;
        EXPECT_EQ(r.text, c.found ? "Go \u27E61\u27E7 now" : "Go now");
    }
}

TEST(ButtonIcons, BlobsMustKeepClearOfTheWords) {
    // mh 20: the blob needs 4 pixels to each word; pixels within 2 of a word never join one.
    for (int gap : {3, 4, 5}) {
        LinePicture lp(300, 80, kGround);
        lp.line(10, 20, 20, 0).word("Go", 40);  // ends at 50
        lp.pic.fill_rect({50 + gap, 22, 16, 16}, kWhite);
        lp.pic.fill_rect({50 + gap + 5, 27, 6, 6}, kBlack);
        lp.space(gap + 16 + 60).word("now", 40);  // too far for a gap square
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        EXPECT_EQ(r.icons.size(), gap >= 4 ? 1u : 0u) << gap;
    }
    // A blob above a small word of the line overlaps its span: rejected.
    LinePicture lp(300, 80, kGround);
    lp.line(10, 20, 20, 0).word("Go", 40).space(60).word("now", 40);
    lp.words.push_back(word("a", 70, 34, 14, 6));
    lp.pic.fill_rect({68, 14, 14, 14}, kWhite);
    lp.pic.fill_rect({73, 19, 4, 4}, kBlack);
    DebugLines dbg;
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    EXPECT_TRUE(r.icons.empty());
    EXPECT_EQ(dbg.count_containing("overlaps word true"), 1u);
}

TEST(ButtonIcons, TinyWordsNeedNoGap) {
    // mh below 5: the required gap is 0.
    LinePicture lp(200, 40, kGround);
    lp.line(10, 10, 4, 0).word("a", 10).space(10).word("b", 10);
    lp.pic.fill_rect({22, 9, 5, 5}, kWhite);
    lp.pic.set(24, 11, kBlack);
    DebugLines dbg;
    (void)find_button_icons_in_line(lp.pic, lp.words);
    EXPECT_EQ(dbg.count_containing("(need 0)"), 1u);
}

TEST(ButtonIcons, ABlobBecomesOneIconOnly) {
    // A misread «R1» covers its picture: the picture's bright pixels overlap that icon.
    LinePicture lp(300, 70, kGround);
    lp.line(10, 25, 18, 0).word("Tap", 40).space(9).icon("R1", 0.8, "R1").space(9).word("now", 40);
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    ASSERT_EQ(r.icons.size(), 1u);
    EXPECT_EQ(token_icon(r.icons[0]), "R1");
    // Two engine lines at the same height whose words overlap: both bands see the same
    // blob, which is accepted once.
    LinePicture two(400, 70, kGround);
    two.line(10, 25, 18, 0).word("Press", 60).space(90).word("to", 25);
    two.line(60, 25, 18, 1).word("then", 40);
    test::draw_over(two.pic, test::scaled_icon("X", 0.7), 115, 22);
    LineIcons t = find_button_icons_in_line(two.pic, two.words);
    ASSERT_EQ(t.icons.size(), 1u);
    EXPECT_EQ(token_icon(t.icons[0]), "X");
}

// Gap square of the Part's rule for two words: side 1.1 mh, centred in the gap.
PixelRect gap_square(int prev_end, int next_x, double centre, double mh) {
    int side = static_cast<int>(std::floor(1.1 * mh));
    int sx = prev_end + (next_x - prev_end - side) / 2;
    int sy = static_cast<int>(std::floor(std::max(centre - side / 2.0, 0.0)));
    return {sx, sy, side, side};
}

TEST(ButtonIcons, ContrastedSquaresInWideGaps) {
    auto checker = [](RgbaImage& p, PixelRect r) {
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x)
                if (((x / 2) + (y / 2)) % 2) p.set(x, y, {200, 60, 60, 255});
    };
    struct Case {
        int gap;  // pixels between the words; mh 20: 1.1 mh = 22, 3.2 mh = 64
        bool contrast;
        bool found;
    } cases[] = {{30, true, true}, {22, true, true}, {64, true, true}, {21, true, false},
                 {65, true, false}, {30, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.gap) + (c.contrast ? " contrast" : " flat"));
        LinePicture lp(300, 80, kGround);
        lp.line(10, 20, 20, 0).word("Go", 40).space(c.gap).word("now", 40);
        PixelRect sq = gap_square(50, 50 + c.gap, 30, 20);
        if (c.contrast) checker(lp.pic, {50, 10, c.gap, 40});
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        ASSERT_EQ(r.icons.size(), c.found ? 1u : 0u) << r.text;
        if (c.found) {
            // No template fits: cut out by the square's border colour.
            auto want = isolate_box_foreground(lp.pic, sq.x, sq.y, sq.right(), sq.bottom());
            ASSERT_TRUE(want);
            EXPECT_EQ(payload_of(r.icons[0]), *want);
            EXPECT_EQ(scale_of(r.icons[0]), "1.300");  // (22 + 4) / 20
        }
    }
}

TEST(ButtonIcons, GapSquareTallerThanThePictureStaysInside) {
    // Words 18 high in a picture only 15 high: the square (19 x 19) cannot fit. Its
    // samples are clamped to the picture; the icon then has no picture and is dropped.
    RgbaImage pic(200, 15, kGround);
    for (int y = 0; y < 15; ++y)
        for (int x = 50; x < 80; ++x)
            if ((x + y) % 2) pic.set(x, y, kWhite);
    std::vector<OcrWord> words = {word("Go", 10, 0, 40, 18), word("now", 80, 0, 40, 18)};
    LineIcons r = find_button_icons_in_line(pic, words);
    EXPECT_EQ(r.text, "Go now");
    EXPECT_TRUE(r.icons.empty());
    ASSERT_TRUE(r.box);
    EXPECT_EQ(*r.box, (PixelRect{10, 0, 110, 19}));  // the square's box still counts
}

TEST(ButtonIcons, IconsAtThePicturesEdges) {
    // Icons and words touching every edge; the searches stay inside the picture.
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        RgbaImage icon = test::scaled_icon("CIRCLE", 0.6);  // 21 x 20
        const int W = 160, H = 22;
        RgbaImage pic(W, H, kGround);
        std::vector<OcrWord> words;
        const int iy = variant % 2 ? H - icon.height() : 0;
        if (variant < 2) {
            test::draw_over(pic, icon, 0, iy);
            words = {word("next", 30, 0, 50, 20), word("page", W - 45, 2, 45, 20)};
        } else {
            test::draw_over(pic, icon, W - icon.width(), iy);
            words = {word("back", 0, 0, 50, 20), word("off", 70, 2, 40, 20)};
        }
        words.push_back(word("R1", variant < 2 ? 0 : W - 21, static_cast<uint32_t>(iy), 30, 30));  // past the edge
        LineIcons r = find_button_icons_in_line(pic, words);
        ASSERT_TRUE(r.box);
        EXPECT_LE(r.icons.size(), 2u);
    }
}

TEST(ButtonIcons, CutOutsUseTheThresholdOfTheLastLineSearched) {
    // First line (dark, threshold 220) holds «L2» over a symbol on a 200-bright patch;
    // the last line lies on a 150 ground (threshold 230). The cut-out takes 230.
    LinePicture lp(300, 100, kGround);
    lp.pic.fill_rect({0, 55, 300, 45}, {150, 150, 150, 255});
    lp.pic.fill_rect({66, 4, 30, 30}, {200, 200, 200, 255});
    lp.pic.fill_rect({72, 12, 14, 2}, kWhite);
    lp.pic.fill_rect({72, 18, 14, 2}, {225, 225, 225, 255});
    lp.pic.fill_rect({72, 24, 6, 3}, kWhite);
    const uint32_t bx = 70, by = 8, bw = 22, bh = 22;
    lp.words.push_back(word("L2", bx, by, bw, bh));
    lp.line(10, 10, 18, 0).word("Hit", 40);
    lp.line(10, 65, 18, 1).word("and", 40).space(20).word("run", 40);
    ASSERT_EQ(accepted_icon_name(match_game_icon(lp.pic, {70, 8, 22, 22}).value_or(std::vector<IconScore>{})),
              std::nullopt);
    auto with_230 = extract_box_symbol(lp.pic, bx, by, bw, bh, 230);
    auto with_220 = extract_box_symbol(lp.pic, bx, by, bw, bh, 220);
    ASSERT_TRUE(with_230 && with_220);
    ASSERT_NE(*with_230, *with_220);
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    EXPECT_EQ(r.text, "Hit \u27E61\u27E7 and run");
    ASSERT_EQ(r.icons.size(), 1u);
    EXPECT_EQ(payload_of(r.icons[0]), *with_230);
}

TEST(ButtonIcons, DebugLinesOnlyWithTheDebugSwitch) {
    auto make = [] {
        LinePicture lp(300, 70, kGround);
        lp.pic.fill_rect({60, 21, 16, 16}, kWhite);
        lp.pic.fill_rect({65, 26, 6, 6}, kBlack);
        lp.line(10, 20, 18, 0).word("Go", 40).space(40).word("now", 40);  // "now" at 90
        return lp;
    };
    {
        DebugLines dbg;
        LinePicture lp = make();
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        EXPECT_EQ(r.icons.size(), 1u);
        const std::vector<std::string> want = {
            "[icons] line bg 40 thr 220 mh 18: blob x 60-75 y 21-36 (16x16)",
            "[icons] line bg 40 thr 220 mh 18: candidate x 60-75 y 21-36 (16x16) fill 0.86",
            "[icons]    dark symbol share 0.36",
            "[icons]    gaps left 10 right 15 (need 3), overlaps word false",
        };
        EXPECT_EQ(dbg.lines, want);
    }
    std::vector<std::string> quiet;
    set_diag_enabled(DiagSwitch::Debug, false);
    set_diag_sink([&](const std::string& l) { quiet.push_back(l); });
    LinePicture lp = make();
    (void)find_button_icons_in_line(lp.pic, lp.words);
    set_diag_sink({});
    reset_diag_switches();
    EXPECT_TRUE(quiet.empty());
}

TEST(ButtonIcons, BoxCoversEveryWordAndIcon) {
    LinePicture lp(400, 120, kGround);
    lp.pic.fill_rect({99, 15, 16, 16}, kWhite);  // a button reaching above the words
    lp.pic.fill_rect({104, 20, 6, 6}, kBlack);
    lp.line(30, 20, 18, 0).word("First", 60).space(34).word("line", 40);
    lp.line(12, 70, 18, 1).word("second", 70);
    LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
    ASSERT_TRUE(r.box);
    EXPECT_EQ(r.box->x, 12);
    EXPECT_EQ(r.box->y, 15);
    EXPECT_EQ(r.box->right(), 164);
    EXPECT_EQ(r.box->bottom(), 88);
    EXPECT_EQ(r.text, "First \u27E61\u27E7 line second");
    EXPECT_EQ(find_button_icons_if_any(RgbaView(lp.pic), lp.words), r.box);
}

}  // namespace
}  // namespace quorin
