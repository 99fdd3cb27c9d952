#pragma once
// The word heights the row and block readers size their tolerances by.
#include <cstdint>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// The height at index n / 2 of the heights sorted ascending (the upper median); 0 without words.
uint32_t median_height(const std::vector<OcrWord>& words);
// The height at index min(9n / 10, n − 1): the 90th percentile, so a few tall
// misreads don't set it; 0 without words.
uint32_t tall_height(const std::vector<OcrWord>& words);
// The upper median, at least 4: the line height of the icon search and the row readers.
double median_word_height(const std::vector<OcrWord>& words);

}  // namespace quorin
