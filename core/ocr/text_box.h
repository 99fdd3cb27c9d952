#pragma once
// The panel a line of text is drawn on: a box of fairly even brightness that
// stands out from the scene around it, found by walking out from the line's
// rectangle and comparing column and row brightness with that just outside the text.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/base/image.h"

namespace quorin {

// The panel around `text` (the rectangle of a line of words) for words about
// `line_height` pixels high; none when no left edge lies at a plausible distance.
std::optional<PixelRect> find_text_box_around(RgbaView picture, PixelRect text, uint32_t line_height);

// The value at index n / 2 of the values sorted ascending (the upper median); the
// values are reordered. 0 for no values.
uint32_t median_of_values(std::span<uint8_t> values);
// Median brightness (largest channel) of column c over rows top … bottom − 1, and of
// row r over the columns left, left + 2, … below right. Both are clipped to the
// picture; 0 when nothing of them lies inside it.
uint32_t column_median(RgbaView picture, uint32_t c, uint32_t top, uint32_t bottom);
uint32_t row_median(RgbaView picture, uint32_t r, uint32_t left, uint32_t right);

// The first of three positions in a row whose brightness differs by 14 or more from
// the median of positions 1 … 3; position 0, next to the text, is never tested. None
// with fewer than 8 positions or without such a run.
std::optional<uint32_t> scan_for_edge(std::span<const uint32_t> positions,
                                      const std::function<uint32_t(uint32_t)>& brightness);

}  // namespace quorin
