#pragma once
// The picture-source commands of the main window: the monitor and window lists,
// everything that can be the picture source (windows, capture devices, OBS
// inputs, monitors), a still of a source for the part chooser, and the search
// for the part of a window whose picture moves.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/display.h"
#include "app/commands/command_table.h"
#include "core/base/clock.h"

namespace quorin {

// What the commands reach outside the process. Members left empty keep the real
// ones: the X display (opened at first use and kept), one-shot grabs on that
// display, the V4L2 devices, the system clock for the pauses between grabs.
struct PictureSourceSeams {
    std::function<Result<std::shared_ptr<Display>>()> display;
    std::function<Result<std::shared_ptr<const Frame>>(const std::string& source)> grab;
    std::function<Result<std::vector<std::string>>()> capture_devices;
    Clock* clock = nullptr;
};
void set_picture_source_seams(PictureSourceSeams seams);

// The program's own window title: a window titled exactly this is never a source.
inline constexpr std::string_view kOwnWindowTitle = "Velkor";

Outcome list_screens(const CommandContext& ctx, CommandArgs& args);
Outcome list_windows(const CommandContext& ctx, CommandArgs& args);
Prepared list_sources(const CommandContext& ctx, CommandArgs& args);
Prepared window_still(const CommandContext& ctx, CommandArgs& args);
Prepared find_picture(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
