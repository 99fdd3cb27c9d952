/*
 * Each wait tests its counters under the hub's arrival mutex before sleeping and again after a
 * wake, so a picture already numbered above the caller's returns at once and a stray wake goes
 * back to sleep. At the limit, the last test decides the answer.
 */
#include "core/frames/frame_wait.h"

#include <mutex>

namespace quorin {

bool wait_for_picture_after(const FrameHub& hub, uint64_t frame_seq, uint64_t preview_seq,
                            std::chrono::milliseconds limit) {
    std::unique_lock lock(hub.arrival_mutex);
    return hub.arrival.wait_for(lock, limit, [&] {
        return hub.frame_counter.load() > frame_seq || hub.preview_counter.load() > preview_seq;
    });
}

bool wait_for_frame_after(const FrameHub& hub, uint64_t seq, std::chrono::milliseconds limit) {
    std::unique_lock lock(hub.arrival_mutex);
    return hub.arrival.wait_for(lock, limit, [&] { return hub.frame_counter.load() > seq; });
}

bool wait_for_page_picture_after(const FrameHub& hub, uint64_t seq, std::chrono::milliseconds limit) {
    std::unique_lock lock(hub.arrival_mutex);
    return hub.arrival.wait_for(lock, limit, [&] { return hub.page_frame_counter.load() > seq; });
}

}  // namespace quorin
