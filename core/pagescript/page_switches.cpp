/*
 * Resolves which of a script's switches are on, and keeps one game's switch list between calls. A
 * call's switches are resolved up front into this thread's call context, so a later query by id is
 * a plain map lookup. The cached list goes through a loader passed in by the caller and is shared
 * by all threads under one lock, while the page options run the loader afresh each time.
 */
#include "core/pagescript/page_switches.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/config/builtin.h"
#include "core/config/writer.h"
#include "core/pagescript/call_context.h"

namespace quorin {
namespace {

// The first entry wins when two share an id; the pointer is into the caller's list and lives no
// longer than it.
const OptionInfo* find_switch(std::span<const OptionInfo> switches, std::string_view id) {
    for (const OptionInfo& o : switches)
        if (o.id == id) return &o;
    return nullptr;
}

// Null means the player set nothing, which a plain bool could not tell from a stored false.
const bool* player_value(const TextMap<bool>& values, std::string_view id) {
    auto it = values.find(id);
    return it == values.end() ? nullptr : &it->second;
}

struct SwitchCache {
    std::mutex lock;
    // Keeps the initial empty name and generation 0 from passing for a cached entry while `list`
    // is still null.
    bool filled = false;
    std::string game;
    uint64_t generation = 0;
    std::shared_ptr<const std::vector<OptionInfo>> list;
};

SwitchCache& switch_cache() {
    static SwitchCache cache;
    return cache;
}

}  // namespace

bool switch_is_on(std::span<const OptionInfo> switches, const TextMap<bool>& values, std::string_view id) {
    if (const bool* v = player_value(values, id)) return *v;
    const OptionInfo* s = find_switch(switches, id);
    if (!s) return true;
    for (int step = 1; step <= 4; ++step) {
        if (s->inherits.empty() || s->inherits == s->id) return s->on;
        const OptionInfo* parent = find_switch(switches, s->inherits);
        if (!parent) {
            const bool* v = player_value(values, s->inherits);
            // `s` is the last declared switch reached, which may be an ancestor of the one asked
            // for.
            return v ? *v : s->on;
        }
        // With a to b to c to d to e and no player values for a to d, step 4 stands on d and
        // answers e's default, without looking up a player value for e.
        if (step == 4) return parent->on;
        if (const bool* v = player_value(values, s->inherits)) return *v;
        s = parent;
    }
    return s->on;  // not reached: the fourth step answers
}

void set_call_switches(const PageScript& script, const ProfileOpts& opts) {
    auto& map = page_call_context().switches;
    // Ids left from an earlier script would otherwise answer in place of the default true.
    map.clear();
    for (const OptionInfo& o : script.switches()) map[o.id] = switch_is_on(script.switches(), opts.more, o.id);
}

bool switch_on_for_call(std::string_view id) {
    const auto& map = page_call_context().switches;
    auto it = map.find(id);
    return it == map.end() || it->second;
}

std::vector<OptionInfo> clone_option_list(std::span<const OptionInfo> switches) {
    return {switches.begin(), switches.end()};
}

std::shared_ptr<const std::vector<OptionInfo>> shared_page_switches(std::string_view game,
                                                                    const std::filesystem::path& data_dir,
                                                                    const PageScriptLoader& load) {
    // Read before the load: if the generation moves meanwhile, the list is stored under the old
    // number and the next call loads again.
    const uint64_t generation = page_script_generation().load();
    SwitchCache& cache = switch_cache();
    std::lock_guard hold(cache.lock);
    if (cache.filled && cache.game == game && cache.generation == generation) return cache.list;
    std::vector<OptionInfo> list;
    if (Result<PageScript> script = load(game, data_dir)) list = clone_option_list(script->switches());
    cache.filled = true;
    cache.game = std::string(game);
    cache.generation = generation;
    // A new vector each time, so callers still holding the previous list keep it unchanged.
    cache.list = std::make_shared<const std::vector<OptionInfo>>(std::move(list));
    return cache.list;
}

std::vector<OptionInfo> cached_page_switches(std::string_view game, const std::filesystem::path& data_dir,
                                             const PageScriptLoader& load) {
    return clone_option_list(*shared_page_switches(game, data_dir, load));
}

Json page_options_json(std::string_view game, const std::filesystem::path& data_dir, const PageScriptLoader& load) {
    Json out = {{"pages", Json::array()}, {"options", Json::array()}, {"groups", Json::array()}};
    Result<PageScript> script = load(game, data_dir);
    if (!script) return out;
    const auto& switches = script->switches();
    out["pages"] = page_list_json(script->pages());
    for (const OptionInfo& o : switches) out["options"].push_back(option_info_value(o));
    for (SwitchGroup g : switch_groups_for_game(game)) {
        // `g` is a copy, so the cut leaves the source group as it was.
        std::erase_if(g.pages, [&](const std::string& id) { return !find_switch(switches, id); });
        if (g.setting.empty() && g.areas.empty() && g.pages.empty()) continue;
        out["groups"].push_back(switch_group_to_json_value(g));
    }
    return out;
}

}  // namespace quorin
