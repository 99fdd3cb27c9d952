#include "core/events/page_event_queue.h"

namespace quorin {

void PageEventQueue::push(PageEvent e) {
    queue_.send(std::move(e));
    // Only the first push after a take schedules a drain; a push that races
    // with take_all() either lands in that take or schedules the next one.
    if (!wake_pending_.exchange(true)) wake_();
}

std::vector<PageEvent> PageEventQueue::take_all() {
    wake_pending_.store(false);
    return queue_.drain();
}

}  // namespace quorin
