#pragma once
// The main window over its whole monitor, panels included, above every other
// window, and back.
#include <chrono>

#include "app/commands/command_table.h"

namespace quorin {

// When the window manager has taken the window to full screen, it is set above
// once more (some managers reorder a window on that change).
inline constexpr std::chrono::milliseconds kFillScreenRecheck{400};

Outcome velkor_fill_screen(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
