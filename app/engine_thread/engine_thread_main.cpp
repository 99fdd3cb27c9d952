#include "app/engine_thread/engine_thread_main.h"

#include "core/base/json.h"
#include "core/engine/engine.h"
#include "core/engine/engine_thread.h"
#include "core/perf/timing.h"

namespace quorin {

void engine_thread_main(AppHandle, EngineHandles handles, HubHandle hub, RecognizerFactory make_recognizer) {
    if (!make_recognizer)
        make_recognizer = []() -> Result<TextRecognizerHandle> { return make_error("no text recogniser"); };
    run_engine_thread(EngineThreadParts{
        .create_recognizer = std::move(make_recognizer),
        .status = [handles](const std::string& text) { handles.emit("status-msg", Json(text)); },
        .make_step = [handles] {
            // The timing statistics: the step's duration, the translator's time per job and to ready.
            EngineSeams seams;
            seams.record_timing = [](int kind, double ms) { record_timing(static_cast<uint8_t>(kind), ms); };
            StepSeams step;
            step.record_read_timing = [](double ms) { record_timing(kTimingRead, ms); };
            return start_engine_step(handles, std::move(seams), std::move(step));
        },
        .hub = std::move(hub),
        .clock = nullptr,
        .keep_running = {},
    });
}

}  // namespace quorin
