/*
 * Builds text blocks from word boxes in two passes, comparing positions and sizes only. Words
 * travel as indices into the caller's list, so a layout is meaningful only next to that same list.
 * group_snapshot_blocks takes finished lines from build_lines, sorted from the top down, hands
 * each to the first paragraph that joins accepts, and lets align_snapshot_text reduce every
 * paragraph to one box, a median line height and an alignment. Nothing is kept between calls.
 */
#include "core/snapshot/grouping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorin {

namespace {

struct Box {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

Box word_box(const OcrWord& w) { return {w.x, w.y, w.x + w.w, w.y + w.h}; }
Box line_box(const WordLine& l) { return {l.left, l.top, l.right, l.bottom}; }

// Height as the tests use it: a box of no height counts as one pixel.
double test_height(const Box& b) { return std::max<double>(1.0, static_cast<double>(b.bottom) - b.top); }

void grow(WordLine& line, const Box& b) {
    line.left = std::min(line.left, b.left);
    line.top = std::min(line.top, b.top);
    line.right = std::max(line.right, b.right);
    line.bottom = std::max(line.bottom, b.bottom);
}

// Symmetric in its two boxes. For heights 20 and 30 the vertical overlap must reach 10, the ratio
// 1.5 passes the 1.6 limit, and the horizontal gap may be up to 75 pixels, 2.5 times the taller
// box.
bool same_line(const Box& a, const Box& b) {
    const double ha = test_height(a), hb = test_height(b);
    const double lo = std::min(ha, hb), hi = std::max(ha, hb);
    const double overlap = static_cast<double>(std::min(a.bottom, b.bottom)) - static_cast<double>(std::max(a.top, b.top));
    if (overlap < 0.5 * lo) return false;
    if (hi / lo > 1.6) return false;
    double distance = 0;
    // The edges are unsigned, so each branch subtracts only where the result cannot be negative;
    // boxes that overlap sideways have distance 0.
    if (a.left >= b.right) distance = static_cast<double>(a.left) - b.right;
    else if (b.left < a.right) distance = 0;
    else distance = static_cast<double>(b.left) - a.right;
    return distance <= 2.5 * hi;
}

std::vector<WordLine> build_lines(const std::vector<OcrWord>& words) {
    std::vector<size_t> order;
    // Words without height are left out here, but the others keep their index in the full list,
    // which is what the layouts carry.
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].h != 0) order.push_back(i);
    auto centre = [&](size_t i) { return words[i].y + words[i].h / 2; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (centre(a) != centre(b)) return centre(a) < centre(b);
        return words[a].x < words[b].x;
    });

    std::vector<WordLine> lines;
    for (size_t i : order) {
        const Box b = word_box(words[i]);
        // The test is against the whole box of the line so far, which grows with each word, so a
        // word can join through the reach of earlier words. The first line that fits wins, not the
        // nearest.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const WordLine& l) { return same_line(b, line_box(l)); });
        if (it != lines.end()) {
            it->words.push_back(i);
            grow(*it, b);
        } else {
            lines.push_back(WordLine{{i}, b.left, b.top, b.right, b.bottom});
        }
    }

    // Lines that grew into each other are merged, the later into the earlier,
    // and the scan starts again.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < lines.size() && !merged; ++i) {
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (!same_line(line_box(lines[j]), line_box(lines[i]))) continue;
                // Taken out before the erase, which shifts the later elements. Since i is below j,
                // lines[i] stays where it is. The scan restarts because the grown box may now meet
                // a line already passed over; each merge removes one line, so the loop ends.
                WordLine later = std::move(lines[j]);
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
                lines[i].words.insert(lines[i].words.end(), later.words.begin(), later.words.end());
                grow(lines[i], line_box(later));
                merged = true;
                break;
            }
        }
    }

    // Words were added by centre height and merges append at the end, so the left-to-right order
    // is only established here.
    for (WordLine& l : lines)
        std::stable_sort(l.words.begin(), l.words.end(), [&](size_t a, size_t b) { return words[a].x < words[b].x; });
    // joins compares a line with the last one added to a paragraph, so it relies on lines arriving
    // from the top down.
    std::stable_sort(lines.begin(), lines.end(), [](const WordLine& a, const WordLine& b) {
        if (a.top != b.top) return a.top < b.top;
        return a.left < b.left;
    });
    return lines;
}

struct Paragraph {
    std::vector<WordLine> lines;
    uint32_t left = 0, right = 0;
};

bool joins(const Paragraph& p, const WordLine& l) {
    const Box last = line_box(p.lines.back()), line = line_box(l);
    const double hl = test_height(last), t = test_height(line);
    const double gap = static_cast<double>(line.top) - static_cast<double>(last.bottom);
    if (gap < -0.3 * hl || gap > 0.8 * hl) return false;
    if (std::max(t, hl) / std::min(t, hl) > 1.35) return false;
    // The spans must truly overlap; merely touching edges do not count.
    if (std::min(line.right, p.right) <= std::max(line.left, p.left)) return false;
    const double left_diff = std::fabs(static_cast<double>(line.left) - p.left);
    const double centre_diff = std::fabs((static_cast<double>(line.left) + line.right) / 2.0 -
                                         (static_cast<double>(p.left) + p.right) / 2.0);
    return left_diff <= 1.5 * hl || centre_diff <= 1.5 * hl;
}

}  // namespace

SnapshotBlockLayout align_snapshot_text(const std::vector<WordLine>& paragraph) {
    SnapshotBlockLayout out;
    out.align = "left";
    if (paragraph.empty()) return out;
    uint32_t left = std::numeric_limits<uint32_t>::max(), top = left, right = 0, bottom = 0;
    std::vector<uint32_t> heights;
    for (const WordLine& l : paragraph) {
        left = std::min(left, l.left);
        top = std::min(top, l.top);
        right = std::max(right, l.right);
        bottom = std::max(bottom, l.bottom);
        heights.push_back(l.bottom - l.top);
        out.words.insert(out.words.end(), l.words.begin(), l.words.end());
    }
    out.x = left;
    out.y = top;
    out.w = right - left;
    out.h = bottom - top;
    out.lines = paragraph.size();
    std::sort(heights.begin(), heights.end());
    // Heights 18, 20, 22, 30 give index 2, so 22.
    out.line_h = heights[heights.size() / 2];
    if (paragraph.size() >= 2) {
        uint32_t lo_left = std::numeric_limits<uint32_t>::max(), hi_left = 0;
        double lo_centre = std::numeric_limits<double>::infinity(), hi_centre = -lo_centre;
        for (const WordLine& l : paragraph) {
            lo_left = std::min(lo_left, l.left);
            hi_left = std::max(hi_left, l.left);
            const double c = (static_cast<double>(l.left) + l.right) / 2.0;
            lo_centre = std::min(lo_centre, c);
            hi_centre = std::max(hi_centre, c);
        }
        // Centred means the left edges wander more than the centres. Lefts 100 and 140 with
        // centres 200 and 201 give 40 > 1 + 2, so "center". A single line has nothing to compare
        // and stays "left".
        if (static_cast<double>(hi_left - lo_left) > (hi_centre - lo_centre) + 2.0) out.align = "center";
    }
    return out;
}

std::vector<SnapshotBlockLayout> group_snapshot_blocks(const std::vector<OcrWord>& words) {
    std::vector<Paragraph> paragraphs;
    for (WordLine& line : build_lines(words)) {
        auto it = std::find_if(paragraphs.begin(), paragraphs.end(), [&](const Paragraph& p) { return joins(p, line); });
        if (it == paragraphs.end()) {
            // Starts without lines; the push below fills it before the next joins call reads its
            // last line.
            paragraphs.push_back(Paragraph{{}, line.left, line.right});
            it = paragraphs.end() - 1;
        } else {
            it->left = std::min(it->left, line.left);
            it->right = std::max(it->right, line.right);
        }
        it->lines.push_back(std::move(line));
    }
    std::vector<SnapshotBlockLayout> out;
    out.reserve(paragraphs.size());
    for (const Paragraph& p : paragraphs) out.push_back(align_snapshot_text(p.lines));
    return out;
}

}  // namespace quorin
