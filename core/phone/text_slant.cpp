/*
 * Estimates one slant for a whole text from the positions of its words. Words are grouped by their
 * line number, each group gives the angle between the centres of its outer words, and the median
 * angle is returned, so one badly read line among several cannot pull it far.
 */
#include "core/phone/text_slant.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quorin {

std::optional<double> slant_of_points(const std::vector<const OcrWord*>& line, double unit) {
    if (line.size() < 2) return std::nullopt;
    const OcrWord* L = line.front();
    const OcrWord* R = line.front();
    for (const OcrWord* w : line) {
        if (w->x < L->x) L = w;
        if (static_cast<uint64_t>(w->x) + w->w >= static_cast<uint64_t>(R->x) + R->w) R = w;
    }
    const double cxL = L->x + 0.5 * L->w, cyL = L->y + 0.5 * L->h;
    const double cxR = R->x + 0.5 * R->w, cyR = R->y + 0.5 * R->h;
    const double dx = cxR - cxL;
    // With unit 20 the centres must be 80 pixels apart, where a height error of 2 pixels shifts
    // the angle by about 1.4°.
    if (dx < 4 * unit) return std::nullopt;
    return std::atan2(cyR - cyL, dx) * 57.29577951308232;
}

double measure_text_slant(const std::vector<OcrWord>& words) {
    double unit = 10.0;
    if (!words.empty()) {
        std::vector<uint32_t> h;
        for (const OcrWord& w : words) h.push_back(w.h);
        std::nth_element(h.begin(), h.begin() + static_cast<ptrdiff_t>(h.size() / 2), h.end());
        unit = std::max<uint32_t>(h[h.size() / 2], 6);
    }
    std::map<uint32_t, std::vector<const OcrWord*>> lines;
    for (const OcrWord& w : words) lines[w.line].push_back(&w);
    std::vector<double> slants;
    for (const auto& [index, line] : lines)
        if (auto s = slant_of_points(line, unit)) slants.push_back(*s);
    if (slants.size() < 2) return 0.0;
    std::sort(slants.begin(), slants.end());
    // An even count takes the upper middle value: 1, 2, 3, 9 gives 3.
    return slants[slants.size() / 2];
}

}  // namespace quorin
