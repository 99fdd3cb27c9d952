/*
 * Turns the phone area of a picture into finished line records by running recognition and the
 * later phone steps in a fixed order. Words are read from a crop and grouped there, then the lines
 * are moved to picture coordinates, which the remaining steps use. Styles are measured early
 * because list entries, emoji boxes and panels read the background colour or the label flag from
 * them. The number of disks decides whether the screen is treated as a list. A failed crop or
 * recognition ends the reading with the empty result.
 */
#include "core/phone/line_reading.h"

#include <algorithm>
#include <cstdio>

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/chat/emoji_boxes.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/prepare.h"
#include "core/phone/contact_pictures.h"
#include "core/phone/line_colours.h"
#include "core/phone/line_panel.h"
#include "core/phone/list_entries.h"
#include "core/phone/picture_utils.h"
#include "core/phone/text_slant.h"
#include "core/phone/word_grouping.h"

namespace quorin {
namespace {

// Negative values become 0, as a plain cast would wrap them to huge coordinates.
uint32_t sat(int64_t v) { return v > 0 ? static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)) : 0; }

// The sums are widened so that they can't wrap, and boxes that merely touch don't overlap.
bool overlaps(const OcrWord& a, const OcrWord& b) {
    return static_cast<uint64_t>(a.x) < static_cast<uint64_t>(b.x) + b.w && static_cast<uint64_t>(b.x) < static_cast<uint64_t>(a.x) + a.w &&
           static_cast<uint64_t>(a.y) < static_cast<uint64_t>(b.y) + b.h && static_cast<uint64_t>(b.y) < static_cast<uint64_t>(a.y) + a.h;
}

// One sample in fifty of a 6-pixel grid is blue: bubbles of light text on blue.
bool shows_blue(RgbaView pic, const PixelRect& s) {
    uint64_t n = 0, blue = 0;
    for (int64_t r = 0; r < (static_cast<int64_t>(s.h) + 5) / 6; ++r) {
        for (int64_t c = 0; c < (static_cast<int64_t>(s.w) + 5) / 6; ++c) {
            const int64_t x = s.x + 6 * c, y = s.y + 6 * r;
            if (!inside_picture(pic, x, y)) continue;
            const Rgb p = rgb_at(pic, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            ++n;
            blue += p.b - p.r > 100;
        }
    }
    // Of 400 samples 8 must be blue. With no sample inside the picture the answer is yes, so the
    // extra recognition still runs.
    return n == 0 || 50 * blue >= n;
}

void add_light_on_blue_words(TextRecognizer& recognizer, const RgbaImage& crop, std::vector<OcrWord>& words) {
    auto extra = recognize_prepared_words(recognizer, crop, PrepMode::invert_min);
    if (!extra) return;
    // Marks where the first pass's words end. Words of the second pass are compared with those
    // alone and not with each other, and a failed second pass leaves the list as it was.
    const size_t first = words.size();
    for (OcrWord& w : extra.value()) {
        const std::u32string u = to_u32(w.text);
        if (!std::any_of(u.begin(), u.end(), is_alphanumeric)) continue;
        const bool covered = std::any_of(words.begin(), words.begin() + static_cast<ptrdiff_t>(first),
                                         [&](const OcrWord& o) { return overlaps(o, w); });
        if (!covered) words.push_back(std::move(w));
    }
}

void write_diagnostics(double angle, const std::vector<OcrWord>& words) {
    char turned[64];
    std::snprintf(turned, sizeof turned, "lines turned %.2f\u00B0", angle);
    diag_line("phone", turned);
    for (const OcrWord& w : words)
        diag_line("word", w.text + " line " + std::to_string(w.line) + " at [" + std::to_string(w.x) + ", " +
                              std::to_string(w.y) + ", " + std::to_string(w.w) + ", " + std::to_string(w.h) + "]");
}

// A backward search from position 0 can match nowhere but at the start, which makes this a prefix
// test.
bool starts_with_map_pin(const std::string& text) { return to_lower(text).rfind("map pin", 0) == 0; }

}  // namespace

std::string clean_phone_text(std::string_view text) {
    std::string out;
    size_t start = 0;
    for (;;) {
        // Cutting at single spaces, not at runs of whitespace, lets the text be put together again
        // with its spacing unchanged.
        const size_t end = text.find(' ', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string_view core = piece;
        while (!core.empty() && (core.back() == ',' || core.back() == '.' || core.back() == '!' || core.back() == '?'))
            core.remove_suffix(1);
        // The comparison ignores closing punctuation, but the output keeps it: "0k!!" becomes
        // "Ok!!", while "0kra" stays as it is.
        if (core == "0kay" || core == "0k" || core == "0K") {
            out += 'O';
            out += piece.substr(1);
        } else {
            out += piece;
        }
        if (end == std::string_view::npos) break;
        out += ' ';
        start = end + 1;
    }
    return out;
}

PhoneLinesReading read_phone_lines(TextRecognizer& recognizer, RgbaView picture, PixelRect screen) {
    PhoneLinesReading out;
    if (picture.empty()) return out;
    const double W = picture.width, H = picture.height;
    const int64_t sx = screen.x, sy = screen.y, sw = std::max(screen.w, 0);
    const auto crop = crop_fraction_region(picture, sx / W, sy / H, sw / W, std::max(screen.h, 0) / H);
    if (!crop) return out;
    const uint32_t cw = static_cast<uint32_t>(crop->width()), ch = static_cast<uint32_t>(crop->height());

    auto first = read_words_best_pass(recognizer, *crop);
    if (!first) return out;
    std::vector<OcrWord> words = std::move(first.value().words);
    // Has to come before slant and grouping, so that the added words take part in both.
    if (shows_blue(picture, screen)) add_light_on_blue_words(recognizer, *crop, words);

    out.angle = measure_text_slant(words);
    if (diag_enabled(DiagSwitch::DiskDebug)) write_diagnostics(out.angle, words);

    std::vector<PhoneLine> lines;
    for (PhoneLine& l : group_phone_words(words, cw, ch)) {
        // Lines cut by the crop's top or bottom edge are half read.
        if (!(l.box.y > 4 && static_cast<int64_t>(l.box.y) + l.box.h + 4 < ch)) continue;
        // The edge test above works in crop pixels, so the shift must follow it, and the style
        // measurement after it needs picture pixels.
        l.box.x += static_cast<int>(sx);
        l.box.y += static_cast<int>(sy);
        l.style = measure_line_style(picture, l.box, screen);
        lines.push_back(std::move(l));
    }

    for (PhoneLine& l : lines) {
        if (l.title || !starts_with_map_pin(l.text)) continue;
        l.style.boxed = true;
        l.style.label = false;
        l.style.end = false;
    }

    // A single find doesn't make a list and is dropped here; find_title_disk gets its own chance
    // further down.
    if (find_line_disks(picture, screen, lines) <= 1) {
        for (PhoneLine& l : lines) l.disk.reset();
    } else {
        // Disks are settled first because the next steps pick out entries by them. Badges must be
        // found before finishing, which dissolves the head and body that the badge search reads.
        settle_list_disks(picture, screen, lines);
        mark_highlighted_entry(picture, screen, lines);
        find_entry_badges(picture, screen, lines);
        finish_list_entries(picture, screen, lines);
    }

    const int64_t pad = std::max<int64_t>(8, sw / 20);
    for (PhoneLine& l : lines) {
        if (l.title || l.style.label) continue;
        const int64_t bx = l.box.x, by = l.box.y;
        // An entry with a disk stops at four fifths of the width, where the search area for its
        // badge begins, so a badge isn't looked at as emoji.
        const int64_t right_limit = sx + (l.disk ? 4 * sw / 5 : sw - 4);
        const int64_t left = static_cast<int64_t>(sat(bx - 2));
        // With pad 20, a line at x 50 that is 100 wide is searched from 48 to 210, unless the
        // right limit comes first.
        const int64_t width = bx < 2 ? 0 : std::max<int64_t>(std::min(bx + l.box.w + 3 * pad, right_limit) - (bx - 2), 0);
        const PixelRect region{static_cast<int>(left), static_cast<int>(sat(by - 2)), static_cast<int>(width),
                               static_cast<int>(l.box.h + pad + 4)};
        l.emoji_boxes = find_emoji_boxes(picture, region, l.style.bg, l.style.fg, static_cast<uint32_t>(pad));
    }

    // A status line right under the title (a subtitle such as "online").
    const auto title = std::find_if(lines.begin(), lines.end(), [](const PhoneLine& l) { return l.title; });
    if (title != lines.end()) {
        const int64_t ty = title->box.y, th = title->box.h;
        // Under a title 20 high this drops lines that start less than 26 pixels below its bottom
        // edge and are under 32 high. In list mode finish_list_entries has cleared the title
        // flags, so nothing is dropped.
        std::erase_if(lines, [&](const PhoneLine& l) {
            return !l.title && !l.head_and_body && l.box.y >= ty + th && l.box.y < ty + th + 13 * th / 10 &&
                   l.box.h < 8 * th / 5;
        });
    }

    find_title_disk(picture, screen, lines);
    for (PhoneLine& l : lines) {
        if (l.title || l.style.label || l.disk) continue;
        // Sampled for each line's own rows, so a screen colour that changes from top to bottom is
        // followed.
        const Rgb outside = sample_box_rows(picture, screen, sat(l.box.y), sat(static_cast<int64_t>(l.box.y) + l.box.h));
        l.panel = measure_line_panel(picture, l.box, l.style.bg, outside, screen);
    }

    for (PhoneLine& l : lines) {
        l.text = clean_phone_text(l.text);
        if (l.head_and_body) {
            l.head_and_body->head = clean_phone_text(l.head_and_body->head);
            l.head_and_body->body = clean_phone_text(l.head_and_body->body);
        }
    }
    out.lines = std::move(lines);
    return out;
}

}  // namespace quorin
