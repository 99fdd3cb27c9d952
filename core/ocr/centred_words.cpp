/*
 * Picks the words that form a block centred on the frame. Words sorted by left edge are chained
 * into clusters, clusters far to the side are dropped, then outer ones are peeled off until the
 * remaining span is centred or nothing is left.
 */
#include "core/ocr/centred_words.h"

#include <algorithm>
#include <cmath>

#include "core/ocr/word_heights.h"

namespace quorin {
namespace {

struct Cluster {
    double left, right;
    std::vector<size_t> idx;
};

}  // namespace

std::vector<OcrWord> keep_centred_words(const std::vector<OcrWord>& words, double x_offset, double frame_width) {
    if (words.empty() || !(frame_width > 0)) return {};
    // A median height of 20 bridges gaps up to 60 pixels; below 8 the floor of 24 applies.
    const double gap = std::max(3.0 * median_height(words), 24.0);

    std::vector<size_t> order(words.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return words[a].x < words[b].x; });
    std::vector<Cluster> clusters;
    for (size_t i : order) {
        const double x = words[i].x, right = double(uint64_t{words[i].x} + words[i].w);
        if (!clusters.empty() && x <= clusters.back().right + gap) {
            clusters.back().right = std::max(clusters.back().right, right);
            clusters.back().idx.push_back(i);
        } else {
            clusters.push_back({x, right, {i}});
        }
    }
    auto ratio = [&](double mid) { return (mid + x_offset) / frame_width; };
    if (clusters.size() >= 2) {
        // Texts at the sides go; a ratio that is not a number drops its cluster too.
        std::erase_if(clusters, [&](const Cluster& c) { return !(std::fabs(ratio((c.left + c.right) / 2) - 0.5) <= 0.25); });
        if (clusters.empty()) return {};
    }
    // Each pass drops the end cluster on the heavier side, so the loop ends. In a frame 1000 wide
    // at offset 0, spans 300–380 and 440–560 give 0.43; the left one goes and 0.5 passes.
    while (true) {
        double right = clusters[0].right;
        for (const auto& c : clusters) right = std::max(right, c.right);
        const double r = ratio((clusters[0].left + right) / 2);
        if (std::fabs(r - 0.5) <= 0.04) break;
        if (clusters.size() < 2) return {};
        if (r > 0.5) clusters.pop_back();
        else clusters.erase(clusters.begin());
    }

    // Flags by index restore the input order that sorting changed.
    std::vector<bool> keep(words.size(), false);
    for (const auto& c : clusters)
        for (size_t i : c.idx) keep[i] = true;
    std::vector<OcrWord> out;
    for (size_t i = 0; i < words.size(); ++i)
        if (keep[i]) out.push_back(words[i]);
    return out;
}

}  // namespace quorin
