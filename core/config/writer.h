#pragma once
// The settings writers. The text form is the whole of "config.json": pretty
// JSON in declared member order, written in one pass into one buffer. The value
// form is a JSON value (objects in ascending key order) for events, the live
// state and the patches. Both carry the same members: an unset `fade_ms` and an
// empty profile `fx` are left out, other unset optionals are null, and a double
// that is not finite is null.
#include <string>

#include "core/base/json.h"
#include "core/config/config.h"

namespace quorin {

std::string write_config_json(const Config& c);

// Nothing in these records can fail to convert, so the value form has no error.
Json config_to_json_value(Config c);
Json area_to_json_value(const Area& a);
Json style_to_json_value(const Style& s);
Json fx_defaults_to_json_value(const FxDefaults& f);
Json area_fx_to_json_value(const AreaFx& f);
Json shown_to_json_value(const Shown& s);
Json profile_to_json_value(const Profile& p);
Json timing_to_json_value(const Timing& t);
Json profile_opts_to_json_value(const ProfileOpts& o);
Json velkor_look_to_json_value(const VelkorLook& l);
Json switch_group_to_json_value(const SwitchGroup& g);

}  // namespace quorin
