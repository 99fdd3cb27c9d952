/*
 * Adapts an event sink to a status callback that owns it.
 */
#include "core/engine/events.h"

#include <utility>

namespace quorin {

StatusCallback forward_status_text(EmitEvent emit) {
    return [emit = std::move(emit)](const std::string& text) { emit("status-msg", Json(text)); };
}

}  // namespace quorin
