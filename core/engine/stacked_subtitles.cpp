/*
 * Reads a subtitle from the bottom up. The first strip runs from the area's top edge to the bottom
 * of the tall box; each later one starts an eighth of the picture higher, or at the box's top, and
 * overlaps the one below. Words are moved into the tall box's pixel rows and merged at a seam
 * inside the overlap, so text read twice is kept once. Climbing goes on while the topmost subtitle
 * row is close to the strip's top edge, where more rows may stand above it.
 */
#include "core/engine/stacked_subtitles.h"

#include <algorithm>
#include <cmath>

#include "core/ocr/best_pass.h"
#include "core/ocr/prepare.h"
#include "core/ocr/subtitle_rows.h"
#include "core/ocr/word_heights.h"

namespace quorin {

namespace {

constexpr double kStep = 0.125;
// A row cut in two by the edge between strips can be whole in one of them thanks to this overlap.
constexpr double kOverlap = 0.04;
constexpr uint32_t kStripLine = 10000;

double clamp_unit(double v) { return std::clamp(v, 0.0, 1.0); }

// Pixel row of a fraction of the picture height, truncated.
int64_t pixel_row(double fraction, uint32_t height) {
    return static_cast<int64_t>(clamp_unit(fraction) * static_cast<double>(height));
}

bool finite_box(double x, double y, double w, double h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

std::optional<PixelRect> cut_rect(RgbaView frame, double x, double y, double w, double h) {
    if (!finite_box(x, y, w, h) || frame.empty()) return std::nullopt;
    return fraction_region_rect(frame.width, frame.height, x, y, w, h);
}

std::optional<RgbaImage> cut(RgbaView frame, double x, double y, double w, double h) {
    if (!finite_box(x, y, w, h)) return std::nullopt;
    return crop_fraction_region(frame, x, y, w, h);
}

int64_t centre_y(const OcrWord& w) { return static_cast<int64_t>(w.y) + w.h / 2; }

// True when the words share pixel rows and at least half the width of the narrower one: widths 40
// and 100 need 20 shared columns.
bool overlaps(const OcrWord& a, const OcrWord& b) {
    const int64_t ay = a.y, ah = a.h, by = b.y, bh = b.h;
    if (!(by < ay + ah && ay < by + bh)) return false;
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t right = std::min<int64_t>(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t shared = std::max<int64_t>(right - left, 0);
    return shared * 2 >= std::min(a.w, b.w);
}

}  // namespace

StackedRead read_stacked_subtitle_area(TextRecognizer& recognizer, RgbaView frame, const Area& area,
                                       const Area& tall, RgbaView box_picture) {
    StackedRead out;
    if (box_picture.empty())
        if (auto own = cut(frame, tall.x, tall.y, tall.w, tall.h)) {
            // `picture` is a view into this image, so the result carries both.
            out.own_cut = std::make_shared<const RgbaImage>(std::move(*own));
            box_picture = *out.own_cut;
        }
    if (box_picture.empty()) return out;
    out.picture = box_picture;
    const PixelRect box = *cut_rect(frame, tall.x, tall.y, tall.w, tall.h);

    const uint32_t H = frame.height;
    const int64_t top = pixel_row(tall.y, H);
    // 1080 rows give a margin of 43; 160 rows give 6, which is raised to 8.
    uint32_t margin = static_cast<uint32_t>(0.04 * H);
    if (margin < 9) margin = 8;
    const double bottom = tall.y + tall.h;
    const uint32_t box_height = box_picture.height;

    // An area without a usable top edge is read from the top of the tall box, and one that starts
    // above the box is held to it.
    double e = std::isnan(area.y) ? tall.y : std::max(tall.y, area.y);
    for (int k = 0; k < kMaxStackedPasses; ++k) {
        const double f = k == 0 ? e : std::max(tall.y, e - kStep);
        // With e = 0.80 and a bottom of 0.95, strip 0 covers 0.80 to 0.95; strip 1 starts at
        // 0.675, is 0.165 high and ends at 0.84, so 0.80 to 0.84 is read twice.
        const double strip_h = k == 0 ? bottom - e : e - f + kOverlap;
        const std::optional<PixelRect> rect = cut_rect(frame, tall.x, f, tall.w, strip_h);
        if (!rect) break;
        // The strip's pixels are rows of the tall box's picture when its cut
        // lies inside the box's (the same columns; rounding may put its
        // bottom a row lower), else a cut of their own.
        std::optional<RgbaImage> own;
        RgbaView strip;
        if (rect->x == box.x && rect->w == box.w && rect->y >= box.y && rect->bottom() <= box.bottom()) {
            strip = box_picture.part(PixelRect{0, rect->y - box.y, rect->w, rect->h});
        } else {
            own = cut(frame, tall.x, f, tall.w, strip_h);
            if (!own) break;
            strip = *own;
        }

        std::vector<OcrWord> found;
        bool agreed = true;
        if (auto read = read_words_best_pass(recognizer, strip, GapReading::read_again)) {
            found = std::move(read->words);
            agreed = read->agreed;
        } else {
            // The strip then counts as having no words, and what the strips below it gave is kept.
            out.failed = true;
        }

        // Rows between the top of the tall box and the top of this strip; added to a word's y, it
        // turns strip rows into box rows.
        const int64_t offset = std::max<int64_t>(pixel_row(f, H) - top, 0);
        const int64_t below = std::max<int64_t>(pixel_row(e, H) - top, 0);
        // Half a margin below the previous strip's top, about the middle of the overlap at usual
        // picture heights.
        const int64_t seam = below + margin / 2;
        if (k == 0) {
            for (auto& w : found) {
                w.y += static_cast<uint32_t>(offset);
                out.words.push_back(std::move(w));
            }
        } else {
            // Above the seam this strip owns the text; below it the strip under it does.
            std::vector<OcrWord> kept;
            for (auto& w : found) {
                // Judged by the word's centre, as the old words are below, so a word that crosses
                // the seam belongs to one side.
                if (static_cast<int64_t>(w.y) + offset + w.h / 2 >= seam) continue;
                w.y += static_cast<uint32_t>(offset);
                w.line += kStripLine * static_cast<uint32_t>(k);
                kept.push_back(std::move(w));
            }
            // Old words above the seam give way to this strip's reading. Those below it go only if
            // a kept word covers them, which happens when the two readings place the same word on
            // different sides.
            std::erase_if(out.words, [&](const OcrWord& old) {
                return centre_y(old) < seam ||
                       std::any_of(kept.begin(), kept.end(), [&](const OcrWord& n) { return overlaps(old, n); });
            });
            out.words.insert(out.words.end(), kept.begin(), kept.end());
        }
        out.words_flag = out.words_flag && agreed;

        // The strip already starts at the top of the box; the small tolerance absorbs rounding in
        // the fractions.
        if (tall.y + 0.000000001 >= f) break;
        const std::vector<OcrWord> rows = collect_subtitle_rows_from_bottom(out.words, box_height);
        if (rows.empty()) break;
        const int64_t p = tall_height(rows);
        int64_t q = centre_y(rows.front());
        for (const auto& w : rows) q = std::min(q, centre_y(w));
        // Stops when the highest row's centre is at least three text heights below the strip's
        // top. With p = 30 and offset = 200, q = 300 ends the climb and q = 280 reads one more
        // strip.
        if (q - offset >= 3 * p) break;
        e = f;
    }
    return out;
}

}  // namespace quorin
