#pragma once
// The installed font families as fontconfig knows them, one entry per English
// family name, each with a code-point test on the family's regular face.
#include <filesystem>
#include <vector>

#include "core/base/result.h"
#include "core/fonts/font_families.h"

namespace quorin {

// The families of the current fontconfig configuration (the user's settings).
// Fails only when fontconfig cannot be set up or cannot list.
Result<std::vector<FoundFamily>> fontconfig_families();

// Only the font files directly in `dir`, through a configuration of its own
// that reads no settings file.
Result<std::vector<FoundFamily>> fontconfig_families_in(const std::filesystem::path& dir);

}  // namespace quorin
