// The option records of the frame host functions, read from their JSON text.
#include <gtest/gtest.h>

#include "core/pagescript/host_options.h"

namespace quorin {
namespace {

// Reading either yields a full record or refuses the whole text; a bad value is never swapped for
// its default. Unknown keys are skipped however deep their value is, and "R" is one of them
// because case matters. An unknown axis word leaves the default, while an axis of the wrong type
// is refused. Null stands for "not given" with most keys, but not with `median`. A repeated key is
// refused even when both values agree.
TEST(PxOptsReading, KeysRangesAndRefusals) {
    PxOpts ranged;
    ranged.rule.rg = IntRange{-255, -10};
    ranged.rule.near = std::array<int32_t, 3>{1, 2, 3};
    ranged.rule.tol = -1;
    PxOpts stepped;
    // Kept as written. The limit of 64 is applied later by grid_step, not while reading.
    stepped.step = 100;
    stepped.gap = 0;
    stepped.median = true;
    PxOpts cols;
    cols.per_column = true;
    struct Case {
        const char* text;
        std::optional<PxOpts> opts;
    } cases[] = {
        {"{}", PxOpts{}},
        {" {} \n", PxOpts{}},
        {R"({"rg":[-255,-10],"near":[1,2,3],"tol":-1})", ranged},
        {R"({"step":100,"gap":0,"median":true})", stepped},
        {R"({"step":null,"axis":null,"gap":null,"r":null,"near":null,"tol":null})", PxOpts{}},
        {R"({"axis":"cols"})", cols},
        {R"({"axis":"COLS"})", PxOpts{}},
        {R"({"axis":"rows","unknown":{"deep":[1,{"x":2}]}})", PxOpts{}},
        {R"({"R":[1,2]})", PxOpts{}},
        {R"({"step":-1})", std::nullopt},
        {R"({"step":2.5})", std::nullopt},
        {R"({"step":1e0})", std::nullopt},
        {R"({"step":4294967296})", std::nullopt},
        {R"({"step":"2"})", std::nullopt},
        {R"({"median":null})", std::nullopt},
        {R"({"median":1})", std::nullopt},
        {R"({"gap":-1})", std::nullopt},
        {R"({"r":[1,2],"r":[1,2]})", std::nullopt},
        {R"({"r":[1]})", std::nullopt},
        {R"({"r":[1,2,3]})", std::nullopt},
        {R"({"r":[1,2.5]})", std::nullopt},
        {R"({"r":[2147483648,0]})", std::nullopt},
        {R"({"near":[1,2]})", std::nullopt},
        {R"({"axis":5})", std::nullopt},
        {"[]", std::nullopt},
        {"null", std::nullopt},
        {"{} {}", std::nullopt},
        {"{", std::nullopt},
        {"", std::nullopt},
    };
    // An empty optional and a default record mean different things here: the first is a refusal,
    // the second is valid text that sets nothing. Integers must be written plainly, so 1e0 is
    // refused, as are 4294967296, one past the unsigned 32-bit range, and 2147483648, one past the
    // signed one.
    for (const Case& c : cases) EXPECT_EQ(read_px_opts(c.text), c.opts) << c.text;
}

// A missing step and 0 both become 1, since a walk with step 0 would never move on. Anything above
// 64 is lowered to 64.
TEST(PxOptsReading, GridSteps) {
    EXPECT_EQ(grid_step(std::nullopt), 1u);
    EXPECT_EQ(grid_step(0), 1u);
    EXPECT_EQ(grid_step(7), 7u);
    EXPECT_EQ(grid_step(64), 64u);
    EXPECT_EQ(grid_step(100), 64u);
}

// The array form gives the same fields by position: step_x, step_y, exclude. A short array leaves
// the rest at their defaults and null skips a place, but a fourth element is refused.
TEST(MedianOptsReading, ObjectAndArrayForms) {
    MedianOpts full;
    full.step_x = 2;
    full.step_y = 3;
    // 9000000000 does not fit in 32 bits, so this shows that the rectangle is read as 64-bit
    // numbers. Negative values are kept too.
    full.exclude = std::array<int64_t, 4>{-5, 0, 9000000000, 4};
    MedianOpts only_x;
    only_x.step_x = 2;
    struct Case {
        const char* text;
        std::optional<MedianOpts> opts;
    } cases[] = {
        {"{}", MedianOpts{}},
        {R"({"step_x":2,"step_y":3,"exclude":[-5,0,9000000000,4]})", full},
        {"[2,3,[-5,0,9000000000,4]]", full},
        {"[2]", only_x},
        {"[]", MedianOpts{}},
        {"[null,null,null]", MedianOpts{}},
        {R"({"step_x":null,"exclude":null})", MedianOpts{}},
        {"[2,3,null,4]", std::nullopt},
        {R"({"exclude":[0,0,1.5,2]})", std::nullopt},
        {R"({"exclude":[0,0,1]})", std::nullopt},
        {R"({"step_x":-1})", std::nullopt},
        {R"({"step_y":1,"step_y":1})", std::nullopt},
        {"3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_median_opts(c.text), c.opts) << c.text;
}

// A colour has no defaults to fall back on, so a missing or null channel refuses the whole text.
// Values are not held to 0..255: -2 and 300 come through unchanged.
TEST(RgbReading, AllThreeChannelsNeeded) {
    struct Case {
        const char* text;
        std::optional<Rgb> rgb;
    } cases[] = {
        {R"({"r":1,"g":-2,"b":300})", Rgb{1, -2, 300}},
        {R"({"b":3,"x":"skip","g":2,"r":1})", Rgb{1, 2, 3}},
        {"[0,0,0]", Rgb{0, 0, 0}},
        {R"({"r":1,"g":2})", std::nullopt},
        {R"({"r":1,"g":2,"b":null})", std::nullopt},
        {R"({"r":1,"g":2,"b":3,"b":3})", std::nullopt},
        {R"({"r":1.5,"g":2,"b":3})", std::nullopt},
        {"[0,0]", std::nullopt},
        {"[0,0,0,0]", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_rgb(c.text), c.rgb) << c.text;
}

// By position the array runs scale, shrink, isolate, filter, prep, boost, raw, and an eighth
// element is refused. Filter and prep words that are not known, "Lanczos" with a capital among
// them, leave the default, but a number in place of the word is an error.
TEST(OcrOptsReading, KeysAndArrayForm) {
    OcrOpts all;
    all.scale = 2;
    all.shrink = 40;
    // Stored as given; ocr_geometry is what holds the border to 200.
    all.isolate = 300;
    all.filter = OcrFilter::Lanczos3;
    all.brightest = true;
    all.boost = -3;
    all.raw = true;
    OcrOpts triangle;
    triangle.filter = OcrFilter::Triangle;
    struct Case {
        const char* text;
        std::optional<OcrOpts> opts;
    } cases[] = {
        {"{}", OcrOpts{}},
        {R"({"scale":2,"shrink":40,"isolate":300,"filter":"lanczos","prep":"brightest","boost":-3,"raw":true})", all},
        {R"([2,40,300,"lanczos","brightest",-3,true])", all},
        {"[]", OcrOpts{}},
        {R"([null,null,null,"triangle"])", triangle},
        {R"({"filter":"lanczos3"})", OcrOpts{}},
        {R"({"filter":"Lanczos"})", OcrOpts{}},
        {R"({"prep":"bright"})", OcrOpts{}},
        {R"({"scale":null,"shrink":null,"isolate":null,"filter":null,"prep":null,"boost":null})", OcrOpts{}},
        {R"({"raw":null})", std::nullopt},
        {R"({"raw":1})", std::nullopt},
        {R"({"scale":2.5})", std::nullopt},
        {R"({"scale":"2"})", std::nullopt},
        {R"({"scale":-1})", std::nullopt},
        {R"({"boost":2147483648})", std::nullopt},
        {R"({"filter":3})", std::nullopt},
        {R"({"scale":1,"scale":1})", std::nullopt},
        {"[1,2,3,null,null,null,false,8]", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_ocr_opts(c.text), c.opts) << c.text;
}

// An empty scale list reads the same as none given, so it yields the default record. Null is
// accepted for `min` alone; for `scales`, for `step` or inside the list it refuses the text. The
// array form takes scales, step and min, and no fourth element.
TEST(FindOptsReading, ScalesStepAndMinimum) {
    FindOpts full;
    full.scales = {1.5, 0.05, 5};
    full.step = 6;
    full.min = 0.75;
    struct Case {
        const char* text;
        std::optional<FindOpts> opts;
    } cases[] = {
        {"{}", FindOpts{}},
        {R"({"scales":[1.5,0.05,5],"step":6,"min":0.75})", full},
        {"[[1.5,0.05,5],6,0.75]", full},
        {R"({"scales":[],"min":null})", FindOpts{}},
        {"[[]]", FindOpts{}},
        {R"({"scales":null})", std::nullopt},
        {R"({"scales":[1,null]})", std::nullopt},
        {R"({"scales":1})", std::nullopt},
        {R"({"step":null})", std::nullopt},
        {R"({"step":1.5})", std::nullopt},
        {R"({"min":"0.5"})", std::nullopt},
        {R"({"min":1,"min":1})", std::nullopt},
        {"[[],0,null,1]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_find_opts(c.text), c.opts) << c.text;
}

}  // namespace
}  // namespace quorin
