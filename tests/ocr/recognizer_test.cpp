#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ocr/recognizer.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::engine_word;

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
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].x, c.want_x);
        EXPECT_EQ(out[0].y, c.want_x);
        EXPECT_EQ(out[0].w, c.want_w);
        EXPECT_EQ(out[0].h, c.want_w);
        EXPECT_EQ(out[0].line, 3u);
    }
}

TEST(ScaleRects, KeepsOrderTextsAndConfidence) {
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

}  // namespace
}  // namespace quorin
