/*
 * Attaches contact pictures to the lines read from a phone screen and brings them to one common
 * size. A line's disk changes meaning on the way: find_line_disks stores raw offsets of the
 * picture's right and lower edge, and settle_list_disks needs exactly those and replaces them with
 * the offsets of an upper left corner and a side length. find_title_disk writes that final form
 * directly, so it belongs after the settling. Settling can also remove lines from the list, so
 * indexes into it do not survive that step.
 */
#include "core/phone/contact_pictures.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/phone/avatar.h"
#include "core/phone/line_colours.h"
#include "core/phone/picture_utils.h"

namespace quorin {
namespace {

// Needs at least one value, since an empty vector would be read out of range. With an even count
// it takes the upper of the two middle values: 3, 5, 8, 9 gives 8.
template <typename T>
T upper_median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Clamps instead of wrapping, so a box that begins above the picture gives row 0 and not a huge
// one.
uint32_t u32(int64_t v) { return v > 0 ? static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)) : 0; }

// First and last index with a count above 2, bridging up to six weak ones.
std::optional<std::pair<uint32_t, uint32_t>> strong_span(const std::vector<uint32_t>& counts) {
    size_t first = 0;
    while (first < counts.size() && counts[first] <= 2) ++first;
    if (first == counts.size()) return std::nullopt;
    size_t last = first;
    for (size_t i = first + 1; i < counts.size(); ++i) {
        // With the last strong index at 10, a strong one at 17 is still joined because 11 to 16
        // are six weak ones; if 17 is weak too, the span ends at 10.
        if (counts[i] > 2) last = i;
        else if (i > last + 6) break;
    }
    return std::pair{static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
}

bool blue_background(const PhoneLine& l) { return l.style.bg.b - l.style.bg.r > 100; }

// The walk left of a line may run off the screen into the phone's frame, which
// is dark and round enough to pass for a picture: only pictures centred on the
// screen count.
std::optional<DiskMeasure> measure_on_screen(RgbaView picture, const PixelRect& screen, int32_t start_x, int32_t row,
                                             Rgb a, Rgb b, int32_t expect) {
    // Walks left for at most twice the expected size. The centre must lie at or right of the
    // screen's left edge and before its right edge.
    auto m = measure_disk(picture, start_x, row, a, b, expect, -1, 2 * expect);
    if (m && (m->cx < screen.x || static_cast<int64_t>(m->cx) >= static_cast<int64_t>(screen.x) + screen.w)) return std::nullopt;
    return m;
}

size_t word_count(const std::string& text) { return split_whitespace(text).size(); }

PixelRect doubled_height(const PixelRect& b) { return {b.x, b.y, b.w, 2 * b.h}; }

}  // namespace

// Counts, for each column and row of the region, the pixels further than `threshold` from the
// colour, then takes the strong span of both counts. The two spans are found independently, so the
// box encloses the marks without proving that they are connected.
std::optional<PixelRect> find_mark_box(RgbaView picture, PixelRect region, Rgb colour, uint32_t threshold) {
    if (picture.empty()) return std::nullopt;
    const int64_t W = picture.width, H = picture.height;
    const int64_t rx = std::max(region.x, 0), ry = std::max(region.y, 0);
    const int64_t cw = rx >= W ? 0 : std::min<int64_t>(std::max(region.w, 0), W - rx);
    const int64_t ch = ry >= H ? 0 : std::min<int64_t>(std::max(region.h, 0), H - ry);
    if (cw == 0 || ch == 0) return std::nullopt;
    std::vector<uint32_t> cols(static_cast<size_t>(cw), 0), rows(static_cast<size_t>(ch), 0);
    for (int64_t r = 0; r < ch; ++r)
        for (int64_t c = 0; c < cw; ++c)
            if (channel_distance(rgb_at(picture, static_cast<uint32_t>(rx + c), static_cast<uint32_t>(ry + r)), colour) >
                static_cast<int>(threshold)) {
                ++cols[static_cast<size_t>(c)];
                ++rows[static_cast<size_t>(r)];
            }
    const auto cs = strong_span(cols), rs = strong_span(rows);
    if (!cs || !rs) return std::nullopt;
    const auto [c0, c1] = *cs;
    const auto [r0, r1] = *rs;
    // Spans of fewer than five columns or rows are dropped as specks.
    if (c1 <= c0 + 3 || r1 <= r0 + 3) return std::nullopt;
    // Adds a margin of two pixels per side: columns 10 to 29 are 20 wide, and the box starts at 8
    // with width 24. Close to the picture's edge the start moves back only as far as 0.
    const int64_t x = rx + c0 - std::min<int64_t>(rx + c0, 2), y = ry + r0 - std::min<int64_t>(ry + r0, 2);
    return PixelRect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(c1 - c0 + 5), static_cast<int>(r1 - r0 + 5)};
}

size_t find_line_disks(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines) {
    size_t found = 0;
    for (PhoneLine& l : lines) {
        // Old results are cleared before any line is skipped, so a second pass over the same lines
        // leaves no stale picture behind.
        l.disk.reset();
        if (blue_background(l) || is_mostly_blue(picture, l.box)) continue;  // own messages carry no picture
        // Only lines that were split into head and body or marked as a name are searched here;
        // settle_list_disks gives others a second chance.
        if (!l.head_and_body && !l.name) continue;
        l.disk = find_avatar_left_of_box(picture, l.box, l.style.bg, screen);
        found += l.disk.has_value();
    }
    return found;
}

void settle_list_disks(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines) {
    const int64_t sx = screen.x, sy = screen.y, sw = std::max(screen.w, 0), sh = std::max(screen.h, 0);

    std::vector<int64_t> xs;
    std::vector<DiskBox> raws;
    for (const PhoneLine& l : lines)
        if (l.disk) {
            xs.push_back(l.box.x);
            raws.push_back(*l.disk);
        }
    // Without a single raw find there is no column or size to compare with, so the lines stay as
    // they are, and none is removed.
    if (raws.empty()) return;
    const int64_t mx = upper_median(xs);
    std::stable_sort(raws.begin(), raws.end(), [](const DiskBox& a, const DiskBox& b) { return a.size < b.size; });
    // Takes the whole find of middle size instead of separate medians, so its offsets and its size
    // belong to the same picture.
    const DiskBox common = raws[raws.size() / 2];
    const int64_t ms = common.size;

    std::vector<bool> own(lines.size());
    // Remembers which lines have a find of their own. A line that borrows the common one stays
    // false, so its offsets are not counted as evidence further down.
    for (size_t i = 0; i < lines.size(); ++i) own[i] = lines[i].disk.has_value();

    // Second chance: a line in the pictures' column that missed its own.
    const int64_t tol = sw / 30;
    for (size_t i = 0; i < lines.size(); ++i) {
        PhoneLine& l = lines[i];
        // The column tolerance is a thirtieth of the screen width: 13 pixels on a screen 390 wide.
        if (l.disk || std::abs(l.box.x - mx) > tol) continue;
        const PixelRect& b = l.box;
        if (l.head_and_body || l.name) {
            l.disk = common;
            continue;
        }
        // A line not yet known as a contact must have at most four words to be tried, and it gets
        // a picture only if one is really found beside it.
        if (word_count(l.text) > 4) continue;
        const Rgb around = sample_box_rows(picture, screen, u32(b.y), u32(static_cast<int64_t>(b.y) + 2 * b.h));
        std::optional<DiskBox> raw;
        // Measures at the lower edge of the text box, then converts centre and diameter to the raw
        // form. With the centre at 60, size 40 and the box at x 100, the right edge is 80 and dx
        // is -20.
        if (auto m = measure_on_screen(picture, screen, b.x, b.y + b.h, l.style.bg, around, static_cast<int32_t>(ms))) {
            raw = DiskBox{static_cast<int32_t>(m->cx + static_cast<int32_t>(m->size / 2) - b.x),
                          static_cast<int32_t>(m->cy + static_cast<int32_t>(m->size / 2) - b.y), m->size};
        } else {
            raw = find_avatar_left_of_box(picture, doubled_height(b), l.style.bg, screen);
        }
        if (!raw) continue;
        l.disk = raw;
        own[i] = true;
        // A picture beside the line makes it a contact entry: its text becomes the head, and the
        // body stays empty.
        l.head_and_body = HeadAndBody{l.text, ""};
        const int64_t pw = std::min<int64_t>(std::max<int64_t>(sx + sw - b.x, 0), 55 * sw / 100);
        const PixelRect below{b.x, b.y + b.h + b.h / 5, static_cast<int>(pw), 7 * b.h / 5};
        const auto p = find_mark_box(picture, below, l.style.bg, 70);
        // Anything wider than four times its height is more like a row of text than a compact mark
        // and is not kept.
        if (p && p->w <= 4 * p->h)
            l.preview = LineOffsetBox{p->x - b.x, p->y - b.y, static_cast<uint32_t>(p->w), static_cast<uint32_t>(p->h)};
        else
            l.preview.reset();
    }

    std::vector<int64_t> own_offsets;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].disk && own[i]) own_offsets.push_back(-static_cast<int64_t>(lines[i].disk->dx));
    // G is the usual distance from a line's left edge back to its picture's right edge. The sign
    // is turned because dx is negative for a picture left of the text.
    const int64_t G = own_offsets.empty() ? ms / 4 : upper_median(own_offsets);

    // Measure every picture once more on its line's own row; their common size wins.
    std::vector<std::optional<DiskMeasure>> measured(lines.size());
    std::vector<int64_t> rows(lines.size(), 0);
    std::vector<uint32_t> diameters;
    for (size_t i = 0; i < lines.size(); ++i) {
        const PhoneLine& l = lines[i];
        if (!l.disk) continue;
        const PixelRect& b = l.box;
        const bool short_text = l.text.empty() || (l.head_and_body && l.head_and_body->body.empty());
        // The row should pass near the picture's middle. Without body text the box covers only the
        // upper line, so for a height of 20 the row is 22 below its top; with a body it is 10.
        rows[i] = short_text ? 11 * b.h / 10 : b.h / 2;
        const Rgb around = sample_box_rows(picture, screen, u32(b.y), u32(static_cast<int64_t>(b.y) + b.h));
        measured[i] = measure_on_screen(picture, screen, b.x, static_cast<int32_t>(b.y + rows[i]), l.style.bg, around,
                                        static_cast<int32_t>(ms));
        if (measured[i]) diameters.push_back(measured[i]->size);
    }
    // The common side is 23/20 of the median diameter, so 40 becomes 46 and leaves a small margin
    // around the disk.
    const int64_t S = diameters.empty() ? 0 : 23 * static_cast<int64_t>(upper_median(diameters)) / 20;

    for (size_t i = 0; i < lines.size(); ++i) {
        PhoneLine& l = lines[i];
        if (!l.disk) continue;
        const PixelRect& b = l.box;
        if (measured[i]) {
            // Centres the common square on the measured middle: with cx 60, the box at x 100 and S
            // 46, dx is 60 - 123 = -63.
            l.disk = DiskBox{static_cast<int32_t>(measured[i]->cx - (b.x + S / 2)),
                             static_cast<int32_t>(measured[i]->cy - (b.y + S / 2)), static_cast<uint32_t>(S)};
        } else {
            // When the new measurement failed, the square is built from the raw right and lower
            // edge, or from G and the chosen row for a borrowed picture. With ms 40 and R -20, dx
            // is -64 and the size 48, which leaves 4 pixels on each side.
            const int64_t R = own[i] ? l.disk->dx : -G;
            const int64_t cy = own[i] ? l.disk->dy - ms / 2 : rows[i];
            l.disk = DiskBox{static_cast<int32_t>(R - ms - ms / 10), static_cast<int32_t>(cy - ms / 2 - ms / 10),
                             static_cast<uint32_t>(ms + 2 * (ms / 10))};
        }
    }

    // Removes the whole line when its picture sticks out above or below the screen by more than a
    // sixth of its size, 8 pixels for a size of 48. Lines without a picture are kept. This relies
    // on dy already being the upper edge.
    std::erase_if(lines, [&](const PhoneLine& l) {
        if (!l.disk) return false;
        const int64_t top = static_cast<int64_t>(l.box.y) + l.disk->dy, size = l.disk->size;
        return top < sy - size / 6 || top + size > sy + sh + size / 6;
    });
}

void find_title_disk(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines) {
    if (lines.empty()) return;
    // A picture on a line that is not a title means the screen shows a list, where the first line
    // is not taken for a heading.
    if (std::any_of(lines.begin(), lines.end(), [](const PhoneLine& l) { return l.disk && !l.title; })) return;
    PhoneLine& first = lines.front();
    const PixelRect& b = first.box;
    const int64_t sx = screen.x, sy = screen.y, sw = std::max(screen.w, 0), sh = std::max(screen.h, 0);
    // A title must start in the top ninth of the screen, above row 100 on a screen 900 high at the
    // top of the picture, and have no body and at most five words.
    if (!(b.y < sy + sh / 9) || first.head_and_body || word_count(first.text) > 5) return;
    // Set before the picture is looked for, so the line counts as the title even when none is
    // found.
    first.title = true;
    if (first.disk) return;
    const Rgb around = sample_box_rows(picture, screen, u32(b.y), u32(static_cast<int64_t>(b.y) + b.h));
    const int64_t after = static_cast<int64_t>(b.x) + b.w;
    // Searches to the right of the text, up to the screen's edge, for a disk about twice the line
    // height and at least 20 pixels.
    const auto m = measure_disk(picture, static_cast<int32_t>(after), b.y + b.h / 2, first.style.bg, around,
                                2 * std::max(10, b.h), 1, static_cast<int32_t>(std::max<int64_t>(sx + sw - after, 0)));
    if (!m) return;
    // Half of the enlarged side, matching the 23/20 used for list pictures: a diameter of 40 gives
    // 23 here and a side of 46 below.
    const int64_t half = 23 * static_cast<int64_t>(m->size) / 40;
    first.disk = DiskBox{static_cast<int32_t>(m->cx - half - b.x), static_cast<int32_t>(m->cy - half - b.y),
                         static_cast<uint32_t>(23 * static_cast<int64_t>(m->size) / 20)};
}

}  // namespace quorin
