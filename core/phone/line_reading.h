#pragma once
// Reading the phone screen's text into complete line records: recognition,
// slant, grouping, colours, contact pictures, list entries, emoji and panels.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"
#include "core/phone/phone_line.h"

namespace quorin {

struct PhoneLinesReading {
    std::vector<PhoneLine> lines;  // picture pixels
    double angle = 0;              // slant of the text, degrees
};

// Never fails: an unreadable screen gives no lines and angle 0. Writes the
// "[phone]" and "[word]" lines while QAP_DISK_DEBUG is set.
PhoneLinesReading read_phone_lines(TextRecognizer& recognizer, RgbaView picture, PixelRect screen);

// Puts the letter O back where the recogniser read a zero in "Okay", "Ok", "OK".
std::string clean_phone_text(std::string_view text);

}  // namespace quorin
