#pragma once
// Where a game's page script comes from, and the generation counter that
// tells every holder of a loaded script to load it again. No game has a
// script yet: the built-in script and signed downloads come later, behind
// this same loader.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/result.h"
#include "core/pagescript/page_script.h"

namespace quorin {

using PageScriptLoader =
    std::function<Result<PageScript>(std::string_view game, const std::filesystem::path& data_dir)>;

// The game's script; an error when it has none or it does not load.
Result<PageScript> load_page_script(std::string_view game, const std::filesystem::path& data_dir);

// Moves on whenever a game's script may have changed.
std::atomic<uint64_t>& page_script_generation();

}  // namespace quorin
