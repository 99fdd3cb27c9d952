#pragma once
// The bodies of the long-running worker threads the set-up hook starts. Each
// subsystem replaces its placeholder here with the real body in its own module;
// until then the thread idles for the life of the process.
#include <filesystem>
#include <memory>

#include "app/events/emitter.h"
#include "app/overlay/overlay_windows.h"
#include "app/shell/shell.h"
#include "app/startup/app_state.h"
#include "app/startup/data_folders.h"
#include "core/engine/engine_handles.h"

namespace quorin {

// Defined with the OBS page server (app/obs_page).
void run_obs_page_server(AppHandle app, ConfigHandle config, HubHandle hub);
void run_lan_page_server(AppHandle app, ConfigHandle config, HubHandle hub, MemoryHandle memory,
                         EventEmitter emitter);
void run_updater(AppHandle app, ConfigHandle config, UpdateHandle update, std::filesystem::path data_dir);
void run_capture_supervisor(HubHandle hub, ConfigHandle config);
void run_card_sound_relay(ConfigHandle config, HubHandle hub);
// run_virtual_camera: app/vcam/vcam.h
void preview_worker(AppHandle app, ConfigHandle config, HubHandle hub);
// The engine thread; `handles` is what it creates its engine from.
void engine_thread_main(AppHandle app, EngineHandles handles, HubHandle hub);
// run_overlay_windows: app/overlay/overlay_windows.h
void run_frame_saver(AppHandle app, ConfigHandle config, HubHandle hub, FrameSaverHandle status,
                     std::filesystem::path folder);
// Starts the server-host watch thread the first time it is called in the process.
void start_host_watch();
void run_account_check_loop(AppHandle app, ConfigHandle config);
void run_remote_play_client_check();
void run_offline_seen_upload_loop(ConfigHandle config);
void run_sync_loop(EventEmitter emitter, ConfigHandle config, MemoryHandle memory, DataPaths paths);

}  // namespace quorin
