// Read areas end to end: a drawn picture, the scripted recogniser behind the best-pass
// reading, then the row and colour readers on what it returns.
#include <gtest/gtest.h>

#include "core/ocr/best_pass.h"
#include "core/ocr/centred_words.h"
#include "core/ocr/highlighted_words.h"
#include "core/ocr/line_text.h"
#include "core/ocr/row_segments.h"
#include "core/ocr/subtitle_rows.h"
#include "tests/ocr/ocr_test_util.h"
#include "tests/ocr2/picture_kit.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::ScriptedRecognizer;
using test::Sketch;
using test::texts_of;
using Texts = std::vector<std::string>;

// The same reading on every pass, from the words drawn (boxes as the engine gives them).
std::vector<OcrWord> read_area(const Sketch& s) {
    std::vector<EngineWord> engine;
    for (const auto& w : s.words) engine.push_back(test::engine_word(w.text, w.x, w.y, w.w - 1, w.h - 1, w.line));
    ScriptedRecognizer rec;
    rec.otherwise([engine](const ScriptedRecognizer::Call&) { return ScriptedRecognizer::Answer(engine); });
    auto r = read_words_best_pass(rec, s.pic);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->words : std::vector<OcrWord>{};
}

TEST(AreaReading, SubtitleRowsUnderALabel) {
    // A 640 × 120 subtitle area: a status label at the top, two subtitle rows at the
    // bottom with a stray mark before the speaker tag.
    const Rgba ink{240, 240, 240, 255};
    Sketch s(640, 120, {40, 60, 80, 255});
    s.word("HEALTH", 20, 4, 70, 20, ink, true, 0);
    s.word("x", 150, 62, 10, 20, ink, true, 1).word("JOHN:", 180, 60, 60, 22, ink, true, 1);
    s.word("Where", 250, 60, 60, 22, ink, true, 1).word("are", 320, 62, 40, 20, ink, true, 1);
    s.word("you", 370, 62, 40, 20, ink, true, 1).word("going", 250, 88, 60, 22, ink, true, 2);
    s.word("now?", 320, 88, 50, 22, ink, true, 2);
    const auto words = read_area(s);
    const auto rows = collect_subtitle_rows_from_bottom(words, s.pic.height());
    EXPECT_EQ(texts_of(rows), (Texts{"JOHN:", "Where", "are", "you", "going", "now?"}));
    EXPECT_EQ(words_to_line_text(rows), "JOHN: Where are you going now?");
    EXPECT_EQ(rows.back().line, 1u);
    EXPECT_TRUE(bottom_rows_look_english(words, s.pic.height() + 70.0));
}

TEST(AreaReading, ColouredNamesAndHighlights) {
    // The name has no outline, so it is no highlighted word; it is reported as the
    // coloured speaker tag, first.
    Sketch s(640, 80, {100, 100, 100, 255});
    const Rgba white{235, 235, 235, 255};
    s.word("LAMAR:", 20, 30, 70, 22, {90, 200, 250, 255}, false);
    s.word("Take", 100, 30, 50, 22, white, true).word("the", 160, 30, 40, 22, white, true);
    s.word("Vapid", 210, 30, 60, 22, {250, 200, 40, 255}, true).word("Dominator", 280, 30, 110, 22, {250, 200, 40, 255}, true);
    s.word("now.", 400, 30, 50, 22, white, true);
    const auto words = read_area(s);
    EXPECT_EQ(highlighted_words_text(s.pic, words),
              (std::vector<HighlightRun>{{"LAMAR:", "#5ac8fa"}, {"Vapid Dominator", "#ffcc28"}}));
}

TEST(AreaReading, CentredSubtitleSegments) {
    // A centred area at x 340 of a 1280 px frame: the subtitle's words are kept, the
    // hint at the area's left edge is not, and the dimmer second sentence is weighted.
    Sketch s(640, 100, {0, 0, 0, 255});
    s.block("HINT", 5, 10, 40, 20, {200, 200, 200, 255}, 0);
    s.block("We", 220, 40, 40, 20, {240, 240, 240, 255}, 1).block("made", 270, 40, 60, 20, {240, 240, 240, 255}, 1);
    s.block("it.", 340, 40, 40, 20, {240, 240, 240, 255}, 1);
    s.block("Barely", 250, 70, 60, 20, {120, 120, 120, 255}, 2).block("alive.", 320, 70, 60, 20, {120, 120, 120, 255}, 2);
    const auto words = read_area(s);
    const auto kept = keep_centred_words(words, 340, 1280);
    EXPECT_EQ(texts_of(kept), (Texts{"We", "made", "it.", "Barely", "alive."}));
    const auto segs = group_rows_into_segments(s.pic, kept);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0], (TextSegment{"We made it.", 1.0}));
    EXPECT_EQ(segs[1].text, "Barely alive.");
    EXPECT_DOUBLE_EQ(segs[1].weight, 120.0 / 240.0);
}

}  // namespace
}  // namespace quorin
