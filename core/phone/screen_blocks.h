#pragma once
// Pictures and icons on the phone screen apart from its text lines: dark or
// coloured cells joined into regions, trimmed, and sorted into large filled
// blocks and small near-square marks.
#include <cstdint>
#include <vector>

#include "core/base/image.h"
#include "core/phone/phone_line.h"

namespace quorin {

struct PhoneBlocks {
    std::vector<PixelRect> blocks;  // picture pixels, by y then x
    std::vector<PixelRect> marks;
    bool operator==(const PhoneBlocks&) const = default;
};

PhoneBlocks find_phone_blocks(RgbaView picture, PixelRect region, const std::vector<PhoneLine>& lines);

// Set cells of a row-major grid inside the inclusive cell ranges; 0 for an empty range.
uint32_t count_set_cells(const std::vector<uint8_t>& grid, uint32_t cols, uint32_t col_first, uint32_t col_last,
                         uint32_t row_first, uint32_t row_last);

}  // namespace quorin
