#include "core/config/copies.h"

#include "core/config/fields.h"

namespace quorin {

// The records own all their texts, lists and maps, so the copy constructor is
// the deep copy; the functions name it for the callers.
Config clone_config(const Config& c) { return c; }

Config config_without_secrets(const Config& c) {
    Config out = c;
    fields::for_each_secret(out, [](std::string& secret) { secret.clear(); });
    return out;
}

std::vector<Area> clone_area_list(const std::vector<Area>& areas) { return areas; }

std::vector<Profile> clone_profile_list(const std::vector<Profile>& profiles) { return profiles; }

Area clone_area(const Area& a) { return a; }

std::vector<std::pair<std::string, std::string>> map_values_to_vec(const Json& object) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it->is_string()) out.emplace_back(it.key(), it->get<std::string>());
    return out;
}

}  // namespace quorin
