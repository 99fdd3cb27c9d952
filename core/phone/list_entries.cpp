/*
 * Completes the lines of a list screen once their disks are settled: a line with a disk becomes an
 * entry with name and text, and any other line becomes a label. At most one entry keeps an outline
 * colour, which marks it as highlighted. Small marks are looked for at the right of entries and in
 * front of labels, and stored relative to the line's box. The badge search must run before
 * finishing, since it reads the head and body that finishing takes apart.
 */
#include "core/phone/list_entries.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/base/unicode.h"
#include "core/phone/contact_pictures.h"
#include "core/phone/line_colours.h"

namespace quorin {
namespace {

bool mostly_dark(RgbaView pic, const PixelRect& m) {
    const int64_t W = pic.width, H = pic.height;
    const int64_t x0 = std::max(m.x, 0), y0 = std::max(m.y, 0);
    const int64_t xe = std::min<int64_t>(x0 + m.w, W), ye = std::min<int64_t>(y0 + m.h, H);
    int64_t sampled = 0, dark = 0;
    for (int64_t y = y0; y < ye; y += 2)
        for (int64_t x = x0; x < xe; x += 2) {
            const Rgb c = rgb_at(pic, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            ++sampled;
            // Dark means that the channels average below 70; more than half of the samples must be
            // dark.
            dark += c.r + c.g + c.b < 210;
        }
    return sampled > 0 && 2 * dark > sampled;
}

// Icons and counters are small, roughly square and not a dark photo.
bool is_mark(RgbaView pic, const PixelRect& m) {
    // Neither side may exceed 1.6 times the other: 16 by 10 passes, 17 by 10 doesn't.
    return m.w >= 8 && m.h >= 8 && 10 * m.w <= 16 * m.h && 10 * m.h <= 16 * m.w && !mostly_dark(pic, m);
}

// Offsets can be negative, as for an icon left of its text.
LineOffsetBox relative(const PixelRect& m, const PixelRect& box) {
    return {m.x - box.x, m.y - box.y, static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h)};
}

int sat(int64_t v) { return v > 0 ? static_cast<int>(std::min<int64_t>(v, INT32_MAX)) : 0; }

size_t alnum_count(std::string_view text) {
    const std::u32string u = to_u32(text);
    return static_cast<size_t>(std::count_if(u.begin(), u.end(), is_alphanumeric));
}

}  // namespace

void mark_highlighted_entry(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines) {
    std::optional<size_t> best;
    std::optional<EdgeProbe> best_probe;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].disk) continue;
        const auto probe = probe_line_edges(picture, lines[i].box, lines[i].style.bg, screen);
        if (!probe) continue;
        // The smallest sum wins, because a highlight around one row ends sooner above and below
        // the text than plain screen does. On a tie the earlier line stays.
        if (!best_probe || static_cast<int32_t>(probe->distance) < static_cast<int32_t>(best_probe->distance)) {
            best = i;
            best_probe = probe;
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].disk) continue;
        if (best && i == *best) lines[i].style.edge = best_probe->colour;
        else lines[i].style.edge.reset();
    }
}

void find_entry_badges(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines) {
    const int64_t sx = screen.x, sw = std::max(screen.w, 0);
    for (PhoneLine& l : lines) {
        if (!l.disk) continue;
        const PixelRect& b = l.box;
        // The badge is sought beside the upper text row, which is the whole box when the body is
        // empty and half of it otherwise. A box 40 high gives a region from 5 above its top to 20
        // below it.
        const int64_t hh = l.head_and_body && l.head_and_body->body.empty() ? b.h : b.h / 2;
        const int64_t q = hh / 4;
        const int64_t x = sx + 4 * sw / 5;
        const PixelRect region{static_cast<int>(x), sat(b.y - q), sat(sx + sw - (x + sw / 40)), static_cast<int>(q + hh)};
        const auto m = find_mark_box(picture, region, l.style.bg, 40);
        if (m && is_mark(picture, *m)) l.badge = relative(*m, b);
        else l.badge.reset();
    }
}

void finish_list_entries(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines) {
    const int64_t sx = screen.x;
    for (PhoneLine& l : lines) {
        l.style.end = false;
        l.title = false;
        const PixelRect b = l.box;
        if (l.disk) {
            if (l.head_and_body) {
                l.name = l.head_and_body->head;
                l.text = l.head_and_body->body;
                l.head_and_body.reset();
            }
            // A blank name counts as missing, which lets keys_match fall back on the text alone.
            if (l.name && trim(*l.name).empty()) l.name.reset();
            l.style.label = false;
            continue;
        }
        l.name.reset();
        l.style.label = true;
        const auto words = split_whitespace(l.text);
        PixelRect icon;
        bool room = true;
        if (words.size() >= 2 && alnum_count(words.front()) < 2) {
            // The first "word" was the icon in front of the text.
            std::string rest;
            for (size_t i = 1; i < words.size(); ++i) {
                if (!rest.empty()) rest += ' ';
                rest += words[i];
            }
            l.text = std::move(rest);
            // The box still includes the misread icon, so the search starts just before it: for a
            // height of 20, 10 to the left and 5 above, 40 wide and 30 high.
            icon = {static_cast<int>(std::max<int64_t>(sat(b.x - b.h / 2), sx)), sat(b.y - b.h / 4), 2 * b.h, b.h + b.h / 2};
        } else {
            // Here the icon lies outside the box. For a height of 20 the search starts 40 to the
            // left and ends 3 pixels before the text, which keeps the first letter out.
            icon = {static_cast<int>(std::max<int64_t>(sat(b.x - 2 * b.h), sx)), sat(b.y - b.h / 4), 2 * b.h - 3,
                    b.h + b.h / 2};
            // Without this much space between the screen's edge and the text, no icon is looked
            // for.
            room = sx + 3 * b.h / 2 < b.x;
        }
        const auto m = room ? find_mark_box(picture, icon, l.style.bg, 40) : std::nullopt;
        if (m && is_mark(picture, *m)) l.badge = relative(*m, b);
        else l.badge.reset();
    }
}

}  // namespace quorin
