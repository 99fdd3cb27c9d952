#pragma once
// The size a PNG or JPEG file declares, read from its header without decoding
// it, so callers refuse oversized pictures before paying for them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorin {

struct PictureSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PictureSize&) const = default;
};

// None when the bytes are neither, or the header does not read.
std::optional<PictureSize> picture_file_size(std::string_view bytes);

}  // namespace quorin
