#pragma once
// The voice commands of the main window's dub player: the voice of one line,
// fetching ahead the voices of the lines that follow it, and what the voice
// cache holds.
#include "app/commands/command_table.h"

namespace quorin {

// {k, url} or {k, why}: no outcome of the voice's way is a failure of the command.
Prepared velkor_dub_voice(const CommandContext& ctx, CommandArgs& args);
// Hands the line's key to the fetch-ahead worker; null whether or not it was taken.
Outcome velkor_dub_ahead(const CommandContext& ctx, CommandArgs& args);
// {files, bytes} of the voice cache; zeros when there is none.
Outcome velkor_dub_kept(const CommandContext& ctx, CommandArgs& args);
// The offline switch, the active game's pack files on disk, the pack download's
// figures, the sync status text and the translation server's notice.
Outcome velkor_offline_status(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
