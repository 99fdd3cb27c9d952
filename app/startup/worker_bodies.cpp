/*
 * Supplies the functions that worker threads run. The capture supervisor and the engine thread
 * turn the shared handles into callbacks for loops defined elsewhere, while the placeholders
 * ignore their arguments and park in idle_for_life. The handles they take are shared pointers, so
 * settings and frames are the same objects the commands see.
 */
#include "app/startup/worker_bodies.h"

#include <condition_variable>
#include <mutex>

#include "app/capture/supervisor.h"
#include "app/obs/obs_source.h"
#include "core/base/json.h"
#include "core/base/thread_pool.h"
#include "core/engine/engine.h"
#include "core/engine/engine_thread.h"
#include "core/perf/timing.h"
#include "platform/tesseract/tesseract_recognizer.h"

namespace quorin {

namespace {

// A placeholder thread: holds its handles and waits, without using the CPU.
[[noreturn]] void idle_for_life() {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    // The loop absorbs spurious wake-ups. The condition variable is local and nobody can notify
    // it, so the function never returns and its caller's arguments are never released.
    for (;;) cv.wait(lock);
}

}  // namespace

void run_lan_page_server(AppHandle, ConfigHandle, HubHandle, MemoryHandle, EventEmitter) { idle_for_life(); }
void run_updater(AppHandle, ConfigHandle, UpdateHandle, std::filesystem::path) { idle_for_life(); }
void run_capture_supervisor(HubHandle hub, ConfigHandle config) {
    CaptureBackends extra;
    extra.start_obs = start_obs_source_capture;
    // This calls the three-argument overload, not itself. The settings go in as a function that
    // reads them under the lock at each call, so a later change can reach a supervisor that is
    // already running.
    run_capture_supervisor([config] { return config->with([](const Config& c) { return capture_settings_of(c); }); },
                           std::move(hub), std::move(extra));
}
void run_card_sound_relay(ConfigHandle, HubHandle) { idle_for_life(); }
void engine_thread_main(AppHandle, EngineHandles handles, HubHandle hub) {
    run_engine_thread(EngineThreadParts{
        .create_recognizer = [] { return new_tesseract_text_recognizer(); },
        .status = [handles](const std::string& text) { handles.emit("status-msg", Json(text)); },
        .make_step = [handles] {
            // The timing statistics: the step's duration, the translator's time per job and to ready.
            EngineSeams seams;
            // The kind must lie in 0 to 255: the cast keeps the low eight bits, so 256 would be
            // recorded as 0.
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
void run_frame_saver(AppHandle, ConfigHandle, HubHandle, FrameSaverHandle, std::filesystem::path) {
    idle_for_life();
}

void start_host_watch() {
    static std::once_flag once;
    // The result is dropped and a refused thread still uses up the flag, so later calls do not try
    // again.
    std::call_once(once, [] { (void)spawn_worker("host-watch", [] { idle_for_life(); }); });
}

void run_account_check_loop(AppHandle, ConfigHandle) { idle_for_life(); }
void run_remote_play_client_check() { idle_for_life(); }
void run_offline_seen_upload_loop(ConfigHandle) { idle_for_life(); }
void run_sync_loop(EventEmitter, ConfigHandle, MemoryHandle, DataPaths) { idle_for_life(); }

}  // namespace quorin
