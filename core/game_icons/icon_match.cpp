/*
 * Scores how closely a small picture region resembles each stored button picture by correlating
 * grey grids. The matcher estimates the background around the region, boxes the pixels that differ
 * from it, and tries up to 48 slightly grown boxes, each reduced to a 32 x 32 grid. The quick
 * score ranks the templates; the exact one is used just where the order or an acceptance limit is
 * too close to call. finish_box_grid has to run on a grid before quick_icon_score reads it.
 * Accepting a name is a separate step on the sorted list.
 */
#include "core/game_icons/icon_match.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/diag.h"

namespace quorin {
namespace {

constexpr uint32_t kStandOut = 70;      // summed channel difference from the background
// Relative to the box, so the range is lopsided: a square template (aspect 1) fits boxes from
// about 0.74 to 1.54. A 20 x 25 box gives 1 / 0.8 - 1 = 0.25 and fits.
constexpr float kAspectTolerance = 0.35f;
constexpr double kFlat = 0.000001;      // variance below which a side carries no shape

inline RgbColour colour_at(RgbaView pic, uint32_t x, uint32_t y) {
    const uint8_t* p = pic.pixel(x, y);
    return {p[0], p[1], p[2]};
}

inline uint32_t absdiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

bool aspect_fits(const GameIconTemplate& tpl, float box_aspect) {
    return std::fabs(tpl.aspect / box_aspect - 1.0f) < kAspectTolerance;
}

// The quick scores differ from the exact ones by at most about 2e-5; scores
// this close to each other, or to a limit of the acceptance rule, are settled
// by the exact ones.
constexpr float kNearTie = 1e-4f;
// The limits accepted_icon_name tests. Both places must hold the same numbers, or scores near the
// real limit would not be settled exactly before that test.
constexpr float kAcceptScore = 0.7f, kAcceptMargin = 0.05f;

struct Box {
    uint32_t x, y, w, h;
};

// Grey levels of the part of the picture that any tried box or its ring can touch,
// converted once per call.
class GreyPatch {
public:
    GreyPatch(RgbaView pic, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)  // inclusive corners
        : x0_(x0), y0_(y0), w_(x1 - x0 + 1) {
        grey_.resize(static_cast<size_t>(w_) * (y1 - y0 + 1));
        for (uint32_t y = y0; y <= y1; ++y) {
            const uint8_t* p = pic.pixel(x0, y);
            float* g = &grey_[static_cast<size_t>(y - y0) * w_];
            for (uint32_t x = 0; x < w_; ++x, p += 4) g[x] = icon_grey(p[0], p[1], p[2]);
        }
    }
    // Takes picture coordinates, not patch ones; they must lie within the constructor's corners,
    // because the unsigned subtraction wraps below x0_ or y0_.
    float at(uint32_t x, uint32_t y) const { return grey_[static_cast<size_t>(y - y0_) * w_ + (x - x0_)]; }
    const float* from(uint32_t x, uint32_t y) const { return &grey_[static_cast<size_t>(y - y0_) * w_ + (x - x0_)]; }

private:
    uint32_t x0_, y0_, w_;
    std::vector<float> grey_;
};

// Background grey of a tried box: upper median of the ring one pixel outside it.
float ring_grey(const GreyPatch& g, uint32_t width, uint32_t height, const Box& b, std::vector<float>& ring) {
    // A box at x = 10 with w = 20 covers columns 10 to 29, so its ring uses columns 9 and 30. At a
    // picture edge the ring falls back on the box's own outermost column or row.
    uint32_t cl = b.x == 0 ? 0 : b.x - 1, cr = std::min(b.x + b.w, width - 1);
    uint32_t rt = b.y == 0 ? 0 : b.y - 1, rb = std::min(b.y + b.h, height - 1);
    ring.clear();
    for (uint32_t c = cl; c <= cr; ++c) {
        ring.push_back(g.at(c, rt));
        ring.push_back(g.at(c, rb));
    }
    for (uint32_t r = rt; r <= rb; ++r) {
        ring.push_back(g.at(cl, r));
        ring.push_back(g.at(cr, r));
    }
    auto mid = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
    std::nth_element(ring.begin(), mid, ring.end());
    return *mid;
}

// Area means of the box over a 32 x 32 grid; cells without pixels take g0.
void box_grid(const GreyPatch& g, uint32_t width, uint32_t height, const Box& b, float g0, IconBoxGrid& out) {
    uint32_t c0[kIconGrid], c1[kIconGrid];
    for (uint32_t c = 0; c < kIconGrid; ++c) {
        // With b.x = 10 and b.w = 40, cell 3 runs from 10 + 120 / 32 = 13 up to, not including, 10
        // + 160 / 32 = 15. In a box narrower than 32 the minimum of one pixel repeats pixels: with
        // b.w = 8, cells 4 to 7 all read column b.x + 1.
        c0[c] = b.x + b.w * c / kIconGrid;
        c1[c] = std::min(std::max(b.x + b.w * (c + 1) / kIconGrid, c0[c] + 1), width);
    }
    for (uint32_t r = 0; r < kIconGrid; ++r) {
        float* cells = &out.grid[r * kIconGrid];
        uint32_t r0 = b.y + b.h * r / kIconGrid;
        uint32_t r1 = std::min(std::max(b.y + b.h * (r + 1) / kIconGrid, r0 + 1), height);
        if (r1 <= r0) {
            std::fill(cells, cells + kIconGrid, g0);
            continue;
        }
        for (uint32_t c = 0; c < kIconGrid; ++c) {
            if (c1[c] <= c0[c]) {
                cells[c] = g0;
                continue;
            }
            float sum = 0, count = 0;
            const uint32_t n = c1[c] - c0[c];
            for (uint32_t y = r0; y < r1; ++y) {
                const float* row = g.from(c0[c], y);
                for (uint32_t i = 0; i < n; ++i) sum += row[i];
                count += static_cast<float>(n);
            }
            cells[c] = sum / count;
        }
    }
    finish_box_grid(out);
}

void write_debug_line(const Box& b, const std::vector<IconScore>& list) {
    std::string line = "ICONDBG (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.w) +
                       ", " + std::to_string(b.h) + ") -> [";
    for (size_t i = 0; i < std::min<size_t>(3, list.size()); ++i) {
        if (i) line += ", ";
        line += "(\"" + list[i].name + "\", " + format_icon_score(list[i].score) + ")";
    }
    line += "]";
    diag_plain_line(line);
}

}  // namespace

// Needs at least one sample, because the middle element is read unconditionally. For 10, 20, 30
// and 200 the index is 4 / 2 = 2, giving 30.
uint32_t channel_median(std::span<const RgbColour> samples, int channel) {
    std::vector<uint32_t> v;
    v.reserve(samples.size());
    for (const auto& s : samples) v.push_back(s[static_cast<size_t>(channel)]);
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Fills centred and sxx from grid. Call it again after any change to grid, since quick_icon_score
// relies on both.
void finish_box_grid(IconBoxGrid& g) {
    // Single-precision sums in index order, as the correlation is defined.
    float sum = 0;
    for (float v : g.grid) sum += v;
    const float mean = sum / static_cast<float>(kIconCells);
    float sxx = 0;
    for (size_t i = 0; i < kIconCells; ++i) {
        g.centred[i] = g.grid[i] - mean;
        sxx += g.centred[i] * g.centred[i];
    }
    g.sxx = sxx;
}

std::optional<float> score_icon_template(const GameIconTemplate& tpl, float box_aspect, float background_grey,
                                         const IconBoxGrid& box) {
    if (!aspect_fits(tpl, box_aspect)) return std::nullopt;
    // Single precision, sums in index order: the order of the sums decides the
    // last bits, and they decide between near-tied icons.
    const float g0 = background_grey;
    std::array<float, kIconCells> t;
    // Lays the template over the background: grey 0.8 at alpha 0.25 over g0 = 0.4 gives 0.75 * 0.4
    // + 0.8 * 0.25 = 0.5. Fully transparent cells become plain background, whatever grey they
    // store.
    for (size_t i = 0; i < kIconCells; ++i) t[i] = (1 - tpl.alpha[i]) * g0 + tpl.grey[i] * tpl.alpha[i];
    float sum_grid = 0, sum_t = 0;
    for (size_t i = 0; i < kIconCells; ++i) sum_grid += box.grid[i];
    for (size_t i = 0; i < kIconCells; ++i) sum_t += t[i];
    const float mg = sum_grid / static_cast<float>(kIconCells), mt = sum_t / static_cast<float>(kIconCells);
    float sxy = 0, sxx = 0, stt = 0;
    for (size_t i = 0; i < kIconCells; ++i) {
        const float dg = box.grid[i] - mg, dt = t[i] - mt;
        sxy += dg * dt;
        sxx += dg * dg;
        stt += dt * dt;
    }
    // A flat side would make the division 0 / 0 or magnify rounding noise. The result is 0 rather
    // than none, so the name still enters the candidate list.
    if (stt <= static_cast<float>(kFlat) || sxx <= static_cast<float>(kFlat)) return 0.0f;
    return sxy / std::sqrt(stt * sxx);
}

std::optional<float> quick_icon_score(const GameIconTemplate& tpl, float box_aspect, float background_grey,
                                      const IconBoxGrid& box) {
    if (!aspect_fits(tpl, box_aspect)) return std::nullopt;
    // t = g0 + v with v = grey*alpha - g0*alpha, so (t - mean t) = (v - mean v):
    //   sxy = sum d*(grey*alpha) - g0 * sum d*alpha   (d centred, so the means drop out)
    //   stt = m_gg - 2*g0*m_ga + g0^2*m_aa
    const double g0 = background_grey;
    // Three stored moments replace a pass over the cells. For a fully opaque picture m_ga and m_aa
    // are 0, so stt is m_gg whatever g0 is.
    const double stt = tpl.m_gg - 2.0 * g0 * tpl.m_ga + g0 * g0 * tpl.m_aa;
    if (stt <= kFlat || box.sxx <= kFlat) return 0.0f;
    // The two dot products in SIMD lanes (four vectors of four floats each).
    typedef float v4f __attribute__((vector_size(16)));
    v4f dg[4] = {}, da[4] = {};
    const float* d = box.centred.data();
    const float* ga = tpl.grey_alpha.data();
    const float* al = tpl.alpha.data();
    // Each round takes 16 cells, so kIconCells has to stay a multiple of 16; at i = 16 and k = 2
    // the vectors hold cells 24 to 27. The sixteen partial sums add in another order than
    // score_icon_template, so the last bits can differ.
    for (size_t i = 0; i < kIconCells; i += 16)
        for (size_t k = 0; k < 4; ++k) {
            v4f vd, vg, va;
            // memcpy because the arrays are aligned for float, not necessarily for a 16-byte
            // vector.
            std::memcpy(&vd, d + i + 4 * k, sizeof vd);
            std::memcpy(&vg, ga + i + 4 * k, sizeof vg);
            std::memcpy(&va, al + i + 4 * k, sizeof va);
            dg[k] += vd * vg;
            da[k] += vd * va;
        }
    double sdg = 0, sda = 0;
    for (size_t k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) {
            sdg += dg[k][l];
            sda += da[k][l];
        }
    const double sxy = sdg - g0 * sda;
    return static_cast<float>(sxy / std::sqrt(stt * box.sxx));
}

std::optional<std::vector<IconScore>> match_game_icon(RgbaView picture, PixelRect region) {
    return match_game_icon(game_icon_library(), picture, region);
}

std::optional<std::vector<IconScore>> match_game_icon(const GameIconLibrary& lib, RgbaView pic, PixelRect region) {
    // 1. Region check, without wrap-around.
    if (pic.empty() || region.x < 0 || region.y < 0 || region.w < 6 || region.h < 6) return std::nullopt;
    const uint32_t W = pic.width, H = pic.height;
    const uint64_t rx = static_cast<uint64_t>(region.x), ry = static_cast<uint64_t>(region.y);
    if (rx + static_cast<uint64_t>(region.w) > W || ry + static_cast<uint64_t>(region.h) > H) return std::nullopt;
    const uint32_t x = static_cast<uint32_t>(region.x), y = static_cast<uint32_t>(region.y);
    const uint32_t w = static_cast<uint32_t>(region.w), h = static_cast<uint32_t>(region.h);

    // 2. Window around the region.
    const uint32_t m = std::max<uint32_t>(2, h / 8);
    const uint32_t xa = x > m ? x - m : 0, xb = std::min(x + w + m, W - 1);
    const uint32_t ya = y > m ? y - m : 0, yb = std::min(y + h + m, H - 1);

    // 3. Background colour from the window's border.
    std::vector<RgbColour> border;
    border.reserve(2 * (xb - xa + 1) + 2 * (yb - ya + 1));
    for (uint32_t c = xa; c <= xb; ++c) {
        border.push_back(colour_at(pic, c, ya));
        border.push_back(colour_at(pic, c, yb));
    }
    for (uint32_t r = ya; r <= yb; ++r) {
        border.push_back(colour_at(pic, xa, r));
        border.push_back(colour_at(pic, xb, r));
    }
    // Medians keep the background steady while the icon covers less than half of the border. Taken
    // per channel, they may form a colour no pixel has.
    const RgbColour bg = {channel_median(border, 0), channel_median(border, 1), channel_median(border, 2)};

    // 4. Icon box: the pixels that stand out from it.
    uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
    for (uint32_t r = ya; r <= yb; ++r) {
        const uint8_t* p = pic.pixel(xa, r);
        for (uint32_t c = xa; c <= xb; ++c, p += 4) {
            if (absdiff(p[0], bg[0]) + absdiff(p[1], bg[1]) + absdiff(p[2], bg[2]) > kStandOut) {
                min_x = std::min(min_x, c);
                max_x = std::max(max_x, c);
                min_y = std::min(min_y, r);
                max_y = std::max(max_y, r);
            }
        }
    }
    // min_x still at its start value means no pixel stood out. That is none, unlike an empty list,
    // which means no template had a fitting aspect.
    if (min_x == UINT32_MAX) return std::nullopt;
    const uint32_t fw = max_x - min_x + 1, fh = max_y - min_y + 1;
    // A window not cut by the picture edge is w + 2 * m + 1 wide, so a stand-out area touching
    // both sides fails the size test. In that case, or when it is under 6 pixels either way, the
    // caller's region is used unchanged.
    Box icon = (fw <= w + 2 * m && fh <= h + 2 * m && fw >= 6 && fh >= 6) ? Box{min_x, min_y, fw, fh}
                                                                           : Box{x, y, w, h};

    // Grey levels of everything the tried boxes and their rings can reach.
    const uint32_t gx0 = icon.x > 4 ? icon.x - 4 : 0, gy0 = icon.y > 3 ? icon.y - 3 : 0;
    // The reach of the loops below: left 3 plus 1 for the ring, up 2 plus 1. A box held at x = 0
    // still gets its full width, icon.w + 3 + 3, hence 6 on the right; likewise icon.h + 2 * 2
    // gives 4 below. Larger loop limits need larger numbers here.
    const uint32_t gx1 = std::min(icon.x + icon.w + 6, W - 1), gy1 = std::min(icon.y + icon.h + 4, H - 1);
    const GreyPatch grey(pic, gx0, gy0, gx1, gy1);

    // 5.-6. Tried boxes, kept for settling near ties.
    struct Tried {
        IconBoxGrid grid;
        float g0 = 0, aspect = 1;
    };
    std::vector<Tried> tried;
    // 4 * 4 * 3 = 48 boxes. Reserving up front avoids moving earlier grids of over 8 KB each when
    // the vector grows.
    tried.reserve(48);
    std::vector<IconScore> result;
    std::vector<float> ring;
    for (uint32_t dx = 0; dx < 4; ++dx)
        for (uint32_t dw = 0; dw < 4; ++dw)
            for (uint32_t dy = 0; dy < 3; ++dy) {
                // dx moves the left edge out, dw the right one, and dy both top and bottom. A 20 x
                // 20 icon box at (50, 60) with dx = 1, dw = 2, dy = 1 becomes 23 x 22 at (49, 59).
                Box b;
                b.x = icon.x > dx ? icon.x - dx : 0;
                b.w = std::min(icon.w + dx + dw, W - b.x);
                b.y = icon.y > dy ? icon.y - dy : 0;
                b.h = std::min(icon.h + 2 * dy, H - b.y);
                if (b.w < 6 || b.h < 6) continue;
                Tried& t = tried.emplace_back();
                t.g0 = ring_grey(grey, W, H, b, ring);
                box_grid(grey, W, H, b, t.g0, t.grid);
                t.aspect = static_cast<float>(b.w) / static_cast<float>(b.h);
                for (const auto& [name, tpl] : lib) {
                    auto s = quick_icon_score(tpl, t.aspect, t.g0, t.grid);
                    if (!s) continue;
                    auto it = std::find_if(result.begin(), result.end(),
                                           [&name = name](const IconScore& e) { return e.name == name; });
                    if (it == result.end())
                        result.push_back({name, *s});
                    else
                        it->score = std::max(it->score, *s);
                }
            }

    // 7. Best first; equal scores keep the order of first appearance.
    const std::vector<IconScore> appended = result;
    auto best_first = [](std::vector<IconScore>& list) {
        std::stable_sort(list.begin(), list.end(), [](const IconScore& a, const IconScore& b) { return a.score > b.score; });
    };
    best_first(result);
    if (!result.empty()) {
        const float s0 = result[0].score, s1 = result.size() > 1 ? result[1].score : s0;
        const bool close = (result.size() > 1 && s0 - s1 <= kNearTie) || std::fabs(s0 - kAcceptScore) <= kNearTie ||
                           (result.size() > 1 && std::fabs(s0 - s1 - kAcceptMargin) <= kNearTie);
        // Examples that count as close: 0.81235 against 0.8123, a best score of 0.70004, or 0.8
        // against 0.75005, whose gap of 0.04995 is within 0.0001 of the margin.
        if (close) {
            // The names that can take the first two places, scored exactly over
            // the boxes where each could reach its best.
            std::vector<IconScore> settled = appended;
            for (IconScore& e : settled) {
                if (e.score < s1 - kNearTie) continue;
                const GameIconTemplate& tpl = lib.at(e.name);
                std::optional<float> best;
                for (const Tried& t : tried) {
                    const auto quick = quick_icon_score(tpl, t.aspect, t.g0, t.grid);
                    // Quick and exact scores differ by about 2e-5 at most, so a box whose quick
                    // score is over 2e-4 below the name's best cannot win on the exact score.
                    if (!quick || *quick < e.score - 2 * kNearTie) continue;
                    // Both score functions apply the same aspect check and the quick one has just
                    // passed it, so there is a value to dereference.
                    const float exact = *score_icon_template(tpl, t.aspect, t.g0, t.grid);
                    best = best ? std::max(*best, exact) : exact;
                }
                if (best) e.score = *best;
            }
            best_first(settled);
            result = std::move(settled);
        }
    }

    // 8. Debug line.
    if (diag_enabled(DiagSwitch::IconDebug)) write_debug_line(icon, result);
    return result;
}

// Expects the list sorted best first, since just the first two entries are read. The negated
// comparisons also reject a NaN score.
std::optional<std::string> accepted_icon_name(const std::vector<IconScore>& candidates) {
    if (candidates.empty() || !(candidates[0].score >= 0.7f)) return std::nullopt;
    if (candidates.size() > 1 && !(candidates[0].score - candidates[1].score >= 0.05f)) return std::nullopt;
    return candidates[0].name;
}

std::string format_icon_score(float v) {
    char buf[64];
    const bool tiny = v != 0.0f && std::fabs(v) < 0.0001f;
    auto res = std::to_chars(buf, buf + sizeof buf, v, tiny ? std::chars_format::scientific : std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (tiny) {
        // "5e-05" -> "5e-5"
        auto e = s.find('e');
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        // Skips the sign, then leading zeros but never the last digit: "-05" gives 5 and "-10"
        // gives 10.
        size_t i = (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) ? 1 : 0;
        while (i + 1 < exp.size() && exp[i] == '0') ++i;
        return mant + "e" + (neg ? "-" : "") + exp.substr(i);
    }
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace quorin
