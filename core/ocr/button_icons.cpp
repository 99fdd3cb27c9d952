/*
 * Finds button icons among the words of a text picture and rebuilds the text with numbered markers
 * in their place. Words that look like icons are set apart first, the rest are grouped into lines,
 * and each line's band is searched for bright blobs and then for contrasted squares in wide word
 * gaps. Blobs accepted in one line block overlapping ones in later lines, so the lines share that
 * list and are searched from top to bottom. Assembly then turns each icon item into a template
 * picture or a cut-out and numbers those that succeed. Nearly all size limits are multiples of the
 * median word height mh.
 */
#include "core/ocr/button_icons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/game_icons/icon_library.h"
#include "core/game_icons/icon_match.h"
#include "core/ocr/box_symbol.h"
#include "core/ocr/line_text.h"

namespace quorin {
namespace {

// Stands for "no word on this side" in the gap test, where its size makes it pass the minimum gap.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

inline uint8_t brightness(const uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

// Boxes with 64-bit edges, so words that reach past the u32 range compare sanely.
struct Rect {
    int64_t x, y, w, h;
    int64_t right() const { return x + w; }
    int64_t bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

Rect rect_of(const OcrWord& w) { return {w.x, w.y, w.w, w.h}; }

// An icon-like word is also stored with word -1 and its own box, so its text is dropped and its
// box is treated like a found icon.
struct LineItem {
    int64_t key;      // left edge
    int word = -1;    // index into the words, or -1 for an icon
    Rect box;         // the word's or the icon's box
    bool is_word() const { return word >= 0; }
};

struct LineGroup {
    double centre;
    std::vector<LineItem> items;
};

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Expects trimmed text. Case and length count: "R1" and "LB" pass, "r1" and "R12" do not.
bool is_icon_text_pair(const std::u32string& t) {
    if (t.size() != 2 || (t[0] != U'R' && t[0] != U'L')) return false;
    return std::u32string_view(U"123BITl|").find(t[1]) != std::u32string_view::npos;
}

// Bright pixels (> 200) in the word's box grown by 4: roughly square, tall enough, dense.
bool bright_box_test(const OcrWord& w, RgbaView pic, double mh) {
    if (pic.empty()) return false;
    const int64_t x0 = std::max<int64_t>(int64_t{w.x} - 4, 0), y0 = std::max<int64_t>(int64_t{w.y} - 4, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{w.x} + w.w + 4, pic.width);  // exclusive
    const int64_t y1 = std::min<int64_t>(int64_t{w.y} + w.h + 4, pic.height);
    uint64_t c = 0;
    // The bounds start inverted so that the first bright pixel sets all four; the c == 0 return
    // keeps the inverted box out of the arithmetic below.
    int64_t bx0 = x1, by0 = y1, bx1 = -1, by1 = -1;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            if (brightness(pic.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) > 200) {
                ++c;
                bx0 = std::min(bx0, x);
                bx1 = std::max(bx1, x);
                by0 = std::min(by0, y);
                by1 = std::max(by1, y);
            }
    if (c == 0) return false;
    const double bw = static_cast<double>(bx1 - bx0 + 1), bh = static_cast<double>(by1 - by0 + 1);
    const double aspect = bw / std::max(bh, 1.0);
    // With mh 30, a bright area 30 wide and 28 high passes on shape and height, and then needs at
    // least 504 of its 840 pixels bright.
    return aspect >= 0.6 && aspect <= 1.8 && bh >= 0.6 * mh && static_cast<double>(c) / (bw * bh) >= 0.6;
}

// Taken marks and the "near a plain word" mask of one band.
class Band {
public:
    // All four bounds are inclusive picture coordinates. The low ones must not exceed the high
    // ones, or the unsigned sizes wrap; search_line checks this before it builds a band.
    Band(uint32_t x_lo, uint32_t x_hi, uint32_t y_lo, uint32_t y_hi)
        : x_lo(x_lo), x_hi(x_hi), y_lo(y_lo), y_hi(y_hi), w_(x_hi - x_lo + 1),
          cells_(static_cast<size_t>(w_) * (y_hi - y_lo + 1), 0) {}
    // Marks every band pixel that lies within 2 pixels of the box.
    void mark_near(const Rect& b) {
        // Clipping to the band keeps the cell index valid, and a box that lies wholly outside
        // simply gives empty loops.
        const int64_t x0 = std::max<int64_t>(b.x - 2, x_lo), x1 = std::min<int64_t>(b.right() + 2, x_hi);
        const int64_t y0 = std::max<int64_t>(b.y - 2, y_lo), y1 = std::min<int64_t>(b.bottom() + 2, y_hi);
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x) cell(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) |= kNear;
    }
    bool near(uint32_t x, uint32_t y) const { return cell(x, y) & kNear; }
    bool taken(uint32_t x, uint32_t y) const { return cell(x, y) & kTaken; }
    void take(uint32_t x, uint32_t y) { cell(x, y) |= kTaken; }

    const uint32_t x_lo, x_hi, y_lo, y_hi;

private:
    static constexpr uint8_t kNear = 1, kTaken = 2;
    // Takes picture coordinates and does no range check, so callers must stay within the band's
    // bounds.
    uint8_t& cell(uint32_t x, uint32_t y) { return cells_[static_cast<size_t>(y - y_lo) * w_ + (x - x_lo)]; }
    uint8_t cell(uint32_t x, uint32_t y) const { return cells_[static_cast<size_t>(y - y_lo) * w_ + (x - x_lo)]; }
    // Must stay declared before cells_, because members are initialised in declaration order and
    // the size of cells_ is computed from w_.
    uint32_t w_;
    std::vector<uint8_t> cells_;
};

// Flood fill over the four direct neighbours, with an explicit stack so that a large bright area
// cannot exhaust the call stack. Pixels that touch only at a corner land in separate blobs, which
// merge_icon_blobs can join afterwards.
std::vector<IconBlob> find_blobs(RgbaView pic, Band& band, uint8_t thr) {
    std::vector<IconBlob> blobs;
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    auto grows_into = [&](uint32_t x, uint32_t y) {
        return !band.taken(x, y) && brightness(pic.pixel(x, y)) > thr && !band.near(x, y);
    };
    for (uint32_t y = band.y_lo; y <= band.y_hi; ++y)
        for (uint32_t x = band.x_lo; x <= band.x_hi; ++x) {
            if (!grows_into(x, y)) continue;
            IconBlob b{x, y, x, y, 0};
            // Pixels are marked when pushed, not when popped, so none enters the stack twice and
            // count stays the true number of pixels.
            band.take(x, y);
            stack.push_back({x, y});
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                ++b.count;
                b.min_x = std::min(b.min_x, px);
                b.max_x = std::max(b.max_x, px);
                b.min_y = std::min(b.min_y, py);
                b.max_y = std::max(b.max_y, py);
                auto visit = [&](uint32_t nx, uint32_t ny) {
                    if (grows_into(nx, ny)) {
                        band.take(nx, ny);
                        stack.push_back({nx, ny});
                    }
                };
                if (px > band.x_lo) visit(px - 1, py);
                if (px < band.x_hi) visit(px + 1, py);
                if (py > band.y_lo) visit(px, py - 1);
                if (py < band.y_hi) visit(px, py + 1);
            }
            blobs.push_back(b);
        }
    return blobs;
}

// The search of one line: blobs become icon items; the line's items end sorted by key,
// gap icons included. Returns the line's threshold.
uint8_t search_line(RgbaView pic, LineGroup& line, double mh, const std::vector<Rect>& plain_boxes,
                    std::vector<IconBlob>& accepted, std::vector<Rect>& gap_squares) {
    const uint32_t W = pic.width, H = pic.height;
    // Holds plain words only, and is filled before any icon is added. The band's width and the gap
    // tests below rest on these spans; icon-like words are handled by the clash test instead.
    std::vector<std::pair<int64_t, int64_t>> spans;  // word spans (x, x + w) in item order
    for (const auto& it : line.items)
        if (it.is_word()) spans.push_back({it.box.x, it.box.right()});

    // 1. Band.
    const int64_t m3 = static_cast<int64_t>(std::floor(3 * mh));
    // With centre 100 and mh 30 the band runs from row 74 to row 125, both included.
    const int64_t y_lo = static_cast<int64_t>(std::floor(std::max(line.centre - 0.85 * mh, 0.0)));
    const int64_t y_hi = std::min<int64_t>(static_cast<int64_t>(std::floor(line.centre + 0.85 * mh)), int64_t{H} - 1);
    // A line without plain words has no span to measure from and is searched across the whole
    // picture width.
    int64_t x_lo = 0, x_hi = int64_t{W} - 1;
    if (!spans.empty()) {
        int64_t s0 = spans[0].first, e1 = spans[0].second;
        for (auto [s, e] : spans) {
            s0 = std::min(s0, s);
            e1 = std::max(e1, e);
        }
        // Reaches three word heights past the words on both sides: words from 200 to 400 with mh
        // 30 give columns 110 to 490.
        x_lo = std::max<int64_t>(s0 - m3, 0);
        x_hi = std::min<int64_t>(e1 + m3, int64_t{W} - 1);
    }
    const bool band_in_picture = !pic.empty() && y_lo <= y_hi && x_lo <= x_hi;

    // 2.-3. Background level and threshold.
    std::vector<uint8_t> samples;
    // Every second row and third column is enough for a median and cuts the work to about a sixth.
    if (band_in_picture)
        for (int64_t y = y_lo; y <= y_hi; y += 2)
            for (int64_t x = x_lo; x <= x_hi; x += 3)
                samples.push_back(brightness(pic.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y))));
    uint32_t bg = 0;
    if (!samples.empty()) {
        auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
        std::nth_element(samples.begin(), mid, samples.end());
        bg = *mid;
    }
    // The result stays between 220 and 245, so it fits in a byte: a background of 150 gives 230,
    // while one of 20 is raised to 140 and gives 220. Without samples bg is 0 and the result is
    // 220.
    const uint8_t thr = static_cast<uint8_t>(std::min<uint32_t>(std::max<uint32_t>(bg, 140), 165) + 80);

    if (band_in_picture) {
        // 4.-5. Blobs of bright pixels that no plain word covers.
        Band band(static_cast<uint32_t>(x_lo), static_cast<uint32_t>(x_hi), static_cast<uint32_t>(y_lo),
                  static_cast<uint32_t>(y_hi));
        // Takes the plain words of all lines, because a band can reach into the line above or
        // below and its letters must not become blobs.
        for (const Rect& r : plain_boxes) band.mark_near(r);
        std::vector<IconBlob> blobs = find_blobs(pic, band, thr);
        // Has to run before the candidate tests, since size, count and fill are judged on the
        // joined shape and not on its pieces.
        merge_icon_blobs(blobs, mh);

        // 6. Candidates.
        const bool debug = diag_enabled(DiagSwitch::Debug);
        const std::string prefix =
            debug ? "line bg " + std::to_string(bg) + " thr " + std::to_string(thr) + " mh " + fmt("%.0f", mh) + ": "
                  : std::string();
        const int64_t need = static_cast<int64_t>(std::floor(0.2 * mh));
        for (const IconBlob& b : blobs) {
            const uint32_t w = b.width(), h = b.height();
            const std::string where = debug ? "x " + std::to_string(b.min_x) + "-" + std::to_string(b.max_x) + " y " +
                                                  std::to_string(b.min_y) + "-" + std::to_string(b.max_y) + " (" +
                                                  std::to_string(w) + "x" + std::to_string(h) + ")"
                                            : std::string();
            if (b.count < 6) continue;
            if (debug) debug_line("icons", prefix + "blob " + where);
            const double aspect = static_cast<double>(w) / std::max<double>(h, 1);
            // With mh 30 a blob 16 pixels high is dropped and one of 17 goes on, if its width is
            // between 0.6 and 1.8 times its height.
            if (h < 0.55 * mh || h > 2.5 * mh || aspect < 0.6 || aspect > 1.8) continue;
            if (b.min_y == y_lo && b.max_y == y_hi) continue;  // a frame or bar across the band
            const double fill = static_cast<double>(b.count) / (static_cast<double>(w) * h);
            if (debug) debug_line("icons", prefix + "candidate " + where + " fill " + fmt("%.2f", fill));
            if (fill < 0.42 || fill > 0.95) continue;

            // Leaves the middle of the blob by dropping a fifth on each side: a width of 30 loses
            // 6 columns left and right and keeps 18.
            const uint32_t ix0 = b.min_x + w / 5, ix1 = b.max_x - w / 5;  // inclusive
            const uint32_t iy0 = b.min_y + h / 5, iy1 = b.max_y - h / 5;
            uint64_t dark = 0;
            for (uint32_t y = iy0; y <= iy1; ++y)
                for (uint32_t x = ix0; x <= ix1; ++x) dark += brightness(pic.pixel(x, y)) < 110;
            const uint64_t area = std::max<uint64_t>(uint64_t{ix1 - ix0 + 1} * (iy1 - iy0 + 1), 1);
            const double share = static_cast<double>(dark) / static_cast<double>(area);
            if (debug) debug_line("icons", "   dark symbol share " + fmt("%.2f", share));
            // Two ways to pass: enough dark pixels in the middle, 13 of 324 for an 18 by 18 area,
            // or a well-filled blob on a dark background, which needs no dark symbol.
            if (!(static_cast<double>(dark) >= 0.04 * static_cast<double>(area) || (bg <= 59 && fill >= 0.7))) continue;

            int64_t gap_left = kNone, gap_right = kNone;
            bool overlap = false;
            for (auto [s, e] : spans) {
                // e is exclusive, so the left gap is the number of free columns. max_x is
                // inclusive, so the right gap is one more than that: a blob ending at 129 and a
                // word starting at 135 give 6.
                if (e <= b.min_x) gap_left = std::min<int64_t>(gap_left, b.min_x - e);
                if (s >= b.max_x) gap_right = std::min<int64_t>(gap_right, s - b.max_x);
                overlap |= s < b.max_x && e > b.min_x;
            }
            if (debug)
                debug_line("icons", "   gaps left " + std::to_string(gap_left) + " right " + std::to_string(gap_right) +
                                        " (need " + std::to_string(need) + "), overlaps word " +
                                        (overlap ? "true" : "false"));
            // An icon has to stand apart from plain words. With mh 30 the gap must be at least 6
            // on each side; a side without words passes through kNone.
            if (overlap || gap_left < need || gap_right < need) continue;

            // Icons of this line are compared by columns alone. Blobs accepted earlier are
            // compared in both directions, because bands of close lines overlap and the same blob
            // can turn up in both.
            bool clash = false;
            for (const auto& it : line.items)
                clash |= !it.is_word() && b.min_x < it.box.right() && b.max_x > it.box.x;
            for (const IconBlob& o : accepted)
                clash |= b.min_x <= o.max_x && b.max_x >= o.min_x && b.min_y <= o.max_y && b.max_y >= o.min_y;
            if (clash) continue;

            accepted.push_back(b);
            line.items.push_back({b.min_x, -1, {b.min_x, b.min_y, w, h}});
        }
    }

    // 7. Items in reading order.
    auto by_key = [](const LineItem& a, const LineItem& b) { return a.key < b.key; };
    // Blobs were appended at the end, and the gap search below compares neighbouring items, so the
    // order must be settled first.
    std::stable_sort(line.items.begin(), line.items.end(), by_key);

    // 8. Contrasted squares in wide gaps between two words.
    std::vector<LineItem> gap_icons;
    for (size_t i = 0; i + 1 < line.items.size(); ++i) {
        const LineItem& prev = line.items[i];
        const LineItem& next = line.items[i + 1];
        if (!prev.is_word() || !next.is_word() || pic.empty()) continue;
        const int64_t gap = next.box.x - prev.box.right();
        // With mh 30, gaps from 33 to 96 pixels are examined: narrower ones cannot hold the
        // square, wider ones are taken as separation.
        if (gap <= 0 || gap < 1.1 * mh || gap > 3.2 * mh) continue;
        const int64_t side = static_cast<int64_t>(std::floor(1.1 * mh));
        // Centres the square in the gap: a gap of 60 and a side of 33 leave 13 columns before it.
        const int64_t sx = prev.box.right() + (gap - side) / 2;
        const int64_t top = static_cast<int64_t>(std::floor(std::max(line.centre - static_cast<double>(side) / 2, 0.0)));
        // Moves the square up when it would pass the bottom edge; a picture lower than the square
        // puts it at row 0.
        const int64_t sy = std::min<int64_t>(top, int64_t{H} < side ? 0 : int64_t{H} - side);
        if (side < 6 || sx + side > W) continue;
        // A picture lower than the square: samples are clamped to its last row.
        double sum = 0, sq = 0;
        for (int64_t y = sy; y < sy + side; ++y) {
            const uint32_t yy = static_cast<uint32_t>(std::min<int64_t>(y, int64_t{H} - 1));
            for (int64_t x = sx; x < sx + side; ++x) {
                const double v = brightness(pic.pixel(static_cast<uint32_t>(x), yy));
                sum += v;
                sq += v * v;
            }
        }
        const double n = static_cast<double>(side * side), mean = sum / n;
        // Rounding can make the variance of a flat area slightly negative, and the square root
        // would then be NaN, which the comparison below would let through.
        const double sd = std::sqrt(std::max(sq / n - mean * mean, 0.0));
        if (sd < 30) continue;
        const Rect sqr{sx, sy, side, side};
        gap_icons.push_back({sx, -1, sqr});
        gap_squares.push_back(sqr);
    }
    if (!gap_icons.empty()) {
        line.items.insert(line.items.end(), gap_icons.begin(), gap_icons.end());
        std::stable_sort(line.items.begin(), line.items.end(), by_key);
    }
    return thr;
}

// The picture of one icon item: the matching template's, else a cut-out.
std::optional<std::string> icon_payload(RgbaView pic, const Rect& b, const std::vector<Rect>& gap_squares,
                                        uint8_t threshold) {
    auto in_u32 = [](int64_t v) { return v >= 0 && v <= std::numeric_limits<uint32_t>::max(); };
    // The cut-out functions take 32-bit unsigned coordinates, so a box that does not fit is
    // refused before the casts can change it.
    if (!in_u32(b.x) || !in_u32(b.y) || !in_u32(b.w) || !in_u32(b.h)) return std::nullopt;
    const auto ux = static_cast<uint32_t>(b.x), uy = static_cast<uint32_t>(b.y);
    const auto uw = static_cast<uint32_t>(b.w), uh = static_cast<uint32_t>(b.h);
    // PixelRect holds int, so a box beyond that range skips the template match and goes straight
    // to the cut-out.
    if (b.right() <= std::numeric_limits<int>::max() && b.bottom() <= std::numeric_limits<int>::max()) {
        auto candidates = match_game_icon(pic, PixelRect{static_cast<int>(b.x), static_cast<int>(b.y),
                                                          static_cast<int>(b.w), static_cast<int>(b.h)});
        if (candidates)
            if (auto name = accepted_icon_name(*candidates))
                if (auto url = game_icon_by_name(*name)) return url;
    }
    // Gap squares are recognised by their exact rectangle, so items must carry it unchanged. They
    // were picked for contrast and not for brightness, hence the cut by colour difference.
    if (std::find(gap_squares.begin(), gap_squares.end(), b) != gap_squares.end()) {
        // A square that reaches below a low picture fails here and gets no picture, although its
        // samples were clamped earlier.
        if (b.w > 0 && b.h > 0 && b.right() <= pic.width && b.bottom() <= pic.height)
            return isolate_box_foreground(pic, ux, uy, ux + uw, uy + uh);
        return std::nullopt;
    }
    return extract_box_symbol(pic, ux, uy, uw, uh, threshold);
}

}  // namespace

// After a merge into blob i only pairs with i can have changed, and those with an
// earlier partner come first, so the scan resumes there instead of at the start: the
// same merges as restarting from the first pair, without rescanning settled pairs.
void merge_icon_blobs(std::vector<IconBlob>& blobs, double mh) {
    const double lim = 2.5 * mh;
    // Both partners must be within the limit before a merge. A merged blob may exceed it, and from
    // then on takes no further part.
    auto small = [&](const IconBlob& b) { return b.width() <= lim && b.height() <= lim; };
    auto pairs = [&](const IconBlob& i, const IconBlob& j) {
        // Boxes pair when they overlap or nearly touch on both axes: one ending at 50 pairs with
        // one starting at 52, not at 53.
        return small(i) && small(j) && j.min_x <= i.max_x + 2 && i.min_x <= j.max_x + 2 && i.min_y <= j.max_y + 2 &&
               j.min_y <= i.max_y + 2;
    };
    auto merge_into = [&](size_t i, size_t j) {
        IconBlob& a = blobs[i];
        const IconBlob& b = blobs[j];
        a.min_x = std::min(a.min_x, b.min_x);
        a.min_y = std::min(a.min_y, b.min_y);
        a.max_x = std::max(a.max_x, b.max_x);
        a.max_y = std::max(a.max_y, b.max_y);
        a.count += b.count;
        // i is always below j here, so erasing j leaves blob i at its index.
        blobs.erase(blobs.begin() + static_cast<std::ptrdiff_t>(j));
    };
    size_t a = 0;
    while (a < blobs.size()) {
        size_t b = a + 1;
        while (b < blobs.size() && !pairs(blobs[a], blobs[b])) ++b;
        if (b == blobs.size()) {
            ++a;
            continue;
        }
        // a does not advance after a merge, because the grown box may now reach later blobs that
        // did not pair before.
        merge_into(a, b);
        // The grown blob may also reach an earlier one. It is then folded into that one, a follows
        // it down, and k restarts because the box has changed again.
        for (size_t k = 0; k < a;) {
            if (pairs(blobs[k], blobs[a])) {
                merge_into(k, a);
                a = k;
                k = 0;
            } else {
                ++k;
            }
        }
    }
}

bool word_looks_like_icon(const OcrWord& word, RgbaView pic, double mh) {
    const std::u32string t = to_u32(trim(word.text));
    const size_t n = t.size();
    if (is_icon_text_pair(t)) return true;
    // Covers empty text as well as one or two characters, so a bright filled button that was read
    // as nothing still counts.
    if (n < 3 && bright_box_test(word, pic, mh)) return true;
    if (n > 2) return false;
    const double aspect = static_cast<double>(word.w) / std::max<double>(word.h, 1);
    // Height separates a lone symbol from ordinary letters: with mh 30 the word must be at least
    // 33 high, so an "O" of normal size stays text unless the brightness test accepted it.
    if (aspect < 0.6 || aspect > 1.8 || word.h < 1.1 * mh) return false;
    // True for empty text too, so a blank word that passes the shape test counts as an icon.
    const bool no_alnum = std::none_of(t.begin(), t.end(), [](char32_t c) { return is_alphanumeric(c); });
    if (no_alnum || t == U"®" || t == U"©") return true;
    return n == 1 && std::u32string_view(U"08LOQRXox").find(t[0]) != std::u32string_view::npos;
}

LineIcons find_button_icons_in_line(RgbaView pic, const std::vector<OcrWord>& words) {
    LineIcons out;
    if (words.empty()) return out;
    // Taken over all words, icon-like ones included, since this height is needed to tell them
    // apart.
    const double mh = median_word_height(words);

    // 2. Icon-like words and the plain word boxes.
    std::vector<bool> icon_like(words.size());
    std::vector<Rect> plain_boxes;
    for (size_t i = 0; i < words.size(); ++i) {
        icon_like[i] = word_looks_like_icon(words[i], pic, mh);
        if (!icon_like[i]) plain_boxes.push_back(rect_of(words[i]));
    }

    // 3. Lines: engine lines by centre, side-by-side neighbours joined.
    std::vector<uint32_t> line_ids;
    // The ids are collected from the words themselves, so gaps in the numbering do no harm and no
    // group is empty; the centre and extent code relies on that.
    for (const auto& w : words) line_ids.push_back(w.line);
    std::sort(line_ids.begin(), line_ids.end());
    line_ids.erase(std::unique(line_ids.begin(), line_ids.end()), line_ids.end());
    std::vector<LineGroup> groups;
    for (uint32_t id : line_ids) {
        LineGroup g;
        std::vector<double> centres;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i].line != id) continue;
            centres.push_back(static_cast<double>(words[i].y) + 0.5 * words[i].h);
            g.items.push_back({words[i].x, icon_like[i] ? -1 : static_cast<int>(i), rect_of(words[i])});
        }
        std::sort(centres.begin(), centres.end());
        g.centre = centres[centres.size() / 2];
        groups.push_back(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const LineGroup& a, const LineGroup& b) { return a.centre < b.centre; });
    auto extent = [](const LineGroup& g) {
        int64_t s = g.items[0].box.x, e = g.items[0].box.right();
        for (const auto& it : g.items) {
            s = std::min(s, it.box.x);
            e = std::max(e, it.box.right());
        }
        return std::pair{s, e};
    };
    std::vector<LineGroup> lines;
    for (auto& g : groups) {
        // With mh 30, centres less than 15 apart can be one line that was split in two. The joined
        // line keeps the centre of the upper part.
        if (!lines.empty() && std::fabs(g.centre - lines.back().centre) < 0.5 * mh) {
            auto [s1, e1] = extent(lines.back());
            auto [s2, e2] = extent(g);
            // Edges that just touch count as side by side. Groups that share columns stay separate
            // lines, even when their centres are close.
            if (!(s1 < e2 && s2 < e1)) {
                auto& dst = lines.back().items;
                dst.insert(dst.end(), g.items.begin(), g.items.end());
                continue;
            }
        }
        lines.push_back(std::move(g));
    }

    // 4. Search each line.
    std::vector<IconBlob> accepted;
    std::vector<Rect> gap_squares;
    uint8_t threshold = 0;
    for (auto& line : lines) threshold = search_line(pic, line, mh, plain_boxes, accepted, gap_squares);

    // 5. Assembly.
    std::string joined;
    int64_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    bool any = false;
    bool first_piece = true;
    auto piece = [&](const std::string& p) {
        if (!first_piece) joined += ' ';
        joined += p;
        first_piece = false;
    };
    for (const auto& line : lines)
        for (const auto& it : line.items) {
            if (!any) {
                // The box grows before the icon's picture is known, so an item left out below
                // still counts towards it.
                bx0 = it.box.x, by0 = it.box.y, bx1 = it.box.right(), by1 = it.box.bottom();
                any = true;
            } else {
                bx0 = std::min(bx0, it.box.x);
                by0 = std::min(by0, it.box.y);
                bx1 = std::max(bx1, it.box.right());
                by1 = std::max(by1, it.box.bottom());
            }
            if (it.is_word()) {
                piece(words[static_cast<size_t>(it.word)].text);
                continue;
            }
            auto payload = icon_payload(pic, it.box, gap_squares, threshold);
            if (!payload) continue;  // neither a template nor a cut-out: left out
            // The number before the bar is the icon's height relative to the text, with 4 added
            // for the 2-pixel padding above and below in extract_box_symbol: height 41 and mh 30
            // give "1.500|".
            out.icons.push_back(fmt("%.3f", static_cast<double>(it.box.h + 4) / mh) + "|" + *payload);
            // Markers count from 1 and follow the push, so marker n belongs to out.icons[n - 1]; a
            // skipped item uses up no number.
            piece("\u27E6" + std::to_string(out.icons.size()) + "\u27E7");
        }
    out.text = clean_line_text(joined);
    if (any) {
        // Word edges may exceed int, so values are limited to its range and not wrapped.
        auto clamp_int = [](int64_t v) {
            return static_cast<int>(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max()));
        };
        out.box = PixelRect{clamp_int(bx0), clamp_int(by0), clamp_int(bx1 - bx0), clamp_int(by1 - by0)};
    }
    return out;
}

std::optional<PixelRect> find_button_icons_if_any(std::optional<RgbaView> picture, const std::vector<OcrWord>& words) {
    // No picture gives no box. With a picture, the box covers words as well as icons, so it is
    // also set when no icon was found, and is missing only for an empty word list.
    if (!picture) return std::nullopt;
    return find_button_icons_in_line(*picture, words).box;
}

}  // namespace quorin
