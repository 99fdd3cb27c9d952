#include "core/memory/similarity.h"

#include <algorithm>
#include <vector>

namespace quorin {
namespace {

double similarity_of(size_t d, size_t longest) {
    return 1.0 - static_cast<double>(d) / static_cast<double>(longest);
}

// Levenshtein distance, or limit + 1 once it is sure to exceed limit. Only the
// band of cells within limit of the diagonal can stay within limit; the band
// moves right one cell a row, so cells right of it still hold "far".
size_t bounded_distance(std::u32string_view a, std::u32string_view b, size_t limit) {
    if (a.size() < b.size()) std::swap(a, b);
    const size_t la = a.size(), lb = b.size();
    if (la - lb > limit) return limit + 1;
    if (lb == 0) return la;
    const size_t far = limit + 1;
    thread_local std::vector<size_t> prev, cur;
    prev.assign(lb + 1, far);
    cur.assign(lb + 1, far);
    for (size_t j = 0; j <= std::min(lb, limit); ++j) prev[j] = j;
    for (size_t i = 1; i <= la; ++i) {
        const size_t lo = i > limit ? i - limit : 1;
        const size_t hi = std::min(lb, i + limit);
        cur[lo - 1] = lo == 1 && i <= limit ? i : far;
        size_t best = cur[lo - 1];
        for (size_t j = lo; j <= hi; ++j) {
            size_t v = std::min(prev[j] + 1, cur[j - 1] + 1);
            v = std::min(v, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
            cur[j] = std::min(v, far);
            best = std::min(best, cur[j]);
        }
        if (best > limit) return far;
        std::swap(prev, cur);
    }
    return prev[lb];
}

bool accepted(double s, double threshold, std::optional<double> must_exceed) {
    return s >= threshold && (!must_exceed || s > *must_exceed);
}

}  // namespace

CharHistogram char_histogram(std::string_view utf8, bool skip_spaces) {
    CharHistogram h;
    // One count per character: its ASCII byte or its lead byte picks the class.
    for (char ch : utf8) {
        const auto b = static_cast<uint8_t>(ch);
        if ((b & 0xC0) == 0x80 || (skip_spaces && b == ' ')) continue;
        size_t cls;
        if (b >= 'a' && b <= 'z') cls = b - 'a';
        else if (b >= 'A' && b <= 'Z') cls = b - 'A';
        else if (b >= '0' && b <= '9') cls = 26 + (b - '0') % 3;
        else cls = 29 + b % 3;
        uint8_t& c = h.counts[cls];
        if (c < 255) ++c;
        ++h.chars;
    }
    return h;
}

size_t histogram_distance(const CharHistogram& a, const CharHistogram& b) {
    size_t more = 0, fewer = 0;
    for (size_t i = 0; i < a.counts.size(); ++i) {
        if (a.counts[i] > b.counts[i]) more += a.counts[i] - b.counts[i];
        else fewer += b.counts[i] - a.counts[i];
    }
    return std::max(more, fewer);
}

std::optional<size_t> similarity_limit(size_t longest, double threshold, std::optional<double> must_exceed) {
    if (longest == 0) return std::nullopt;
    // Found with the very formula that judges a distance, so rounding agrees.
    size_t limit = std::min(longest, static_cast<size_t>((1.0 - threshold) * static_cast<double>(longest)) + 1);
    while (limit > 0 && !accepted(similarity_of(limit, longest), threshold, must_exceed)) --limit;
    if (!accepted(similarity_of(limit, longest), threshold, must_exceed)) return std::nullopt;
    return limit;
}

std::optional<double> similarity_at_least(std::u32string_view a, std::u32string_view b, double threshold,
                                          std::optional<double> must_exceed) {
    if (a.empty() || b.empty())
        return accepted(0.0, threshold, must_exceed) ? std::optional<double>(0.0) : std::nullopt;
    const size_t longest = std::max(a.size(), b.size());
    std::optional<size_t> limit = similarity_limit(longest, threshold, must_exceed);
    if (!limit) return std::nullopt;
    size_t d = bounded_distance(a, b, *limit);
    if (d > *limit) return std::nullopt;
    return similarity_of(d, longest);
}

}  // namespace quorin
