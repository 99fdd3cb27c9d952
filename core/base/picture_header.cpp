/*
 * Tells PNG from JPEG by the opening bytes and returns the declared width and height; the PNG
 * fields are read directly, while JPEG headers go through TurboJPEG.
 */
#include "core/base/picture_header.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace quorin {

std::optional<PictureSize> picture_file_size(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // 24 bytes cover the signature (8), chunk length (4), chunk type (4), width (4) and height
    // (4).
    if (bytes.size() >= 24 && png_sig_cmp(b, 0, 8) == 0) {
        if (std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;  // IHDR is always the first chunk
        auto be32 = [&](size_t at) {
            return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
        };
        // Big-endian: bytes 00 00 03 20 give 800.
        return PictureSize{be32(16), be32(20)};
    }
    if (bytes.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8) {
        std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
        int w = 0, h = 0, sub = 0, cs = 0;
        if (!tj || tjDecompressHeader3(tj.get(), b, static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &cs) != 0 ||
            w <= 0 || h <= 0)
            return std::nullopt;
        return PictureSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    }
    return std::nullopt;
}

}  // namespace quorin
