#pragma once
// Opening a capture card with its best native mode, what it delivers (YUY2 or
// RGB32) and the copy of one sample into packed rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/device/card_layer.h"
#include "core/frames/frame_hub.h"

namespace quorin {

struct DeviceYuy2 {
    YuvColor color;
    bool operator==(const DeviceYuy2&) const = default;
};
struct DeviceRgb32 {
    bool operator==(const DeviceRgb32&) const = default;
};
// Yuy2: Y0 U Y1 V, 2 bytes a pixel, even width. Rgb32: B, G, R, X.
using DeviceFormat = std::variant<DeviceYuy2, DeviceRgb32>;

std::string format_name(const DeviceFormat& format);

struct OpenedDevice {
    std::unique_ptr<CardDevice> reader;
    uint32_t width = 0, height = 0;
    DeviceFormat format;
};

struct CurrentFormat {
    uint32_t width = 0, height = 0;
    DeviceFormat format;
};

// size term × 1000 + rate term + format term; the budget is 3840×2160 with want_4k, else 1920×1080.
int64_t mode_score(const CardMode& mode, bool want_4k);
// The first mode with the highest score.
std::optional<size_t> best_mode_index(const std::vector<CardMode>& modes, bool want_4k);
double mode_frame_rate(const CardMode& mode);
YuvColor yuv_color_of_mode(const CardMode& mode, uint32_t height);
// What the device delivers now; none when it is no usable picture.
std::optional<CurrentFormat> current_device_format(CardDevice& device);

// The first device named exactly `name`, its best native mode made current when
// choose_native, delivering YUY2 when it can and RGB32 otherwise.
Result<OpenedDevice> open_capture_device(CardSystem& system, const std::string& name, bool choose_native,
                                         bool want_4k);

// The sample's rows packed (width × bytes_per_pixel a row).
Result<std::vector<uint8_t>> read_device_frame(CardSample& sample, uint32_t width, uint32_t height,
                                               uint32_t bytes_per_pixel);

// The device names for the source list and "--list-devices".
Result<std::vector<std::string>> capture_device_names(CardSystem& system);

}  // namespace quorin
