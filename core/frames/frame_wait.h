#pragma once
// Waiting for the hub's next frame. The hub has no queue and no signal of its
// own; its frame counter moves with every published frame, and reading it is
// all a waiter needs.
#include <chrono>
#include <cstdint>

#include "core/frames/frame_hub.h"

namespace quorin {

// How often a waiter looks at the counter: a load of one atomic, nothing else.
inline constexpr std::chrono::milliseconds kFrameWaitTick{4};

// Waits until a frame numbered above `seq` was published, at most `limit`; true when one was.
bool wait_for_frame_after(const FrameHub& hub, uint64_t seq, std::chrono::milliseconds limit);

}  // namespace quorin
