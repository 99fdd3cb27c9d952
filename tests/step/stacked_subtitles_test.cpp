/*
 * Checks how read_stacked_subtitle_area reads a stack of subtitle lines: it starts with the strip
 * at the area's place, climbs while text reaches the strip's top, and returns the words in
 * tall-box pixels with a picture of the tall box. The frame is never painted, since the answers
 * are scripted, mostly by strip size. The recogniser's call count shows how many strips were read
 * and how often.
 */
#include "core/engine/stacked_subtitles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::engine_word;
using test::ScriptedRecognizer;

// Centred subtitle lines of two clean words each, 24 px high, at the given tops.
std::vector<EngineWord> lines_at(uint32_t crop_width, std::vector<std::pair<double, std::string>> lines) {
    std::vector<EngineWord> out;
    uint32_t n = 0;
    for (const auto& [y, first] : lines) {
        // Two 100 px words with a 20 px gap span 220 px, so starting 110 px left of the middle
        // centres the pair.
        const double left = crop_width / 2.0 - 110;
        out.push_back(engine_word(first, left, y, 100, 24, n));
        out.push_back(engine_word("words", left + 120, y, 100, 24, n));
        ++n;
    }
    return out;
}

Area box(double x, double y, double w, double h) {
    Area a;
    a.id = "subtitles";
    a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

// The responder holds this and looks into by_size at each call, so a test may add answers after
// construction, but a Fixture must not be copied or moved.
struct Fixture {
    RgbaImage frame{1280, 720};
    ScriptedRecognizer ocr;
    // Answers by the size of the strip handed over.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<EngineWord>> by_size;
    Fixture() {
        ocr.otherwise([this](const ScriptedRecognizer::Call& c) -> ScriptedRecognizer::Answer {
            auto it = by_size.find({c.width, c.height});
            return it == by_size.end() ? std::vector<EngineWord>{} : it->second;
        });
    }
    StackedRead read(const Area& area, const Area& tall) { return read_stacked_subtitle_area(ocr, frame, area, tall); }
};

size_t count_text(const StackedRead& r, std::string_view text) {
    return std::count_if(r.words.begin(), r.words.end(), [&](const OcrWord& w) { return w.text == text; });
}

TEST(StackedSubtitles, StopsWhereTheTextEnds) {
    // Clean words that both cheap passes agree on cost two recognitions a strip;
    // an empty strip three.
    const Area area = box(0.1, 0.8, 0.8, 0.2);
    // Shares the area's bottom edge but starts at frame row 388 instead of 576, so there is room
    // to climb and the call count shows that it was not used.
    const Area stretched = box(0.1, 0.54, 0.8, 0.46);
    struct Case {
        const char* what;
        Area tall;
        std::vector<EngineWord> first_strip;
        size_t calls;
        size_t words;
    };
    const Case cases[] = {
        {"the tall box is the area's own: one strip", area, lines_at(1024, {{100, "Where"}}), 2, 2},
        {"one line far below the strip's top: one strip", stretched, lines_at(1024, {{100, "Where"}}), 2, 2},
        {"no text in the first strip: one strip, no words", stretched, {}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.by_size[{1024, 144}] = c.first_strip;
        const StackedRead r = f.read(area, c.tall);
        EXPECT_EQ(f.ocr.calls(), c.calls);
        EXPECT_EQ(r.words.size(), c.words);
        EXPECT_TRUE(r.words_flag);
        ASSERT_FALSE(r.picture.empty());
        // The picture covers the whole tall box even when one strip was read: 720 - 388 = 332 rows
        // for the stretched box.
        EXPECT_EQ(static_cast<int>(r.picture.height), 720 - static_cast<int>(c.tall.y * 720));
    }
}

TEST(StackedSubtitles, ClimbsAndKeepsTheUpperCopyAtTheSeam) {
    // Strip 0 (frame rows 576-720) holds a five-line stack up to its top; strip 1
    // (rows 503-604) ends at the tall box's top and sees the top line whole again,
    // with a word above it, and its passes disagree.
    const Area area = box(0.1, 0.8, 0.8, 0.2), tall = box(0.1, 0.7, 0.8, 0.3);
    // The first line starts at row 0, where the strip's edge may have cut it, and that sends the
    // reader up to strip 1.
    const std::vector<EngineWord> lower =
        lines_at(1024, {{0, "Across"}, {28, "Second"}, {56, "Third"}, {84, "Fourth"}, {112, "Bottom"}});
    const std::vector<EngineWord> upper = lines_at(1024, {{30, "Above"}, {72, "Across"}});
    Fixture g;
    int n = 0;  // the recogniser copies its responder: the count lives out here
    g.ocr.otherwise([&](const ScriptedRecognizer::Call& c) -> ScriptedRecognizer::Answer {
        if (c.height == 144) return lower;
        // The second of the upper strip's three passes finds nothing, so it disagrees with the
        // first and a third is needed: 2 + 3 = 5 calls.
        return (n++ % 3 == 1) ? std::vector<EngineWord>{} : upper;
    });
    const StackedRead r = g.read(area, tall);
    EXPECT_EQ(g.ocr.calls(), 5u) << "two strips, the second read three times";
    EXPECT_EQ(count_text(r, "Across"), 1u);
    EXPECT_EQ(count_text(r, "Above"), 1u);
    EXPECT_EQ(count_text(r, "Bottom"), 1u);
    for (const auto& w : r.words) {
        if (w.text == "Across" || w.text == "Above") {
            EXPECT_GE(w.line, 10000u) << w.text << " comes from the upper strip";
        }
    }
    auto across = std::find_if(r.words.begin(), r.words.end(), [](const OcrWord& w) { return w.text == "Across"; });
    ASSERT_NE(across, r.words.end());
    // Tells the two copies apart: strip 0 starts at frame row 576 and the tall box at 503, so the
    // lower copy would stand at 73.
    EXPECT_EQ(across->y, 72u) << "tall-box pixels";
    // One strip whose passes disagree is enough to clear the flag, though strip 0's agreed.
    EXPECT_FALSE(r.words_flag);
}

TEST(StackedSubtitles, BoundedAndNonFiniteBoxes) {
    const Area area = box(0.1, 0.9, 0.8, 0.1);
    {
        SCOPED_TRACE("text everywhere climbs to the top of the box, no further");
        Fixture f;
        f.ocr.otherwise([](const ScriptedRecognizer::Call& c) -> ScriptedRecognizer::Answer {
            std::vector<std::pair<double, std::string>> stack;
            for (double y = 0; y + 24 <= c.height; y += 28) stack.push_back({y, "Line"});
            return lines_at(c.width, stack);
        });
        const StackedRead r = f.read(area, box(0.1, 0.0, 0.8, 1.0));
        EXPECT_LE(f.ocr.calls(), 3u * kMaxStackedPasses);
        EXPECT_GT(f.ocr.calls(), 3u);
        EXPECT_FALSE(r.words.empty());
    }
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* what;
        Area area, tall;
        size_t calls;
        bool picture;
    };
    // A tall box that is not finite or is too small is refused before any recognition. An area
    // with a bad y is not: its strip starts at the tall box's top, and the three calls are those
    // of an empty strip.
    const Case cases[] = {
        {"tall y not a number", area, box(0.1, nan, 0.8, 1.0), 0, false},
        {"tall height infinite", area, box(0.1, 0.5, 0.8, inf), 0, false},
        {"tall x not a number", area, box(nan, 0.5, 0.8, 0.5), 0, false},
        {"a tall box of 7 pixels", area, box(0.1, 0.99, 0.8, 7.0 / 720), 0, false},
        {"area y not a number: one strip from the tall top", box(0.1, nan, 0.8, 0.1), box(0.1, 0.5, 0.8, 0.5), 3,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const StackedRead r = f.read(c.area, c.tall);
        EXPECT_EQ(f.ocr.calls(), c.calls);
        EXPECT_TRUE(r.words.empty());
        EXPECT_TRUE(r.words_flag);
        EXPECT_EQ(!r.picture.empty(), c.picture);
    }
}

}  // namespace
}  // namespace quorin
