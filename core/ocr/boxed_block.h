#pragma once
// The block of text rows that starts at a fixed corner of a read area (a game's
// help box), as words and as the box rectangle; everything else is left out.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

struct BoxAnchor {
    uint32_t x = 0, y = 0;  // the box's top-left corner
    uint32_t w = 0;         // its width
};

struct BoxedTextBlock {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<OcrWord> words;  // by row, left to right; `line` is the row within the block
    bool operator==(const BoxedTextBlock&) const = default;
};

std::optional<BoxedTextBlock> find_boxed_text_block(const std::vector<OcrWord>& words, BoxAnchor anchor);

}  // namespace quorin
