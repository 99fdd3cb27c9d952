#pragma once
// The main window's TV box: the paired TVs, removing one, looking for waiting
// TVs and pairing one with the code it shows.
#include "app/commands/command_table.h"

namespace quorin {

Outcome list_tvs(const CommandContext& ctx, CommandArgs& args);
Outcome remove_tv(const CommandContext& ctx, CommandArgs& args);
Prepared find_tvs(const CommandContext& ctx, CommandArgs& args);
Prepared connect_tv(const CommandContext& ctx, CommandArgs& args);

inline constexpr std::string_view kNotSharingText = "not_sharing";

}  // namespace quorin
