#pragma once
// Snapshots from the main window: the hotkey that brings it forward from the
// game and back, the snapshot of the newest picture with its files, the
// pictures a page draws, and the snapshots folder.
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/commands/command_table.h"
#include "core/frames/frame_hub.h"
#include "core/lan_page/lan_routes.h"
#include "core/snapshot/pipeline.h"

namespace quorin {

namespace fs = std::filesystem;

// The stem of a snapshot's file names: local time as 2026-03-04_09-05-03.
std::string snapshot_id(const std::tm& local);

// The newest picture of the hub translated as a whole (private parts covered),
// read by the state's recogniser. With snap_save on, the covered picture is kept
// as <id>_original.png in the snapshots folder; a failure there is told through
// `report` and the translation is answered all the same.
Result<SnapshotResult> snapshot_current_frame(const AppState& state,
                                              const std::function<void(const std::string&)>& report);

// What the home-network page's POST "/snapshot" runs: snapshot_current_frame on
// shared handles of the state; callable from any thread, any number of times.
LanSnapshotCallable lan_snapshot_callable(const AppState& state);

// Replaces the snapshot shortcut ("" removes it). Fails with the text of
// `check`, or with the facility's text and "! (another app may use these keys)".
Status register_snap_hotkey(Shell& app, std::string_view keys, const ShortcutCheck& check);
// A press of the shortcut: unless "main" had the focus, the window in front (when
// it is no window of ours) is kept for back_to_game; "main" comes forward;
// "snap-hotkey" tells it whether it was in front already.
void on_snap_hotkey(Shell& app, const PlatformLayers& layers);

Outcome set_snap_hotkey(const CommandContext& ctx, CommandArgs& args);
Outcome save_snapshot_render(const CommandContext& ctx, CommandArgs& args);
Outcome open_snapshots_folder(const CommandContext& ctx, CommandArgs& args);
Prepared take_snapshot(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
