#pragma once
// The command-line tool modes behind the switch table: each runner prints its
// results and gives the process exit code (0 done, 1 failed, 2 bad arguments).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/platform_layers.h"
#include "app/tools/tool_switches.h"
#include "core/config/config.h"

namespace quorin {

// Each runner uses the layers it needs: display, capture devices, recogniser.
ToolRunners cli_tool_runners(const PlatformLayers& layers);

// "read-video" needs a finite frame rate above 0 and finite start and end times of 0 or more.
inline constexpr std::string_view kReadVideoUsage =
    "usage: --read-video <video> [--fps <frames per second>] [--from <seconds>] [--to <seconds>]";

// The area id of "--test-image": after the first "--area", else "subtitles".
std::string test_image_area(const std::vector<std::string>& args);

// "1920x1080: x 0.2500 y 0.1000 w 0.5000 h 0.8000 = (480, 108, 960, 864) px".
std::string found_picture_line(uint32_t width, uint32_t height, const std::optional<Crop>& region);

}  // namespace quorin
