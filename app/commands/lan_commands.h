#pragma once
// The main window's home-network box: the page's state with its address and QR
// code, and opening the page in the default browser.
#include "app/commands/command_table.h"

namespace quorin {

Outcome lan_info(const CommandContext& ctx, CommandArgs& args);
Outcome open_lan_page(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
