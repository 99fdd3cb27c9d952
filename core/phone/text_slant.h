#pragma once
// The slant of the phone's text, measured from the recognised words.
#include <optional>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// Degrees; positive when the right end of the lines lies lower. The median
// over the recognised lines long enough to measure; 0 with fewer than two.
double measure_text_slant(const std::vector<OcrWord>& words);

// The slant of one recognised line (at least two words) from its left-most to
// its right-most word; none when their centres lie under four units apart.
std::optional<double> slant_of_points(const std::vector<const OcrWord*>& line, double unit);

}  // namespace quorin
