#pragma once
// Values in force derived from the settings, and the few changes other parts
// make through the settings model. None takes a lock: callers work on their
// own copy or hold the settings lock.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/config/config.h"

namespace quorin {

// "gta6" or 1 to 16 lower-case ASCII letters and digits: game ids become parts of paths.
bool is_valid_game_id(std::string_view id);

// The game whose page scripts, layouts and phrase book the active profile uses.
std::string active_game_id(const Config& c);
// The timing the engine runs with, bounded (interval 16..1000, stable <= 1500, clear 50..3000).
Timing effective_timing(const Config& c);
// The effects in force for an area; `fade_ms` is always set (at most 2000).
AreaFx effective_area_fx(const Config& c, std::string_view area_id);
bool translation_cover_on(const Config& c);
// The `ride` switch in force for an area.
bool area_cover_switch(const Config& c, std::string_view area_id);
// The reviewed-only switch in force for an area.
bool shared_translation_allowed(const Config& c, std::string_view area_id);
// A copy of the area, stretched upward to at least 0.46 of the picture when asked.
Area tall_subtitle_area(const Area& a, bool stretch);

// Shows or hides an area ("area") or game page ("page") of the active profile
// and normalises; false for any other kind.
bool set_shown_flag(Config& c, std::string_view kind, std::string_view id, bool on);
// Lays the player's subtitle look over one area; `base` stands in for a missing area style.
void apply_look_to_area(const VelkorLook& look, Area& a, const Style& base);
// Takes a newer server game list into the built-in profiles; answers the ids added.
std::vector<std::string> parse_server_profiles(Config& c, const Json& answer, uint32_t version);

}  // namespace quorin
