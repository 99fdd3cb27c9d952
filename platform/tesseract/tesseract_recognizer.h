#pragma once
// The Linux text recognition engine: Tesseract 5, English LSTM model.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"
#include "core/ocr/recognizer.h"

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

}  // namespace quorin
