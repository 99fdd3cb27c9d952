#pragma once
// How code below the application reaches the pages: one callable taking an
// event name and a payload (the application's event emitter, or a recorder in
// tests).
#include <functional>
#include <string_view>

#include "core/events/event_payload.h"

namespace quorin {

using EmitEvent = std::function<void(std::string_view name, const EventPayload& payload)>;

}  // namespace quorin
