#pragma once
// Sleeping until the hub's next frame or preview picture: the hub notifies its
// condition variable after each, so a waiter wakes for that and for nothing else.
#include <chrono>
#include <cstdint>

#include "core/frames/frame_hub.h"

namespace quorin {

// Waits until a frame numbered above `seq` was published, at most `limit`; true when one was.
bool wait_for_frame_after(const FrameHub& hub, uint64_t seq, std::chrono::milliseconds limit);

// Waits until a frame numbered above `frame_seq` or a preview picture counted
// above `preview_seq` was published, at most `limit`; true when one was.
bool wait_for_picture_after(const FrameHub& hub, uint64_t frame_seq, uint64_t preview_seq,
                            std::chrono::milliseconds limit);

// Waits until a JPEG or YUY2 page picture numbered above `seq` was published, at
// most `limit`; true when one was.
bool wait_for_page_picture_after(const FrameHub& hub, uint64_t seq, std::chrono::milliseconds limit);

}  // namespace quorin
