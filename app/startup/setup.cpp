/*
 * Starts the program's long-running work once the app and its state exist. app_setup sets the
 * window title, registers the hotkey and then launches the named threads through the spawner in
 * `seams`, handing each body copies of the handles it needs. The threads meet in shared state such
 * as the config and the frame hub. A bad hotkey is only logged, while a refused thread makes setup
 * return an error.
 */
#include "app/startup/setup.h"

#include "app/capture/supervisor.h"
#include "app/card_sound/card_sound_relay.h"
#include "app/commands/preview_worker.h"
#include "app/commands/snapshot_commands.h"
#include "app/device/device_reader.h"
#include "app/dub/dub_ahead.h"
#include "app/debug_frames/frame_saver.h"
#include "app/engine_thread/engine_thread_main.h"
#include "app/events/emitter.h"
#include "app/lan/lan_page_server.h"
#include "app/obs/obs_source.h"
#include "app/obs_page/obs_page_server.h"
#include "app/overlay/overlay_windows.h"
#include "app/ps5/remote_play_client.h"
#include "app/state/data_folders.h"
#include "app/updater/updater.h"
#include "app/vcam/vcam.h"
#include "app/velkor/account_check.h"
#include "app/velkor/host_watch.h"
#include "app/velkor/offline_seen.h"
#include "app/velkor/sync.h"
#include "core/base/diag.h"
#include "core/base/endpoints.h"
#include "core/base/thread_pool.h"
#include "core/base/version.h"

namespace quorin {

namespace {

VirtualCameraLayers virtual_camera_layers(const PlatformLayers& from) {
    VirtualCameraLayers layers;
    layers.system = from.camera_system;
    // Adapts an opener that returns a Result to one that returns a display or null, logging the
    // error that would otherwise be lost. Only the opener is captured, by copy, so the result
    // doesn't depend on `from` staying alive.
    layers.open_display = [open = from.open_display]() -> std::shared_ptr<Display> {
        // Calling an empty std::function throws, so a missing opener is answered with null.
        if (!open) return nullptr;
        Result<std::shared_ptr<Display>> display = open();
        if (display) return *display;
        diag_line("vcam", display.error());
        return nullptr;
    };
    return layers;
}

}  // namespace

WorkerSpawner default_worker_spawner() {
    return [](const char* name, std::function<void()> body) { return spawn_worker(name, std::move(body)); };
}

Status app_setup(const AppHandle& app, const AppState& h, const SetupSeams& seams) {
    const PlatformLayers& layers = layers_of(h);
    if (app->has_window("main")) (void)app->set_title("main", main_window_title(product_version()));

    // The keys are copied out so that registering happens after the config access has ended, and
    // so the text is at hand for the log line.
    const std::string keys = h.config->with([](const records::Config& c) { return c.snap_hotkey; });
    if (Status s = register_snap_hotkey(*app, keys, layers.check_shortcut); !s)
        diag_line("hotkey", "\"" + keys + "\": " + s.error());

    EventEmitter emitter(app);

    // Each thread gets its own copies of the handles it works on. After a
    // refused thread nothing more is started; the ones already running stay.
    bool spawned = true;
    auto start = [&](const char* name, std::function<void()> body) {
        // `spawned` latches: after one refusal the spawner isn't called again. If "capture" is
        // refused, the three threads before it keep running, everything from "card-sound" on is
        // skipped, and setup returns an error at the end.
        if (spawned) spawned = seams.spawn(name, std::move(body));
    };
    start("obs-page", [app, c = h.config, hub = h.hub] { run_obs_page_server(app, c, hub); });
    start("lan-page", [app, c = h.config, hub = h.hub, m = h.memory, emitter] {
        run_lan_page_server(app, c, hub, m, emitter);
    });
    // The layer members are copied into the body because `layers` is only a reference into state
    // this function doesn't own. The same holds for the other threads below.
    start("updater", [app, c = h.config, u = h.update, own = layers.own_program, key = layers.update_key] {
        run_updater(app, c, u, app_data_folder(), own, key);
    });
    start("capture", [hub = h.hub, c = h.config, open = layers.open_display, cards = layers.card_system] {
        CaptureBackends extra;
        extra.start_obs = start_obs_source_capture;
        // start_device stays as CaptureBackends sets it when there is no card layer. Otherwise the
        // callback holds its own copy of `cards`, and its `hub` parameter hides the captured one.
        if (cards)
            extra.start_device = [cards](const std::string& name, std::shared_ptr<FrameHub> hub, bool want_4k) {
                return start_device_reader(cards, name, std::move(hub), want_4k);
            };
        run_capture_supervisor(hub, c, open, std::move(extra));
    });
    start("card-sound", [c = h.config, hub = h.hub, sound = layers.sound_host] { run_card_sound_relay(c, hub, sound); });
    start("vcam", [c = h.config, hub = h.hub, camera = virtual_camera_layers(layers)] {
        if (!camera.system) idle_for_life();  // no camera layer: it stays off
        run_virtual_camera(c, hub, camera);
    });
    start("preview", [app, c = h.config, hub = h.hub] { preview_worker(app, c, hub); });
    // Spares building the engine's handles when `start` would drop the thread anyway.
    if (spawned) {
        EmitEvent emit = [emitter](std::string_view name, const EventPayload& payload) {
            emitter.emit(name, payload);
        };
        // The engine gets the hub's own live state, so both work on one object; h.hub must not be
        // null here. data_paths is called on the setup thread, whereas "sync" calls it on its own.
        EngineHandles engine{data_paths(), h.config, h.hub->live, h.memory, std::move(emit)};
        start("engine", [app, engine, hub = h.hub, recognizer = layers.make_recognizer] {
            engine_thread_main(app, engine, hub, recognizer);
        });
    }
    start("overlays", [app, c = h.config, hub = h.hub, open = layers.open_display] {
        run_overlay_windows(app, c, hub, open);
    });
    start("frame-saver", [app, c = h.config, hub = h.hub, status = h.frame_saver, open = layers.open_display] {
        FrameSaverLayers saver;
        saver.open_display = open;
        run_frame_saver(app, c, hub, status, debug_frames_folder(), std::move(saver));
    });
    // The host watch doesn't go through `start`, so it needs its own check to keep the rule that
    // nothing starts after a refusal. It has no effect on `spawned`. A function set in `seams`
    // takes the place of the real one.
    if (spawned) {
        if (seams.start_host_watch) seams.start_host_watch();
        else start_host_watch();
    }
    start("account", [app, c = h.config] { run_account_check_loop(app, c); });
    start("ps5-client", [open = layers.open_display] { run_remote_play_client_check(open); });
    start("offline-seen", [c = h.config] { run_offline_seen_upload_loop(c); });
    start("sync", [emitter, c = h.config, m = h.memory] { run_sync_loop(emitter, c, m, data_paths()); });
    start("dub-ahead", [q = h.dub_ahead] { run_dub_ahead_worker(q, live_dub_service()); });
    // Checked once at the end, since `start` itself returns nothing. The error doesn't say which
    // thread was refused.
    if (!spawned) return make_error("failed to spawn thread");
    return {};
}

void on_window_event(Shell& app, const std::string& label, WindowEvent event) {
    // Closing the main window ends the whole program with exit code 0, even if other windows are
    // open; other labels and events are ignored here.
    if (label == "main" && event == WindowEvent::CloseRequested) app.exit(0);
}

}  // namespace quorin
