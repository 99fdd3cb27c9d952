#pragma once
// The live-state document: one JSON object from which a remote page (OBS
// browser source, television) redraws the overlays by itself.
#include <cstdint>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/json.h"
#include "core/config/config.h"
#include "core/live/live_state.h"

namespace quorin {

// The process's run stamp: Unix milliseconds read on first use (0 before 1970),
// the same for the rest of the run; pages reload themselves when it changes.
uint64_t run_stamp(const Clock& clock = system_clock());

// {"area_fx", "areas", "build", "covers", "lang", "legacy_page", "overlays",
// "phone", "profile_opts", "reason", "screen", "shown", "style"}. The settings
// lock is taken twice, each time released before a live-state lock is taken,
// and the live-state parts are copied one at a time: the document is no atomic
// picture of the state. No side effects; callers may add members.
Json live_state_json(const Guarded<Config>& settings, const LiveState& live);

}  // namespace quorin
