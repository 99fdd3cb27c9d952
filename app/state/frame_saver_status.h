#pragma once
// What the frame saver is recording now; the frame-saver event and command read it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace quorin {

struct FrameSaverStatus {
    std::mutex mutex;                            // guards folder
    std::optional<std::filesystem::path> folder; // folder of the current recording
    std::atomic<uint64_t> count{0};              // frames saved in it; written without the lock
};

}  // namespace quorin
