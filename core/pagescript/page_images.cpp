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
#include "core/pagescript/measure_memo.h"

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

// The span's grey levels with summed tables of the levels and of their squares
// (above and left of each corner), so that any box's mean and spread cost four
// look-ups each. Buffers kept by the thread: fresh large allocations cost a
// page fault per page, more than the search itself on a small span.
struct SpanLevels {
    uint64_t cw = 0, ch = 0, sw = 0;
    std::vector<float> levels;  // 8 spare values at the end for the padded template rows
    std::vector<double> sums, squares;

    double box(const std::vector<double>& t, uint64_t x, uint64_t y, uint64_t w, uint64_t h) const {
        return t[(y + h) * sw + x + w] - t[y * sw + x + w] - t[(y + h) * sw + x] + t[y * sw + x];
    }
};

void read_span_levels(RgbaView frame, PixelSpan span, SpanLevels& out) {
    out.cw = span.width(), out.ch = span.height(), out.sw = out.cw + 1;
    out.levels.assign(out.cw * out.ch + 8, 0.0f);
    out.sums.assign(out.sw * (out.ch + 1), 0.0);
    out.squares.assign(out.sw * (out.ch + 1), 0.0);
    size_t i = 0;
    for (uint32_t y = span.y0; y < span.y1; ++y) {
        const uint64_t row = y - span.y0 + 1;
        double line = 0, line2 = 0;
        for (uint32_t x = span.x0; x < span.x1; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            const float v = (0.3f * p[0] + 0.6f * p[1]) + 0.1f * p[2];
            out.levels[i++] = v;
            line += v;
            line2 += static_cast<double>(v) * v;
            const uint64_t at = row * out.sw + (x - span.x0 + 1);
            out.sums[at] = out.sums[at - out.sw] + line;
            out.squares[at] = out.squares[at - out.sw] + line2;
        }
    }
}

// The picture at one scale, less its mean, rows padded with zeros to `padded`.
struct ScaledTemplate {
    uint64_t tw = 0, th = 0, padded = 0;
    float n = 0, tn = 0;
    std::vector<float> levels;  // tw x th, unpadded
    std::vector<float> rows;    // padded x th
};

bool scale_template(const PageImage& image, double s, uint64_t cw, uint64_t ch, ScaledTemplate& t) {
    t.tw = template_side(image.width, s), t.th = template_side(image.height, s);
    if (t.tw > cw || t.th > ch) return false;
    t.levels.resize(t.tw * t.th);
    float sum = 0;
    for (uint64_t r = 0; r < t.th; ++r)
        for (uint64_t c = 0; c < t.tw; ++c) {
            const uint64_t sr = r * image.height / t.th, sc = c * image.width / t.tw;
            t.levels[r * t.tw + c] = static_cast<float>(image.levels[sr * image.width + sc]);
            sum += t.levels[r * t.tw + c];
        }
    t.n = static_cast<float>(t.tw * t.th);
    const float mean = sum / t.n;
    float norm2 = 0;
    for (float& v : t.levels) {
        v -= mean;
        norm2 += v * v;
    }
    t.tn = std::sqrt(norm2);
    if (t.tn < 1) return false;
    t.padded = (t.tw + 7) / 8 * 8;
    t.rows.assign(t.padded * t.th, 0.0f);
    for (uint64_t r = 0; r < t.th; ++r) std::copy_n(&t.levels[r * t.tw], t.tw, &t.rows[r * t.padded]);
    return true;
}

// Box sums over one row of corners of a summed table: out[k] = the sum of the
// w x h box whose top-left corner is (k, y), for k < count, with the
// look-ups in the order of `SpanLevels::box`, so both give the same value.
void box_row(const SpanLevels& span, const std::vector<double>& t, uint64_t y, uint64_t w, uint64_t h, uint64_t count,
             double* __restrict out) {
    const double* a = &t[(y + h) * span.sw + w];
    const double* b = &t[y * span.sw + w];
    const double* c = &t[(y + h) * span.sw];
    const double* d = &t[y * span.sw];
    uint64_t k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= count; k += 2)
        _mm_storeu_pd(out + k, _mm_add_pd(_mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(a + k), _mm_loadu_pd(b + k)),
                                                     _mm_loadu_pd(c + k)),
                                          _mm_loadu_pd(d + k)));
#endif
    for (; k < count; ++k) out[k] = a[k] - b[k] - c[k] + d[k];
}

// out[k] = sqrt(max(q[k] - s[k] * s[k] / n, 0)): a window's spread from its
// sum and sum of squares, in the order of the scalar formula.
void spread_row(const double* s, const double* q, double n, uint64_t count, double* __restrict out) {
    uint64_t k = 0;
#if defined(__SSE2__)
    const __m128d vn = _mm_set1_pd(n), zero = _mm_setzero_pd();
    for (; k + 2 <= count; k += 2) {
        const __m128d vs = _mm_loadu_pd(s + k);
        const __m128d v = _mm_max_pd(_mm_sub_pd(_mm_loadu_pd(q + k), _mm_div_pd(_mm_mul_pd(vs, vs), vn)), zero);
        _mm_storeu_pd(out + k, _mm_sqrt_pd(v));
    }
#endif
    for (; k < count; ++k) out[k] = std::sqrt(std::max(q[k] - s[k] * s[k] / n, 0.0));
}

// A block's spread for a bound, never under the true one: the summed tables'
// rounding (`floor`) and that of the product by 1 / n (a part in 10^13 of q)
// are added before the root. Four roots at a time are taken in single
// precision (most of the bound's cost is roots): the narrowing and the root
// each lose at most 2^-24 of the value, and the factor 1 + 2^-20 gives that
// back with room to spare, so the answer still bounds the spread.
void bound_spread_row(const double* s, const double* q, double n, double floor, uint64_t count,
                      double* __restrict out) {
    const double inv = 1 / n, rel = 1e-13;
    uint64_t k = 0;
#if defined(__SSE2__)
    const __m128d vi = _mm_set1_pd(inv), vf = _mm_set1_pd(floor), vr = _mm_set1_pd(rel), zero = _mm_setzero_pd();
    auto radicand = [&](uint64_t at) {
        const __m128d vs = _mm_loadu_pd(s + at), vq = _mm_loadu_pd(q + at);
        const __m128d v = _mm_max_pd(_mm_sub_pd(vq, _mm_mul_pd(_mm_mul_pd(vs, vs), vi)), zero);
        return _mm_add_pd(_mm_add_pd(v, vf), _mm_mul_pd(vq, vr));
    };
    const __m128 up = _mm_set1_ps(1.0f + 0x1p-20f);
    for (; k + 4 <= count; k += 4) {
        const __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(radicand(k)), _mm_cvtpd_ps(radicand(k + 2)));
        const __m128 root = _mm_mul_ps(_mm_sqrt_ps(v), up);
        _mm_storeu_pd(out + k, _mm_cvtps_pd(root));
        _mm_storeu_pd(out + k + 2, _mm_cvtps_pd(_mm_movehl_ps(root, root)));
    }
#endif
    for (; k < count; ++k) out[k] = std::sqrt(std::max(q[k] - s[k] * s[k] * inv, 0.0) + floor + q[k] * rel);
}

// out[k] += a * x[k] + b * y[k].
void add_products(double a, const double* x, double b, const double* y, uint64_t count, double* __restrict out) {
    uint64_t k = 0;
#if defined(__SSE2__)
    const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b);
    for (; k + 2 <= count; k += 2)
        _mm_storeu_pd(out + k, _mm_add_pd(_mm_loadu_pd(out + k), _mm_add_pd(_mm_mul_pd(va, _mm_loadu_pd(x + k)),
                                                                           _mm_mul_pd(vb, _mm_loadu_pd(y + k)))));
#endif
    for (; k < count; ++k) out[k] += a * x[k] + b * y[k];
}

// An upper bound of every window's correlation, from blocks of the template.
// With the template cut into blocks b (mean m_b, spread r_b = |t - m_b| over
// b) and the window's levels over the same block (sum S_b, spread e_b about
// their own mean), the correlation is the sum over the blocks of
// m_b S_b + (t - m_b).(v - mean of v over b), and by Cauchy-Schwarz the
// second part is at most r_b e_b. The block sums and spreads of a whole row
// of windows come from the summed tables in a few vectorised passes, so a
// window's bound costs two multiply-adds a block instead of one a pixel; only
// windows whose bound reaches what could still change the answer are scored
// exactly. Four blocks a side bound well on smooth and ordinary game pictures;
// on noise eight a side rule out about half the windows, four hardly any.
class BlockBound {
public:
    BlockBound(const SpanLevels& span, const ScaledTemplate& t, uint64_t side)
        : span_(span), nx_(span.cw - t.tw + 1), tw_(t.tw), side_(side), slots_(t.th) {
        // What the summed tables' rounding may put into a box's sum and sum of
        // squares: each entry adds up to cw + ch rounded values of at most the
        // table's total; four entries, twice over for safety.
        const double eps = std::ldexp(1.0, -53) * 8 * static_cast<double>(span.cw + span.ch + 2);
        const double sum_error = eps * span.sums.back(), square_error = eps * span.squares.back();
        spread_floor_ = 2 * (square_error + 2 * 255 * sum_error) + 1e-6;
        const uint64_t nbx = std::min<uint64_t>(side, t.tw), nby = std::min<uint64_t>(side, t.th);
        for (uint64_t j = 0; j < nby; ++j)
            for (uint64_t i = 0; i < nbx; ++i) {
                Block b;
                b.x = i * t.tw / nbx, b.y = j * t.th / nby;
                b.w = (i + 1) * t.tw / nbx - b.x, b.h = (j + 1) * t.th / nby - b.y;
                double sum = 0;
                for (uint64_t r = b.y; r < b.y + b.h; ++r)
                    for (uint64_t c = b.x; c < b.x + b.w; ++c) sum += t.levels[r * t.tw + c];
                b.mean = sum / static_cast<double>(b.w * b.h);
                double spread = 0;
                for (uint64_t r = b.y; r < b.y + b.h; ++r)
                    for (uint64_t c = b.x; c < b.x + b.w; ++c) {
                        const double d = t.levels[r * t.tw + c] - b.mean;
                        spread += d * d;
                    }
                b.spread = std::sqrt(spread);
                b.boxes = box_rows_of(b.w, b.h);
                blocks_.push_back(b);
                slack_ += std::abs(b.mean) * sum_error;
            }
        // Each size's rows of box sums and spreads, one slot per span row
        // modulo the template's height: a window row needs span rows dy to
        // dy + th - 1 only, and every later window row starts further down.
        size_t need = 0;
        for (BoxRows& r : sizes_) {
            r.count = nx_ + (tw_ - r.w);
            r.at = need;
            need += 2 * r.count * slots_;
        }
        thread_local std::vector<double> pool;
        if (pool.size() < need) pool.resize(need);
        pool_ = pool.data();
        for (BoxRows& r : sizes_) r.filled.assign(slots_, ~uint64_t{0});
    }

    // What the rounding of the block sums may take off a bound.
    double slack() const { return slack_; }
    // Blocks a side (fewer for a template narrower than that).
    uint64_t side() const { return side_; }

    // The bounds of the windows dx = 0, 1, … cw - tw in row dy, for dy that
    // never go back up.
    void row(uint64_t dy, double* __restrict out) {
        thread_local std::vector<double> square;
        square.resize(nx_ + tw_);
        std::fill_n(out, nx_, 0.0);
        for (const Block& b : blocks_) {
            // A block of width w starts at most tw - w right of a window's
            // corner; the same span row of boxes of its size serves every
            // window row and block that reach it.
            BoxRows& r = sizes_[b.boxes];
            const uint64_t y = dy + b.y, slot = y % slots_;
            double* sum = pool_ + r.at + 2 * r.count * slot;
            double* spread = sum + r.count;
            if (r.filled[slot] != y) {
                r.filled[slot] = y;
                box_row(span_, span_.sums, y, b.w, b.h, r.count, sum);
                box_row(span_, span_.squares, y, b.w, b.h, r.count, square.data());
                // The floor covers the summed tables' rounding: a flat box may
                // come out a little negative or short of its true spread.
                bound_spread_row(sum, square.data(), static_cast<double>(b.w * b.h), spread_floor_, r.count, spread);
            }
            add_products(b.mean, sum + b.x, b.spread, spread + b.x, nx_, out);
        }
    }

private:
    struct Block {
        uint64_t x = 0, y = 0, w = 0, h = 0;
        double mean = 0, spread = 0;
        size_t boxes = 0;  // its size in `sizes_`
    };
    struct BoxRows {
        uint64_t w = 0, h = 0, count = 0;
        size_t at = 0;                 // in the pool: per slot, `count` sums then `count` spreads
        std::vector<uint64_t> filled;  // the span row each slot holds
    };

    size_t box_rows_of(uint64_t w, uint64_t h) {
        for (size_t i = 0; i < sizes_.size(); ++i)
            if (sizes_[i].w == w && sizes_[i].h == h) return i;
        sizes_.push_back(BoxRows{w, h, 0, 0, {}});
        return sizes_.size() - 1;
    }

    const SpanLevels& span_;
    uint64_t nx_, tw_, side_, slots_;
    double spread_floor_ = 0, slack_ = 0;
    std::vector<Block> blocks_;
    std::vector<BoxRows> sizes_;
    double* pool_ = nullptr;
};

struct Best {
    bool scored = false;
    double score = 0;
    uint64_t x = 0, y = 0, w = 0, h = 0;
};

void search_scale(const SpanLevels& span, const ScaledTemplate& t, uint64_t step, const FindOpts& opts,
                  TemplateSearch how, Best& best) {
    const uint64_t cw = span.cw, th = t.th, tw = t.tw, nx = cw - tw + 1;
    const double n = t.n, tn = t.tn;
    std::optional<BlockBound> bound;
    // The bound is worked out for every corner of a row; with a coarse step
    // most of that work would be for windows that are never scored.
    if (how == TemplateSearch::bounded && step <= 2) bound.emplace(span, t, 4);
    // How far the exact sum of products may come out above its true value:
    // each of the eight lanes adds padded * th / 8 products in 32 bits.
    const double rounding = (static_cast<double>(t.padded * th) / 8 + 8) * std::ldexp(1.0, -23) + 1e-7;
    thread_local std::vector<double> sums, squares, spreads, bounds;
    sums.resize(nx), squares.resize(nx), spreads.resize(nx), bounds.resize(nx);
    uint64_t checked = 0, ruled_out = 0;
    for (uint64_t dy = 0; dy + th <= span.ch; dy += step) {
        // Where the bound rules out few windows (noise), finer blocks bound
        // better at four times the cost; where those fail too, it costs more
        // than it saves.
        if (bound && checked >= 2 * nx / step && ruled_out * 4 < checked) {
            if (bound->side() == 4)
                bound.emplace(span, t, 8);
            else
                bound.reset();
            checked = ruled_out = 0;
        }
        box_row(span, span.sums, dy, tw, th, nx, sums.data());
        box_row(span, span.squares, dy, tw, th, nx, squares.data());
        spread_row(sums.data(), squares.data(), n, nx, spreads.data());
        if (bound) bound->row(dy, bounds.data());
        for (uint64_t dx = 0; dx < nx; dx += step) {
            const double d = spreads[dx];
            double score = 0;
            if (d >= 1) {
                // Only a window that may beat the best so far, or reach the
                // minimum before anything was scored, needs its exact score.
                if (bound && (best.scored || opts.min)) {
                    const double floor =
                        best.scored ? (opts.min ? std::max(best.score, *opts.min) : best.score) : *opts.min;
                    const double most =
                        (bounds[dx] + bound->slack() + rounding * tn * std::sqrt(std::max(squares[dx], 0.0) + 1)) /
                        (d * tn);
                    ++checked;
                    if (most + 1e-9 < floor) {
                        ++ruled_out;
                        continue;
                    }
                }
                const float C = window_dot(&span.levels[dy * cw + dx], cw, t.rows.data(), t.padded, th);
                score = static_cast<double>(C) / (d * tn);
            }
            if (!best.scored || score > best.score) best = Best{true, score, dx, dy, tw, th};
        }
    }
}

// What a search's answer depends on besides the rectangle's pixels: the
// options and the picture's levels, as bytes.
std::string search_key(const PageImage& image, const FindOpts& opts) {
    std::string key;
    auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(opts.scales.size());
    for (double s : opts.scales) put(s);
    put(opts.step);
    put(opts.min.has_value());
    put(opts.min.value_or(0.0));
    put(image.width);
    put(image.height);
    key.append(image.levels.begin(), image.levels.end());
    return key;
}

}  // namespace

std::optional<std::string> find_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                         const FindOpts& opts) {
    if (span.empty()) return std::nullopt;
    HostValue answer = remembered_measure(
        MeasureKey{0, search_key(image, opts), span, 1}, frame,
        [&]() -> HostValue {
            std::optional<std::string> found = search_template(frame, span, image, opts);
            return found ? HostValue(std::move(*found)) : HostValue();
        },
        MemoRoom::searches);
    if (std::string* found = std::get_if<std::string>(&answer)) return std::move(*found);
    return std::nullopt;
}

std::optional<std::string> search_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                           const FindOpts& opts, TemplateSearch how) {
    if (span.empty()) return std::nullopt;
    thread_local SpanLevels levels;
    read_span_levels(frame, span, levels);
    std::vector<double> scales;
    if (opts.scales.empty()) scales.push_back(1.0);
    for (double s : opts.scales)
        if (s >= 0.1 && s <= 4) scales.push_back(s);

    Best best;
    thread_local ScaledTemplate t;
    for (double s : scales) {
        if (!scale_template(image, s, levels.cw, levels.ch, t)) continue;
        const uint64_t step = template_search_step(levels.cw, levels.ch, t.tw, t.th, opts.step);
        search_scale(levels, t, step, opts, how, best);
    }
    if (!best.scored || (opts.min && best.score < *opts.min)) return std::nullopt;
    std::string out = "{\"h\":" + std::to_string(best.h) + ",\"score\":";
    append_double(out, std::round(best.score * 1000) / 1000);
    out += ",\"w\":" + std::to_string(best.w) + ",\"x\":" + std::to_string(span.x0 + best.x) + ",\"y\":" +
           std::to_string(span.y0 + best.y) + "}";
    return out;
}

}  // namespace quorin
