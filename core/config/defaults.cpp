/*
 * Builds the default settings from the record's own initialisers and the built-in game profile,
 * which supplies the areas and page options.
 */
#include "core/config/builtin.h"
#include "core/config/config.h"

namespace quorin {

Style default_style() { return Style{}; }

Area default_area() { return Area{}; }

ProfileOpts default_profile_opts() { return ProfileOpts{}; }

Config default_config() {
    Config c;
    // The list of built-in profile ids holds "gta6" alone.
    for (std::string_view id : {kBuiltinGameId})
        if (auto p = builtin_profile(id)) c.builtins.push_back(std::move(*p));
    // A separate copy: its members are moved out below, while the one in builtins stays whole.
    Profile gta6 = builtin_gta6_profile();
    c.profile_opts = std::move(gta6.pages);
    c.areas = std::move(gta6.areas);
    c.style = default_style();
    c.shown["gta6"].pages["translation_cover"] = true;
    return c;
}

}  // namespace quorin
