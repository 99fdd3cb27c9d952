#pragma once
// The small commands served by the dispatcher itself, and the commands that
// read the state other parts keep (screen, statuses, memory, update, frame
// saver) or end the program.
#include <atomic>
#include <cstdint>
#include <functional>

#include "app/commands/command_table.h"
#include "core/fonts/font_families.h"
#include "core/frames/frame_hub.h"  // WindowHandle
#include "core/velkor/login.h"     // login_generation

namespace quorin {

// Process-wide values changed only atomically, never under a lock.
// The window that was in front when the snapshot hotkey was pressed (0: none).
std::atomic<WindowHandle>& snap_return_window();

Outcome dev_build(const CommandContext& ctx, CommandArgs& args);
Outcome has_offline(const CommandContext& ctx, CommandArgs& args);
Outcome app_version(const CommandContext& ctx, CommandArgs& args);
Outcome list_langs(const CommandContext& ctx, CommandArgs& args);
// The installed families through the state's font lister (none: the empty list).
Outcome list_fonts(const CommandContext& ctx, CommandArgs& args);
// Raises the window in front at the last snapshot with the state's raise_window.
Outcome back_to_game(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_login_cancel(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_pack_now(const CommandContext& ctx, CommandArgs& args);
// The engine's timing summary of the last minute; null before the first sample.
Outcome perf_status_answer(const CommandContext& ctx, CommandArgs& args);

Outcome get_screen(const CommandContext& ctx, CommandArgs& args);
Outcome vcam_status(const CommandContext& ctx, CommandArgs& args);
Outcome sound_status(const CommandContext& ctx, CommandArgs& args);
Outcome memory_status(const CommandContext& ctx, CommandArgs& args);
Outcome memory_clear(const CommandContext& ctx, CommandArgs& args);
Outcome update_status(const CommandContext& ctx, CommandArgs& args);
Outcome frame_saver_status(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_quit(const CommandContext& ctx, CommandArgs& args);

// {version, notes, page, app_bundle}, as the pages receive a pending update.
OrderedJson update_info_json(const records::UpdateInfo& u);

}  // namespace quorin
