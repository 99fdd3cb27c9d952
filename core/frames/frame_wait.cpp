#include "core/frames/frame_wait.h"

#include <thread>

namespace quorin {

bool wait_for_frame_after(const FrameHub& hub, uint64_t seq, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (hub.frame_counter.load() > seq) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kFrameWaitTick, end - now));
    }
}

}  // namespace quorin
