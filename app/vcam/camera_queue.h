#pragma once
// The frame queue OBS Studio's virtual camera reads: a header, then three slots,
// each a 32-byte slot header and one NV12 picture, every slot on a 32-byte
// boundary. All fields little-endian. The writer takes no lock: the reader
// relies on the order of the header stores (write index, picture, read index,
// state).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/vcam/camera_system.h"
#include "core/base/result.h"

namespace quorin {

inline constexpr std::string_view kCameraMemoryName = "/OBSVirtualCamVideo";

// Header field offsets.
inline constexpr size_t kQueueWriteIndex = 0;
inline constexpr size_t kQueueReadIndex = 4;
inline constexpr size_t kQueueState = 8;
inline constexpr size_t kQueueSlotOffsets = 12;  // three u32
inline constexpr size_t kQueueKind = 24;
inline constexpr size_t kQueueWidth = 28;
inline constexpr size_t kQueueHeight = 32;
inline constexpr size_t kQueueInterval = 40;  // u64, 100-ns units
inline constexpr size_t kQueueClearedHeader = 80;
inline constexpr size_t kQueueFirstSlot = 96;
inline constexpr size_t kSlotHeaderSize = 32;  // a u64 time stamp, then unused

enum class QueueState : uint32_t { starting = 1, ready = 2, stopped = 3 };

struct QueueLayout {
    uint32_t frame_size = 0;  // w·h·3/2
    uint32_t slot_offsets[3] = {};
    uint32_t total_size = 0;
};

// None when the queue would not fit the 32-bit fields.
std::optional<QueueLayout> queue_layout(uint32_t width, uint32_t height);

// The system clock as the slot time stamp wants it: 100-ns units since 1970, 0 before.
uint64_t queue_time_stamp(int64_t unix_ns);

class VirtualCameraQueue {
public:
    VirtualCameraQueue(std::unique_ptr<SharedMemory> memory, QueueLayout layout, uint32_t width, uint32_t height,
                       uint64_t interval);
    // Marks the queue stopped, then releases the memory.
    ~VirtualCameraQueue();
    VirtualCameraQueue(const VirtualCameraQueue&) = delete;
    VirtualCameraQueue& operator=(const VirtualCameraQueue&) = delete;

    // Frame n = counter + 1 goes to slot n mod 3. picture holds frame_size bytes of NV12.
    void write_frame(std::span<const uint8_t> picture, uint64_t time_stamp);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t write_counter() const { return counter_; }
    const QueueLayout& layout() const { return layout_; }

private:
    std::unique_ptr<SharedMemory> memory_;
    QueueLayout layout_;
    uint32_t width_, height_;
    uint32_t counter_ = 0;
};

// Status texts of the opening.
inline constexpr std::string_view kCameraNotInstalledText =
    "The camera needs OBS Studio's \"OBS Virtual Camera\": install OBS Studio (obsproject.com), then turn this on "
    "again.";
inline constexpr std::string_view kCameraInUseText =
    "OBS's own virtual camera is on: stop it in OBS (Stop Virtual Camera), then turn this on again.";
inline constexpr std::string_view kCameraStartFailedText = "The camera couldn't start: ";
inline constexpr std::string_view kCameraNoMemoryText = "The camera couldn't start (no shared memory).";

// Checks for OBS Studio's camera and for another writer, then makes the queue:
// the queue, or the status text that says why not.
Result<std::unique_ptr<VirtualCameraQueue>> open_virtual_camera(CameraSystem& system, const std::string& name,
                                                                uint32_t width, uint32_t height, uint64_t interval);

}  // namespace quorin
