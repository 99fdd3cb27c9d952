#pragma once
// Cutting the symbol drawn in a small box out of a picture, its surround made
// transparent, as a PNG data URL ("data:image/png;base64,…").
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/image.h"

namespace quorin {

// A bright symbol on a darker surround, by brightness (max of R, G, B). The box
// x, y, w, h is padded by 2 pixels and clipped to the picture; the picture returned
// has the padded box's size. cap bounds the threshold; cap 0 hands the padded box to
// isolate_box_foreground. None when the box is empty or nothing stands out.
std::optional<std::string> extract_box_symbol(RgbaView picture, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                              uint8_t cap);

// Whatever differs in colour from the box's border (x1, y1 exclusive). A box with no
// such pixel comes back whole and opaque. None for an empty box or one that reaches
// outside the picture.
std::optional<std::string> isolate_box_foreground(RgbaView picture, uint32_t x0, uint32_t y0, uint32_t x1,
                                                  uint32_t y1);

}  // namespace quorin
