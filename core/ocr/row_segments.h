#pragma once
// Splitting an area's rows into segments of about equal brightness where the text
// runs on, each with its cleaned text and its brightness relative to the brightest;
// and the line rows (words grouped by engine line) that the row readers start from.
#include <cstddef>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct TextSegment {
    std::string text;
    double weight = 1.0;  // brightness ÷ the brightest segment's
    bool operator==(const TextSegment&) const = default;
};

// One engine line in bounds form.
struct LineRow {
    double top = 0, bottom = 0, left = 0;  // least y, greatest y + h, least x
    std::vector<size_t> words;             // positions in the word list, by x (stable)
};

// One row per engine line value, in ascending line order.
std::vector<LineRow> line_rows_by_bounds(const std::vector<OcrWord>& words);

// Empty, or two segments or more, top to bottom.
std::vector<TextSegment> group_rows_into_segments(RgbaView picture, const std::vector<OcrWord>& words);

// The 90th percentile of the largest channel over the word's box inside the picture;
// 0 when none of the box lies inside.
uint32_t word_brightness(RgbaView picture, const OcrWord& word);
// After closing quotes, brackets and apostrophes: ends with . ! ? or «…».
bool ends_sentence(std::string_view word);
// The first letter (non-letters skipped) is lower case.
bool begins_lower_case(std::string_view word);

}  // namespace quorin
