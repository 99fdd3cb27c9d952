// The pixel measures behind the frame methods pixels, profile, run, runs,
// mean, blobs, median and contrast, and their host functions' adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/frames/conversions.h"
#include "core/pagescript/call_context.h"
#include "core/pagescript/measure_memo.h"
#include "core/pagescript/pixel_measures.h"
#include "tests/pagescript/host_probe.h"

namespace quorin {
namespace {

using test::PaintedFrame;

PxOpts opts(const char* text) {
    auto o = read_px_opts(text);
    if (!o) throw std::runtime_error(std::string("bad options ") + text);
    return *o;
}

TEST(PixelRule, EachConditionAndItsBounds) {
    struct Case {
        const char* rule;
        int32_t r, g, b;
        bool passes;
    } cases[] = {
        {"{}", 1, 2, 3, true},
        {R"({"r":[10,20]})", 10, 0, 0, true},
        {R"({"r":[10,20]})", 21, 0, 0, false},
        {R"({"r":[200,100]})", 150, 0, 0, false},
        {R"({"g":[5,5],"b":[6,6]})", 0, 5, 6, true},
        {R"({"bright":[100,255]})", 10, 100, 20, true},
        {R"({"low":[0,9]})", 10, 100, 20, false},
        {R"({"spread":[90,90]})", 10, 100, 20, true},
        {R"({"rg":[-255,-10]})", 10, 20, 0, true},
        {R"({"rg":[-255,-10]})", 10, 19, 0, false},
        {R"({"rb":[5,5],"gb":[-5,-5]})", 10, 0, 5, true},
        {R"({"near":[100,100,100]})", 124, 76, 100, true},
        {R"({"near":[100,100,100]})", 125, 100, 100, false},
        {R"({"near":[100,100,100],"tol":0})", 100, 100, 100, true},
        {R"({"near":[100,100,100],"tol":-1})", 100, 100, 100, false},
        {R"({"tol":-1})", 100, 100, 100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixel_rule_matches(opts(c.rule).rule, c.r, c.g, c.b), c.passes)
            << c.rule << " " << c.r << "," << c.g << "," << c.b;
}

// 20 x 10, black, with white pixels at (3,2), (4,2), (10,7) and a red 10 at
// (5,5), a red 40 at (6,5).
PaintedFrame small_frame() {
    PaintedFrame f(20, 10);
    f.set(3, 2, 255, 255, 255).set(4, 2, 255, 255, 255).set(10, 7, 255, 255, 255);
    f.set(5, 5, 10, 0, 0).set(6, 5, 40, 0, 0);
    return f;
}

TEST(CountPixels, CountsBoxesAndMedians) {
    const PaintedFrame f = small_frame();
    const PixelSpan all{0, 0, 20, 10};
    struct Case {
        PixelSpan span;
        const char* opts;
        const char* answer;
    } cases[] = {
        {all, R"({"bright":[200,255]})", R"({"box":{"h":6,"w":8,"x":3,"y":2},"count":3,"median":null})"},
        {all, R"({"bright":[200,255],"step":2})", R"({"box":{"h":1,"w":1,"x":4,"y":2},"count":1,"median":null})"},
        {all, R"({"r":[1,50],"g":[0,0],"median":true})", R"({"box":{"h":1,"w":2,"x":5,"y":5},"count":2,"median":{"b":0,"g":0,"r":40}})"},
        {all, R"({"r":[250,255],"g":[0,0]})", R"({"box":null,"count":0,"median":null})"},
        {{0, 0, 20, 10}, R"({"step":100,"bright":[0,0]})", R"({"box":{"h":1,"w":1,"x":0,"y":0},"count":1,"median":null})"},
    };
    for (const Case& c : cases) EXPECT_EQ(count_pixels(f.view(), c.span, opts(c.opts)), c.answer) << c.opts;
}

// Every rule, whichever test the measures run it with (four pixels at a time
// where the test has a vector form, one at a time for the row's tail), counts,
// boxes, profiles and groups into blobs what the rule itself says of each
// pixel of the grid; the mean is that of the grid's brightest channels. Spans
// start off the frame's left edge and end at its right one, with widths that
// are and are not multiples of four grid steps.
TEST(CountPixels, EveryRuleShapeCountsAsTheRuleSays) {
    PaintedFrame f(67, 48);
    uint32_t v = 7;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 67; ++x) {
            uint8_t c[3];
            for (uint8_t& k : c) k = static_cast<uint8_t>((v = v * 1103515245u + 12345u) >> 24);
            if (x % 5 == 0) c[1] = c[2] = c[0];  // greys, so spread tests pass too
            f.set(x, y, c[0], c[1], c[2]);
        }
    const char* rules[] = {
        R"({"bright":[170,255],"spread":[0,60]})",
        R"({"bright":[0,255],"spread":[0,0]})",
        R"({"bright":[-5,300],"spread":[40,41]})",
        R"({"near":[215,48,56],"tol":60})",
        R"({"near":[20,161,220]})",
        R"({"near":[128,128,128],"tol":-1})",
        R"({"near":[-40,300,128],"tol":200})",
        R"({"near":[128,128,128],"tol":2000000})",
        R"({"bright":[170,255],"spread":[0,60],"r":[0,200]})",
        R"({"near":[128,128,128],"tol":90,"bright":[100,255]})",
        R"({"low":[0,40]})",
    };
    const PixelSpan spans[] = {{0, 0, 67, 48}, {3, 1, 67, 47}, {1, 5, 14, 9}, {60, 0, 67, 3}, {2, 2, 3, 48}};
    for (const char* rule : rules)
        for (const PixelSpan& span : spans)
            for (uint32_t step : {1u, 2u, 3u, 4u, 5u}) {
                SCOPED_TRACE(std::string(rule) + " step " + std::to_string(step) + " span x " +
                             std::to_string(span.x0) + ".." + std::to_string(span.x1));
                const PxOpts o = opts((std::string(rule).insert(1, "\"step\":" + std::to_string(step) + ",")).c_str());
                uint64_t count = 0, brightest = 0, grid = 0;
                uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
                std::vector<uint64_t> rows, cols((span.width() + step - 1) / step);
                for (uint32_t y = span.y0; y < span.y1; y += step) {
                    rows.push_back(0);
                    for (uint32_t x = span.x0; x < span.x1; x += step) {
                        const uint8_t* p = f.view().pixel(x, y);
                        brightest += std::max({p[0], p[1], p[2]}), ++grid;
                        if (!pixel_rule_matches(o.rule, p[0], p[1], p[2])) continue;
                        ++count, ++rows.back(), ++cols[(x - span.x0) / step];
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                    }
                }
                auto list = [](const std::vector<uint64_t>& v) {
                    std::string out = "[";
                    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
                    return out + "]";
                };
                const std::string box = count == 0 ? "null"
                                                   : "{\"h\":" + std::to_string(y1 - y0 + 1) + ",\"w\":" +
                                                         std::to_string(x1 - x0 + 1) + ",\"x\":" + std::to_string(x0) +
                                                         ",\"y\":" + std::to_string(y0) + "}";
                EXPECT_EQ(count_pixels(f.view(), span, o),
                          "{\"box\":" + box + ",\"count\":" + std::to_string(count) + ",\"median\":null}");
                EXPECT_EQ(pixel_profile(f.view(), span, o), list(rows));
                PxOpts by_column = o;
                by_column.per_column = true;
                EXPECT_EQ(pixel_profile(f.view(), span, by_column), list(cols));
                EXPECT_EQ(mean_brightness(f.view(), span, o), static_cast<int64_t>(brightest / grid));
                // Blobs: runs of grid columns with a hit, joined across at most
                // `gap` pixels of empty grid columns (each `step` pixels wide).
                for (uint32_t gap : {0u, 3u, 9u}) {
                    std::string want = "[";
                    uint32_t a = 0, b = 0, top = UINT32_MAX, bottom = 0, empty = 0;
                    bool open = false;
                    auto close = [&] {
                        want += (want.size() > 1 ? ",{\"h\":" : "{\"h\":") + std::to_string(bottom - top + 1) +
                                ",\"w\":" + std::to_string(b - a + 1) + ",\"x\":" + std::to_string(a) +
                                ",\"y\":" + std::to_string(top) + "}";
                        open = false, top = UINT32_MAX, bottom = 0;
                    };
                    for (uint32_t x = span.x0; x < span.x1; x += step) {
                        bool hit = false;
                        for (uint32_t y = span.y0; y < span.y1; y += step) {
                            const uint8_t* p = f.view().pixel(x, y);
                            if (!pixel_rule_matches(o.rule, p[0], p[1], p[2])) continue;
                            hit = true, top = std::min(top, y), bottom = std::max(bottom, y);
                        }
                        if (hit) {
                            a = open ? a : x, b = x, open = true, empty = 0;
                        } else if (open && (empty += step) > gap) {
                            close();
                        }
                    }
                    if (open) close();
                    PxOpts grouped = o;
                    grouped.gap = gap;
                    EXPECT_EQ(find_blobs(f.view(), span, grouped), want + "]") << "gap " << gap;
                }
            }
}

TEST(PixelProfile, PerRowOrPerColumnOnTheGrid) {
    const PaintedFrame f = small_frame();
    const PxOpts white = opts(R"({"bright":[200,255]})");
    EXPECT_EQ(pixel_profile(f.view(), {0, 0, 20, 10}, white), "[0,0,2,0,0,0,0,1,0,0]");
    EXPECT_EQ(pixel_profile(f.view(), {2, 0, 6, 10}, opts(R"({"bright":[200,255],"axis":"cols"})")), "[0,1,1,0]");
    EXPECT_EQ(pixel_profile(f.view(), {0, 0, 20, 10}, opts(R"({"bright":[200,255],"step":3})")), "[0,0,0,0]")
        << "ceil(10 / 3) rows; the grid misses every white pixel";
    EXPECT_EQ(pixel_profile(f.view(), {0, 1, 20, 3}, opts(R"({"bright":[200,255],"axis":"COLS"})")), "[0,2]");
}

TEST(PixelRuns, LongestRunAndRunsByRow) {
    PaintedFrame f(8, 3);
    f.fill(0, 0, 2, 1, 255, 255, 255).fill(4, 0, 2, 1, 255, 255, 255);  // two runs of 2
    f.fill(6, 1, 2, 1, 255, 255, 255).fill(0, 2, 3, 1, 255, 255, 255);  // a run at the right edge, then the left
    const PxOpts white = opts(R"({"bright":[200,255],"step":5})");
    EXPECT_EQ(pixel_runs_by_row(f.view(), {0, 0, 8, 3}, white), "[[0,2],[6,2],[0,3]]") << "the left of equal runs";
    EXPECT_EQ(longest_pixel_run(f.view(), {0, 0, 8, 3}, white), 3);
    EXPECT_EQ(longest_pixel_run(f.view(), {6, 1, 8, 3}, white), 2) << "runs never join across rows";
    EXPECT_EQ(pixel_runs_by_row(f.view(), {0, 1, 5, 2}, white), "[[0,0]]");
    EXPECT_EQ(longest_pixel_run(f.view(), {0, 1, 5, 2}, white), 0);
}

TEST(MeanBrightness, WholeNumberOfTheGrid) {
    PaintedFrame f(2, 1);
    f.set(0, 0, 10, 0, 0).set(1, 0, 0, 11, 3);
    EXPECT_EQ(mean_brightness(f.view(), {0, 0, 2, 1}, opts(R"({"bright":[255,255]})")), 10) << "the rule is not used";
    EXPECT_EQ(mean_brightness(f.view(), {0, 0, 2, 1}, opts(R"({"step":2})")), 10);
    EXPECT_EQ(mean_brightness(f.view(), {1, 0, 2, 1}, opts("{}")), 11);
}

// The mean is the floor of the grid's exact sum over its count: on a flat
// grid of 100, one grid pixel a level darker drops it to 99, wherever that
// pixel falls among the groups read together and the columns after them.
TEST(MeanBrightness, OneDarkerGridPixelAnywhereCounts) {
    const uint32_t w = 61, h = 5;
    for (uint32_t step : {1u, 2u, 3u, 4u, 5u}) {
        const uint32_t columns = (w + step - 1) / step;
        for (uint32_t k = 0; k < columns; ++k) {
            SCOPED_TRACE("step " + std::to_string(step) + ", grid column " + std::to_string(k));
            PaintedFrame f(w, h);
            f.fill(0, 0, w, h, 100, 60, 7);
            EXPECT_EQ(mean_brightness(f.view(), {0, 0, w, h}, opts(("{\"step\":" + std::to_string(step) + "}").c_str())),
                      100);
            f.set(k * step, step < h ? step : 0, 30, 99, 2);
            EXPECT_EQ(mean_brightness(f.view(), {0, 0, w, h}, opts(("{\"step\":" + std::to_string(step) + "}").c_str())),
                      99);
        }
    }
}

TEST(FindBlobs, GapsJoinOrSplitColumns) {
    auto blobs = [](std::initializer_list<uint32_t> columns, const char* o) {
        PaintedFrame f(30, 6);
        uint32_t row = 1;
        for (uint32_t x : columns) f.set(x, row++ % 5, 255, 255, 255);
        return find_blobs(f.view(), {0, 0, 30, 6}, opts(o));
    };
    EXPECT_EQ(blobs({10, 14}, R"({"bright":[200,255]})"), R"([{"h":2,"w":5,"x":10,"y":1}])");
    EXPECT_EQ(blobs({10, 15}, R"({"bright":[200,255]})"),
              R"([{"h":1,"w":1,"x":10,"y":1},{"h":1,"w":1,"x":15,"y":2}])");
    EXPECT_EQ(blobs({10, 12}, R"({"bright":[200,255],"gap":0})"),
              R"([{"h":1,"w":1,"x":10,"y":1},{"h":1,"w":1,"x":12,"y":2}])");
    EXPECT_EQ(blobs({10, 11}, R"({"bright":[200,255],"gap":0})"), R"([{"h":2,"w":2,"x":10,"y":1}])");
    EXPECT_EQ(blobs({29}, R"({"bright":[200,255]})"), R"([{"h":1,"w":1,"x":29,"y":1}])") << "open at the right edge";
    EXPECT_EQ(blobs({}, R"({"bright":[200,255]})"), "[]");
    PaintedFrame tall(4, 10);
    tall.set(1, 1, 255, 255, 255).set(2, 8, 255, 255, 255);
    EXPECT_EQ(find_blobs(tall.view(), {0, 0, 4, 10}, opts(R"({"bright":[200,255]})")),
              R"([{"h":8,"w":2,"x":1,"y":1}])")
        << "empty rows between do not split a blob";
    // On a grid of step 2: only even columns and rows are seen, and an empty
    // grid column counts two pixels of the gap.
    EXPECT_EQ(blobs({10, 13}, R"({"bright":[200,255],"step":2})"), "[]") << "an odd row, an odd column";
    // Rows 1, 2, 3, 4 in turn: the grid sees the hits at x 12 (row 2) and 16 (row 4).
    EXPECT_EQ(blobs({10, 12, 14, 16}, R"({"bright":[200,255],"step":2,"gap":2})"), R"([{"h":3,"w":5,"x":12,"y":2}])")
        << "one empty grid column is two pixels, within the gap";
    EXPECT_EQ(blobs({10, 12, 14, 16}, R"({"bright":[200,255],"step":2,"gap":1})"),
              R"([{"h":1,"w":1,"x":12,"y":2},{"h":1,"w":1,"x":16,"y":4}])");
}

TEST(MedianColour, GridExcludeAndUpperMedian) {
    PaintedFrame f(4, 1);
    f.set(0, 0, 10, 1, 0).set(1, 0, 20, 2, 0).set(2, 0, 30, 3, 0).set(3, 0, 40, 4, 0);
    struct Case {
        const char* opts;
        const char* answer;
    } cases[] = {
        {"{}", R"({"b":0,"g":3,"r":30})"},
        {R"({"step_x":2})", R"({"b":0,"g":3,"r":30})"},
        {R"({"exclude":[2,0,3,0]})", R"({"b":0,"g":2,"r":20})"},
        {R"({"exclude":[-100,-100,100,100]})", "null"},
        {"[3]", R"({"b":0,"g":4,"r":40})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(median_colour(f.view(), {0, 0, 4, 1}, *read_median_opts(c.opts)), c.answer) << c.opts;
}

TEST(ContrastColour, ShareOfTheFarthestPixels) {
    // Distances from black: 30, 600, 600, 90 in scan order.
    PaintedFrame f(4, 1);
    f.set(0, 0, 10, 10, 10).set(1, 0, 200, 200, 200).set(2, 0, 250, 250, 100).set(3, 0, 30, 30, 30);
    const PixelSpan all{0, 0, 4, 1};
    struct Case {
        double share;
        const char* answer;
    } cases[] = {
        {0.0, R"({"b":200,"g":200,"r":200})"},  // one pixel: the first of the two farthest
        {-1.0, R"({"b":200,"g":200,"r":200})"},
        {std::nan(""), R"({"b":200,"g":200,"r":200})"},
        {0.5, R"({"b":200,"g":250,"r":250})"},  // two pixels, upper medians
        {0.75, R"({"b":100,"g":200,"r":200})"},
        {2.0, R"({"b":100,"g":200,"r":200})"},
    };
    for (const Case& c : cases) EXPECT_EQ(contrast_colour(f.view(), all, Rgb{0, 0, 0}, c.share), c.answer) << c.share;
}

// The adapter, through the frame methods a script calls.
TEST(PixelHostFunctions, EmptyAnswersAndThrownArguments) {
    test::HostProbe probe;
    const PaintedFrame f = small_frame();
    struct Case {
        const char* code;
        Json answer;
    } cases[] = {
        {"return f.pixels({x: 100, y: 0, w: 5, h: 5}, {bright: [200, 255]})", Json::parse(R"({"count":0,"box":null,"median":null})")},
        {"return __pixels('{\"x\":100,\"y\":0,\"w\":5,\"h\":5}', '{}')", R"({"count":0,"box":null,"median":null})"},
        {"return __pixels('[0,0,20,10]', '{\"gap\":-1}')", R"({"count":0,"box":null,"median":null})"},
        {"return __pixels('[0,0,20]', '{}')", R"({"count":0,"box":null,"median":null})"},
        {"return __pixels('[0,0,20,10]', '{\"bright\":[200,255]}')", R"({"box":{"h":6,"w":8,"x":3,"y":2},"count":3,"median":null})"},
        {"return f.profile({x: 0, y: 0, w: -1, h: 5})", Json::array()},
        {"return f.run([0, 2, 20, 1], {bright: [200, 255]})", 2},
        {"return f.runs({x: 0, y: 0, w: 0, h: 5})", Json::array()},
        {"return f.mean([0, 0, 20, 10])", 4},
        {"return typeof __mean('[0,0,20,10]', '{}')", "number"},
        {"return f.blobs([0, 0, 0, 0])", Json::array()},
        {"return f.median([5, 5, 2, 1])", Json::parse(R"({"b":0,"g":0,"r":40})")},
        {"return f.median([5, 5, 2, 1], {exclude: [0, 0, 1.5, 1]})", nullptr},
        {"return f.contrast([5, 5, 2, 1], {r: 0, g: 0})", nullptr},
        {"return f.contrast([5, 5, 2, 1], [0, 0, 0])", Json::parse(R"({"b":0,"g":0,"r":40})")},
        {"return f.contrast([5, 5, 2, 1], [0, 0, 0], 2)", Json::parse(R"({"b":0,"g":0,"r":40})")},
    };
    for (const Case& c : cases) EXPECT_EQ(probe.run(c.code, f.shared()), c.answer) << c.code;

    EXPECT_EQ(probe.thrown("__pixels('[0,0,1,1]')", f.shared()), "TypeError");
    EXPECT_EQ(probe.thrown("__pixels([0,0,1,1], '{}')", f.shared()), "TypeError");
    EXPECT_EQ(probe.thrown("f.contrast([0,0,1,1])", f.shared()), "TypeError") << "no colour: no string";
    EXPECT_EQ(probe.thrown("__contrast('[0,0,1,1]', '[0,0,0]', '0.5')", f.shared()), "TypeError");
    EXPECT_EQ(probe.thrown("__pixels('[0,0,1,1]', '{}', 'more', 'args')", f.shared()), "");

    // Past the hard deadline, and without a frame, every one answers empty.
    const char* after = R"(return [f.pixels([0,0,20,10]), f.profile([0,0,20,10]),
        f.run([0,0,20,10]), f.runs([0,0,20,10]), f.mean([0,0,20,10]), f.blobs([0,0,20,10], {bright: [0, 255]}),
        f.median([0,0,20,10]), f.contrast([0,0,20,10], [0,0,0])];)";
    const Json empty = Json::parse(R"([{"count":0,"box":null,"median":null},[],0,[],0,[],null,null])");
    EXPECT_EQ(probe.run_late(after, f.shared()), empty);
    EXPECT_EQ(probe.run(after, nullptr), empty);
}

// The measures remember their answers with the pixels they read; the frames
// here are one object painted over between calls, as a script's tests and
// the engine's copies hand them over, or a printed copy at every call, as a
// capture hands them over.
class MeasureMemory : public testing::Test {
protected:
    void SetUp() override { forget_measures(); }
    void TearDown() override { forget_measures(); }
    static std::shared_ptr<const Frame> printed(const Frame& f) {
        return std::make_shared<const Frame>(frame_of(
            frame_pixels_from_rows(f.pixels.data(), size_t{f.width} * 4, f.width, f.height, RowForm::rgba), f.seq));
    }
    // What the code answers with nothing remembered.
    Json fresh(const char* code, const PaintedFrame& f) {
        forget_measures();
        const Json j = probe.run(code, f.shared());
        forget_measures();
        return j;
    }
    test::HostProbe probe;
};

TEST_F(MeasureMemory, EveryChangeOfAPixelReadIsSeen) {
    struct Case {
        const char* code;
        uint32_t x, y, w, h;  // painted in `grey` before the third call
        uint8_t grey;
        bool changes;  // whether the measure reads the painted pixels
    } cases[] = {
        {"return f.pixels([0, 0, 40, 20], {bright: [200, 255], median: true})", 30, 17, 1, 1, 255, true},
        {"return f.pixels([0, 0, 40, 20], {bright: [200, 255], step: 2})", 30, 16, 1, 1, 255, true},
        {"return f.pixels([0, 0, 40, 20], {bright: [200, 255], step: 2})", 30, 17, 1, 1, 255, false},  // off the grid
        {"return f.pixels([0, 0, 40, 10], {bright: [200, 255]})", 30, 10, 1, 1, 255, false},  // below the rectangle
        {"return f.pixels([0, 0, 20, 20], {bright: [200, 255], step: 2})", 30, 4, 1, 1, 255, false},  // beside it
        {"return f.pixels([10, 4, 20, 12], {bright: [200, 255], step: 3})", 28, 13, 1, 1, 255, true},
        {"return f.profile([0, 0, 40, 20], {bright: [200, 255], step: 3})", 6, 18, 1, 1, 255, true},
        {"return f.profile([0, 0, 40, 20], {bright: [200, 255], step: 3})", 6, 19, 1, 1, 255, false},
        {"return f.run([0, 0, 40, 20], {bright: [200, 255]})", 5, 2, 1, 1, 255, true},
        {"return f.runs([0, 0, 40, 20], {bright: [200, 255]})", 39, 19, 1, 1, 255, true},
        {"return f.mean([0, 0, 40, 20], {step: 4})", 36, 8, 1, 1, 255, true},
        {"return f.mean([0, 0, 40, 20], {step: 4})", 36, 9, 1, 1, 255, false},
        {"return f.blobs([0, 0, 40, 20], {bright: [200, 255]})", 25, 11, 1, 1, 255, true},
        {"return f.median([0, 14, 40, 6], {step_x: 1, step_y: 5})", 0, 19, 40, 1, 255, true},
        {"return f.median([0, 14, 40, 6], {step_x: 1, step_y: 5})", 0, 18, 40, 1, 255, false},
        {"return f.contrast([0, 0, 40, 20], [128, 128, 128], 0.01)", 30, 15, 3, 3, 0, true},
    };
    // The frame as it is, a printed copy at every call, or a printed copy
    // published for the call, as the engine's steps hand them over (the
    // memos then hold the frame instead of copying its rows).
    enum class Handed { painted, printed, published };
    for (Handed how : {Handed::painted, Handed::printed, Handed::published})
        for (const Case& c : cases) {
            static const char* names[] = {"", ", printed", ", published"};
            SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(c.x) + "," + std::to_string(c.y) +
                         names[static_cast<int>(how)]);
            forget_measures();
            // Dark with a few white pixels, so each measure has something to find.
            PaintedFrame f(40, 20, 20);
            f.fill(2, 2, 3, 1, 255, 255, 255).fill(20, 10, 2, 2, 255, 255, 255).set(12, 0, 250, 250, 250);
            auto run = [&] {
                if (how == Handed::painted) return probe.run(c.code, f.shared());
                const std::shared_ptr<const Frame> copy = printed(*f.frame);
                if (how == Handed::printed) return probe.run(c.code, copy);
                const SteadyFrame step(copy, true);
                return probe.run(c.code, copy);
            };
            const Json before = run();
            EXPECT_EQ(before, fresh(c.code, f));
            run();  // remembered
            EXPECT_EQ(run(), before) << "unchanged pixels";
            f.fill(c.x, c.y, c.w, c.h, c.grey, c.grey, c.grey);
            const Json after = run();
            EXPECT_EQ(after, fresh(c.code, f));
            EXPECT_EQ(after != before, c.changes) << before.dump() << " " << after.dump();
        }
}

// A measure asked again after some rows changed keeps what it read of the
// frame it measured last: rows painted and painted back, in the rectangle,
// across it or on its first and last rows, are seen at every call.
TEST_F(MeasureMemory, RowsPaintedAndPaintedBackAreSeenAtEveryCall) {
    struct Paint {
        uint32_t x, y, w, h;
        uint8_t grey;
    };
    const std::vector<Paint> paints = {
        {10, 5, 2, 1, 255}, {10, 5, 2, 1, 20},                       // painted, then back
        {4, 2, 30, 1, 255}, {30, 17, 4, 1, 255},                      // the first row, then the last
        {4, 2, 30, 1, 20},  {30, 17, 4, 1, 20},                       // back, one at a time
        {0, 8, 40, 3, 250}, {0, 9, 40, 1, 20},  {0, 8, 40, 3, 20},    // across the rectangle and beyond
    };
    for (const char* code : {"return f.pixels([4, 2, 30, 16], {bright: [200, 255], median: true})",
                             "return f.mean([4, 2, 30, 16], {step: 3})"}) {
        SCOPED_TRACE(code);
        auto paint = [](PaintedFrame& f, const Paint& p) { f.fill(p.x, p.y, p.w, p.h, p.grey, p.grey, p.grey); };
        std::vector<Json> want;
        {
            PaintedFrame g(40, 20, 20);
            g.fill(6, 6, 3, 3, 255, 255, 255);
            want.push_back(fresh(code, g));
            for (const Paint& p : paints) {
                paint(g, p);
                want.push_back(fresh(code, g));
            }
        }
        PaintedFrame f(40, 20, 20);
        f.fill(6, 6, 3, 3, 255, 255, 255);
        EXPECT_EQ(probe.run(code, printed(*f.frame)), want[0]);
        for (size_t i = 0; i < paints.size(); ++i) {
            paint(f, paints[i]);
            EXPECT_EQ(probe.run(code, printed(*f.frame)), want[i + 1]) << "after paint " << i;
        }
        std::set<std::string> distinct;
        for (const Json& j : want) distinct.insert(j.dump());
        EXPECT_GE(distinct.size(), 3u) << "the paints change the answer";
    }
}

// Another rectangle, other options, another measure or another share is
// another answer, also with more of them than are remembered.
TEST_F(MeasureMemory, EachAnswerKeepsToItsQuestion) {
    PaintedFrame f(60, 30, 0);
    for (uint32_t i = 0; i < 30; ++i) f.fill(i * 2, i, 2, 30 - i, static_cast<uint8_t>(i * 8), 100, 200);
    std::vector<std::string> codes;
    for (int i = 0; i < 12; ++i) {
        const std::string r = "[" + std::to_string(i * 3) + ", 0, 20, " + std::to_string(10 + i) + "]";
        codes.push_back("return f.pixels(" + r + ", {r: [0, " + std::to_string(i * 20) + "]})");
        codes.push_back("return f.pixels(" + r + ", {r: [0, " + std::to_string(i * 20) + "], step: 2})");
        codes.push_back("return f.profile(" + r + ", {r: [0, " + std::to_string(i * 20) + "]})");
        codes.push_back("return f.contrast(" + r + ", [0, 0, 0], 0." + std::to_string(i + 1) + ")");
    }
    std::vector<Json> want;
    for (const std::string& c : codes) want.push_back(fresh(c.c_str(), f));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(probe.run(codes[i], f.shared()), want[i]) << codes[i];
    // The answers differ among themselves, so a mixed-up one would show.
    std::set<std::string> distinct;
    for (const Json& j : want) distinct.insert(j.dump());
    EXPECT_GT(distinct.size(), codes.size() * 3 / 4);
}

// Within a steady frame a measure checked once is not compared again, for that
// frame only, and not after the steady frame closed.
TEST_F(MeasureMemory, SteadyFrameHoldsForItsOwnFrameWhileItStands) {
    const char* code = "return f.pixels([0, 0, 30, 30], {bright: [200, 255]}).count";
    PaintedFrame a(30, 30, 0), b(30, 30, 255);
    a.fill(0, 0, 5, 5, 255, 255, 255);
    {
        const SteadyFrame steady(a.shared());
        EXPECT_EQ(probe.run(code, a.shared()), 25);
        EXPECT_EQ(probe.run(code, a.shared()), 25);
        EXPECT_EQ(probe.run(code, b.shared()), 900) << "another frame is compared";
        EXPECT_EQ(probe.run(code, a.shared()), 25);
        {
            const SteadyFrame inner(b.shared());
            EXPECT_EQ(probe.run(code, b.shared()), 900);
            EXPECT_EQ(probe.run(code, a.shared()), 25);
        }
        EXPECT_EQ(probe.run(code, a.shared()), 25);
    }
    a.fill(10, 10, 2, 2, 255, 255, 255);
    EXPECT_EQ(probe.run(code, a.shared()), 29) << "painted after the steady frame closed";
    const SteadyFrame again(a.shared());
    EXPECT_EQ(probe.run(code, a.shared()), 29);
    a.fill(20, 20, 1, 1, 255, 255, 255);
    const SteadyFrame next(a.shared());  // a new standing compares again
    EXPECT_EQ(probe.run(code, a.shared()), 30);
}

// The memos keep a published frame's rows by holding the frame, but only the
// frames of the last two standings: a memo not asked since copies its rows,
// lets the frame go and still tells those rows from changed ones.
TEST_F(MeasureMemory, PublishedFramesAreHeldForTwoStandingsAtMost) {
    const char* asked_once = "return f.pixels([0, 0, 30, 30], {bright: [200, 255], step: 2}).count";
    const char* asked_always = "return f.mean([0, 0, 30, 30], {})";
    PaintedFrame f(30, 30, 0);
    f.fill(0, 0, 6, 6, 255, 255, 255);
    auto step = [&](const char* code) {
        const std::shared_ptr<const Frame> copy = printed(*f.frame);
        const SteadyFrame standing(copy, true);
        return std::make_pair(probe.run(code, copy), std::weak_ptr<const Frame>(copy));
    };
    const auto [count, first] = step(asked_once);
    EXPECT_EQ(count, 9);
    EXPECT_FALSE(first.expired()) << "held, not copied";
    f.set(1, 29, 90, 90, 90);  // a new picture, in a row the first memo does not read
    step(asked_always);
    EXPECT_FALSE(first.expired()) << "the frame of the standing before";
    f.set(3, 29, 90, 90, 90);
    const auto [mean, third] = step(asked_always);
    EXPECT_EQ(mean, fresh(asked_always, f));
    EXPECT_TRUE(first.expired()) << "three standings on";
    EXPECT_EQ(step(asked_once).first, 9);
    f.set(4, 8, 255, 255, 255);
    EXPECT_EQ(step(asked_once).first, 10);
}

// A published frame written to after all drops its prints (as every writer
// does): the memos that held it then measure again, not compare with it.
TEST_F(MeasureMemory, AHeldFrameWrittenToIsMeasuredAgain) {
    const char* code = "return f.pixels([0, 0, 20, 20], {bright: [200, 255]}).count";
    PaintedFrame f(20, 20, 0);
    f.fill(0, 0, 4, 4, 255, 255, 255);
    auto held = std::make_shared<Frame>(*printed(*f.frame));
    {
        const SteadyFrame standing(held, true);
        EXPECT_EQ(probe.run(code, held), 16);
    }
    // The held frame turns white where the next picture is white as well, so a
    // compare with it would see no change.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) std::fill_n(&held->pixels[(size_t{y} * 20 + x) * 4], 3, 255);
    held->prints.reset();
    f.fill(0, 0, 8, 8, 255, 255, 255);
    const std::shared_ptr<const Frame> next = printed(*f.frame);
    const SteadyFrame standing(next, true);
    EXPECT_EQ(probe.run(code, next), 64);
}

// A frame taller than 1200 rows is measured in its scaled copy, which is
// printed as its own pixels: a change in the picture is seen, an equal
// picture answers as before.
TEST_F(MeasureMemory, AScaledCopyOfAPrintedFrameIsPrintedItself) {
    const char* code = "return f.mean([0, 0, f.w, f.h], {})";
    PaintedFrame f(8, 2400, 30);
    const Json dark = probe.run(code, printed(*f.frame));
    EXPECT_EQ(probe.run(code, printed(*f.frame)), dark);
    f.fill(0, 1800, 8, 600, 230, 230, 230);
    const Json lit = probe.run(code, printed(*f.frame));
    EXPECT_EQ(lit, fresh(code, f));
    EXPECT_NE(lit, dark);
    EXPECT_EQ(probe.run(code, printed(*f.frame)), lit);
}

}  // namespace
}  // namespace quorin
