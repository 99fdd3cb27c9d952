/*
 * Reduces a rectangle of an RGBA frame to a small grid of grey bytes and compares such grids to
 * tell whether the region changed. Both grid sizes go through one sampler, which turns fractions
 * into pixels and clamps each sample into the frame. The signature functions that take pixel
 * rectangles divide by the frame size first and so end in the same sampler. Darkness and letter
 * height read the frame directly. Nothing is kept between calls.
 */
#include "core/screens/signatures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/base64.h"

namespace quorin {
namespace {

// A product made a pixel count: truncated, negative and NaN as 0, saturated.
uint32_t to_pixels(double v) {
    // Negated so that NaN, for which v > 0 is false, also ends here. Casting a double outside the
    // target's range is undefined, hence a guard on both sides of the cast.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

uint8_t grey_at(RgbaView frame, uint32_t x, uint32_t y) {
    const uint8_t* p = frame.pixel(x, y);
    return static_cast<uint8_t>((3u * p[0] + 6u * p[1] + p[2]) / 10u);
}

// One sample at the centre of each of cols x rows equal cells. The sums are
// taken in 64 bits and capped at the last column or row, so a rectangle far
// outside the frame reads its edge instead of wrapping round into it.
RegionSignature sample_cells(RgbaView frame, const Rect& rect, uint32_t cols, uint32_t rows) {
    RegionSignature out(static_cast<size_t>(cols) * rows, 0);
    if (frame.empty()) return out;
    const uint64_t W = frame.width, H = frame.height;
    const uint64_t x0 = to_pixels(rect.x * static_cast<double>(W));
    const uint64_t y0 = to_pixels(rect.y * static_cast<double>(H));
    const uint64_t wp = std::max<uint32_t>(to_pixels(rect.w * static_cast<double>(W)), 1);
    const uint64_t hp = std::max<uint32_t>(to_pixels(rect.h * static_cast<double>(H)), 1);
    // The columns are the same for each row, so they are worked out once. On a 1920 pixel wide
    // frame, rect.x 0.25 and rect.w 0.5 give x0 = 480 and wp = 960; with 24 columns the first
    // sample is at 480 + 960 * 1 / 48 = 500 and the last at 480 + 960 * 47 / 48 = 1420.
    std::vector<uint32_t> xs(cols);
    for (uint32_t k = 0; k < cols; ++k)
        xs[k] = static_cast<uint32_t>(std::min(x0 + wp * (2 * k + 1) / (2 * cols), W - 1));
    size_t i = 0;
    for (uint32_t j = 0; j < rows; ++j) {
        const auto y = static_cast<uint32_t>(std::min(y0 + hp * (2 * j + 1) / (2 * rows), H - 1));
        for (uint32_t k = 0; k < cols; ++k) out[i++] = grey_at(frame, xs[k], y);
    }
    return out;
}

}  // namespace

RegionSignature region_signature(RgbaView frame, const Rect& rect) { return sample_cells(frame, rect, 24, 6); }

RegionSignature region_signature_fine(RgbaView frame, const Rect& rect) { return sample_cells(frame, rect, 64, 32); }

bool signature_matches(RgbaView frame, const Rect& rect, const RegionSignature& stored) {
    if (stored.empty()) return true;
    const RegionSignature fresh = region_signature(frame, rect);
    const size_t n = std::min(fresh.size(), stored.size());
    // The mean is a whole-number division: with 144 stored bytes a sum of 863 gives 5 and matches,
    // 864 gives 6 and does not.
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(int{fresh[i]} - int{stored[i]}));
    // Divided by the stored length: a longer stored signature is compared on
    // its first 144 bytes only, and so matches more easily.
    return sum / stored.size() < 6;
}

bool count_changed_signature_cells(RgbaView frame, const Rect& rect, const RegionSignature& stored) {
    if (stored.empty()) return false;
    const RegionSignature fresh = region_signature_fine(frame, rect);
    const size_t n = std::min(fresh.size(), stored.size());
    // A cell counts from a difference of 41 up. Counting cells lets a small change show that a
    // mean over the region would hide.
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::abs(int{fresh[i]} - int{stored[i]}) > 40) ++changed;
    return changed >= 3;
}

bool frame_is_dark(RgbaView frame) {
    if (frame.empty()) return false;
    const uint64_t W = frame.width, H = frame.height;
    // Leaves out a tenth at each edge: 1920 x 1080 is read on rows 108 to 971 and columns 192 to
    // 1727. A frame one pixel wide has no column left, so count stays 0 and the answer is false.
    const uint64_t top = H / 10, bottom = 9 * H / 10, left = W / 10, right = 9 * W / 10;
    uint64_t sum = 0, count = 0;
    for (uint64_t y = top; y < bottom; y += 8)
        for (uint64_t x = left; x < right; x += 8) {
            const uint8_t* p = frame.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            // The strongest channel, not the grey level: pure blue counts 255 here, though its
            // grey is 25.
            sum += std::max({p[0], p[1], p[2]});
            ++count;
        }
    return count > 0 && sum / count < 25;
}

uint32_t letter_height_in_rect(RgbaView frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t fallback = y1 >= y0 ? y1 - y0 : 0;
    if (frame.empty()) return fallback;
    const uint32_t last_row = std::min(y1, frame.height - 1);
    const uint32_t last_col = std::min(x1, frame.width - 1);
    if (y0 > last_row) return fallback;
    std::vector<uint8_t> values;
    values.reserve(last_row - y0 + 1);
    for (uint64_t y = y0; y <= last_row; ++y) {
        uint8_t best = 0;
        for (uint64_t x = x0; x <= last_col; x += 2)
            best = std::max(best, grey_at(frame, static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        values.push_back(best);
    }
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    // Halfway between the darkest and the brightest row peak: 40 and 220 give 130. If the peaks
    // are equal, none lies above mid and the fallback is returned; so too when x0 is past the last
    // column and each peak stays 0.
    const int mid = *lo_it + (*hi_it - *lo_it) / 2;
    size_t first = values.size(), last = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] > mid) {
            first = std::min(first, i);
            last = i;
        }
    // Dimmer rows between the two ends count as well: first 8 and last 21 give 14. A single bright
    // row is not a band.
    if (first < values.size() && last > first) return static_cast<uint32_t>(last - first + 1);
    return fallback;
}

std::string signature_text(const RegionSignature& signature) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
}

std::optional<RegionSignature> signature_from_text(std::string_view text) {
    std::optional<std::string> bytes = base64_decode(text);
    // Encoding again refuses stray bits in the last character.
    if (!bytes || base64_encode(*bytes) != text) return std::nullopt;
    return RegionSignature(bytes->begin(), bytes->end());
}

namespace {

Rect frame_fractions(RgbaView frame, double x, double y, double w, double h) {
    const double W = frame.width, H = frame.height;
    return {x / W, y / H, w / W, h / H};
}

}  // namespace

std::string pixel_rect_signature_text(RgbaView frame, double x, double y, double w, double h) {
    if (frame.empty()) return {};
    return signature_text(region_signature(frame, frame_fractions(frame, x, y, w, h)));
}

bool pixel_rect_still_same(RgbaView frame, double x, double y, double w, double h, const RegionSignature& stored) {
    if (frame.empty() || stored.empty()) return false;
    return signature_matches(frame, frame_fractions(frame, x, y, w, h), stored);
}

uint32_t pixel_rect_letter_height(RgbaView frame, double x, double y, double w, double h) {
    if (frame.empty()) return 0;
    // The far corner is included, hence the - 1: x = 100 and w = 50 end at pixel 149.
    return letter_height_in_rect(frame, to_pixels(x), to_pixels(y), to_pixels(x + w - 1), to_pixels(y + h - 1));
}

}  // namespace quorin
