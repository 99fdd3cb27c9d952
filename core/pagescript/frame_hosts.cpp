// The host functions that read the call's frame: pixel measures, text
// recognition, region signatures, picture search and controller icons.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/json.h"
#include "core/game_icons/icon_library.h"
#include "core/game_icons/icon_match.h"
#include "core/ocr/box_symbol.h"
#include "core/pagescript/call_context.h"
#include "core/pagescript/host_bodies.h"
#include "core/pagescript/measure_memo.h"
#include "core/pagescript/ocr_region.h"
#include "core/pagescript/pixel_measures.h"
#include "core/pagescript/script_state.h"
#include "core/screens/signatures.h"

namespace quorin {
namespace {

RgbaView view_of(const Frame& f) { return RgbaView(f.pixels.data(), f.width, f.height); }

// The frame and the clipped span of the rectangle argument, when both exist.
struct FrameSpan {
    RgbaView frame;
    PixelSpan span;
};
// An empty clip counts as no frame, so the measures that start here get at least one pixel.
std::optional<FrameSpan> frame_span(const PxRect& rect) {
    const Frame* f = call_frame();
    if (!f) return std::nullopt;
    const PixelSpan span = clipped_span(rect, f->width, f->height);
    if (span.empty()) return std::nullopt;
    return FrameSpan{view_of(*f), span};
}

// The memo's names of the measures.
enum MeasureKind : uint8_t { kPixels, kProfile, kRun, kRuns, kMean, kBlobs, kMedian, kContrast };

// `grid`: the measure reads only the rows of its step's grid.
template <class Measure>
std::optional<HostValue> px_measure(const HostArgs& a, MeasureKind kind, bool grid, Measure&& measure) {
    const auto rect = read_px_rect(a.text(0));
    const auto opts = read_px_opts(a.text(1));
    if (!rect || !opts) return std::nullopt;
    const auto fs = frame_span(*rect);
    if (!fs) return std::nullopt;
    // The key holds the options as written, so the same options spelled differently make separate
    // entries. The span is already clipped to whole pixels, so x = 10.2 and x = 10.7 with w = 5
    // share one entry: both cover 10 up to 15.
    MeasureKey key{kind, std::string(a.text(1)), fs->span, grid ? grid_step(opts->step) : 1};
    // The measuring is passed on as a function, not run here, which leaves it to the memo whether
    // the pixels are read again.
    return remembered_measure(std::move(key), fs->frame, [&] { return measure(fs->frame, fs->span, *opts); });
}

// The matcher's rectangle: whole pixels, none unless it lies in the frame.
std::optional<std::vector<IconScore>> icon_candidates(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const Frame* f = call_frame();
    if (!rect || !f) return std::nullopt;
    const WholeRect r = whole_rect(*rect);
    // Added in 64 bits because whole_pixel saturates: x = 4294967295 with w = 2 would wrap to 1 in
    // 32 bits and pass the test. Unlike the measures, a rectangle that sticks out is refused, not
    // clipped.
    if (uint64_t{r.x} + r.w > f->width || uint64_t{r.y} + r.h > f->height) return std::nullopt;
    return match_game_icon(view_of(*f), PixelRect{static_cast<int>(r.x), static_cast<int>(r.y),
                                                   static_cast<int>(r.w), static_cast<int>(r.h)});
}

}  // namespace

// Each measure needs a kind of its own: with the same options text and span, the kind is what
// tells two entries apart.
std::optional<HostValue> host_pixels(const HostArgs& a) { return px_measure(a, kPixels, true, count_pixels); }
std::optional<HostValue> host_profile(const HostArgs& a) { return px_measure(a, kProfile, true, pixel_profile); }
std::optional<HostValue> host_run(const HostArgs& a) { return px_measure(a, kRun, false, longest_pixel_run); }
std::optional<HostValue> host_runs(const HostArgs& a) { return px_measure(a, kRuns, false, pixel_runs_by_row); }
std::optional<HostValue> host_mean(const HostArgs& a) {
    auto v = px_measure(a, kMean, true, mean_brightness);
    if (!v) return std::nullopt;
    // The measure yields a whole number and the memo stores it as such; only the value handed to
    // the script becomes a double. std::get throws if the measure's result type changes without
    // this line.
    return static_cast<double>(std::get<int64_t>(*v));
}
std::optional<HostValue> host_blobs(const HostArgs& a) { return px_measure(a, kBlobs, true, find_blobs); }

std::optional<HostValue> host_median(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const auto opts = read_median_opts(a.text(1));
    if (!rect || !opts) return std::nullopt;
    const auto fs = frame_span(*rect);
    if (!fs) return std::nullopt;
    // Median options have their own parser, so the key is built here and not in px_measure. Its
    // row step is the vertical one, step_y.
    MeasureKey key{kMedian, std::string(a.text(1)), fs->span, grid_step(opts->step_y)};
    return remembered_measure(std::move(key), fs->frame, [&] { return median_colour(fs->frame, fs->span, *opts); });
}

std::optional<HostValue> host_contrast(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const auto against = read_rgb(a.text(1));
    if (!rect || !against) return std::nullopt;
    const auto fs = frame_span(*rect);
    if (!fs) return std::nullopt;
    // The share's bits first (a fixed length), then the colour as written.
    const double share = a.number(2);
    // Raw bytes keep the share exact, with no rounding through text: two shares that differ in the
    // last bit get separate entries. The fixed length also keeps the border to the colour text
    // clear.
    std::string options(reinterpret_cast<const char*>(&share), sizeof share);
    options += a.text(1);
    // Step 1, as for the measures without a grid.
    MeasureKey key{kContrast, std::move(options), fs->span, 1};
    return remembered_measure(std::move(key), fs->frame,
                              [&] { return contrast_colour(fs->frame, fs->span, *against, share); });
}

std::optional<HostValue> host_ocr(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const auto opts = read_ocr_opts(a.text(1));
    const PageCallContext& pc = page_call_context();
    if (!rect || !opts || !pc.call || !pc.call->frame) return std::nullopt;
    // The rectangle is passed on unclipped, and the result does not go through the measure memo.
    return ocr_frame_region(view_of(*pc.call->frame), pc.call->recognizer, *rect, *opts);
}

std::optional<HostValue> host_sig(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const Frame* f = call_frame();
    if (!rect || !f) return std::nullopt;
    return pixel_rect_signature_text(view_of(*f), rect->x, rect->y, rect->w, rect->h);
}

std::optional<HostValue> host_same(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const auto stored = signature_from_text(a.text(1));
    const Frame* f = call_frame();
    if (!rect || !stored || !f) return std::nullopt;
    // Passes the same four unrounded numbers as host_sig, so the comparison covers the region a
    // signature of this rectangle was taken from.
    return pixel_rect_still_same(view_of(*f), rect->x, rect->y, rect->w, rect->h, *stored);
}

std::optional<HostValue> host_letter_height(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const Frame* f = call_frame();
    if (!rect || !f) return std::nullopt;
    return int64_t{pixel_rect_letter_height(view_of(*f), rect->x, rect->y, rect->w, rect->h)};
}

// The picture goes into the script's own store, where host_find looks it up by its second
// argument; it therefore has to be added before a search.
std::optional<HostValue> host_image_add(const HostArgs& a) { return a.script()->images.add(a.text(0)); }

std::optional<HostValue> host_find(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const auto opts = read_find_opts(a.text(2));
    if (!rect || !opts) return std::nullopt;
    // Holding the shared pointer keeps the picture alive through the search.
    const std::shared_ptr<const PageImage> image = a.script()->images.find(a.text(1));
    if (!image) return std::nullopt;
    const auto fs = frame_span(*rect);
    if (!fs) return std::nullopt;
    auto found = find_template(fs->frame, fs->span, *image, *opts);
    if (!found) return std::nullopt;
    return std::move(*found);
}

std::optional<HostValue> host_icon(const HostArgs& a) {
    const auto rect = read_px_rect(a.text(0));
    const Frame* f = call_frame();
    if (!rect || !f) return std::nullopt;
    // The cut takes 4 more pixels on each side where the frame has them: x = 100 and w = 20 give
    // columns 96 up to 124, 28 in all. At x = 2 the left margin shrinks to 2.
    const PixelSpan span = widened_span(*rect, 4, f->width, f->height);
    if (span.empty()) return std::nullopt;
    RgbaImage cut(static_cast<int>(span.width()), static_cast<int>(span.height()));
    // Copied row by row because the frame's rows are f->width × 4 bytes apart and the cut's rows
    // are cut.stride() apart.
    for (uint32_t y = 0; y < span.height(); ++y)
        std::memcpy(cut.data() + static_cast<size_t>(y) * cut.stride(), f->pixels.data() +
                        (static_cast<size_t>(span.y0 + y) * f->width + span.x0) * 4,
                    static_cast<size_t>(span.width()) * 4);
    // Turns a frame coordinate into one within the cut: 100 with origin 96 gives 4. The comparison
    // keeps the unsigned difference from wrapping when the pixel lies before the origin.
    auto inside = [](double v, uint32_t origin) {
        const uint32_t p = whole_pixel(v);
        return p > origin ? p - origin : 0u;
    };
    const double t = a.number(1);
    // NaN passes through clamp unchanged and its cast would be undefined, so it is made 0 first.
    // Otherwise 127.9 gives 127 and 300 gives 255.
    const auto threshold = static_cast<uint8_t>(std::isnan(t) ? 0 : std::floor(std::clamp(t, 0.0, 255.0)));
    // The box keeps its own size and only its corner is shifted, so the margin stays outside it.
    auto symbol = extract_box_symbol(cut, inside(rect->x, span.x0), inside(rect->y, span.y0), whole_pixel(rect->w),
                                     whole_pixel(rect->h), threshold);
    if (!symbol) return std::nullopt;
    return std::move(*symbol);
}

std::optional<HostValue> host_game_icon_at(const HostArgs& a) {
    const auto candidates = icon_candidates(a);
    if (!candidates) return std::nullopt;
    // Keeps two outcomes apart: an unusable rectangle or an absent frame gives no value, while a
    // search that accepts no icon still gives a text.
    return accepted_icon_name(*candidates).value_or("");
}

// Writes at most three candidates as [name, score] pairs, in the order given; nothing is sorted
// here, so the best must already come first. No candidates give "[]".
std::string game_icon_scores_json(const std::vector<IconScore>& candidates) {
    std::string out = "[";
    for (size_t i = 0; i < candidates.size() && i < 3; ++i) {
        const IconScore& c = candidates[i];
        if (i) out += ',';
        out += '[';
        append_json_string(out, c.name);
        out += ',';
        // Three decimals: 0.91267 becomes 912.67, then 913, then 0.913. The finite test follows
        // the rounding, so it also catches a product that overflowed; JSON has no spelling for
        // infinity or NaN, hence null.
        const float rounded = std::round(c.score * 1000.0f) / 1000.0f;
        out += std::isfinite(rounded) ? format_icon_score(rounded) : "null";
        out += ']';
    }
    out += ']';
    return out;
}

std::optional<HostValue> host_game_icon_scores(const HostArgs& a) {
    const auto candidates = icon_candidates(a);
    if (!candidates) return std::nullopt;
    return game_icon_scores_json(*candidates);
}

// Looks up by name alone, so it works without a frame, and an unknown name still gives a text.
std::optional<HostValue> host_game_icon(const HostArgs& a) { return game_icon_by_name(a.text(0)).value_or(""); }

}  // namespace quorin
