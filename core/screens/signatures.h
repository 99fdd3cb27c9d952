#pragma once
// Region signatures: grey thumbnails of a frame rectangle that tell cheaply,
// frame after frame, whether a part of a recognised page still shows what it
// showed when the page was read. A coarse signature samples 24 x 6 pixels, a
// fine one 64 x 32, whatever the region's size; the grey level of a pixel is
// (3R + 6G + B) / 10. Rectangles are fractions of the frame and may reach
// outside it (samples beyond the frame come from its last column or row).
//
// The frames handed here are never empty; an empty view reads as black.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/image.h"
#include "core/screens/layout.h"

namespace quorin {

inline constexpr size_t kCoarseSignatureBytes = 144;  // 24 x 6
inline constexpr size_t kFineSignatureBytes = 2048;   // 64 x 32

RegionSignature region_signature(RgbaView frame, const Rect& rect);
RegionSignature region_signature_fine(RgbaView frame, const Rect& rect);

// Mean difference against a stored coarse signature under 6 grey levels. An
// empty stored signature always matches.
bool signature_matches(RgbaView frame, const Rect& rect, const RegionSignature& stored);
// At least 3 cells of a stored fine signature changed by more than 40 grey
// levels. An empty stored signature never changed.
bool count_changed_signature_cells(RgbaView frame, const Rect& rect, const RegionSignature& stored);

// Mean of max(R, G, B) over one pixel in 64 of the central 80 % under 25.
bool frame_is_dark(RgbaView frame);

// The height in rows of the bright letters between the corner pixels (x0, y0)
// and (x1, y1), both included; the rectangle's own height when no band of
// bright rows stands out.
uint32_t letter_height_in_rect(RgbaView frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// What page scripts see: a signature as standard base64 (192 characters for a
// coarse one), and back; only canonical base64 reads.
std::string signature_text(const RegionSignature& signature);
std::optional<RegionSignature> signature_from_text(std::string_view text);

// The bodies behind the scripts' frame methods, on a rectangle in frame pixels
// (x, y, w, h as the script gave them).
std::string pixel_rect_signature_text(RgbaView frame, double x, double y, double w, double h);
// False for an empty signature, unlike `signature_matches`.
bool pixel_rect_still_same(RgbaView frame, double x, double y, double w, double h, const RegionSignature& stored);
uint32_t pixel_rect_letter_height(RgbaView frame, double x, double y, double w, double h);

}  // namespace quorin
