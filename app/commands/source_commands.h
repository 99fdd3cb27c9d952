#pragma once
// The picture-source commands of the main window: the monitor and window lists,
// everything that can be the picture source (windows, capture devices, OBS
// inputs, monitors), a still of a source for the part chooser, and the search
// for the part of a window whose picture moves. What they reach outside the
// process (display, grabs, capture devices, the clock between grabs) comes
// from the state's layers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/display.h"
#include "app/commands/command_table.h"
#include "core/base/clock.h"

namespace quorin {

// The program's own window title: a window titled exactly this is never a source.
inline constexpr std::string_view kOwnWindowTitle = "Velkor";

Outcome list_screens(const CommandContext& ctx, CommandArgs& args);
Outcome list_windows(const CommandContext& ctx, CommandArgs& args);
Prepared list_sources(const CommandContext& ctx, CommandArgs& args);
Prepared window_still(const CommandContext& ctx, CommandArgs& args);
Prepared find_picture(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
