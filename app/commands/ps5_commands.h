#pragma once
// The main window's PS5 box: the paired console's status, the player's
// choices, the client's download, the console search, pairing and the stream
// start that makes the client's window the picture source.
#include "app/commands/command_table.h"

namespace quorin {

Outcome velkor_ps5_status(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_ps5_app(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_ps5_quality(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_ps5_forget(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_chiaki_get(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_ps5_find(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_ps5_pair(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_ps5_start(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
