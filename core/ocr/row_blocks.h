#pragma once
// Several speech bubbles or text boxes in one area: rows that stack close below each
// other with nearly the same left edge form a block, and each block gives one text.
#include <vector>

#include "core/ocr/recognizer.h"
#include "core/ocr/row_segments.h"

namespace quorin {

// One segment (weight 1.0) per block with text; empty when the area is one block.
std::vector<TextSegment> group_rows_into_blocks(const std::vector<OcrWord>& words);

}  // namespace quorin
