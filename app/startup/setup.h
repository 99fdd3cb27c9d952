#pragma once
// The set-up hook that runs once when the event loop starts, the window-event
// hook, and the snapshot hotkey's registration and handler.
#include <functional>
#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "app/state/platform_layers.h"

namespace quorin {

// Starts one detached worker thread; false when the system refuses it.
using WorkerSpawner = std::function<bool(const char* name, std::function<void()> body)>;
WorkerSpawner default_worker_spawner();

struct SetupSeams {
    WorkerSpawner spawn = default_worker_spawner();
    std::function<void()> start_host_watch;  // empty: the real one
};

// Titles "main", registers the saved snapshot hotkey, makes the emitter and
// starts every worker thread in order, each with the layers it uses from
// handles.layers. Fails only when a thread cannot be made ("failed to spawn
// thread"); the threads started before it keep running.
Status app_setup(const AppHandle& app, const AppState& handles, const SetupSeams& seams = {});

// Ends the program with exit code 0 when "main" asks to close; nothing else.
void on_window_event(Shell& app, const std::string& label, WindowEvent event);

// Replaces the snapshot shortcut ("" removes it). Fails with the text of
// `check`, or with the facility's text and "! (another app may use these keys)".
Status register_snap_hotkey(Shell& app, std::string_view keys, const ShortcutCheck& check);
// A press of the shortcut: "snap-hotkey" to the main window, true when it was in front.
void on_snap_hotkey(Shell& app);

}  // namespace quorin
