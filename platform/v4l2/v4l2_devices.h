#pragma once
// The video capture devices (capture cards, cameras) that V4L2 offers, by the
// names their drivers give, and the card layer over them.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/device/card_layer.h"
#include "core/base/result.h"

namespace quorin {

struct CaptureNode {
    std::string name;
    std::filesystem::path path;
};

// The "video<N>" nodes in dev_dir that can capture video, in node number order.
// Nodes that can't be opened or queried, and metadata or output nodes, are left
// out; fails only when the folder can't be read.
Result<std::vector<CaptureNode>> list_capture_nodes(const std::filesystem::path& dev_dir = "/dev");
Result<std::vector<std::string>> list_capture_devices(const std::filesystem::path& dev_dir = "/dev");

// Cards through libv4l2, which also turns compressed pictures into RGB.
std::shared_ptr<CardSystem> v4l2_card_system(const std::filesystem::path& dev_dir = "/dev");

// "<system message> (<errno name>)".
std::string errno_text(int err);

}  // namespace quorin
