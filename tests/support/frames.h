#pragma once
// Small pictures for tests that hand frames around.
#include <cstdint>

#include "core/frames/frame_hub.h"

namespace quorin::test {

// w × h pixels of one grey, opaque.
inline Frame grey_frame(uint32_t w, uint32_t h, uint8_t grey = 90) {
    Frame f;
    f.width = w;
    f.height = h;
    f.pixels.assign(static_cast<size_t>(w) * h * 4, grey);
    for (size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 255;
    return f;
}

}  // namespace quorin::test
