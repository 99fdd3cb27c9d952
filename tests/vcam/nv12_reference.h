#pragma once
// An independent NV12 frame for the camera tests, made pixel by pixel straight
// from the rules (each output sample asks which source pixel it shows), with
// none of the converter's tables, row copies or SIMD.
#include <cstdint>
#include <vector>

#include "app/vcam/nv12.h"

namespace quorin::test {

// One colour by the sums as written, rounded with std::round.
Nv12Sample reference_sample(uint8_t r, uint8_t g, uint8_t b);

std::vector<uint8_t> reference_nv12(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, uint32_t out_w = 1920,
                                    uint32_t out_h = 1080);

// A picture in which neighbouring pixels differ in every channel, so a pixel
// sampled from the wrong place shows.
std::vector<uint8_t> busy_picture(uint32_t w, uint32_t h, uint32_t seed = 0);

}  // namespace quorin::test
