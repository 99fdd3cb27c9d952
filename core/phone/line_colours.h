#pragma once
// How a phone text line looks: the colour around it and of its text, the
// outline of its bubble, and whether it is a centred label or on the end side.
#include <cstdint>
#include <optional>

#include "core/base/image.h"
#include "core/base/rgb.h"
#include "core/phone/phone_line.h"

namespace quorin {

// B − R ≥ 46 and G + 20 < B.
bool is_blue(Rgb c);

// `region` is the phone screen box; only its x and w steer the label and end tests.
LineStyle measure_line_style(RgbaView picture, PixelRect line, PixelRect region);

// At least 30 % of every second pixel of every second row is strong blue.
bool is_mostly_blue(RgbaView picture, PixelRect box);

struct EdgeProbe {
    Rgb colour;
    uint32_t distance = 0;  // steps from the line to the bubble's edge, four probes summed
    bool operator==(const EdgeProbe&) const = default;
};

// How far the bubble of `colour` reaches above and below the line, probed at a
// quarter and half of its width within the rows of `limits`; none unless all
// four probes leave the bubble.
std::optional<EdgeProbe> probe_line_edges(RgbaView picture, PixelRect line, Rgb colour, PixelRect limits);

// The pixel (x + i·dx, y + i·dy), or none outside the picture.
std::optional<Rgb> pixel_at_scaled(RgbaView picture, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t i);

}  // namespace quorin
