#pragma once
// Reading the phone screen once per frame; when its text is slanted, turning
// the picture back and reading again, keeping the better reading.
#include <optional>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"
#include "core/phone/phone_line.h"
#include "core/phone/screen_outline.h"

namespace quorin {

struct PhoneScreenText {
    std::optional<ScreenQuad> outline;       // in the picture as passed in
    std::optional<ScreenQuad> read_outline;  // in the picture that was read
    std::vector<PhoneLine> lines;
    std::vector<PixelRect> blocks;  // large filled areas, in the kept picture
    std::vector<PixelRect> marks;   // small near-square marks, in the kept picture
    std::optional<RgbaImage> rotated;  // the turned copy, when its reading was kept
    double angle = 0;                  // slant of the first reading, degrees
    std::optional<PixelRect> screen_box;  // tightened box; absent when a turned reading was dropped
};

// Never fails; an unreadable screen gives no lines.
PhoneScreenText read_phone_screen_text(TextRecognizer& recognizer, RgbaView picture, PixelRect screen);

// A copy of the picture whose window around `around` is turned by the angle
// about the box's centre (bilinear; pixels whose source falls off the picture
// keep their values).
RgbaImage rotate_rgba(RgbaView picture, PixelRect around, double angle_degrees);

// The slant of the column of round avatars, degrees; none with under three,
// when they lie on one row, lean more than 30°, or stray from a straight line.
std::optional<double> fit_line_angle(const std::vector<PhoneLine>& lines);

// The axis-aligned box of the quad's averaged sides.
PixelRect quad_box(const ScreenQuad& quad);

}  // namespace quorin
