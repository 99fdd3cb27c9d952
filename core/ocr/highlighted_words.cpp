#include "core/ocr/highlighted_words.h"

#include <algorithm>

namespace quorin {
namespace {

constexpr int kReach = 3;  // the near-dark window is 7 × 7

uint32_t spread(const RgbColour& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Every cell within kReach of a set cell along one line of n cells, `stride` apart.
void dilate_line(const uint8_t* in, uint8_t* out, size_t n, size_t stride) {
    // Distance-free sliding count of set cells in [i − kReach, i + kReach].
    int count = 0;
    for (size_t i = 0; i < std::min<size_t>(kReach, n); ++i) count += in[i * stride] != 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + kReach < n) count += in[(i + kReach) * stride] != 0;
        if (i >= kReach + 1) count -= in[(i - kReach - 1) * stride] != 0;
        out[i * stride] = count > 0;
    }
}

int squared_distance(const TextColour& a, const TextColour& b) {
    int s = 0;
    for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
    return s;
}

// The near-dark map of the rectangle x0 .. x1, y0 .. y1 of a picture, worked out
// as if it were the whole picture: exact for every pixel whose window lies in
// it or meets the picture's edges only, so for a rectangle widened by kReach
// (and cut at the picture's edges) around the pixels that are asked about.
std::vector<uint8_t> near_dark_within(RgbaView pic, size_t x0, size_t y0, size_t x1, size_t y1) {
    const size_t W = x1 - x0, H = y1 - y0;
    std::vector<uint8_t> dark(W * H), rows(W * H), out(W * H);
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            const uint8_t* p = pic.pixel(static_cast<uint32_t>(x0 + x), static_cast<uint32_t>(y0 + y));
            dark[y * W + x] = std::max({p[0], p[1], p[2]}) < 70;
        }
    for (size_t y = 0; y < H; ++y) dilate_line(&dark[y * W], &rows[y * W], W, 1);
    for (size_t x = 0; x < W; ++x) dilate_line(&rows[x], &out[x], H, W);
    return out;
}

// A word's colour with the near-dark map read through `near_dark(x, y)`.
template <class NearDark>
std::optional<TextColour> word_colour(RgbaView pic, const OcrWord& w, NearDark&& near_dark) {
    const uint64_t x1 = std::min<uint64_t>(uint64_t{w.x} + w.w, pic.width);
    const uint64_t y1 = std::min<uint64_t>(uint64_t{w.y} + w.h, pic.height);
    std::vector<RgbColour> sample;
    for (uint64_t y = w.y; y < y1; ++y)
        for (uint64_t x = w.x; x < x1; ++x) {
            const uint8_t* p = pic.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if (near_dark(x, y) && std::max({p[0], p[1], p[2]}) > 150) sample.push_back({p[0], p[1], p[2]});
        }
    if (sample.size() < 12) return std::nullopt;
    sort_brightest_first(sample);
    const size_t n = sample.size() < 52 ? 12 : sample.size() / 4;
    std::vector<RgbColour> kept;
    for (size_t i = 0; i < n; ++i)
        if (spread(sample[i]) > 60) kept.push_back(sample[i]);
    if (static_cast<double>(n) / 2 > static_cast<double>(kept.size())) return std::nullopt;

    const TextColour median = median_colour(kept);
    int32_t m = std::max({median[0], median[1], median[2]});
    if (m < 2) m = 1;
    const double f = 255.0 / m;
    TextColour out{};
    for (int k = 0; k < 3; ++k) out[static_cast<size_t>(k)] = static_cast<int32_t>(median[static_cast<size_t>(k)] * f);
    return out;
}

}  // namespace

std::vector<uint8_t> near_dark_map(RgbaView pic) {
    if (pic.empty()) return {};
    return near_dark_within(pic, 0, 0, pic.width, pic.height);
}

std::optional<TextColour> highlighted_word_colour(RgbaView pic, const std::vector<uint8_t>& near_dark,
                                                  const OcrWord& w) {
    if (pic.empty() || near_dark.size() != size_t{pic.width} * pic.height) return std::nullopt;
    return word_colour(pic, w, [&](uint64_t x, uint64_t y) { return near_dark[y * pic.width + x] != 0; });
}

std::vector<HighlightRun> highlighted_words_text(RgbaView pic, const std::vector<OcrWord>& words) {
    std::vector<HighlightRun> runs;
    if (words.empty() || pic.empty()) return runs;
    // The map is read inside the words' boxes alone: it is made for their
    // bounding box widened by its reach, not for the whole picture.
    uint64_t bx0 = pic.width, by0 = pic.height, bx1 = 0, by1 = 0;
    for (const OcrWord& w : words) {
        bx0 = std::min<uint64_t>(bx0, w.x), by0 = std::min<uint64_t>(by0, w.y);
        bx1 = std::max(bx1, std::min<uint64_t>(uint64_t{w.x} + w.w, pic.width));
        by1 = std::max(by1, std::min<uint64_t>(uint64_t{w.y} + w.h, pic.height));
    }
    const size_t x0 = bx0 > kReach ? bx0 - kReach : 0, y0 = by0 > kReach ? by0 - kReach : 0;
    const size_t x1 = std::min<uint64_t>(std::max(bx1, bx0) + kReach, pic.width);
    const size_t y1 = std::min<uint64_t>(std::max(by1, by0) + kReach, pic.height);
    const std::vector<uint8_t> map =
        x0 < x1 && y0 < y1 ? near_dark_within(pic, x0, y0, x1, y1) : std::vector<uint8_t>{};
    auto near_dark = [&](uint64_t x, uint64_t y) { return map[(y - y0) * (x1 - x0) + (x - x0)] != 0; };

    std::optional<TextColour> run_colour;
    std::string run_text;
    auto close = [&] {
        if (run_colour) runs.push_back({run_text, colour_text(*run_colour)});
        run_colour.reset();
        run_text.clear();
    };
    for (const auto& w : words) {
        const auto colour = word_colour(pic, w, near_dark);
        if (!colour) {
            close();
            continue;
        }
        if (run_colour && squared_distance(*colour, *run_colour) <= 6399) {
            run_text += ' ';
            run_text += w.text;
            continue;
        }
        close();
        run_colour = colour;
        run_text = w.text;
    }
    close();

    if (const auto tag = coloured_speaker_tag(pic, words)) {
        const bool listed = std::any_of(runs.begin(), runs.end(),
                                        [&](const HighlightRun& r) { return r.text.starts_with(tag->text); });
        if (!listed) runs.insert(runs.begin(), HighlightRun{tag->text, tag->colour});
    }
    return runs;
}

}  // namespace quorin
