#pragma once
// The picture files and folder names that the frame saver and the saved
// previews share.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/result.h"

namespace quorin {

// Local time as 2026-03-07_21-04-09: recording folders, preview run folders, snapshot ids.
std::string time_stamp_text(const std::tm& local);
std::string local_time_stamp_at(int64_t unix_secs);
std::string local_time_stamp();

enum class FileCreation {
    Replace,    // created or truncated
    Exclusive,  // created only when the name is free
};

struct SavedPng {
    Status status;
    bool name_taken = false;  // Exclusive found the name in use; nothing was written
};

// Writes 8-bit RGBA pixels (rows packed) as a PNG file through an 8 KiB buffer.
// `pixels` may be longer than width × height × 4 (a reused buffer): only that
// much is read; shorter is an error. A file left incomplete by a failure is removed.
SavedPng save_rgba_png(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                       const std::filesystem::path& path, FileCreation creation = FileCreation::Replace);

}  // namespace quorin
