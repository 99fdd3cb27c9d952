#pragma once
// What the card reader needs of the system's video capture layer (V4L2 on
// Linux; a fake in the tests). The reader picks formats, copies samples and
// words the user's texts; the layer only answers what a device offers.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quorin {

enum class CardSubtype { yuy2, mjpg, rgb32, other };

// One video mode a device offers, or the one it delivers now.
struct CardMode {
    uint32_t width = 0, height = 0;  // 0 × 0: the mode carries no size
    uint32_t fps_num = 0, fps_den = 0;  // 0 / 0: no rate
    std::optional<CardSubtype> subtype;  // none: can't be read
    std::string subtype_name;            // for diagnostics ("YUYV", "MJPG", ...)
    uint32_t yuv_matrix = 0;             // 0 absent, 1 BT.709, 2 BT.601
    std::optional<uint32_t> nominal_range;  // 1 full (0-255), 2 limited
};

// The pixels of one sample, valid while the sample lives.
struct CardBufferView {
    const uint8_t* start = nullptr;
    size_t length = 0;
    // A buffer that knows its line layout: the first scan line and the bytes from
    // one line to the next (negative for bottom-up pictures).
    bool two_d = false;
    const uint8_t* first_line = nullptr;
    ptrdiff_t pitch = 0;
};

// A captured sample; releasing it hands its buffer back to the device.
class CardSample {
public:
    virtual ~CardSample() = default;
    virtual Result<CardBufferView> lock() = 0;
};

// Stream flags of a read; the bits keep the values the status texts show.
inline constexpr uint32_t kCardReadError = 0x1;
inline constexpr uint32_t kCardEndOfStream = 0x2;
inline constexpr uint32_t kCardNativeTypeChanged = 0x10;
inline constexpr uint32_t kCardCurrentTypeChanged = 0x20;

struct CardRead {
    uint32_t flags = 0;
    int64_t timestamp = 0;  // 100-nanosecond units
    std::unique_ptr<CardSample> sample;  // none: no sample within the wait
};

// A device's error texts carry this mark when another program holds the device.
inline constexpr std::string_view kCardBusyMark = "(EBUSY)";

class CardDevice {
public:
    virtual ~CardDevice() = default;
    // The native modes at index 0, 1, ... (none past the last).
    virtual std::optional<CardMode> native_mode(size_t index) = 0;
    virtual Status set_mode(const CardMode& mode) = 0;
    virtual Result<CardMode> current_mode() = 0;
    // Deliver B, G, R, X pixels of this size from now on (the layer converts).
    virtual Status convert_to_rgb32(uint32_t width, uint32_t height) = 0;
    // Waits at most max_wait for the next sample; a wait that ends empty is no failure.
    virtual Result<CardRead> read_sample(std::chrono::milliseconds max_wait) = 0;
};

struct CardEntry {
    std::string name;  // the device's own name
    std::string id;    // how the layer finds it again (the node path)
};

class CardSystem {
public:
    virtual ~CardSystem() = default;
    virtual Result<std::vector<CardEntry>> list() = 0;
    virtual Result<std::unique_ptr<CardDevice>> activate(const CardEntry& entry) = 0;
};

}  // namespace quorin
