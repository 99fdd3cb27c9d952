#pragma once
// The reference pictures a page script registers (logos, stamps, button
// rings) and the search for one of them in a frame rectangle by zero-mean
// normalised cross-correlation of grey levels.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/image.h"
#include "core/pagescript/frame_rect.h"
#include "core/pagescript/host_options.h"

namespace quorin {

struct PageImage {
    std::string key;  // SHA-256 of the picture file, lowercase hex
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> levels;  // luma, rows from the top
};

inline constexpr size_t kMaxPageImageText = 2'097'152;
inline constexpr size_t kMaxPageImages = 256;
inline constexpr uint32_t kMaxPageImageSide = 512;

// One loaded script's pictures: keys unique, at most 256, only grows. The
// lock is never held while a picture is decoded or searched.
class PageImageList {
public:
    // The base64 text of a PNG or JPEG file (white space around it allowed);
    // its key, or the empty text when the text, the picture or the list
    // refuses it. A picture already held answers its key without a decode.
    std::string add(std::string_view base64_text);
    std::shared_ptr<const PageImage> find(std::string_view key) const;
    size_t size() const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::shared_ptr<const PageImage>>> entries_;
};

// How windows are scored: every one exactly, or only those that an upper
// bound of their score does not rule out (the bound eight windows at a time
// where the processor can, or four at a time). All give the same answer.
enum class TemplateSearch { bounded, every_window, bounded_four_wide };

// The best window as {"h","score","w","x","y"}, or none (no scale tried, every
// template flat or larger than the span, or a best score under `min`).
std::optional<std::string> search_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                           const FindOpts& opts, TemplateSearch how = TemplateSearch::bounded);

// The same, remembered as the frame measures are (measure_memo.h, in a room
// of their own): the same rectangle of unchanged pixels searched again for the
// same picture with the same options answers at the cost of a compare.
std::optional<std::string> find_template(RgbaView frame, PixelSpan span, const PageImage& image,
                                         const FindOpts& opts);

// What the search's shape bounds see of the picture at one scale, less its
// mean (tw x th values, rows from the top): the two-valued shape fitted to it
// and the rest, rough or (`close`) the closer of the two; empty when it has
// none. The bound of a window is tightest where it looks like the rest.
struct TemplateShapeParts {
    uint64_t width = 0, height = 0;
    std::vector<double> shape, rest;
};
TemplateShapeParts template_shape_parts(const PageImage& image, double scale, bool close);

// The search's step for one scale: the automatic one keeps each search near
// 30,000,000 multiply-adds; a larger script step wins.
uint64_t template_search_step(uint64_t span_w, uint64_t span_h, uint64_t tw, uint64_t th, uint32_t script_step);

}  // namespace quorin
