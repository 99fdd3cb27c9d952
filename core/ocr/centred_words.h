#pragma once
// Subtitles are centred on the frame: keep the words of the horizontal cluster (or
// run of neighbouring clusters) whose middle lies at the frame's middle.
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// `x_offset`: the area's left edge in frame pixels; `frame_width`: the frame's width.
// Copies of the kept words in input order; empty when no centred block exists.
std::vector<OcrWord> keep_centred_words(const std::vector<OcrWord>& words, double x_offset, double frame_width);

}  // namespace quorin
