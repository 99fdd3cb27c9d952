#pragma once
// Reading a picture with several preparations and keeping the best reading.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct BestPassWords {
    std::vector<OcrWord> words;
    // The first two passes agreed and the words are the chosen pass's own.
    bool agreed = false;
};

struct GoodBad {
    uint32_t good = 0, bad = 0;
    bool operator==(const GoodBad&) const = default;
};

// Whether the gaps a reading lost words in are read again on their own, a
// small recognition or two each: subtitles, where a gap inside a row is lost
// words; not laid-out screens (menus, phones, pages), whose columns stand apart.
enum class GapReading : uint8_t { as_read, read_again };

// Up to three passes (two when the cheap ones agree on clean words); stops at
// the first recogniser error.
Result<BestPassWords> read_words_best_pass(TextRecognizer& recognizer, RgbaView picture,
                                           GapReading gaps = GapReading::as_read);
Result<std::vector<OcrWord>> read_frame_words(TextRecognizer& recognizer, RgbaView picture);
// Still pictures: the first pass's words plus the second's that cover new ground.
Result<std::vector<OcrWord>> read_words_two_passes(TextRecognizer& recognizer, RgbaView picture);

// Drops short words made of quotes, bars and the like.
std::vector<OcrWord> drop_junk_words(std::vector<OcrWord> words);
// Characters of clean words (letters and apostrophes, or numbers) and of the rest.
GoodBad count_good_and_bad_words(const std::vector<OcrWord>& words);
// good − 2 × bad.
int64_t word_score(const std::vector<OcrWord>& words);
std::string trim_line_punctuation(std::string_view text);
// Characters of the words that also occur as words of `text`.
uint32_t count_found_word_chars(const std::vector<OcrWord>& words, std::string_view text);
// Two consecutive words of one row where the second ends left of the first's start.
bool has_backward_step(const std::vector<OcrWord>& words);

}  // namespace quorin
