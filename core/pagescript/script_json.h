#pragma once
// JSON text that a script produced, parsed only after the strict reader has
// checked its syntax and its nesting (at most 127 brackets open).
#include <optional>
#include <string_view>

#include "core/base/json.h"

namespace quorin {

// One JSON value, white space around it allowed; none for anything else.
std::optional<Json> parse_script_json(std::string_view text);

}  // namespace quorin
