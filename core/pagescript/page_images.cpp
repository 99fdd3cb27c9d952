#include "core/pagescript/page_images.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/picture_header.h"
#include "core/base/json.h"
#include "core/base/unicode.h"

namespace quorin {
namespace {

constexpr uint64_t kSearchWorkPerStep = 30'000'000;

std::shared_ptr<const PageImage> decode_page_image(std::string key, std::string_view bytes) {
    const std::optional<PictureSize> size = picture_file_size(bytes);
    if (!size || size->width == 0 || size->height == 0 || size->width > kMaxPageImageSide ||
        size->height > kMaxPageImageSide)
        return nullptr;
    Result<RgbaImage> picture = decode_image(bytes);
    if (!picture || picture->empty()) return nullptr;
    auto image = std::make_shared<PageImage>();
    image->key = std::move(key);
    image->width = static_cast<uint32_t>(picture->width());
    image->height = static_cast<uint32_t>(picture->height());
    image->levels.resize(size_t{image->width} * image->height);
    const uint8_t* p = picture->data();
    for (uint8_t& level : image->levels) {
        const double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        level = static_cast<uint8_t>(std::lround(std::min(luma, 255.0)));
        p += 4;
    }
    return image;
}

uint64_t ceil_sqrt(uint64_t q) {
    uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(q)));
    while (s * s < q) ++s;
    while (s > 0 && (s - 1) * (s - 1) >= q) --s;
    return s;
}

uint64_t template_side(uint32_t side, double scale) {
    const double v = std::round(static_cast<double>(side) * scale);
    return v < 1 ? 1 : static_cast<uint64_t>(v);
}

}  // namespace

std::string PageImageList::add(std::string_view base64_text) {
    if (base64_text.size() > kMaxPageImageText) return {};
    const std::optional<std::string> bytes = base64_decode(trim(base64_text));
    if (!bytes) return {};
    std::string key = sha256_hex(*bytes);
    {
        std::lock_guard hold(lock_);
        for (const auto& e : entries_)
            if (e.first == key) return key;
        if (entries_.size() >= kMaxPageImages) return {};
    }
    std::shared_ptr<const PageImage> image = decode_page_image(key, *bytes);
    if (!image) return {};
    std::lock_guard hold(lock_);
    for (const auto& e : entries_)
        if (e.first == key) return key;
    if (entries_.size() >= kMaxPageImages) return {};
    entries_.emplace_back(key, std::move(image));
    return key;
}

std::shared_ptr<const PageImage> PageImageList::find(std::string_view key) const {
    std::lock_guard hold(lock_);
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return nullptr;
}

size_t PageImageList::size() const {
    std::lock_guard hold(lock_);
    return entries_.size();
}

uint64_t template_search_step(uint64_t span_w, uint64_t span_h, uint64_t tw, uint64_t th, uint32_t script_step) {
    // In 64 bits: a full frame searched for a large template overflows 32.
    const uint64_t work = (span_w - tw + 1) * (span_h - th + 1) * tw * th;
    return std::max<uint64_t>({ceil_sqrt(work / kSearchWorkPerStep), script_step, 1});
}

namespace {

// The sum of the template times the picture window under it. Template rows
// are padded with zeros to a multiple of 8 (`tw`), so that no row ends in a
// chain of single products; the picture has 8 spare values at its end. SSE2
// multiplies eight at a time into two independent sums.
float window_dot(const float* window, uint64_t stride, const float* tpl, uint64_t tw, uint64_t th) {
#if defined(__SSE2__)
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (uint64_t r = 0; r < th; ++r) {
        const float* v = window + r * stride;
        const float* t = tpl + r * tw;
        for (uint64_t c = 0; c < tw; c += 8) {
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(v + c), _mm_loadu_ps(t + c)));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(v + c + 4), _mm_loadu_ps(t + c + 4)));
        }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_add_ps(a, b));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float sums[8] = {};
    for (uint64_t r = 0; r < th; ++r) {
        const float* v = window + r * stride;
        const float* t = tpl + r * tw;
        for (uint64_t c = 0; c < tw; c += 8)
            for (int k = 0; k < 8; ++k) sums[k] += v[c + k] * t[c + k];
    }
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
#endif
}

}  // namespace

std::optional<std::string> find_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                         const FindOpts& opts) {
    if (span.empty()) return std::nullopt;
    const uint64_t cw = span.width(), ch = span.height();
    // Buffers kept by the thread: fresh large allocations cost a page fault per
    // page, more than the search itself on a small span.
    thread_local std::vector<float> levels;
    thread_local std::vector<double> sums, squares;
    levels.assign(cw * ch + 8, 0.0f);  // 8 spare for the padded template rows
    // Sums of the levels and of their squares above and left of each corner, so
    // that a window's mean and spread cost four look-ups each.
    const uint64_t sw = cw + 1;
    sums.assign(sw * (ch + 1), 0.0);
    squares.assign(sw * (ch + 1), 0.0);
    {
        size_t i = 0;
        for (uint32_t y = span.y0; y < span.y1; ++y) {
            const uint64_t row = y - span.y0 + 1;
            double line = 0, line2 = 0;
            for (uint32_t x = span.x0; x < span.x1; ++x) {
                const uint8_t* p = frame.pixel(x, y);
                const float v = (0.3f * p[0] + 0.6f * p[1]) + 0.1f * p[2];
                levels[i++] = v;
                line += v;
                line2 += static_cast<double>(v) * v;
                const uint64_t at = row * sw + (x - span.x0 + 1);
                sums[at] = sums[at - sw] + line;
                squares[at] = squares[at - sw] + line2;
            }
        }
    }
    auto window = [&](const std::vector<double>& t, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
        return t[(y + h) * sw + x + w] - t[y * sw + x + w] - t[(y + h) * sw + x] + t[y * sw + x];
    };
    std::vector<double> scales;
    if (opts.scales.empty()) scales.push_back(1.0);
    for (double s : opts.scales)
        if (s >= 0.1 && s <= 4) scales.push_back(s);

    bool scored = false;
    double best = 0;
    uint64_t best_x = 0, best_y = 0, best_w = 0, best_h = 0;
    std::vector<float> tpl;
    for (double s : scales) {
        const uint64_t tw = template_side(image.width, s), th = template_side(image.height, s);
        if (tw > cw || th > ch) continue;
        tpl.resize(tw * th);
        float sum = 0;
        for (uint64_t r = 0; r < th; ++r)
            for (uint64_t c = 0; c < tw; ++c) {
                const uint64_t sr = r * image.height / th, sc = c * image.width / tw;
                tpl[r * tw + c] = static_cast<float>(image.levels[sr * image.width + sc]);
                sum += tpl[r * tw + c];
            }
        const float n = static_cast<float>(tw * th);
        const float mean = sum / n;
        float norm2 = 0;
        for (float& t : tpl) {
            t -= mean;
            norm2 += t * t;
        }
        const float tn = std::sqrt(norm2);
        if (tn < 1) continue;
        const uint64_t padded = (tw + 7) / 8 * 8;
        thread_local std::vector<float> rows;
        rows.assign(padded * th, 0.0f);
        for (uint64_t r = 0; r < th; ++r) std::copy_n(&tpl[r * tw], tw, &rows[r * padded]);
        const uint64_t step = template_search_step(cw, ch, tw, th, opts.step);
        for (uint64_t dy = 0; dy + th <= ch; dy += step)
            for (uint64_t dx = 0; dx + tw <= cw; dx += step) {
                const float C = window_dot(&levels[dy * cw + dx], cw, rows.data(), padded, th);
                const double S = window(sums, dx, dy, tw, th), Q = window(squares, dx, dy, tw, th);
                const double d = std::sqrt(std::max(Q - S * S / n, 0.0));
                const double score = d < 1 ? 0.0 : static_cast<double>(C) / (d * tn);
                if (!scored || score > best) {
                    scored = true;
                    best = score;
                    best_x = span.x0 + dx;
                    best_y = span.y0 + dy;
                    best_w = tw;
                    best_h = th;
                }
            }
    }
    if (!scored || (opts.min && best < *opts.min)) return std::nullopt;
    std::string out = "{\"h\":" + std::to_string(best_h) + ",\"score\":";
    append_double(out, std::round(best * 1000) / 1000);
    out += ",\"w\":" + std::to_string(best_w) + ",\"x\":" + std::to_string(best_x) + ",\"y\":" +
           std::to_string(best_y) + "}";
    return out;
}

}  // namespace quorin
