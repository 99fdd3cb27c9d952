#include "core/engine/engine_thread.h"

namespace quorin {

std::string ocr_unavailable_text(std::string_view error) {
    const size_t at = kOcrUnavailable.find("{}");
    std::string text(kOcrUnavailable.substr(0, at));
    text += error;
    text += kOcrUnavailable.substr(at + 2);
    return text;
}

void run_engine_thread(EngineThreadParts parts) {
    Clock& clock = parts.clock ? *parts.clock : system_clock();
    auto recognizer = parts.create_recognizer();
    if (!recognizer) {
        if (parts.status) parts.status(ocr_unavailable_text(recognizer.error()));
        return;
    }
    auto step = parts.make_step();
    if (!step) {
        if (parts.status) parts.status(step.error());
        return;
    }
    while (!parts.keep_running || parts.keep_running()) {
        Clock::Duration sleep;
        uint64_t seen = 0;
        {
            // Without a frame the wait is for one published after this look, not for any at all.
            const uint64_t counted = parts.hub->frame_counter.load();
            std::shared_ptr<const Frame> frame = latest_frame(*parts.hub);
            seen = frame ? frame->seq : counted;
            sleep = (*step)->tick_shared(frame, recognizer->get());
        }  // the frame is let go before the sleep
        clock.sleep_for(sleep);
        if (parts.wait_for_frame && !(*step)->waits_on_time()) parts.wait_for_frame(seen, kIdleFrameWait);
    }
}

}  // namespace quorin
