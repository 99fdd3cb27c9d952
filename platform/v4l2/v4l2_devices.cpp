/*
 * Finds the video capture nodes in a device folder and reads each one's card name from its driver.
 * list_capture_nodes first gathers the numbered entries and sorts them, then opens and queries
 * them one at a time, holding no descriptor afterwards. list_capture_devices runs the same scan
 * and keeps just the names.
 */
#include "platform/v4l2/v4l2_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace quorin {

namespace {

// The whole rest of the name must be a number that fits: "video10" gives 10, while "video",
// "video1a" and "video-1" give none.
std::optional<unsigned> node_number(const std::string& file_name) {
    constexpr std::string_view prefix = "video";
    if (!file_name.starts_with(prefix) || file_name.size() == prefix.size()) return std::nullopt;
    unsigned n = 0;
    const char* first = file_name.data() + prefix.size();
    const char* last = file_name.data() + file_name.size();
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last) return std::nullopt;
    return n;
}

// The driver's name for a node that captures video; none otherwise.
std::optional<std::string> capture_card_name(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    int rc;
    do rc = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    while (rc < 0 && errno == EINTR);
    ::close(fd);
    // Tests the saved rc, since close may have changed errno by now.
    if (rc < 0) return std::nullopt;
    // A device with several nodes tells each node's own abilities apart from the whole device's.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) return std::nullopt;
    const char* card = reinterpret_cast<const char*>(cap.card);
    // The length is capped at the array's size, so a name that fills it without a closing zero is
    // not read past its end.
    return std::string(card, strnlen(card, sizeof cap.card));
}

}  // namespace

Result<std::vector<CaptureNode>> list_capture_nodes(const std::filesystem::path& dev_dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dev_dir, ec);
    if (ec) return make_error("cannot list " + dev_dir.string() + ": " + ec.message());
    std::vector<std::pair<unsigned, std::filesystem::path>> nodes;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return make_error("cannot list " + dev_dir.string() + ": " + ec.message());
        if (auto n = node_number(it->path().filename().string())) nodes.emplace_back(*n, it->path());
    }
    // Pairs compare by number first, so video2 comes before video10, which sorting by path would
    // reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<CaptureNode> found;
    for (const auto& [n, path] : nodes)
        if (auto name = capture_card_name(path)) found.push_back({std::move(*name), path});
    return found;
}

// Names keep the node order and are not made unique: two cards of the same name give two equal
// entries.
Result<std::vector<std::string>> list_capture_devices(const std::filesystem::path& dev_dir) {
    Result<std::vector<CaptureNode>> nodes = list_capture_nodes(dev_dir);
    if (!nodes) return make_error(nodes.error());
    std::vector<std::string> names;
    for (CaptureNode& n : *nodes) names.push_back(std::move(n.name));
    return names;
}

}  // namespace quorin
