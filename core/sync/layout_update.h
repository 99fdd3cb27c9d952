#pragma once
// Applying the sync server's documents: the game list into the settings, a
// game's layout record into its built-in profile (when newer than the one
// applied) and its word material into the word tables, the phrase book and
// the OCR word lists.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/data_paths.h"
#include "core/base/guarded.h"
#include "core/base/json.h"
#include "core/config/config.h"
#include "core/sync/sync_state.h"

namespace quorin {

// Tells the pages the settings changed ("config"); called under the settings lock.
using ConfigAnnounce = std::function<void(const Config& c)>;

// Merges a newer game list; for each game it took in, the cached layout record
// is applied (settings unlocked in between).
void apply_layout_update(Guarded<Config>& config, const DataPaths& paths, const SyncState& state, const Json& games,
                         uint32_t version, std::string_view lang, const ConfigAnnounce& announce);

// The word material is stored whenever the game is active and the language
// is the target one; the profile changes only for a newer version.
void apply_layout_record(Guarded<Config>& config, const std::filesystem::path& config_path, const Json& record,
                         uint32_t version, std::string_view lang, std::string_view game,
                         const ConfigAnnounce& announce);

std::string layout_file_name(std::string_view doc);  // "layout-<games or game>.json"

}  // namespace quorin
