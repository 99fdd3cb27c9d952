// The frame a page call sees (scaled, cached, refused) and the rectangle
// argument of the frame host functions.
#include <gtest/gtest.h>

#include <thread>

#include "core/pagescript/call_context.h"
#include "core/pagescript/frame_rect.h"
#include "tests/pagescript/script_fixture.h"

namespace quorin {
namespace {

// A rectangle is read either as an object with x, y, w and h in any order or as an array of
// exactly four numbers; nullopt marks a refusal. Other keys are skipped even when their value is
// nested, and key case counts: "X" is ignored beside "x" but cannot replace it. A repeated key, a
// number given as a string, a missing value or text after the closing bracket refuses the whole
// argument.
TEST(PxRectReading, ObjectAndArrayForms) {
    struct Case {
        const char* text;
        std::optional<PxRect> rect;
    } cases[] = {
        {R"({"x":10,"y":20,"w":30,"h":40})", PxRect{10, 20, 30, 40}},
        {R"({"h":4,"w":3,"y":2,"x":1.5})", PxRect{1.5, 2, 3, 4}},
        {R"( {"x":-1e1,"y":0,"w":0.5,"h":2,"label":{"any":[1,2]},"X":"skipped"} )", PxRect{-10, 0, 0.5, 2}},
        {"[10,20,30,40]", PxRect{10, 20, 30, 40}},
        {" [1, 2.5, -3, 4e0] \n", PxRect{1, 2.5, -3, 4}},
        {"[10,20,30]", std::nullopt},
        {"[10,20,30,40,50]", std::nullopt},
        {"[10,20,30,\"40\"]", std::nullopt},
        {R"({"x":1,"y":2,"w":3})", std::nullopt},
        {R"({"x":1,"y":2,"w":3,"h":null})", std::nullopt},
        {R"({"x":1,"y":2,"w":3,"h":"4"})", std::nullopt},
        {R"({"x":1,"y":2,"w":3,"h":4,"x":5})", std::nullopt},
        {R"({"X":1,"y":2,"w":3,"h":4})", std::nullopt},
        {R"({"x":1,"y":2,"w":3,"h":4} x)", std::nullopt},
        {R"({"x":1,"y":2,"w":3,"h":4}{})", std::nullopt},
        {"null", std::nullopt},
        {"5", std::nullopt},
        {"\"[1,2,3,4]\"", std::nullopt},
        {"", std::nullopt},
        {"[1,2,3,4", std::nullopt},
        {"[1,2,3,4,]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_px_rect(c.text), c.rect) << c.text;
}

// Spans are left, top, right, bottom, with right and bottom exclusive, clipped here to a 100 by 50
// picture. Edges are cut to whole pixels after adding: 10.7 + 5.6 = 16.3 gives 10 to 16, a width
// of 6. A negative width is not swapped: 5 - 3 leaves right at 2, left of 5, which counts as
// empty. NaN becomes 0.
TEST(PxRectPixels, ClippedSpans) {
    struct Case {
        PxRect r;
        PixelSpan span;
    } cases[] = {
        {{-10, -10, 30, 30}, {0, 0, 20, 20}},
        {{10.7, 0, 5.6, 20}, {10, 0, 16, 20}},
        {{90, 40, 50, 50}, {90, 40, 100, 50}},
        {{5, 5, -3, 10}, {5, 5, 2, 15}},
        {{200, 10, 5, 5}, {100, 10, 100, 15}},
        {{0, 0, 1e300, 1e300}, {0, 0, 100, 50}},
        {{std::nan(""), 0, 10, 10}, {0, 0, 0, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(clipped_span(c.r, 100, 50), c.span) << c.r.x << "," << c.r.w;
    EXPECT_TRUE(clipped_span({5, 5, -3, 10}, 100, 50).empty());
    EXPECT_TRUE(clipped_span({200, 10, 5, 5}, 100, 50).empty());
    EXPECT_EQ(clipped_span({10.7, 0, 5.6, 20}, 100, 50).width(), 6u);
    // The margin of 4 is applied on each side before clipping: 10 - 4 = 6 and 12 + 4 = 16, while 1
    // - 4 in the next case stops at 0.
    EXPECT_EQ(widened_span({10, 10, 2, 2}, 4, 100, 50), (PixelSpan{6, 6, 16, 16}));
    EXPECT_EQ(widened_span({1, 1, 2, 2}, 4, 100, 50), (PixelSpan{0, 0, 7, 7}));
}

TEST(PxRectPixels, WholeNumbersCornersAndFractions) {
    // Fractions are dropped, negatives become 0, and 5e10 stops at the largest 32-bit unsigned
    // value instead of wrapping.
    EXPECT_EQ(whole_rect({-3, 2.9, 5e10, 7.5}), (WholeRect{0, 2, 4294967295u, 7}));
    EXPECT_EQ(whole_rect({std::nan(""), 0, 1, 1}).x, 0u);
    // Corners are inclusive, hence the minus one: 10.5 + 4 - 1 = 13.5 gives 13. A height under one
    // pixel can put the bottom above the top: 20 + 0.5 - 1 = 19.5 gives 19.
    EXPECT_EQ(corner_pixels({10.5, 20, 4, 0.5}), (PixelCorners{10, 20, 13, 19}));
    EXPECT_EQ(corner_pixels({0, 0, 0, 0}), (PixelCorners{0, 0, 0, 0})) << "x + w - 1 below 0 becomes 0";
    // Fractions are not clamped to 0..1: -10 / 100 stays -0.1 and 200 / 50 stays 4.
    EXPECT_EQ(frame_fractions({50, 25, -10, 200}, 100, 50), (FrameFractions{0.5, 0.5, -0.1, 4.0}));
}

// Height decides: 1200 rows pass untouched, 1201 are scaled to 1080 with the width in proportion,
// 1921 * 1080 / 1201 = 1727.4 giving 1727. A width of 1 stays 1 although its share is 0.54, and a
// frame of width 0 is handed back as it is.
TEST(CallFrame, TallFramesAreSeenScaled) {
    struct Case {
        uint32_t w, h;
        bool scaled;
        uint32_t seen_w, seen_h;
    } cases[] = {
        {1920, 1200, false, 1920, 1200}, {1921, 1201, true, 1727, 1080}, {3840, 2160, true, 1920, 1080},
        {1, 2000, true, 1, 1080},        {0, 2000, false, 0, 2000},      {640, 480, false, 640, 480},
    };
    for (const Case& c : cases) {
        auto frame = test::shared_frame(c.w, c.h, 77, 9);
        auto seen = frame_for_call(frame);
        ASSERT_TRUE(seen) << c.w << "x" << c.h;
        // Compares pointers: an unscaled frame must be the very same object, not an equal copy.
        EXPECT_EQ(seen == frame, !c.scaled) << c.w << "x" << c.h;
        EXPECT_EQ(seen->width, c.seen_w) << c.w << "x" << c.h;
        EXPECT_EQ(seen->height, c.seen_h) << c.w << "x" << c.h;
        EXPECT_EQ(seen->seq, 9u);
        EXPECT_EQ(seen->pixels.size(), size_t{seen->width} * seen->height * 4);
        if (c.scaled) {
            EXPECT_EQ(seen->pixels[0], 77) << "a flat picture stays flat";
        }
    }
    EXPECT_FALSE(frame_for_call(nullptr));
}

// The 1300-row frame would be scaled and the 10 by 10 one passed through, so the byte count is
// checked on both routes. One missing byte is enough for a refusal.
TEST(CallFrame, AFrameWithTooFewPixelBytesIsNotSeen) {
    auto tall = std::make_shared<Frame>(test::grey_frame(100, 1300));
    tall->pixels.resize(tall->pixels.size() - 1);
    EXPECT_FALSE(frame_for_call(tall));
    auto small = std::make_shared<Frame>(test::grey_frame(10, 10));
    small->pixels.resize(10 * 10 * 4 - 4);
    EXPECT_FALSE(frame_for_call(small));
    auto longer = std::make_shared<Frame>(test::grey_frame(10, 10));
    longer->pixels.resize(10 * 10 * 4 + 40);
    EXPECT_EQ(frame_for_call(longer), longer) << "more bytes than needed are fine";

    // A hook on such a frame runs with no frame: size 0, empty answers.
    PageScript s = test::load_script("pages.add({id: 'p', present(f) { return [f.w, f.h, __w(), __h()]; }});");
    EXPECT_EQ(call_page_hook(s, "p", "present", small, nullptr, nullptr), Json::parse("[0,0,0,0]"));
}

// The returned pointers are kept alive throughout, so a differing address really means a differing
// copy and not reused storage.
TEST(CallFrame, OneScaledCopyPerFrameAndThread) {
    auto frame = test::shared_frame(1600, 1600, 40, 5);
    auto first = frame_for_call(frame);
    EXPECT_EQ(frame_for_call(frame), first) << "a second hook on the same frame reuses the copy";

    // A copy under a new number, and another picture under that number, each miss.
    auto renumbered = std::make_shared<Frame>(*frame);
    renumbered->seq = 6;
    EXPECT_NE(frame_for_call(renumbered), first);
    // Shares number 6 and size with the frame just scaled, so only the picture's identity can tell
    // them apart; a match on number and size would return grey 40.
    auto other = test::shared_frame(1600, 1600, 200, 6);
    auto seen_other = frame_for_call(other);
    EXPECT_EQ(seen_other->pixels[0], 200);

    std::shared_ptr<const Frame> on_thread;
    // Joining first makes it safe to read on_thread here.
    std::thread([&] { on_thread = frame_for_call(other); }).join();
    EXPECT_NE(on_thread, seen_other) << "each thread scales for itself";
}

TEST(CallFrame, AFreedPictureNeverServesAStaleCopy) {
    // Pictures with the same number and size, one after the other: the cache
    // holds the first, so the second cannot take over its storage and key.
    for (int i = 0; i < 20; ++i) {
        const uint8_t grey = static_cast<uint8_t>(10 * i);
        // The source frame is a temporary, so after the call the test itself holds only the scaled
        // result. Each round uses a new grey, up to 190, so a stale copy would show an earlier
        // round's value.
        auto seen = frame_for_call(test::shared_frame(1000, 1300, grey, 42));
        ASSERT_EQ(seen->pixels[0], grey) << i;
    }
}

// The frame argument and the host functions must report the same size, the scaled one, or
// coordinates a script works out from one would not fit the other.
TEST(CallFrame, HooksMeasureTheFrameTheySee) {
    PageScript s = test::load_script(R"(
        pages.add({id: 'p', present(f) { return [f.w, f.h, __w(), __h()]; }});
    )");
    EXPECT_EQ(call_page_hook(s, "p", "present", test::shared_frame(3840, 2160), nullptr, nullptr),
              Json::parse("[1920,1080,1920,1080]"));
    EXPECT_EQ(call_page_hook(s, "p", "present", test::shared_frame(1280, 720), nullptr, nullptr),
              Json::parse("[1280,720,1280,720]"));
    EXPECT_EQ(call_page_hook(s, "p", "present", nullptr, nullptr, nullptr), Json::parse("[0,0,0,0]"));
    EXPECT_TRUE(test::script_says(s, "__w() === 0")) << "outside a call";
}

}  // namespace
}  // namespace quorin
