#pragma once
// Where a game's page script comes from: the built-in script (game "gta6")
// or a downloaded "pages-<game>.js" beside its Ed25519 signature
// "pages-<game>.js.sig" in the data folder, which layout updates install.
// A downloaded script is taken only when it verifies, fits this program's
// version and is newer than the built-in one. The generation counter moves
// on whenever the files change, so every holder of a loaded script loads
// it again.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/file_group.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/pagescript/page_script.h"

namespace quorin {

using PageScriptLoader =
    std::function<Result<PageScript>(std::string_view game, const std::filesystem::path& data_dir)>;

// The public half of the key that signs page scripts (base64 of 32 bytes),
// fixed at build time.
std::string_view page_script_verify_key();

struct ScriptSourceOptions {
    std::string verify_key = std::string(page_script_verify_key());
    PageScriptOptions script;
};

// The text of the built-in "gta6" script.
std::string_view builtin_page_script_text();

// The game's script: the built-in or the downloaded one, whichever wins.
// An error when the game has none, its id is not a valid game id, or what
// was taken failed to load (a failed download gives way to the built-in).
Result<PageScript> load_page_script(std::string_view game, const std::filesystem::path& data_dir);
Result<PageScript> load_game_page_script(std::string_view game, const std::filesystem::path& data_dir,
                                         const ScriptSourceOptions& options);

// (script, signature) in the folder; none for an id `is_valid_game_id` refuses.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> page_script_paths(
    const std::filesystem::path& data_dir, std::string_view game);

// "// pages-version: N" on the first line, else 0.
uint32_t page_script_version(std::string_view text);
// The first "// requires-app:" line of the first ten: its one to three
// numbers, or one UINT64_MAX for anything unreadable (fits no version).
std::optional<std::vector<uint64_t>> script_required_app_version(std::string_view text);
// No requires-app line, or one at most this program's version.
bool script_fits_app_version(std::string_view text);

// The lower-case hex SHA-256 of the trimmed, lower-cased id.
std::string install_id_digest_hex(std::string_view install_id);
// A layout-update entry's channel: missing, empty or "stable" for every
// install; "test" for the installs listed by digest; anything else for none.
bool layout_script_is_for_this_install(std::string_view install_id, const Json& entry);

enum class ScriptInstall { changed, unchanged, failed };

// Applies the "pages" member of one game's layout update: installs the first
// entry for this install that fits and verifies (both files to temporary
// names, renamed only when both were written), keeps the files when an entry
// for this install is there but none verifies, and removes them when no
// entry is for this install. `failed` is for a write or removal that did not
// happen: the caller tries the update again.
ScriptInstall install_layout_update_script(const std::filesystem::path& data_dir, std::string_view game,
                                           const Json& update, std::string_view install_id);
ScriptInstall install_layout_update_script(const std::filesystem::path& data_dir, std::string_view game,
                                           const Json& update, std::string_view install_id,
                                           std::string_view verify_key, FileOps& ops);

// Moves on whenever a game's script may have changed.
std::atomic<uint64_t>& page_script_generation();

}  // namespace quorin
