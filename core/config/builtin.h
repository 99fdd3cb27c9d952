#pragma once
// The program's own game profile "gta6": its areas, styles and switch groups.
// Everything is built afresh on every call; callers may change what they get.
#include <optional>
#include <string_view>
#include <vector>

#include "core/config/config.h"

namespace quorin {

inline constexpr std::string_view kBuiltinGameId = "gta6";

// The built-in profile for exactly "gta6" (case-sensitive), else none.
std::optional<Profile> builtin_profile(std::string_view id);
// The built-in "gta6" profile: the default of every `Profile` member.
Profile builtin_gta6_profile();

// The four further areas of the game: "phone", "mission_card", "car_card", "notices".
std::vector<Area> builtin_gta6_areas();
// Drops "phone_car" areas, then puts each further area in place of the first
// area of its id (keeping that area's `enabled`) or appends it. Idempotent.
void merge_builtin_areas(std::vector<Area>& areas);

// The 19 switch groups of "gta6"; empty for any other game id.
std::vector<SwitchGroup> switch_groups_for_game(std::string_view game_id);

Style arabic_text_style();
Style subtitle_style();

}  // namespace quorin
