#pragma once
// The measures page scripts take of frame rectangles: counts, profiles and
// runs of the pixels that pass a colour test, mean brightness, blobs, median
// colours and the colour that stands out most against another. Each reads a
// non-empty span of the frame (frame coordinates in its answers) and answers
// compact JSON with object members in byte order, or a number.
#include <cstdint>
#include <string>

#include "core/base/image.h"
#include "core/pagescript/frame_rect.h"
#include "core/pagescript/host_options.h"

namespace quorin {

bool pixel_rule_matches(const PixelRule& rule, int32_t r, int32_t g, int32_t b);

std::string count_pixels(RgbaView frame, PixelSpan span, const PxOpts& opts);
std::string pixel_profile(RgbaView frame, PixelSpan span, const PxOpts& opts);
int64_t longest_pixel_run(RgbaView frame, PixelSpan span, const PxOpts& opts);
std::string pixel_runs_by_row(RgbaView frame, PixelSpan span, const PxOpts& opts);
int64_t mean_brightness(RgbaView frame, PixelSpan span, const PxOpts& opts);
// Groups of the grid's columns that hold a passing pixel (joined across at
// most `gap` pixels of empty columns; a grid column counts `step` pixels), left
// to right, each with the box of its grid columns and the rows of its hits.
std::string find_blobs(RgbaView frame, PixelSpan span, const PxOpts& opts);
// "null" when the exclusion leaves no pixel.
std::string median_colour(RgbaView frame, PixelSpan span, const MedianOpts& opts);
// The median colour of the share of pixels farthest from `against` (sum of
// channel differences; ties in scan order).
std::string contrast_colour(RgbaView frame, PixelSpan span, Rgb against, double share);

}  // namespace quorin
