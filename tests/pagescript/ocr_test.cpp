// Text recognition of a frame rectangle: the picture sizes the options ask
// for, the boxes mapped back to frame pixels, and the host function's answers.
#include <gtest/gtest.h>

#include "core/pagescript/ocr_region.h"
#include "tests/pagescript/host_probe.h"

namespace quorin {
namespace {

using test::PaintedFrame;

// Throws instead of using a gtest assertion, because ASSERT macros need a void function and this
// one is called inside table initializers.
OcrOpts ocr_opts(const char* text) {
    auto o = read_ocr_opts(text);
    if (!o) throw std::runtime_error(std::string("bad options ") + text);
    return *o;
}

// The border is added on both sides before scaling: 100 x 50 with isolate 8 and scale 2 gives (100
// + 16) * 2 = 232 by (50 + 16) * 2 = 132. Isolate 300 is held to 200, hence 500 x 450. Shrinking
// keeps the proportions, so height 20 makes the width 100 * 20 / 50 = 40, and the reported factor
// is then 0.
TEST(OcrGeometry, ScaleShrinkAndBorderRules) {
    struct Case {
        uint32_t w, h;
        const char* opts;
        uint64_t target_w, target_h;
        uint32_t border;
        uint64_t k;
    } cases[] = {
        {100, 50, "{}", 100, 50, 0, 1},
        {100, 50, R"({"scale":0})", 100, 50, 0, 1},
        {100, 50, R"({"scale":3})", 300, 150, 0, 3},
        {100, 50, R"({"scale":9})", 400, 200, 0, 4},
        {1500, 1000, R"({"scale":4})", 3000, 2000, 0, 2},  // 16 and 9 times 1,500,000 are too many pixels
        {3000, 3000, R"({"scale":2})", 3000, 3000, 0, 1},  // the factor falls to 1
        {100, 30, R"({"shrink":40,"scale":2})", 200, 60, 0, 2},  // no shrink: not lower than the picture
        {100, 30, R"({"shrink":7})", 100, 30, 0, 1},
        {100, 50, R"({"shrink":20})", 40, 20, 0, 0},
        {10, 50, R"({"shrink":20})", 8, 20, 0, 0},  // at least 8 wide
        {100, 50, R"({"isolate":300})", 500, 450, 200, 1},
        {100, 50, R"({"isolate":8,"scale":2})", 232, 132, 8, 2},
    };
    for (const Case& c : cases) {
        // The span starts away from the origin, so sizes taken from its end coordinates instead of
        // the differences would show up.
        const OcrGeometry g = ocr_geometry(PixelSpan{5, 6, 5 + c.w, 6 + c.h}, ocr_opts(c.opts));
        EXPECT_EQ(g.target_w, c.target_w) << c.w << "x" << c.h << " " << c.opts;
        EXPECT_EQ(g.target_h, c.target_h) << c.w << "x" << c.h << " " << c.opts;
        EXPECT_EQ(g.border, c.border) << c.opts;
        EXPECT_EQ(ocr_scale_factor(g), c.k) << c.w << "x" << c.h << " " << c.opts;
        EXPECT_EQ(g.x0, 5u);
        // The flag follows the presence of the shrink option, even in the rows where the picture
        // is not made smaller.
        EXPECT_EQ(g.triangle, std::string_view(c.opts).find("shrink") != std::string_view::npos) << c.opts;
    }
}

// Scaling is undone first, then the border is taken off, then the span's origin is added. With
// isolate 8 and scale 2, x = 20 becomes 20 / 2 - 8 = 2, so 102. For y = 11 the result is 5 - 8,
// below zero, and is held at the span's edge, 50. Odd sizes round down: 9 x 7 becomes 4 x 3. For
// the shrunk picture the factor is 100 / 40 = 2.5, so x = 10 lands at 125.
TEST(OcrGeometry, WordBoxesMapBackToFramePixels) {
    auto geometry = [](uint32_t w, uint32_t h, const char* o) {
        return ocr_geometry(PixelSpan{100, 50, 100 + w, 50 + h}, ocr_opts(o));
    };
    struct Case {
        OcrGeometry g;
        OcrWord word, mapped;
    } cases[] = {
        {geometry(40, 20, "{}"), {"a", 3, 4, 10, 5, 2}, {"a", 103, 54, 10, 5, 2}},
        {geometry(40, 20, R"({"isolate":8,"scale":2})"), {"a", 20, 11, 9, 7, 0}, {"a", 102, 50, 4, 3, 0}},
        {geometry(40, 20, R"({"isolate":8,"scale":2})"), {"a", 10, 40, 9, 7, 0}, {"a", 100, 62, 4, 3, 0}},
        {geometry(100, 50, R"({"shrink":20})"), {"a", 10, 10, 4, 4, 1}, {"a", 125, 75, 10, 10, 1}},
        {geometry(100, 30, R"({"shrink":40,"scale":2})"), {"a", 7, 9, 5, 5, 0}, {"a", 103, 54, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_word_to_frame(c.word, c.g), c.mapped) << c.word.x << "," << c.word.y;
    }
}

// The expected values at boost 2 fit (v - 6) * 2 held to 0..255: 7 gives 2, 100 gives 188 and 200
// stops at 255. Alpha keeps its 9.
TEST(OcrPicture, BoostBorderAndResize) {
    RgbaImage p(4, 1);
    const uint8_t values[4] = {6, 7, 100, 200};
    for (int x = 0; x < 4; ++x) p.set(x, 0, Rgba{values[x], values[x], 0, 9});
    boost_contrast(p, 2);
    EXPECT_EQ(p.at(0, 0), (Rgba{0, 0, 0, 9}));
    EXPECT_EQ(p.at(1, 0), (Rgba{2, 2, 0, 9}));
    EXPECT_EQ(p.at(2, 0), (Rgba{188, 188, 0, 9}));
    EXPECT_EQ(p.at(3, 0), (Rgba{255, 255, 0, 9}));
    RgbaImage q = p;
    boost_contrast(q, 0);
    boost_contrast(q, -4);
    EXPECT_EQ(q, p) << "0 or below does nothing";

    PaintedFrame f(30, 20, 200);
    const PixelSpan span{10, 5, 20, 15};
    // A 10 x 10 span with 3 pixels of border on each side is 16 x 16, so (2, 2) is the last border
    // pixel on the diagonal and (3, 3) the first from the frame.
    const OcrOpts framed = ocr_opts(R"({"isolate":3})");
    const RgbaImage pic = prepare_ocr_picture(f.view(), span, framed, ocr_geometry(span, framed));
    ASSERT_EQ(pic.width(), 16);
    ASSERT_EQ(pic.height(), 16);
    EXPECT_EQ(pic.at(2, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pic.at(3, 3), (Rgba{200, 200, 200, 255}));
    const OcrOpts doubled = ocr_opts(R"({"scale":2,"filter":"lanczos"})");
    const RgbaImage big = prepare_ocr_picture(f.view(), span, doubled, ocr_geometry(span, doubled));
    EXPECT_EQ(big.width(), 20);
    EXPECT_EQ(big.height(), 20);
}

// Hands back fixed words and remembers what it was given.
class ScriptedRecognizer : public TextRecognizer {
public:
    std::vector<EngineWord> words;
    bool fail = false;
    int calls = 0;
    uint32_t last_w = 0, last_h = 0;
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t w, uint32_t h) override {
        // Counted and recorded before the failure check, so a failing call still shows as one that
        // reached the engine.
        ++calls;
        last_w = w;
        last_h = h;
        if (fail) return make_error("engine failed");
        return words;
    }
    uint32_t max_image_dimension() override { return 4000; }
};

// Boxes come back in frame pixels unless `raw` is set. "Hello" at x = 20 maps to 20 / 2 - 8 = 2,
// plus 50 gives 52; "world" at 70 gives 35 - 8 + 50 = 77. At y = 10, 5 - 8 is below zero and is
// held at the span's top, 20.
TEST(OcrHostFunction, ReadingsAndEmptyAnswers) {
    test::HostProbe probe;
    PaintedFrame f(200, 100, 30);
    ScriptedRecognizer rec;
    rec.words = {{"Hello", 20, 10, 40, 20, 0}, {"world", 70, 10, 40, 20, 0}};
    const Json empty = Json::parse(R"({"text":"","words":[]})");

    // A 100 x 60 span framed by 8 and doubled: 232 x 152, no further doubling.
    EXPECT_EQ(probe.run("return f.ocr({x: 50, y: 20, w: 100, h: 60}, {isolate: 8, scale: 2})", f.shared(), &rec),
              Json::parse(R"({"text":"Hello world","words":[
                  {"h":10,"line":0,"text":"Hello","w":20,"x":52,"y":20},
                  {"h":10,"line":0,"text":"world","w":20,"x":77,"y":20}]})"));
    EXPECT_EQ(rec.last_w, 232u);
    EXPECT_EQ(rec.last_h, 152u);
    // The raw form keeps picture coordinates and adds what a script needs to map them itself:
    // factor, border and origin. Isolate 300 is reported as the 200 really used.
    EXPECT_EQ(probe.run("return f.ocr([50, 20, 100, 60], {isolate: 300, raw: true})", f.shared(), &rec),
              Json::parse(R"({"k":1,"pad":200,"text":"Hello world","words":[
                  {"h":21,"line":0,"text":"Hello","w":41,"x":20,"y":10},
                  {"h":21,"line":0,"text":"world","w":41,"x":70,"y":10}],"x0":50,"y0":20})"));
    EXPECT_EQ(probe.run("return f.ocr([0, 0, 200, 100], {shrink: 50, raw: true}).k", f.shared(), &rec), 0);
    EXPECT_EQ(probe.run("return f.ocr([0, 0, 200, 100], {prep: 'brightest'}).text", f.shared(), &rec),
              "Hello world");

    // Each case below must give the same empty answer without an engine call: spans under 8 pixels
    // on a side, options that do not parse, a rectangle of three numbers, and no recognizer at
    // all.
    const int before = rec.calls;
    struct Case {
        const char* code;
        TextRecognizer* recognizer;
    } empties[] = {
        {"return f.ocr([0, 0, 7, 50])", &rec},
        {"return f.ocr([0, 0, 50, 7])", &rec},
        {"return f.ocr([195, 0, 30, 30])", &rec},  // clipped to 5 columns
        {"return f.ocr([0, 0, 50, 50], {scale: 2.5})", &rec},
        {"return f.ocr([0, 0, 50, 50], {scale: '2'})", &rec},
        {"return f.ocr([0, 0, 50, 50], {raw: 1})", &rec},
        {"return f.ocr([0, 0, 50])", &rec},
        {"return f.ocr([0, 0, 50, 50])", nullptr},
    };
    for (const Case& c : empties) EXPECT_EQ(probe.run(c.code, f.shared(), c.recognizer), empty) << c.code;
    EXPECT_EQ(rec.calls, before) << "nothing above reached the engine";
    EXPECT_EQ(probe.run("return f.ocr([0, 0, 8, 8])", f.shared(), &rec).at("text"), "Hello world")
        << "an 8 by 8 span is read";
    // Past the hard deadline the host functions still return, but with empty values: no text here,
    // and a frame size of 0 by 0 below.
    EXPECT_EQ(probe.run_late("return f.ocr([0, 0, 50, 50])", f.shared(), &rec), empty);
    EXPECT_EQ(probe.run_late("return [__w(), __h()]", f.shared(), &rec), Json::parse("[0,0]"));
    EXPECT_EQ(probe.run("return f.ocr([0, 0, 50, 50])", nullptr, &rec), empty);
    // A script cannot tell an engine failure from a picture without text.
    rec.fail = true;
    EXPECT_EQ(probe.run("return f.ocr([0, 0, 50, 50])", f.shared(), &rec), empty);
    // Called directly, the host function throws when the options are missing or are not a string.
    // Option text that merely fails to parse gives the empty answer instead.
    EXPECT_EQ(probe.thrown("__ocr('[0,0,50,50]')", f.shared()), "TypeError");
    EXPECT_EQ(probe.thrown("__ocr('[0,0,50,50]', {})", f.shared()), "TypeError");
}

}  // namespace
}  // namespace quorin
