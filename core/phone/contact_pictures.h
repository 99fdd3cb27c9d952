#pragma once
// Contact pictures of the phone lines: each line searched on its own, then,
// when the screen is a list, the pictures brought to a common column and size.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/image.h"
#include "core/base/rgb.h"
#include "core/phone/phone_line.h"

namespace quorin {

// The box of the pixels in `region` (clipped to the picture) that differ from
// `colour` by more than `threshold`, ignoring columns and rows with two or
// fewer such pixels and bridging gaps of up to six; two pixels of margin.
std::optional<PixelRect> find_mark_box(RgbaView picture, PixelRect region, Rgb colour, uint32_t threshold);

// Gives every line its raw find or no disk; returns how many have one.
size_t find_line_disks(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines);

// List mode (two or more raw finds): every disk becomes its final square, lines
// that missed theirs get a second chance, lines whose picture leaves the screen go.
void settle_list_disks(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines);

// On a screen without list entries the first line may be the title, with a
// picture right of it.
void find_title_disk(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines);

}  // namespace quorin
