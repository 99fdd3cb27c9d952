/*
 * Turns the pixels of a chat panel into a speaker name, message text, colours and boxes for
 * avatar, badge and emoji. read_chat_panel() crops the panel, has the recognizer read it, groups
 * the words into rows, decides whether the first row is a name, and then puts numbered markers for
 * the emoji boxes among the words. Word positions are relative to the panel, while rectangles and
 * frame reads use frame pixels, so px and py are added or subtracted at each crossing. Text that
 * does not look like English gives no reading.
 */
#include "core/chat/chat_reading.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/chat/emoji_boxes.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "core/ocr/top_rows.h"

namespace quorin {
namespace {

using Row = std::vector<OcrWord>;

// Both marks take three bytes in UTF-8; without_markers() steps over either by the size of the
// first.
constexpr std::string_view kMarkOpen = "\u27E6", kMarkClose = "\u27E7";

// Negative values become 0, so subtractions done in int64_t cannot wrap to huge coordinates.
uint32_t sat(int64_t v) { return v > 0 ? static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)) : 0; }

size_t alnum_count(std::string_view text) {
    const std::u32string u = to_u32(text);
    return static_cast<size_t>(std::count_if(u.begin(), u.end(), is_alphanumeric));
}

bool is_upper_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || is_upper(c); }

std::optional<RgbaImage> crop_frame_rect(RgbaView frame, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
    const double W = frame.width, H = frame.height;
    return crop_fraction_region(frame, x / W, y / H, w / W, h / H);
}

Result<std::vector<OcrWord>> read_words(TextRecognizer& recognizer, const RgbaImage& picture) {
    auto r = read_words_best_pass(recognizer, picture);
    if (!r) return Error{r.error()};
    return std::move(r.value().words);
}

struct Box {
    // Inverted start values let the first add() set all four edges; widths and heights mean
    // nothing until then.
    uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
    void add(const OcrWord& w) {
        x0 = std::min<uint64_t>(x0, w.x);
        y0 = std::min<uint64_t>(y0, w.y);
        x1 = std::max<uint64_t>(x1, static_cast<uint64_t>(w.x) + w.w);
        y1 = std::max<uint64_t>(y1, static_cast<uint64_t>(w.y) + w.h);
    }
    bool empty() const { return x0 == UINT64_MAX; }
};

// Words are taken by rising centre and compared with the first word of the current row, not the
// latest, so a slanting line cannot drag the row downwards. A first word with y = 10 and h = 21
// accepts centres up to 30; a centre of 31 opens a new row.
std::vector<Row> rows_by_centre(std::vector<OcrWord> words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const OcrWord& a, const OcrWord& b) { return word_center_y(a) < word_center_y(b); });
    std::vector<Row> rows;
    for (OcrWord& w : words) {
        if (!rows.empty()) {
            const OcrWord& f = rows.back().front();
            if (static_cast<uint64_t>(word_center_y(w)) <= static_cast<uint64_t>(f.y) + 2 * (f.h / 2)) {
                rows.back().push_back(std::move(w));
                continue;
            }
        }
        rows.push_back({std::move(w)});
    }
    for (Row& r : rows)
        std::stable_sort(r.begin(), r.end(), [](const OcrWord& a, const OcrWord& b) { return a.x < b.x; });
    return rows;
}

// Stray glyphs at the ends of the name row (a bullet, a one-letter misread icon).
void trim_first_row(Row& row) {
    while (row.size() >= 2 && alnum_count(row.front().text) <= 1) row.erase(row.begin());
    while (row.size() >= 2 && alnum_count(row.back().text) <= 1) row.pop_back();
}

// Peels everything but letters, numbers and apostrophes from both ends of each word, leaving the
// inside alone: "*Anna-Lee:" gives "Anna-Lee".
std::string stripped_name(const Row& row) {
    std::string joined;
    for (const OcrWord& w : row) {
        const std::u32string u = to_u32(w.text);
        auto keep = [](char32_t c) { return is_alphanumeric(c) || c == U'\''; };
        size_t a = 0, b = u.size();
        while (a < b && !keep(u[a])) ++a;
        while (b > a && !keep(u[b - 1])) --b;
        if (!joined.empty()) joined += ' ';
        joined += to_utf8(std::u32string_view(u).substr(a, b - a));
    }
    return trim(joined);
}

// A name has at most four words, none of the marks ! , . ? and an upper-case first character.
// "Hello, Anna" fails on the comma, and scripts without case fail too.
bool is_speaker_name(const std::string& name) {
    if (split_whitespace(name).size() > 4) return false;
    if (name.find_first_of("!,.?") != std::string::npos) return false;
    const std::u32string u = to_u32(name);
    return !u.empty() && is_upper_letter(u.front());
}

// Samples every third pixel in both directions and takes the median of the light ones, which
// leaves out text and strong colours. The limits match those of is_light() in the panel search.
Rgb panel_background(RgbaView frame, uint32_t px, uint32_t py, uint32_t pw, uint32_t ph) {
    std::vector<Rgb> samples;
    const uint64_t xe = std::min<uint64_t>(static_cast<uint64_t>(px) + pw, frame.width);
    const uint64_t ye = std::min<uint64_t>(static_cast<uint64_t>(py) + ph, frame.height);
    for (uint64_t y = py; y < ye; y += 3) {
        for (uint64_t x = px; x < xe; x += 3) {
            const Rgb c = rgb_at(frame, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            const int m = channel_min(c), s = channel_spread(c);
            if ((m >= 140 && s < 26) || (m >= 195 && s < 61)) samples.push_back(c);
        }
    }
    return chat_median_rgb(samples);
}

std::string marker_text(size_t k) { return std::string(kMarkOpen) + std::to_string(k) + std::string(kMarkClose); }

// The marker joins the first row whose height, widened by 4 pixels each way, holds its centre.
// Otherwise it becomes a row of its own before the first row that starts lower, so the rows must
// already run from top to bottom.
void place_marker(std::vector<Row>& rows, OcrWord marker) {
    const uint64_t c = word_center_y(marker);
    for (Row& row : rows) {
        Box b;
        for (const OcrWord& w : row) b.add(w);
        if (c + 4 >= b.y0 && c <= b.y1 + 4) {
            const auto at =
                std::find_if(row.begin(), row.end(), [&](const OcrWord& w) { return w.x > marker.x; });
            row.insert(at, std::move(marker));
            return;
        }
    }
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
        Box b;
        for (const OcrWord& w : row) b.add(w);
        return b.y0 > c;
    });
    rows.insert(at, Row{std::move(marker)});
}

std::string row_text(const Row& row) {
    const bool markers_only = std::all_of(row.begin(), row.end(), [](const OcrWord& w) {
        return std::string_view(w.text).substr(0, kMarkOpen.size()) == kMarkOpen;
    });
    if (!markers_only) return words_to_line_text(row);
    std::string out;
    for (const OcrWord& w : row) {
        if (!out.empty()) out += ' ';
        out += w.text;
    }
    return out;
}

// Drops the message's own ASCII digits along with the marker numbers, so the result serves for
// judging the text, not for showing it: "Room 5" becomes "Room ".
std::string without_markers(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, kMarkOpen.size()) == kMarkOpen || text.substr(i, kMarkClose.size()) == kMarkClose) {
            i += kMarkOpen.size();
        } else if (text[i] >= '0' && text[i] <= '9') {
            ++i;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

// Each channel has its own median, so the result need not be one of the input colours: pure red,
// green and blue give black. An even count takes the upper middle, index 2 of 4, and no samples
// give a default Rgb.
Rgb chat_median_rgb(std::vector<Rgb>& colours) {
    const size_t n = colours.size();
    if (n == 0) return {};
    std::array<uint8_t, 3> out{};
    std::vector<uint8_t> ch(n);
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < n; ++i) ch[i] = k == 0 ? colours[i].r : k == 1 ? colours[i].g : colours[i].b;
        std::nth_element(ch.begin(), ch.begin() + static_cast<ptrdiff_t>(n / 2), ch.end());
        out[k] = ch[n / 2];
    }
    return {out[0], out[1], out[2]};
}

Rgb text_colour_in_rect(RgbaView frame, PixelRect rect) {
    std::vector<Rgb> dark;
    if (!frame.empty()) {
        const uint64_t x0 = static_cast<uint64_t>(std::max(rect.x, 0)), y0 = static_cast<uint64_t>(std::max(rect.y, 0));
        const uint64_t x1 = std::min<uint64_t>(x0 + std::max(rect.w, 0), frame.width);
        const uint64_t y1 = std::min<uint64_t>(y0 + std::max(rect.h, 0), frame.height);
        for (uint64_t y = y0; y < y1; ++y)
            for (uint64_t x = x0; x < x1; ++x) {
                const Rgb c = rgb_at(frame, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                if (channel_max(c) < 110) dark.push_back(c);
            }
    }
    if (dark.empty()) return {};
    // Glyph edges blend into the background, so only the darkest third is kept: 30 dark pixels
    // leave 10, and 1 or 2 leave 1.
    std::stable_sort(dark.begin(), dark.end(), [](Rgb a, Rgb b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
    dark.resize(std::max<size_t>(1, dark.size() / 3));
    return chat_median_rgb(dark);
}

// Searches the right fifth of the panel around the name row: with pw = 300 the columns run from px
// + 240 to px + 297. The result is the box around all strongly coloured pixels there, so a second
// coloured object in the band widens it.
std::optional<PixelRect> find_chat_badge(RgbaView frame, PixelRect panel, uint32_t band_bottom) {
    if (frame.empty()) return std::nullopt;
    const uint64_t px = static_cast<uint64_t>(std::max(panel.x, 0)), py = static_cast<uint64_t>(std::max(panel.y, 0));
    const uint64_t pw = static_cast<uint64_t>(std::max(panel.w, 0));
    const uint64_t r0 = py + 2, r1 = std::min<uint64_t>(py + std::max<uint32_t>(band_bottom, 12) + 6, frame.height);
    const uint64_t cx = px + 4 * pw / 5;
    const uint64_t c1 = std::min<uint64_t>(pw / 5 >= 2 ? cx + pw / 5 - 2 : cx, frame.width);
    if (r0 >= r1 || cx >= c1) return std::nullopt;

    uint64_t n = 0, x1 = UINT64_MAX, x2 = 0, y1 = UINT64_MAX, y2 = 0;
    for (uint64_t y = r0; y < r1; ++y)
        for (uint64_t x = cx; x < c1; ++x) {
            if (channel_spread(rgb_at(frame, static_cast<uint32_t>(x), static_cast<uint32_t>(y))) < 61) continue;
            ++n;
            x1 = std::min(x1, x);
            x2 = std::max(x2, x);
            y1 = std::min(y1, y);
            y2 = std::max(y2, y);
        }
    if (n < 20) return std::nullopt;
    const uint64_t cols = x2 - x1 + 1, rows = y2 - y1 + 1;
    // Only roughly square boxes pass, neither side more than one and a half times the other: 12 by
    // 18 passes, 12 by 19 does not.
    if (rows < 8 || cols < 8 || 10 * cols > 15 * rows || 10 * rows > 15 * cols) return std::nullopt;
    return PixelRect{static_cast<int>(sat(static_cast<int64_t>(x1) - 1)), static_cast<int>(sat(static_cast<int64_t>(y1) - 1)),
                     static_cast<int>(cols + 2), static_cast<int>(rows + 2)};
}

std::optional<ChatPanelReading> read_chat_panel(TextRecognizer& recognizer, RgbaView frame, PixelRect panel) {
    if (frame.empty()) return std::nullopt;
    const uint32_t px = sat(panel.x), py = sat(panel.y), pw = sat(panel.w), ph = sat(panel.h);

    const auto picture = crop_frame_rect(frame, px, py, pw, ph);
    if (!picture) return std::nullopt;
    const uint64_t pw_c = static_cast<uint64_t>(picture->width()), ph_c = static_cast<uint64_t>(picture->height());

    auto read = read_words(recognizer, *picture);
    if (!read) return std::nullopt;
    std::vector<OcrWord> words;
    for (OcrWord& w : read.value())
        if (alnum_count(w.text) > 0) words.push_back(std::move(w));
    if (words.empty()) return std::nullopt;

    std::vector<Row> rows = rows_by_centre(std::move(words));
    trim_first_row(rows.front());

    // A name row set apart above the message may be missed in the whole-panel reading.
    uint64_t t = UINT64_MAX;
    for (const OcrWord& w : rows.front()) t = std::min<uint64_t>(t, w.y);
    // In a panel 200 pixels high, a first row at t = 60 is past the 25% mark, so the band from 2
    // to 58 is read by itself.
    if (100 * t > 25 * ph_c && t >= 12) {
        const auto band = crop_frame_rect(frame, static_cast<uint64_t>(px) + pw / 8, static_cast<uint64_t>(py) + 2, pw / 2, t - 4);
        if (band) {
            auto band_read = read_words(recognizer, *band);
            if (band_read) {
                Row band_row;
                for (OcrWord& w : band_read.value()) {
                    if (alnum_count(w.text) <= 1) continue;
                    // Moves the word from band to panel coordinates, matching the offset of the
                    // crop.
                    w.x += pw / 8;
                    w.y += 2;
                    band_row.push_back(std::move(w));
                }
                // Everything found in the band becomes one row, which the code below treats as the
                // possible name row.
                if (!band_row.empty()) rows.insert(rows.begin(), std::move(band_row));
            }
        }
    }

    Box first;
    for (const OcrWord& w : rows.front()) first.add(w);
    const uint64_t x0 = first.x0, y0 = first.y0, w0 = first.x1 - first.x0, h0 = first.y1 - first.y0;
    std::string candidate = words_to_line_text(rows.front());
    if (candidate.empty()) candidate = stripped_name(rows.front());

    ChatPanelReading out;
    out.panel = panel;
    std::vector<Row> message;
    // A name needs a message row under it and a left indent of at least 8% of the width, 24 pixels
    // in 300. Failing that, the first row stays in the message.
    const bool named = rows.size() >= 2 && 100 * x0 >= 8 * pw_c && is_speaker_name(candidate);
    if (named) {
        out.name = candidate;
        message.assign(rows.begin() + 1, rows.end());
        // The avatar is taken to be a square of twice the name's height, ending 2 pixels left of
        // the name and centred on its row, but shrunk to the room there is. With h0 = 16 and x0 =
        // 40, room is 36 and the side 32; under 8 no avatar is given.
        const uint64_t a = 2 * std::max<uint64_t>(h0, 8);
        const uint64_t left = px + sat(static_cast<int64_t>(x0) - 2);
        const uint64_t room = sat(static_cast<int64_t>(left) - (static_cast<int64_t>(px) + 2));
        const uint64_t s = std::min(a, room);
        if (s >= 8) {
            const int64_t top = static_cast<int64_t>(py + y0 + h0 / 2) - static_cast<int64_t>(s / 2);
            out.avatar = PixelRect{static_cast<int>(left - s), static_cast<int>(sat(top)), static_cast<int>(s), static_cast<int>(s)};
        }
    } else {
        message = rows;
    }
    if (message.empty()) return std::nullopt;

    out.background = panel_background(frame, px, py, pw, ph);
    Box text_box;
    for (const Row& r : message)
        for (const OcrWord& w : r) text_box.add(w);
    out.text_color = text_colour_in_rect(frame, {static_cast<int>(px + text_box.x0), static_cast<int>(py + text_box.y0),
                                                 static_cast<int>(text_box.x1 - text_box.x0),
                                                 static_cast<int>(text_box.y1 - text_box.y0)});
    out.name_color = named ? text_colour_in_rect(frame, {static_cast<int>(px + x0), static_cast<int>(py + y0),
                                                         static_cast<int>(w0), static_cast<int>(h0)})
                           : out.text_color;

    std::vector<uint32_t> heights;
    for (const Row& r : message)
        for (const OcrWord& w : r) heights.push_back(w.h);
    // The median serves as the text size, so a single badly measured word hardly shifts it.
    std::nth_element(heights.begin(), heights.begin() + static_cast<ptrdiff_t>(heights.size() / 2), heights.end());
    const uint32_t size = std::max<uint32_t>(heights[heights.size() / 2], 8);

    // Starting under the name row keeps it out of the emoji search. With y0 = 10, h0 = 16 and ph =
    // 200, the region runs from py + 28 to py + 196.
    const uint64_t top = named ? y0 + h0 + 2 : 2;
    const PixelRect region{static_cast<int>(px + 4), static_cast<int>(py + top), static_cast<int>(sat(static_cast<int64_t>(pw) - 8)),
                           static_cast<int>(sat(static_cast<int64_t>(ph) - static_cast<int64_t>(top + 4)))};
    out.emoji_boxes = find_emoji_boxes(frame, region, out.background, out.text_color, size);
    // Marker k stands for emoji_boxes[k - 1], so the list must keep its order once the text is
    // built. Markers go in only after the text box, colours and heights are measured, which they
    // would otherwise distort.
    for (size_t k = 0; k < out.emoji_boxes.size(); ++k) {
        const PixelRect& b = out.emoji_boxes[k];
        OcrWord marker{marker_text(k + 1), sat(b.x - static_cast<int64_t>(px)), sat(b.y - static_cast<int64_t>(py)),
                       static_cast<uint32_t>(b.w), static_cast<uint32_t>(b.h), 0};
        place_marker(message, std::move(marker));
    }

    for (const Row& r : message) {
        std::string t = row_text(r);
        if (t.empty()) continue;
        if (!out.text.empty()) out.text += ' ';
        out.text += t;
    }

    const std::string plain = without_markers(out.text);
    const std::u32string u = to_u32(plain);
    // The markers are out by now, so a message of emoji alone has no letters and gives no reading
    // at all.
    if (std::count_if(u.begin(), u.end(), is_letter) < 2) return std::nullopt;
    if (!looks_like_english_text(plain)) return std::nullopt;

    // Without a name row, the top third of the panel sets the band.
    out.badge = find_chat_badge(frame, panel, named ? static_cast<uint32_t>(y0 + h0) : ph / 3);
    return out;
}

}  // namespace quorin
