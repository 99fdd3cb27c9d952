#pragma once
// The Linux text recognition engine: Tesseract 5, English LSTM model.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"
#include "core/ocr/recognizer.h"
#include "platform/tesseract/tesseract_words.h"

struct Pix;  // Leptonica's picture

namespace quorin {

struct TesseractOptions {
    // Folder that holds eng.traineddata; empty: TESSDATA_PREFIX, else the system's folder.
    std::string data_path;
};

// One engine per recogniser. Fails with kEnglishOcrMissing when the English
// model cannot be loaded (the reason goes to the "[ocr]" debug line).
Result<TextRecognizerHandle> new_tesseract_text_recognizer(const TesseractOptions& options = {});

// The binary picture Tesseract's own thresholding makes of `grey` (width ×
// height bytes, 0 black … 255 white), written into `out`, a 1-bit Leptonica
// picture of that size: the engine hands Tesseract this picture.
void threshold_as_tesseract(const std::vector<uint8_t>& grey, int width, int height, Pix* out);

// The part of `grey` (width `W`) inside `r` with its rows narrowed to `factor`
// of their width, as Tesseract is handed it: each column the mean of the
// pixels it covers, weighed by how much of each (in 256ths), rounded half up.
std::vector<uint8_t> squeezed(const std::vector<uint8_t>& grey, int W, PixelRect r, double factor, int& out_w);

// `grey` (w × h bytes) at twice its size, as a row of small type is read
// again: each pixel interpolated linearly from the four source pixels nearest
// its centre (weights 9, 3, 3 and 1 in sixteenths, rounded half up; the edge
// pixels stand beyond the edges), so that each source pixel's centre lies at
// the centre of its own 2 × 2 and the boxes read map back by halving.
std::vector<uint8_t> enlarged_twice(const std::vector<uint8_t>& grey, int w, int h);

// Whether the kept lines' letters stand too close to be read narrowed: the
// median blank column run between their ink (below 128) is under a twentieth
// of its line's height. `grey` is width bytes a row.
bool letters_set_close(const std::vector<uint8_t>& grey, int width, const std::vector<PixelRect>& lines);

// One time step of the model's outputs as Tesseract keeps them in
// `lstm_choice_mode` 1: each character's text and share (0 … 1), 1 % or more.
using LstmStep = std::vector<std::pair<const char*, float>>;

// Each chosen character's highest share along its stretch of the line, and
// the other characters the model weighed there at their highest, surest
// first, into `chars` (one a symbol of `symbols`). `stretches` holds the time
// steps of each character of a word, and before them the space's when the
// word follows one; any other count, and symbols of more than one character,
// are left unweighed.
void weigh_characters(const std::vector<std::vector<LstmStep>>& stretches, const std::vector<std::u32string>& symbols,
                      std::vector<TesseractWord::Span>& chars);

}  // namespace quorin
