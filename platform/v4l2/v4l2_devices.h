#pragma once
// The video capture devices (capture cards, cameras) that V4L2 offers, by the
// names their drivers give.
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace quorin {

// The names of the "video<N>" nodes in dev_dir that can capture video, in node
// number order. Nodes that can't be opened or queried, and metadata or output
// nodes, are left out; fails only when the folder can't be read.
Result<std::vector<std::string>> list_capture_devices(const std::filesystem::path& dev_dir = "/dev");

}  // namespace quorin
