// The phone's control prompts in the frame's lower-right corner, and the icon beside one.
#include <gtest/gtest.h>

#include "core/phone/prompt_corner.h"
#include "tests/phone/phone_fixtures.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;
using test::engine_word;
using test::ScriptedRecognizer;

// 1280 × 720: the corner crop starts at (1100, 604) and is 173 × 108.
const RgbaImage kFrame(1280, 720, {30, 30, 30, 255});

// Drops the boxes so that a whole reading can be compared as a list of strings.
std::vector<std::string> texts(const std::vector<PromptLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(OcrPhoneScreen, RowsOfCapitalWordsInFramePixels) {
    ScriptedRecognizer rec;
    // The words arrive out of order: BACK comes first but lies right of SELECT. Their tops differ
    // by two pixels, so they form one row, read from left to right. The mixed-case "Back" is
    // dropped and leaves OK alone in its row.
    test::answer_always(rec, {engine_word("BACK", 80, 20, 40, 12, 0), engine_word("SELECT", 10, 22, 50, 12, 1),
                              engine_word("Back", 10, 60, 40, 12, 2), engine_word("OK", 60, 60, 20, 12, 2)});
    const auto lines = ocr_phone_screen(rec, kFrame);
    // Stops the test here if the rows differ, since lines[0] is read next. The row's box encloses
    // both words: width 1221 − 1110 = 111, and height 15 from BACK's top at 20 to SELECT's bottom
    // at 22 + 13 = 35. Its top is 604 + 20 = 624.
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"SELECT BACK", "OK"}));
    // Words come back one pixel larger: SELECT spans 1110 … 1161, BACK 1180 … 1221.
    EXPECT_EQ(lines[0], (PromptLine{1110, 624, 111, 15, "SELECT BACK"}));
    // The recogniser is given the corner alone, at its original scale.
    EXPECT_EQ(rec.call_log().front().width, 173u);
    EXPECT_EQ(rec.call_log().front().height, 108u);
}

TEST(OcrPhoneScreen, OnlyCapitalsOfTwoLettersOrMore) {
    struct Case {
        // Capitals are counted, not characters: X1 and L2 have one, R3D has two beside its digit.
        // É is a single letter although it takes two bytes in UTF-8.
        const char* word;
        bool kept;
    } cases[] = {{"Back", false}, {"X1", false}, {"L2", false}, {"OK", true}, {"RB", true}, {"R3D", true}, {"É", false}};
    for (const auto& k : cases) {
        ScriptedRecognizer rec;
        test::answer_always(rec, {engine_word(k.word, 10, 20, 40, 12)});
        EXPECT_EQ(ocr_phone_screen(rec, kFrame).size(), k.kept ? 1u : 0u) << k.word;
    }
}

TEST(OcrPhoneScreen, AWordJoinsARowWithinHalfTheFirstWordsHeight) {
    // The first word is 13 high after reading (centre 26, top 20): centres up to 32 join.
    for (auto [y, rows] : {std::pair{26u, 1u}, {27u, 2u}}) {
        ScriptedRecognizer rec;
        // Half of 13 is 6 in whole pixels. With its top at 26 the second word's centre is 32 and
        // joins; at 27 the centre is 33 and starts a new row.
        test::answer_always(rec, {engine_word("SEND", 10, 20, 40, 12, 0), engine_word("BACK", 60, y, 40, 12, 1)});
        EXPECT_EQ(ocr_phone_screen(rec, kFrame).size(), rows) << y;
    }
}

TEST(OcrPhoneScreen, TooSmallFramesAndFailuresGiveNothing) {
    for (auto [w, h] : {std::pair{57, 720}, {1280, 50}}) {
        ScriptedRecognizer rec;
        test::answer_always(rec, {engine_word("SEND", 1, 1, 5, 5)});
        EXPECT_TRUE(ocr_phone_screen(rec, RgbaImage(w, h)).empty());
        // No call at all shows that the size is tested before anything is recognised.
        EXPECT_EQ(rec.calls(), 0u) << w << "x" << h;
    }
    ScriptedRecognizer small;
    test::answer_always(small, {engine_word("SEND", 1, 1, 5, 5)});
    // One pixel more each way, 58 × 51, is the smallest frame in this test that is read.
    EXPECT_EQ(ocr_phone_screen(small, RgbaImage(58, 51)).size(), 1u);

    ScriptedRecognizer failing;
    // A failed recognition looks the same to the caller as a corner without words.
    failing.then_fail("engine gone");
    EXPECT_TRUE(ocr_phone_screen(failing, kFrame).empty());
}

TEST(FindPhonePrompt, WholeLinesOnly) {
    using L = std::vector<std::string>;
    // Texts must match completely, capitals included. SELECT and BACK count together when they are
    // two separate lines; the single line "SELECT BACK", as ocr_phone_screen builds it from one
    // row, does not.
    struct Case {
        L lines;
        bool prompt;
    } cases[] = {
        {{"VIEW COMMENTS"}, true}, {{"OPTIONS"}, true},          {{"SCROLL"}, true},
        {{"SEND"}, true},          {{"SELECT", "BACK"}, true},    {{"SELECT"}, false},
        {{"BACK"}, false},         {{"SEND MESSAGE"}, false},     {{"send"}, false},
        {{}, false},               {{"SELECT BACK"}, false},
    };
    for (const auto& k : cases) {
        std::vector<PromptLine> lines;
        // The boxes are all alike because the text alone decides.
        for (const auto& t : k.lines) lines.push_back({0, 0, 10, 10, t});
        EXPECT_EQ(find_phone_prompt(lines), k.prompt) << (k.lines.empty() ? "(none)" : k.lines[0]);
    }
}

TEST(ScanRowsNearBox, WhiteIconRightOfALine) {
    const PixelRect line{10, 20, 50, 10};  // the window: columns 62 … 86, rows 15 … 34
    struct Case {
        const char* what;
        PixelRect white;
        // The result is the white area with one pixel added on all sides, so 10 × 10 at (66, 20)
        // becomes 12 × 12 at (65, 19). The wide area covers columns 63 … 86; it is cut to its
        // height of 10 from the right, columns 77 … 86, and then widened. A height of 7 fails
        // because 80 % of 10 is 8.
        std::optional<PixelRect> icon;
    } cases[] = {
        {"square icon", {66, 20, 10, 10}, PixelRect{65, 19, 12, 12}},
        {"wide area keeps its right end", {63, 20, 24, 10}, PixelRect{76, 19, 12, 12}},
        {"too few pixels", {66, 20, 3, 3}, std::nullopt},
        {"under 80 % of the line height", {66, 22, 10, 7}, std::nullopt},
        {"too narrow for its height", {66, 20, 5, 10}, std::nullopt},
    };
    for (const auto& k : cases) {
        Canvas c(200, 100, {40, 40, 40});
        c.box(k.white, {240, 240, 240});
        EXPECT_EQ(scan_rows_near_box(c.img, line), k.icon) << k.what;
    }
}

TEST(ScanRowsNearBox, LinesAtThePictureEdges) {
    Canvas c(100, 40, {250, 250, 250});
    // The line ends at column 98, and the two-pixel gap before the window already reaches the
    // picture's width of 100.
    EXPECT_FALSE(scan_rows_near_box(c.img, {40, 10, 58, 10}));  // no column right of it
    EXPECT_FALSE(scan_rows_near_box(c.img, {10, 50, 20, 10}));  // below the picture
    // A white corner reached from a line at the top: rows from 0.
    Canvas corner(100, 40, {40, 40, 40});
    // The added pixel would put the top at −1. It is held at 0 while the height stays 12.
    corner.box({62, 0, 10, 10}, {240, 240, 240});
    EXPECT_EQ(scan_rows_near_box(corner.img, {10, 0, 50, 10}), (PixelRect{61, 0, 12, 12}));
}

}  // namespace
}  // namespace quorin
