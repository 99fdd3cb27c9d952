#pragma once
// The native end of the page bridge: runs the named command and answers
// through the call's responder.
#include "app/shell/shell.h"

namespace quorin {

// False when the name belongs to no command (the call is dropped unanswered
// and the shell answers "Command <name> not found").
bool dispatch_command(CommandCall call);

}  // namespace quorin
