#include "core/memory/similarity.h"

#include <algorithm>
#include <vector>

namespace quorin {
namespace {

double similarity_of(size_t d, size_t longest) {
    return 1.0 - static_cast<double>(d) / static_cast<double>(longest);
}

// Levenshtein distance, or limit + 1 once it is sure to exceed limit.
size_t bounded_distance(std::u32string_view a, std::u32string_view b, size_t limit) {
    if (a.size() < b.size()) std::swap(a, b);
    if (a.size() - b.size() > limit) return limit + 1;
    thread_local std::vector<size_t> row;
    row.resize(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({up + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diag = up;
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

}  // namespace

std::optional<double> similarity_at_least(std::u32string_view a, std::u32string_view b, double threshold,
                                          std::optional<double> must_exceed) {
    auto accept = [&](double s) { return s >= threshold && (!must_exceed || s > *must_exceed); };
    if (a.empty() || b.empty()) return accept(0.0) ? std::optional<double>(0.0) : std::nullopt;
    const size_t longest = std::max(a.size(), b.size());
    // The largest distance still accepted, found with the very formula that judges it.
    size_t limit = std::min(longest, static_cast<size_t>((1.0 - threshold) * static_cast<double>(longest)) + 1);
    while (limit > 0 && !accept(similarity_of(limit, longest))) --limit;
    if (!accept(similarity_of(limit, longest))) return std::nullopt;
    size_t d = bounded_distance(a, b, limit);
    if (d > limit) return std::nullopt;
    return similarity_of(d, longest);
}

}  // namespace quorin
