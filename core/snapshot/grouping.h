#pragma once
// Grouping recognised words into the text blocks of a still picture: words
// into lines, lines into paragraphs. Geometry only: no pixels, no word text.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// One text line: its words (indices into the word list) and the box around them.
struct WordLine {
    std::vector<size_t> words;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One paragraph, in pixels of the picture.
struct SnapshotBlockLayout {
    std::vector<size_t> words;  // line by line, each line left to right
    std::string align;          // "left" or "center"
    uint32_t x = 0, y = 0, w = 0, h = 0;
    size_t lines = 0;
    uint32_t line_h = 0;  // the median line height (upper middle for an even count)
};

// Blocks in the order their paragraphs were started (first lines by top, then
// left). Every word of non-zero height is in exactly one block.
std::vector<SnapshotBlockLayout> group_snapshot_blocks(const std::vector<OcrWord>& words);

// The description of one paragraph (its lines in the order they were added).
SnapshotBlockLayout align_snapshot_text(const std::vector<WordLine>& paragraph);

}  // namespace quorin
