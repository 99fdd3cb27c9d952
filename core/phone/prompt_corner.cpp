/*
 * Reads the prompt words in the lower-right corner of a frame and turns them into text rows with
 * frame coordinates. Those rows can then be tested for the phone's known prompts by exact text.
 * Separately, the area right of a given line can be searched for a white icon, using the line's
 * height as the measure for all sizes.
 */
#include "core/phone/prompt_corner.h"

#include <algorithm>
#include <cmath>

#include "core/base/rgb.h"
#include "core/base/unicode.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/prepare.h"
#include "core/ocr/top_rows.h"

namespace quorin {
namespace {

// Prompts are written in capitals; anything with a small letter is scenery.
bool is_prompt_word(const std::string& text) {
    size_t letters = 0;
    for (char32_t c : to_u32(text)) {
        // Digits and punctuation are skipped without counting, so "A1" has one letter and fails.
        if (!is_letter(c)) continue;
        if (!is_upper(c)) return false;
        ++letters;
    }
    return letters >= 2;
}

uint32_t frame_offset(double v) {
    // Written as a negation so that NaN also ends up as 0. The cap below keeps the conversion to
    // 32 bits defined.
    if (!(v > 0)) return 0;
    return static_cast<uint32_t>(std::min(v, 4294967295.0));
}

bool has_line(const std::vector<PromptLine>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const PromptLine& l) { return l.text == text; });
}

bool is_white(Rgb c) { return channel_min(c) >= 190 && channel_spread(c) <= 40; }

}  // namespace

std::vector<PromptLine> ocr_phone_screen(TextRecognizer& engine, RgbaView frame) {
    auto crop = crop_fraction_region(frame, 0.86, 0.84, 0.135, 0.15);
    if (!crop) return {};
    // These must use the same fractions as the crop, since they carry word boxes back to frame
    // pixels. A 1920 x 1080 frame gives 1651 and 907.
    const uint32_t ox = frame_offset(frame.width * 0.86), oy = frame_offset(frame.height * 0.84);
    auto read = read_words_best_pass(engine, *crop);
    if (!read) return {};

    // Holds pointers into the words of read, which therefore has to outlive kept and rows.
    WordRefs kept;
    for (const OcrWord& w : read.value().words)
        if (is_prompt_word(w.text)) kept.push_back(&w);
    sort_words_by_center_y(kept);

    std::vector<WordRefs> rows;
    for (const OcrWord* w : kept) {
        if (!rows.empty()) {
            const OcrWord* f = rows.back().front();
            // Because the words come in order of their centres, comparing with the latest row is
            // enough, and its front is the word with the highest centre. For a front with y = 10
            // and h = 21 the bound is 30: a centre at 30 joins, 31 starts a new row.
            if (static_cast<uint64_t>(word_center_y(*w)) <= static_cast<uint64_t>(f->y) + 2 * (f->h / 2)) {
                rows.back().push_back(w);
                continue;
            }
        }
        rows.push_back({w});
    }

    std::vector<PromptLine> out;
    for (WordRefs& row : rows) {
        // Sorting by x has to wait until grouping is done, as it changes which word is in front.
        sort_words_by_x(row);
        uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
        std::string text;
        for (const OcrWord* w : row) {
            x0 = std::min<uint64_t>(x0, w->x);
            y0 = std::min<uint64_t>(y0, w->y);
            x1 = std::max<uint64_t>(x1, static_cast<uint64_t>(w->x) + w->w);
            y1 = std::max<uint64_t>(y1, static_cast<uint64_t>(w->y) + w->h);
            if (!text.empty()) text += ' ';
            text += w->text;
        }
        out.push_back({static_cast<uint32_t>(ox + x0), static_cast<uint32_t>(oy + y0), static_cast<uint32_t>(x1 - x0),
                       static_cast<uint32_t>(y1 - y0), std::move(text)});
    }
    return out;
}

// Each text must equal a whole row, so a prompt word next to another word in the same row does not
// match. SELECT and BACK count only when both are present, each as its own row.
bool find_phone_prompt(const std::vector<PromptLine>& lines) {
    for (const char* single : {"VIEW COMMENTS", "OPTIONS", "SCROLL", "SEND"})
        if (has_line(lines, single)) return true;
    return has_line(lines, "SELECT") && has_line(lines, "BACK");
}

std::optional<PixelRect> scan_rows_near_box(RgbaView picture, PixelRect line) {
    if (picture.empty() || line.h <= 0) return std::nullopt;
    const int64_t W = picture.width, H = picture.height;
    const int64_t h = line.h;
    // The search window starts 2 pixels right of the line, is 2.5 line heights wide and 2 high,
    // and begins half a height above. With y = 100 and h = 20 it covers 50 columns and rows 90 to
    // 129, before cutting at the picture's edges.
    const int64_t c0 = static_cast<int64_t>(line.x) + std::max(line.w, 0) + 2;
    const int64_t cols = c0 >= W ? 0 : std::min(5 * h / 2, W - c0);
    const int64_t r0 = std::max<int64_t>(static_cast<int64_t>(line.y) - h / 2, 0);
    const int64_t rows = r0 >= H ? 0 : std::min(2 * h, H - r0);
    if (cols <= 0 || rows <= 0 || c0 < 0) return std::nullopt;

    int64_t n = 0, cmin = INT64_MAX, cmax = -1, rmin = INT64_MAX, rmax = -1;
    for (int64_t r = r0; r < r0 + rows; ++r) {
        for (int64_t c = c0; c < c0 + cols; ++c) {
            if (!is_white(rgb_at(picture, static_cast<uint32_t>(c), static_cast<uint32_t>(r)))) continue;
            ++n;
            cmin = std::min(cmin, c);
            cmax = std::max(cmax, c);
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
        }
    }
    if (n < 12) return std::nullopt;
    const int64_t D = rmax - rmin;
    if (10 * (D + 1) < 8 * h) return std::nullopt;
    // Much wider than high: the icon is the square at the right end.
    const int64_t L = cmax + 1 > cmin + 13 * (D + 1) / 10 ? cmax - D : cmin;
    const int64_t F = cmax - L;
    if (F + 1 > 2 * h || 10 * (F + 1) < 6 * h) return std::nullopt;
    return PixelRect{static_cast<int>(std::max<int64_t>(L - 1, 0)), static_cast<int>(std::max<int64_t>(rmin - 1, 0)),
                     static_cast<int>(F + 3), static_cast<int>(D + 3)};
}

}  // namespace quorin
