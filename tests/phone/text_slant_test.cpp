// The slant of the phone's text from its recognised words.
#include <gtest/gtest.h>

#include <cmath>

#include "core/phone/text_slant.h"
#include "tests/phone/phone_fixtures.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::word;

// Two words of one engine line whose centres lie dx apart and dy lower at the right.
std::vector<OcrWord> line_of(uint32_t line, double slant_deg, uint32_t y = 100, uint32_t span = 120) {
    const double dy = std::tan(slant_deg * M_PI / 180) * span;
    return {word("left", 10, y, 20, 10, line), word("right", 10 + span, static_cast<uint32_t>(std::lround(y + dy)), 20, 10, line)};
}

std::vector<OcrWord> joined(std::initializer_list<std::vector<OcrWord>> parts) {
    std::vector<OcrWord> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MeasureTextSlant, MedianOfTheLinesSlants) {
    EXPECT_EQ(measure_text_slant({}), 0.0);
    EXPECT_EQ(measure_text_slant({word("one", 0, 0, 30, 10, 0), word("two", 0, 40, 30, 10, 1)}), 0.0);  // one word a line
    EXPECT_EQ(measure_text_slant(line_of(0, 5)), 0.0);  // a single measured line

    const auto two = joined({line_of(0, 2, 100), line_of(1, 4, 200)});
    EXPECT_NEAR(measure_text_slant(two), 4.0, 0.3);  // the upper of two
    const auto three = joined({line_of(0, 1, 100), line_of(1, 3, 200), line_of(2, 2, 300)});
    EXPECT_NEAR(measure_text_slant(three), 2.0, 0.3);
    const auto up = joined({line_of(0, -6, 100), line_of(1, -6, 200)});
    EXPECT_LT(measure_text_slant(up), -5.5);
}

TEST(MeasureTextSlant, TextTurnedEightDegrees) {
    // Three lines of four words turned by 8° about the screen's centre.
    std::vector<OcrWord> words;
    for (uint32_t l = 0; l < 3; ++l)
        for (uint32_t k = 0; k < 4; ++k) {
            const auto p = test::turn_point(40 + 60 * k + 25, 80 + 40 * l + 7, 200, 150, 8);
            words.push_back(word("word", static_cast<uint32_t>(p.x - 25), static_cast<uint32_t>(p.y - 7), 50, 14, l));
        }
    EXPECT_NEAR(measure_text_slant(words), 8.0, 0.5);
}

TEST(SlantOfPoints, EndsAndLength) {
    // Words 6 high: the unit is 6, so centres must lie 24 apart.
    const OcrWord a = word("a", 0, 0, 6, 6), b = word("b", 24, 24, 6, 6), c = word("c", 23, 23, 6, 6);
    EXPECT_NEAR(*slant_of_points({&a, &b}, 6), 45.0, 1e-9);
    EXPECT_FALSE(slant_of_points({&a, &c}, 6));
    // The left word is the first of equal x, the right one the last of equal right edges.
    const OcrWord l1 = word("l1", 0, 0, 10, 10), l2 = word("l2", 0, 50, 10, 10);
    const OcrWord r1 = word("r1", 100, 0, 10, 10), r2 = word("r2", 100, 30, 10, 10);
    EXPECT_NEAR(*slant_of_points({&l1, &l2, &r1, &r2}, 6), std::atan2(30, 100) * 180 / M_PI, 1e-9);
    // One wide word holding the others: its own ends, no length.
    const OcrWord wide = word("wide", 0, 0, 200, 10), inner = word("in", 50, 0, 20, 10);
    EXPECT_FALSE(slant_of_points({&wide, &inner}, 6));
}

}  // namespace
}  // namespace quorin
