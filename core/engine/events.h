#pragma once
// How engine code reaches the pages: one callable taking an event name and a
// payload (the application's event emitter, or a recorder in tests), and the
// engine's status callback for the progress texts of translation work. The
// payload is Json (keys sorted) or OrderedJson (keys as written, as the
// "translation" message needs), written once and carried to the page as is.
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/events/event_payload.h"
#include "core/translate/translator.h"  // StatusCallback

namespace quorin {

using EmitEvent = std::function<void(std::string_view name, const EventPayload& payload)>;

// The engine's status callback: each text goes out as "status-msg" with the
// text as a JSON string.
StatusCallback forward_status_text(EmitEvent emit);

}  // namespace quorin
