#pragma once
// Tesseract's words in the form the text readers expect (kept apart from the
// engine so the mapping can be tested without it).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// One word as Tesseract's result iterator gives it.
struct TesseractWord {
    std::string text;
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    uint32_t line = 0;
    float confidence = 0;  // 0 … 100
};

// Words Tesseract is less sure of than this are its guesses at scenery; the
// readers were tuned on an engine that does not report such words.
inline constexpr float kLeastTesseractConfidence = 50;
// A lone stroke beside a sure word of its line is the capital I the model
// mistakes for a bar, kept down to this confidence.
inline constexpr float kLeastLoneIConfidence = 30;
// Below this, a word of at most kShortWord characters standing apart at a
// line's end is taken for scenery (real ones, such as «I» or «a», come out surer).
inline constexpr float kSureOfShortWord = 80;
inline constexpr size_t kShortWord = 3;

// Drops guesses (but not a lone I beside a word), stray short words at line
// ends and empty words, turns typographic quotes and ligatures into plain
// characters and the bar read for a capital I into that I, and the 0 … 100
// confidence into 0 … 1.
std::vector<EngineWord> map_tesseract_words(const std::vector<TesseractWord>& words);

// Blue-green-red-alpha pixels to one grey byte each (Rec. 601 weights).
void bgra_to_grey(std::span<const uint8_t> bgra, std::vector<uint8_t>& grey);

}  // namespace quorin
