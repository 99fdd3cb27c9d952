/*
 * Checks the helpers behind the command-line tool modes: parsing numbers and options, saving a
 * frame as a picture, printing segments, and opening a translation memory for reading. Most tests
 * hold a table of inputs with their wanted results and compare them in a loop. Those that touch
 * files work in a TempDir of their own, so the tests share no state and can run in any order. The
 * memory test does depend on its inner order: the store is written, copied as bytes, opened for
 * reading, and then compared with the copy.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/tools/cli_common.h"
#include "app/tools/test_image.h"
#include "app/tools/tool_modes.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/engine/messages.h"
#include "core/memory/lookup.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// The whole text has to be a number: a blank at either end, a comma or a dangling exponent gives
// no value. Overflow is not a failure, so "1e999" comes back as infinity, and callers that need a
// finite number must check for that themselves.
TEST(CliNumbers, DecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;  // NaN stands for "a NaN"
    } cases[] = {
        {"2", 2.0},          {"-1.5", -1.5},      {"+.5", 0.5},     {"5.", 5.0},       {"1e3", 1000.0},
        {"2.5E-1", 0.25},    {"inf", INFINITY},   {"-Infinity", -INFINITY},            {"NaN", NAN},
        {"1e999", INFINITY}, {"", std::nullopt},  {".", std::nullopt}, {"0x10", std::nullopt},
        {" 2", std::nullopt}, {"2 ", std::nullopt}, {"1e", std::nullopt}, {"1,5", std::nullopt},
        {"nan(1)", std::nullopt}, {"--1", std::nullopt}, {"infinit", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<double> got = parse_decimal_number(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        // The assertion above has shown that both sides agree on having a value, so after this
        // line both optionals can be read.
        if (!got) continue;
        // NaN is not equal to itself, so EXPECT_EQ could never pass for it.
        if (std::isnan(*c.value)) EXPECT_TRUE(std::isnan(*got)) << c.text;
        else EXPECT_EQ(*got, *c.value) << c.text;
    }
}

// The fallback 2.0 is used when the option is absent, stands last, or is followed by a word that
// is no number. In "--fps --from 3" the word after "--fps" is "--from", which does not parse; the
// 3 is not searched for.
TEST(CliNumbers, OptionLookUp) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        double want;
    } cases[] = {
        {{"app", "--read-video", "v.mp4"}, 2.0},
        {{"app", "--fps", "5", "--fps", "9"}, 5.0},  // the first occurrence counts
        {{"app", "--read-video", "v.mp4", "--fps"}, 2.0},
        {{"app", "--fps", "fast"}, 2.0},
        {{"app", "--fps", "--from", "3"}, 2.0},
        {{"app", "--fps", "0.5"}, 0.5},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_number_option(c.args, "--fps", 2.0), c.want);
}

TEST(CliFrames, SaveFrameAsPicture) {
    test::TempDir tmp;
    Frame f{{10, 20, 30, 255, 40, 50, 60, 255, 99, 99}, 0, 2, 1, nullptr};  // longer than 2 x 1 x 4
    const std::string png = (tmp.path() / "f.png").string();
    ASSERT_TRUE(save_frame_as_png(f, png).ok());
    Result<RgbaImage> back = decode_png(*read_file(png));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->width(), 2);
    // Pixel 1 is made of bytes 4 to 7. The two 99s lie past the 8 bytes a 2 x 1 RGBA picture needs
    // and are ignored.
    EXPECT_EQ(back->at(1, 0), (Rgba{40, 50, 60, 255}));

    // The upper-case ending still selects JPEG. Colours are not compared because JPEG is lossy.
    ASSERT_TRUE(save_frame_as_png(f, (tmp.path() / "f.JPG").string()).ok());
    EXPECT_TRUE(decode_jpeg(*read_file(tmp.path() / "f.JPG")).ok());

    Frame short_frame{{1, 2, 3}, 0, 2, 1, nullptr};
    EXPECT_EQ(save_frame_as_png(short_frame, png).error(), "bad frame");
    // Width x height x 4 is nearly 2^66 here, more than 64 bits can hold, and there are no pixels
    // at all. The frame must be refused before a byte is read.
    Frame huge{{}, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr};
    EXPECT_EQ(save_frame_as_png(huge, png).error(), "bad frame");
    EXPECT_FALSE(save_frame_as_png(f, (tmp.path() / "f.tiff").string()).ok());
    EXPECT_FALSE(save_frame_as_png(f, (tmp.path() / "missing" / "f.png").string()).ok());
}

TEST(CliNotation, QuotedTextsAndParts) {
    EXPECT_EQ(debug_quoted("a\"b\\c\n\t\r"), R"("a\"b\\c\n\t\r")");
    // The length is given because the text holds a NUL, at which the plain constructor would stop.
    // A control character without a short escape is written by its hexadecimal code.
    EXPECT_EQ(debug_quoted(std::string("x\0y\x01", 4)), R"("x\0y\u{1}")");
    EXPECT_EQ(debug_quoted("سلام ⟦1⟧"), "\"سلام ⟦1⟧\"");
    EXPECT_EQ(debug_segments({{"Hi", std::nullopt}, {"Jo", "#7ed957"}}), R"([("Hi", None), ("Jo", Some("#7ed957"))])");
    EXPECT_EQ(debug_segments({}), "[]");

    const std::vector<Segment> parts = {
        {"جيسون:", "name:#f2f2f2"}, {" ", std::nullopt}, {"اضغط ", std::nullopt},
        {"", "icon:1.000|data:image/png;base64,AA=="}, {"بعيد", "dim"}, {"\"q\"", std::nullopt}};
    // Styled parts go into brackets and unstyled ones stay bare. The icon part has empty text, so
    // one emoji stands for it and its image data is not printed.
    EXPECT_EQ(format_test_image_line(parts), "[جيسون:] اضغط \U0001F3AE[بعيد]\"q\"");
    EXPECT_EQ(format_test_image_line({}), "");
    EXPECT_EQ(dump_compact(segments_json(parts)),
              R"([["جيسون:","name:#f2f2f2"],[" ",null],["اضغط ",null],["","icon:1.000|data:image/png;base64,AA=="],)"
              R"(["بعيد","dim"],["\"q\"",null]])");
}

// Parts that are no numbers are dropped before counting, and exactly four must remain: " 0.1 , x,
// 0.2,0.3 ,0.4" loses its "x" and is accepted. Blanks around a part are allowed here, unlike in
// parse_decimal_number.
TEST(CliOptions, RegionOverrideAndAreaId) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<Crop> want;
    } cases[] = {
        {{"app", "--region", "0.1,0.2,0.3,0.4"}, Crop{0.1, 0.2, 0.3, 0.4}},
        {{"app", "--region", " 0.1 , x, 0.2,0.3 ,0.4"}, Crop{0.1, 0.2, 0.3, 0.4}},
        {{"app", "--region", "0.1,0.2,0.3"}, std::nullopt},
        {{"app", "--region", "0.1,0.2,0.3,0.4,0.5"}, std::nullopt},
        {{"app", "--region"}, std::nullopt},
        {{"app"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(region_override(c.args), c.want);

    EXPECT_EQ(test_image_area({"app", "--test-image", "p.png"}), "subtitles");
    EXPECT_EQ(test_image_area({"app", "--test-image", "p.png", "--area"}), "subtitles");
    EXPECT_EQ(test_image_area({"app", "--area", "Chat", "--test-image", "p.png", "--area", "x"}), "Chat");
}

TEST(CliOptions, FoundPictureLine) {
    EXPECT_EQ(found_picture_line(1920, 1080, Crop{0.25, 0.1, 0.5, 0.8}),
              "1920x1080: x 0.2500 y 0.1000 w 0.5000 h 0.8000 = (480, 108, 960, 864) px");
    EXPECT_EQ(found_picture_line(640, 480, std::nullopt), "640x480: nothing moved enough (or the whole window)");
}

// With heights 10 and 30 the element at index 2 / 2 = 1 of the sorted list is 30; with 10, 20 and
// 30 it is 20.
TEST(CliLineHeight, UpperMedianOrTwenty) {
    auto words = [](std::vector<uint32_t> hs) {
        std::vector<OcrWord> w;
        for (uint32_t h : hs) w.push_back(OcrWord{"w", 0, 0, 10, h, 0, 1.0});
        return w;
    };
    EXPECT_EQ(text_line_height({}), 20u);
    EXPECT_EQ(text_line_height(words({30, 10})), 30u);
    EXPECT_EQ(text_line_height(words({30, 10, 20})), 20u);
}

TEST(CliMemory, ReviewedAnswersOnlyAndNothingWritten) {
    test::TempDir tmp;
    const auto db = tmp.path() / "db";
    {
        TranslationMemory m = load_memory(db, "ar");
        memory_store(m, "Get in the car", {{"اركب السيارة", std::nullopt}}, "libre");
    }
    ASSERT_TRUE(write_file_atomically(db / "reviewed.jsonl", R"({"en":"Press start","ar":"اضغط ابدأ","source":"x"})" "\n").ok());
    // An older plain file of another language: a desktop start would take it over.
    ASSERT_TRUE(write_file_atomically(db / "memory-fa.jsonl", R"({"en":"go","ar":"برو","source":"libre"})" "\n").ok());
    // The bytes are kept before the store is opened again, so that a rewrite of any kind shows in
    // the comparison below.
    const std::string store_before = *read_file(memory_store_path(db, "ar"));

    TranslationMemory m = read_memory(db, "ar");
    // With no store path, the memory_store call further down changes m alone and leaves the disk
    // as it was.
    EXPECT_TRUE(m.store_path.empty());
    std::optional<Segments> reviewed = lookup_memory_reviewed(m, "ar", "Press start");
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(joined_texts(*reviewed), "اضغط ابدأ");
    EXPECT_FALSE(lookup_memory_reviewed(m, "ar", "Get in the car"));  // a service answer
    EXPECT_FALSE(lookup_memory_reviewed(m, "ar", "Nothing like it"));

    memory_store(m, "A new line", {{"سطر", std::nullopt}}, "libre");
    EXPECT_TRUE(memory_has(m, "A new line"));  // kept in memory
    EXPECT_EQ(*read_file(memory_store_path(db, "ar")), store_before);
    EXPECT_TRUE(std::filesystem::exists(db / "memory-fa.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(memory_store_path(db, "fa")));
}

}  // namespace
}  // namespace quorin
