#pragma once
// The option records that frame host functions take as JSON text. One value
// per text (white space may follow), keys matched exactly, unknown keys
// skipped, a key given twice or a value of the wrong kind or range refuses
// the record; the host function then gives its empty answer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

struct IntRange {
    int32_t lo = 0, hi = 0;
    bool operator==(const IntRange&) const = default;
};

// The pixel test; a condition that is absent tests nothing.
struct PixelRule {
    std::optional<IntRange> r, g, b, bright, low, spread, rg, rb, gb;
    std::optional<std::array<int32_t, 3>> near;
    std::optional<int32_t> tol;  // of `near`; 24 when absent
    bool operator==(const PixelRule&) const = default;
};

struct PxOpts {
    std::optional<uint32_t> step;
    bool median = false;
    bool per_column = false;  // `axis` exactly "cols"
    std::optional<uint32_t> gap;
    PixelRule rule;
    bool operator==(const PxOpts&) const = default;
};

struct MedianOpts {
    std::optional<uint32_t> step_x, step_y;
    std::optional<std::array<int64_t, 4>> exclude;  // x0, y0, x1, y1, inclusive
    bool operator==(const MedianOpts&) const = default;
};

struct Rgb {
    int32_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

enum class OcrFilter { CatmullRom, Triangle, Lanczos3 };

struct OcrOpts {
    std::optional<uint32_t> scale, shrink, isolate;
    OcrFilter filter = OcrFilter::CatmullRom;
    bool brightest = false;  // `prep` exactly "brightest"
    std::optional<int32_t> boost;
    bool raw = false;
    bool operator==(const OcrOpts&) const = default;
};

struct FindOpts {
    std::vector<double> scales;
    uint32_t step = 0;
    std::optional<double> min;
    bool operator==(const FindOpts&) const = default;
};

// Object only.
std::optional<PxOpts> read_px_opts(std::string_view text);
// Object, or [step_x, step_y, exclude].
std::optional<MedianOpts> read_median_opts(std::string_view text);
// {r, g, b} with all three, or [r, g, b].
std::optional<Rgb> read_rgb(std::string_view text);
// Object, or [scale, shrink, isolate, filter, prep, boost, raw].
std::optional<OcrOpts> read_ocr_opts(std::string_view text);
// Object, or [scales, step, min].
std::optional<FindOpts> read_find_opts(std::string_view text);

// A grid step as the functions use it: absent or 0 is 1, above 64 is 64.
uint32_t grid_step(std::optional<uint32_t> step);

}  // namespace quorin
