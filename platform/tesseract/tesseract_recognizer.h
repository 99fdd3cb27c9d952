#pragma once
// The Linux text recognition engine: Tesseract 5, English LSTM model.
#include <string>

#include "core/base/result.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct TesseractOptions {
    // Folder that holds eng.traineddata; empty: TESSDATA_PREFIX, else the system's folder.
    std::string data_path;
};

// One engine per recogniser. Fails with kEnglishOcrMissing when the English
// model cannot be loaded (the reason goes to the "[ocr]" debug line).
Result<TextRecognizerHandle> new_tesseract_text_recognizer(const TesseractOptions& options = {});

}  // namespace quorin
