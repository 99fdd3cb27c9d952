#pragma once
// The settings text readers. Every record is read in one pass straight from
// the text, in its object form (keys) or its array form (positions), chosen by
// its opening bracket at any depth. Unknown keys are skipped, a repeated key
// fails, a left-out key or position takes the record's left-out value; the
// first error fails the whole text.
#include <string_view>

#include "core/config/config.h"
#include "core/config/json_text.h"

namespace quorin {

// The whole settings text (byte-order marks already dropped): one `Config`
// followed by nothing but white space.
ReadResult<Config> read_config_json(std::string_view text);

// `Config` entries from just behind the opening brace (or bracket) up to the
// closing one, which is left to the caller.
ReadResult<Config> read_config_object(JsonTextReader& r);
ReadResult<Config> read_config_array(JsonTextReader& r);

// One record at the reader's position (white space may precede it).
ReadResult<Style> read_style(JsonTextReader& r);
ReadResult<Area> read_area(JsonTextReader& r);
ReadResult<AreaFx> read_area_fx(JsonTextReader& r);
ReadResult<FxDefaults> read_fx_defaults(JsonTextReader& r);
ReadResult<Profile> read_profile(JsonTextReader& r);
ReadResult<Timing> read_timing(JsonTextReader& r);
ReadResult<ProfileOpts> read_profile_opts(JsonTextReader& r);
ReadResult<Shown> read_shown(JsonTextReader& r);
ReadResult<VelkorLook> read_velkor_look(JsonTextReader& r);

}  // namespace quorin
