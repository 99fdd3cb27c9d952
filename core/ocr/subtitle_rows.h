#pragma once
// Subtitle rows: the rows of English text at the bottom of a read area, collected
// from the lowest upward while each next row is spaced and placed like a further
// subtitle line. Pure functions of their inputs.
#include <cstddef>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

struct SubtitleRow {
    std::vector<size_t> words;  // indices into the word list, in joining order
    double mean = 0;            // mean centre y (y + h / 2 as a real)
    double count = 0;           // words
    double left = 0, right = 0;
    double width() const { return right - left; }
    double middle() const { return (left + right) / 2; }
};

// The rows whose lowest one lies within two line heights of `bottom`, top row first,
// each left to right, with `line` the row's number from 0 at the top.
std::vector<OcrWord> collect_subtitle_rows_from_bottom(const std::vector<OcrWord>& words, double bottom);
// The same, tried again with the bottom raised by two line heights when nothing is found.
std::vector<OcrWord> collect_subtitle_rows_raised(const std::vector<OcrWord>& words, double bottom);
// Whether the lowest text lies just above the bottom band (2 … 4.6 line heights up)
// and the words read as English.
bool bottom_rows_look_english(const std::vector<OcrWord>& words, double bottom);
// A row holds a real word (2 letters or more, no digit) and reads as English.
bool row_reads_as_english(const SubtitleRow& row, const std::vector<OcrWord>& words);

}  // namespace quorin
