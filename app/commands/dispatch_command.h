#pragma once
// The native end of the page bridge: picks the command by its exact name,
// reads its named arguments, applies the main-window rule and runs it, at once
// on the calling (loop) thread or as an asynchronous task, answering once.
#include "app/commands/command_table.h"
#include "app/shell/shell.h"

namespace quorin {

// False when the name belongs to no command (the call is dropped unanswered
// and the shell answers "Command <name> not found").
bool dispatch_command(CommandCall call);

// The command's named arguments in its order, or the failure text of the first
// one that cannot be read.
Result<CommandArgs> read_command_args(const CommandEntry& e, const Json& payload);

}  // namespace quorin
