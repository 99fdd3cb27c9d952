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

}  // namespace

std::vector<uint8_t> near_dark_map(RgbaView pic) {
    if (pic.empty()) return {};
    const size_t W = pic.width, H = pic.height;
    std::vector<uint8_t> dark(W * H), rows(W * H), out(W * H);
    for (size_t i = 0; i < W * H; ++i) {
        const uint8_t* p = pic.px + i * 4;
        dark[i] = std::max({p[0], p[1], p[2]}) < 70;
    }
    for (size_t y = 0; y < H; ++y) dilate_line(&dark[y * W], &rows[y * W], W, 1);
    for (size_t x = 0; x < W; ++x) dilate_line(&rows[x], &out[x], H, W);
    return out;
}

std::optional<TextColour> highlighted_word_colour(RgbaView pic, const std::vector<uint8_t>& near_dark,
                                                  const OcrWord& w) {
    if (pic.empty() || near_dark.size() != size_t{pic.width} * pic.height) return std::nullopt;
    const uint64_t x1 = std::min<uint64_t>(uint64_t{w.x} + w.w, pic.width);
    const uint64_t y1 = std::min<uint64_t>(uint64_t{w.y} + w.h, pic.height);
    std::vector<RgbColour> sample;
    for (uint64_t y = w.y; y < y1; ++y)
        for (uint64_t x = w.x; x < x1; ++x) {
            const size_t i = static_cast<size_t>(y) * pic.width + x;
            const uint8_t* p = pic.px + i * 4;
            if (near_dark[i] && std::max({p[0], p[1], p[2]}) > 150) sample.push_back({p[0], p[1], p[2]});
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

std::vector<HighlightRun> highlighted_words_text(RgbaView pic, const std::vector<OcrWord>& words) {
    std::vector<HighlightRun> runs;
    if (words.empty() || pic.empty()) return runs;
    const std::vector<uint8_t> near_dark = near_dark_map(pic);

    std::optional<TextColour> run_colour;
    std::string run_text;
    auto close = [&] {
        if (run_colour) runs.push_back({run_text, colour_text(*run_colour)});
        run_colour.reset();
        run_text.clear();
    };
    for (const auto& w : words) {
        const auto colour = highlighted_word_colour(pic, near_dark, w);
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
