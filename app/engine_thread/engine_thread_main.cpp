#include "app/engine_thread/engine_thread_main.h"

#include "core/base/json.h"
#include "core/engine/engine.h"
#include "core/engine/engine_thread.h"
#include "core/frames/frame_wait.h"
#include "core/perf/timing.h"
#include "core/velkor/account_check.h"
#include "core/velkor/host_choice.h"

namespace quorin {

void engine_thread_main(AppHandle, EngineHandles handles, HubHandle hub, RecognizerFactory make_recognizer) {
    if (!make_recognizer)
        make_recognizer = []() -> Result<TextRecognizerHandle> { return make_error("no text recogniser"); };
    auto wait_for_frame = [hub](uint64_t seq, Clock::Duration limit) {
        wait_for_frame_after(*hub, seq, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    };
    run_engine_thread(EngineThreadParts{
        .create_recognizer = std::move(make_recognizer),
        .status = [handles](const std::string& text) { handles.emit("status-msg", Json(text)); },
        .make_step = [handles] {
            // The timing statistics: the step's duration, the translator's time per job and to ready.
            EngineSeams seams;
            seams.velkor.account_refused = request_account_check;
            seams.velkor.server_base_url = server_base_url;
            seams.velkor.start_host_probe = start_host_probe;
            seams.record_timing = [](int kind, double ms) { record_timing(static_cast<uint8_t>(kind), ms); };
            StepSeams step;
            step.record_read_timing = [](double ms) { record_timing(kTimingRead, ms); };
            return start_engine_step(handles, std::move(seams), std::move(step));
        },
        .hub = std::move(hub),
        .clock = nullptr,
        .keep_running = {},
        .wait_for_frame = std::move(wait_for_frame),
    });
}

}  // namespace quorin
