/*
 * Turns a rectangle of a frame into a JSON reading of its text. The rectangle is clipped to the
 * frame, every size is settled once in an `OcrGeometry`, the picture is made from it (contrast,
 * black border, resize) and goes to one of two recognition routes. Mapping the word boxes back
 * uses that same geometry and undoes the steps in reverse: resize, border, span origin.
 * Preparation and mapping must therefore be given one geometry, worked out from the same span and
 * options. Nothing is kept between calls.
 */
#include "core/pagescript/ocr_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/json.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"

namespace quorin {
namespace {

// Casting a double outside the range of uint32_t is undefined, so both ends are caught before the
// cast. The negated test sends NaN to 0 as well, which `v <= 0` would let through.
uint32_t floor_capped(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(std::floor(v));
}

// A box that starts inside the border would wrap to a huge number: 5 less a border of 20 gives 0
// here.
uint32_t minus_border(uint64_t v, uint32_t border) { return v > border ? static_cast<uint32_t>(v - border) : 0; }

// The mere presence of `shrink` forces the triangle filter, even where `ocr_geometry` passes over
// its value and enlarges by `scale` instead.
ResizeFilter resize_filter(const OcrOpts& o) {
    if (o.shrink) return ResizeFilter::Triangle;
    switch (o.filter) {
        case OcrFilter::Triangle: return ResizeFilter::Triangle;
        case OcrFilter::Lanczos3: return ResizeFilter::Lanczos3;
        case OcrFilter::CatmullRom: break;
    }
    return ResizeFilter::CatmullRom;
}

// Leaves a comma behind, so the last member of an object has to be written by hand. The key is not
// escaped and must be a plain literal.
void append_field(std::string& out, const char* key, uint64_t v) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(v);
    out += ',';
}

// Members are written in alphabetical order, and `y` by hand because it closes the object. Only
// the text needs escaping.
void append_words(std::string& out, const std::vector<OcrWord>& words) {
    out += "\"words\":[";
    for (size_t i = 0; i < words.size(); ++i) {
        const OcrWord& w = words[i];
        if (i) out += ',';
        out += '{';
        append_field(out, "h", w.h);
        append_field(out, "line", w.line);
        out += "\"text\":";
        append_json_string(out, w.text);
        out += ',';
        append_field(out, "w", w.w);
        append_field(out, "x", w.x);
        out += "\"y\":";
        out += std::to_string(w.y);
        out += '}';
    }
    out += ']';
}

}  // namespace

// Sizes are widened to 64 bits before the border is added twice, so the sums cannot wrap. Without
// a shrink or scale that applies, the target stays the framed size.
OcrGeometry ocr_geometry(PixelSpan span, const OcrOpts& o) {
    OcrGeometry g;
    g.x0 = span.x0;
    g.y0 = span.y0;
    g.border = o.isolate ? std::min(*o.isolate, kMaxOcrBorder) : 0;
    g.framed_w = uint64_t{span.width()} + 2 * uint64_t{g.border};
    g.framed_h = uint64_t{span.height()} + 2 * uint64_t{g.border};
    g.triangle = o.shrink.has_value();
    g.target_w = g.framed_w;
    g.target_h = g.framed_h;
    // A shrink height counts only from 8 up to just under the framed height; otherwise `scale`
    // gets its turn. 400 x 100 shrunk to 50 gives 200 x 50, while 20 x 100 shrunk to 20 would be 4
    // wide and is held at 8, which changes its proportions.
    if (o.shrink && *o.shrink >= 8 && *o.shrink < g.framed_h) {
        g.target_h = *o.shrink;
        g.target_w = std::max<uint64_t>(g.framed_w * *o.shrink / g.framed_h, 8);
    } else if (o.scale && *o.scale != 0) {
        // The factor is at most 4 and drops until the result fits kMaxOcrPixels: 1000 x 800 at 4
        // is 12.8 million pixels, at 3 it is 7.2 million, so 3 is used. At 1 the loop stops
        // whatever the size.
        uint64_t n = std::min<uint32_t>(*o.scale, 4);
        while (n >= 2 && n * n * g.framed_w * g.framed_h > kMaxOcrPixels) --n;
        g.target_w = n * g.framed_w;
        g.target_h = n * g.framed_h;
    }
    return g;
}

uint64_t ocr_scale_factor(const OcrGeometry& g) { return g.target_w / std::max<uint64_t>(g.framed_w, 1); }

OcrWord map_word_to_frame(const OcrWord& w, const OcrGeometry& g) {
    OcrWord out = w;
    const uint64_t k = ocr_scale_factor(g);
    uint32_t x, y, ww, hh;
    // Whole-number division is used only when both sides grew by exactly k. The height needs its
    // own test: 8 x 100 shrunk to 50 keeps its width of 8, so k is 1 although the height halved.
    // With k = 3, a border of 20 and x0 = 100, x = 150 becomes 50, then 30, then 130.
    if (k > 0 && g.target_w == k * std::max<uint64_t>(g.framed_w, 1) && g.target_h == k * g.framed_h) {
        x = minus_border(w.x / k, g.border);
        y = minus_border(w.y / k, g.border);
        ww = static_cast<uint32_t>(w.w / k);
        hh = static_cast<uint32_t>(w.h / k);
    } else {
        // Each axis has its own ratio, since the minimum width of 8 can shrink them differently.
        const double rx = static_cast<double>(g.framed_w) / static_cast<double>(g.target_w);
        const double ry = static_cast<double>(g.framed_h) / static_cast<double>(g.target_h);
        x = minus_border(floor_capped(w.x * rx), g.border);
        y = minus_border(floor_capped(w.y * ry), g.border);
        ww = floor_capped(w.w * rx);
        hh = floor_capped(w.h * ry);
    }
    // Added in 64 bits and capped, so that a far-off box cannot wrap round to the left or top
    // edge.
    out.x = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + g.x0, 4294967295u));
    out.y = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + g.y0, 4294967295u));
    out.w = ww;
    out.h = hh;
    return out;
}

// With a boost of 3, a channel of 50 becomes 132, and 100 would be 282 and is held at 255. A boost
// of 0 or less leaves the picture alone.
void boost_contrast(RgbaImage& picture, int32_t boost) {
    if (boost <= 0) return;
    uint8_t* p = picture.data();
    const size_t n = picture.bytes().size();
    for (size_t i = 0; i < n; ++i) {
        if (i % 4 == 3) continue;
        const int64_t c = p[i];
        p[i] = c <= 6 ? 0 : static_cast<uint8_t>(std::min<int64_t>(255, (c - 6) * boost));
    }
}

// The span must lie within the frame, as rows are copied without a check. Contrast comes before
// resizing, so its cut-off at 6 sees the frame's own values and not blended ones.
RgbaImage prepare_ocr_picture(RgbaView frame, PixelSpan span, const OcrOpts& opts, const OcrGeometry& g) {
    const uint32_t cw = span.width(), ch = span.height(), b = g.border;
    RgbaImage picture(static_cast<int>(cw), static_cast<int>(ch));
    for (uint32_t y = 0; y < ch; ++y)
        std::memcpy(picture.data() + static_cast<size_t>(y) * picture.stride(), frame.pixel(span.x0, span.y0 + y),
                    static_cast<size_t>(cw) * 4);
    if (opts.boost) boost_contrast(picture, *opts.boost);
    if (b > 0) {
        RgbaImage framed(static_cast<int>(g.framed_w), static_cast<int>(g.framed_h), Rgba{0, 0, 0, 255});
        for (uint32_t y = 0; y < ch; ++y)
            std::memcpy(framed.data() + static_cast<size_t>(y + b) * framed.stride() + size_t{b} * 4,
                        picture.data() + static_cast<size_t>(y) * picture.stride(), static_cast<size_t>(cw) * 4);
        picture = std::move(framed);
    }
    if (g.target_w != g.framed_w || g.target_h != g.framed_h)
        picture = resize_filtered(picture, static_cast<int>(g.target_w), static_cast<int>(g.target_h),
                                  resize_filter(opts));
    return picture;
}

std::string ocr_frame_region(RgbaView frame, TextRecognizer* recognizer, const PxRect& rect, const OcrOpts& opts) {
    if (!recognizer) return std::string(kEmptyOcrAnswer);
    const PixelSpan span = clipped_span(rect, frame.width, frame.height);
    // Tested after clipping: a large rectangle with only a sliver inside the frame also gets the
    // empty answer.
    if (span.width() < kMinOcrSpan || span.height() < kMinOcrSpan) return std::string(kEmptyOcrAnswer);
    const OcrGeometry g = ocr_geometry(span, opts);
    const RgbaImage picture = prepare_ocr_picture(frame, span, opts, g);

    std::vector<OcrWord> words;
    if (opts.brightest) {
        auto r = recognize_prepared_words(*recognizer, picture, PrepMode::invert_max);
        if (!r) return std::string(kEmptyOcrAnswer);
        words = std::move(r.value());
    } else {
        auto r = read_words_best_pass(*recognizer, picture);
        if (!r) return std::string(kEmptyOcrAnswer);
        words = std::move(r.value().words);
    }
    // Joined before the boxes are mapped below, so raw and mapped answers carry the same text.
    const std::string text = words_to_line_text(words);

    std::string out = "{";
    if (opts.raw) {
        append_field(out, "k", ocr_scale_factor(g));
        append_field(out, "pad", g.border);
    } else {
        for (OcrWord& w : words) w = map_word_to_frame(w, g);
    }
    out += "\"text\":";
    append_json_string(out, text);
    out += ',';
    append_words(out, words);
    // With a whole factor, a script gets from a raw x to the frame by x / k - pad + x0.
    if (opts.raw) {
        out += ',';
        append_field(out, "x0", g.x0);
        out += "\"y0\":";
        out += std::to_string(g.y0);
    }
    out += '}';
    return out;
}

}  // namespace quorin
