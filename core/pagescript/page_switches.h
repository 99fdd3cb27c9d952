#pragma once
// The player's switches for a script's pages: resolving a switch from the
// player's values, its parent and its default; the switch values a page call
// sees on this thread; the cached switch list of a game; and the page options
// the main window lists.
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/config/config.h"
#include "core/pagescript/page_records.h"
#include "core/pagescript/page_script.h"
#include "core/pagescript/script_source.h"

namespace quorin {

// The player's value for the id when there is one; true for an undeclared id;
// else up the `inherits` chain at most four times, taking the first player
// value found, an undeclared parent's player value (or the switch's default),
// and at the fourth ancestor its default. A cycle ends there too.
bool switch_is_on(std::span<const OptionInfo> switches, const TextMap<bool>& values, std::string_view id);

// This thread's switch map: emptied, then every switch of the script resolved
// against `opts.more`. Page calls on this thread read it through qa.on.
void set_call_switches(const PageScript& script, const ProfileOpts& opts);
// This thread's value for the id; true when it has none.
bool switch_on_for_call(std::string_view id);

std::vector<OptionInfo> clone_option_list(std::span<const OptionInfo> switches);

// A copy of the game's switch list, loaded again only when another game is
// asked for or the script generation moved; a failed load is kept as an empty
// list. One lock is held across the load, so callers wait for each other.
std::vector<OptionInfo> cached_page_switches(std::string_view game, const std::filesystem::path& data_dir,
                                             const PageScriptLoader& load = load_page_script);
// The cached list itself, shared read-only instead of copied.
std::shared_ptr<const std::vector<OptionInfo>> shared_page_switches(std::string_view game,
                                                                    const std::filesystem::path& data_dir,
                                                                    const PageScriptLoader& load = load_page_script);

// {groups, options, pages} for the main window, from a fresh load of the game's
// script: its pages ({any_of, id, option}), its switches, and the game's switch
// groups with their pages cut to declared switches (a group left with no
// setting, areas or pages is dropped). Three empty lists without a script.
Json page_options_json(std::string_view game, const std::filesystem::path& data_dir,
                       const PageScriptLoader& load = load_page_script);

}  // namespace quorin
