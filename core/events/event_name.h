#pragma once
// The rule every event name follows before anything is sent to a page.
#include <string_view>

#include "core/base/result.h"

namespace quorin {

// Letters and digits of any script plus "-", "/", ":" and "_"; the empty name
// passes. Anything else (space, dot, emoji, broken UTF-8) fails naming the event.
Status check_event_name(std::string_view name);

}  // namespace quorin
