#pragma once
// How engine code reaches the pages: one callable taking an event name and a
// JSON payload (the application's event emitter, or a recorder in tests), and
// the status callback through which translation work reports progress texts.
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace quorin {

using EmitEvent = std::function<void(std::string_view name, Json payload)>;

// Receives progress and error texts meant for the user.
using StatusCallback = std::function<void(const std::string& text)>;

// The engine's status callback: each text goes out as "status-msg" with the
// text as a JSON string.
StatusCallback forward_status_text(EmitEvent emit);

}  // namespace quorin
