#pragma once
// Templates of the controller-button pictures, built once per process on first use.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/game_icons/icon_pictures.h"

namespace quorin {

constexpr int kIconGrid = 32;  // templates and compared boxes are 32 x 32 grey grids
constexpr size_t kIconCells = static_cast<size_t>(kIconGrid) * kIconGrid;

struct GameIconTemplate {
    std::string data_url;                   // "data:image/png;base64," + the stored PNG bytes
    std::array<float, kIconCells> grey{};   // grey level of the picture scaled to 32 x 32, row-major
    std::array<float, kIconCells> alpha{};  // its opacity, 0 .. 1
    float aspect = 1;                       // stored width / height, before scaling

    // Prepared once for the comparisons: grey * alpha per cell, and the centred second
    // moments of (grey * alpha) and alpha over the 1024 cells.
    std::array<float, kIconCells> grey_alpha{};
    double mean_grey_alpha = 0, mean_alpha = 0;
    double m_gg = 0, m_ga = 0, m_aa = 0;
};

// Name (upper case) -> template. Iteration order is unspecified.
using GameIconLibrary = std::unordered_map<std::string, GameIconTemplate>;

// Builds a library from stored pictures; a picture that does not decode is left out.
GameIconLibrary build_game_icon_library(std::span<const StoredIconPicture> pictures);
GameIconLibrary build_game_icon_library();

// The process-wide library: the first caller on any thread builds it, callers racing
// it wait for that one build; afterwards it is only read.
const GameIconLibrary& game_icon_library();
// How many times the process-wide library was built (0 before first use, then 1).
int game_icon_library_builds();

// The stored picture of a button as a data URL; the name is upper-cased in ASCII only.
std::optional<std::string> game_icon_by_name(std::string_view name);

// Grey level used by templates and the matcher alike.
inline float icon_grey(uint8_t r, uint8_t g, uint8_t b) {
    return ((0.299f * static_cast<float>(r) + 0.587f * static_cast<float>(g)) + 0.114f * static_cast<float>(b)) /
           255.0f;
}

}  // namespace quorin
