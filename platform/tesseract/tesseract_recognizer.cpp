#include "platform/tesseract/tesseract_recognizer.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/ocr/pixel_runs.h"
#include "platform/tesseract/library_definition.h"
#include "platform/tesseract/network_steps.h"
#include "platform/tesseract/tesseract_words.h"
#include "platform/tesseract/text_ink.h"

namespace quorin {
namespace {

// The largest side Tesseract takes (its picture coordinates are 16-bit).
constexpr uint32_t kTesseractMaxSide = 32767;
// Prepared pictures carry no resolution; without one Tesseract guesses and says so.
constexpr int kTesseractDpi = 70;

// Our passes already invert and binarise; Tesseract's second, inverted look at
// each line would only cost time. Its search of each row for a fixed pitch
// (dynamic programming over every cut between letters) was a fiftieth of a
// read; the LSTM reads the row's picture whatever its pitch, and without the
// search every word of the measured sets (monospaced type among them) reads
// as before, box and confidence alike. `lstm_choice_mode` 1 keeps the
// model's outputs of each time step, which tell what other characters it
// weighed at each letter (the mapping mends a misread letter by them); the
// later decodings it makes for the choice iterator, five more beam searches a
// line (a fifth of a read), are not asked for.
const std::vector<std::pair<std::string, std::string>> kSettings = {{"tessedit_do_invert", "0"},
                                                                    {"textord_disable_pitch_test", "1"},
                                                                    {"lstm_choice_mode", "1"},
                                                                    {"lstm_choice_iterations", "0"}};

// Set while this thread's engine recognises a picture (Tesseract's Recognize):
// - Tesseract hands each line it reads to its recogniser as a PNG in memory,
//   written and read back at once: encoding and decoding those pictures was a
//   thirtieth of a read. Meanwhile the picture is stored as Leptonica's plain
//   serialised picture (pixWriteMem below), which Leptonica reads back by its
//   header: the same pixels, copied.
// - Its OpenMP regions run on this thread as a team of one would run them
//   (GOMP_parallel below): see limit_openmp_threads.
thread_local bool engine_recognising = false;

// The sections of an OpenMP `parallel sections` region run on this thread:
// the next to hand out and how many there are.
struct InlineSections {
    unsigned next = 0;
    unsigned count = 0;
};
thread_local InlineSections inline_sections;

// Tesseract's LSTM runs OpenMP loops. One recognition per engine thread is the
// design, and spreading each call over the machine's cores is slower for the
// small pictures read here and starves the other workers.
// The OpenMP runtime that comes with Tesseract read its environment when it was
// loaded, so OMP_THREAD_LIMIT would come too late (and setting the environment
// while other threads read it can crash the process): keep its loops on the
// calling thread through the runtime itself. The setting is per thread.
// A region of one thread still builds a team and ends it with a futex wake-up,
// and the LSTM enters one for every column of every line: that was about 6 % of
// a read. While the engine recognises, the regions are not handed to the
// runtime at all (GOMP_parallel below); this limit serves the rest.
void limit_openmp_threads() {
    thread_local bool limited = false;
    if (limited) return;
    limited = true;
    using SetLevels = void (*)(int);
    if (auto set_levels = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set_levels(0);
}

// Tesseract's model scales every text line to one height and then walks it
// column by column, so its cost follows the width of a line over its height.
// Text read this much narrower costs a quarter less and reads as well (the
// model was trained on condensed type too).
constexpr double kSqueeze = 0.75;

// Columns of a narrowed row looked at together for white.
constexpr int kWhiteRun = 16;

}  // namespace

// The part of `grey` inside `r`, its rows shrunk to `factor` of their width
// (box filter, weights in 1/256 fixed point, worked out once per column).
std::vector<uint8_t> squeezed(const std::vector<uint8_t>& grey, int W, PixelRect r, double factor, int& out_w) {
    out_w = std::max(1, static_cast<int>(std::ceil(r.w * factor)));
    struct Tap {
        int first = 0;
        std::array<uint16_t, 4> weight{};  // a column covers at most 1 / factor + 1 source pixels
        uint32_t total = 0;
        // ceil(2^40 / total): the rounded quotient below by a multiplication.
        // The sum and half the total stay below 2^19 and the total below 2^10,
        // so the error (under 2^-21) never reaches the next whole number.
        uint64_t reciprocal = 0;
    };
    std::vector<Tap> taps(static_cast<size_t>(out_w));
    for (int x = 0; x < out_w; ++x) {
        const double a = x / factor, b = std::min((x + 1) / factor, static_cast<double>(r.w));
        Tap& t = taps[static_cast<size_t>(x)];
        t.first = static_cast<int>(a);
        for (int s = t.first; s < static_cast<int>(std::ceil(b)) && s - t.first < 4; ++s) {
            const double part = std::min<double>(s + 1, b) - std::max<double>(s, a);
            t.weight[static_cast<size_t>(s - t.first)] = static_cast<uint16_t>(std::lround(part * 256));
            t.total += t.weight[static_cast<size_t>(s - t.first)];
        }
        if (t.total) t.reciprocal = ((uint64_t{1} << 40) + t.total - 1) / t.total;
    }
    std::vector<uint8_t> out(static_cast<size_t>(out_w) * r.h);
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* row = &grey[static_cast<size_t>(r.y + y) * W + r.x];
        uint8_t* o = &out[static_cast<size_t>(y) * out_w];
        // Most rows of a cleared picture are white through.
        if (all_bytes_are(row, r.w, 255)) {
            std::fill_n(o, out_w, uint8_t{255});
            continue;
        }
        for (int x = 0; x < out_w;) {
            // So are most columns of a row with ink: sixteen whose taps read
            // white alone are white (255 weighed by any weights rounds to 255).
            if (x + kWhiteRun <= out_w) {
                const int first = taps[static_cast<size_t>(x)].first;
                const int end = std::min(r.w, taps[static_cast<size_t>(x + kWhiteRun - 1)].first + 4);
                if (all_bytes_are(row + first, end - first, 255)) {
                    std::fill_n(o + x, kWhiteRun, uint8_t{255});
                    x += kWhiteRun;
                    continue;
                }
            }
            for (const int stop = std::min(out_w, x + kWhiteRun); x < stop; ++x) {
                const Tap& t = taps[static_cast<size_t>(x)];
                uint32_t acc = 0;
                if (t.first + 4 <= r.w) {  // all four in the row (the unused weights are 0)
                    const uint8_t* s = row + t.first;
                    acc = t.weight[0] * s[0] + t.weight[1] * s[1] + t.weight[2] * s[2] + t.weight[3] * s[3];
                } else {
                    for (int k = 0; k < 4 && t.first + k < r.w; ++k) acc += t.weight[static_cast<size_t>(k)] * row[t.first + k];
                }
                o[x] = t.total ? static_cast<uint8_t>(((acc + t.total / 2) * t.reciprocal) >> 40) : 255;
            }
        }
    }
    return out;
}

std::vector<uint8_t> enlarged_twice(const std::vector<uint8_t>& grey, int w, int h) {
    const int W = 2 * w;
    std::vector<uint8_t> out(static_cast<size_t>(W) * 2 * h, 255);
    std::vector<int> across(static_cast<size_t>(W));
    auto row_across = [&](int y) {  // one source row, widened, in quarters
        const uint8_t* r = &grey[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const int left = r[std::max(x - 1, 0)], right = r[std::min(x + 1, w - 1)];
            across[static_cast<size_t>(2 * x)] = 3 * r[x] + left;
            across[static_cast<size_t>(2 * x + 1)] = 3 * r[x] + right;
        }
    };
    std::vector<int> near(static_cast<size_t>(W)), far(static_cast<size_t>(W));
    for (int y = 0; y < h; ++y) {
        // Most rows of a kept picture are white through, with their neighbours.
        const bool white = all_bytes_are(&grey[static_cast<size_t>(y) * w], w, 255);
        const int up = std::max(y - 1, 0), down = std::min(y + 1, h - 1);
        if (white && all_bytes_are(&grey[static_cast<size_t>(up) * w], w, 255) &&
            all_bytes_are(&grey[static_cast<size_t>(down) * w], w, 255))
            continue;
        row_across(y);
        near = across;
        for (int half = 0; half < 2; ++half) {
            row_across(half ? down : up);
            far = across;
            uint8_t* o = &out[static_cast<size_t>(2 * y + half) * W];
            for (int x = 0; x < W; ++x)
                o[x] = static_cast<uint8_t>((3 * near[static_cast<size_t>(x)] + far[static_cast<size_t>(x)] + 8) / 16);
        }
    }
    return out;
}

// The model scales a line to one height and parts letters by the blank
// columns between them as a share of it. Serif faces set their letters close
// (the serifs of r and n, of I and a reach for each other: median gaps of
// 0.03–0.05 of the line's height, the open sans faces 0.05–0.08, narrow ones
// as close as serifs); narrowed by a quarter those gaps close, and the model
// joins letters and words («Tum», «Tam» for «I am», «Tris» for «Iris»). Such
// lines are read as wide as they are, at a third more model time.
bool letters_set_close(const std::vector<uint8_t>& grey, int width, const std::vector<PixelRect>& lines) {
    constexpr int kCloseShare = 20;  // a gap under 1/20 of the line's height is close
    std::vector<int> gaps;  // each gap in 1/1000 of its line's height
    std::vector<uint8_t> ink_column;
    for (const PixelRect& l : lines) {
        if (l.h <= 0 || l.w <= 0) continue;
        ink_column.assign(static_cast<size_t>(l.w), 0);
        for (int y = l.y; y < l.y + l.h; ++y) {
            const uint8_t* row = &grey[static_cast<size_t>(y) * width + l.x];
            for (int x = 0; x < l.w; ++x) ink_column[static_cast<size_t>(x)] |= row[x] < 128;
        }
        int run = -1;  // no gap before the line's first ink
        for (int x = 0; x < l.w; ++x) {
            if (ink_column[static_cast<size_t>(x)]) {
                if (run > 0) gaps.push_back(run * 1000 / l.h);
                run = 0;
            } else if (run >= 0) {
                ++run;
            }
        }
    }
    // Too few gaps tell nothing of the type (a lone word, letters joined).
    if (gaps.size() < 4) return false;
    return upper_median(std::move(gaps)) * kCloseShare < 1000;
}

namespace {

// The engine reads the kept ink of crisp shadowed letters otherwise for a
// pixel's change of it (the cut along the shadow leaves rims and notches a
// pixel wide), a word at a time: such a picture is read twice more, its
// strokes a pixel bolder and a pixel thinner, and the three readings vote.
// The two change the ink the opposite ways, so they seldom agree on a letter
// that either change alone made. Each pixel the darker (`bolder`) or the
// lighter of itself and the one right of it: every stroke a pixel wider on
// its left, or narrower on its right.
std::vector<uint8_t> stroked_a_pixel_otherwise(const std::vector<uint8_t>& grey, int W, PixelRect region, bool bolder) {
    std::vector<uint8_t> out = grey;
    for (int y = region.y; y < region.y + region.h; ++y) {
        const uint8_t* row = &grey[static_cast<size_t>(y) * W];
        if (all_bytes_are(row, W, 255)) continue;
        uint8_t* o = &out[static_cast<size_t>(y) * W];
        if (bolder)
            for (int x = 0; x + 1 < W; ++x) o[x] = std::min(row[x], row[x + 1]);
        else
            for (int x = 0; x + 1 < W; ++x) o[x] = std::max(row[x], row[x + 1]);
    }
    return out;
}

// Tesseract scales each row to its model's height by Leptonica's pixScale:
// a row of small type, scaled by 0.7 or more, by linear interpolation and an
// unsharp mask, which deepens each pixel's rag along a thin stroke; the same
// row twice as tall, scaled by less, by area, which averages them. The engine
// misreads the two otherwise, so the second can settle a word the stroke
// voters split over. Small: rows (a line's words' highest top to their lowest
// foot) under this many pixels.
constexpr int kSmallRow = 32;

// The median height of the rows of `words` (each from its words' highest top
// to their lowest foot); 0 without words.
int median_row_height(const std::vector<TesseractWord>& words) {
    std::vector<std::pair<int, int>> rows;  // top and foot, by line
    for (const TesseractWord& w : words) {
        if (rows.size() <= w.line) rows.resize(w.line + 1, {std::numeric_limits<int>::max(), -1});
        rows[w.line] = {std::min(rows[w.line].first, w.top), std::max(rows[w.line].second, w.bottom)};
    }
    std::vector<int> heights;
    for (const auto& [top, foot] : rows)
        if (foot >= 0) heights.push_back(foot - top);
    return heights.empty() ? 0 : upper_median(std::move(heights));
}

// What Tesseract reads: the rows from the top of the first line the ink kept
// to the foot of the last (scenery lines too), with half a line of white
// above and below, across the whole width. Everything outside is white
// already, and page analysis and thresholding cost by the pixel. Cut at the
// sides as well, the reading changes: Tesseract's page analysis then puts
// words apart and together otherwise (half a point less recall).
PixelRect ink_rows(const std::vector<PixelRect>& lines, int width, int height) {
    int y0 = height, y1 = 0, tallest = 0;
    for (const PixelRect& l : lines) {
        y0 = std::min(y0, l.y);
        y1 = std::max(y1, l.y + l.h);
        tallest = std::max(tallest, l.h);
    }
    const int margin = tallest / 2 + 1;
    y0 = std::max(0, y0 - margin);
    y1 = std::min(height, y1 + margin);
    return PixelRect{0, y0, width, std::max(y1 - y0, 1)};
}

}  // namespace

void weigh_characters(const std::vector<std::vector<LstmStep>>& stretches, const std::vector<std::u32string>& symbols,
                      std::vector<TesseractWord::Span>& chars) {
    if (chars.size() != symbols.size() ||
        (stretches.size() != symbols.size() && stretches.size() != symbols.size() + 1))
        return;
    const size_t first = stretches.size() - symbols.size();
    for (size_t k = 0; k < symbols.size(); ++k) {
        if (symbols[k].size() != 1) continue;
        TesseractWord::Span& span = chars[k];
        for (const LstmStep& step : stretches[first + k])
            for (const auto& [text, share] : step) {
                const std::u32string one = text ? to_u32(text) : std::u32string();
                if (one.size() != 1 || one[0] == U' ') continue;
                const char32_t c = one[0];
                if (c == symbols[k][0]) {
                    span.share = std::max(span.share, share);
                    continue;
                }
                auto at = std::find_if(span.alternatives.begin(), span.alternatives.end(),
                                       [&](const TesseractWord::Span::Alternative& a) { return a.c == c; });
                if (at == span.alternatives.end()) span.alternatives.push_back({c, share});
                else at->share = std::max(at->share, share);
            }
        std::stable_sort(span.alternatives.begin(), span.alternatives.end(),
                         [](const auto& a, const auto& b) { return a.share > b.share; });
    }
}

namespace {

// Where each character of the word at `word` stands, and the least confidence
// of its letters, digits and bars (marks are read less surely, and a word of
// marks alone is nothing that confidence could vouch for).
void read_chars(const tesseract::ResultIterator& word, TesseractWord& out) {
    tesseract::ResultIterator c = word;
    float least = 100;
    bool letters = false;
    const auto* steps = word.GetRawLSTMTimesteps();
    std::vector<std::u32string> symbols;
    do {
        int l = 0, t = 0, r = 0, b = 0;
        if (!c.BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) continue;
        const float confidence = c.Confidence(tesseract::RIL_SYMBOL);
        out.chars.push_back({l, r, t, b});
        out.chars.back().confidence = confidence;
        std::unique_ptr<char[]> text(c.GetUTF8Text(tesseract::RIL_SYMBOL));
        const std::u32string u = text ? to_u32(text.get()) : std::u32string();
        symbols.push_back(u);
        if (u.size() == 1 && (is_letter(u[0]) || is_digit(u[0]) || u[0] == U'|')) {
            least = std::min(least, confidence);
            letters = true;
        }
    } while (c.Next(tesseract::RIL_SYMBOL) && !c.IsAtBeginningOf(tesseract::RIL_WORD));
    out.least_letter_confidence = letters ? least : 0;
    if (steps) weigh_characters(*steps, symbols, out.chars);
}

// Tesseract's words before the mapping, for the debug log: each with its
// confidence and its letters' least, the characters the model weighed beside
// a letter where one of them reached kShownShare, and «/» where a line starts.
constexpr float kShownShare = 0.05f;
std::string describe_words(const std::vector<TesseractWord>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        const TesseractWord& w = words[i];
        if (i > 0) out += words[i - 1].line == w.line ? " " : " / ";
        char figures[32];
        std::snprintf(figures, sizeof figures, "(%.0f,%.0f)", w.confidence, w.least_letter_confidence);
        out += w.text + figures;
        // Letters the model weighed otherwise, by their place: «[2 h62 n31]».
        const std::u32string u = to_u32(w.text);
        auto shown = [](char32_t c, float share) {
            return to_utf8(c) + std::to_string(std::min(99, static_cast<int>(std::lround(share * 100))));
        };
        for (size_t k = 0; k < w.chars.size() && k < u.size(); ++k) {
            const TesseractWord::Span& c = w.chars[k];
            if (c.alternatives.empty() || c.alternatives[0].share < kShownShare) continue;
            out += "[" + std::to_string(k) + " " + shown(u[k], c.share);
            for (size_t a = 0; a < c.alternatives.size() && a < kMostWeighed && c.alternatives[a].share >= kLeastWeighedShare;
                 ++a)
                out += " " + shown(c.alternatives[a].c, c.alternatives[a].share);
            out += "]";
        }
    }
    return out;
}

// Tesseract's thresholding of a grey picture is Otsu's cut of the whole
// picture's histogram, worked out here as Tesseract works it out: Tesseract
// walked the picture pixel by pixel, made a second histogram and a picture of
// thresholds beside it. A pixel is ink when it lies at or below the cut, or
// above it when the dark side holds half the picture or more.
struct OtsuCut {
    int threshold = -1;  // none: no pixel is ink
    bool ink_above = false;
};

OtsuCut otsu_cut(const std::vector<uint8_t>& grey, int w, int h) {
    std::array<int, 256> histogram{};
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = grey.data() + static_cast<size_t>(y) * w;
        if (all_bytes_are(row, w, 255)) {
            histogram[255] += w;
            continue;
        }
        for (int x = 0; x < w; ++x) ++histogram[row[x]];
    }
    // As Tesseract sums and compares, in doubles, so that ties fall alike.
    int total = 0;
    double mean_total = 0;
    for (int i = 0; i < 256; ++i) {
        total += histogram[static_cast<size_t>(i)];
        mean_total += static_cast<double>(i) * histogram[static_cast<size_t>(i)];
    }
    int best = -1, best_below = 0;
    double best_spread = 0, sum_below = 0;
    for (int t = 0, below = 0; t < 255; ++t) {
        below += histogram[static_cast<size_t>(t)];
        sum_below += t * static_cast<double>(histogram[static_cast<size_t>(t)]);
        if (below == 0) continue;
        const int above = total - below;
        if (above == 0) break;
        const double mean_below = sum_below / below, mean_above = (mean_total - sum_below) / above;
        double spread = mean_above - mean_below;
        spread *= spread * below * above;
        if (best < 0 || spread > best_spread) {
            best_spread = spread;
            best = t;
            best_below = below;
        }
    }
    if (best_below == 0 || best_below == total) return {};
    // Tesseract's side: the dark one, unless it holds half the picture or more.
    return {best, !(best_below < total * 0.5)};
}

// `cut` applied to `grey` into the binary `out` (1 = ink, the first pixel in
// a word's highest bit, the bits past the width 0).
void binarise_by(const std::vector<uint8_t>& grey, int w, int h, OtsuCut cut, Pix* out) {
    static const std::array<uint8_t, 256> reversed = [] {
        std::array<uint8_t, 256> r{};
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r[static_cast<size_t>(i)] |= static_cast<uint8_t>(0x80 >> b);
        return r;
    }();
    l_uint32* const data = pixGetData(out);
    const int wpl = pixGetWpl(out);
    auto ink = [&](uint8_t g) { return cut.threshold >= 0 && (g > cut.threshold) == cut.ink_above; };
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = grey.data() + static_cast<size_t>(y) * w;
        l_uint32* row = data + static_cast<size_t>(y) * wpl;
        int x = 0;
#if defined(__SSE2__)
        if (cut.threshold >= 0) {
            const __m128i t = _mm_set1_epi8(static_cast<char>(cut.threshold));
            const int flip = cut.ink_above ? 0xFFFF : 0;
            auto bits = [&](int at) {  // bit i: pixel at + i lies at or below the cut (or above it)
                const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
                return (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(g, t), g)) ^ flip) & 0xFFFF;
            };
            for (; x + 32 <= w; x += 32) {
                const int a = bits(x), b = bits(x + 16);
                row[x / 32] = uint32_t{reversed[static_cast<size_t>(a & 0xFF)]} << 24 |
                              uint32_t{reversed[static_cast<size_t>(a >> 8)]} << 16 |
                              uint32_t{reversed[static_cast<size_t>(b & 0xFF)]} << 8 | reversed[static_cast<size_t>(b >> 8)];
            }
        }
#endif
        for (; x < w; x += 32) {
            uint32_t word = 0;
            for (int k = 0; k < 32 && x + k < w; ++k)
                if (ink(src[x + k])) word |= uint32_t{1} << (31 - k);
            row[x / 32] = word;
        }
    }
}

}  // namespace

void threshold_as_tesseract(const std::vector<uint8_t>& grey, int width, int height, Pix* out) {
    binarise_by(grey, width, height, otsu_cut(grey, width, height), out);
}

namespace {

// What a picture of this size gets without a reading: nothing for an empty
// one, an error for one Tesseract cannot take; none when it is read.
std::optional<Result<std::vector<EngineWord>>> refused(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return std::vector<EngineWord>{};
    if (width > kTesseractMaxSide || height > kTesseractMaxSide)
        return make_error("OCR failed: a picture of " + std::to_string(width) + " × " + std::to_string(height) +
                          " pixels is too large");
    return std::nullopt;
}

class TesseractRecognizer final : public TextRecognizer {
public:
    explicit TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api)
        : api_(std::move(api)), has_dictionary_(api_->IsValidWord("the") != 0) {}
    ~TesseractRecognizer() override {
        api_->End();
        pixDestroy(&page_);
        pixDestroy(&binary_);
    }

    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> pixels, uint32_t width,
                                                    uint32_t height) override;
    Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                         uint32_t height) override;
    uint32_t max_image_dimension() override { return kFallbackMaxImageDimension; }

private:
    // The picture in grey_ read; the caller holds the mutex.
    Result<std::vector<EngineWord>> read_grey(uint32_t width, uint32_t height);
    Result<std::vector<TesseractWord>> read_words(const std::vector<uint8_t>& grey, uint32_t width, uint32_t height,
                                                  int dpi);

    std::mutex mutex_;  // the engine is one thread's, but a second caller must not corrupt it
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::vector<uint8_t> grey_;
    // What Tesseract is handed, kept from call to call while its size stays.
    Pix* page_ = nullptr;
    Pix* binary_ = nullptr;
    // A model without its word lists holds no word: the mapping would take
    // every word for a misreading.
    bool has_dictionary_;
};

Result<std::vector<EngineWord>> TesseractRecognizer::recognize_words(std::span<const uint8_t> pixels, uint32_t width,
                                                                     uint32_t height) {
    if (pixels.size() != static_cast<size_t>(width) * height * 4)
        return make_error("OCR failed: the picture holds " + std::to_string(pixels.size()) + " bytes, not " +
                          std::to_string(width) + " × " + std::to_string(height) + " × 4");
    if (auto answer = refused(width, height)) return std::move(*answer);
    std::lock_guard lock(mutex_);
    bgra_to_grey(pixels, grey_);
    return read_grey(width, height);
}

Result<std::vector<EngineWord>> TesseractRecognizer::recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                                          uint32_t height) {
    if (grey.size() != static_cast<size_t>(width) * height)
        return make_error("OCR failed: the grey picture holds " + std::to_string(grey.size()) + " bytes, not " +
                          std::to_string(width) + " × " + std::to_string(height));
    if (auto answer = refused(width, height)) return std::move(*answer);
    std::lock_guard lock(mutex_);
    grey_.assign(grey.begin(), grey.end());
    return read_grey(width, height);
}

Result<std::vector<EngineWord>> TesseractRecognizer::read_grey(uint32_t width, uint32_t height) {
    limit_openmp_threads();
    TextInk ink = keep_text_ink(grey_, static_cast<int>(width), static_cast<int>(height));
    if (ink.lines.empty()) return std::vector<EngineWord>{};  // nothing shaped like text: no call
    const PixelRect region = ink_rows(ink.lines, static_cast<int>(width), static_cast<int>(height));
    // Blur fills the gaps between letters as close type does, and sharpened
    // pictures read best narrowed: only crisp ones are measured.
    const double squeeze =
        !ink.sharpened && letters_set_close(ink.grey, static_cast<int>(width), ink.lines) ? 1.0 : kSqueeze;
    // `scale` 2: the narrowed picture read at twice its size (and resolution).
    auto read = [&](const std::vector<uint8_t>& picture, int scale = 1) -> Result<std::vector<TesseractWord>> {
        int narrow_width = 0;
        std::vector<uint8_t> narrow = squeezed(picture, static_cast<int>(width), region, squeeze, narrow_width);
        if (scale == 2) narrow = enlarged_twice(narrow, narrow_width, region.h);
        auto words = read_words(narrow, static_cast<uint32_t>(narrow_width * scale),
                                static_cast<uint32_t>(region.h * scale), kTesseractDpi * scale);
        if (!words) return words;
        const double across = squeeze * scale;
        for (TesseractWord& w : *words) {
            auto widen = [&](int& left, int& right) {
                left = region.x + static_cast<int>(std::floor(left / across));
                right = region.x + static_cast<int>(std::ceil(right / across));
            };
            auto lower = [&](int& top, int& bottom) {
                top = region.y + top / scale;
                bottom = region.y + (bottom + scale - 1) / scale;
            };
            widen(w.left, w.right);
            lower(w.top, w.bottom);
            for (TesseractWord::Span& c : w.chars) {
                widen(c.left, c.right);
                lower(c.top, c.bottom);
            }
        }
        return words;
    };
    auto words = read(ink.grey);
    if (!words) return Error{words.error()};
    DictionaryCheck in_dictionary;
    if (has_dictionary_)
        in_dictionary = [this](std::string_view w) { return api_->IsValidWord(std::string(w).c_str()) != 0; };
    if (ink.crisp_shadowed) {
        auto bold = read(stroked_a_pixel_otherwise(ink.grey, static_cast<int>(width), region, true));
        if (!bold) return Error{bold.error()};
        auto thin = read(stroked_a_pixel_otherwise(ink.grey, static_cast<int>(width), region, false));
        if (!thin) return Error{thin.error()};
        if (diag_enabled(DiagSwitch::Debug))
            debug_line("ocr", "voters " + describe_words(*bold) + " | " + describe_words(*thin));
        take_outvoted_words(*words, *bold, *thin);
        // Where the voters split over a word of small type, the line read at
        // twice its size settles it: with one voter, against the first reading
        // alone.
        const int row = median_row_height(*words);
        if (row > 0 && row < kSmallRow && voters_split(*words, *bold, *thin)) {
            auto enlarged = read(ink.grey, 2);
            if (!enlarged) return Error{enlarged.error()};
            if (diag_enabled(DiagSwitch::Debug)) debug_line("ocr", "enlarged " + describe_words(*enlarged));
            take_words_outvoted_at_another_scale(*words, *bold, *thin, *enlarged);
        }
        as_sure_as_its_voters(*words, *bold, *thin, in_dictionary);
    }
    if (diag_enabled(DiagSwitch::Debug)) debug_line("ocr", "tesseract " + describe_words(*words));
    return map_tesseract_words(words.value(), in_dictionary);
}

Result<std::vector<TesseractWord>> TesseractRecognizer::read_words(const std::vector<uint8_t>& grey, uint32_t width,
                                                                  uint32_t height, int dpi) {
    // Tesseract would copy the bytes one by one into a picture of its own and
    // then copy that: it is handed the picture in its own layout, which it
    // copies once. Leptonica holds a row in 32-bit words, the first pixel in
    // a word's highest byte; the bytes past the width stay 0, as made.
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (!page_ || pixGetWidth(page_) != w || pixGetHeight(page_) != h) {
        pixDestroy(&page_);
        pixDestroy(&binary_);
        page_ = pixCreate(w, h, 8);
        binary_ = pixCreate(w, h, 1);
        if (!page_ || !binary_) return make_error("OCR failed: no memory for the picture");
    }
    l_uint32* const data = pixGetData(page_);
    const int wpl = pixGetWpl(page_);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = grey.data() + static_cast<size_t>(y) * w;
        l_uint32* row = data + static_cast<size_t>(y) * wpl;
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            uint32_t four;
            std::memcpy(&four, src + x, sizeof four);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            four = __builtin_bswap32(four);
#endif
            row[x / 4] = four;
        }
        if (x < w) {
            uint32_t last = 0;
            for (int k = 0; x + k < w; ++k) last |= uint32_t{src[x + k]} << (24 - 8 * k);
            row[x / 4] = last;
        }
    }
    threshold_as_tesseract(grey, w, h, binary_);
    // Handed a binary picture, Tesseract analyses the page on it as it is (its
    // own thresholding was 4.6 % of a read's instructions) and reads the lines
    // from the grey one it is given beside it.
    api_->SetImage(binary_);
    api_->SetInputImage(pixClone(page_));
    api_->SetSourceResolution(dpi);
    engine_recognising = true;
    const int recognised = api_->Recognize(nullptr);
    engine_recognising = false;
    if (recognised != 0) {
        api_->Clear();
        return make_error("OCR failed: Tesseract could not recognise the picture");
    }
    std::vector<TesseractWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    int line = -1;
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            // Counted before the word is looked at, so a line whose words are all
            // dropped later still takes its number.
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
            const float confidence = it->Confidence(tesseract::RIL_WORD);
            words.push_back(
                TesseractWord{text.get(), l, t, r, b, static_cast<uint32_t>(std::max(line, 0)), confidence});
            // Walking the characters costs: only the words under the floor (the
            // sure letters' exception), those that start with a stroke (a
            // joined capital I), those that start with a T (a serifed I the
            // model took for one), those that start with a P, Y or J before
            // small letters (a small letter's tail read as a capital, a j
            // without its dot) or with a capital that is its small letter
            // larger (C, O, S, U, V, W, X, Z: told by its height), those that
            // start or end with an «a» (the one-letter word run into the next
            // or the last, which the dictionary holds so: «hima»), those of two
            // words of two letters (held so too: «itis»), those that end in
            // «the» after a word (held so too: «ifthe») and those outside
            // the model's dictionary (two words joined) are mapped by them.
            const std::string_view read = text.get();
            const bool before_small = read.size() > 1 && read[1] >= 'a' && read[1] <= 'z';
            const char32_t first = static_cast<unsigned char>(read[0]);
            const bool tailed_capital =
                before_small && (std::string_view("PYJ").find(read[0]) != std::string_view::npos ||
                                 capital_is_small_form_larger(first));
            const bool small_form_first = before_small && first >= U'a' && first <= U'z' &&
                                          capital_is_small_form_larger(first - (U'a' - U'A')) &&
                                          (words.size() < 2 || ends_a_sentence(words[words.size() - 2].text));
            const size_t last = read.find_last_not_of(".,!?:;\"'");
            const bool by_an_a = read.size() > 2 && (read[0] == 'a' || read[0] == 'A' ||
                                                     (last != 0 && last != read.npos && read[last] == 'a'));
            if (confidence < kLeastTesseractConfidence || std::string_view("lI|T").find(read[0]) != std::string_view::npos ||
                tailed_capital || small_form_first || by_an_a || !it->WordIsFromDictionary() || reads_as_two_short_words(read) ||
                ends_with_run_into_the(read))
                read_chars(*it, words.back());
        } while (it->Next(tesseract::RIL_WORD));
    }
    api_->Clear();
    return words;
}

}  // namespace

Result<TextRecognizerHandle> new_tesseract_text_recognizer(const TesseractOptions& options) {
    limit_openmp_threads();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract would write its own messages to stderr on every call; the
    // reason of a failed start is reported below instead.
    std::vector<std::string> names = {"debug_file"}, values = {"/dev/null"};
    for (const auto& [name, value] : kSettings) {
        names.push_back(name);
        values.push_back(value);
    }
    const char* path = options.data_path.empty() ? nullptr : options.data_path.c_str();
    if (api->Init(path, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        debug_line("ocr", "Tesseract could not load the English model (eng.traineddata) from " +
                              (path ? options.data_path : std::string("its default folder")));
        return make_error(std::string(kEnglishOcrMissing));
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    if (!network_steps_inline())
        debug_line("ocr", std::string("Tesseract ") + tesseract::TessBaseAPI::Version() +
                              " walks its network with its own index functions");
    return TextRecognizerHandle(std::make_unique<TesseractRecognizer>(std::move(api)));
}

}  // namespace quorin

// Leptonica's pixWriteMem as Tesseract calls it, but a PNG asked for while the
// engine recognises is written as a serialised picture (IFF_SPIX). The
// program's definition stands before the library's; the library's is found
// behind it.
extern "C" l_ok pixWriteMem(l_uint8** data, size_t* size, PIX* pix, l_int32 format) {
    using Write = l_ok (*)(l_uint8**, size_t*, PIX*, l_int32);
    static const auto leptonica = quorin::library_definition<Write>("pixWriteMem");
    if (!leptonica) return 1;
    if (format == IFF_PNG && quorin::engine_recognising) format = IFF_SPIX;
    return leptonica(data, size, pix, format);
}

// The OpenMP runtime's entry points for the constructs Tesseract uses
// (`parallel`, `parallel for` and `parallel sections`), as GCC calls them.
// While the engine recognises on this thread, a region runs here directly: its
// code asks omp_get_num_threads and omp_get_thread_num, which answer 1 and 0
// outside a team, so a loop's whole range and every section run on this
// thread, as with a team of one. Everywhere else the runtime's own run them.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags) {
    using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const auto runtime = quorin::library_definition<Parallel>("GOMP_parallel", "GOMP_4.0");
    if (quorin::engine_recognising || !runtime) return fn(data);
    runtime(fn, data, num_threads, flags);
}

extern "C" void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned num_threads, unsigned count,
                                       unsigned flags) {
    using Sections = void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned);
    static const auto runtime = quorin::library_definition<Sections>("GOMP_parallel_sections", "GOMP_4.0");
    if (quorin::engine_recognising || !runtime) {
        // A section may hold a region of its own.
        const quorin::InlineSections outer = quorin::inline_sections;
        quorin::inline_sections = {1, count};
        fn(data);
        quorin::inline_sections = outer;
        return;
    }
    runtime(fn, data, num_threads, count, flags);
}

extern "C" unsigned GOMP_sections_next() {
    using Next = unsigned (*)();
    static const auto runtime = quorin::library_definition<Next>("GOMP_sections_next", "GOMP_1.0");
    if (quorin::engine_recognising || !runtime) {
        quorin::InlineSections& s = quorin::inline_sections;
        return s.next <= s.count ? s.next++ : 0;
    }
    return runtime();
}

extern "C" void GOMP_sections_end_nowait() {
    using End = void (*)();
    static const auto runtime = quorin::library_definition<End>("GOMP_sections_end_nowait", "GOMP_1.0");
    if (quorin::engine_recognising || !runtime) return;
    runtime();
}

// Leptonica's scan of a binary picture's box for its first ink from one side,
// as Tesseract's image finding asks it for every region it bounds: the
// library walks a column at a time from the left or right, a pixel a time
// (a sixtieth of a read). Here each row's words in the box are read at once,
// the nearest ink of all rows kept: the same place. Pictures other than 1 bit,
// boxes that reach past the picture and the rest go to the library's own.
extern "C" l_ok pixScanForForeground(PIX* pixs, BOX* box, l_int32 scanflag, l_int32* ploc) {
    using Scan = l_ok (*)(PIX*, BOX*, l_int32, l_int32*);
    static const auto leptonica = quorin::library_definition<Scan>("pixScanForForeground");
    l_int32 W = 0, H = 0, bx = 0, by = 0, bw = 0, bh = 0;
    const bool ours = ploc && pixs && pixGetDepth(pixs) == 1 && scanflag >= L_FROM_LEFT && scanflag <= L_FROM_BOT &&
                      pixGetDimensions(pixs, &W, &H, nullptr) == 0 &&
                      (box ? boxGetGeometry(box, &bx, &by, &bw, &bh) == 0 : (bw = W, bh = H, true)) && bx >= 0 &&
                      by >= 0 && bw > 0 && bh > 0 && bx + bw <= W && by + bh <= H;
    if (!ours) return leptonica ? leptonica(pixs, box, scanflag, ploc) : 1;
    *ploc = 0;
    const l_uint32* data = pixGetData(pixs);
    const l_int32 wpl = pixGetWpl(pixs);
    const int x0 = bx, x1 = bx + bw - 1, w0 = x0 >> 5, w1 = x1 >> 5;
    const l_uint32 first_mask = ~l_uint32{0} >> (x0 & 31), last_mask = ~l_uint32{0} << (31 - (x1 & 31));
    // The row's words within the box, the first pixel in a word's highest bit.
    auto word = [&](const l_uint32* line, int k) {
        l_uint32 v = line[k];
        if (k == w0) v &= first_mask;
        if (k == w1) v &= last_mask;
        return v;
    };
    auto any_ink = [&](int y) {
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (int k = w0; k <= w1; ++k)
            if (word(line, k)) return true;
        return false;
    };
    if (scanflag == L_FROM_TOP || scanflag == L_FROM_BOT) {
        const bool down = scanflag == L_FROM_TOP;
        for (int i = 0; i < bh; ++i) {
            const int y = down ? by + i : by + bh - 1 - i;
            if (any_ink(y)) {
                *ploc = y;
                return 0;
            }
        }
        return 1;
    }
    const bool from_left = scanflag == L_FROM_LEFT;
    int best = -1;
    for (int y = by; y < by + bh; ++y) {
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        if (from_left) {
            const int last_word = best < 0 ? w1 : best >> 5;  // no nearer ink past the best's word
            for (int k = w0; k <= last_word; ++k)
                if (const l_uint32 v = word(line, k)) {
                    const int x = k * 32 + __builtin_clz(v);
                    if (best < 0 || x < best) best = x;
                    break;
                }
        } else {
            const int first_word = best < 0 ? w0 : best >> 5;
            for (int k = w1; k >= first_word; --k)
                if (const l_uint32 v = word(line, k)) {
                    const int x = k * 32 + 31 - __builtin_ctz(v);
                    if (best < 0 || x > best) best = x;
                    break;
                }
        }
        if (best == (from_left ? x0 : x1)) break;
    }
    if (best < 0) return 1;
    *ploc = best;
    return 0;
}

namespace quorin {
namespace {

// Row bits as Leptonica holds them (the first pixel in a word's highest bit),
// in place: each pixel ANDed with the one `k` after it (`ahead`), or ORed
// with the one `k` before it, pixels past the row none. Upwards for the
// ANDs, downwards for the ORs: each word reads only words not yet changed.
void fold_bits(l_uint32* row, int n, int k, bool ahead) {
    const int q = k >> 5, r = k & 31;
    if (ahead) {
        int i = 0;
        if (r)
            for (; i + q + 1 < n; ++i) row[i] &= (row[i + q] << r) | (row[i + q + 1] >> (32 - r));
        for (; i + q < n; ++i) row[i] &= row[i + q] << r;
        for (; i < n; ++i) row[i] = 0;
        return;
    }
    int i = n - 1;
    if (r)
        for (; i - q - 1 >= 0; --i) row[i] |= (row[i - q] >> r) | (row[i - q - 1] << (32 - r));
    for (; i - q >= 0; --i) row[i] |= row[i - q] >> r;
}

// The AND of each pixel's run of `length` from it on (`ahead`), or the OR of
// its run up to it, pixels past the row none: the run doubled from one while
// it fits, then the last stretch taken from the run as far on (two runs that
// overlap answer as one).
void runs_of(l_uint32* row, int n, int length, bool ahead) {
    int run = 1;
    for (; run * 2 <= length; run *= 2) fold_bits(row, n, run, ahead);
    if (run < length) fold_bits(row, n, length - run, ahead);
}

}  // namespace
}  // namespace quorin

// Leptonica's opening of a binary picture by a brick, as Tesseract's line
// finder asks it for the vertical and horizontal rule lines (bricks a pixel
// thin and a quarter inch long) and the solid patches (a square of the
// widest rule): the library erodes and dilates with one whole picture's shift
// for each of the brick's pixels, across and then down for a square (a
// thirtieth of a read). The erosion keeps a pixel whose brick round it is all
// ink and inside the picture, the dilation grows each kept pixel by the
// brick, pixels outside none: together, wherever the brick's centre stands,
// a pixel is kept where one of the bricks over it is all ink. That is the
// AND of the brick from each pixel on (across, then down), then the OR of
// those up to each pixel (across, then down), each taken in doubling runs.
// The bits past the width are left clear, as the library leaves them.
// Pictures other than 1 bit and an opening into a picture given go to the
// library's own.
extern "C" PIX* pixOpenBrick(PIX* pixd, PIX* pixs, l_int32 hsize, l_int32 vsize) {
    using Open = PIX* (*)(PIX*, PIX*, l_int32, l_int32);
    static const auto leptonica = quorin::library_definition<Open>("pixOpenBrick");
    l_int32 W = 0, H = 0;
    const bool ours = !pixd && pixs && pixGetDepth(pixs) == 1 && pixGetDimensions(pixs, &W, &H, nullptr) == 0 &&
                      W > 0 && H > 0 && hsize >= 1 && vsize >= 1 && (hsize > 1 || vsize > 1);
    if (!ours) return leptonica ? leptonica(pixd, pixs, hsize, vsize) : nullptr;
    PIX* out = pixCreateTemplate(pixs);
    if (!out) return nullptr;
    const int wpl = pixGetWpl(pixs), last = (W - 1) >> 5;
    const l_uint32 last_mask = (W & 31) ? ~l_uint32{0} << (32 - (W & 31)) : ~l_uint32{0};
    const l_uint32* src = pixGetData(pixs);
    l_uint32* const dst = pixGetData(out);
    auto row = [&](int y) { return dst + static_cast<size_t>(y) * wpl; };
    for (int y = 0; y < H; ++y) {
        std::copy(src + static_cast<size_t>(y) * wpl, src + static_cast<size_t>(y + 1) * wpl, row(y));
        row(y)[last] &= last_mask;
        std::fill(row(y) + last + 1, row(y) + wpl, l_uint32{0});
    }
    auto across = [&](bool ahead) {
        if (hsize > 1)
            for (int y = 0; y < H; ++y) quorin::runs_of(row(y), wpl, hsize, ahead);
    };
    // In place: the ANDs upwards, each row reading only rows after it (not
    // yet changed), the ORs downwards.
    auto fold_down = [&](int by, bool ahead) {
        for (int k = 0; k < H; ++k) {
            const int y = ahead ? k : H - 1 - k, from = ahead ? y + by : y - by;
            l_uint32* r = row(y);
            if (from < 0 || from >= H) {
                if (ahead) std::fill(r, r + wpl, l_uint32{0});
                continue;
            }
            const l_uint32* s = row(from);
            if (ahead)
                for (int i = 0; i < wpl; ++i) r[i] &= s[i];
            else
                for (int i = 0; i < wpl; ++i) r[i] |= s[i];
        }
    };
    auto down = [&](bool ahead) {
        if (vsize == 1) return;
        int run = 1;
        for (; run * 2 <= vsize; run *= 2) fold_down(run, ahead);
        if (run < vsize) fold_down(vsize - run, ahead);
    };
    across(true);
    down(true);
    across(false);
    down(false);
    // The ORs across reach past the width from ink inside it.
    for (int y = 0; y < H; ++y) row(y)[last] &= last_mask;
    return out;
}
