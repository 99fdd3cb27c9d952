#pragma once
// The contact picture beside a phone line: a round avatar measured along one
// row, or a square picture left of the line's box.
#include <cstdint>
#include <optional>

#include "core/base/image.h"
#include "core/base/rgb.h"
#include "core/phone/phone_line.h"

namespace quorin {

struct DiskMeasure {
    int32_t cx = 0, cy = 0;  // centre, picture pixels
    uint32_t size = 0;       // measured height (diameter)
    bool operator==(const DiskMeasure&) const = default;
};

// Walks the row from start_x + 2·step (step +1 right, −1 left) for at most
// max_dist pixels to a run standing out from both colours, then measures the
// round shape there. None unless its size fits `expect`. Writes a "[disk]"
// line per measured run while QAP_DISK_DEBUG is set.
std::optional<DiskMeasure> measure_disk(RgbaView picture, int32_t start_x, int32_t row, Rgb colour_a, Rgb colour_b,
                                        int32_t expect, int32_t step, int32_t max_dist);

// A square-ish coloured picture in a window left of the line's box, within
// `bounds` (the phone screen). Gives the raw find: the offsets of its right-most
// and lowest sampled pixels from the box's corner, and its size.
std::optional<DiskBox> find_avatar_left_of_box(RgbaView picture, PixelRect line, Rgb colour, PixelRect bounds);

}  // namespace quorin
