#pragma once
// The page-reading test: a game's page script over a folder of saved game
// pictures, without the engine, printing for every picture which pages the
// script finds and what it reads from them.
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/platform_layers.h"
#include "core/base/result.h"
#include "core/screens/layout.h"

namespace quorin {

// The folder's own "*.png" entries (lower-case extension), without the
// frame saver's "*_overlay.png" copies; unsorted. Unreadable entries are skipped.
Result<std::vector<std::filesystem::path>> collect_folder_entries(const std::filesystem::path& folder);

// "title at x,y · reason "…" · buttons [...] · labels [...] · player [...] · N text box(es) [...]",
// the parts a layout has; "an empty page" for none.
std::string page_layout_summary(const ScreenLayout& layout);

// Options "--game", "--lang", "--script" and "--full"; the settings are read
// only for a game or language not given. Prints to the standard output (the
// timing lines of QUORIN_APP_TIMING to the error stream).
Status run_read_pages_test(const std::vector<std::string>& args, const std::filesystem::path& folder, bool full,
                           const RecognizerFactory& make_recognizer);

}  // namespace quorin
