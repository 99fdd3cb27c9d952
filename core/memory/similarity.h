#pragma once
// Edit-distance similarity 1 - d / max(|a|, |b|) with the early exits of a
// threshold: a pair that cannot reach it costs a fraction of the full table.
#include <optional>
#include <string_view>

namespace quorin {

// The similarity when it is at least `threshold` and, when `must_exceed` is
// given, strictly greater than it; nothing otherwise. 0 when a or b is empty.
std::optional<double> similarity_at_least(std::u32string_view a, std::u32string_view b, double threshold,
                                          std::optional<double> must_exceed = std::nullopt);

}  // namespace quorin
