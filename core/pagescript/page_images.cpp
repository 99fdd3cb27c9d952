#include "core/pagescript/page_images.h"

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

std::optional<std::string> find_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                         const FindOpts& opts) {
    if (span.empty()) return std::nullopt;
    const uint64_t cw = span.width(), ch = span.height();
    std::vector<float> levels(cw * ch);
    {
        size_t i = 0;
        for (uint32_t y = span.y0; y < span.y1; ++y)
            for (uint32_t x = span.x0; x < span.x1; ++x) {
                const uint8_t* p = frame.pixel(x, y);
                levels[i++] = (0.3f * p[0] + 0.6f * p[1]) + 0.1f * p[2];
            }
    }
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
        const uint64_t step = template_search_step(cw, ch, tw, th, opts.step);
        for (uint64_t dy = 0; dy + th <= ch; dy += step)
            for (uint64_t dx = 0; dx + tw <= cw; dx += step) {
                float S = 0, Q = 0, C = 0;
                const float* t = tpl.data();
                for (uint64_t r = 0; r < th; ++r) {
                    const float* v = &levels[(dy + r) * cw + dx];
                    for (uint64_t c = 0; c < tw; ++c, ++t) {
                        S += v[c];
                        Q += v[c] * v[c];
                        C += v[c] * *t;
                    }
                }
                const float d = std::sqrt(std::max(Q - S * S / n, 0.0f));
                const double score = d < 1 ? 0.0 : static_cast<double>(C / (d * tn));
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
