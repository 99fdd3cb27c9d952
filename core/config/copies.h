#pragma once
// Copies of the settings. Every full copy anywhere in the program is
// `clone_config`: a plain member-by-member deep copy, the run-time flags
// included. The secret-free copy is what leaves the main window.
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/config/config.h"

namespace quorin {

Config clone_config(const Config& c);
// The deep copy with the ten secret keys emptied.
Config config_without_secrets(const Config& c);
std::vector<Area> clone_area_list(const std::vector<Area>& areas);
std::vector<Profile> clone_profile_list(const std::vector<Profile>& profiles);
Area clone_area(const Area& a);
// (key, text) for each member of a JSON object whose value is a string, in key order.
std::vector<std::pair<std::string, std::string>> map_values_to_vec(const Json& object);

}  // namespace quorin
