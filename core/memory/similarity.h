#pragma once
// Edit-distance similarity 1 - d / max(|a|, |b|) with the early exits of a
// threshold: a pair that cannot reach it costs a fraction of the full table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorin {

// Characters counted in 32 classes (a-z apart, digits, others by their lead
// byte). The class is a function of the character, so the count difference of
// two texts never exceeds their edit distance: a cheap test that rejects most
// unrelated pairs before any table is filled.
struct CharHistogram {
    std::array<uint8_t, 32> counts{};  // saturating
    uint32_t chars = 0;
};
CharHistogram char_histogram(std::string_view utf8, bool skip_spaces);
size_t histogram_distance(const CharHistogram& a, const CharHistogram& b);

// The largest distance still accepted when the longer text has `longest`
// characters; nothing when even distance 0 is not accepted.
std::optional<size_t> similarity_limit(size_t longest, double threshold, std::optional<double> must_exceed);

// The similarity when it is at least `threshold` and, when `must_exceed` is
// given, strictly greater than it; nothing otherwise. 0 when a or b is empty.
std::optional<double> similarity_at_least(std::u32string_view a, std::u32string_view b, double threshold,
                                          std::optional<double> must_exceed = std::nullopt);

}  // namespace quorin
