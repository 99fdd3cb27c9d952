/*
 * Works out what is in force from the settings record, where a value may come from the player, a
 * profile or a default, and applies a few changes to it. The lookups go from the most specific
 * source to the most general and leave the record as it is. The two functions that take a mutable
 * record, for show switches and for server profiles, end their changes with normalize_config, so
 * later lookups see a normalised record.
 */
#include "core/config/derived.h"

#include <algorithm>
#include <cctype>

#include "core/base/unicode.h"
#include "core/config/cleaning.h"
#include "core/config/fields.h"
#include "core/config/normalize.h"
#include "core/config/value_reader.h"

namespace quorin {
namespace {

// The pointer leads into the given list and holds only until that list changes.
const Profile* find_profile(const std::vector<Profile>& list, std::string_view id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Profile& p) { return p.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// Keeps an absent switch apart from one stored as false. Callers compare with true or false, and
// an absent switch equals neither.
std::optional<bool> switch_of(const Config& c, std::string_view name) {
    auto it = c.profile_opts.more.find(name);
    if (it == c.profile_opts.more.end()) return std::nullopt;
    return it->second;
}

uint32_t capped_fade(uint32_t ms) { return fields::held(ms, fields::limit("AreaFx", "fade_ms")); }

}  // namespace

bool is_valid_game_id(std::string_view id) {
    return id == "gta6" || (!id.empty() && id.size() <= 16 && std::all_of(id.begin(), id.end(), [](char ch) {
                                return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
                            }));
}

std::string active_game_id(const Config& c) {
    if (c.profile == "gta6") return "gta6";
    // The server's list comes before the player's own profiles. An own profile answers with the
    // game it belongs to, not with its id, and an unknown profile falls back to "gta6".
    if (std::find(c.server_games.begin(), c.server_games.end(), c.profile) != c.server_games.end()) return c.profile;
    if (const Profile* p = find_profile(c.profiles, c.profile)) return p->game;
    return "gta6";
}

Timing effective_timing(const Config& c) {
    const Profile* p = find_profile(c.builtins, c.profile);
    if (!p) p = find_profile(c.profiles, c.profile);
    const Timing pt = p ? p->timing : Timing{};
    const bool custom = c.timing_custom == true;
    static const Config defaults;
    auto in_force = [&](uint64_t Config::*own, uint64_t Timing::*profile, const fields::Limit& l) {
        // Without the custom flag the player's own number is ignored, even if it is set: an own
        // interval of 40 with a profile value of 0 gives the default 16. The limits are applied
        // last, whichever source was taken.
        const uint64_t v = custom ? c.*own : pt.*profile != 0 ? pt.*profile : defaults.*own;
        return fields::held(v, l);
    };
    Timing t;
    t.interval_ms = in_force(&Config::interval_ms, &Timing::interval_ms, fields::limit("Config", "interval_ms"));
    t.stable_ms = in_force(&Config::stable_ms, &Timing::stable_ms, fields::limit("Config", "stable_ms"));
    t.clear_after_ms =
        in_force(&Config::clear_after_ms, &Timing::clear_after_ms, fields::limit("Config", "clear_after_ms"));
    return t;
}

AreaFx effective_area_fx(const Config& c, std::string_view area_id) {
    AreaFx fx;
    if (auto it = c.area_fx.find(area_id); it != c.area_fx.end()) {
        fx = it->second;
        // The area's own fade wins. Without one, its other switches are kept and only the fade
        // comes from the defaults, or is 0, so the result has a fade in each case.
        if (fx.fade_ms) {
            fx.fade_ms = capped_fade(*fx.fade_ms);
            return fx;
        }
    }
    auto d = c.fx_defaults.find(area_id);
    fx.fade_ms = d != c.fx_defaults.end() && d->second.fade_ms ? capped_fade(*d->second.fade_ms) : 0;
    return fx;
}

bool translation_cover_on(const Config& c) { return switch_of(c, "translation_cover").value_or(false); }

bool area_cover_switch(const Config& c, std::string_view area_id) {
    // The first rule that applies decides: the cover switch on, then the follow switch off, then
    // the area's own ride value, then the area's id. With both switches absent and no ride value,
    // "subtitles" gives true and "phone" gives false.
    if (switch_of(c, "translation_cover") == true) return false;
    if (switch_of(c, "translation_follow") == false) return false;
    if (auto it = c.area_fx.find(area_id); it != c.area_fx.end() && it->second.ride) return *it->second.ride;
    return area_id == "subtitles" || area_id == "instructions";
}

bool shared_translation_allowed(const Config& c, std::string_view area_id) {
    // The general switch outranks the choice made for an area.
    if (!c.shared_translations) return false;
    if (auto it = c.area_fx.find(area_id); it != c.area_fx.end() && it->second.reviewed_only)
        return *it->second.reviewed_only;
    return area_id == "instructions";
}

Area tall_subtitle_area(const Area& a, bool stretch) {
    Area out = a;
    if (!stretch) return out;
    // The bottom edge stays and the top moves up until the height is at least 0.46, or the
    // picture's top is reached. With y 0.7 and h 0.2 the bottom is 0.9, the top becomes 0.44 and
    // the height 0.46. An area that is already taller keeps its top.
    const double bottom = std::clamp(a.y + a.h, 0.0, 1.0);
    const double top = std::min(a.y, std::max(bottom - 0.46, 0.0));
    // Skipped when nothing moved, since computing the height again could change it by a rounding
    // error.
    if (top != a.y || bottom != a.y + a.h) {
        out.y = top;
        out.h = bottom - top;
    }
    return out;
}

bool set_shown_flag(Config& c, std::string_view kind, std::string_view id, bool on) {
    Shown& shown = c.shown[c.profile];
    if (kind != "area" && kind != "page") return false;
    const bool area = kind == "area";
    (area ? shown.areas : shown.pages).insert_or_assign(std::string(id), on);
    // If the active profile is one of the player's own, the choice is also written into it, so
    // that the profile and the shown map agree.
    auto own = std::find_if(c.profiles.begin(), c.profiles.end(), [&](const Profile& p) { return p.id == c.profile; });
    if (own != c.profiles.end()) {
        if (area) {
            for (Area& a : own->areas)
                if (a.id == id) a.enabled = on;
        } else {
            own->pages.more.insert_or_assign(std::string(id), on);
        }
    }
    normalize_config(c);
    return true;
}

// Each word is looked up on its own, and an empty or unknown one leaves its part of the area as it
// was.
void apply_look_to_area(const VelkorLook& look, Area& a, const Style& base) {
    static const std::pair<const char*, double> sizes[] = {
        {"s", 0.85}, {"m", 1.0}, {"l", 1.2}, {"xl", 1.45}, {"xxl", 1.75}};
    for (auto& [word, scale] : sizes)
        if (look.size == word) a.font_scale = scale;

    static const std::pair<const char*, const char*> fonts[] = {{"noto", "Noto Sans Arabic Medium"},
                                                                {"cairo", "Cairo"},
                                                                {"changa", "Changa"},
                                                                {"lalezar", "Lalezar"},
                                                                {"tajawal", "Tajawal"}};
    for (auto& [word, family] : fonts)
        if (look.font == word) a.font_family = family;

    const std::string colour = trim(look.color);
    if (is_hex_colour(colour)) {
        // An area without a style starts from a copy of the base, and from then on it has a style
        // of its own.
        Style s = a.style ? *a.style : base;
        s.text_color = colour;
        std::transform(s.text_color.begin(), s.text_color.end(), s.text_color.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        a.style = std::move(s);
    }

    static const std::pair<const char*, double> backgrounds[] = {
        {"none", 0.0}, {"soft", 0.35}, {"dark", 0.65}, {"solid", 0.9}};
    for (auto& [word, opacity] : backgrounds) {
        if (look.bg != word) continue;
        // Takes up the style the colour step may just have stored, so a chosen colour survives the
        // change of background.
        Style s = a.style ? *a.style : base;
        s.bg_color = "#000000";
        s.bg_opacity = opacity;
        // A visible background needs some room around the text: a padding of 4 becomes 6, and 10
        // stays.
        if (opacity > 0 && s.padding < 6) s.padding = 6.0;
        a.style = std::move(s);
    }

    if (look.place == "game") {
        a.placement = "above_text";
    } else if (look.place == "top" || look.place == "middle") {
        const bool top = look.place == "top";
        a.placement = "custom";
        // The box is centred, with 0.08 free on both sides. It reaches from 0.04 to 0.26 for "top"
        // and from 0.38 to 0.60 for "middle".
        a.out_x = 0.08;
        a.out_w = 0.84;
        a.out_h = 0.22;
        a.out_halign = "center";
        a.out_y = top ? 0.04 : 0.38;
        a.out_valign = top ? "top" : "middle";
    }
}

std::vector<std::string> parse_server_profiles(Config& c, const Json& answer, uint32_t version) {
    std::vector<std::string> added;
    // An answer that is not newer changes nothing, not even by normalising.
    if (version <= c.games_version) return added;
    const Json* games = nullptr;
    if (answer.is_object())
        if (auto it = answer.find("games"); it != answer.end() && it->is_array()) games = &*it;
    static const Json none = Json::array();
    for (const Json& element : games ? *games : none) {
        Result<Profile> read = profile_from_value(element);
        if (!read) continue;
        Profile p = std::move(read).value();
        // Judged on the id as received, before normalising can alter the profile.
        const bool id_ok = is_valid_game_id(p.id);
        normalize_profile(p);
        // An id that one of the player's own profiles already uses is skipped, so the server
        // cannot take its place.
        if (!id_ok || p.id == "gta6" || p.name.empty() || find_profile(c.profiles, p.id)) continue;
        p.game = p.id;
        // An earlier profile with this id is removed first, so that builtins holds the id once.
        std::erase_if(c.builtins, [&](const Profile& b) { return b.id == p.id; });
        if (std::find(c.server_games.begin(), c.server_games.end(), p.id) == c.server_games.end())
            c.server_games.push_back(p.id);
        c.layout_versions.erase(p.id);
        added.push_back(p.id);
        c.builtins.push_back(std::move(p));
    }
    // Recorded even when no profile was accepted, so the same version is not worked through again.
    c.games_version = version;
    normalize_config(c);
    return added;
}

}  // namespace quorin
