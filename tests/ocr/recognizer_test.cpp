/*
 * Checks three steps around an OCR engine: turning its boxes into whole pixels, replaying scripted
 * answers, and handing grey pictures to an engine that takes four bytes a pixel. The box tests
 * call scale_rects directly and compare what comes back. The scripted recognizer is loaded through
 * chained calls, and each recognize_words call then takes the next answer. In the grey test
 * recognize_grey_words ends in an override that records what arrived.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ocr/recognizer.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::engine_word;

// Size is rounded up and gets one more pixel to make up for what the position loses when it is
// cut. At scale 1, a box from 3.9 with width 3.1 ends at 7.0, and the result 3 + 5 ends at 8.
TEST(ScaleRects, BoxesCoverTheEngineBox) {
    struct Case {
        double x, w, s;
        uint32_t want_x, want_w;
    } cases[] = {
        {10.6, 20.2, 0.5, 5, 12},  // a doubled picture: ceil(10.1) + 1
        {3.9, 3.1, 1.0, 3, 5},     // cut toward zero; ceil 4 plus 1
        {-4.0, 2.0, 1.0, 0, 3},    // negative positions clamp to 0
        {6.0, 4.0, 2.0, 12, 9},    // a halved picture
        {std::nan(""), std::nan(""), 1.0, 0, 1},
        {1e12, 1e12, 1.0, 4294967295u, 4294967295u},  // clamped, and the size does not wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const auto out = scale_rects({engine_word("w", c.x, c.x, c.w, c.w, 3)}, c.s);
        // ASSERT leaves the test on a wrong count, since out[0] of an empty vector is undefined.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].x, c.want_x);
        EXPECT_EQ(out[0].y, c.want_x);
        EXPECT_EQ(out[0].w, c.want_w);
        EXPECT_EQ(out[0].h, c.want_w);
        EXPECT_EQ(out[0].line, 3u);
    }
}

TEST(ScaleRects, KeepsOrderTextsAndConfidence) {
    // Both boxes are equal, so a swap can show only in the text, line and confidence.
    EngineWord a = engine_word("first", 0, 0, 1, 1, 0), b = engine_word("second", 0, 0, 1, 1, 1);
    b.confidence = 0.25;
    const auto out = scale_rects({a, b}, 1.0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "first");
    EXPECT_EQ(out[1].text, "second");
    EXPECT_EQ(out[1].line, 1u);
    EXPECT_DOUBLE_EQ(out[1].confidence, 0.25);
    EXPECT_TRUE(scale_rects({}, 2.0).empty());
}

TEST(ScriptedRecognizer, AnswersInOrderThenFallsBack) {
    test::ScriptedRecognizer rec;
    // The fallback answers once the two queued entries are used up. It returns the call's width as
    // text, so the third answer is "2".
    rec.then({engine_word("one", 0, 0, 1, 1)}).then_fail("boom").otherwise([](const auto& call) {
        return Result<std::vector<EngineWord>>(std::vector<EngineWord>{engine_word(std::to_string(call.width), 0, 0, 1, 1)});
    });
    const std::vector<uint8_t> px(2 * 1 * 4, 7);
    EXPECT_EQ(rec.recognize_words(px, 2, 1).value()[0].text, "one");
    EXPECT_EQ(rec.recognize_words(px, 2, 1).error(), "boom");
    EXPECT_EQ(rec.recognize_words(px, 2, 1).value()[0].text, "2");
    EXPECT_EQ(rec.calls(), 3u);
    EXPECT_EQ(rec.call_log()[0].grey_at(1, 0), 7);
}

// An engine that reads four bytes a pixel gets the grey passes as blue =
// green = red = grey with alpha 255; a picture of the wrong size reaches it not.
TEST(GreyPictures, ReachAFourByteEngineAsFourBytes) {
    struct Seen final : TextRecognizer {
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> px, uint32_t width,
                                                        uint32_t height) override {
            // The span is only a view, so the bytes are copied for the comparison after the call
            // has returned.
            pixels.assign(px.begin(), px.end()), w = width, h = height;
            return std::vector<EngineWord>{engine_word("seen", 1, 2, 3, 4)};
        }
        uint32_t max_image_dimension() override { return 2600; }
    };
    struct Case {
        std::vector<uint8_t> grey;
        uint32_t w, h;
        bool ok;
    } cases[] = {
        {{0, 7, 255, 128, 9, 1}, 3, 2, true},
        {{}, 0, 0, true},
        {{1, 2, 3}, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey.size());
        // A fresh engine for each case, or pixels left from an earlier picture would break the
        // empty check below.
        Seen engine;
        const auto r = engine.recognize_grey_words(c.grey, c.w, c.h);
        ASSERT_EQ(r.ok(), c.ok);
        if (!c.ok) {
            // rfind with position 0 can match only at the start, so a result of 0 means the
            // message begins with this prefix.
            EXPECT_EQ(r.error().rfind("OCR failed: ", 0), 0u);
            EXPECT_TRUE(engine.pixels.empty());
            continue;
        }
        std::vector<uint8_t> want;
        for (uint8_t g : c.grey) want.insert(want.end(), {g, g, g, 255});
        EXPECT_EQ(engine.pixels, want);
        EXPECT_EQ(engine.w, c.w);
        EXPECT_EQ(engine.h, c.h);
        // For the 0 by 0 picture this one word is the proof that the engine was called, as the
        // other values match an untouched Seen.
        EXPECT_EQ(r->size(), 1u);
    }
}

}  // namespace
}  // namespace quorin
