#pragma once
// Forgetting the recognised game page: what the live state and the job map
// keep of it goes back to "no page".
#include "core/base/guarded.h"
#include "core/engine/messages.h"
#include "core/events/emit_event.h"
#include "core/live/live_state.h"

namespace quorin {

// The game-page parts back to "no page" after `page_state` is back to idle:
// the "__screen_reason" job forgotten, `page_shown` false, `screen` absent,
// `mask_boxes` empty, `reason` an empty array; then "screen" with null.
void clear_screen_parts(const EmitEvent& emit, LiveState& live, Guarded<LatestJobMap>& latest_jobs);

template <class PageState>
void clear_screen_page(const EmitEvent& emit, LiveState& live, Guarded<LatestJobMap>& latest_jobs,
                       PageState& page_state) {
    page_state = PageState{};
    clear_screen_parts(emit, live, latest_jobs);
}

}  // namespace quorin
