#pragma once
// How engine code reaches the pages: one callable taking an event name and a
// JSON payload (the application's event emitter, or a recorder in tests), and
// the engine's status callback for the progress texts of translation work.
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/translate/translator.h"  // StatusCallback

namespace quorin {

using EmitEvent = std::function<void(std::string_view name, Json payload)>;

// The engine's status callback: each text goes out as "status-msg" with the
// text as a JSON string.
StatusCallback forward_status_text(EmitEvent emit);

}  // namespace quorin
