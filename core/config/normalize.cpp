/*
 * Repairs a settings record in place, in an order where later steps rely on earlier ones. Scalar
 * values and crops come first, then the built-in profiles, then the custom ones, which are checked
 * against the built-ins. The one-time visibility changes follow and write into `shown`, from which
 * the active profile's working copy takes its switches. The effects view is rebuilt last, from the
 * areas and default effects that step has put in place.
 */
#include "core/config/normalize.h"

#include <algorithm>
#include <set>

#include "core/base/unicode.h"
#include "core/config/builtin.h"
#include "core/config/cleaning.h"
#include "core/config/derived.h"
#include "core/config/fields.h"

namespace quorin {
namespace {

bool has_id(const std::vector<Profile>& list, std::string_view id) {
    return std::any_of(list.begin(), list.end(), [&](const Profile& p) { return p.id == id; });
}

// Of several profiles with one id only the first stays.
void drop_repeated_ids(std::vector<Profile>& list) {
    std::set<std::string, std::less<>> seen;
    std::erase_if(list, [&](const Profile& p) { return !seen.insert(p.id).second; });
}

void clamp_value_sets(Config& c) {
    using fields::keep_listed, fields::limit;
    keep_listed(c.stream_decoder, limit("Config", "stream_decoder"));
    keep_listed(c.stream_codec, limit("Config", "stream_codec"));
    keep_listed(c.stream_fps, limit("Config", "stream_fps"));
    keep_listed(c.stream_read_fps, limit("Config", "stream_read_fps"));
    keep_listed(c.stream_bitrate_kbps, limit("Config", "stream_bitrate_kbps"));
    keep_listed(c.ps5_resolution, limit("Config", "ps5_resolution"));
    keep_listed(c.xbox_resolution, limit("Config", "xbox_resolution"));
}

// The order matters. `gta6` is put in first so that later steps can find it; server games are then
// cut to ids that have a built-in, and built-ins to `gta6` and those games. With built-ins `gta6`,
// `a`, `b` and server games `b`, `c`, all valid ids, what stays is `gta6` and `b`, with server
// game `b`.
void clean_builtins(Config& c) {
    if (!has_id(c.builtins, "gta6")) c.builtins.push_back(*builtin_profile("gta6"));
    // Server game ids become parts of paths: only valid ones are kept.
    std::erase_if(c.server_games,
                  [&](const std::string& g) { return !is_valid_game_id(g) || !has_id(c.builtins, g); });
    std::erase_if(c.builtins, [&](const Profile& p) {
        return p.id != "gta6" &&
               std::find(c.server_games.begin(), c.server_games.end(), p.id) == c.server_games.end();
    });
    drop_repeated_ids(c.builtins);
    for (Profile& p : c.builtins) {
        p.game = p.id;
        if (auto own = builtin_profile(p.id)) p.name = own->name;
    }
}

void clean_builtin_areas(Config& c) {
    for (Profile& p : c.builtins) normalize_profile(p);
    for (Profile& p : c.builtins) {
        if (p.id != "gta6") continue;
        for (Area& a : p.areas)
            if ((a.id == "instructions" || a.id == "subtitles") && a.placement != "custom") a.placement = "above_text";
        merge_builtin_areas(p.areas);
    }
}

void clean_custom_profiles(Config& c) {
    std::set<std::string, std::less<>> seen;
    // Built-ins win over a custom profile of the same id, and among custom ones the first stays.
    // The tests short-circuit, so `seen` takes in only ids that passed the first two.
    std::erase_if(c.profiles, [&](const Profile& p) {
        return p.id.empty() || has_id(c.builtins, p.id) || !seen.insert(p.id).second;
    });
    for (Profile& p : c.profiles) {
        normalize_profile(p);
        if (trim(p.name).empty()) p.name = "My profile";
        // Must come before the merge below: a profile whose game has no built-in becomes a `gta6`
        // profile and then gets the `gta6` areas merged in too.
        if (!has_id(c.builtins, p.game)) p.game = "gta6";
        if (p.game == "gta6") merge_builtin_areas(p.areas);
    }
}

// Passes true for custom profiles and false for built-ins. Callers need the game ids already
// corrected, since selection is by `game`, not by id.
template <class Fn>
void for_gta6_profiles(Config& c, Fn&& fn) {
    for (Profile& p : c.builtins)
        if (p.game == "gta6") fn(p, false);
    for (Profile& p : c.profiles)
        if (p.game == "gta6") fn(p, true);
}

std::vector<std::string> further_area_ids() {
    std::vector<std::string> ids;
    for (const Area& a : builtin_gta6_areas()) ids.push_back(a.id);
    return ids;
}

// Once per settings file: the four further built-in areas start switched off.
void first_visibility_change(Config& c) {
    if (c.velkor_lite_areas) return;
    c.velkor_lite_areas = true;
    const auto further = further_area_ids();
    for_gta6_profiles(c, [&](Profile& p, bool own) {
        // `shown` is keyed by profile id, and the entry is created here if missing. Built-ins are
        // switched only through it, custom profiles also in their own areas.
        Shown& s = c.shown[p.id];
        for (const auto& id : further) s.areas[id] = false;
        if (!own) return;
        for (Area& a : p.areas)
            if (std::find(further.begin(), further.end(), a.id) != further.end()) a.enabled = false;
    });
}

// Once per settings file: everything but the subtitles starts hidden.
void second_visibility_change(Config& c) {
    if (c.velkor_lite_areas2) return;
    c.velkor_lite_areas = true;
    c.velkor_lite_areas2 = true;
    std::vector<std::string> pages;
    for (const SwitchGroup& g : switch_groups_for_game("gta6"))
        pages.insert(pages.end(), g.pages.begin(), g.pages.end());
    const auto further = further_area_ids();
    for_gta6_profiles(c, [&](Profile& p, bool own) {
        Shown& s = c.shown[p.id];
        for (const Area& a : p.areas)
            if (a.id != "subtitles") s.areas[a.id] = false;
        for (const auto& id : further)
            if (id != "subtitles") s.areas[id] = false;
        for (const auto& id : pages) s.pages[id] = false;
        if (!own) return;
        for (Area& a : p.areas)
            if (a.id != "subtitles") a.enabled = false;
        for (const auto& id : pages) p.pages.more[id] = false;
    });
    c.phone_text = false;
    c.phone_bubble = false;
}

// Built-ins are searched before custom profiles; an unknown id falls back to `gta6`. Returns a
// copy, which lets the caller move its parts out and leave the stored profile as it is.
Profile active_profile_copy(const Config& c) {
    for (const auto* list : {&c.builtins, &c.profiles})
        for (const Profile& p : *list)
            if (p.id == c.profile) return p;
    for (const Profile& p : c.builtins)
        if (p.id == "gta6") return p;
    return *builtin_profile("gta6");  // unreachable: the built-in profile was put in above
}

void take_active_profile(Config& c) {
    std::erase_if(c.game_profiles, [&](const auto& e) {
        return !has_id(c.builtins, e.second) && !has_id(c.profiles, e.second);
    });
    Profile active = active_profile_copy(c);
    c.profile = active.id;
    c.game_profiles[active.game] = active.id;

    c.fx_defaults.clear();
    // Default effects come from the built-in whose id is the active profile's game, so a custom
    // profile uses those of its game, not its own.
    for (const Profile& p : c.builtins)
        if (p.id == active.game) {
            c.fx_defaults = p.fx;
            break;
        }
    for (auto& [id, fx] : c.fx_defaults)
        if (fx.fade_ms) fx.fade_ms = fields::held(*fx.fade_ms, fields::limit("AreaFx", "fade_ms"));

    c.areas = std::move(active.areas);
    c.style = std::move(active.style);
    c.profile_opts = std::move(active.pages);

    // Has to follow the moves above, which would overwrite these switches. An area or page without
    // an entry keeps the profile's setting.
    if (auto it = c.shown.find(c.profile); it != c.shown.end()) {
        for (Area& a : c.areas)
            if (auto on = it->second.areas.find(a.id); on != it->second.areas.end()) a.enabled = on->second;
        for (const auto& [page, on] : it->second.pages) c.profile_opts.more[page] = on;
    }

    if (c.velkor_look && active.game == "gta6") {
        const Style base = c.style;
        for (Area& a : c.areas)
            if (a.id == "subtitles") apply_look_to_area(*c.velkor_look, a, base);
    }
}

// Takes the union of the ids in the areas, the stored effects and the defaults, so an effect whose
// area is gone still gets an entry and a shared id gets just one.
void rebuild_fx_view(Config& c) {
    std::set<std::string, std::less<>> ids;
    for (const Area& a : c.areas) ids.insert(a.id);
    for (const auto& [id, fx] : c.area_fx) ids.insert(id);
    for (const auto& [id, fx] : c.fx_defaults) ids.insert(id);
    c.fx_view.clear();
    for (const auto& id : ids) c.fx_view.emplace(id, effective_area_fx(c, id));
}

}  // namespace

void normalize_config(Config& c) {
    // Unless custom timing is on, the three timings are reset on each call, so values stored for
    // them do not last.
    if (c.timing_custom != true) {
        static const Config defaults;
        c.interval_ms = defaults.interval_ms;
        c.stable_ms = defaults.stable_ms;
        c.clear_after_ms = defaults.clear_after_ms;
    }
    clamp_value_sets(c);
    for (auto* crop : {&c.source_crop, &c.overlay_crop})
        if (*crop) *crop = normalize_crop(**crop);
    clean_builtins(c);
    c.profiles_version = 1;
    if (c.layout_version != 0) {
        c.layout_version = 0;
        c.layout_versions.clear();
    }
    clean_builtin_areas(c);
    clean_custom_profiles(c);
    first_visibility_change(c);
    second_visibility_change(c);
    take_active_profile(c);
    rebuild_fx_view(c);
}

}  // namespace quorin
