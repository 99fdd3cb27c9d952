#pragma once
// Settings records from JSON values that another part already parsed (the
// settings argument of the pages, the server's game list, layout records).
// Same members, types and left-out values as the text readers; an object's
// members come in key order, and failures carry no position. An array is read
// by position.
#include <optional>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"

namespace quorin {

// Any settings record (Config and every nested one), `PreviewArea`, and the
// scalar kinds of command arguments: std::string, bool, uint32_t, int64_t
// (integers only: 7.0 is refused, as is a value outside the kind).
template <class R>
Result<R> record_from_value(const Json& v);

Result<Style> style_from_value(const Json& v);
Result<Area> area_from_value(const Json& v);
Result<Profile> profile_from_value(const Json& v);
Result<Timing> timing_from_value(const Json& v);
Result<ProfileOpts> profile_opts_from_value(const Json& v);
Result<FxDefaults> fx_defaults_from_value(const Json& v);

// The members of a JSON object laid over the record's value form, read back:
// none when the patch is no object or the result does not read.
std::optional<Area> patch_area_with_json(const Area& area, const Json& patch);
std::optional<Style> patch_style_with_json(const Style& style, const Json& patch);

}  // namespace quorin
