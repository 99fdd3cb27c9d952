#pragma once
// How engine code reaches the pages: EmitEvent (core/events/emit_event.h), and
// the engine's status callback for the progress texts of translation work. The
// payload is Json (keys sorted) or OrderedJson (keys as written, as the
// "translation" message needs), written once and carried to the page as is.
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/events/emit_event.h"
#include "core/translate/translator.h"  // StatusCallback

namespace quorin {

// The engine's status callback: each text goes out as "status-msg" with the
// text as a JSON string.
StatusCallback forward_status_text(EmitEvent emit);

}  // namespace quorin
