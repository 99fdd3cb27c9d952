#pragma once
// The words read on the phone screen's crop into text blocks: rows, blocks of
// close rows, the block's text, the title and a sender's name above a message.
#include <cstdint>
#include <vector>

#include "core/ocr/recognizer.h"
#include "core/phone/phone_line.h"

namespace quorin {

// A letter or digit anywhere in the word's text.
bool has_alphanumeric(const OcrWord& word);

// Blocks top to bottom, boxes in the words' (crop) pixels.
std::vector<PhoneLine> group_phone_words(const std::vector<OcrWord>& words, uint32_t width, uint32_t height);

}  // namespace quorin
