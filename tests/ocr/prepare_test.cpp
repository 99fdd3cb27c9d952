#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/ocr/pixel_runs.h"
#include "core/ocr/prepare.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::engine_word;
using test::ScriptedRecognizer;

RgbaImage flat(int w, int h, Rgba c = {0, 0, 0, 255}) { return RgbaImage(w, h, c); }

TEST(Prepare, GreyValues) {
    struct Case {
        PrepMode mode;
        uint8_t r, g, b, want;
    } cases[] = {
        {PrepMode::invert_max, 200, 60, 10, 55},
        {PrepMode::invert_min, 200, 60, 10, 245},
        {PrepMode::bright_stretch, 200, 60, 60, 134},  // spread 140: the largest channel, 255 − 121
        {PrepMode::bright_stretch, 140, 140, 140, 255},
        {PrepMode::bright_stretch, 255, 255, 255, 0},
        {PrepMode::bright_stretch, 230, 200, 170, 207},  // spread 60: the smallest channel, 170 → 48
        {PrepMode::bright_stretch, 151, 151, 151, 253},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(prep_grey(c.mode, c.r, c.g, c.b), c.want);
        const PreparedPicture p = prepare_picture(flat(4, 60, {c.r, c.g, c.b, 255}), c.mode, 2600);
        ASSERT_EQ(p.grey.size(), 4u * 60);
        EXPECT_EQ(p.grey[0], c.want);
    }
}

TEST(Prepare, LowPicturesAreDoubled) {
    RgbaImage img = flat(3, 59);
    img.set(1, 0, {255, 255, 255, 255});
    const PreparedPicture doubled = prepare_picture(img, PrepMode::invert_max, 2600);
    EXPECT_EQ(doubled.width, 6u);
    EXPECT_EQ(doubled.height, 118u);
    EXPECT_DOUBLE_EQ(doubled.scale, 0.5);
    // Nearest neighbour: the white source pixel covers output columns 2 and 3 of rows 0 and 1.
    for (uint32_t x = 0; x < 6; ++x)
        for (uint32_t y = 0; y < 2; ++y)
            EXPECT_EQ(doubled.grey[y * 6 + x], (x == 2 || x == 3) ? 0 : 255) << x << "," << y;
    const PreparedPicture same = prepare_picture(flat(3, 60), PrepMode::invert_max, 2600);
    EXPECT_EQ(same.width, 3u);
    EXPECT_EQ(same.height, 60u);
    EXPECT_DOUBLE_EQ(same.scale, 1.0);
}

TEST(Prepare, EveryPixelLandsWhereItsSourceIs) {
    // A picture with a different colour at every pixel, low enough to be doubled and not;
    // 67 wide, so that rows are read sixteen pixels at a time and one by one at their end.
    constexpr int kWidth = 67;
    for (int height : {59, 61}) {
        RgbaImage img(kWidth, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < kWidth; ++x)
                img.set(x, y, {static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(y * 53 + x),
                               static_cast<uint8_t>((x * y * 29) & 0xff), 255});
        const uint32_t k = height < kDoubleBelowHeight ? 2 : 1;
        for (PrepMode mode : {PrepMode::invert_max, PrepMode::invert_min, PrepMode::bright_stretch}) {
            const PreparedPicture p = prepare_picture(img, mode, 2600);
            ASSERT_EQ(p.width, kWidth * k);
            ASSERT_EQ(p.height, height * k);
            int wrong = 0;
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t x = 0; x < p.width; ++x) {
                    const Rgba c = img.at(static_cast<int>(x / k), static_cast<int>(y / k));
                    const uint8_t g = prep_grey(mode, c.r, c.g, c.b);
                    wrong += p.grey[static_cast<size_t>(y) * p.width + x] != g;
                }
            EXPECT_EQ(wrong, 0) << "height " << height << ", mode " << static_cast<int>(mode);
        }
    }
}

TEST(Prepare, LargePicturesAreHalvedUntilTheyFit) {
    const PreparedPicture once = prepare_picture(flat(3000, 1000), PrepMode::invert_max, 2600);
    EXPECT_EQ(once.width, 1500u);
    EXPECT_EQ(once.height, 500u);
    EXPECT_DOUBLE_EQ(once.scale, 2.0);
    const PreparedPicture twice = prepare_picture(flat(3000, 100), PrepMode::invert_max, 1000);
    EXPECT_EQ(twice.width, 750u);
    EXPECT_EQ(twice.height, 25u);
    EXPECT_DOUBLE_EQ(twice.scale, 4.0);
    EXPECT_EQ(twice.grey[0], 255);  // a flat picture stays flat
}

TEST(Prepare, HalvingBlendsLinearly) {
    // Left half black, right half white. A linear filter widened for the
    // halving blends the two output columns at the edge (weights 1/8, 3/8,
    // 3/8, 1/8); a plain 2 × 2 average would not.
    RgbaImage img = flat(200, 60);
    img.fill_rect({100, 0, 100, 60}, {255, 255, 255, 255});
    const PreparedPicture p = prepare_picture(img, PrepMode::invert_max, 100);
    ASSERT_EQ(p.width, 100u);
    ASSERT_EQ(p.height, 30u);
    auto at = [&](uint32_t x) { return p.grey[10 * p.width + x]; };
    EXPECT_EQ(at(0), 255);
    EXPECT_EQ(at(99), 0);
    EXPECT_EQ(at(49), 223);
    EXPECT_EQ(at(50), 32);
}

// A white stroke 4 pixels wide between dark edges, as outlined subtitle text.
RgbaImage bar_picture(int w, int h, PixelRect bar) {
    RgbaImage img = flat(w, h, {100, 100, 100, 255});
    img.fill_rect({bar.x - 2, bar.y - 2, bar.w + 4, bar.h + 4}, {20, 20, 20, 255});
    img.fill_rect(bar, {255, 255, 255, 255});
    return img;
}

int marked(const std::vector<uint8_t>& mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), 1)); }

TEST(StrokeMask, KeepsLetterStrokesAndDropsSpecksAndFlatBars) {
    // A vertical stroke 4 wide and 30 high in a 120-pixel-high picture stays.
    EXPECT_GT(marked(find_bright_strokes(bar_picture(60, 120, {20, 40, 4, 30}))), 100);
    // A bright part of 11 pixels over 6 rows goes; with 12 pixels it stays.
    auto speck = [](int pixels) {
        RgbaImage img = flat(40, 40, {100, 100, 100, 255});
        img.fill_rect({10, 10, 6, 10}, {20, 20, 20, 255});
        for (int i = 0; i < pixels; ++i) img.set(12 + i % 2, 12 + i / 2, {255, 255, 255, 255});
        return img;
    };
    EXPECT_EQ(marked(find_bright_strokes(speck(11))), 0);
    EXPECT_EQ(marked(find_bright_strokes(speck(12))), 12);
    // A horizontal bar only 3 rows high in a 120-pixel-high picture (S = 7) goes.
    EXPECT_EQ(marked(find_bright_strokes(bar_picture(80, 120, {10, 50, 50, 3}))), 0);
    // Growing joins fairly bright edge pixels next to the strokes.
    RgbaImage soft = bar_picture(60, 120, {20, 40, 4, 30});
    for (int y = 40; y < 70; ++y) soft.set(24, y, {160, 160, 160, 255});
    const auto mask = find_bright_strokes(soft);
    EXPECT_EQ(mask[50 * 60 + 24], 1);
}

TEST(StrokeMask, ReachFollowsPictureHeight) {
    // 20 pixels high: reach 3. A bright run 6 wide has dark within 3 of its
    // middle pixels only from one side, so only a row with dark 3 away on both
    // sides is marked; the clean-up keeps parts of 12 pixels or more spanning 5 rows.
    auto stroke = [](int width) {
        RgbaImage img(30, 20, {100, 100, 100, 255});
        img.fill_rect({5, 2, width + 2, 16}, {20, 20, 20, 255});
        img.fill_rect({6, 3, width, 14}, {255, 255, 255, 255});
        return img;
    };
    EXPECT_GT(marked(find_bright_strokes(stroke(5))), 0);   // middle column: dark 3 away on both sides
    EXPECT_EQ(marked(find_bright_strokes(stroke(7))), 0);   // middle column: dark 4 away
}

TEST(StrokeMask, ReusedBuffersCarryNothingFromTheLastPicture) {
    // Strokes past the first sixteen columns and in the last odd ones, then
    // pictures of other sizes and with nothing to find, then the first again.
    RgbaImage wide = bar_picture(203, 120, {150, 40, 4, 30});
    wide.fill_rect({197, 40, 2, 30}, {20, 20, 20, 255});
    wide.fill_rect({199, 40, 4, 30}, {255, 255, 255, 255});
    const std::vector<uint8_t> first = find_bright_strokes(wide);
    EXPECT_GT(marked(first), 100);
    EXPECT_GT(marked(find_bright_strokes(bar_picture(60, 120, {20, 40, 4, 30}))), 100);
    EXPECT_EQ(marked(find_bright_strokes(flat(203, 120, {255, 255, 255, 255}))), 0) << "bright, no dark edge";
    EXPECT_EQ(marked(find_bright_strokes(flat(203, 120, {20, 20, 20, 255}))), 0) << "dark, nothing bright";
    EXPECT_EQ(find_bright_strokes(wide), first);
    const PreparedPicture prepared = prepare_picture(wide, PrepMode::stroke_mask, 2600);
    (void)prepare_picture(bar_picture(60, 120, {20, 40, 4, 30}), PrepMode::stroke_mask, 2600);
    EXPECT_EQ(prepare_picture(wide, PrepMode::stroke_mask, 2600).grey, prepared.grey);
}

// The stroke mask as its rules state it, pixel by pixel: bright pixels with a
// dark one within reach on both sides across or down, parts of at most 11
// pixels or too few rows dropped, then one pixel of growth into fairly bright
// neighbours.
std::vector<uint8_t> strokes_by_the_rules(const RgbaImage& img) {
    const int W = img.width(), H = img.height();
    auto V = [&](int x, int y) {
        const Rgba c = img.at(x, y);
        return std::max({c.r, c.g, c.b});
    };
    const int reach = std::clamp(H / 9, 3, 12);
    auto dark = [&](int x, int y) { return x >= 0 && x < W && y >= 0 && y < H && V(x, y) < 130; };
    std::vector<uint8_t> mark(static_cast<size_t>(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (V(x, y) <= 169) continue;
            bool left = false, right = false, up = false, down = false;
            for (int k = 1; k <= reach; ++k) {
                left |= dark(x - k, y), right |= dark(x + k, y), up |= dark(x, y - k), down |= dark(x, y + k);
            }
            mark[static_cast<size_t>(y) * W + x] = (left && right) || (up && down);
        }
    // 8-connected parts, labelled by flood fill.
    const int min_rows = H > 95 ? H / 16 : 5;
    std::vector<int> part(mark.size(), -1);
    std::vector<uint8_t> kept(mark.size(), 0);
    for (size_t start = 0; start < mark.size(); ++start) {
        if (!mark[start] || part[start] >= 0) continue;
        std::vector<size_t> todo{start}, members;
        part[start] = 1;
        int top = H, bottom = -1;
        while (!todo.empty()) {
            const size_t p = todo.back();
            todo.pop_back();
            members.push_back(p);
            const int x = static_cast<int>(p % W), y = static_cast<int>(p / W);
            top = std::min(top, y), bottom = std::max(bottom, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || nx >= W || ny < 0 || ny >= H) continue;
                    const size_t q = static_cast<size_t>(ny) * W + nx;
                    if (mark[q] && part[q] < 0) part[q] = 1, todo.push_back(q);
                }
        }
        if (members.size() > 11 && bottom - top + 1 >= min_rows)
            for (size_t p : members) kept[p] = 1;
    }
    std::vector<uint8_t> out = kept;
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            const size_t p = static_cast<size_t>(y) * W + x;
            if (kept[p] || V(x, y) <= 149) continue;
            if (kept[p - 1] || kept[p + 1] || kept[p - W] || kept[p + W]) out[p] = 1;
        }
    return out;
}

// The mask the vectorised sweeps make is the rules' own, byte for byte, on
// pictures of many sizes (most no multiple of the vector width) and reaches:
// noise, gradients, bright bars with dark edges, flat, dark, and a mix.
TEST(StrokeMask, SameAsItsRulesOnGeneratedPictures) {
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int with_strokes = 0;
    for (int n = 0; n < 240; ++n) {
        const int W = 1 + static_cast<int>(next() % 150), H = 1 + static_cast<int>(next() % 140);
        RgbaImage img(W, H);
        const int kind = n % 6;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t v = 0;
                switch (kind) {
                    case 0: v = static_cast<uint8_t>(next()); break;                                  // noise
                    case 1: v = static_cast<uint8_t>((x * 5 + y * 3) % 256); break;                    // gradient
                    case 2: v = (x / 3) % 4 == 1 && y % 17 > 3 ? 240 : (x / 3) % 4 == 0 ? 40 : 100; break;  // bars
                    case 3: v = 200; break;                                                           // flat
                    case 4: v = static_cast<uint8_t>(next() % 60); break;                              // dark
                    default: v = static_cast<uint8_t>(x % 7 < 2 ? 20 : x % 7 < 5 ? 230 : 160 + next() % 20);  // mix
                }
                img.set(x, y, {v, static_cast<uint8_t>(v / 2 + next() % 3), static_cast<uint8_t>(v / 3), 255});
            }
        const std::vector<uint8_t> want = strokes_by_the_rules(img);
        ASSERT_EQ(find_bright_strokes(img), want) << "picture " << n << " (" << W << " x " << H << ", kind " << kind << ")";
        with_strokes += marked(want) > 0;
    }
    EXPECT_GE(with_strokes, 40) << "pictures where the mask is not empty";
}

// The runs below a level, read off a row's bits, are those of the
// pixel-by-pixel rule, parts and all: rows of many widths (most no multiple of
// sixteen or of 64, so runs cross the vector tails and the words of bits),
// levels at the ends of the range.
// Lengths on both sides of the sixteen-byte steps, one odd byte at each place.
TEST(PixelRuns, AllBytesAreSeesEveryByte) {
    for (const uint8_t v : {uint8_t{0}, uint8_t{255}})
        for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 70}) {
            std::vector<uint8_t> row(static_cast<size_t>(n) + 16, static_cast<uint8_t>(v ^ 1));  // past n: not v
            std::fill_n(row.begin(), n, v);
            EXPECT_TRUE(all_bytes_are(row.data(), n, v)) << n;
            for (int at = 0; at < n; ++at) {
                row[static_cast<size_t>(at)] = static_cast<uint8_t>(v ^ 0x80);
                EXPECT_FALSE(all_bytes_are(row.data(), n, v)) << n << " at " << at;
                row[static_cast<size_t>(at)] = v;
            }
        }
}

TEST(PixelRuns, BelowALevelAsPixelByPixel) {
    uint32_t seed = 777;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    auto same = [](const std::vector<PixelRun>& a, const std::vector<PixelRun>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PixelRun& p, const PixelRun& q) {
            return p.y == q.y && p.x0 == q.x0 && p.x1 == q.x1 && p.part == q.part;
        });
    };
    int with_runs = 0;
    for (int n = 0; n < 200; ++n) {
        const int W = 1 + static_cast<int>(next() % 150), H = 1 + static_cast<int>(next() % 12);
        std::vector<uint8_t> px(static_cast<size_t>(W) * H);
        const int kind = n % 4;
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = kind == 0   ? static_cast<uint8_t>(next())                              // noise
                    : kind == 1 ? static_cast<uint8_t>(i % static_cast<size_t>(W) * 255 / W)  // ramp along the row
                    : kind == 2 ? (next() % 9 == 0 ? 20 : 255)                               // specks on white
                                : static_cast<uint8_t>(next() % 2 ? 127 : 128);              // about the level
        for (const int level : {0, 1, 36, 128, 255}) {
            SCOPED_TRACE("picture " + std::to_string(n) + " (" + std::to_string(W) + " x " + std::to_string(H) +
                         "), level " + std::to_string(level));
            std::vector<PixelRun> want, got;
            const int parts = find_pixel_runs(px.data(), W, H, [level](uint8_t g) { return g < level; }, want);
            EXPECT_EQ(find_runs_below(px.data(), W, H, static_cast<uint8_t>(level), got), parts);
            EXPECT_TRUE(same(got, want));
            with_runs += !want.empty();
        }
    }
    EXPECT_GE(with_runs, 400) << "levels with runs";
}

TEST(Prepare, StrokeMaskPassGreys) {
    const PreparedPicture p = prepare_picture(bar_picture(60, 120, {20, 40, 4, 30}), PrepMode::stroke_mask, 2600);
    EXPECT_EQ(p.grey[50 * 60 + 21], 0);
    EXPECT_EQ(p.grey[5 * 60 + 5], 255);
}

TEST(Prepare, WordsComeBackInSourcePixels) {
    ScriptedRecognizer rec;
    rec.then({engine_word("tall", 10.6, 4, 20.2, 10)});
    const auto words = recognize_prepared_words(rec, flat(50, 40), PrepMode::invert_max);
    ASSERT_TRUE(words.ok());
    ASSERT_EQ(words->size(), 1u);
    EXPECT_EQ((*words)[0].x, 5u);
    EXPECT_EQ((*words)[0].w, 12u);
    EXPECT_EQ(rec.call_log()[0].width, 100u);  // the engine saw the doubled picture

    ScriptedRecognizer big;
    big.then({engine_word("wide", 100, 10, 50, 20)});
    const auto halved = recognize_prepared_words(big, flat(3000, 1000), PrepMode::bright_stretch);
    EXPECT_EQ((*halved)[0].x, 200u);
    EXPECT_EQ((*halved)[0].w, 101u);
}

TEST(Prepare, AsksTheLimitOnEveryCallAndPassesErrorsOn) {
    ScriptedRecognizer rec;
    rec.set_max_dimension(10);
    rec.then_fail("OCR failed: no engine");
    const auto failed = recognize_prepared_words(rec, flat(30, 60), PrepMode::invert_max);
    EXPECT_EQ(failed.error(), "OCR failed: no engine");
    EXPECT_EQ(rec.call_log()[0].width, 3u);  // 30 × 60 → 15 × 30 → 7 × 15 → 3 × 7
    EXPECT_EQ(rec.call_log()[0].height, 7u);
    (void)recognize_prepared_words(rec, flat(30, 60), PrepMode::invert_max);
    EXPECT_EQ(rec.dimension_queries(), 2u);
}

// The first two passes made together hand the recogniser what two single
// passes hand it, call for call: the same pictures, the limit asked before
// each, a limit that changes between them heeded, words in source pixels,
// and the first error ends them.
TEST(Prepare, FirstPassesTogetherAreTwoSinglePasses) {
    struct Recorder final : TextRecognizer {
        std::vector<uint32_t> limits;  // answered in turn, the last one from then on
        size_t asked = 0;
        std::vector<std::string> events;
        std::vector<std::vector<uint8_t>> pictures;
        bool fail_first = false;
        uint32_t max_image_dimension() override {
            events.push_back("limit");
            return limits[std::min(asked++, limits.size() - 1)];
        }
        Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> px, uint32_t w, uint32_t h) override {
            events.push_back("read " + std::to_string(w) + "x" + std::to_string(h));
            pictures.emplace_back(px.begin(), px.end());
            if (fail_first && pictures.size() == 1) return Error{"OCR failed"};
            return std::vector<EngineWord>{engine_word("Word", 2, 4, 6, 8)};
        }
    };
    struct Case {
        int w, h;
        std::vector<uint32_t> limits;
        bool fail_first;
    } cases[] = {
        {67, 61, {2600}, false}, {67, 59, {2600}, false},  // read as is; doubled
        {16, 61, {2600}, false}, {47, 30, {2600}, false},  // rows of whole groups of 16; doubled, 15 left over
        {3, 2, {2600}, false},   {130, 70, {40}, false},   // tiny; halved twice
        {67, 61, {2600, 30}, false},                       // the limit drops before the second pass
        {67, 61, {2600}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        RgbaImage img(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                img.set(x, y, {static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(y * 53 + x),
                               static_cast<uint8_t>((x * y * 29) & 0xff), 255});
        Recorder single, together;
        single.limits = together.limits = c.limits;
        single.fail_first = together.fail_first = c.fail_first;
        auto first = recognize_prepared_words(single, img, PrepMode::invert_max);
        std::optional<Result<std::vector<OcrWord>>> second;
        if (first) second = recognize_prepared_words(single, img, PrepMode::bright_stretch);
        const auto both = recognize_first_passes(together, img);
        EXPECT_EQ(together.events, single.events);
        EXPECT_EQ(together.pictures, single.pictures);
        ASSERT_EQ(both.ok(), first.ok() && second->ok());
        if (!both) {
            EXPECT_EQ(both.error(), first.error());
            continue;
        }
        auto boxes = [](const std::vector<OcrWord>& words) {
            std::vector<std::array<uint32_t, 4>> out;
            for (const OcrWord& w : words) out.push_back({w.x, w.y, w.w, w.h});
            return out;
        };
        EXPECT_EQ(boxes(both->first), boxes(first.value()));
        EXPECT_EQ(boxes(both->second), boxes(second->value()));
    }
}

// The passes of pictures of several sizes in turn (as a step's read areas
// take turns in the thread's buffers) each hand the recogniser exactly their
// own picture: width x height bytes, those a fresh preparation makes, nothing
// of a larger picture before them.
TEST(Prepare, PassesInTurnHandOverOnlyTheirOwnPicture) {
    struct Grey final : TextRecognizer {
        std::vector<std::vector<uint8_t>> pictures;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        uint32_t max_image_dimension() override { return 2600; }
        Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
            return std::vector<EngineWord>{};
        }
        Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t> grey, uint32_t w,
                                                             uint32_t h) override {
            pictures.emplace_back(grey.begin(), grey.end());
            sizes.emplace_back(w, h);
            return std::vector<EngineWord>{};
        }
    };
    auto picture = [](int w, int h, int seed) {
        RgbaImage img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.set(x, y, {static_cast<uint8_t>(x * 37 + y * 11 + seed), static_cast<uint8_t>(y * 53 + x * seed),
                               static_cast<uint8_t>((x * y * 29 + seed) & 0xff), 255});
        return img;
    };
    // Large, smaller, large again, tiny, doubled, and a single pass after the pair.
    const struct {
        int w, h;
        bool single;
    } turns[] = {{120, 90, false}, {40, 70, false}, {120, 90, false}, {3, 2, false},
                 {50, 30, false},  {90, 80, false}, {20, 64, true},   {70, 61, false}};
    Grey rec;
    std::vector<PreparedPicture> wanted;
    for (size_t i = 0; i < std::size(turns); ++i) {
        const RgbaImage img = picture(turns[i].w, turns[i].h, static_cast<int>(i) + 1);
        if (turns[i].single) {
            ASSERT_TRUE(recognize_prepared_words(rec, img, PrepMode::stroke_mask));
            wanted.push_back(prepare_picture(img, PrepMode::stroke_mask, 2600));
        } else {
            ASSERT_TRUE(recognize_first_passes(rec, img));
            wanted.push_back(prepare_picture(img, PrepMode::invert_max, 2600));
            wanted.push_back(prepare_picture(img, PrepMode::bright_stretch, 2600));
        }
    }
    ASSERT_EQ(rec.pictures.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.sizes[i], std::make_pair(wanted[i].width, wanted[i].height));
        EXPECT_EQ(rec.pictures[i], wanted[i].grey);
    }
}

// A part of a larger picture (rows not packed) is prepared as a copy of it
// is, in every mode and whether it is doubled, read as it is or halved, and
// its first passes hand the recogniser the same pictures.
TEST(Prepare, APartOfALargerPictureIsPreparedAsItsCopy) {
    RgbaImage big(160, 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            // Bright bars on a dark ground with some grain, so that the stroke mask has strokes.
            const bool bar = (x / 3) % 4 == 0 && y % 40 > 5 && y % 40 < 30;
            const auto grain = static_cast<uint8_t>((x * 37 + y * 11) % 23);
            const auto v = static_cast<uint8_t>(bar ? 230 + grain / 2 : 20 + grain);
            big.set(x, y, {v, static_cast<uint8_t>(v - grain / 3), static_cast<uint8_t>(v / 2 + 60), 255});
        }
    struct Case {
        PixelRect part;
        uint32_t limit;
    } cases[] = {
        {{7, 5, 101, 50}, 2600},   // doubled
        {{20, 30, 130, 70}, 2600},  // as it is
        {{3, 2, 150, 110}, 60},     // halved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.part.w) + " x " + std::to_string(c.part.h));
        const RgbaView part = RgbaView(big).part(c.part);
        ASSERT_FALSE(part.packed());
        const RgbaImage copy = packed_copy(part);
        for (PrepMode mode : {PrepMode::invert_max, PrepMode::invert_min, PrepMode::bright_stretch,
                              PrepMode::stroke_mask}) {
            const PreparedPicture a = prepare_picture(part, mode, c.limit), b = prepare_picture(copy, mode, c.limit);
            EXPECT_EQ(a.grey, b.grey) << static_cast<int>(mode);
            EXPECT_EQ(a.width, b.width);
        }
        EXPECT_EQ(find_bright_strokes(part), find_bright_strokes(copy));
        test::ScriptedRecognizer from_part, from_copy;
        ASSERT_TRUE(recognize_first_passes(from_part, part));
        ASSERT_TRUE(recognize_first_passes(from_copy, copy));
        ASSERT_EQ(from_part.call_log().size(), 2u);
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(from_part.call_log()[i].pixels, from_copy.call_log()[i].pixels);
    }
}

TEST(CropFraction, ClampsAndRefusesSlivers) {
    RgbaImage img(100, 50);
    img.set(90, 10, {1, 2, 3, 255});
    const auto edge = crop_fraction_region(img, 0.9, 0.2, 0.2, 0.5);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width(), 10);
    EXPECT_EQ(edge->height(), 25);
    EXPECT_EQ(edge->at(0, 0), (Rgba{1, 2, 3, 255}));
    EXPECT_FALSE(crop_fraction_region(img, 0.95, 0.0, 0.2, 1.0));  // 5 pixels wide
    EXPECT_FALSE(crop_fraction_region(img, 1.2, 0.0, 0.5, 1.0));   // outside
    EXPECT_FALSE(crop_fraction_region(img, 0.0, 0.0, 1.0, 0.1));   // 5 rows
    EXPECT_FALSE(crop_fraction_region(img, std::nan(""), 0.0, std::nan(""), 1.0));
    const auto whole = crop_fraction_region(img, -1.0, -1.0, 3.0, 3.0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width(), 100);
    EXPECT_EQ(whole->height(), 50);
}

}  // namespace
}  // namespace quorin
