/*
 * Lays out and fills the shared memory from which OBS Studio's virtual camera takes its pictures.
 * open_virtual_camera checks the system, sizes the memory with queue_layout and hands it to a
 * VirtualCameraQueue, which writes the header once and then rotates the frames through three
 * slots. The header words the reader polls go through publish, the rest through put.
 */
#include "app/vcam/camera_queue.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace quorin {
namespace {

template <class T>
T little_endian(T v) {
    // Swaps only on big-endian hosts; T has to be 4 or 8 bytes wide.
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
        else return __builtin_bswap64(v);
    }
    return v;
}

template <class T>
void put(uint8_t* base, size_t at, T v) {
    v = little_endian(v);
    // memcpy keeps this valid at offsets not aligned for T.
    std::memcpy(base + at, &v, sizeof v);
}

// The fields the reader polls are stored as whole words, in program order.
void publish(uint8_t* base, size_t at, uint32_t v, std::memory_order order) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + at)).store(little_endian(v), order);
}

// Adds 31 and clears the low five bits: 33 becomes 64, 32 stays 32.
uint64_t round_up_32(uint64_t v) { return (v + 31) & ~uint64_t{31}; }

}  // namespace

std::optional<QueueLayout> queue_layout(uint32_t width, uint32_t height) {
    const uint64_t e = uint64_t{width} * height * 3 / 2;
    // For 1920 x 1080 a picture is 3110400 bytes, the slots start at 96, 3110528 and 6220960, and
    // the total is 9331392.
    const uint64_t o1 = round_up_32(kQueueFirstSlot + kSlotHeaderSize + e);
    const uint64_t o2 = round_up_32(o1 + kSlotHeaderSize + e);
    const uint64_t total = round_up_32(o2 + kSlotHeaderSize + e);
    if (total > UINT32_MAX) return std::nullopt;
    QueueLayout l;
    l.frame_size = static_cast<uint32_t>(e);
    l.slot_offsets[0] = kQueueFirstSlot;
    l.slot_offsets[1] = static_cast<uint32_t>(o1);
    l.slot_offsets[2] = static_cast<uint32_t>(o2);
    l.total_size = static_cast<uint32_t>(total);
    return l;
}

// One second, 1000000000 ns, becomes 10000000 units.
uint64_t queue_time_stamp(int64_t unix_ns) { return unix_ns < 0 ? 0 : static_cast<uint64_t>(unix_ns) / 100; }

// The memory must hold at least layout.total_size bytes. The state stays at starting until
// write_frame has stored a first picture.
VirtualCameraQueue::VirtualCameraQueue(std::unique_ptr<SharedMemory> memory, QueueLayout layout, uint32_t width,
                                       uint32_t height, uint64_t interval)
    : memory_(std::move(memory)), layout_(layout), width_(width), height_(height) {
    uint8_t* m = memory_->data();
    std::memset(m, 0, kQueueClearedHeader);
    put(m, kQueueState, static_cast<uint32_t>(QueueState::starting));
    for (int i = 0; i < 3; ++i) put(m, kQueueSlotOffsets + 4 * i, layout_.slot_offsets[i]);
    put(m, kQueueKind, uint32_t{0});
    put(m, kQueueWidth, width_);
    put(m, kQueueHeight, height_);
    put(m, kQueueInterval, interval);
}

VirtualCameraQueue::~VirtualCameraQueue() {
    // The members are destroyed after this body, so the memory is still there for the store.
    publish(memory_->data(), kQueueState, static_cast<uint32_t>(QueueState::stopped), std::memory_order_release);
}

void VirtualCameraQueue::write_frame(std::span<const uint8_t> picture, uint64_t time_stamp) {
    uint8_t* m = memory_->data();
    const uint32_t n = counter_ + 1;  // wraps
    const uint32_t slot = layout_.slot_offsets[n % 3];
    publish(m, kQueueWriteIndex, n, std::memory_order_relaxed);
    // Keeps the new write index ahead of the picture bytes. The release store of the read index
    // below then makes the finished slot visible to a reader that acquires it.
    std::atomic_thread_fence(std::memory_order_release);
    put(m, slot, time_stamp);
    // A longer picture is cut so that it cannot run into the next slot; a shorter one leaves old
    // bytes at the slot's end.
    std::memcpy(m + slot + kSlotHeaderSize, picture.data(), std::min<size_t>(picture.size(), layout_.frame_size));
    publish(m, kQueueReadIndex, n, std::memory_order_release);
    publish(m, kQueueState, static_cast<uint32_t>(QueueState::ready), std::memory_order_release);
    counter_ = n;
}

Result<std::unique_ptr<VirtualCameraQueue>> open_virtual_camera(CameraSystem& system, const std::string& name,
                                                                uint32_t width, uint32_t height, uint64_t interval) {
    if (!system.camera_installed()) return make_error(std::string(kCameraNotInstalledText));
    if (system.memory_in_use(name)) return make_error(std::string(kCameraInUseText));
    std::optional<QueueLayout> layout = queue_layout(width, height);
    if (!layout) return make_error(std::string(kCameraStartFailedText) + "the picture is too large");
    CreatedMemory made = system.create_memory(name, layout->total_size);
    if (auto* failed = std::get_if<MemoryFailure>(&made)) {
        if (failed->kind == MemoryFailure::Kind::map) return make_error(std::string(kCameraNoMemoryText));
        return make_error(std::string(kCameraStartFailedText) + failed->text);
    }
    auto memory = std::get<std::unique_ptr<SharedMemory>>(std::move(made));
    // The constructor writes without checking the size, so memory that is too small is refused
    // here.
    if (!memory || memory->size() < layout->total_size) return make_error(std::string(kCameraNoMemoryText));
    return std::make_unique<VirtualCameraQueue>(std::move(memory), *layout, width, height, interval);
}

}  // namespace quorin
