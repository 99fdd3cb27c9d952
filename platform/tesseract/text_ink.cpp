#include "platform/tesseract/text_ink.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>

#include "core/base/simd.h"
#include "core/ocr/pixel_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {
namespace {

constexpr uint8_t kInkBelow = 128;  // prepared pictures put text near 0 and ground near 255
// A letter touching scenery (a wire across it, a lamp behind it) comes out as
// one dark part with it; it stands apart below a stricter level, since text is
// the darkest ink of a prepared picture (its brightest colour in the source).
constexpr std::array<uint8_t, 3> kInkLevels = {kInkBelow, 72, 36};
constexpr int kMinLetterHeight = 7;
// The letters of a line share one colour; scenery inside a line rarely has it.
// Small marks are lighter on average (their edges weigh more), so they get more room.
constexpr int kLetterToneSlack = 48;
// Crisp letters hold this share of their pixels at their commonest tone (with those one either side) or more.
constexpr int kLeastToneSharePct = 35;

// The tone of a histogram that, with the tones one either side, holds the most
// pixels (the darkest such tone at a tie), and how many it holds so.
struct CommonTone {
    int tone = 0, pixels = 0;
};
CommonTone commonest_tone(const int* histogram, int tones) {
    CommonTone best;
    for (int g = 0; g < tones; ++g) {
        const int n = histogram[g] + (g > 0 ? histogram[g - 1] : 0) + (g + 1 < tones ? histogram[g + 1] : 0);
        if (n > best.pixels) best = {g, n};
    }
    return best;
}
constexpr int kMarkToneSlack = 64;
// With no line found, this many letter-sized parts at most are read one by one
// (a lone number); more of them are the bits of a scene.
constexpr size_t kMostLoneLetters = 3;
// Text is the darkest ink: the letters of a line found below a level are, by
// their median, in the darker half below it. Rows of lighter bits are the
// grain of a scene lying about the level (a light grey patch, foliage).
constexpr int kLineToneShare = 2;
// The cores of letters, in that darker half.
constexpr uint8_t kCoreBelow = kInkBelow / kLineToneShare;
// Below a stricter level a line that continues none found before is taken
// only with some letters, all the darker: there the grain breaks into
// letter-sized bits too, but lies near the level.
constexpr size_t kLeastNewLineLetters = 3;
constexpr int kNewLineToneShare = 4;
// A drop shadow is its letters moved down and to the right; it darkens the
// scene it falls on, so in the prepared picture it is a lit rim after each
// stroke, which the scene round them (as light as the letters, so dark ink
// here) has on no side in particular. Such a line stands apart below a
// stricter level lighter than a quarter of it (white a little off white).
constexpr uint8_t kRimTone = 192;
constexpr int kRimReach = 3;  // how far past the ink's edge a rim may start (soft edges)
constexpr int kMostShadowOffset = 6;  // pixels, down and to the right

// Ink over its own shadow: lit after it (right and below) on half its edges
// or more, and at least twice as often as before it (a neighbour's shadow,
// the counters of letters). The grain of a scene is lit on no side in particular.
bool over_shadow(int64_t after, int64_t lit_after, int64_t before, int64_t lit_before) {
    return after > 0 && lit_after * 2 >= after && lit_after * before >= 2 * lit_before * after;
}

struct Part {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    int area = 0;
    int64_t grey_sum = 0;
    int after = 0, lit_after = 0, before = 0, lit_before = 0;  // edges after and before the ink, and the lit ones
    int below = 0, lit_below = 0, above = 0, lit_above = 0;    // the same of its lower and upper edges alone
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    int64_t box() const { return static_cast<int64_t>(w()) * h(); }
    int tone() const { return area ? static_cast<int>(grey_sum / area) : 255; }
    bool inside(const Part& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
    // The box grown to hold `o`'s box too.
    void take_in_box(const Part& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
};

struct Line {
    Part box;                 // the letters' box widened for the marks around them
    Part letters_box;         // the letters' own box
    int tone = 0;             // median letter darkness
    int height = 0;           // median letter height
    int top = 0, bottom = 0;  // median letter top and foot: the x-height band, or the capitals'
    bool shadowed = false;    // its letters, taken together, over their own shadow
    bool over_grain = false;  // lit round, with a busy scene's ink showing between its letters
    bool grain_in_gaps = false;  // over grain in two gaps between its letters or more: outlined over a busy scene
    bool lit_round = false;   // its letters lit on three quarters of their edges on both sides (together, or two thirds
                              // of them each): outlined, or on a plain ground
    // The top its ascenders and capitals share, and the foot its descenders
    // share, where they reach past the room kLetterReach gives (-1: none).
    int tall_top = -1, low_foot = -1;
    // The box of the letters within that room, widened as `box` is: a letter
    // grown into scenery (cleared) makes the line no taller.
    Part reach_box;
    std::vector<int> letters;
};

// The sum of n bytes, of which `room` (n or more) may be read: sixteen at a
// time while they are readable, those past n masked off.
int64_t byte_sum(const uint8_t* px, int n, int room) {
    int64_t sum = 0;
    int x = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; x < n && x + 16 <= room; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
        if (n - x < 16) v = _mm_and_si128(v, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(n - x))));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    sum = _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
#endif
    for (; x < n; ++x) sum += px[x];
    return sum;
}

// Adds the pixels x0 … x1 − 1 of row y to a part.
void add_run(Part& p, int y, int x0, int x1, const std::vector<uint8_t>& grey, int W) {
    p.x0 = std::min(p.x0, x0);
    p.x1 = std::max(p.x1, x1);
    p.y0 = std::min(p.y0, y);
    p.y1 = std::max(p.y1, y + 1);
    p.area += x1 - x0;
    p.grey_sum += byte_sum(&grey[static_cast<size_t>(y) * W + x0], x1 - x0, W - x0);
}

// The lowest n bits of a word set.
__attribute__((always_inline)) inline uint64_t low_bits(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// A picture's pixels darker than a lit rim as rows of bits; for each row the
// pixels unlit in all three rows below it (above it), those past the
// picture's edge counted unlit; and the pixels with a lit one among the three
// from them on (up to them) in their row. The same at every level (each is
// darker than a rim), and with the wires across letters lifted to the level.
struct RimRows {
    std::vector<uint64_t> unlit, dark_below, dark_above, lit_from, lit_upto;
    RimRows(const std::vector<uint8_t>& grey, int W, int H) {
        const size_t words = bit_words(W);
        bits_below_rows(grey.data(), W, H, kRimTone, unlit);
        static_assert(kRimReach == 3);
        dark_below.assign(unlit.size(), ~uint64_t{0});
        dark_above.assign(unlit.size(), ~uint64_t{0});
        lit_from.assign(unlit.size(), 0);
        lit_upto.assign(unlit.size(), 0);
        const uint64_t last_mask = words ? low_bits(W - static_cast<int>((words - 1) * 64)) : 0;
        for (int y = 0; y < H; ++y) {
            const size_t row = static_cast<size_t>(y) * words;
            for (int k = 1; k <= kRimReach; ++k) {
                if (y + k < H)
                    for (size_t i = 0; i < words; ++i) dark_below[row + i] &= unlit[row + k * words + i];
                if (y - k >= 0)
                    for (size_t i = 0; i < words; ++i) dark_above[row + i] &= unlit[row - k * words + i];
            }
            auto lit = [&](size_t i) { return i < words ? ~unlit[row + i] & (i + 1 == words ? last_mask : ~uint64_t{0}) : 0; };
            for (size_t i = 0; i < words; ++i) {
                const uint64_t here = lit(i), after = lit(i + 1), before = i > 0 ? lit(i - 1) : 0;
                lit_from[row + i] = here | here >> 1 | after << 63 | here >> 2 | after << 62;
                lit_upto[row + i] = here | here << 1 | before >> 63 | here << 2 | before >> 62;
            }
        }
    }
};

// Of the pixels x0 … x1 − 1 of the row `next` beside a run's row, those not
// ink are edges (added to `edges`), lit when that pixel or one of the two
// beyond it is, that is when `dark` (the run's row's) lacks it (added to `lit`).
__attribute__((always_inline)) inline void edges_beside(const uint64_t* next, const uint64_t* dark, size_t first,
                                                         size_t last, uint64_t first_mask, uint64_t last_mask,
                                                         int& edges, int& lit) {
    for (size_t i = first; i <= last; ++i) {
        const uint64_t m = (i == first ? first_mask : ~uint64_t{0}) & (i == last ? last_mask : ~uint64_t{0});
        const uint64_t edge = m & ~next[i];
        edges += __builtin_popcountll(edge);
        lit += __builtin_popcountll(edge & ~dark[i]);
    }
}

// Counts the edges of the parts' runs (below) off the rows of bits: the ink's, and the rims'.
__attribute__((always_inline)) inline void count_edges_of(std::vector<Part>& parts, const std::vector<PixelRun>& runs,
                                                           const uint64_t* ink, const RimRows& rims, int W, int H) {
    const size_t words = bit_words(W);
    const int most = H * 19 / 20;
    auto bit = [](const uint64_t* row, int x) { return row[static_cast<size_t>(x) >> 6] >> (x & 63) & 1; };
    for (const PixelRun& r : runs) {
        Part& p = parts[r.part];
        if (p.h() > most || (p.w() > 4 * p.h() && p.w() > most)) continue;
        const size_t row = static_cast<size_t>(r.y) * words;
        if (r.x1 < W) {
            ++p.after;
            p.lit_after += static_cast<int>(bit(&rims.lit_from[row], r.x1));
        }
        if (r.x0 > 0) {
            ++p.before;
            p.lit_before += static_cast<int>(bit(&rims.lit_upto[row], r.x0 - 1));
        }
        // The run's pixels as masks of the words it spans.
        const size_t first = static_cast<size_t>(r.x0) >> 6, last = static_cast<size_t>(r.x1 - 1) >> 6;
        const uint64_t first_mask = ~uint64_t{0} << (r.x0 & 63), last_mask = ~uint64_t{0} >> (63 - ((r.x1 - 1) & 63));
        if (r.y + 1 < H) {
            int edges = 0, lit = 0;
            edges_beside(ink + row + words, &rims.dark_below[row], first, last, first_mask, last_mask, edges, lit);
            p.after += edges, p.below += edges, p.lit_after += lit, p.lit_below += lit;
        }
        if (r.y > 0) {
            int edges = 0, lit = 0;
            edges_beside(ink + row - words, &rims.dark_above[row], first, last, first_mask, last_mask, edges, lit);
            p.before += edges, p.above += edges, p.lit_before += lit, p.lit_above += lit;
        }
    }
}

// The same with the processor's bit count (the baseline's is a library call).
#if defined(__x86_64__)
__attribute__((target("popcnt"))) void count_edges_popcnt(std::vector<Part>& parts, const std::vector<PixelRun>& runs,
                                                           const uint64_t* ink, const RimRows& rims, int W, int H) {
    count_edges_of(parts, runs, ink, rims, W, H);
}
#endif
void count_edges(std::vector<Part>& parts, const std::vector<PixelRun>& runs, const uint64_t* ink, const RimRows& rims,
                 int W, int H) {
    count_edges_of(parts, runs, ink, rims, W, H);
}

// 8-connected parts of the ink, with the runs they are made of; `rims` are
// the picture's (taken here when not given).
std::vector<Part> find_parts(const std::vector<uint8_t>& grey, int W, int H, uint8_t level, std::vector<PixelRun>& runs,
                             const RimRows* rims = nullptr) {
    // The picture's ink as bits, a row of words.
    thread_local std::vector<uint64_t> ink;
    bits_below_rows(grey.data(), W, H, level, ink);
    const int count = find_bit_runs(ink.data(), W, H, runs);
    std::vector<Part> parts(static_cast<size_t>(count), Part{W, H, 0, 0, 0, 0});
    for (const PixelRun& r : runs) add_run(parts[r.part], r.y, r.x0, r.x1, grey, W);
    std::optional<RimRows> own;
    if (!rims) rims = &own.emplace(grey, W, H);
    // Edges after the ink (its right and lower ones) and before it, and those
    // of them with a light rim; only for parts that may be letters or marks
    // (the scene's big parts are most of the ink).
#if defined(__x86_64__)
    static const bool has_popcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
    if (has_popcnt) {
        count_edges_popcnt(parts, runs, ink.data(), *rims, W, H);
        return parts;
    }
#endif
    count_edges(parts, runs, ink.data(), *rims, W, H);
    return parts;
}

// Letter-sized and made of strokes: neither a thin line across the scene (too
// little ink for its box) nor a solid disc or panel (too much), though a lone
// stem such as l or I is solid and narrow.
bool letter_like(const Part& p, int H) {
    const int w = p.w(), h = p.h();
    if (h < kMinLetterHeight || h > H * 19 / 20 || w > 4 * h) return false;
    if (p.area * 100 < 12 * p.box()) return false;
    const bool narrow = std::min(w, h) * 3 <= std::max(w, h);
    return narrow || p.area * 100 <= 75 * p.box();
}

// Neighbours in a line of text: alike in height, side by side at the same height.
bool in_a_row(const Part& a, const Part& b) {
    const int lo = std::min(a.h(), b.h()), hi = std::max(a.h(), b.h());
    if (hi * 10 > lo * 22) return false;
    const int overlap = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (overlap * 2 < lo) return false;
    const int gap = b.x0 - a.x1;
    return gap * 10 <= hi * 12 && gap * 2 >= -std::min(a.w(), b.w());
}

int find_root(std::vector<int>& parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

int median(std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Ascenders and descenders reach about half a letter past the line's median
// tops and feet; a "letter" reaching further is a letter grown into scenery
// hanging from it.
int letter_reach(const Line& line) { return line.height / 2 + 1; }
// How far apart letters that reach past it may end and still share a top or a foot.
int reach_slack(const Line& line) { return line.height / 10 + 1; }

// Faces whose small letters are short for their ascenders and descenders
// (Century Schoolbook, Palatino: an h or a g reaches 0.55–0.6 of the small
// letters' height past them) put them beyond that room in a line of mostly
// small letters. They are letters still where two or more of the line's
// letters reach just as far, up or down (within a tenth of its height and a
// pixel): the shared top of its ascenders and capitals, the shared foot of its
// descenders. Scenery a letter grew into ends where it happens to. A letter
// within the room that reaches past half of it (a y whose tail is a pixel
// shorter than the p's) shows how far the face's letters reach: one such
// letter and one beyond ending alike will do («Keep your hat on»).
void shared_reach(Line& line, const std::vector<Part>& parts) {
    const int reach = letter_reach(line), slack = reach_slack(line);
    auto shared = [&](bool up) {
        std::vector<int> ends, inside;
        for (const int i : line.letters) {
            const Part& p = parts[static_cast<size_t>(i)];
            const int past = up ? line.top - p.y0 : p.y1 - line.bottom;
            if (past > reach) ends.push_back(up ? p.y0 : p.y1);
            else if (past * 2 > reach) inside.push_back(up ? p.y0 : p.y1);
        }
        if (ends.empty()) return -1;
        const int mid = median(ends);
        auto alike = [&](const std::vector<int>& v) {
            return std::count_if(v.begin(), v.end(), [&](int e) { return std::abs(e - mid) <= slack; });
        };
        const auto beyond = alike(ends);
        const bool most = beyond * 3 >= static_cast<std::ptrdiff_t>(ends.size()) * 2;
        return most && (beyond >= 3 || alike(inside) >= 1) ? mid : -1;
    };
    line.tall_top = shared(true);
    line.low_foot = shared(false);
}

// A letter of the line that ends within the room its line gives it, or at the
// top or foot its tall letters share.
bool within_reach(const Part& p, const Line& line) {
    const int reach = letter_reach(line), slack = reach_slack(line);
    const bool top = p.y0 >= line.top - reach || (line.tall_top >= 0 && std::abs(p.y0 - line.tall_top) <= slack);
    const bool foot = p.y1 <= line.bottom + reach || (line.low_foot >= 0 && std::abs(p.y1 - line.low_foot) <= slack);
    return top && foot;
}

Line make_line(std::vector<int> letters, const std::vector<Part>& parts, int W, int H) {
    Line line;
    line.box = parts[letters[0]];
    std::vector<int> heights, tones, tops, feet;
    int64_t after = 0, lit_after = 0, before = 0, lit_before = 0;
    int64_t shade_after = 0, shade_lit_after = 0, shade_before = 0, shade_lit_before = 0;
    int voters = 0, ayes = 0, lit_round_letters = 0;
    int64_t below = 0, lit_below = 0, above = 0, lit_above = 0;
    for (int i : letters) {
        const Part& p = parts[i];
        after += p.after;
        lit_after += p.lit_after;
        before += p.before;
        lit_before += p.lit_before;
        if (p.lit_after > 0) {
            ++voters;
            ayes += over_shadow(p.after, p.lit_after, p.before, p.lit_before);
            shade_after += p.after;
            shade_lit_after += p.lit_after;
            shade_before += p.before;
            shade_lit_before += p.lit_before;
            below += p.below;
            lit_below += p.lit_below;
            above += p.above;
            lit_above += p.lit_above;
        }
        lit_round_letters += p.lit_after * 4 >= p.after * 3 && p.lit_before * 4 >= p.before * 3;
        heights.push_back(p.h());
        tones.push_back(p.tone());
        tops.push_back(p.y0);
        feet.push_back(p.y1);
        line.box.take_in_box(p);
    }
    line.height = median(heights);
    line.tone = median(tones);
    line.top = median(tops);
    line.bottom = median(feet);
    // Parts lit after on no edge say nothing of a shadow and do not count:
    // grain of a dark patch chained into the line below a stricter level (lit
    // on no side), and grain past a lit patch (lit only before it), as the
    // scene just past a letter's shadow is: over busy scenes those outvoted
    // the letters and the line was neither taken new nor cut.
    // Letters grown into scenery (a bar across two of them) bring the scene's
    // unlit edges with them, so most letters each over their shadow will do too.
    // Letters set closer than the shadow's offset light the side before the
    // next one; their feet and tops alone tell it then (the line above lies
    // farther off than a neighbour).
    line.shadowed = over_shadow(shade_after, shade_lit_after, shade_before, shade_lit_before) ||
                    (ayes >= 3 && ayes * 2 > voters) || over_shadow(below, lit_below, above, lit_above);
    // Counted by the edge, the grain of a scene that a stricter level chains
    // into the line (dark all round, and many edges for its size) outweighs
    // the letters of an outlined line; counted by the letter, it does not.
    line.lit_round = (lit_after * 4 >= after * 3 && lit_before * 4 >= before * 3) ||
                     (letters.size() >= 3 && lit_round_letters * 3 >= static_cast<int>(letters.size()) * 2);
    line.letters_box = line.box;
    // Room for dots, accents, commas and quotes around the letters.
    const int mx = line.height * 8 / 10, my = line.height * 4 / 10;
    auto widened = [&](Part b) {
        b.x0 = std::max(b.x0 - mx, 0);
        b.y0 = std::max(b.y0 - my, 0);
        b.x1 = std::min(b.x1 + mx, W);
        b.y1 = std::min(b.y1 + my, H);
        return b;
    };
    line.box = widened(line.box);
    line.letters = std::move(letters);
    shared_reach(line, parts);
    std::optional<Part> reach;
    for (const int i : line.letters) {
        const Part& p = parts[static_cast<size_t>(i)];
        if (!within_reach(p, line)) continue;
        if (!reach) reach = p;
        reach->take_in_box(p);
    }
    line.reach_box = widened(reach.value_or(line.letters_box));
    return line;
}

// The cell of monospaced type: the distance between the centres of
// neighbouring letters of a word, when the line's letters stand at one such
// pitch (every step within a word within a fifth of their median, three steps
// at least), twice over to stay in whole pixels; 0 otherwise. Proportional
// type steps by its letters' widths (an i, an m).
int cell_pitch2(const Line& line, const std::vector<Part>& parts) {
    std::vector<int> centres;
    for (int i : line.letters) centres.push_back(parts[i].x0 + parts[i].x1);
    std::sort(centres.begin(), centres.end());
    std::vector<int> steps;
    for (size_t k = 1; k < centres.size(); ++k) steps.push_back(centres[k] - centres[k - 1]);
    if (steps.size() < 3) return 0;
    const int pitch = median(steps);
    size_t in_words = 0;
    for (int step : steps) {
        if (step * 2 > pitch * 3) continue;  // a word gap
        if (std::abs(step - pitch) * 5 > pitch) return 0;
        ++in_words;
    }
    return in_words >= 3 ? pitch : 0;
}

// Monospaced type sets every character in a cell of one width, a space too:
// its words stand a whole cell and more apart, farther than the gap a
// letter's height allows, so a line falls apart into its words, and the short
// ones (a letter alone, «up», whose p reaches below the u) into no line at
// all. A line whose letters stand at one pitch takes in the words and letters
// level with it, of its height and tone, whose nearest letter's centre stands
// within two cells and a little of its own end letter's (a cell more with a
// mark in the cell after that letter). With `letters_only` (below a stricter
// level, where letters come apart from the scene they touched) only letters
// in no line join: lines joined there (those the cut along a shadow searches,
// new ones) read otherwise.
constexpr int kWordCells10 = 22;
void join_spaced_words(std::vector<Line>& lines, const std::vector<int>& letters, std::vector<uint8_t>& used,
                       const std::vector<Part>& parts, int W, int H, bool letters_only) {
    auto centre2 = [&](int i) { return parts[static_cast<size_t>(i)].x0 + parts[static_cast<size_t>(i)].x1; };
    auto end_centre2 = [&](const std::vector<int>& ids, bool right) {
        int best = right ? INT_MIN : INT_MAX;
        for (int i : ids) best = right ? std::max(best, centre2(i)) : std::min(best, centre2(i));
        return best;
    };
    // What may join: another line, or a letter in none (its own height, top and foot).
    struct Piece {
        std::vector<int> letters;
        int x0, x1, height, tone, top, bottom;
        size_t line;  // its index in lines, or lines.size() for a letter alone
    };
    for (bool joined = true; joined;) {
        joined = false;
        std::vector<int> pitch2(lines.size());
        bool any = false;
        for (size_t a = 0; a < lines.size(); ++a) any |= (pitch2[a] = cell_pitch2(lines[a], parts)) > 0;
        if (!any) return;
        std::vector<Piece> pieces;
        for (size_t k = 0; k < lines.size() && !letters_only; ++k) {
            const Line& l = lines[k];
            pieces.push_back({l.letters, l.letters_box.x0, l.letters_box.x1, l.height, l.tone, l.top, l.bottom, k});
        }
        for (int i : letters)
            if (!used[static_cast<size_t>(i)]) {
                const Part& p = parts[static_cast<size_t>(i)];
                pieces.push_back({{i}, p.x0, p.x1, p.h(), p.tone(), p.y0, p.y1, lines.size()});
            }
        for (size_t a = 0; a < lines.size() && !joined; ++a) {
            if (!pitch2[a]) continue;
            const Line& l = lines[a];
            const int first2 = end_centre2(l.letters, false), last2 = end_centre2(l.letters, true);
            for (const Piece& q : pieces) {
                if (q.line == a) continue;
                const bool right = q.x0 >= l.letters_box.x1;
                if (!right && q.x1 > l.letters_box.x0) continue;
                const int apart2 = right ? end_centre2(q.letters, false) - last2 : first2 - end_centre2(q.letters, true);
                const int lo = std::min(q.height, l.height), hi = std::max(q.height, l.height);
                if (apart2 * 10 > pitch2[a] * (kWordCells10 + 10) || hi * 10 > lo * 22 ||  // a mark's cell more at most
                    std::abs(q.tone - l.tone) > kLetterToneSlack)
                    continue;
                // On the line's feet, or a letter alone whose tail reaches below
                // them, level with the small letters' tops.
                const bool level = std::abs(q.bottom - l.bottom) * 5 <= l.height ||
                                   (q.line == lines.size() && std::abs(q.top - l.top) * 5 <= l.height &&
                                    q.bottom > l.bottom && q.bottom - l.bottom <= l.height);
                if (!level) continue;
                // After a full stop, a comma or a colon the next word stands a cell
                // farther: the mark has a cell of its own, a cell on from the letter.
                if (apart2 * 10 > pitch2[a] * kWordCells10) {
                    const int from2 = right ? last2 : end_centre2(q.letters, true);
                    const bool mark_between = std::any_of(parts.begin(), parts.end(), [&](const Part& m) {
                        const int at2 = m.x0 + m.x1 - from2;
                        return m.h() * 10 <= l.height * 8 && m.y0 >= l.top - l.height &&
                               m.y1 <= l.bottom + l.height / 2 && at2 * 10 >= pitch2[a] * 6 &&
                               at2 * 10 <= pitch2[a] * 14;
                    });
                    if (!mark_between) continue;
                }
                std::vector<int> both = l.letters;
                both.insert(both.end(), q.letters.begin(), q.letters.end());
                for (int i : q.letters) used[static_cast<size_t>(i)] = 1;
                lines[a] = make_line(std::move(both), parts, W, H);
                if (q.line < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(q.line));
                joined = true;
                break;
            }
        }
    }
}

// A word of two letters whose feet differ («up», «my», «go»: one of them a
// descender) is no line of its own beside a line; the letter of it that
// stands on the line's feet joins the line, and the other comes along when it
// hangs as a descender does: its top no higher than the line's tops, its foot
// below the line's feet within a letter's reach.
void join_pair_partners(std::vector<int>& more, const std::vector<int>& partner, const std::vector<uint8_t>& used,
                        const std::vector<Part>& parts, const Line& line) {
    const size_t joined = more.size();
    for (size_t k = 0; k < joined; ++k) {
        const int other = partner[static_cast<size_t>(more[k])];
        if (other < 0 || used[static_cast<size_t>(other)] || std::find(more.begin(), more.end(), other) != more.end())
            continue;
        const Part& p = parts[static_cast<size_t>(other)];
        if (p.y0 >= line.top - reach_slack(line) && p.y1 > line.bottom + reach_slack(line) &&
            p.y1 <= line.bottom + letter_reach(line))
            more.push_back(other);
    }
}

// Letter parts chained side by side; lone parts and loose pairs are scenery.
std::vector<Line> find_lines(const std::vector<Part>& parts, int W, int H, bool first_level) {
    std::vector<int> letters;
    for (int i = 0; i < static_cast<int>(parts.size()); ++i)
        if (letter_like(parts[i], H)) letters.push_back(i);
    std::sort(letters.begin(), letters.end(), [&](int a, int b) { return parts[a].x0 < parts[b].x0; });

    std::vector<int> parent(letters.size());
    std::iota(parent.begin(), parent.end(), 0);
    const int reach = (H * 12 + 9) / 10;  // the widest gap the tallest letter allows
    for (size_t i = 0; i < letters.size(); ++i) {
        const Part& a = parts[letters[i]];
        for (size_t j = i + 1; j < letters.size() && parts[letters[j]].x0 <= a.x1 + reach; ++j)
            if (in_a_row(a, parts[letters[j]]))
                parent[find_root(parent, static_cast<int>(i))] = find_root(parent, static_cast<int>(j));
    }
    std::vector<std::vector<int>> groups(letters.size());
    for (size_t i = 0; i < letters.size(); ++i) groups[find_root(parent, static_cast<int>(i))].push_back(letters[i]);

    std::vector<Line> lines;
    std::vector<int> partner(parts.size(), -1);  // the other letter of a pair that is no line of its own
    for (auto& g : groups) {
        if (g.size() < 2) continue;
        if (g.size() == 2) {
            // Two letters alone must match closely («OK», «Hi»): pairs of scenery parts are common.
            const Part &a = parts[g[0]], &b = parts[g[1]];
            const int lo = std::min(a.h(), b.h()), hi = std::max(a.h(), b.h());
            if (hi * 100 > lo * 145 || std::abs(a.y1 - b.y1) * 5 > hi) {
                partner[static_cast<size_t>(g[0])] = g[1];
                partner[static_cast<size_t>(g[1])] = g[0];
                continue;
            }
        }
        lines.push_back(make_line(std::move(g), parts, W, H));
    }
    // Neighbours are in a row within the gap their own height allows; a word
    // of small letters at a line's end (the «m» of «a.m.» in monospaced type,
    // whose spaces are wide) stands further off than that. A letter-sized
    // part in no line joins the one whose end is within the gap the line's
    // tallest letters allow (as they would beside it), when it stands on
    // their feet and is alike in height.
    std::vector<uint8_t> used(parts.size(), 0);
    for (const Line& l : lines)
        for (int i : l.letters) used[static_cast<size_t>(i)] = 1;
    for (Line& l : lines) {
        std::vector<int> more;
        int tallest = 0;
        for (int i : l.letters) tallest = std::max(tallest, parts[i].h());
        for (int i : letters) {
            const Part& p = parts[i];
            const int lo = std::min(p.h(), l.height), hi = std::max(p.h(), l.height);
            const int gap = p.x0 >= l.letters_box.x1 ? p.x0 - l.letters_box.x1 : l.letters_box.x0 - p.x1;
            if (!used[static_cast<size_t>(i)] && hi * 10 <= lo * 22 && std::abs(p.y1 - l.bottom) * 5 <= l.height &&
                gap >= 0 && gap * 10 <= tallest * 12)
                more.push_back(i);
        }
        if (more.empty()) continue;
        join_pair_partners(more, partner, used, parts, l);
        for (int i : more) used[static_cast<size_t>(i)] = 1;
        more.insert(more.begin(), l.letters.begin(), l.letters.end());
        l = make_line(std::move(more), parts, W, H);
    }
    join_spaced_words(lines, letters, used, parts, W, H, !first_level);
    // Lines of text do not nest: a row of parts wholly inside the letters' box
    // of a line of more letters is scenery between its words (lit windows
    // beside a capital, a pair of them read as a line of its own, whose band
    // the cut along a shadow then searched for letters).
    std::vector<uint8_t> nested(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = 0; j < lines.size() && !nested[i]; ++j)
            nested[i] = lines[j].letters.size() > lines[i].letters.size() &&
                        lines[i].letters_box.inside(lines[j].letters_box);
    std::vector<Line> apart;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!nested[i]) apart.push_back(std::move(lines[i]));
    lines = std::move(apart);
    if (lines.empty() && !letters.empty() && letters.size() <= kMostLoneLetters)
        for (int i : letters) lines.push_back(make_line({i}, parts, W, H));
    return lines;
}

// A hyphen between two letters or digits of a line: a solid bar wider than
// high by half or more, no thicker than a third of a letter, halfway up the
// letters' band with a letter of the line close beside it on either side.
// Bold type draws it squat (11 × 6 pixels at 1440p, «98-95»), short of the
// level bars that stand anywhere.
bool hyphen_between_letters(const Part& p, const Line& line, const std::vector<Part>& parts) {
    if (p.w() * 2 < p.h() * 3 || p.w() * 4 < line.height || p.area * 10 < 8 * p.box() || p.h() * 3 > line.height)
        return false;
    const int band = std::max(line.bottom - line.top, 1);
    const int at = ((p.y0 + p.y1) / 2 - line.top) * 100 / band;
    if (at <= 35 || at >= 75) return false;
    bool before = false, after = false;
    for (int l : line.letters) {
        const Part& q = parts[l];
        if (q.y0 >= p.y1 || p.y0 >= q.y1) continue;
        before = before || (q.x1 <= p.x0 && (p.x0 - q.x1) * 2 <= line.height);
        after = after || (q.x0 >= p.x1 && (q.x0 - p.x1) * 2 <= line.height);
    }
    return before && after;
}

// The dot of an i or a j over its stem: a small solid speck, no wider than
// the stem and two pixels, centred over a narrow letter of the line whose top
// stands at the small letters' height (a fifth of a letter or more below the
// line's tallest tops: not an l or an I), a little above it, and no higher
// than the line's tallest letters. Over a busy scene the dot touches what
// the letters do not (a patch lighter than they are, one part with it at
// the first level), and without it the i was read as an l, a t or an f.
// Those of the line's letters that count are given by `counts` (all of them,
// or those kept: a dot over a stem that went is a speck).
template <typename Counts>
bool dot_over_stem(const Part& p, const Line& line, const std::vector<Part>& parts, Counts counts) {
    if (p.w() * 3 > line.height || p.h() * 3 > line.height || p.w() > 2 * p.h() || p.h() > 2 * p.w() ||
        p.area * 10 < 6 * p.box() || p.area < 4)
        return false;
    const int cx2 = p.x0 + p.x1, gap = std::max(2, line.height / 4), slack = reach_slack(line);
    const int tallest = line.letters_box.y0;
    if (p.y0 < tallest - slack) return false;
    return std::any_of(line.letters.begin(), line.letters.end(), [&](int l) {
        const Part& q = parts[static_cast<size_t>(l)];
        return counts(l) && q.w() * 3 <= q.h() && q.w() + 2 >= p.w() && cx2 >= 2 * q.x0 - 1 &&
               cx2 <= 2 * q.x1 + 1 && p.y1 <= q.y0 && q.y0 - p.y1 <= gap && q.y0 - tallest >= line.height / 5;
    });
}
bool dot_over_stem(const Part& p, const Line& line, const std::vector<Part>& parts) {
    return dot_over_stem(p, line, parts, [](int) { return true; });
}

// An apostrophe right after a letter of the line («it's», «guards'»): an
// upright stroke a third of a letter high or more, and as thick as a stroke
// (the grain's thin slivers are not: «from'the»), standing high in the
// letters' band and starting no lower than the letter's top.
bool apostrophe_after_letter(const Part& p, const Line& line, const std::vector<Part>& parts) {
    if (p.h() * 2 < p.w() * 3 || p.h() * 3 < line.height || p.w() < 2 || p.w() * 10 < line.height ||
        p.area * 2 < p.box())
        return false;
    const int band = std::max(line.bottom - line.top, 1);
    if (((p.y0 + p.y1) / 2 - line.top) * 100 / band > 35) return false;
    return std::any_of(line.letters.begin(), line.letters.end(), [&](int l) {
        const Part& c = parts[static_cast<size_t>(l)];
        return c.x1 <= p.x0 && (p.x0 - c.x1) * 2 <= line.height && p.y0 <= c.y0 + (line.height + 9) / 10 &&
               c.y1 > p.y1;
    });
}

// A full stop or a comma: a dot a tenth to a third of a letter wide, no
// taller than half a letter (a comma's tail), solid, at the letters' foot
// right after a letter of the line (within half a letter; the letter's box
// may reach over it where a stricter level left a speck of the scene on the
// letter's top), with a word gap or the line's end after it: a piece cut
// off a letter's foot has the next letter of its word close after it.
bool stop_after_letter(const Part& p, const Line& line, const std::vector<Part>& parts) {
    if (p.w() * 3 > line.height || p.h() * 2 > line.height || p.w() * 10 < line.height || p.h() * 10 < line.height ||
        p.area * 2 < p.box())
        return false;
    const int band = std::max(line.bottom - line.top, 1);
    if (((p.y0 + p.y1) / 2 - line.top) * 100 / band < 70 || (p.y0 - line.bottom) * 3 > line.height) return false;
    auto in_band = [&](const Part& c) { return c.y0 < line.bottom && line.top < c.y1; };
    if (std::any_of(line.letters.begin(), line.letters.end(), [&](int l) {
            const Part& c = parts[static_cast<size_t>(l)];
            return in_band(c) && c.x0 >= p.x0 && c.x0 < p.x1 + line.height / 4;
        }))
        return false;
    return std::any_of(line.letters.begin(), line.letters.end(), [&](int l) {
        const Part& c = parts[static_cast<size_t>(l)];
        return c.x0 < p.x0 && c.x1 <= p.x1 && p.x0 - c.x1 <= line.height / 2 && in_band(c) && p.y0 < c.y1;
    });
}

// The other dot of a colon `p` is one of (-1: none): two dots alike, one
// above the other, the lower on the letters' foot, right after a letter of
// the line («6:40», «Elias:»). A dot is a tenth to a third of a letter high
// and about square: the grain's specks are smaller. (Regular type draws it
// 4 pixels wide beside capitals and digits 33 high at 1080p.)
int colon_twin(const Part& p, int id, const Line& line, const std::vector<Part>& parts) {
    auto dot = [&](const Part& d) {
        return d.w() * 3 <= line.height && d.h() * 3 <= line.height && d.w() * 10 >= line.height &&
               d.h() * 10 >= line.height && d.w() <= 2 * d.h() && d.h() <= 2 * d.w() && d.area * 10 >= 6 * d.box();
    };
    // Right after a letter (looked at first: the scene's grain has many dots).
    const bool after_letter = dot(p) && std::any_of(line.letters.begin(), line.letters.end(), [&](int l) {
        const Part& c = parts[static_cast<size_t>(l)];
        return c.x1 <= p.x0 && (p.x0 - c.x1) * 2 <= line.height && c.y0 < line.bottom && line.top < c.y1;
    });
    if (!after_letter) return -1;
    const int band = std::max(line.bottom - line.top, 1);
    auto at = [&](const Part& d) { return ((d.y0 + d.y1) / 2 - line.top) * 100 / band; };
    for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
        const Part& q = parts[static_cast<size_t>(i)];
        if (i == id || !dot(q) || !q.inside(line.box) || q.area * 2 < p.area || q.area > 2 * p.area ||
            q.w() * 2 < p.w() || q.w() > 2 * p.w() || std::abs(q.x0 + q.x1 - p.x0 - p.x1) > std::max(p.w(), q.w()) ||
            std::abs(q.tone() - p.tone()) > kMarkToneSlack)
            continue;
        const Part& upper = q.y0 >= p.y1 ? p : q;
        const Part& lower = q.y0 >= p.y1 ? q : p;
        if (lower.y0 >= upper.y1 && at(upper) < 70 && lower.y0 - upper.y1 <= band &&
            std::abs(lower.y1 - line.bottom) * 5 <= line.height)
            return i;
    }
    return -1;
}

// Ink lit on under one `share`th of its edges: the grain of a busy scene seen
// between outlined letters, which a letter or a mark of outlined type, in its
// outline, never is (grain within a rim's reach of the outline is lit on the
// side that faces it).
bool lit_on_under(const Part& p, int share) { return (p.lit_after + p.lit_before) * share < p.after + p.before; }

// Grain of a scene that a stricter level breaks out of a shape beside
// outlined letters: lit on under a quarter of its edges, and ragged (four
// edges after its ink for every five of its pixels or more). A letter lit
// round keeps its outline on most of its edges even where it touched the
// scene, and a letter one part with a lit window or a patch of the scene
// behind a plain ground or a box is dark all round but made of strokes,
// an edge a row (bold 720p type measured under half an edge a pixel, the
// grain one to one and a half).
// A sliver of the scene between two outlines: lit on the sides that face
// them, the scene within a rim's reach of another side (lit on under a
// third of its edges). A mark of outlined type has its outline all round,
// on each of its four sides.
bool unlit_on_a_side(const Part& p) {
    const int sides[4][2] = {{p.lit_after - p.lit_below, p.after - p.below},
                             {p.lit_before - p.lit_above, p.before - p.above},
                             {p.lit_below, p.below},
                             {p.lit_above, p.above}};
    return std::any_of(std::begin(sides), std::end(sides), [](const int* s) { return s[1] > 0 && s[0] * 3 < s[1]; });
}

bool dark_ragged_grain(const Part& p) { return lit_on_under(p, 4) && p.after * 5 >= p.area * 4; }

// The scene's grain that a level cuts into black-and-white speckle is one
// part only through pixels touching at their corners: side to side its
// pixels make many pieces of a few pixels each (35 of a 200-pixel bit of a
// noisy disc at 720p), which touch one another at their corners every way
// round. A stroke of crisp type is solid across its width, a letter one such
// piece or two. A thin stroke (light type at 720p, a pixel wide) steps by
// corners along its curves and breaks up too (eleven pieces at most in the
// faces seen), but its pieces touch in a chain (a v or an x at 45 degrees,
// a piece a pixel, as many as it is long), or a ring round a counter: a
// letter's pieces close two rings at most (B, 8, g) and fork at a junction
// or so, grain's close many and fork all over.
struct Pieces {
    int pieces = 0;  // side to side
    int links = 0;   // pairs of pieces touching at a corner
    int forks = 0;   // pieces linked to three or more
};
constexpr int kLeastSpeckPieces = 4;
constexpr int kSpeckPiecePixels = 16;  // a speckled part has a piece for every this many pixels or fewer
constexpr int kMostThinLetterPieces = 11;
constexpr int kMostLetterRings = 2;
constexpr int kLeastGrainForks = 2;

// Counted from a part's runs (`own`, indices into `runs`, row by row in x
// order): runs of neighbouring rows that overlap are one piece, those that
// only meet at a corner link two.
Pieces pieces_of(const std::vector<PixelRun>& runs, std::span<const int> own) {
    thread_local std::vector<int> parent;
    thread_local std::vector<std::pair<int, int>> links;
    links.clear();
    parent.resize(own.size());
    std::iota(parent.begin(), parent.end(), 0);
    Pieces out{static_cast<int>(own.size()), 0};
    // Each row's runs, [row, next), against those of the row above, [above,
    // row): the overlapping ones joined on the first walk, so that the
    // second finds the corners between whole pieces.
    for (const bool corners : {false, true}) {
        size_t above = 0, row = 0;
        while (row < own.size()) {
            const int y = runs[static_cast<size_t>(own[row])].y;
            size_t next = row;
            while (next < own.size() && runs[static_cast<size_t>(own[next])].y == y) ++next;
            if (above < row && runs[static_cast<size_t>(own[above])].y == y - 1)
                for (size_t a = above, b = row; a < row && b < next;) {
                    const PixelRun &ra = runs[static_cast<size_t>(own[a])], &rb = runs[static_cast<size_t>(own[b])];
                    if (ra.x0 <= rb.x1 && rb.x0 <= ra.x1) {
                        const int ka = find_root(parent, static_cast<int>(a));
                        const int kb = find_root(parent, static_cast<int>(b));
                        if (ka != kb && !corners && ra.x0 < rb.x1 && rb.x0 < ra.x1) {
                            parent[static_cast<size_t>(ka)] = kb;
                            --out.pieces;
                        } else if (ka != kb && corners) {
                            links.emplace_back(std::min(ka, kb), std::max(ka, kb));
                        }
                    }
                    (ra.x1 < rb.x1 ? a : b)++;
                }
            above = row;
            row = next;
        }
    }
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    out.links = static_cast<int>(links.size());
    thread_local std::vector<int> degree;
    degree.assign(own.size(), 0);
    for (const auto& [a, b] : links) ++degree[static_cast<size_t>(a)], ++degree[static_cast<size_t>(b)];
    out.forks = static_cast<int>(std::count_if(degree.begin(), degree.end(), [](int d) { return d >= 3; }));
    return out;
}

// Speckled, and closing more rings than a letter has, or in more pieces
// than a thin letter breaks into, forking as no stroke does.
bool grain_bit(const Part& p, const Pieces& k) {
    const bool speckled = k.pieces >= kLeastSpeckPieces && k.pieces * kSpeckPiecePixels >= p.area;
    const int rings = k.links - k.pieces + 1;
    return speckled && (rings > kMostLetterRings ||
                        (k.pieces > kMostThinLetterPieces && k.forks >= kLeastGrainForks));
}

// A piece a stricter level parts from a shape of the scene between two
// outlines goes on into the shape on one side: that side is lit (a rim within
// reach past its edge) on under a third of its edges, and past most of them
// lies only the shape's ink, darker than the first level. An outlined letter
// has its outline past every edge: a thin one that anti-aliasing splits
// between two pixels stays under the rim's tone down a whole stem (a 720p
// stem's outline 185 beside a 94 of the stem), but lifts the edge out of that
// ink. The piece is lit (on half its edges or more) on the sides that face
// the outlines; a letter dark all round (a patch of the scene behind it, no
// outline left) says nothing.
// (Counted from the part's runs: asked only of pieces unlit on a side.)
bool goes_on_into_the_scene(const Part& p, int id, const std::vector<PixelRun>& runs,
                            const std::vector<uint8_t>& grey, int W, int H, uint8_t level) {
    int edges[4] = {}, lit[4] = {}, out[4] = {};  // right, left, below, above
    auto look = [&](int side, int x, int y, int dx, int dy) {
        ++edges[side];
        bool rim = false, light = false;
        for (int k = 1; k <= kRimReach; ++k) {
            const int u = x + k * dx, v = y + k * dy;
            if (u < 0 || v < 0 || u >= W || v >= H) break;
            const uint8_t g = grey[static_cast<size_t>(v) * W + u];
            rim = rim || g >= kRimTone;
            light = light || g >= kInkBelow;
        }
        lit[side] += rim;
        out[side] += light;
    };
    const auto first =
        std::lower_bound(runs.begin(), runs.end(), p.y0, [](const PixelRun& r, int y) { return r.y < y; });
    for (auto r = first; r != runs.end() && r->y < p.y1; ++r) {
        if (r->part != id) continue;
        const int y = r->y;
        if (r->x1 < W) look(0, r->x1 - 1, y, 1, 0);
        if (r->x0 > 0) look(1, r->x0, y, -1, 0);
        for (int x = r->x0; x < r->x1; ++x) {
            if (y + 1 < H && grey[static_cast<size_t>(y + 1) * W + x] >= level) look(2, x, y, 0, 1);
            if (y > 0 && grey[static_cast<size_t>(y - 1) * W + x] >= level) look(3, x, y, 0, -1);
        }
    }
    bool into_scene = false, faces_outline = false;
    for (int s = 0; s < 4; ++s) {
        into_scene = into_scene || (lit[s] * 3 < edges[s] && out[s] * 2 < edges[s]);
        faces_outline = faces_outline || (edges[s] > 0 && lit[s] * 2 >= edges[s]);
    }
    return into_scene && faces_outline;
}

// A mark of a line lit round lies on the line's ground on every side: its
// outline, the box, the plain ground (lit round), or a patch of the scene
// showing through a box (lit on hardly any side). Grain of the scene between
// outlined letters is lit on a quarter to three quarters of its edges, where
// it faces an outline, and beside it on its other sides lies the scene: the
// grounds of its sides differ. (A box's ground near the rim's tone lights a
// full stop on some edges, on sides alike.)
constexpr int kSideBand = 2;          // pixels past a mark's box that are its ground
constexpr int kGroundsDifferBy = 40;  // mean tones of two sides' grounds; the grain of one ground differs less

bool off_the_lines_ground(const Part& p, const std::vector<uint8_t>& grey, int W, int H, uint8_t level) {
    const int lit = p.lit_after + p.lit_before, edges = p.after + p.before;
    if (lit * 4 < edges || lit * 4 >= 3 * edges) return false;
    int darkest = 255, lightest = 0;
    // The ground of a side is what of it is no ink: a letter beside the mark is not.
    auto side = [&](int x0, int y0, int x1, int y1) {
        int64_t sum = 0, n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, W); ++x)
                if (const uint8_t g = grey[static_cast<size_t>(y) * W + x]; g >= level) sum += g, ++n;
        if (n == 0) return;
        darkest = std::min(darkest, static_cast<int>(sum / n));
        lightest = std::max(lightest, static_cast<int>(sum / n));
    };
    side(p.x0 - kSideBand, p.y0, p.x0, p.y1);
    side(p.x1, p.y0, p.x1 + kSideBand, p.y1);
    side(p.x0, p.y0 - kSideBand, p.x1, p.y0);
    side(p.x0, p.y1, p.x1, p.y1 + kSideBand);
    return lightest - darkest > kGroundsDifferBy;
}

// A comma of bold or serif type: a round head sitting on the letters' foot
// and a tail curling down below it, its box about square and half filled
// (9 x 11 pixels, 52 of them ink, in DejaVu Serif Bold at 720p, where the
// line's letters stand 25 high), so neither upright nor solid. It stands a
// third of the letters' height or more, its tail a quarter of it below the
// foot; scenery's specks on the foot line are smaller (4 x 4 beside letters
// of 17), and those halfway up stay refused.
bool comma_on_the_foot(const Part& p, const Line& line, int at) {
    return at >= 70 && p.y0 < line.bottom && (p.y1 - line.bottom) * 4 >= p.h() && p.h() * 3 >= line.height &&
           p.h() >= p.w() && p.area * 20 >= 9 * p.box();
}

// Ink of a line: its letters and the marks (dots, commas, quotes, accents,
// dashes) that lie wholly inside it, all in the letters' colour. Marks are
// smaller than letters; specks inside a letter's box are scenery seen through
// its opening (the middle of an o).
bool belongs_to(const Part& p, int id, const Line& line, const std::vector<Part>& parts,
                const std::vector<uint8_t>& grey, int W, int H, uint8_t level) {
    if (!p.inside(line.box)) return false;
    const int tone_gap = std::abs(p.tone() - line.tone);
    if (std::find(line.letters.begin(), line.letters.end(), id) != line.letters.end())
        return tone_gap <= kLetterToneSlack && within_reach(p, line);
    if (tone_gap > kMarkToneSlack || p.h() * 10 > line.height * 8 || p.w() > line.height) return false;
    // The marks of outlined type have their outline; a speck of the scene's
    // grain is dark all round, or lit only where it faces an outline.
    if (line.over_grain && lit_on_under(p, 3)) return false;
    // The marks of shadowed text cast a shadow too; lit windows and specks of
    // the scene do not. (A mark's other side often lies in its letter's shadow.)
    // (Small type's blurred shadow lights hardly any edge of an i's dot, which
    // its place over the stem tells.)
    if (line.shadowed && p.lit_after * 4 < p.after && !dot_over_stem(p, line, parts)) return false;
    bool over_letter = false;
    for (int l : line.letters) {
        const Part& q = parts[l];
        if (p.inside(q)) return false;
        // Dots, accents and cedillas sit above or below their letter, centred over it.
        const int cx = (p.x0 + p.x1) / 2, third = q.w() / 3;
        over_letter = over_letter || (cx >= q.x0 + third && cx < q.x1 - third && (p.y1 <= q.y0 + 1 || p.y0 >= q.y1 - 1));
    }
    if (over_letter) return true;
    if (line.lit_round && off_the_lines_ground(p, grey, W, H, level)) return false;
    // Between letters stand only the shapes of type: level bars (hyphens,
    // dashes) at any height, and dots and strokes high in or above the letter
    // band, or down at its foot (colons, quotes, apostrophes, full stops,
    // commas). Bits of scenery crossing a gap are specks, slanted, or halfway
    // up, and would glue the words on both sides together.
    if (p.area < std::max(3, line.height * line.height / 100)) return false;
    if (p.w() >= 2 * p.h()) return p.area * 10 >= 8 * p.box();
    if (hyphen_between_letters(p, line, parts)) return true;
    const bool upright = p.h() * 2 >= p.w() * 3;
    const int centre = (p.y0 + p.y1) / 2, band = std::max(line.bottom - line.top, 1);
    const int at = (centre - line.top) * 100 / band;
    if (!upright && p.area * 10 < 6 * p.box() && !comma_on_the_foot(p, line, at)) return false;
    if (at >= 70) return true;
    // A stroke halfway up is scenery, but a colon's top drawn a pixel taller
    // than wide between digits («11:05» in regular type) is as upright.
    if (at > 35 && upright) return colon_twin(p, id, line, parts) >= 0;
    // High up stand quotes and apostrophes, taller than wide; a dot there is
    // the top of a colon, with its twin below it, or a lit window of the scene.
    if (upright) return true;
    // Halfway up stands the top of a colon after capitals or between digits
    // (the band is theirs, the colon's top is at the small letters' height),
    // its twin right below it; scenery's specks there are not so paired.
    const bool halfway = at > 35;
    const int cx2 = p.x0 + p.x1;
    return std::any_of(parts.begin(), parts.end(), [&](const Part& q) {
        const int at_q = ((q.y0 + q.y1) / 2 - line.top) * 100 / band;
        if (&q == &p || q.x0 >= p.x1 || p.x0 >= q.x1 || at_q < 70 || q.area * 2 < p.area || q.area > 2 * p.area)
            return false;
        return !halfway || (q.y0 >= p.y1 && std::abs(q.x0 + q.x1 - cx2) <= std::max(p.w(), q.w()) &&
                            q.w() * 2 >= p.w() && q.w() <= 2 * p.w() && std::abs(q.tone() - p.tone()) <= kMarkToneSlack);
    });
}

// Outlined text over a busy scene: a line lit round with the scene's ink
// showing in its letters' box, between its outlined letters (parts shaped
// like no letter, too large for a mark). A box darkens the scene behind its
// text out of the first level's ink, so only the text is ink there, and a
// mark over a light patch showing through it may be dark all round (a full
// stop at 1440p).
void mark_over_grain(const std::vector<Part>& parts, const std::vector<PixelRun>& runs, int H,
                     std::vector<Line>& lines) {
    for (Line& line : lines) {
        const Part& b = line.letters_box;
        auto scene_in_box = [&](const PixelRun& r) {
            const Part& p = parts[static_cast<size_t>(r.part)];
            return r.y >= b.y0 && r.y < b.y1 && r.x0 < b.x1 && b.x0 < r.x1 &&
                   (p.h() * 10 > line.height * 8 || p.w() > line.height) && !letter_like(p, H);
        };
        line.over_grain = line.lit_round && std::any_of(runs.begin(), runs.end(), scene_in_box);
        if (!line.over_grain) continue;
        // Outlined type over a busy scene shows the scene between its
        // letters all along the line; a shape of the scene that touches a
        // line on a plain ground stands in one gap.
        std::vector<int> centres;
        for (const int l : line.letters) centres.push_back(parts[l].x0 + parts[l].x1);
        std::sort(centres.begin(), centres.end());
        std::ptrdiff_t first_gap = -1;
        for (const PixelRun& r : runs) {
            if (!scene_in_box(r)) continue;
            const auto gap = std::upper_bound(centres.begin(), centres.end(), r.x0 + r.x1) - centres.begin();
            if (gap == 0 || gap == static_cast<std::ptrdiff_t>(centres.size()) || gap == first_gap) continue;
            if (first_gap >= 0) {
                line.grain_in_gaps = true;
                break;
            }
            first_gap = gap;
        }
    }
}

// The same text line seen at two levels: letters alike in height, the lines
// level with each other and side by side. Of the line found `before`, the
// letters grown into scenery (a word one part with a lit disc behind it) do
// not count: they were cleared there, and come back below a stricter level.
// (Those of the line found below it are the scenery it chained in.)
bool same_line(const Line& a, const Line& before) {
    const int lo = std::min(a.height, before.height), hi = std::max(a.height, before.height);
    const Part &ab = a.box, &bb = before.reach_box;
    if (hi * 10 > lo * 15 || std::max(ab.h(), bb.h()) * 10 > std::min(ab.h(), bb.h()) * 15) return false;
    const int overlap = std::min(ab.y1, bb.y1) - std::max(ab.y0, bb.y0);
    const int reach = std::max(a.height, before.height) * 2;
    return overlap * 2 >= std::min(ab.h(), bb.h()) && ab.x0 <= bb.x1 + reach && bb.x0 <= ab.x1 + reach;
}

// A shadowed line below the second level that holds a line of the first as a
// piece of it: a few of its letters stood apart there, the rest one part with
// a ground about as light as the level. Chained to the scene below it, the
// line found there is taller than the piece, so it was neither the same line
// nor a new one, and all but those few letters were lost. Its letters within
// reach hold the piece, which has half as many letters or fewer, of their
// height. (At the strictest level the scene's darkest grain and windows
// chain into such lines too, and came along as their letters and marks.)
bool takes_in_piece(const Line& l, const Line& piece, uint8_t level) {
    const int lo = std::min(l.height, piece.height), hi = std::max(l.height, piece.height);
    return level == kInkLevels[1] && l.shadowed && piece.letters.size() * 2 <= l.letters.size() &&
           hi * 10 <= lo * 15 && piece.letters_box.inside(l.reach_box);
}

// What a part of the first level was, marked in its pixels for the stricter levels.
constexpr uint8_t kBlob = 1;  // shapeless, or a letter of a line grown into scenery: cleared
constexpr uint8_t kLone = 2;  // letter-sized, but in no line
constexpr uint8_t kTall = 3;  // letter-shaped, but too tall for every line: a letter and a shape of the scene

bool boxes_meet(const Part& a, const Part& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// The width of the lit rim after a run of ink (starting within a rim's reach
// of its end, no wider than `most`), 0 without one: a drop shadow's offset,
// measured across a stroke's far edge.
int rim_after(const std::vector<uint8_t>& grey, int W, const PixelRun& r, int most) {
    const uint8_t* row = &grey[static_cast<size_t>(r.y) * W];
    int x = r.x1;
    while (x < std::min(r.x1 + kRimReach, W) && row[x] < kRimTone) ++x;
    const int from = x;
    while (x < W && row[x] >= kRimTone && x - from < most) ++x;
    return x - from;
}

// A shadowed line's neighbour whose letters are one part with the scene at
// every level (a scene as bright as the text behind the whole line) is found
// as no line at all, so the cut along the shadow never searches it. Its shadow
// still shows: lit in the prepared picture, a copy of the letters moved down
// and to the right, whose rims after the strokes stand apart as letter-sized
// lit pieces in a row. The rows of lit pieces between rows y0 and y1:
std::vector<Line> lit_rows(const std::vector<uint8_t>& grey, int W, int H, int y0, int y1) {
    thread_local std::vector<uint8_t> mask;
    thread_local std::vector<PixelRun> lit_runs;
    const size_t n = static_cast<size_t>(y1 - y0) * W;
    mask.resize(n);
    const uint8_t* g = grey.data() + static_cast<size_t>(y0) * W;
    for (size_t i = 0; i < n; ++i) mask[i] = g[i] >= kRimTone;
    const int count = find_marked_runs(mask.data(), W, y1 - y0, lit_runs);
    std::vector<Part> pieces(static_cast<size_t>(count), Part{W, H, 0, 0, 0, 0});
    for (const PixelRun& r : lit_runs) add_run(pieces[r.part], r.y + y0, r.x0, r.x1, grey, W);
    return find_lines(pieces, W, H, false);
}

// How far up or down from a shadowed line such a row is looked for.
int shadow_window(const Line& line) { return 3 * line.height; }

// Such a row near `line` (within its window, across its span, alike in height
// as neighbours in a row are), moved back by the shadow's offset and clear of
// every line in `found` (their bands of small letters or capitals: descenders
// and the scene a row chained in reach further), is the band of a line of the
// same text: `line` with that band, to be cut as its own.
std::vector<Line> lines_by_shadow(const std::vector<uint8_t>& grey, int W, const std::vector<PixelRun>& runs,
                                  const Line& line, const std::vector<Line>& rows,
                                  const std::vector<const std::vector<Line>*>& found) {
    std::vector<uint8_t> letter_part;
    for (const int i : line.letters) {
        if (letter_part.size() <= static_cast<size_t>(i)) letter_part.resize(static_cast<size_t>(i) + 1, 0);
        letter_part[static_cast<size_t>(i)] = 1;
    }
    std::vector<int> rims;
    for (const PixelRun& r : runs) {
        if (static_cast<size_t>(r.part) >= letter_part.size() || !letter_part[static_cast<size_t>(r.part)]) continue;
        if (const int rim = rim_after(grey, W, r, line.height)) rims.push_back(rim);
    }
    if (rims.empty()) return {};
    const int d = std::min(median(rims), kMostShadowOffset);
    std::vector<Line> out;
    for (const Line& row : rows) {
        if (row.letters.size() < kLeastNewLineLetters || row.letters_box.y0 < line.top - shadow_window(line) ||
            row.letters_box.y1 > line.bottom + shadow_window(line))
            continue;
        const int lo = std::min(row.height, line.height), hi = std::max(row.height, line.height);
        if (hi * 10 > lo * 22) continue;
        Part band = row.letters_box;
        band.x0 -= d, band.x1 -= d, band.y0 -= d, band.y1 -= d;
        if (band.x0 >= line.letters_box.x1 || line.letters_box.x0 >= band.x1) continue;
        const bool clear = std::none_of(found.begin(), found.end(), [&](const std::vector<Line>* set) {
            return std::any_of(set->begin(), set->end(), [&](const Line& l) {
                return band.x0 < l.letters_box.x1 && l.letters_box.x0 < band.x1 && row.top - d < l.bottom &&
                       l.top < row.bottom - d;
            });
        });
        if (!clear) continue;
        Line twin = line;
        twin.top = row.top - d;
        twin.bottom = row.bottom - d;
        // The rims are the letters' shape: a line whose height is the grain
        // of the scene chained into it below a stricter level would cut the
        // letters' band short of their ascenders and refuse them as too tall.
        twin.height = std::max(twin.height, row.height);
        twin.box = twin.letters_box = twin.reach_box = band;
        out.push_back(std::move(twin));
    }
    return out;
}

// The ink the cut along a shadow may take as a letter's: about the line's
// tone, two thirds of the way to the level at most. A scene lighter than the
// letters that is ink at the level lies round their strokes, and the cut's
// rays run from it through a stroke into the shadow: taken along, it stood as
// a band up and to the left of every letter. The soft edges lighter than that
// come back with the pixel of ink grown round the kept letters.
int cut_letter_tone(const Line& line, uint8_t level) { return line.tone + (level - line.tone) * 2 / 3; }

// The same for each part the cut searches, no lighter than halfway from the
// line's tone to the scene the part is mostly made of (its median tone within
// the band), a quarter of the way to the level at the least. Letters filled
// with one colour (`flat_fill`: crisp, most of their pixels at one tone) are
// that tone but for a pixel of anti-aliased edge; the grain of a scene as
// dark as they are spreads over every tone up to the level, and the quarter
// took its darker pixels as the letter's, so that the cut's pieces ran out
// into it (a t's top read f, a word gone with a dark disc under it). For
// them the floor is a twelfth. The edge pixel it leaves up and to the left of
// a stroke over such a scene does not come back (the growth stays out of
// what the cut searched): a stroke under kLeastFlatFillStroke pixels wide
// (thin type at 720p) would lose a third of it or more, and keeps the quarter.
constexpr int kFlatFillFloorShare = 12;
constexpr int kLeastFlatFillStroke = 3;
std::vector<int> cut_letter_tones(const std::vector<uint8_t>& grey, int W, uint8_t level,
                                  const std::vector<PixelRun>& runs, const Line& line, const std::vector<uint8_t>& cut,
                                  int by0, int by1, bool flat_fill) {
    std::vector<int> bars(cut.size(), 0);
    std::vector<std::array<int, 256>> tones;
    std::vector<int> at(cut.size(), -1), counts;
    for (const PixelRun& r : runs) {
        if (!cut[r.part] || r.y < by0 || r.y >= by1) continue;
        if (at[r.part] < 0) {
            at[r.part] = static_cast<int>(tones.size());
            tones.emplace_back().fill(0);
            counts.push_back(0);
        }
        std::array<int, 256>& h = tones[static_cast<size_t>(at[r.part])];
        const uint8_t* g = &grey[static_cast<size_t>(r.y) * W + r.x0];
        for (int i = 0; i < r.x1 - r.x0; ++i) ++h[g[i]];
        counts[static_cast<size_t>(at[r.part])] += r.x1 - r.x0;
    }
    const int most = cut_letter_tone(line, level),
              least = line.tone + (level - line.tone) / (flat_fill ? kFlatFillFloorShare : 4);
    for (size_t i = 0; i < cut.size(); ++i) {
        if (at[i] < 0) continue;
        const std::array<int, 256>& h = tones[static_cast<size_t>(at[i])];
        int scene = 0;
        for (int seen = 0; scene < 255 && (seen += h[static_cast<size_t>(scene)]) * 2 < counts[static_cast<size_t>(at[i])];)
            ++scene;
        bars[i] = std::min(most, std::max((line.tone + scene) / 2, least));
    }
    return bars;
}

// Over its shadow at offset d (negative: before it, up and to the left): the
// first pixel past the ink (darker than `ink_below`) along four diagonal steps
// of d is lit.
bool lit_past_ink(const std::vector<uint8_t>& grey, int W, int H, int x, int y, int d, uint8_t ink_below) {
    for (int step = 0; step < 4; ++step) {
        x += d, y += d;
        if (x < 0 || y < 0 || x >= W || y >= H) return false;
        const uint8_t g = grey[static_cast<size_t>(y) * W + x];
        if (g >= kRimTone) return true;
        if (g >= ink_below) return false;
    }
    return false;
}

// The rim's vote misses shadowed letters one part with the scene (the
// scene's unlit edges outvote theirs: lit windows at their corners, grain
// chained into them). Their pixels tell it still: at the shadow's offset (the
// lit rim's median width after their strokes, the same down as to the right)
// the pixel that far down and to the right of each, past the ink along such
// steps, is lit for most of them, and the one as far up and to the left far
// less often. A line of three letters or more whose pixels lie so (lit after
// for two fifths of them or more, and at least twice as often as before) is
// shadowed as well. Letters lit all round (outlined, or on a dark or plain
// ground) are lit before as often.
// The offset of each line's shadow, for the lines `line_of` (part → line, -1
// for none) names: the median width of the lit rim after its letters' runs,
// 0 where none is lit.
std::vector<int> shadow_offsets(const std::vector<uint8_t>& grey, int W, const std::vector<PixelRun>& runs,
                                const std::vector<Line>& lines, const std::vector<int>& line_of) {
    std::vector<std::vector<int>> rims(lines.size());
    for (const PixelRun& r : runs)
        if (const int l = line_of[static_cast<size_t>(r.part)]; l >= 0)
            if (const int rim = rim_after(grey, W, r, lines[static_cast<size_t>(l)].height))
                rims[static_cast<size_t>(l)].push_back(rim);
    std::vector<int> offset(lines.size(), 0);
    for (size_t l = 0; l < lines.size(); ++l)
        if (!rims[l].empty()) offset[l] = std::min(median(rims[l]), kMostShadowOffset);
    return offset;
}

void over_own_shadow(const std::vector<uint8_t>& grey, int W, int H, uint8_t level, const std::vector<Part>& parts,
                     const std::vector<PixelRun>& runs, std::vector<Line>& lines) {
    std::vector<int> line_of(parts.size(), -1);
    bool any = false;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].shadowed || lines[l].letters.size() < 3) continue;
        for (int i : lines[l].letters) line_of[static_cast<size_t>(i)] = static_cast<int>(l);
        any = true;
    }
    if (!any) return;
    const std::vector<int> offset = shadow_offsets(grey, W, runs, lines, line_of);
    auto shadow_at = [&](int x, int y, int d) { return lit_past_ink(grey, W, H, x, y, d, level); };
    std::vector<int64_t> pixels(lines.size(), 0), after(lines.size(), 0), before(lines.size(), 0);
    for (const PixelRun& r : runs) {
        if (line_of[static_cast<size_t>(r.part)] < 0) continue;
        const auto l = static_cast<size_t>(line_of[static_cast<size_t>(r.part)]);
        const int d = offset[l];
        if (d == 0) continue;
        for (int x = r.x0; x < r.x1; ++x) {
            ++pixels[l];
            after[l] += shadow_at(x, r.y, d);
            before[l] += shadow_at(x, r.y, -d);
        }
    }
    for (size_t l = 0; l < lines.size(); ++l)
        if (pixels[l] > 0 && after[l] * 5 >= pixels[l] * 2 && after[l] >= 2 * before[l]) lines[l].shadowed = true;
}

// Of the pixels `in` the box [x0, x1) x [y0, y1), those whose way out going
// right, down or down and to the right (through pixels `in`, to the box's
// far edges at the most) is `most` pixels long or shorter and leaves into a
// lit pixel within a rim's reach: ink that meets the light after it across a
// stroke. One byte a pixel of the box, row by row.
template <class In, class Lit>
std::vector<uint8_t> ways_into_light(int x0, int y0, int x1, int y1, int most, In in, Lit lit) {
    const int w = x1 - x0;
    std::vector<uint8_t> reached(static_cast<size_t>(w) * (y1 - y0), 0), run(reached.size()), out_lit(reached.size());
    auto lit_from = [&](int x, int y, int dx, int dy) {
        for (int k = 0; k < kRimReach; ++k, x += dx, y += dy)
            if (lit(x, y)) return true;
        return false;
    };
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
        for (int y = y1 - 1; y >= y0; --y)
            for (int x = x1 - 1; x >= x0; --x) {
                if (!in(x, y)) continue;
                const size_t q = static_cast<size_t>(y - y0) * w + (x - x0);
                const int nx = x + dx, ny = y + dy;
                if (nx < x1 && ny < y1 && in(nx, ny)) {
                    const size_t n = static_cast<size_t>(ny - y0) * w + (nx - x0);
                    run[q] = static_cast<uint8_t>(std::min(run[n] + 1, 255));
                    out_lit[q] = out_lit[n];
                } else {
                    run[q] = 1;
                    out_lit[q] = lit_from(nx, ny, dx, dy);
                }
                reached[q] |= out_lit[q] && run[q] <= most;
            }
    return reached;
}

// Shadowed letters that scenery as dark as they are touches (a wire, a lamp, a
// wall: one part with them at every level) come apart along their shadow: the
// letters moved down and to the right by some offset, darkening the scene it
// falls on, so lit in the prepared picture. A pixel is a letter's when its ink
// leaves into a lit rim within a stroke's width (and a pixel of soft edge)
// going right, down or down and to the right (scenery touching letters above
// or left of them reaches one only through the letter, or not at all), or
// when a lit pixel lies exactly the offset down and to the right of it or of
// a pixel a stroke's width right of or below it (scenery never has the
// letters' shadow there; the up-left band of a stroke wider than the offset
// covers its own). The offset is the width of the lit rim after the line's
// strokes. The `cut` parts across a shadowed line's band are cut so, and the
// letter-sized pieces of the line's height and tone marked in `keep_px`; all
// the pixels of those parts in the band are marked in `searched_px` if given.
// `crisp`: the picture is read as it came, not sharpened.
void keep_cut_letters(const std::vector<uint8_t>& grey, int W, int H, uint8_t level, const std::vector<Part>& parts,
                      const std::vector<PixelRun>& runs, const Line& line, const std::vector<uint8_t>& cut,
                      std::vector<uint8_t>& keep_px, std::vector<uint8_t>* searched_px, bool crisp) {
    auto lit = [&](int x, int y) { return x < W && y < H && grey[static_cast<size_t>(y) * W + x] >= kRimTone; };
    auto ink = [&](int x, int y) { return grey[static_cast<size_t>(y) * W + x] < level; };
    std::vector<uint8_t> letter(parts.size(), 0);
    for (int i : line.letters) letter[static_cast<size_t>(i)] = 1;
    std::vector<int> strokes, rims;
    std::array<int, 256> fill{};
    int letter_pixels = 0;
    const int reach = line.height / 2 + 1;
    const int by0 = std::max(line.top - reach, 0), by1 = std::min(line.bottom + reach, H);
    int cx0 = W, cx1 = 0;
    for (const PixelRun& r : runs) {
        if (letter[r.part]) {
            strokes.push_back(r.x1 - r.x0);
            const uint8_t* g = &grey[static_cast<size_t>(r.y) * W + r.x0];
            for (int i = 0; i < r.x1 - r.x0; ++i) ++fill[g[i]];
            letter_pixels += r.x1 - r.x0;
            if (const int rim = rim_after(grey, W, r, line.height)) rims.push_back(rim);
        }
        if (cut[r.part] && r.y >= by0 && r.y < by1) {
            cx0 = std::min(cx0, r.x0);
            cx1 = std::max(cx1, r.x1);
        }
    }
    if (cx0 >= cx1 || rims.empty()) return;
    const int stroke = median(strokes), offset = median(rims);
    const int rw = cx1 - cx0, bh = by1 - by0;
    // (A JPEG-compressed or sharpened picture's letters have no such tone.)
    const bool flat_fill = crisp &&
                           commonest_tone(fill.data(), static_cast<int>(fill.size())).pixels * 100 >=
                               letter_pixels * kLeastToneSharePct &&
                           stroke >= kLeastFlatFillStroke;
    const std::vector<int> darkest = cut_letter_tones(grey, W, level, runs, line, cut, by0, by1, flat_fill);
    std::vector<uint8_t> member(static_cast<size_t>(rw) * bh, 0), piece_px(member.size(), 0);
    for (const PixelRun& r : runs)
        if (cut[r.part] && r.y >= by0 && r.y < by1) {
            const uint8_t* g = &grey[static_cast<size_t>(r.y) * W + r.x0];
            uint8_t* m = &member[static_cast<size_t>(r.y - by0) * rw + (r.x0 - cx0)];
            const int bar = darkest[r.part];
            for (int i = 0; i < r.x1 - r.x0; ++i) m[i] = g[i] <= bar;
            if (searched_px) std::fill_n(&(*searched_px)[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, uint8_t{1});
        }
    // The shadow exactly the offset away: steps right and down through the
    // part to the nearest pixel that has it (its blur takes off half the
    // offset at the shadow's edges).
    {
        constexpr uint8_t kFar = 255;
        const int grow = std::max(stroke - offset, 0) + 1 + offset / 2;
        std::vector<uint8_t> right(member.size(), kFar), down(member.size(), kFar);
        for (int y = bh - 1; y >= 0; --y)
            for (int x = rw - 1; x >= 0; --x) {
                const size_t p = static_cast<size_t>(y) * rw + x;
                if (!member[p]) continue;
                if (lit(cx0 + x + offset, by0 + y + offset)) {
                    right[p] = down[p] = 0;
                } else {
                    if (x + 1 < rw && right[p + 1] < kFar) right[p] = static_cast<uint8_t>(right[p + 1] + 1);
                    if (y + 1 < bh && down[p + rw] < kFar) down[p] = static_cast<uint8_t>(down[p + rw] + 1);
                }
                piece_px[p] = right[p] <= grow || down[p] <= grow;
            }
    }
    // The ink's way out in each direction, walked from the far end: its
    // length, and whether it leaves into a lit rim.
    {
        const int most = stroke + 1;
        const int rx1 = std::min(cx1 + most + kRimReach, W), ry1 = std::min(by1 + most + kRimReach, H);
        const int qw = rx1 - cx0;
        const std::vector<uint8_t> out = ways_into_light(cx0, by0, rx1, ry1, most, ink, lit);
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < rw; ++x) {
                const size_t p = static_cast<size_t>(y) * rw + x;
                piece_px[p] |= member[p] & out[static_cast<size_t>(y) * qw + x];
            }
    }
    std::vector<PixelRun> piece_runs;
    const int count = find_marked_runs(piece_px.data(), rw, bh, piece_runs);
    std::vector<Part> pieces(static_cast<size_t>(count), Part{W, H, 0, 0, 0, 0});
    for (const PixelRun& r : piece_runs) add_run(pieces[r.part], r.y + by0, r.x0 + cx0, r.x1 + cx0, grey, W);
    std::vector<uint8_t> take(pieces.size(), 0);
    // Pieces cut off by the band's edge are scenery running past it; one that
    // meets the edge over no more than the shadow's offset only grazes it (a
    // capital's top, with the scene the rays take up and to the left of it).
    std::vector<int> at_edge(pieces.size(), 0);
    for (const PixelRun& r : piece_runs)
        if (r.y == 0 || r.y == bh - 1) at_edge[r.part] += r.x1 - r.x0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Part& p = pieces[i];
        const bool inside = ((p.y0 > by0 || by0 == 0) && (p.y1 < by1 || by1 == H)) || at_edge[i] <= offset;
        take[i] = inside && letter_like(p, H) && p.h() * 2 >= line.bottom - line.top && p.h() * 10 <= line.height * 22 &&
                  std::abs(p.tone() - line.tone) <= kLetterToneSlack;
    }
    // The cut's pieces are what casts the line's shadow, marks as well as
    // letters: an apostrophe or a colon's two dots right after a letter
    // taken, in the line's tone, are the line's («We're», «Rosa:»). (The
    // scene's grain the rays take lies on the letters, not apart.) A lone
    // stop is not: a colon whose upper dot the cut lost reads as one.
    Line taken = line;
    taken.letters.clear();
    for (size_t i = 0; i < pieces.size(); ++i)
        if (take[i]) taken.letters.push_back(static_cast<int>(i));
    std::vector<uint8_t> mark(pieces.size(), 0);
    for (size_t i = 0; i < pieces.size() && !taken.letters.empty(); ++i) {
        const Part& p = pieces[i];
        if (take[i] || std::abs(p.tone() - line.tone) > kMarkToneSlack ||
            p.area < std::max(3, line.height * line.height / 100))
            continue;
        mark[i] = apostrophe_after_letter(p, taken, pieces) || colon_twin(p, static_cast<int>(i), taken, pieces) >= 0;
    }
    for (size_t i = 0; i < pieces.size(); ++i) take[i] |= mark[i];
    for (const PixelRun& r : piece_runs)
        if (take[r.part])
            std::fill_n(&keep_px[static_cast<size_t>(r.y + by0) * W + cx0 + r.x0], r.x1 - r.x0, uint8_t{1});
}

// Wires, cables, thin poles and roof edges as dark as the letters that run
// across a line make one part with its letters at every level, and the whole
// line went with it. A wire is a few pixels thick, runs far beyond the
// letters and keeps that thickness between them; a letter's own bars (the
// cross of t and f, the middle of e, H and A) are short and lie within it.
// So in a shapeless part a stretch of columns where the part is one thin run,
// longer than twice the letters' height and darker than the strictest level,
// finds a wire; it is followed both ways by its course (across letters, where
// it runs into their strokes, and through the gaps between them), and the
// columns where the part is only the wire are taken off, with its runs that
// pass through a letter between ink above and below, when what is left is
// mostly pieces of letter size, two or more, in the darker half of the level
// and three times as high as the wire is thick. Adds the runs taken off to
// `off`, each with the number of the part it was taken from.
constexpr int kWireThickest = 6;  // pixels: a cable or an edge, not a bar of the scene
constexpr int kWireLeast = 24;    // columns a wire runs alone for at the least (twice a small letter's height)

void take_off_wires(const std::vector<uint8_t>& grey, int W, int H, uint8_t level, const std::vector<Part>& parts,
                    const std::vector<PixelRun>& runs, std::vector<PixelRun>& off) {
    std::vector<int> cand(parts.size(), -1);
    std::vector<std::vector<int>> cand_runs;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        if (p.h() >= kMinLetterHeight && p.h() <= H * 19 / 20 && p.w() >= 2 * p.h() && p.w() > kWireLeast &&
            !letter_like(p, H)) {
            cand[i] = static_cast<int>(cand_runs.size());
            cand_runs.emplace_back();
        }
    }
    if (cand_runs.empty()) return;
    for (size_t k = 0; k < runs.size(); ++k)
        if (cand[runs[k].part] >= 0) cand_runs[static_cast<size_t>(cand[runs[k].part])].push_back(static_cast<int>(k));
    struct VRun {
        int y0, y1;  // y1 exclusive, in the part's box
        bool wire;
    };
    struct Seed {
        int x0, x1, thick, tone;
    };
    std::vector<VRun> vruns;
    std::vector<int> col, open_y0, last_y,
        ink_at;                             // each column's first vertical run in `vruns`; the runs being walked
    std::vector<std::array<int, 3>> found;  // column, y0, y1 of the vertical runs as they close
    std::vector<uint8_t> mask, wire_col;
    std::vector<PixelRun> piece_runs;
    std::vector<Seed> seeds;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (cand[i] < 0) continue;
        const Part& p = parts[i];
        const int w = p.w(), h = p.h();
        const std::vector<int>& own = cand_runs[static_cast<size_t>(cand[i])];
        // A wire needs as many columns in a row of a few pixels of ink each.
        ink_at.assign(static_cast<size_t>(w) + 1, 0);
        for (const int k : own) {
            const PixelRun& r = runs[static_cast<size_t>(k)];
            ++ink_at[static_cast<size_t>(r.x0 - p.x0)];
            --ink_at[static_cast<size_t>(r.x1 - p.x0)];
        }
        int in_column = 0, thin = 0;
        for (int x = 0; x < w && thin < kWireLeast; ++x) {
            in_column += ink_at[static_cast<size_t>(x)];
            thin = in_column <= kWireThickest ? thin + 1 : 0;
        }
        if (thin < kWireLeast) continue;
        // The part's runs down each column, from its runs along the rows (in row order).
        open_y0.assign(static_cast<size_t>(w), -1);
        last_y.assign(static_cast<size_t>(w), -2);
        found.clear();
        for (const int k : own) {
            const PixelRun& r = runs[static_cast<size_t>(k)];
            const int y = r.y - p.y0;
            for (int x = r.x0 - p.x0; x < r.x1 - p.x0; ++x) {
                const auto c = static_cast<size_t>(x);
                if (last_y[c] != y - 1) {
                    if (open_y0[c] >= 0) found.push_back({x, open_y0[c], last_y[c] + 1});
                    open_y0[c] = y;
                }
                last_y[c] = y;
            }
        }
        for (int x = 0; x < w; ++x)
            if (open_y0[static_cast<size_t>(x)] >= 0)
                found.push_back({x, open_y0[static_cast<size_t>(x)], last_y[static_cast<size_t>(x)] + 1});
        col.assign(static_cast<size_t>(w) + 1, 0);
        for (const auto& f : found) ++col[static_cast<size_t>(f[0]) + 1];
        for (int x = 0; x < w; ++x) col[static_cast<size_t>(x) + 1] += col[static_cast<size_t>(x)];
        vruns.assign(found.size(), VRun{0, 0, false});
        {
            std::vector<int> next(col.begin(), col.end() - 1);
            for (const auto& f : found)
                vruns[static_cast<size_t>(next[static_cast<size_t>(f[0])]++)] = VRun{f[1], f[2], false};
        }
        auto count = [&](int x) { return col[static_cast<size_t>(x) + 1] - col[static_cast<size_t>(x)]; };
        auto first = [&](int x) -> VRun& { return vruns[static_cast<size_t>(col[static_cast<size_t>(x)])]; };
        // Stretches where the part is one thin run, each column's touching the last's.
        seeds.clear();
        auto alone = [&](int c) { return count(c) == 1 && first(c).y1 - first(c).y0 <= kWireThickest; };
        for (int x = 0; x < w;) {
            if (!alone(x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            std::vector<int> thick{first(x).y1 - first(x).y0};
            for (++x; x < w && alone(x) && first(x).y0 <= first(x - 1).y1 && first(x - 1).y0 <= first(x).y1; ++x)
                thick.push_back(first(x).y1 - first(x).y0);
            if (x - x0 < kWireLeast) continue;
            int64_t sum = 0, n = 0;
            for (int c = x0; c < x; ++c)
                for (int y = first(c).y0; y < first(c).y1; ++y, ++n)
                    sum += grey[static_cast<size_t>(y + p.y0) * W + c + p.x0];
            seeds.push_back(Seed{x0, x, median(thick), static_cast<int>(sum / n)});
        }
        if (seeds.empty()) continue;
        auto centre = [](const VRun& v) { return (v.y0 + v.y1) * 0.5; };
        // Each wire followed from its stretch: its run in every column it can
        // be told in, by where its course puts it.
        auto follow = [&](const Seed& s) {
            for (int x = s.x0; x < s.x1; ++x) first(x).wire = true;
            const int most_jump = std::max(h, 2 * kWireThickest);
            for (const int dir : {1, -1}) {
                const int end = dir > 0 ? s.x1 - 1 : s.x0;
                const int back = dir > 0 ? std::max(s.x0, end - 32) : std::min(s.x1 - 1, end + 32);
                const double slope = back == end ? 0.0 : (centre(first(end)) - centre(first(back))) / (end - back);
                int last_x = end;
                double last_c = centre(first(end));
                for (int x = end + dir; x >= 0 && x < w && std::abs(x - last_x) <= most_jump; x += dir) {
                    const double pred = last_c + slope * (x - last_x);
                    const double tol = 1.0 + s.thick * 0.5 + std::abs(x - last_x) / 16.0;
                    VRun* best = nullptr;
                    for (int k = col[static_cast<size_t>(x)]; k < col[static_cast<size_t>(x) + 1]; ++k) {
                        VRun& v = vruns[static_cast<size_t>(k)];
                        if (v.y1 - v.y0 <= s.thick + 1 && std::abs(centre(v) - pred) <= tol &&
                            (!best || std::abs(centre(v) - pred) < std::abs(centre(*best) - pred)))
                            best = &v;
                    }
                    if (!best) continue;
                    best->wire = true;
                    last_x = x;
                    last_c = centre(*best);
                }
            }
        };
        // The pieces left with the columns that are only wire taken off: the
        // median height of the letter-sized ones, 0 unless there are two or
        // more and they hold two thirds of the ink left.
        auto pieces_height = [&] {
            for (VRun& v : vruns) v.wire = false;
            for (const Seed& s : seeds) follow(s);
            wire_col.assign(static_cast<size_t>(w), 0);
            for (int x = 0; x < w; ++x) {
                bool only = count(x) > 0;
                for (int k = col[static_cast<size_t>(x)]; k < col[static_cast<size_t>(x) + 1] && only; ++k)
                    only = vruns[static_cast<size_t>(k)].wire;
                wire_col[static_cast<size_t>(x)] = only;
            }
            mask.assign(static_cast<size_t>(w) * h, 0);
            for (const int k : own) {
                const PixelRun& r = runs[static_cast<size_t>(k)];
                uint8_t* row = &mask[static_cast<size_t>(r.y - p.y0) * w];
                for (int x = r.x0 - p.x0; x < r.x1 - p.x0; ++x) row[x] = !wire_col[static_cast<size_t>(x)];
            }
            const int n = find_marked_runs(mask.data(), w, h, piece_runs);
            std::vector<Part> pieces(static_cast<size_t>(n), Part{W, H, 0, 0, 0, 0});
            for (const PixelRun& r : piece_runs) add_run(pieces[r.part], r.y + p.y0, r.x0 + p.x0, r.x1 + p.x0, grey, W);
            std::vector<int> heights, tones;
            int64_t letters_area = 0, rest = 0;
            for (const Part& q : pieces) {
                rest += q.area;
                if (!letter_like(q, H)) continue;
                heights.push_back(q.h());
                tones.push_back(q.tone());
                letters_area += q.area;
            }
            if (heights.size() < 2 || letters_area * 3 < rest * 2 || median(tones) * kLineToneShare > level)
                return std::pair{0, 0};
            return std::pair{median(heights), median(tones)};
        };
        // Only stretches longer than twice the letters' height are wires (a
        // letter's bar beside its stem stays), and only those darker than the
        // strictest level: a lighter one stands apart from the letters there.
        auto not_wire = [&](const Seed& s, std::pair<int, int> letters) {
            return s.x1 - s.x0 < 2 * letters.first || s.thick * 3 > letters.first || s.tone >= kInkLevels.back();
        };
        const std::pair<int, int> first_letters = pieces_height();
        if (first_letters.first == 0) continue;
        const size_t all_seeds = seeds.size();
        std::erase_if(seeds, [&](const Seed& s) { return not_wire(s, first_letters); });
        if (seeds.empty()) continue;
        const std::pair<int, int> letters = seeds.size() == all_seeds ? first_letters : pieces_height();
        if (letters.first == 0 ||
            std::any_of(seeds.begin(), seeds.end(), [&](const Seed& s) { return not_wire(s, letters); }))
            continue;
        for (int x = 0; x < w; ++x) {
            const int k0 = col[static_cast<size_t>(x)], k1 = col[static_cast<size_t>(x) + 1];
            for (int k = k0; k < k1; ++k) {
                const VRun& v = vruns[static_cast<size_t>(k)];
                // Through a letter, between its ink above and below (a
                // counter, the serifs of an I), the wire goes too.
                if (!wire_col[static_cast<size_t>(x)] && !(v.wire && k > k0 && k + 1 < k1)) continue;
                for (int y = v.y0; y < v.y1; ++y)
                    off.push_back(PixelRun{y + p.y0, x + p.x0, x + p.x0 + 1, static_cast<int>(i)});
            }
        }
    }
}

// Marks, pixel by pixel, the ink of the text lines found among the parts below
// `level`, and in `blobs` the shapeless parts it cleared; returns the lines.
// With `known` lines given (those of the first level), only the letters of
// the lines that continue one of them that come out of such a blob: letters
// come back only out of what swallowed them (marks, and bits that stood apart
// before, are too much like the grain of scenery), or the letter-sized parts
// that stood apart in `lone` with no line to join (their neighbours were
// swallowed) and are the same part here: the grain lying about the first level
// shrinks below a stricter one, letters do not. Lines whose letters are
// clear of those of all the `taken` ones are new text that stands apart only
// here (letters on a scene nearly as light as they are; a second line close
// under a first one); they are kept whole and returned. What the cut along a
// shadow searched is marked in `searched`, if given; the wires taken off
// across letters are marked in `wired`.
// Text of a light colour short of white (grey, 190–210 in every channel)
// comes out of the preparations as ink of 50–70 (the first) or 120–125 (the
// bright stretch), with no core in the darker half: the first level's tone
// rule clears its lines with the grain of the scene. When the longest line at
// the first level is such a line (five letters or more, as tall as a row of
// letters and of one tone: three quarters of them within kLightTextSpread of
// its tone, lighter than the darker half but no lighter than kLightTextTone;
// blurred, the thin letters, i, l, t, come out lighter than the round ones,
// 66–100 on a line of tone 80) and no line kept holds as many letters, the
// picture's text is lighter than
// the rules assume: the tone of its letters' cores, their tenth darkest pixel,
// is given. Lighter than kLighterTextTone, where the grain of a scene lies
// too, it is taken only when no line was kept at all.
constexpr size_t kLeastLightTextLetters = 5;
constexpr int kLightTextTone = 124;
constexpr int kLighterTextTone = kInkBelow * 3 / 4;
constexpr int kLightTextSpread = 20;

// The line of the first level that may be such text: its letters' count, its
// tone and the tone of their cores.
struct LightText {
    size_t letters = 0;
    int tone = 0;
    uint8_t core = 0;
};

std::optional<LightText> light_text_line(const std::vector<Line>& lines, const std::vector<Part>& parts,
                                         const std::vector<PixelRun>& runs, const std::vector<uint8_t>& grey, int W) {
    const Line* longest = nullptr;
    for (const Line& l : lines)
        if (!longest || l.letters.size() > longest->letters.size()) longest = &l;
    if (!longest || longest->letters.size() < kLeastLightTextLetters || longest->tone * kLineToneShare <= kInkBelow ||
        longest->tone > kLightTextTone || longest->letters_box.h() > 2 * longest->height)
        return std::nullopt;
    const auto alike = std::count_if(longest->letters.begin(), longest->letters.end(), [&](int i) {
        return std::abs(parts[static_cast<size_t>(i)].tone() - longest->tone) <= kLightTextSpread;
    });
    if (alike * 4 < static_cast<std::ptrdiff_t>(longest->letters.size()) * 3) return std::nullopt;
    std::vector<uint8_t> letter(parts.size(), 0);
    for (const int i : longest->letters) letter[static_cast<size_t>(i)] = 1;
    std::array<int64_t, kInkBelow> tones{};
    int64_t pixels = 0;
    for (const PixelRun& r : runs) {
        if (!letter[static_cast<size_t>(r.part)]) continue;
        for (int x = r.x0; x < r.x1; ++x) ++tones[grey[static_cast<size_t>(r.y) * W + x]];
        pixels += r.x1 - r.x0;
    }
    int64_t seen = 0;
    for (int t = 0; t < kInkBelow; ++t)
        if ((seen += tones[static_cast<size_t>(t)]) * 10 >= pixels)
            return LightText{longest->letters.size(), longest->tone, static_cast<uint8_t>(t)};
    return std::nullopt;
}

std::vector<Line> keep_lines_at(const std::vector<uint8_t>& picture, int W, int H, uint8_t level,
                                std::vector<uint8_t>& keep_px, std::vector<uint8_t>* blobs, std::vector<Part>* lone,
                                std::vector<uint8_t>& wired, const std::vector<Line>* known = nullptr,
                                const std::vector<Line>* taken = nullptr, std::vector<uint8_t>* searched = nullptr,
                                std::optional<LightText>* light = nullptr, const RimRows* rims = nullptr,
                                bool crisp = false) {
    // The runs' buffer is the thread's: busy scenes make tens of thousands.
    thread_local std::vector<PixelRun> runs;
    if (light) light->reset();
    std::vector<Part> parts = find_parts(picture, W, H, level, runs, rims);
    std::vector<Line> lines, fresh;
    auto find_text_lines = [&](const std::vector<Part>& parts, const std::vector<uint8_t>& grey) {
        lines = find_lines(parts, W, H, known == nullptr);
        over_own_shadow(grey, W, H, level, parts, runs, lines);
        fresh.clear();
        if (known) {
            for (const Line& l : lines) {
                const bool apart = std::none_of(taken->begin(), taken->end(), [&](const Line& k) {
                    return same_line(l, k) || (boxes_meet(l.letters_box, k.letters_box) && !takes_in_piece(l, k, level));
                });
                if (apart && l.letters.size() >= kLeastNewLineLetters &&
                    (l.tone * kNewLineToneShare <= level || (l.tone * kLineToneShare <= level && l.shadowed)))
                    fresh.push_back(l);
            }
            std::erase_if(lines, [&](const Line& l) {
                return std::none_of(known->begin(), known->end(), [&](const Line& k) { return same_line(l, k); });
            });
        } else {
            // Found with the wires across them taken off or not, as the
            // parts are found again (a line cleared here frees no wire).
            if (const auto found = light ? light_text_line(lines, parts, runs, grey, W) : std::nullopt;
                found && (!*light || found->letters > (*light)->letters))
                *light = found;
            std::erase_if(lines, [&](const Line& l) { return l.tone * kLineToneShare > level; });
        }
    };
    // Wires across letters are taken off (lifted to the level: neither ink
    // nor a lit rim) and the parts found again; a part keeps its wire unless
    // a piece of it is then a letter of a line (the scene's own shapes that a
    // wire runs into are better cleared whole, or cut along a shadow).
    thread_local std::vector<PixelRun> off, whole_runs;
    thread_local std::vector<uint8_t> unwired;
    off.clear();
    take_off_wires(picture, W, H, level, parts, runs, off);
    auto unwire = [&] {
        unwired = picture;
        for (const PixelRun& r : off) std::fill_n(&unwired[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, level);
        parts = find_parts(unwired, W, H, level, runs, rims);
        find_text_lines(parts, unwired);
    };
    if (off.empty()) {
        find_text_lines(parts, picture);
    } else {
        whole_runs = runs;
        const std::vector<Part> whole = std::move(parts);
        unwire();
        // The part of the first level each piece was cut from, by its first run.
        std::vector<int> first_run(parts.size(), -1);
        for (size_t k = 0; k < runs.size(); ++k)
            if (first_run[runs[k].part] < 0) first_run[runs[k].part] = static_cast<int>(k);
        auto whole_part = [&](int piece) {
            const PixelRun& r = runs[static_cast<size_t>(first_run[static_cast<size_t>(piece)])];
            const auto at = std::upper_bound(
                whole_runs.begin(), whole_runs.end(), r,
                [](const PixelRun& a, const PixelRun& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
            return std::prev(at)->part;
        };
        std::vector<uint8_t> freed(whole.size(), 0);
        for (const std::vector<Line>* set : {&lines, &fresh})
            for (const Line& l : *set)
                for (const int i : l.letters) freed[static_cast<size_t>(whole_part(i))] = 1;
        const size_t before = off.size();
        std::erase_if(off, [&](const PixelRun& r) { return !freed[static_cast<size_t>(r.part)]; });
        if (off.empty()) {
            parts = whole;
            runs = whole_runs;
            find_text_lines(parts, picture);
        } else if (off.size() < before) {
            unwire();
        }
        for (const PixelRun& r : off) std::fill_n(&wired[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, uint8_t{1});
    }
    const std::vector<uint8_t>& grey = off.empty() ? picture : unwired;
    // A part of a stricter level lies wholly inside one part of the first.
    std::vector<uint8_t> from_blob(parts.size(), 0);
    if (known)
        for (const PixelRun& r : runs) from_blob[r.part] = (*blobs)[static_cast<size_t>(r.y) * W + r.x0];
    // What is left of a scene's shape below a stricter level is its darkest
    // grain, lighter than the letters that were one part with it. A letter of
    // a line lit round that touched the shape keeps the outline or the plain
    // ground round the rest of it; the bits a stricter level breaks out of
    // the shape are dark all round (a patch of it over «Na» of «Nadia»).
    // A row of that grain alone (beside a line, or between two) is not lit
    // round of itself: no part of it is lit on half its edges, and it is
    // ragged, four edges after its ink for every five of its pixels or more
    // (a stroke has one a row and a few at its foot). Such a row is lit round
    // as the line of the first level it continues is. (Letters of a word
    // whose neighbours touched a faint window, unlit round their strokes, are
    // not ragged.)
    auto lit_half = [&](const Part& p) { return (p.lit_after + p.lit_before) * 2 >= p.after + p.before; };
    std::vector<uint8_t> lines_lit_round(lines.size(), 0), continue_lit_round(lines.size(), 0),
        continue_outlined(lines.size(), 0);
    auto lit_round = [&](size_t l) {
        const Line& line = lines[l];
        if (line.lit_round) return true;
        int64_t edges = 0, ink = 0;
        for (const int i : line.letters) {
            if (lit_half(parts[i])) return false;
            edges += parts[i].after;
            ink += parts[i].area;
        }
        return edges * 5 >= ink * 4 && continue_lit_round[l];
    };
    if (known)
        for (size_t l = 0; l < lines.size(); ++l) {
            continue_lit_round[l] = std::any_of(known->begin(), known->end(), [&](const Line& k) {
                return k.lit_round && same_line(lines[l], k);
            });
            lines_lit_round[l] = lit_round(l);
            continue_outlined[l] = std::any_of(
                known->begin(), known->end(), [&](const Line& k) { return k.grain_in_gaps && same_line(lines[l], k); });
        }
    auto out_of_blob = [&](int i, size_t l) {
        const Part& p = parts[i];
        const Line& line = lines[l];
        if (lines_lit_round[l] && !lit_half(p)) return false;
        // A line that continues one lit round but chained in so much of the
        // scene's grain that it is not lit round itself: the grain stays out.
        if (continue_lit_round[l] && dark_ragged_grain(p)) return false;
        // Out of a shape of the scene (shapeless, or tall) only what has the
        // line's tone comes back: a big patch's grain breaks into letter-sized
        // bits lighter than the letters (44 beside letters of 3 below 72),
        // which chained into the line beside its first and last letters and
        // were read as marks or letters there («* his coins», «you.rs»).
        if (from_blob[i] == kBlob || from_blob[i] == kTall) {
            // Of a line outlined over a busy scene, a letter out of such a
            // shape has its outline all round; a window or a wedge of the
            // shape that two letters' outlines cut off between words, as
            // dark as the letters, faces the shape on a side («camerasion»).
            if (continue_outlined[l] && unlit_on_a_side(p) && goes_on_into_the_scene(p, i, runs, grey, W, H, level))
                return false;
            return std::abs(p.tone() - line.tone) * 2 <= kLetterToneSlack;
        }
        if (from_blob[i] != kLone) return false;
        // Letters set close touch at the first level («ry» of bold type) and
        // part below a stricter one: together they are still the same part.
        return std::any_of(lone->begin(), lone->end(), [&](const Part& q) {
            if (!p.inside(q)) return false;
            Part together = p;
            for (const int j : line.letters)
                if (parts[static_cast<size_t>(j)].inside(q)) together.take_in_box(parts[static_cast<size_t>(j)]);
            const int slack = std::max(1, q.h() / 10);
            return together.x0 - q.x0 <= slack && q.x1 - together.x1 <= slack && together.y0 - q.y0 <= slack &&
                   q.y1 - together.y1 <= slack;
        });
    };
    // A hyphen, an apostrophe or a colon's dots that touched the grain of the
    // scene round them at the first level come back out of what it set
    // aside, as letters do: they are shapes the grain does not make beside
    // letters («50-50», «it's», «6:40»); so does an i's dot over a stem that
    // came back («film»), below.
    // A full stop or a comma of a shadowed line casts its shadow at the
    // line's offset, as the letters do; the grain's dots beside letters lie
    // over no shadow of their own (dark all round, or lit on no side in
    // particular): half the stop's box moved by the line's offset is lit,
    // more of it than moved back (where its letter's shadow may lie). The
    // offset is the lit rim's median width after the line's strokes
    // (`shadow_offsets`), measured once, for the first stop asked about.
    std::vector<int> line_offsets, stops;
    auto casts_line_shadow = [&](const Part& p, size_t l) {
        if (line_offsets.empty()) {
            std::vector<int> line_of(parts.size(), -1);
            for (size_t k = 0; k < lines.size(); ++k)
                for (const int i : lines[k].letters) line_of[static_cast<size_t>(i)] = static_cast<int>(k);
            line_offsets = shadow_offsets(picture, W, runs, lines, line_of);
        }
        const int d = line_offsets[l];
        if (d == 0) return false;
        auto lit_in = [&](int by) {  // of the stop's box moved by `by` down and to the right
            int lit = 0;
            for (int y = p.y0 + by; y < p.y1 + by; ++y)
                for (int x = p.x0 + by; x < p.x1 + by; ++x)
                    lit += x >= 0 && y >= 0 && x < W && y < H && picture[static_cast<size_t>(y) * W + x] >= kRimTone;
            return lit;
        };
        const int after = lit_in(d), before = lit_in(-d);
        return after * 2 >= static_cast<int>(p.box()) && after > before;
    };
    // A mark of line l lies inside it, in its tone, lit round as it is.
    auto mark_of_line = [&](const Part& p, size_t l) {
        const Line& line = lines[l];
        return !(lines_lit_round[l] && !lit_half(p)) && p.inside(line.box) &&
               std::abs(p.tone() - line.tone) <= kMarkToneSlack;
    };
    auto mark_out_of_blob = [&](int i, size_t l) {
        const Part& p = parts[i];
        const Line& line = lines[l];
        if (!mark_of_line(p, l)) return false;
        // Of a line outlined over a busy scene, what the first level found
        // one part with the scene and a stricter one parts from it is a
        // mark only with its outline all round: a window or a wire's wedge
        // cut off by the outlines of two letters is lit where it faces them,
        // and read as an apostrophe or a colon («was'only:gone»).
        if (continue_outlined[l] && unlit_on_a_side(p)) return false;
        if (from_blob[i] != 0 &&
            (hyphen_between_letters(p, line, parts) || apostrophe_after_letter(p, line, parts)))
            return true;
        const int twin = colon_twin(p, i, line, parts);
        if (twin >= 0 && (from_blob[i] != 0 || from_blob[static_cast<size_t>(twin)] != 0)) return true;
        const bool stop = from_blob[i] != 0 && line.shadowed && stop_after_letter(p, line, parts) &&
                          std::abs(p.tone() - line.tone) <= kMarkToneSlack && p.lit_after * 4 >= p.after &&
                          casts_line_shadow(p, l);
        if (stop) stops.push_back(i);
        return stop;
    };
    mark_over_grain(parts, runs, H, lines);
    mark_over_grain(parts, runs, H, fresh);
    // A letter of a line that is grain is the scene a level cut into
    // speckle, or a letter with that grain glued to it (a stricter level may
    // part them, and then it comes back). A line most of whose letters are
    // grain is the grain chained into a row, and keeps no marks either: the
    // specks round them are the same grain.
    std::vector<uint8_t> grain_letter(parts.size(), 0);
    // The letters' runs, gathered in one walk over the picture's.
    std::vector<int> slot(parts.size(), -1), from, letter_runs;
    int letters = 0;
    for (const std::vector<Line>* set : {&lines, &fresh})
        for (const Line& line : *set)
            for (const int i : line.letters)
                if (slot[static_cast<size_t>(i)] < 0) slot[static_cast<size_t>(i)] = letters++;
    from.assign(static_cast<size_t>(letters) + 1, 0);
    for (const PixelRun& r : runs)
        if (const int k = slot[static_cast<size_t>(r.part)]; k >= 0) ++from[static_cast<size_t>(k) + 1];
    std::partial_sum(from.begin(), from.end(), from.begin());
    letter_runs.resize(static_cast<size_t>(from.back()));
    {
        std::vector<int> at(from.begin(), from.end() - 1);
        for (size_t k = 0; k < runs.size(); ++k)
            if (const int s = slot[static_cast<size_t>(runs[k].part)]; s >= 0)
                letter_runs[static_cast<size_t>(at[static_cast<size_t>(s)]++)] = static_cast<int>(k);
    }
    auto grainy = [&](const Line& line) {
        std::ptrdiff_t grain = 0;
        for (const int i : line.letters) {
            const int k = slot[static_cast<size_t>(i)];
            const std::span<const int> own(letter_runs.data() + from[static_cast<size_t>(k)],
                                           letter_runs.data() + from[static_cast<size_t>(k) + 1]);
            if (grain_bit(parts[static_cast<size_t>(i)], pieces_of(runs, own))) {
                grain_letter[static_cast<size_t>(i)] = 1;
                ++grain;
            }
        }
        return grain * 2 > static_cast<std::ptrdiff_t>(line.letters.size());
    };
    std::vector<uint8_t> grain_line(lines.size()), grain_fresh(fresh.size());
    for (size_t l = 0; l < lines.size(); ++l) grain_line[l] = grainy(lines[l]);
    for (size_t l = 0; l < fresh.size(); ++l) grain_fresh[l] = grainy(fresh[l]);
    std::vector<uint8_t> keep(parts.size(), 0);
    for (int i = 0; i < static_cast<int>(parts.size()); ++i)
        for (size_t l = 0; l < lines.size() && !grain_letter[static_cast<size_t>(i)]; ++l) {
            const Line& line = lines[l];
            if (grain_line[l]) continue;
            const bool letter = std::count(line.letters.begin(), line.letters.end(), i) > 0;
            if (known ? (letter ? out_of_blob(i, l) && belongs_to(parts[i], i, line, parts, picture, W, H, level)
                                : mark_out_of_blob(i, l))
                      : belongs_to(parts[i], i, line, parts, picture, W, H, level)) {
                keep[i] = 1;
                break;
            }
        }
    // A stem kept at a level before (clear of the scene there) has ink kept
    // down its middle.
    auto kept_before = [&](const Part& q) {
        const int x = (q.x0 + q.x1) / 2;
        for (int y = q.y0; y < q.y1; ++y)
            if (keep_px[static_cast<size_t>(y) * W + x]) return true;
        return false;
    };
    if (known)
        for (int i = 0; i < static_cast<int>(parts.size()); ++i)
            for (size_t l = 0; l < lines.size() && !keep[i] && from_blob[i] != 0; ++l) {
                const Part& p = parts[i];
                keep[i] = !grain_line[l] && mark_of_line(p, l) && dot_over_stem(p, lines[l], parts, [&](int q) {
                              return keep[static_cast<size_t>(q)] || kept_before(parts[q]);
                          });
            }
    for (int i = 0; i < static_cast<int>(parts.size()); ++i)
        for (size_t l = 0; l < fresh.size(); ++l)
            if (!keep[i] && !grain_fresh[l] && !grain_letter[static_cast<size_t>(i)] &&
                belongs_to(parts[i], i, fresh[l], parts, picture, W, H, level)) {
                keep[i] = 1;
                break;
            }
    // Below the stricter levels, what may have swallowed letters of a shadowed
    // line is cut along the shadow: whatever the first level cleared, the
    // shapeless parts, the tall shapes of the scene one part with letters (a
    // lit disc as dark as the letters on it) and the letter-sized parts in no
    // line (a letter and a patch of the scene, a word gap from the rest).
    // (At the first level lighter scenery still stands apart below a stricter
    // one, and cut there it would leave scene round them.)
    // So are the line's own letters: there they are one part with the scenery
    // as dark as they are that touches them (a wire's stub, a lit window over
    // them), read as hyphens or letters. Of such a letter all that lies within
    // the box of what the cut took of it stays (the cut's rays miss the
    // strokes whose shadow falls out of sight); what sticks out of it goes.
    // Letters shorter than the pieces the cut keeps (a comma or a full stop
    // standing in the line) stay whole.
    if (known) {
        std::vector<uint8_t> cut(parts.size(), 0), cut_letter(parts.size(), 0);
        for (size_t i = 0; i < parts.size(); ++i)
            cut[i] = !keep[i] && parts[i].h() >= kMinLetterHeight && from_blob[i] != 0;
        for (const std::vector<Line>* set : {&lines, &fresh})
            for (const Line& line : *set)
                if (line.shadowed)
                    for (const int i : line.letters) {
                        const auto k = static_cast<size_t>(i);
                        if (keep[k] && parts[k].h() * 2 >= line.bottom - line.top) {
                            keep[k] = 0;
                            cut[k] = cut_letter[k] = 1;
                        }
                    }
        // The lit rows are found once, over every shadowed line's window.
        int wy0 = H, wy1 = 0;
        for (const std::vector<Line>* set : {&lines, &fresh})
            for (const Line& line : *set)
                if (line.shadowed) {
                    wy0 = std::min(wy0, std::max(line.top - shadow_window(line), 0));
                    wy1 = std::max(wy1, std::min(line.bottom + shadow_window(line), H));
                }
        const std::vector<Line> rows = wy0 < wy1 ? lit_rows(grey, W, H, wy0, wy1) : std::vector<Line>{};
        std::vector<Line> twins;
        for (const std::vector<Line>* set : {&lines, &fresh})
            for (const Line& line : *set)
                if (line.shadowed) {
                    keep_cut_letters(grey, W, H, level, parts, runs, line, cut, keep_px, searched, crisp);
                    for (Line& twin : lines_by_shadow(grey, W, runs, line, rows, {&lines, &fresh, &twins})) {
                        keep_cut_letters(grey, W, H, level, parts, runs, twin, cut, keep_px, searched, crisp);
                        twins.push_back(std::move(twin));
                    }
                }
        // A line found by its shadow alone is handed on as found, so that it is read.
        std::move(twins.begin(), twins.end(), std::back_inserter(fresh));
        std::vector<Part> took(parts.size(), Part{W, H, 0, 0, 0, 0});
        for (const PixelRun& r : runs)
            if (cut_letter[r.part])
                for (int x = r.x0; x < r.x1; ++x)
                    if (keep_px[static_cast<size_t>(r.y) * W + x]) add_run(took[r.part], r.y, x, x + 1, grey, W);
        for (const PixelRun& r : runs) {
            const Part& t = took[r.part];
            const int x0 = std::max(r.x0, t.x0), x1 = std::min(r.x1, t.x1);
            if (cut_letter[r.part] && r.y >= t.y0 && r.y < t.y1 && x0 < x1)
                std::fill_n(&keep_px[static_cast<size_t>(r.y) * W + x0], x1 - x0, uint8_t{1});
        }
    }
    // What swallowed letters: the shapeless parts the first level cleared, and
    // the letters of its lines it cleared (grown into scenery).
    std::vector<uint8_t> blob(parts.size(), 0);
    if (!known) {
        for (size_t i = 0; i < parts.size(); ++i) blob[i] = !keep[i] && !letter_like(parts[i], H);
        for (const Line& l : lines)
            for (int i : l.letters) blob[static_cast<size_t>(i)] |= !keep[static_cast<size_t>(i)];
        std::vector<uint8_t> in_line(parts.size(), 0);
        for (const Line& l : lines)
            for (int i : l.letters) in_line[static_cast<size_t>(i)] = 1;
        // A "letter" too tall to stand in any line is a letter one part with
        // a shape of the scene behind it (a disc, a wall): it swallowed letters.
        auto too_tall = [&](const Part& p) {
            return std::all_of(lines.begin(), lines.end(), [&](const Line& l) { return p.h() * 10 > l.height * 22; });
        };
        for (size_t i = 0; i < parts.size(); ++i)
            if (!keep[i] && !blob[i] && !in_line[i] && letter_like(parts[i], H)) {
                if (!lines.empty() && too_tall(parts[i])) {
                    blob[i] = kTall;
                    continue;
                }
                blob[i] = kLone;
                lone->push_back(parts[i]);
            }
    }
    // A stop found so lies on the scene the first level's ink took it with:
    // grown a pixel round, it takes that grain and reads as a comma.
    for (const int i : stops) {
        const Part& p = parts[static_cast<size_t>(i)];
        for (int y = std::max(p.y0 - 1, 0); y < std::min(p.y1 + 1, H); ++y)
            for (int x = std::max(p.x0 - 1, 0); x < std::min(p.x1 + 1, W); ++x)
                if (grey[static_cast<size_t>(y) * W + x] >= level) wired[static_cast<size_t>(y) * W + x] = 1;
    }
    for (const PixelRun& r : runs) {
        if (keep[r.part]) std::fill_n(&keep_px[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, uint8_t{1});
        if (blob[r.part]) std::fill_n(&(*blobs)[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, blob[r.part]);
    }
    return known ? fresh : lines;
}

// Soft pictures. Captures and streams scale and compress, games render at a
// lower resolution and upscale, temporal anti-aliasing blurs. A soft stroke
// never gets as dark as a crisp one, a thin one often not into the darker
// half, and the levels and tone rules here are those of crisp letters, whose
// cores reach near 0: a soft line kept none of its letters, or lost its thin
// i and l. Softness shows in the edges of the darkest ink. From a stroke's
// core (darkest along a row or a column) to its ground, a crisp edge climbs
// half its rise or more in one pixel whatever its phase against the pixel
// grid (anti-aliasing covers one pixel); blurred, it takes two or more
// (Gaussian sigma 0.8: under half). The picture is soft when, over the edges
// of its darkest ink, the median share of the rise climbed in one pixel is
// under 62 % (crisp type measured 67–94 %, blurred by sigma 0.8 or upscaled
// from two thirds 41–56 %); scenery's edges (text is the darkest ink) and
// gentle slopes (an edge climbs 96 tones within 4 pixels) do not count.
constexpr int kEdgeReach = 4;
constexpr int kEdgeLeastRise = 96;
constexpr int kDarkestEdgesSpan = 48;  // the darkest ink: cores within this of the darkest twentieth
constexpr int kLeastEdges = 20;
constexpr int kSoftSteepness = 62;
// Blurred by sigma 1 and more (46 % and less), sharpened letters still fall
// short of the darker half their crisp cores reach.
constexpr int kVerySoftSteepness = 46;

// The edges of the darkest ink, counted by their core's tone: all of them,
// and those that climb under kSoftSteepness and under kVerySoftSteepness of
// their rise in their steepest pixel.
struct EdgeTally {
    std::array<uint32_t, kInkBelow> edges{}, soft{}, very_soft{};
    void add(int core, int steepest, int rise) {
        ++edges[static_cast<size_t>(core)];
        soft[static_cast<size_t>(core)] += steepest * 100 < kSoftSteepness * rise;
        very_soft[static_cast<size_t>(core)] += steepest * 100 < kVerySoftSteepness * rise;
    }
};

#if defined(__x86_64__)
QUORIN_AVX2 inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QUORIN_AVX2 inline __m256i at_least32(__m256i v, __m256i t) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, t), v); }
// Lanes where steepest * 100 < share * rise, worked out in 16 bits (the
// unpacking and packing keep the lanes' order within each half).
QUORIN_AVX2 inline __m256i under32(__m256i steepest, __m256i rise, int share) {
    const __m256i zero = _mm256_setzero_si256(), hundred = _mm256_set1_epi16(100),
                  times = _mm256_set1_epi16(static_cast<short>(share));
    const __m256i lo = _mm256_cmpgt_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(rise, zero), times),
                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(steepest, zero), hundred));
    const __m256i hi = _mm256_cmpgt_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(rise, zero), times),
                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(steepest, zero), hundred));
    return _mm256_packs_epi16(lo, hi);
}

// The first pixels of tally_core_edges (below), thirty-two at a time where the
// processor has AVX2; returns how many it took.
QUORIN_AVX2 int tally_core_edges_avx2(const uint8_t* p, std::ptrdiff_t step, int n, EdgeTally& tally) {
    static_assert(kEdgeReach == 4);
    const __m256i ink = _mm256_set1_epi8(static_cast<char>(kInkBelow - 1)), least = _mm256_set1_epi8(kEdgeLeastRise);
    alignas(32) uint8_t cores[32];
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i c = load32(p + i), before = load32(p + i - step), after = load32(p + i + step);
        const __m256i core =
            _mm256_andnot_si256(at_least32(c, after), _mm256_and_si256(at_least32(ink, c), at_least32(before, c)));
        if (_mm256_movemask_epi8(core) == 0) continue;
        _mm256_store_si256(reinterpret_cast<__m256i*>(cores), c);
        for (const int dir : {1, -1}) {
            __m256i prev = c, top = c, steepest = _mm256_setzero_si256();
            for (int k = 1; k <= kEdgeReach; ++k) {
                const __m256i v = load32(p + i + dir * k * step);
                steepest = _mm256_max_epu8(steepest, _mm256_subs_epu8(v, prev));
                top = _mm256_max_epu8(top, v);
                prev = v;
            }
            const __m256i rise = _mm256_subs_epu8(top, c);
            const auto edges = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(core, at_least32(rise, least))));
            if (edges == 0) continue;
            const auto soft = static_cast<uint32_t>(_mm256_movemask_epi8(under32(steepest, rise, kSoftSteepness)));
            const auto very_soft = static_cast<uint32_t>(_mm256_movemask_epi8(under32(steepest, rise, kVerySoftSteepness)));
            for (uint32_t lanes = edges; lanes; lanes &= lanes - 1) {
                const int b = __builtin_ctz(lanes);
                const size_t tone_at = cores[b];
                ++tally.edges[tone_at];
                tally.soft[tone_at] += soft >> b & 1;
                tally.very_soft[tone_at] += very_soft >> b & 1;
            }
        }
    }
    _mm256_zeroupper();
    return i;
}
#endif

// Tallies the edges of the cores among n pixels side by side at p (a core is
// ink no lighter than its neighbour before it and darker than the one after
// it, the neighbours `step` apart; kEdgeReach pixels of the walk are read on
// either side) that climb kEdgeLeastRise within kEdgeReach pixels.
void tally_core_edges(const uint8_t* p, std::ptrdiff_t step, int n, EdgeTally& tally) {
    auto tone = [p, step](int i, int k) { return int(p[i + k * step]); };
    auto edge = [&](int i, int dir) {
        const int core = tone(i, 0);
        int top = core, steepest = 0, prev = core;
        for (int k = 1; k <= kEdgeReach; ++k) {
            const int v = tone(i, dir * k);
            top = std::max(top, v);
            steepest = std::max(steepest, v - prev);
            prev = v;
        }
        if (top - core >= kEdgeLeastRise) tally.add(core, steepest, top - core);
    };
    int i = 0;
#if defined(__x86_64__)
    if (cpu_has_avx2()) i = tally_core_edges_avx2(p, step, n, tally);
#endif
#if defined(__SSE2__)
    // Sixteen pixels at a time: most are no core, or lie on no edge.
    static_assert(kEdgeReach == 4);
    auto at = [p, step](int i, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k * step)); };
    auto at_least = [](__m128i v, __m128i t) { return _mm_cmpeq_epi8(_mm_max_epu8(v, t), v); };
    // Lanes where steepest * 100 < share * rise, worked out in 16 bits.
    auto under = [](__m128i steepest, __m128i rise, int share) {
        const __m128i zero = _mm_setzero_si128(), hundred = _mm_set1_epi16(100), times = _mm_set1_epi16(static_cast<short>(share));
        auto half = [&](__m128i s, __m128i r) { return _mm_cmplt_epi16(_mm_mullo_epi16(s, hundred), _mm_mullo_epi16(r, times)); };
        return _mm_packs_epi16(half(_mm_unpacklo_epi8(steepest, zero), _mm_unpacklo_epi8(rise, zero)),
                               half(_mm_unpackhi_epi8(steepest, zero), _mm_unpackhi_epi8(rise, zero)));
    };
    const __m128i ink = _mm_set1_epi8(static_cast<char>(kInkBelow - 1)), least = _mm_set1_epi8(kEdgeLeastRise);
    alignas(16) uint8_t cores[16];
    for (; i + 16 <= n; i += 16) {
        const __m128i c = at(i, 0), before = at(i, -1), after = at(i, 1);
        const __m128i core = _mm_andnot_si128(at_least(c, after), _mm_and_si128(at_least(ink, c), at_least(before, c)));
        if (_mm_movemask_epi8(core) == 0) continue;
        _mm_store_si128(reinterpret_cast<__m128i*>(cores), c);
        for (const int dir : {1, -1}) {
            __m128i prev = c, top = c, steepest = _mm_setzero_si128();
            for (int k = 1; k <= kEdgeReach; ++k) {
                const __m128i v = at(i, dir * k);
                steepest = _mm_max_epu8(steepest, _mm_subs_epu8(v, prev));
                top = _mm_max_epu8(top, v);
                prev = v;
            }
            const __m128i rise = _mm_subs_epu8(top, c);
            const int edges = _mm_movemask_epi8(_mm_and_si128(core, at_least(rise, least)));
            if (edges == 0) continue;
            const int soft = _mm_movemask_epi8(under(steepest, rise, kSoftSteepness));
            const int very_soft = _mm_movemask_epi8(under(steepest, rise, kVerySoftSteepness));
            for (int lanes = edges; lanes; lanes &= lanes - 1) {
                const int b = __builtin_ctz(static_cast<unsigned>(lanes));
                const size_t tone_at = cores[b];
                ++tally.edges[tone_at];
                tally.soft[tone_at] += soft >> b & 1;
                tally.very_soft[tone_at] += very_soft >> b & 1;
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const int c = tone(i, 0);
        if (c < kInkBelow && c <= tone(i, -1) && c < tone(i, 1)) {
            edge(i, 1);
            edge(i, -1);
        }
    }
}

enum class Softness { crisp, soft, very_soft };

// Whether the median share of their rise the darkest ink's edges climb in
// their steepest pixel, along rows and down columns, lies under
// kSoftSteepness or kVerySoftSteepness; crisp with too few edges to tell.
Softness darkest_ink_softness(const std::vector<uint8_t>& grey, int W, int H) {
    EdgeTally tally;
    constexpr int r = kEdgeReach;
    for (int y = 0; W > 2 * r && y < H; ++y) tally_core_edges(&grey[static_cast<size_t>(y) * W + r], 1, W - 2 * r, tally);
    for (int y = r; y + r < H; ++y) tally_core_edges(&grey[static_cast<size_t>(y) * W], W, W, tally);
    uint64_t all = 0;
    for (const uint32_t n : tally.edges) all += n;
    if (all < kLeastEdges) return Softness::crisp;
    size_t darkest = 0;
    for (uint64_t seen = 0; (seen += tally.edges[darkest]) * 20 < all;) ++darkest;
    uint64_t counted = 0, soft = 0, very_soft = 0;
    for (size_t t = 0; t <= std::min<size_t>(darkest + kDarkestEdgesSpan, kInkBelow - 1); ++t) {
        counted += tally.edges[t];
        soft += tally.soft[t];
        very_soft += tally.very_soft[t];
    }
    // The median lies under a share when more than half the edges do.
    return very_soft * 2 > counted ? Softness::very_soft : soft * 2 > counted ? Softness::soft : Softness::crisp;
}

// A soft picture sharpened (unsharp masking, the blur a binomial of seven
// taps, sigma 1.2, taken back one and a half times over): strokes get their
// dark cores and steep edges back, thin ones most. A very soft one also has
// its darker half darkened (v² / 128 below 128; what is lighter stays), so
// that its cores reach the depth of crisp ones.
std::vector<uint8_t> sharpened(const std::vector<uint8_t>& grey, int W, int H, bool very_soft) {
    // The binomial across each row (sums of at most 64 × 255), then down the
    // columns; eight pixels at a time, the rows' ends and the rest one by one.
    constexpr int reach = 3;
    constexpr std::array<int, 7> taps = {1, 6, 15, 20, 15, 6, 1};  // sum 64
    std::vector<uint16_t> across(grey.size());
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = &grey[static_cast<size_t>(y) * W];
        uint16_t* sums = &across[static_cast<size_t>(y) * W];
        auto sum_at = [&](int x) {
            int sum = 0;
            for (int k = 0; k < 7; ++k) sum += taps[static_cast<size_t>(k)] * row[std::clamp(x + k - reach, 0, W - 1)];
            return static_cast<uint16_t>(sum);
        };
        int x = 0;
        for (; x < std::min(reach, W); ++x) sums[x] = sum_at(x);
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        auto at = [&](int i) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)), zero);
        };
        for (; x + 8 + reach <= W; x += 8) {
            const __m128i outer = _mm_add_epi16(at(x - 3), at(x + 3));
            const __m128i six = _mm_mullo_epi16(_mm_add_epi16(at(x - 2), at(x + 2)), _mm_set1_epi16(6));
            const __m128i fifteen = _mm_mullo_epi16(_mm_add_epi16(at(x - 1), at(x + 1)), _mm_set1_epi16(15));
            const __m128i twenty = _mm_mullo_epi16(at(x), _mm_set1_epi16(20));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x),
                             _mm_add_epi16(_mm_add_epi16(outer, six), _mm_add_epi16(fifteen, twenty)));
        }
#endif
        for (; x < W; ++x) sums[x] = sum_at(x);
    }
    // v + 1.5 (v − blur), the blur rounded, the product cut towards 0; then,
    // when very soft, the darker half squared.
    auto restore = [very_soft](int v, int sum) {
        const int r = std::clamp(v + (v - ((sum + 2048) >> 12)) * 3 / 2, 0, 255);
        return static_cast<uint8_t>(very_soft && r < kInkBelow ? (r * r + 64) >> 7 : r);
    };
    std::vector<uint8_t> out(grey.size());
    for (int y = 0; y < H; ++y) {
        std::array<const uint16_t*, 7> rows{};
        for (int k = 0; k < 7; ++k)
            rows[static_cast<size_t>(k)] = &across[static_cast<size_t>(std::clamp(y + k - reach, 0, H - 1)) * W];
        const uint8_t* row = &grey[static_cast<size_t>(y) * W];
        uint8_t* o = &out[static_cast<size_t>(y) * W];
        int x = 0;
#if defined(__SSE2__)
        // The column sums in 32 bits, two rows to a multiply-add.
        auto pair = [](const uint16_t* a, const uint16_t* b, int at, int ta, int tb, __m128i& lo, __m128i& hi) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            const __m128i t = _mm_set_epi16(static_cast<short>(tb), static_cast<short>(ta), static_cast<short>(tb),
                                            static_cast<short>(ta), static_cast<short>(tb), static_cast<short>(ta),
                                            static_cast<short>(tb), static_cast<short>(ta));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), t));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), t));
        };
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(2048), ink = _mm_set1_epi16(kInkBelow);
        for (; x + 8 <= W; x += 8) {
            __m128i lo = half, hi = half;
            pair(rows[0], rows[1], x, 1, 6, lo, hi);
            pair(rows[2], rows[3], x, 15, 20, lo, hi);
            pair(rows[4], rows[5], x, 15, 6, lo, hi);
            pair(rows[6], rows[6], x, 1, 0, lo, hi);
            const __m128i blur = _mm_packs_epi32(_mm_srai_epi32(lo, 12), _mm_srai_epi32(hi, 12));
            const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)), zero);
            const __m128i d3 = _mm_mullo_epi16(_mm_sub_epi16(v, blur), _mm_set1_epi16(3));
            const __m128i step = _mm_srai_epi16(_mm_add_epi16(d3, _mm_srli_epi16(d3, 15)), 1);
            __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(v, step), zero), _mm_set1_epi16(255));
            if (very_soft) {
                const __m128i dark = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(r, r), _mm_set1_epi16(64)), 7);
                const __m128i lower = _mm_cmplt_epi16(r, ink);
                r = _mm_or_si128(_mm_and_si128(lower, dark), _mm_andnot_si128(lower, r));
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(r, zero));
        }
#endif
        for (; x < W; ++x) {
            int sum = 0;
            for (int k = 0; k < 7; ++k) sum += taps[static_cast<size_t>(k)] * rows[static_cast<size_t>(k)][x];
            o[x] = restore(row[x], sum);
        }
    }
    return out;
}

// The ink below the first level stretched so that `core` is black and the
// level stays where it is: the set of ink at the first level is as it was,
// and its tones are those of text as dark as the rules assume.
std::vector<uint8_t> ink_stretched(const std::vector<uint8_t>& grey, uint8_t core) {
    std::array<uint8_t, 256> to{};
    for (int g = 0; g < 256; ++g)
        to[static_cast<size_t>(g)] = static_cast<uint8_t>(
            g >= kInkBelow ? g : g <= core ? 0 : (g - core) * kInkBelow / (kInkBelow - core));
    std::vector<uint8_t> out(grey.size());
    std::transform(grey.begin(), grey.end(), out.begin(), [&](uint8_t g) { return to[g]; });
    return out;
}

// Clears from `kept` each 8-connected stretch of `bare` pixels (non-zero)
// with `least` pixels or more that are `core` and have all eight neighbours
// bare: solid patches go, thin seams along strokes stay. Nothing goes when
// that is more than `most_pct` % of the `ink` kept.
void clear_bare_stretches(const std::vector<uint8_t>& bare, uint8_t core, int W, int H, int least,
                          std::vector<uint8_t>& kept, int64_t ink = 0, int most_pct = 100) {
    thread_local std::vector<PixelRun> bare_runs;
    const int bare_count = find_marked_runs(bare.data(), W, H, bare_runs);
    std::vector<int> inner(static_cast<size_t>(bare_count), 0);
    for (const PixelRun& r : bare_runs)
        for (int x = std::max(r.x0, 1); x < std::min(r.x1, W - 1); ++x) {
            if (r.y == 0 || r.y + 1 >= H) continue;
            bool all = bare[static_cast<size_t>(r.y) * W + x] == core;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx) all = bare[static_cast<size_t>(r.y + dy) * W + x + dx] != 0;
            inner[static_cast<size_t>(r.part)] += all;
        }
    if (most_pct < 100) {
        int64_t clear = 0;
        for (const PixelRun& r : bare_runs)
            if (inner[static_cast<size_t>(r.part)] >= least) clear += r.x1 - r.x0;
        if (clear * 100 > ink * most_pct) return;
    }
    for (const PixelRun& r : bare_runs)
        if (inner[static_cast<size_t>(r.part)] >= least)
            std::fill_n(&kept[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, uint8_t{255});
}

// Text with a drop shadow: every piece of its ink (a letter, a piece of one
// the scene cut off, a dot, a comma) lies over its own shadow, the pixel the
// shadow's offset down and to the right of most of its pixels lit, past what
// of the ink itself lies there. A piece of the scene kept with it (a row of
// lit windows taken for a line, a wire's stub between words, a speck) has no
// shadow there but the ground it happens to stand on: where that ground is
// light, hardly any of its pixels is over a lit one. The offset is the one
// (the same down as to the right, of one to six pixels) over which the kept
// ink lies most, taken when half the ink lies so; then each 8-connected piece
// of the kept ink with less than a fifth of its pixels over its shadow is
// cleared (letters measured 0.3–0.9, windows and specks beside them 0–0.1).
// (Letters over a dark scene are lit all round and stay, as a piece of the
// scene there does.) Where the scene kept is most of the ink (discs and walls
// one part with the letters, a lit building taken along) it outvotes the
// letters, and the ink kept inside the boxes of the shadowed lines' letters
// (`letter_boxes`, given for crisp pictures) votes instead: there the
// letters are most of it. Returns the offset, 0 when the ink lies over none.
constexpr int kLeastOverShadow5 = 1;  // in fifths
int drop_ink_without_shadow(const std::vector<uint8_t>& grey, int W, int H, std::vector<uint8_t>& kept,
                            const std::vector<Part>& letter_boxes = {}) {
    thread_local std::vector<PixelRun> runs;
    const int count = find_runs_below(kept.data(), W, H, 255, runs);
    if (count == 0) return 0;
    auto over = [&](int x, int y, int d) { return lit_past_ink(grey, W, H, x, y, d, kInkBelow); };
    // The offset most of the ink in [x0, x1) of each run (clipped by `clip`) lies over, 0 for none.
    auto vote = [&](auto clip) {
        std::array<int64_t, kMostShadowOffset + 1> at{};
        int64_t pixels = 0;
        for (const PixelRun& r : runs)
            clip(r, [&](int x0, int x1) {
                for (int x = x0; x < x1; ++x) {
                    ++pixels;
                    for (int d = 1; d <= kMostShadowOffset; ++d) at[static_cast<size_t>(d)] += over(x, r.y, d);
                }
            });
        const int d = static_cast<int>(std::max_element(at.begin() + 1, at.end()) - at.begin());
        return pixels > 0 && at[static_cast<size_t>(d)] * 2 >= pixels ? d : 0;
    };
    int d = vote([](const PixelRun& r, auto count_in) { count_in(r.x0, r.x1); });
    if (d == 0)
        d = vote([&](const PixelRun& r, auto count_in) {
            for (const Part& b : letter_boxes)
                if (r.y >= b.y0 && r.y < b.y1 && std::max(r.x0, b.x0) < std::min(r.x1, b.x1))
                    count_in(std::max(r.x0, b.x0), std::min(r.x1, b.x1));
        });
    if (d == 0) return 0;
    std::vector<int> part_over(static_cast<size_t>(count), 0), part_pixels(static_cast<size_t>(count), 0);
    for (const PixelRun& r : runs)
        for (int x = r.x0; x < r.x1; ++x) {
            ++part_pixels[static_cast<size_t>(r.part)];
            part_over[static_cast<size_t>(r.part)] += over(x, r.y, d);
        }
    for (const PixelRun& r : runs)
        if (part_over[static_cast<size_t>(r.part)] * 5 < part_pixels[static_cast<size_t>(r.part)] * kLeastOverShadow5)
            std::fill_n(&kept[static_cast<size_t>(r.y) * W + r.x0], r.x1 - r.x0, uint8_t{255});
    // Solid stretches with no shadow under them inside a kept piece: a lit
    // window or a patch of the scene one part with a letter. A letter's own
    // pixels that miss their shadow (its blurred edge, a pixel short) lie in
    // thin seams along its strokes: a stretch goes when the offset's square
    // of its pixels has all eight neighbours in it, none over the shadow
    // from itself or from the pixel down and to the right of it, and none
    // whose four steps all land on kept ink (`kDownItsStroke`): the stem of
    // a k or an R above its leg, the arm of an x or a y, step down their
    // stroke, which runs the shadow's way, and the shadow lies past its end
    // («Take» read «Taxe»). Such pixels are of the stretch all the same.
    constexpr uint8_t kBare = 1, kDownItsStroke = 2;
    auto down_kept_ink = [&](int x, int y) {
        for (int step = 0; step < 4; ++step) {
            x += d, y += d;
            if (x >= W || y >= H || kept[static_cast<size_t>(y) * W + x] == 255) return false;
        }
        return true;
    };
    std::vector<uint8_t> bare(kept.size(), 0);
    for (const PixelRun& r : runs)
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t p = static_cast<size_t>(r.y) * W + x;
            if (kept[p] == 255 || over(x, r.y, d) || (x + 1 < W && r.y + 1 < H && over(x + 1, r.y + 1, d))) continue;
            bare[p] = down_kept_ink(x, r.y) ? kDownItsStroke : kBare;
        }
    clear_bare_stretches(bare, kBare, W, H, d * d, kept);
    return d;
}

// A scene as light as shadowed letters is ink as dark as they are round
// them, with no edge up and to the left of them: only the shadow, lit after
// each stroke, tells them apart. A letter's pixel meets that light within
// its stroke and the shadow's blurred edge (the kept ink's median run, the
// offset and a pixel), going right, down or down and to the right through
// the kept ink. The scene kept along does not: glued up and to the left of a
// letter (a lit disc, a bright square, a wall's corner inside the letter's
// box, which the cut keeps with the letter) it meets the light only through
// the letter, farther; a patch beside the letters meets the unlit scene.
// Solid stretches of such pixels (one with all eight neighbours such at the
// least) go, thin seams along strokes stay. Unless that is more than
// kMostBeforeShadowPct of the kept ink (7 % at most in nearly every picture
// measured): then the shadow does not light the letters' counters, and half
// of every letter's strokes would go.
constexpr int kMostBeforeShadowPct = 15;
void drop_scene_before_shadow(const std::vector<uint8_t>& grey, int W, int H, int d, std::vector<uint8_t>& kept) {
    thread_local std::vector<PixelRun> runs;
    if (find_runs_below(kept.data(), W, H, 255, runs) == 0) return;
    std::vector<int> widths;
    widths.reserve(runs.size());
    int x0 = W, x1 = 0, y0 = H, y1 = 0;
    for (const PixelRun& r : runs) {
        widths.push_back(r.x1 - r.x0);
        x0 = std::min(x0, r.x0), x1 = std::max(x1, r.x1);
        y0 = std::min(y0, r.y), y1 = std::max(y1, r.y + 1);
    }
    const std::vector<uint8_t> reached = ways_into_light(
        x0, y0, x1, y1, median(widths) + d + 1,
        [&](int x, int y) { return kept[static_cast<size_t>(y) * W + x] != 255; },
        [&](int x, int y) { return x < W && y < H && grey[static_cast<size_t>(y) * W + x] >= kRimTone; });
    std::vector<uint8_t> bare(kept.size(), 0);
    int64_t ink = 0;
    for (const PixelRun& r : runs)
        for (int x = r.x0; x < r.x1; ++x, ++ink)
            bare[static_cast<size_t>(r.y) * W + x] = !reached[static_cast<size_t>(r.y - y0) * (x1 - x0) + (x - x0)];
    clear_bare_stretches(bare, 1, W, H, 1, kept, ink, kMostBeforeShadowPct);
}

// Crisp type is filled with one colour: inside its strokes neighbouring
// pixels share a tone, and only a pixel of anti-aliased edge round them lies
// between it and the ground. The grain of a busy scene that a shadowed
// letter is one part with, up and to the left of it where no lit rim parts
// them (and through the letter it lies over the letter's shadow), is
// ragged: hardly two neighbours alike, as are the specks and patches of it
// kept apart from the letters. So in a picture with a shadowed line the
// kept ink farther than kFlatReach from every flat pixel of a core (in the
// darker half, with two neighbours or more within kFlatTone of its tone)
// goes: the edge and the pixel grown round it stay, as the curves of thin
// type need (a pixel nearer, 720p and 1080p regular type lost the tops of
// its o, c and r). Unless that is more than kMostOffFlatPct of the ink:
// soft, compressed or textured type has no such cores, and is left as it is.
constexpr int kFlatTone = 2;
constexpr int kFlatReach = 2;
constexpr int kMostOffFlatPct = 8;
void drop_ink_off_flat_cores(int W, int H, std::vector<uint8_t>& kept) {
    if (W < 3 || H < 3) return;
    std::vector<uint8_t> flat(kept.size(), 0), inked_row(static_cast<size_t>(H), 0);
    for (int y = 0; y < H; ++y) inked_row[static_cast<size_t>(y)] = !all_bytes_are(&kept[static_cast<size_t>(y) * W], W, 255);
    int64_t ink = 0;
    for (int y = 1; y + 1 < H; ++y) {
        if (!inked_row[static_cast<size_t>(y)]) continue;
        for (int x = 1; x + 1 < W; ++x) {
            const size_t p = static_cast<size_t>(y) * W + x;
            const int g = kept[p];
            if (g >= kInkBelow) continue;
            ++ink;
            if (g >= kCoreBelow) continue;
            int alike = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int q = kept[static_cast<size_t>(y + dy) * W + x + dx];
                    alike += (dy != 0 || dx != 0) && q < kInkBelow && std::abs(q - g) <= kFlatTone;
                }
            flat[p] = alike >= 2;
        }
    }
    std::vector<size_t> off;
    for (int y = 0; y < H; ++y) {
        if (!inked_row[static_cast<size_t>(y)]) continue;
        for (int x = 0; x < W; ++x) {
            const size_t p = static_cast<size_t>(y) * W + x;
            if (kept[p] >= kInkBelow) continue;
            bool near = false;
            for (int yy = std::max(y - kFlatReach, 0); yy <= std::min(y + kFlatReach, H - 1) && !near; ++yy)
                for (int xx = std::max(x - kFlatReach, 0); xx <= std::min(x + kFlatReach, W - 1) && !near; ++xx)
                    near = flat[static_cast<size_t>(yy) * W + xx] != 0;
            if (!near) off.push_back(p);
        }
    }
    if (static_cast<int64_t>(off.size()) * 100 > ink * kMostOffFlatPct) return;
    for (const size_t p : off) kept[p] = 255;
}

// Crisp type is filled with one colour: each letter of the kept ink is
// mostly pixels of one tone, its anti-aliased edge a pixel round them. A
// scene glued to a shadowed letter where no shadow parts them (under a
// stem's foot and left of it, inside a counter's lower right, between two
// letters) is as dark in the prepared picture but seldom of that very tone,
// and its pixels farther than a pixel from every pixel within
// kLetterToneReach of their part's commonest tone go. The tone is taken part
// by part, as a speaker's name may be of another colour than its line. A
// part whose commonest tone (with those one either side) holds less than
// kLeastToneSharePct of it keeps all it has: softened, compressed or
// textured type has no such tone (crisp letters' parts hold 60–80 % at it,
// JPEG-compressed or blurred ones 15–25 %), and nor has a part mostly of
// the scene. A soft picture comes here sharpened, which drives its strokes'
// cores past black: its letters' parts hold about half their pixels at 0–1,
// the scene glued to them stays lighter. Nothing goes when that is more than
// kMostOffToneInkPct of the ink.
constexpr int kLetterToneReach = 8;
constexpr int kMostOffToneInkPct = 10;
void drop_ink_off_letters_tone(int W, int H, std::vector<uint8_t>& kept) {
    thread_local std::vector<PixelRun> runs;
    const int count = find_runs_below(kept.data(), W, H, kInkBelow, runs);
    if (count == 0) return;
    constexpr int kTones = kInkBelow;
    thread_local std::vector<int> tones;  // kTones a part
    tones.assign(static_cast<size_t>(count) * kTones, 0);
    std::vector<int> pixels(static_cast<size_t>(count), 0);
    int64_t ink = 0;
    for (const PixelRun& r : runs) {
        int* t = &tones[static_cast<size_t>(r.part) * kTones];
        const uint8_t* g = &kept[static_cast<size_t>(r.y) * W];
        for (int x = r.x0; x < r.x1; ++x) ++t[g[x]];
        pixels[static_cast<size_t>(r.part)] += r.x1 - r.x0;
        ink += r.x1 - r.x0;
    }
    std::vector<int> tone(static_cast<size_t>(count), -1);  // -1: left as it is
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const CommonTone common = commonest_tone(&tones[i * kTones], kTones);
        if (common.pixels * 100 >= pixels[i] * kLeastToneSharePct) tone[i] = common.tone;
    }
    thread_local std::vector<uint8_t> of_tone;  // the picture's size
    of_tone.assign(kept.size(), 0);
    for (const PixelRun& r : runs) {
        const int t = tone[static_cast<size_t>(r.part)];
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t p = static_cast<size_t>(r.y) * W + x;
            of_tone[p] = t < 0 || std::abs(kept[p] - t) <= kLetterToneReach;
        }
    }
    std::vector<size_t> off;
    for (const PixelRun& r : runs)
        for (int x = r.x0; x < r.x1; ++x) {
            bool near = false;
            for (int y = std::max(r.y - 1, 0); y <= std::min(r.y + 1, H - 1) && !near; ++y)
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, W - 1) && !near; ++xx)
                    near = of_tone[static_cast<size_t>(y) * W + xx] != 0;
            if (!near) off.push_back(static_cast<size_t>(r.y) * W + x);
        }
    if (static_cast<int64_t>(off.size()) * 100 > ink * kMostOffToneInkPct) return;
    for (const size_t p : off) kept[p] = 255;
}

}  // namespace

std::vector<InkPart> ink_parts(const std::vector<uint8_t>& grey, int W, int H, uint8_t level) {
    std::vector<PixelRun> runs;
    std::vector<InkPart> out;
    if (W <= 0 || H <= 0 || grey.size() != static_cast<size_t>(W) * H) return out;
    for (const Part& p : find_parts(grey, W, H, level, runs))
        out.push_back(InkPart{p.x0, p.y0, p.x1, p.y1, p.area, p.grey_sum, p.after, p.lit_after, p.before, p.lit_before,
                              p.below, p.lit_below, p.above, p.lit_above});
    return out;
}

TextInk keep_text_ink(const std::vector<uint8_t>& picture, int W, int H) {
    TextInk out;
    out.grey.assign(picture.size(), 255);
    if (W <= 0 || H <= 0 || picture.size() != static_cast<size_t>(W) * H) return out;
    // A soft picture is read sharpened, its ink handed on so; a crisp one as it is.
    std::vector<uint8_t> restored;
    if (const Softness softness = darkest_ink_softness(picture, W, H); softness != Softness::crisp)
        restored = sharpened(picture, W, H, softness == Softness::very_soft);
    const std::vector<uint8_t>& grey = restored.empty() ? picture : restored;
    out.sharpened = !restored.empty();

    std::vector<uint8_t> keep(grey.size(), 0), blobs(grey.size(), 0), cut_scene(grey.size(), 0);
    std::vector<Part> lone;
    std::vector<uint8_t> inverted, stretched;
    std::optional<LightText> light;
    const std::vector<uint8_t>* source = &grey;
    auto read_levels = [&] {
        const RimRows rims(*source, W, H);
        std::vector<Line> lines = keep_lines_at(*source, W, H, kInkBelow, keep, &blobs, &lone, cut_scene, nullptr,
                                                nullptr, nullptr, &light, &rims, restored.empty());
        // Below the stricter levels letters of the lines already found come
        // back, and new lines only as dark as text. A new line may be found
        // again, more of it, below the next level: one line, both its inks kept.
        const std::vector<Line> found = lines;
        for (size_t k = 1; k < kInkLevels.size(); ++k)
            for (const Line& f : keep_lines_at(*source, W, H, kInkLevels[k], keep, &blobs, &lone, cut_scene, &found,
                                               &found, k + 1 == kInkLevels.size() ? &cut_scene : nullptr, nullptr,
                                               &rims, restored.empty())) {
                const auto again = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(found.size()), lines.end(),
                                                [&](const Line& l) { return same_line(f, l); });
                if (again == lines.end()) {
                    lines.push_back(f);
                    continue;
                }
                again->box.take_in_box(f.box);
            }
        return lines;
    };
    std::vector<Line> lines = read_levels();
    // Dark text on a light source ground comes out of the preparations light
    // on a dark ground, the ground one big part: read such a picture the other
    // way round, as the engine would. Light text on a scene nearly as light
    // is mostly ink too, but stands apart below a stricter level: then the
    // picture is read as it is (the other way round, the letters' shadows
    // would be read).
    auto mostly_ink = [&] {
        return std::count_if(grey.begin(), grey.end(), [](uint8_t g) { return g < kInkBelow; }) * 2 >
               static_cast<std::ptrdiff_t>(grey.size());
    };
    auto read_again = [&](const std::vector<uint8_t>& other) {
        source = &other;
        std::fill(keep.begin(), keep.end(), 0);
        std::fill(blobs.begin(), blobs.end(), 0);
        std::fill(cut_scene.begin(), cut_scene.end(), 0);
        lone.clear();
        lines = read_levels();
    };
    // Text lighter than the rules assume (above) is read with its ink stretched,
    // before a picture mostly ink is taken for dark text on a light ground.
    size_t most_kept = 0;
    for (const Line& l : lines) most_kept = std::max(most_kept, l.letters.size());
    if (light && light->letters > most_kept &&
        (light->tone <= kLighterTextTone || lines.empty())) {
        stretched = ink_stretched(grey, light->core);
        read_again(stretched);
    }
    if (lines.empty() && mostly_ink()) {
        inverted.resize(grey.size());
        std::transform(grey.begin(), grey.end(), inverted.begin(), [](uint8_t g) { return uint8_t(255 - g); });
        read_again(inverted);
    }
    if (lines.empty()) return out;
    // Letters found below a stricter level lack their soft edges: give them
    // back one pixel of the ink around them (only rows with kept ink can change),
    // but not of what the cut along a shadow searched below the strictest
    // level and left: that is the scene the letters were one part with,
    // darker than any soft edge (grown, it put a rim of a black disc round
    // the letters on it and kept a wire's pixels between two letters), nor
    // of the wires taken off across letters.
    std::vector<uint8_t> kept_row(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y) kept_row[static_cast<size_t>(y)] = !all_bytes_are(&keep[static_cast<size_t>(y) * W], W, 0);
    std::vector<uint8_t> grown = keep;
    for (int y = 1; y + 1 < H; ++y) {
        if (!kept_row[static_cast<size_t>(y - 1)] && !kept_row[static_cast<size_t>(y)] && !kept_row[static_cast<size_t>(y + 1)])
            continue;
        int x = 1;
#if defined(__SSE2__)
        // Sixteen at a time while the pixel after the last lies in the row.
        const __m128i ink_top = _mm_set1_epi8(static_cast<char>(kInkBelow - 1)), zero = _mm_setzero_si128();
        auto at = [](const std::vector<uint8_t>& v, size_t p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + p));
        };
        for (; x + 17 <= W; x += 16) {
            const size_t p = static_cast<size_t>(y) * W + x;
            const __m128i k = at(keep, p), src = at(*source, p);
            const __m128i beside = _mm_or_si128(_mm_or_si128(at(keep, p - 1), at(keep, p + 1)),
                                                _mm_or_si128(at(keep, p - W), at(keep, p + W)));
            const __m128i ink = _mm_cmpeq_epi8(_mm_min_epu8(src, ink_top), src);
            const __m128i clear = _mm_and_si128(_mm_cmpeq_epi8(k, zero), _mm_cmpeq_epi8(at(cut_scene, p), zero));
            const __m128i grow = _mm_andnot_si128(_mm_cmpeq_epi8(beside, zero), _mm_and_si128(ink, clear));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(grown.data() + p),
                             _mm_or_si128(k, _mm_and_si128(grow, _mm_set1_epi8(1))));
        }
#endif
        for (; x + 1 < W; ++x) {
            const size_t p = static_cast<size_t>(y) * W + x;
            if (!keep[p] && !cut_scene[p] && (*source)[p] < kInkBelow &&
                (keep[p - 1] || keep[p + 1] || keep[p - W] || keep[p + W]))
                grown[p] = 1;
        }
    }
    // The soft edges of letters lie beside their dark cores. Wires and edges
    // of scenery that come along with letters (one part with them at their
    // level) are light and thin, apart from any core: they go.
    auto beside_core = [&](size_t p) {
        const int x = static_cast<int>(p % static_cast<size_t>(W)), y = static_cast<int>(p / static_cast<size_t>(W));
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, H - 1); ++yy)
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, W - 1); ++xx) {
                const size_t q = static_cast<size_t>(yy) * W + xx;
                if (grown[q] && (*source)[q] < kCoreBelow) return true;
            }
        return false;
    };
    for (int y = 0; y < H; ++y) {
        if (!kept_row[static_cast<size_t>(y)] && !(y > 0 && kept_row[static_cast<size_t>(y - 1)]) &&
            !(y + 1 < H && kept_row[static_cast<size_t>(y + 1)]))
            continue;
        for (size_t p = static_cast<size_t>(y) * W, end = p + W; p < end; ++p) {
#if defined(__SSE2__)
            // Most of a row is cleared: sixteen at a time past it.
            while (p + 16 <= end && _mm_movemask_epi8(_mm_cmpeq_epi8(
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(grown.data() + p)),
                                        _mm_setzero_si128())) == 0xFFFF)
                p += 16;
            if (p == end) break;
#endif
            if (!grown[p]) continue;
            const uint8_t g = (*source)[p];
            if (g >= kCoreBelow && !beside_core(p)) continue;
            out.grey[p] = g;
        }
    }
    if (std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.shadowed; })) {
        // (Sharpened pictures keep the whole ink's vote: their halo lights
        // the scene's edges as well.)
        std::vector<Part> letter_boxes;
        if (restored.empty())
            for (const Line& l : lines)
                if (l.shadowed) letter_boxes.push_back(l.letters_box);
        const int offset = drop_ink_without_shadow(*source, W, H, out.grey, letter_boxes);
        // A sharpened picture's halo lights both sides of a stroke.
        if (restored.empty()) {
            if (offset > 0) drop_scene_before_shadow(*source, W, H, offset, out.grey);
            drop_ink_off_flat_cores(W, H, out.grey);
        }
        // Sharpening drives a soft stroke's core past black: its letters are
        // of one tone again, as crisp ones are.
        drop_ink_off_letters_tone(W, H, out.grey);
        out.crisp_shadowed = restored.empty();
        // The sharpening finds a soft line's letters; handed on, it is what
        // the engine misreads over a busy scene: strokes black out to where
        // the levels cut them, and the scene's grain they touch raised as
        // dark («fme» for «time», «ham» for «him»). The kept pixels go back
        // to the capture's tones, soft as the engine reads softened type, but
        // for what the sharpening lightened (its halo between a stroke and
        // the scene), which stays so. (White stays white: the lighter of two.)
        if (!restored.empty() && source == &grey)
            for (size_t p = 0; p < out.grey.size(); ++p) out.grey[p] = std::max(out.grey[p], picture[p]);
    }
    for (const Line& line : lines) {
        const PixelRect box{line.box.x0, line.box.y0, line.box.w(), line.box.h()};
        bool inked = false;
        for (int y = box.y; y < box.y + box.h && !inked; ++y)
            inked = !all_bytes_are(&out.grey[static_cast<size_t>(y) * W + box.x], box.w, 255);
        if (inked) out.lines.push_back(box);
    }
    std::sort(out.lines.begin(), out.lines.end(),
              [](const PixelRect& a, const PixelRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return out;
}

}  // namespace quorin
