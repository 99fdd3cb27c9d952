// Pictures a script registers and searches for, icons cut out of the frame,
// the carried controller icons, and the region signature functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/game_icons/icon_match.h"
#include "core/pagescript/call_context.h"
#include "core/pagescript/host_bodies.h"
#include "core/pagescript/measure_memo.h"
#include "core/pagescript/page_images.h"
#include "tests/game_icons/icon_fixtures.h"
#include "tests/pagescript/host_probe.h"

namespace quorin {
namespace {

using test::PaintedFrame;

// A picture whose pixel (x, y) has grey level f(x, y).
template <class F>
RgbaImage pattern(int w, int h, F&& f) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(f(x, y));
            img.set(x, y, Rgba{v, v, v, 255});
        }
    return img;
}

std::string png_base64(const RgbaImage& img) { return base64_encode(*encode_png(img)); }

RgbaImage checker(int w, int h) {
    return pattern(w, h, [](int x, int y) { return ((x / 2 + y / 2) % 2) ? 220 : 30; });
}

TEST(PageImageRegistration, KeysLimitsAndRefusals) {
    PageImageList list;
    const std::string png = *encode_png(checker(8, 6));
    const std::string b64 = base64_encode(png);
    const std::string key = list.add(b64);
    EXPECT_EQ(key, sha256_hex(png));
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(list.add(" \n" + b64 + "\t "), key) << "white space around the text is trimmed";
    EXPECT_EQ(list.size(), 1u) << "the same picture twice is one entry";
    auto image = list.find(key);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 6u);
    EXPECT_EQ(image->levels[0], 30);
    EXPECT_EQ(image->levels[2], 220);

    const std::string unpadded = b64.substr(0, b64.find('='));
    struct Case {
        std::string text;
        const char* why;
    } refused[] = {
        {"data:image/png;base64," + b64, "a data URL prefix"},
        {b64.substr(0, 8) + " " + b64.substr(8), "white space inside"},
        {b64 + "====", "bad padding"},
        {base64_encode("not a picture at all"), "not a picture"},
        {png_base64(checker(600, 100)), "wider than 512"},
        {png_base64(checker(1, 513)), "higher than 512"},
        {std::string(kMaxPageImageText - b64.size() + 1, ' ') + b64, "longer than 2 MiB before trimming"},
        {"", "empty"},
    };
    if (unpadded != b64) {
        EXPECT_EQ(list.add(unpadded), "") << "padding is required";
    }
    for (const Case& c : refused) EXPECT_EQ(list.add(c.text), "") << c.why;
    EXPECT_NE(list.add(std::string(kMaxPageImageText - b64.size(), ' ') + b64), "") << "exactly 2 MiB";
    EXPECT_NE(list.add(png_base64(checker(512, 512))), "");
    EXPECT_NE(list.add(base64_encode(*encode_jpeg(checker(16, 16), 90))), "") << "JPEG pictures are read too";
    EXPECT_EQ(list.size(), 3u);
}

TEST(PageImageRegistration, AtMost256Pictures) {
    PageImageList list;
    std::string first;
    for (int i = 0; i < 256; ++i) {
        const std::string key = list.add(png_base64(pattern(2, 1, [i](int x, int) { return x ? i : 255 - i; })));
        ASSERT_NE(key, "") << i;
        if (i == 0) first = key;
    }
    EXPECT_EQ(list.add(png_base64(checker(4, 4))), "") << "the 257th distinct picture";
    EXPECT_EQ(list.add(png_base64(pattern(2, 1, [](int x, int) { return x ? 0 : 255; }))), first)
        << "one already held still answers its key";
}

PageImage image_of(const RgbaImage& img) {
    PageImageList list;
    return *list.find(list.add(png_base64(img)));
}

// Draws `mark` into the frame with its top left corner at (ox, oy).
void paint_mark(PaintedFrame& f, const RgbaImage& mark, int ox, int oy) {
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const Rgba c = mark.at(x, y);
            f.set(static_cast<uint32_t>(ox + x), static_cast<uint32_t>(oy + y), c.r, c.g, c.b);
        }
}

TEST(FindTemplate, StepsInSixtyFourBits) {
    struct Case {
        uint64_t cw, ch, tw, th;
        uint32_t step;
        uint64_t want;
    } cases[] = {
        {300, 300, 100, 100, 0, 4},       // 404,010,000 / 30,000,000 = 13, ceil(sqrt(13)) = 4
        {300, 300, 100, 100, 6, 6},
        {300, 300, 100, 100, 3, 4},
        {100, 100, 10, 10, 0, 1},
        {100, 100, 100, 100, 0, 1},
        {1920, 1080, 100, 100, 0, 25},    // 17,863,010,000: past 32 bits; 595 -> 25
        {3840, 2160, 2048, 2048, 0, 169},
    };
    for (const Case& c : cases)
        EXPECT_EQ(template_search_step(c.cw, c.ch, c.tw, c.th, c.step), c.want) << c.cw << "x" << c.ch;
}

TEST(FindTemplate, BestWindowScalesAndRefusals) {
    const RgbaImage mark = pattern(10, 8, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    const PageImage image = image_of(mark);
    // The mark twice at the same height, and once higher further right.
    PaintedFrame f(120, 60, 128);
    auto paint = [&](int ox, int oy) { paint_mark(f, mark, ox, oy); };
    paint(20, 30);
    paint(60, 30);
    paint(90, 10);
    const PixelSpan all{0, 0, 120, 60};
    auto find = [&](PixelSpan span, const char* o, const PageImage& img) {
        return find_template(f.view(), span, img, *read_find_opts(o));
    };
    EXPECT_EQ(find(all, "{}", image), R"({"h":8,"score":1.0,"w":10,"x":90,"y":10})") << "the higher one first";
    EXPECT_EQ(find({0, 20, 120, 60}, "{}", image), R"({"h":8,"score":1.0,"w":10,"x":20,"y":30})")
        << "of equal scores the left one";
    EXPECT_EQ(find({15, 25, 40, 45}, R"({"min":0.99})", image), R"({"h":8,"score":1.0,"w":10,"x":20,"y":30})");
    EXPECT_EQ(find(all, R"({"scales":[5,0.05]})", image), std::nullopt) << "no usable scale";
    EXPECT_EQ(find({0, 0, 9, 60}, "{}", image), std::nullopt) << "the template is wider than the span";
    EXPECT_EQ(find({0, 0, 120, 60}, R"({"scales":[2]})", image).value_or("").find("\"h\":16"), 1u);
    EXPECT_EQ(find({0, 0, 14, 60}, R"({"scales":[1.5]})", image), std::nullopt) << "15 wide in a 14-wide span";

    const PageImage flat = image_of(pattern(6, 6, [](int, int) { return 77; }));
    EXPECT_EQ(find(all, "{}", flat), std::nullopt) << "a flat picture is never found";
    PaintedFrame plain(50, 40, 90);
    EXPECT_EQ(find_template(plain.view(), {5, 6, 50, 40}, image, FindOpts{}),
              R"({"h":8,"score":0.0,"w":10,"x":5,"y":6})")
        << "a flat span scores 0 at its first window";
    EXPECT_EQ(find_template(plain.view(), {5, 6, 50, 40}, image, *read_find_opts(R"({"min":0.5})")), std::nullopt);
}

// The Back button's ring: a light anti-aliased ring on black, 48 pixels.
RgbaImage ring_picture() {
    return pattern(48, 48, [](int x, int y) {
        const double d = std::hypot(x + 0.5 - 24, y + 0.5 - 24);
        return 255 * std::clamp(3.0 - std::abs(d - 19), 0.0, 1.0);
    });
}

double score_of(const std::optional<std::string>& answer) {
    if (!answer) return -2;
    return std::strtod(answer->c_str() + answer->find("\"score\":") + 8, nullptr);
}

// A grey w x h picture set into a frame with a margin, and the span it fills.
template <class T>
PaintedFrame framed_grey(const std::vector<T>& row, uint32_t w, uint32_t h) {
    PaintedFrame f(w + 20, h + 10);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(std::lround(static_cast<double>(row[y * w + x])));
            f.set(x + 12, y + 4, v, v, v);
        }
    return f;
}
PixelSpan framed_span(uint32_t w, uint32_t h) { return PixelSpan{12, 4, 12 + w, 4 + h}; }

// Rows of a game picture without the ring and with it drawn at a scale between
// the searched ones, faint or clear, over noise, gradients (some wrapping round
// to dark), blobs, stripes, flat colour, dark and nearly flat ground, and
// spans of many widths (most no multiple of the four windows the row pass
// takes at a time): the bounded search answers exactly what scoring every
// window answers, the found window and its score, with and without a minimum.
TEST(FindTemplate, BoundedSearchAnswersAsEveryWindow) {
    const PageImage ring = image_of(ring_picture());
    std::mt19937 rng(20261216);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const double k = 1080 * 0.034 / 48;
    const std::string scales = "[" + std::to_string(0.9 * k) + "," + std::to_string(k) + "," + std::to_string(1.1 * k) + "]";
    const std::vector<std::string> options = {
        R"({"scales":)" + scales + R"(,"min":0.7})", R"({"scales":)" + scales + "}",
        R"({"scales":)" + scales + R"(,"min":0.3,"step":2})", R"({"scales":[1.0],"min":0.7})"};
    int near_threshold = 0, found = 0, cases = 0;
    for (int n = 0; n < 168; ++n) {
        const bool full = n % 20 == 0;  // the button row of a 1080p frame
        const uint32_t w = full ? 1027 : 200 + static_cast<uint32_t>(rng() % 230);
        const uint32_t h = full ? 76 : 44 + static_cast<uint32_t>(rng() % 30);
        PaintedFrame f(w + 20, h + 10);
        std::vector<double> noise(size_t{w} * h);
        for (double& v : noise) v = uniform(0, 255);
        const int kind = n % 8;
        auto level = [&](uint32_t x, uint32_t y) -> double {
            switch (kind) {
                case 0: return noise[y * w + x];                                     // noise
                case 1: return 60 + (x / 8 + y / 6) % 180;                           // bright gradient bands
                case 6: return 30 + (x / 8 + y / 6 + x % 8 / 4) % 200;               // bands wrapping to dark
                case 7: return 3 + noise[y * w + x] / 128;                           // nearly flat, nearly black
                case 2: {                                                            // blobs
                    double sum = 0;
                    int count = 0;
                    for (uint32_t yy = y > 3 ? y - 3 : 0; yy < std::min(h, y + 4); ++yy)
                        for (uint32_t xx = x > 3 ? x - 3 : 0; xx < std::min(w, x + 4); ++xx, ++count)
                            sum += noise[yy * w + xx];
                    return std::clamp((sum / count - 128) * 4 + 128, 0.0, 255.0);
                }
                case 3: return (x / 5) % 3 == 0 ? 235 : 40;                          // text-like strokes
                case 4: return 200;                                                  // flat
                default: return 30 + noise[y * w + x] / 16;                          // dark, a little noise
            }
        };
        std::vector<double> row(size_t{w} * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) row[y * w + x] = level(x, y);
        if (n % 3 != 0) {  // the ring, faint to clear, between the searched scales
            const double s = uniform(0.85 * k, 1.15 * k), alpha = uniform(0.25, 1.0);
            const int side = static_cast<int>(48 * s);
            const int ox = static_cast<int>(uniform(0, w - side)), oy = static_cast<int>(uniform(0, h - side));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const double d = std::hypot((x + 0.5) / s - 24, (y + 0.5) / s - 24);
                    const double cover = alpha * std::clamp(3.0 - std::abs(d - 19), 0.0, 1.0);
                    double& v = row[static_cast<size_t>(oy + y) * w + ox + x];
                    v = v * (1 - cover) + 255 * cover;
                }
        }
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const auto v = static_cast<uint8_t>(std::lround(row[y * w + x]));
                f.set(x + 12, y + 4, v, static_cast<uint8_t>(std::min(255, v + 3)), v);
            }
        const PixelSpan span{12, 4, 12 + w, 4 + h};
        for (const std::string& o : options) {
            if (full && &o != &options[0]) continue;
            const FindOpts opts = *read_find_opts(o);
            const auto every = search_template(f.view(), span, ring, opts, TemplateSearch::every_window);
            const auto bounded = search_template(f.view(), span, ring, opts, TemplateSearch::bounded);
            ASSERT_EQ(bounded, every) << "case " << n << " options " << o;
            ASSERT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded_four_wide), every)
                << "four wide, case " << n << " options " << o;
            ++cases;
            if (&o == &options[1] && std::abs(score_of(every) - 0.7) < 0.08) ++near_threshold;
            if (&o == &options[0] && every) ++found;
        }
    }
    EXPECT_GT(cases, 480);
    EXPECT_GE(near_threshold, 8) << "cases near the minimum";
    EXPECT_GE(found, 20) << "cases where the ring is found";
}

// Noise in the button row, where the windows go to the block bound over the
// levels' tables: with the ring twice over the same noise (the two windows
// score alike but for the summed tables' rounding), once more a level apart in
// one pixel or a little fainter, faint enough to score just over or under the
// minimum, or absent, the bounded search answers what scoring every window
// answers.
TEST(FindTemplate, NoiseNearTiesAnswerAsEveryWindow) {
    const PageImage ring = image_of(ring_picture());
    const double k = 1080 * 0.034 / 48;
    const std::string scales = "[" + std::to_string(0.9 * k) + "," + std::to_string(k) + "," + std::to_string(1.1 * k) + "]";
    const std::vector<std::string> options = {R"({"scales":)" + scales + R"(,"min":0.7})", R"({"scales":)" + scales + "}"};
    const uint32_t w = 1027, h = 76;
    const int side = static_cast<int>(48 * k);
    struct Case {
        const char* what;
        double alpha, second_alpha;  // 0: no ring there
        int nudge;                   // a level added to one pixel of the second ring's patch
        int ax, ay, bx, by;
    } cases[] = {
        {"the same ring and ground in one row", 0.95, 0.95, 0, 100, 20, 700, 20},
        {"the same ring and ground, the lower one left", 0.95, 0.95, 0, 600, 10, 90, 30},
        {"a level apart", 0.95, 0.95, 1, 300, 15, 800, 15},
        {"a level apart, the other way", 0.95, 0.95, -1, 300, 15, 800, 15},
        {"a little fainter", 0.95, 0.94, 0, 200, 25, 500, 5},
        {"just over the minimum", 0.36, 0.36, 1, 150, 12, 650, 28},
        {"just under the minimum", 0.35, 0.35, 1, 150, 12, 650, 28},
        // The best so far rises within a row: windows left open against the
        // row's first floor are scored and must not change the answer.
        {"a fainter ring first, a clearer one further along its row", 0.6, 0.95, 0, 100, 20, 700, 20},
        {"two rings under the minimum in one row, the fainter first", 0.3, 0.34, 0, 120, 14, 620, 14},
        {"no ring", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(7 + static_cast<uint32_t>(c.ax * 31 + c.bx));
        std::vector<double> row(size_t{w} * h);
        for (double& v : row) v = std::uniform_real_distribution<double>(0, 100)(rng);
        auto draw = [&](int ox, int oy, double alpha) {
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const double d = std::hypot((x + 0.5) / k - 24, (y + 0.5) / k - 24);
                    const double cover = alpha * std::clamp(3.0 - std::abs(d - 19), 0.0, 1.0);
                    double& v = row[static_cast<size_t>(oy + y) * w + ox + x];
                    v = v * (1 - cover) + 255 * cover;
                }
        };
        if (c.alpha > 0) {
            // The second ring's ground is a copy of the first's, so only the
            // ring's own alpha and the nudge tell them apart.
            for (int y = -4; y < side + 4; ++y)
                for (int x = -4; x < side + 4; ++x)
                    row[static_cast<size_t>(c.by + y) * w + c.bx + x] = row[static_cast<size_t>(c.ay + y) * w + c.ax + x];
            draw(c.ax, c.ay, c.alpha);
            draw(c.bx, c.by, c.second_alpha);
            double& v = row[static_cast<size_t>(c.by + side / 2) * w + c.bx + 2];
            v = std::clamp(std::round(v) + c.nudge, 0.0, 255.0);
        }
        PaintedFrame f = framed_grey(row, w, h);
        const PixelSpan span = framed_span(w, h);
        for (const std::string& o : options) {
            const FindOpts opts = *read_find_opts(o);
            const auto every = search_template(f.view(), span, ring, opts, TemplateSearch::every_window);
            EXPECT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded), every) << o;
            EXPECT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded_four_wide), every) << o;
            if (c.alpha > 0.5) EXPECT_TRUE(every) << o;
        }
    }
}

// Over noise the windows go to the bound of the template's two-valued shape
// (and of a closer one for what that leaves). That bound is tightest on a
// window made of the shape and the template's rest in a proportion of their
// own: such windows, scoring just over or under the minimum, twice in a row
// (a tie but for one level), late in the row or alone, and another picture
// of strokes, answer what scoring every window answers.
TEST(FindTemplate, ShapeBoundsAtTheirTightestAnswerAsEveryWindow) {
    const PageImage ring = image_of(ring_picture());
    const PageImage strokes = image_of(pattern(40, 40, [](int x, int y) {
        return (x / 4) % 3 == 0 ? 230 - 2 * y : y > 12 && y < 18 && x > 5 ? 150 : 20;
    }));
    const double k = 1080 * 0.034 / 48;
    const uint32_t w = 1027, h = 76;
    struct Case {
        const char* what;
        const PageImage* image;
        double scale;
        bool close;     // the closer shape's parts
        double target;  // the window's score, about
        double margin;  // the minimum less the window's own score
        int ax, ay, bx;  // a second copy at bx in the same row where bx > 0, a level apart in one pixel
    } cases[] = {
        {"the rough shape's tightest, the minimum just under", &ring, k, false, 0.8, -0.01, 300, 20, 0},
        {"the rough shape's tightest, the minimum just over", &ring, k, false, 0.8, 0.01, 300, 20, 0},
        {"the rough shape's tightest, a tie in one row", &ring, k, false, 0.78, -0.01, 120, 30, 700},
        {"the rough shape's tightest, last in the span", &ring, k, false, 0.82, -0.005, 1027 - 37, 76 - 37, 0},
        {"the close shape's tightest, the minimum just under", &ring, k, true, 0.8, -0.01, 500, 25, 0},
        {"the close shape's tightest, the minimum just over", &ring, k, true, 0.8, 0.01, 500, 25, 0},
        {"the close shape's tightest, a tie in one row", &ring, k, true, 0.76, -0.005, 80, 10, 900},
        {"the close shape's tightest, last in the span", &ring, k, true, 0.8, -0.01, 1027 - 37, 76 - 37, 0},
        {"strokes, its only shape", &strokes, 1.0, false, 0.8, -0.01, 400, 20, 0},
        {"strokes, its only shape, the minimum just over", &strokes, 1.0, false, 0.8, 0.01, 400, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemplateShapeParts parts = template_shape_parts(*c.image, c.scale, c.close);
        ASSERT_FALSE(parts.shape.empty()) << "the picture has that shape";
        double shape_norm = 0, rest_norm = 0;
        for (size_t i = 0; i < parts.shape.size(); ++i)
            shape_norm += parts.shape[i] * parts.shape[i], rest_norm += parts.rest[i] * parts.rest[i];
        // Shape and rest are orthogonal: the template lies at angle theta
        // from the shape, the window at theta + acos(target), so that its
        // score is about the target and the bound within a part in 16 of it.
        const double theta = std::atan2(std::sqrt(rest_norm), std::sqrt(shape_norm));
        const double angle = theta + std::acos(c.target);
        const double a = std::cos(angle) / std::sqrt(shape_norm), b = std::sin(angle) / std::sqrt(rest_norm);
        std::vector<double> window(parts.shape.size());
        double largest = 0;
        for (size_t i = 0; i < window.size(); ++i)
            window[i] = a * parts.shape[i] + b * parts.rest[i], largest = std::max(largest, std::abs(window[i]));
        std::mt19937 rng(11 + static_cast<uint32_t>(c.ax * 7 + c.ay));
        std::vector<uint8_t> row(size_t{w} * h);
        for (uint8_t& v : row) v = static_cast<uint8_t>(rng());
        auto paint = [&](int ox, int oy, int nudge) {
            for (uint64_t y = 0; y < parts.height; ++y)
                for (uint64_t x = 0; x < parts.width; ++x)
                    row[(oy + y) * w + ox + x] =
                        static_cast<uint8_t>(std::lround(128 + 120 * window[y * parts.width + x] / largest));
            uint8_t& v = row[(oy + parts.height / 2) * w + ox + parts.width / 2];
            v = static_cast<uint8_t>(v + nudge);
        };
        paint(c.ax, c.ay, 0);
        if (c.bx > 0) paint(c.bx, c.ay, 1);
        PaintedFrame f = framed_grey(row, w, h);
        const PixelSpan span = framed_span(w, h);
        // The window's own score, its span alone searched.
        const std::string at_scale = std::to_string(c.scale);
        const double own = score_of(search_template(
            f.view(),
            PixelSpan{12 + static_cast<uint32_t>(c.ax), 4 + static_cast<uint32_t>(c.ay),
                      12 + static_cast<uint32_t>(c.ax + parts.width), 4 + static_cast<uint32_t>(c.ay + parts.height)},
            *c.image, *read_find_opts(R"({"scales":[)" + at_scale + "]}"), TemplateSearch::every_window));
        ASSERT_NEAR(own, c.target, 0.02) << "a window the minimum is high enough for over noise";
        const std::string scales = c.image == &ring ? std::to_string(0.9 * k) + "," + std::to_string(k) + "," +
                                                          std::to_string(1.1 * k)
                                                    : at_scale;
        const FindOpts opts = *read_find_opts(R"({"scales":[)" + scales + R"(],"min":)" + std::to_string(own + c.margin) + "}");
        const auto every = search_template(f.view(), span, *c.image, opts, TemplateSearch::every_window);
        EXPECT_EQ(search_template(f.view(), span, *c.image, opts, TemplateSearch::bounded), every) << own;
        EXPECT_EQ(search_template(f.view(), span, *c.image, opts, TemplateSearch::bounded_four_wide), every) << own;
        EXPECT_EQ(every.has_value(), c.margin < 0) << own;
    }
}

// A picture searched for over its own negative, without a minimum: every
// window scores below 0 and the best of them is the answer, in rows of one to
// twelve windows (the row passes take eight and four at a time, then one).
TEST(FindTemplate, WindowsAllBelowZeroAnswerAsEveryWindow) {
    const PageImage half = image_of(pattern(24, 16, [](int x, int) { return x < 12 ? 230 : 20; }));
    const RgbaImage negative =
        pattern(24, 16, [](int x, int y) { return x < 12 ? 20 + (x + y) % 3 : 230 - (x * y) % 4; });
    PaintedFrame f(80, 40, 0);
    paint_mark(f, negative, 6, 6);
    const FindOpts opts = *read_find_opts(R"({"scales":[1.0]})");
    int below_zero = 0;
    for (uint32_t windows = 1; windows <= 12; ++windows) {
        const PixelSpan span{6, 6, 6 + 23 + windows, 6 + 16};
        const auto every = search_template(f.view(), span, half, opts, TemplateSearch::every_window);
        EXPECT_EQ(search_template(f.view(), span, half, opts, TemplateSearch::bounded), every) << windows;
        EXPECT_EQ(search_template(f.view(), span, half, opts, TemplateSearch::bounded_four_wide), every) << windows;
        below_zero += score_of(every) < 0 && score_of(every) > -1.5;
    }
    EXPECT_GE(below_zero, 6);
}

// The row passes settle windows ruled out eight (or four) together by their
// kind alone: a ring at every place of its group of eight, over bands (the
// coarse bound) and over noise (the shape's), the minimum just under its score
// (the windows beside it ruled out) or just over, answers what scoring every
// window answers.
TEST(FindTemplate, ARingAmongWindowsRuledOutTogetherAnswersAsEveryWindow) {
    const PageImage ring = image_of(ring_picture());
    const double k = 1080 * 0.034 / 48;
    const std::string scales = "[" + std::to_string(0.9 * k) + "," + std::to_string(k) + "," + std::to_string(1.1 * k) + "]";
    const uint32_t w = 400, h = 60;
    const int side = static_cast<int>(48 * k);
    for (const bool noisy : {false, true})
        for (int place = 0; place < 8; ++place) {
            SCOPED_TRACE(std::string(noisy ? "noise" : "bands") + ", place " + std::to_string(place));
            std::mt19937 rng(31 + static_cast<uint32_t>(place));
            std::vector<double> row(size_t{w} * h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    row[y * w + x] = noisy ? std::uniform_real_distribution<double>(0, 100)(rng)
                                           : 30 + (x / 8 + y / 6 + x % 8 / 4) % 200;
            const int ox = 160 + place, oy = 9;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const double d = std::hypot((x + 0.5) / k - 24, (y + 0.5) / k - 24);
                    const double cover = 0.5 * std::clamp(3.0 - std::abs(d - 19), 0.0, 1.0);
                    double& v = row[static_cast<size_t>(oy + y) * w + ox + x];
                    v = v * (1 - cover) + 255 * cover;
                }
            PaintedFrame f = framed_grey(row, w, h);
            const PixelSpan span = framed_span(w, h);
            const double own =
                score_of(search_template(f.view(), span, ring, *read_find_opts(R"({"scales":)" + scales + "}"),
                                         TemplateSearch::every_window));
            for (const double margin : {-0.002, 0.002}) {
                const FindOpts opts =
                    *read_find_opts(R"({"scales":)" + scales + R"(,"min":)" + std::to_string(own + margin) + "}");
                const auto every = search_template(f.view(), span, ring, opts, TemplateSearch::every_window);
                EXPECT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded), every) << margin;
                EXPECT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded_four_wide), every)
                    << margin;
                EXPECT_EQ(every.has_value(), margin < 0) << own;
            }
        }
}

// The coarse bound where its spreads are smallest or its blocks differ most:
// a ring one to a few levels deep over flat ground (windows beside it hold a
// few changed pixels, their spread about 1), over a shallow slope, or across
// a step between two flat halves, in spans of several widths (the row's last
// windows past the groups of eight); without a minimum, and with one just
// under or over the best window's score, the bounded search answers what
// scoring every window answers.
TEST(FindTemplate, FaintRingsAndStepsAnswerAsEveryWindow) {
    const PageImage ring = image_of(ring_picture());
    const double k = 1080 * 0.034 / 48;
    const std::string scales = "[" + std::to_string(0.9 * k) + "," + std::to_string(k) + "," + std::to_string(1.1 * k) + "]";
    enum Ground { flat, slope, step };
    struct Case {
        const char* what;
        Ground ground;
        double depth;  // the ring's levels over the ground
        uint32_t w;
        int ox, oy;
    } cases[] = {
        {"flat, one level", flat, 1, 301, 120, 9},   {"flat, two levels", flat, 2, 263, 41, 3},
        {"flat, eight levels", flat, 8, 318, 250, 14}, {"flat, clear", flat, 60, 299, 7, 0},
        {"slope, one level", slope, 1, 301, 133, 8}, {"slope, three levels", slope, 3, 277, 200, 11},
        {"slope, clear", slope, 60, 310, 90, 5},     {"step, twenty levels", step, 20, 305, 131, 6},
        {"step, clear", step, 60, 296, 140, 12},     {"step, clear, last in the span", step, 60, 300, 300 - 37, 60 - 37},
    };
    const uint32_t h = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> row(size_t{c.w} * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < c.w; ++x)
                row[y * c.w + x] = c.ground == flat    ? 120
                                   : c.ground == slope ? 100 + (x + y) / 16.0
                                                       : (static_cast<int>(x) < c.ox + 17 ? 90 : 110);
        const double s = 1.03 * k;
        const int side = static_cast<int>(48 * s);
        for (int y = 0; y < side && c.oy + y < static_cast<int>(h); ++y)
            for (int x = 0; x < side && c.ox + x < static_cast<int>(c.w); ++x) {
                const double d = std::hypot((x + 0.5) / s - 24, (y + 0.5) / s - 24);
                row[static_cast<size_t>(c.oy + y) * c.w + c.ox + x] += c.depth * std::clamp(3.0 - std::abs(d - 19), 0.0, 1.0);
            }
        PaintedFrame f = framed_grey(row, c.w, h);
        const PixelSpan span = framed_span(c.w, h);
        const FindOpts plain = *read_find_opts(R"({"scales":)" + scales + "}");
        const auto best = search_template(f.view(), span, ring, plain, TemplateSearch::every_window);
        EXPECT_EQ(search_template(f.view(), span, ring, plain, TemplateSearch::bounded), best);
        EXPECT_EQ(search_template(f.view(), span, ring, plain, TemplateSearch::bounded_four_wide), best);
        const double own = score_of(best);
        ASSERT_GT(own, 0.3) << "the ring stands out of its ground";
        for (const double margin : {-0.002, 0.002}) {
            const FindOpts opts =
                *read_find_opts(R"({"scales":)" + scales + R"(,"min":)" + std::to_string(own + margin) + "}");
            const auto every = search_template(f.view(), span, ring, opts, TemplateSearch::every_window);
            EXPECT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded), every) << own << " " << margin;
            EXPECT_EQ(search_template(f.view(), span, ring, opts, TemplateSearch::bounded_four_wide), every)
                << own << " " << margin;
            EXPECT_EQ(every.has_value(), margin < 0) << own;
        }
    }
}

// The same rectangle searched again: unchanged pixels answer as before, and
// any change inside the rectangle, to the picture or to the options is a new
// search.
TEST(FindTemplate, RepeatedSearchSeesEveryChange) {
    const RgbaImage mark = pattern(10, 8, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    const PageImage image = image_of(mark);
    const RgbaImage other_mark = pattern(10, 8, [](int x, int y) { return (x * 53 + y * 17) % 256; });
    const PageImage other = image_of(other_mark);
    PaintedFrame f(120, 60, 128);
    auto paint = [&](int ox, int oy, const RgbaImage& m) { paint_mark(f, m, ox, oy); };
    const PixelSpan span{0, 0, 100, 60};
    const FindOpts opts = *read_find_opts(R"({"min":0.9})");
    paint(20, 30, mark);
    EXPECT_EQ(find_template(f.view(), span, image, opts), R"({"h":8,"score":1.0,"w":10,"x":20,"y":30})");
    EXPECT_EQ(find_template(f.view(), span, image, opts), R"({"h":8,"score":1.0,"w":10,"x":20,"y":30})");
    f.fill(20, 30, 10, 8, 128, 128, 128);
    paint(70, 5, mark);
    EXPECT_EQ(find_template(f.view(), span, image, opts), R"({"h":8,"score":1.0,"w":10,"x":70,"y":5})")
        << "the picture moved";
    f.set(75, 9, 0, 0, 0);
    EXPECT_EQ(find_template(f.view(), span, image, *read_find_opts(R"({"min":0.999})")), std::nullopt)
        << "one pixel of it changed";
    f.set(75, 9, mark.at(5, 4).r, mark.at(5, 4).g, mark.at(5, 4).b);
    paint(105, 40, other_mark);  // outside the rectangle
    EXPECT_EQ(find_template(f.view(), span, image, opts), R"({"h":8,"score":1.0,"w":10,"x":70,"y":5})");
    EXPECT_EQ(find_template(f.view(), span, other, opts), std::nullopt) << "another picture";
    EXPECT_EQ(find_template(f.view(), {0, 0, 120, 60}, other, opts), R"({"h":8,"score":1.0,"w":10,"x":105,"y":40})")
        << "another rectangle";
    EXPECT_EQ(find_template(f.view(), span, image, *read_find_opts(R"({"scales":[2]})")).value_or("").find("\"h\":16"), 1u)
        << "other options";
    PaintedFrame copy(120, 60, 128);
    copy.frame->pixels = f.frame->pixels;
    EXPECT_EQ(find_template(copy.view(), span, image, opts), R"({"h":8,"score":1.0,"w":10,"x":70,"y":5})")
        << "the same pixels in another frame";
}

// A search has a room of its own among the remembered measures: more measures
// than their room holds leave it there, and within a steady frame it is not
// compared again either. The steady frame's promise is broken here on purpose,
// so that only an answer from memory shows the old place.
TEST(FindTemplate, ASearchKeepsItsRoomAmongTheMeasures) {
    forget_measures();
    const RgbaImage mark = pattern(10, 8, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    const PageImage image = image_of(mark);
    PaintedFrame f(120, 60, 128);
    auto paint = [&](int ox, int oy) { paint_mark(f, mark, ox, oy); };
    const PixelSpan span{0, 0, 100, 60};
    const FindOpts opts = *read_find_opts(R"({"min":0.9})");
    const std::string first = R"({"h":8,"score":1.0,"w":10,"x":20,"y":30})";
    paint(20, 30);
    {
        const SteadyFrame steady(f.shared());
        EXPECT_EQ(find_template(f.view(), span, image, opts), first);
        for (int i = 0; i < 40; ++i)
            remembered_measure(MeasureKey{1, std::to_string(i), PixelSpan{0, 0, 60, 30}, 1}, f.view(),
                               [i] { return HostValue(int64_t{i}); });
        f.fill(20, 30, 10, 8, 128, 128, 128);
        paint(70, 5);
        EXPECT_EQ(find_template(f.view(), span, image, opts), first) << "from its memory, not compared";
    }
    EXPECT_EQ(find_template(f.view(), span, image, opts), R"({"h":8,"score":1.0,"w":10,"x":70,"y":5})")
        << "compared once the standing closed";
    forget_measures();
}

// A thread keeps the pictures it scaled for its next searches: pictures of
// one size but other levels, the same picture at other scales, and more of
// them than it keeps, searched in turn, answer as each searched alone on a
// thread that kept nothing.
TEST(FindTemplate, KeptScaledPicturesAnswerAsFreshOnes) {
    std::vector<PageImage> images;
    for (int k = 0; k < 4; ++k)
        images.push_back(
            image_of(pattern(10, 8, [k](int x, int y) { return (x * (37 + 16 * k) + y * (91 - 20 * k)) % 256; })));
    const RgbaImage painted = pattern(10, 8, [](int x, int y) { return (x * 53 + y * 71) % 256; });  // images[1]
    PaintedFrame f(140, 70, 128);
    paint_mark(f, painted, 30, 20);
    paint_mark(f, pattern(20, 16, [](int x, int y) { return (x / 2 * 37 + y / 2 * 91) % 256; }), 80,
               40);  // images[0] doubled
    const PixelSpan span{0, 0, 140, 70};
    const std::vector<std::string> options = {R"({"scales":[1.0]})", R"({"scales":[2.0]})", R"({"scales":[0.5,1.5]})"};
    struct Search {
        size_t image, option;
    };
    std::vector<Search> searches;
    for (size_t round = 0; round < 3; ++round)
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t o = 0; o < options.size(); ++o) searches.push_back({(i + round) % images.size(), o});
    auto search = [&](const Search& s) {
        return search_template(f.view(), span, images[s.image], *read_find_opts(options[s.option]));
    };
    std::vector<std::optional<std::string>> alone;
    for (const Search& s : searches) {
        std::optional<std::string> answer;
        std::thread([&] { answer = search(s); }).join();
        alone.push_back(answer);
    }
    for (size_t n = 0; n < searches.size(); ++n)
        EXPECT_EQ(search(searches[n]), alone[n])
            << "search " << n << ": picture " << searches[n].image << ", " << options[searches[n].option];
    EXPECT_EQ(alone[1 * options.size() + 0], R"({"h":8,"score":1.0,"w":10,"x":30,"y":20})");
    EXPECT_EQ(alone[0 * options.size() + 1], R"({"h":16,"score":1.0,"w":20,"x":80,"y":40})");
}

TEST(PictureHostFunctions, RegisterSearchAndDeadlines) {
    const RgbaImage mark = pattern(10, 8, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    const std::string b64 = png_base64(mark);
    const std::string preamble = "pages.image('mark', '" + b64 + "'); pages.image('again', '" + b64 + "');";
    test::HostProbe probe(preamble);
    PaintedFrame f(60, 40, 128);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const Rgba c = mark.at(x, y);
            f.set(static_cast<uint32_t>(30 + x), static_cast<uint32_t>(12 + y), c.r, c.g, c.b);
        }
    const Json found = Json::parse(R"({"h":8,"score":1.0,"w":10,"x":30,"y":12})");
    EXPECT_EQ(probe.run("return f.find([0, 0, 60, 40], 'mark')", f.shared()), found);
    EXPECT_EQ(probe.run("return f.find({x: 0, y: 0, w: 60, h: 40}, 'again', {step: 1})", f.shared()), found);
    EXPECT_EQ(probe.run("return f.find([0, 0, 60, 40], 'never')", f.shared()), nullptr);
    EXPECT_EQ(probe.run("return f.find([0, 0, 60], 'mark')", f.shared()), nullptr);
    EXPECT_EQ(probe.run("return f.find([0, 0, 60, 40], 'mark', {step: -1})", f.shared()), nullptr);
    EXPECT_EQ(probe.run("return f.find([0, 0, 60, 40], 'mark')", nullptr), nullptr);
    EXPECT_EQ(probe.run_late("return f.find([0, 0, 60, 40], 'mark')", f.shared()), nullptr);
    EXPECT_EQ(probe.run("return __image_add('" + b64 + "') === __image_add(' " + b64 + " ')", f.shared()), true);
    EXPECT_EQ(probe.run_late("return __image_add('" + b64 + "')", f.shared()), "");

    EXPECT_EQ(test::load_error("pages.image('logo', 'data:image/png;base64," + b64 + "')"),
              "script error: not a PNG picture: logo");
    EXPECT_EQ(test::load_error("pages.image('logo', '" + png_base64(checker(600, 100)) + "')"),
              "script error: not a PNG picture: logo");
    EXPECT_EQ(test::load_error("pages.image('logo')"), "script error: not a PNG picture: logo");
}

TEST(IconHostFunctions, CutIconsAndCarriedIcons) {
    test::HostProbe probe;
    // A bright ring on a dark box.
    PaintedFrame f(80, 60, 20);
    f.fill(30, 20, 12, 12, 230, 230, 230).fill(33, 23, 6, 6, 20, 20, 20);
    auto icon = [&](const std::string& args) { return probe.run("return f.icon(" + args + ")", f.shared()); };
    const Json cut = icon("[30, 20, 12, 12]");
    ASSERT_TRUE(cut.is_string());
    EXPECT_TRUE(cut.get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_EQ(icon("[30, 20, 12, 12], 140"), cut) << "140 when left out";
    EXPECT_EQ(icon("[30, 20, 12, 12], null"), cut);
    EXPECT_EQ(icon("[30, 20, 12, 12], 300"), icon("[30, 20, 12, 12], 255"));
    EXPECT_EQ(icon("[30, 20, 12, 12], -5"), icon("[30, 20, 12, 12], 0"));
    EXPECT_EQ(icon("[200, 200, 12, 12]"), nullptr) << "nothing left of the widened span";
    EXPECT_EQ(icon("[30, 20, 12]"), nullptr);
    EXPECT_EQ(probe.run("return f.icon([30, 20, 12, 12])", nullptr), nullptr);
    EXPECT_EQ(probe.run_late("return f.icon([30, 20, 12, 12])", f.shared()), nullptr);
    EXPECT_EQ(probe.thrown("__icon('[30,20,12,12]', '140')", f.shared()), "TypeError");

    // A carried icon drawn into the frame is named and scored.
    const RgbaImage cross = test::scaled_icon("X", 0.8);
    RgbaImage pic(120, 80, Rgba{40, 40, 40, 255});
    test::draw_over(pic, cross, 40, 20);
    auto frame = std::make_shared<Frame>();
    frame->width = 120;
    frame->height = 80;
    frame->pixels = pic.bytes();
    const std::string around = "[38, 18, " + std::to_string(cross.width() + 4) + ", " +
                               std::to_string(cross.height() + 4) + "]";
    EXPECT_EQ(probe.run("return f.gameIconAt(" + around + ")", frame), "X");
    const Json scores = probe.run("return f.gameIconScores(" + around + ")", frame);
    ASSERT_TRUE(scores.is_array());
    ASSERT_GE(scores.size(), 1u);
    EXPECT_LE(scores.size(), 3u);
    EXPECT_EQ(scores[0][0], "X");
    const double best = scores[0][1].get<double>();
    EXPECT_EQ(best, std::round(best * 1000) / 1000);
    struct Case {
        const char* code;
        Json answer;
    } empties[] = {
        {"return f.gameIconAt([10, 10, 5, 20])", ""},
        {"return f.gameIconScores([10, 10, 5, 20])", Json::array()},
        {"return f.gameIconAt([100, 10, 30, 20])", ""},  // not inside the frame
        {"return f.gameIconScores([100, 10, 30, 20])", Json::array()},
        {"return f.gameIconAt([0, 0, 1])", ""},
    };
    for (const Case& c : empties) EXPECT_EQ(probe.run(c.code, frame), c.answer) << c.code;
    EXPECT_EQ(probe.run_late("return [f.gameIconAt(" + around + "), f.gameIconScores(" + around + ")]", frame),
              Json::parse(R"(["",[]])"));

    const Json by_name = probe.run("return qa.gameIcon('X')", nullptr);
    ASSERT_TRUE(by_name.is_string());
    EXPECT_TRUE(by_name.get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_EQ(probe.run("return qa.gameIcon('dpad-up') === qa.gameIcon('DPAD-UP')", nullptr), true);
    EXPECT_EQ(probe.run("return qa.gameIcon('no such icon')", nullptr), "");
    EXPECT_EQ(probe.run_late("return qa.gameIcon('x')", nullptr), by_name) << "needs no frame and no deadline";
}

TEST(IconHostFunctions, AcceptanceMarginsAndScoreForms) {
    using L = std::vector<IconScore>;
    struct Case {
        L candidates;
        std::optional<std::string> accepted;
        const char* scores;
    } cases[] = {
        {{{"X", 0.71f}, {"CIRCLE", 0.68f}}, std::nullopt, R"([["X",0.71],["CIRCLE",0.68]])"},
        {{{"X", 0.9f}}, "X", R"([["X",0.9]])"},
        {{{"X", 0.69f}}, std::nullopt, R"([["X",0.69]])"},
        {{{"X", 0.8f}, {"L2", 0.75f}}, "X", R"([["X",0.8],["L2",0.75]])"},
        {{{"A", 0.91249f}, {"B", 0.5f}, {"C", 0.4f}, {"D", 0.3f}, {"E", 0.2f}}, "A",
         R"([["A",0.912],["B",0.5],["C",0.4]])"},
        {{{"X", std::nanf("")}, {"Y", -0.25f}}, std::nullopt, R"([["X",null],["Y",-0.25]])"},
        {{}, std::nullopt, "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accepted_icon_name(c.candidates), c.accepted) << c.scores;
        EXPECT_EQ(game_icon_scores_json(c.candidates), c.scores);
    }
}

TEST(SignatureHostFunctions, TakeCompareAndMeasure) {
    test::HostProbe probe;
    PaintedFrame f(64, 40, 10);
    f.fill(4, 10, 40, 12, 240, 240, 240);  // rows 10 to 21 of a 30-row rectangle from row 0
    const Json sig = probe.run("return f.sig([0, 0, 64, 40])", f.shared());
    ASSERT_TRUE(sig.is_string());
    EXPECT_EQ(sig.get<std::string>().size(), 192u);
    const std::string s = sig.get<std::string>();
    struct Case {
        std::string code;
        Json answer;
    } cases[] = {
        {"return f.same([0, 0, 64, 40], '" + s + "')", true},
        {"return f.same([0, 0, 64, 40], '')", false},
        {"return f.same([0, 0, 64, 40])", false},
        {"return f.same([0, 0, 64, 40], ' " + s + "')", false},
        {"return f.same([0, 0, 64, 40], '" + s.substr(0, 191) + "*')", false},
        {"return f.same([0, 20, 64, 20], '" + s + "')", false},
        {"return f.letterHeight([0, 0, 64, 30])", 12},
        {"return f.letterHeight([50, 0, 10, 30])", 29},
        {"return f.letterHeight({x: 0, y: 0, w: 64})", 0},
        {"return f.sig({x: 0, y: 0, w: 64})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(probe.run(c.code, f.shared()), c.answer) << c.code;
    const std::string all = "return [f.sig([0, 0, 64, 40]), f.same([0, 0, 64, 40], '" + s +
                            "'), f.letterHeight([0, 0, 64, 30])]";
    EXPECT_EQ(probe.run_late(all, f.shared()), Json::parse(R"(["",false,0])"));
    EXPECT_EQ(probe.run(all, nullptr), Json::parse(R"(["",false,0])"));
    EXPECT_EQ(probe.thrown("__same('[0,0,1,1]')", f.shared()), "TypeError");
}

}  // namespace
}  // namespace quorin
