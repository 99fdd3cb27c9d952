#pragma once
// The top row of a word list and the speaker tag that opens it, plus the two
// word orders the readers share. Functions return pointers into the list they
// were given (no copies).
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"

namespace quorin {

using WordRefs = std::vector<const OcrWord*>;

struct TopRowTag {
    std::string text;       // the tag's words joined with one blank
    size_t word_count = 0;  // 1, 2 or 3 leading words of the top row
    PixelRect tag_rect;     // bounding box of those words
};

// Stable sorts: ascending left edge; ascending vertical centre y + h / 2.
void sort_words_by_x(WordRefs& words);
void sort_words_by_center_y(WordRefs& words);

// The words whose centre lies within the highest-centred word's span, by x.
WordRefs top_row_words(const std::vector<OcrWord>& words);

std::optional<TopRowTag> top_row_speaker_tag(const std::vector<OcrWord>& words);

}  // namespace quorin
