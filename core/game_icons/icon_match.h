#pragma once
// Which controller button, if any, a small region of a picture shows.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/game_icons/icon_library.h"

namespace quorin {

struct IconScore {
    std::string name;  // as stored, upper case
    float score = 0;   // correlation, -1 .. 1
    bool operator==(const IconScore&) const = default;
};

using RgbColour = std::array<uint32_t, 3>;

// Candidates for the icon roughly enclosed by region, best first, each name once.
// None when the region is smaller than 6 x 6, reaches outside the picture, or nothing
// in and around it stands out from the background; empty when no tried box passes any
// template's aspect test. Writes the "ICONDBG" line while QAP_ICON_DEBUG is set.
std::optional<std::vector<IconScore>> match_game_icon(RgbaView picture, PixelRect region);
std::optional<std::vector<IconScore>> match_game_icon(const GameIconLibrary& lib, RgbaView picture,
                                                      PixelRect region);

// The accepted name of a candidate list: the first when it scores at least 0.7 and is
// alone or at least 0.05 above the second.
std::optional<std::string> accepted_icon_name(const std::vector<IconScore>& candidates);

// Upper median (index n / 2 after an ascending sort) of one channel (0 red, 1 green, 2 blue).
uint32_t channel_median(std::span<const RgbColour> samples, int channel);

// A tried box turned into a 32 x 32 grey grid, with the parts of the correlation that
// do not depend on the template.
struct IconBoxGrid {
    std::array<float, kIconCells> grid{};
    std::array<float, kIconCells> centred{};  // grid - its mean
    double sxx = 0;                           // sum of squared deviations
};
void finish_box_grid(IconBoxGrid& g);

// Correlation of the box grid with the template laid over the box's background grey,
// in single precision with its sums in index order; none when the template's aspect
// differs from the box's by 35 % or more.
std::optional<float> score_icon_template(const GameIconTemplate& tpl, float box_aspect, float background_grey,
                                         const IconBoxGrid& box);
// The same from the template's prepared moments and vectorised sums: within about
// 2e-5 of it, several times faster. The matcher ranks with it and settles near
// ties with the exact score.
std::optional<float> quick_icon_score(const GameIconTemplate& tpl, float box_aspect, float background_grey,
                                      const IconBoxGrid& box);

// Shortest text that reads back as the same f32, at least one digit after the point,
// exponent form below 0.0001 (0.0, 1.0, 0.8734, 5e-5).
std::string format_icon_score(float v);

}  // namespace quorin
