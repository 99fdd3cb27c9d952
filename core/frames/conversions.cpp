/*
 * Turns the sources' pixel layouts into packed RGBA, cuts and shrinks pictures, and makes YUY2
 * from B,G,R pixels. Functions that get a buffer along with its size in pixels check its length
 * first; those given a bare pointer rely on the caller. The work is then done by small row
 * helpers, four pixels or pairs at a time, with the remainder done singly. The frame_pixels
 * functions also fill in the prints of the rows they write, and crop_frame_pixels does so on
 * request. One downscale overload reads the process-wide width limit; nothing else is shared
 * between calls.
 */
#include "core/frames/conversions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorin {
namespace {

// round(fraction * size), half away from zero, limited to 0 .. 2^32-1 (NaN and negatives give 0).
uint32_t scaled_fraction(double fraction, uint32_t size) {
    double v = std::round(fraction * static_cast<double>(size));
    // Written as a negation because NaN fails every comparison and so lands here too. Both limits
    // come before the cast, since converting NaN or an out-of-range double to an integer is
    // undefined.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

// B,G,R,X in memory (a little-endian word 0xXXRRGGBB) into R,G,B,255.
inline uint32_t bgrx_word_to_rgba(uint32_t p) {
    // Bytes 0A 14 1E xx are read as 0xXX1E140A and become 0xFF0A141E, stored as 1E 14 0A FF: the
    // outer colours trade places, green stays and the fourth byte is replaced.
    return 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

// Four pixels at a time (GCC/Clang vector extension), then the rest one by one.
void bgrx_row(const uint8_t* src, uint8_t* dst, uint32_t width) {
    typedef uint32_t Words4 __attribute__((vector_size(16)));
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        Words4 p;
        // Copying through memcpy puts no alignment demand on the row pointers, which a cast to the
        // vector type would.
        std::memcpy(&p, src + x * 4, 16);
        p = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(dst + x * 4, &p, 16);
    }
    for (; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, src + x * 4, 4);
        p = bgrx_word_to_rgba(p);
        std::memcpy(dst + x * 4, &p, 4);
    }
}

typedef uint32_t Words __attribute__((vector_size(16)));

// The byte-wise average (rounded down) of four pixels, R,G,B order and alpha 255 out.
// Bytes 0 and 2, then 1 and 3, are summed side by side in 16-bit fields (4 x 255 fits).
template <class W>
W average4(W a, W b, W c, W e, bool bgra) {
    const W even = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (e & 0x00FF00FFu);
    const W odd = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) + ((c >> 8) & 0x00FF00FFu) +
                  ((e >> 8) & 0x00FF00FFu);
    // The shift pushes the low two bits of each upper field into the field below, and the mask
    // removes them. A channel with 255, 255, 255 and 254 sums to 1019 and gives 254.
    W avg = ((even >> 2) & 0x00FF00FFu) | (((odd >> 2) & 0x00FF00FFu) << 8);
    if (bgra) return 0xFF000000u | (avg & 0x0000FF00u) | ((avg >> 16) & 0xFFu) | ((avg & 0xFFu) << 16);
    return avg | 0xFF000000u;
}

// Halving: output pixel j of a row averages input columns 2j and 2j + 1 of two rows; four at a time.
uint32_t halve_row(const uint8_t* row0, const uint8_t* row1, uint8_t* dst, uint32_t out_width, bool bgra) {
    uint32_t j = 0;
    for (; j + 4 <= out_width; j += 4) {
        Words a0, a1, b0, b1;
        // Each output pixel uses two input pixels, 8 bytes, so a group of four reads 32 bytes from
        // each row.
        std::memcpy(&a0, row0 + j * 8, 16);
        std::memcpy(&a1, row0 + j * 8 + 16, 16);
        std::memcpy(&b0, row1 + j * 8, 16);
        std::memcpy(&b1, row1 + j * 8 + 16, 16);
        // The shuffles part the eight columns into even and odd ones, so lane n of all four
        // arguments belongs to output pixel j + n.
        Words avg = average4(__builtin_shufflevector(a0, a1, 0, 2, 4, 6), __builtin_shufflevector(a0, a1, 1, 3, 5, 7),
                             __builtin_shufflevector(b0, b1, 0, 2, 4, 6), __builtin_shufflevector(b0, b1, 1, 3, 5, 7),
                             bgra);
        std::memcpy(dst + j * 4, &avg, 16);
    }
    // The number of pixels written, a multiple of four. For an out_width of 10 it is 8, and the
    // caller must do the last two.
    return j;
}

// R,G,B,A with the fourth byte set to 255.
void opaque_row(const uint8_t* src, uint8_t* dst, uint32_t width) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        Words p;
        std::memcpy(&p, src + x * 4, 16);
        p |= 0xFF000000u;
        std::memcpy(dst + x * 4, &p, 16);
    }
    for (; x < width; ++x) {
        std::memcpy(dst + x * 4, src + x * 4, 3);
        dst[x * 4 + 3] = 255;
    }
}

}  // namespace

PixelRect crop_rect_from_fractions(uint32_t width, uint32_t height, const Crop& crop) {
    // Held to the last column so that at least one remains to cut. A width of 0 would make width -
    // 1 wrap round.
    uint32_t x = std::min(scaled_fraction(crop.x, width), width - 1);
    uint32_t y = std::min(scaled_fraction(crop.y, height), height - 1);
    // x is at most width - 1, so the upper bound is at least 1, as std::clamp needs. At width 100,
    // x = 0.999 rounds to 100 and is held to 99; a w of 0.5 then shrinks from 50 to 1.
    uint32_t w = std::clamp(scaled_fraction(crop.w, width), 1u, width - x);
    uint32_t h = std::clamp(scaled_fraction(crop.h, height), 1u, height - y);
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

std::optional<FramePixels> crop_frame_pixels(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                             const Crop& crop, bool print) {
    // Dividing the byte count avoids a product that could overflow, and the zero tests must come
    // first because width is a divisor.
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return std::nullopt;
    PixelRect r = crop_rect_from_fractions(width, height, crop);
    FramePixels out;
    out.width = static_cast<uint32_t>(r.w);
    out.height = static_cast<uint32_t>(r.h);
    out.pixels.resize(static_cast<size_t>(r.w) * r.h * 4);
    const size_t stride = static_cast<size_t>(width) * 4, row_bytes = static_cast<size_t>(r.w) * 4;
    // Start of the first kept row. Later rows are found by adding the full input stride, while the
    // output is packed at row_bytes.
    const uint8_t* first = rgba.data() + (static_cast<size_t>(width) * r.y + r.x) * 4;
    if (print) {
        out.prints = print_rows(first, stride, out.width, out.height, out.pixels.data(), RowForm::rgba);
        return out;
    }
    for (int row = 0; row < r.h; ++row)
        std::memcpy(out.pixels.data() + row * row_bytes, first + row * stride, row_bytes);
    return out;
}

PreviewPicture downscale_to_max_width(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                      size_t row_stride, bool input_is_bgra, uint32_t max_width) {
    PreviewPicture out;
    if (width == 0 || height == 0 || row_stride < static_cast<size_t>(width) * 4) return out;
    // The last row needs only its pixels, not a full stride: two rows of 3 pixels at stride 16
    // need 16 + 12 = 28 bytes.
    if (pixels.size() < (static_cast<size_t>(height) - 1) * row_stride + static_cast<size_t>(width) * 4) return out;
    const uint64_t limit = std::max<uint32_t>(max_width, 1);
    // Rounds the division up, in 64 bits so that the sum cannot wrap. 2560 columns with a limit of
    // 1920 give 4479 / 1920 = 2 and so an output 1280 wide; rounding down would give 1 and leave
    // the picture too wide.
    const uint32_t f = static_cast<uint32_t>((width + limit - 1) / limit);
    const uint8_t* in = pixels.data();

    if (f <= 1) {
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<size_t>(width) * height * 4);
        for (uint32_t row = 0; row < height; ++row) {
            uint8_t* d = out.pixels.data() + static_cast<size_t>(row) * width * 4;
            if (input_is_bgra) bgrx_row(in + row * row_stride, d, width);
            else opaque_row(in + row * row_stride, d, width);
        }
        return out;
    }

    // Columns and rows beyond the last whole factor are dropped: 1921 columns at factor 2 give
    // 960. A picture with fewer rows than f gets height 0, which publish_preview_picture drops.
    out.width = width / f;
    out.height = height / f;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    // Distance between the two samples taken in each direction. At factor 4 an output pixel
    // averages columns 0 and 2 of its block on rows 0 and 2, so the cost per output pixel stays at
    // four reads whatever the factor.
    const uint32_t half = f / 2;
    auto word = [](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    for (uint32_t i = 0; i < out.height; ++i) {
        const uint8_t* row0 = in + static_cast<size_t>(f) * i * row_stride;
        const uint8_t* row1 = in + static_cast<size_t>(std::min(f * i + half, height - 1)) * row_stride;
        uint8_t* d = out.pixels.data() + static_cast<size_t>(i) * out.width * 4;
        // Only at factor 2 are the sampled columns direct neighbours, which halve_row depends on.
        // The loop below goes on from the pixel it stopped at, or from 0 for other factors.
        uint32_t j = f == 2 ? halve_row(row0, row1, d, out.width, input_is_bgra) : 0;
        for (; j < out.width; ++j) {
            const size_t x0 = static_cast<size_t>(f) * j * 4;
            const size_t x1 = static_cast<size_t>(std::min(f * j + half, width - 1)) * 4;
            const uint32_t avg =
                average4(word(row0 + x0), word(row0 + x1), word(row1 + x0), word(row1 + x1), input_is_bgra);
            std::memcpy(d + j * 4, &avg, 4);
        }
    }
    return out;
}

PreviewPicture downscale_to_max_width(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                      size_t row_stride, bool input_is_bgra) {
    return downscale_to_max_width(pixels, width, height, row_stride, input_is_bgra, largest_width());
}

std::vector<uint8_t> bgra_to_yuy2(std::span<const uint8_t> bgra, uint32_t width, uint32_t height) {
    const size_t w2 = width & ~1u;
    if (bgra.size() < w2 * height * 4) return {};
    std::vector<uint8_t> out(w2 * height * 2);
    const uint8_t* s = bgra.data();
    uint8_t* d = out.data();
    // Two pixels share one U and one V, so a pair is 8 bytes in and 4 bytes out.
    const size_t pairs = w2 * height / 2;
    size_t pair = 0;
    // Four pairs at a time, one pair per 32-bit lane.
    typedef int32_t Ints __attribute__((vector_size(16)));
    for (; pair + 4 <= pairs; pair += 4, s += 32, d += 16) {
        Words a, b;
        std::memcpy(&a, s, 16);
        std::memcpy(&b, s + 16, 16);
        const Ints p0 = reinterpret_cast<Ints>(__builtin_shufflevector(a, b, 0, 2, 4, 6));
        const Ints p1 = reinterpret_cast<Ints>(__builtin_shufflevector(a, b, 1, 3, 5, 7));
        const Ints b0 = p0 & 0xFF, g0 = (p0 >> 8) & 0xFF, r0 = (p0 >> 16) & 0xFF;
        const Ints b1 = p1 & 0xFF, g1 = (p1 >> 8) & 0xFF, r1 = (p1 >> 16) & 0xFF;
        // Chroma comes from the mean of the two pixels, while each keeps its own luma.
        const Ints r = (r0 + r1) >> 1, g = (g0 + g1) >> 1, bl = (b0 + b1) >> 1;
        // Factors are in 1024ths, and 16896 is 16.5 x 1024: the offset 16 plus a half for
        // rounding. White gives 879 x 255 + 16896 = 241041, which shifts down to 235; black gives
        // 16.
        const Ints y0 = (187 * r0 + 629 * g0 + 63 * b0 + 16896) >> 10;
        const Ints y1 = (187 * r1 + 629 * g1 + 63 * b1 + 16896) >> 10;
        // 131584 is 128.5 x 1024. The three factors add up to 0, in this line and the next, so any
        // grey gives 128.
        const Ints u = (-103 * r - 347 * g + 450 * bl + 131584) >> 10;
        const Ints v = (450 * r - 409 * g - 41 * bl + 131584) >> 10;
        // Packed without clamping or masking, because the factors keep luma in 16..235 and chroma
        // in 16..240. The lowest U, for red and green at 255 and blue at 0, is (131584 - 114750)
        // >> 10 = 16. Changed factors must keep this, or one byte spills into the next.
        const Ints out_words = y0 | (u << 8) | (y1 << 16) | (v << 24);
        std::memcpy(d, &out_words, 16);
    }
    // Same arithmetic as the vector loop. The two must change together, or the last few pixels
    // would differ in colour from the rest.
    for (; pair < pairs; ++pair, s += 8, d += 4) {
        const int b0 = s[0], g0 = s[1], r0 = s[2], b1 = s[4], g1 = s[5], r1 = s[6];
        const int r = (r0 + r1) >> 1, g = (g0 + g1) >> 1, b = (b0 + b1) >> 1;
        d[0] = static_cast<uint8_t>((187 * r0 + 629 * g0 + 63 * b0 + 16896) >> 10);
        d[1] = static_cast<uint8_t>((-103 * r - 347 * g + 450 * b + 131584) >> 10);
        d[2] = static_cast<uint8_t>((187 * r1 + 629 * g1 + 63 * b1 + 16896) >> 10);
        d[3] = static_cast<uint8_t>((450 * r - 409 * g - 41 * b + 131584) >> 10);
    }
    return out;
}

namespace {

// One colour matrix as integers in 1024ths. offset is added to luma before it is multiplied by
// luma_scale; the other four multiply U and V after 128 is taken off.
struct YuvCoefficients {
    int kr = 0, kgu = 0, kgv = 0, kbu = 0, offset = 0, luma_scale = 0;
};

YuvCoefficients yuv_coefficients(YuvColor color) {
    struct Matrix { double kr, kgu, kgv, kbu; };
    const Matrix m = color.bt709 ? Matrix{1.5748, 0.1873, 0.4681, 1.8556} : Matrix{1.402, 0.3441, 0.7141, 1.772};
    // Limited-range chroma spans 224 steps and is stretched to 255. For BT.709 kr becomes 1.5748 x
    // 255 / 224 x 1024, rounded to 1836; at full range it is 1613.
    const double s = color.full_range ? 1.0 : 255.0 / 224.0;
    auto fixed = [&](double base) { return static_cast<int>(std::lround(base * s * 1024.0)); };
    // Limited-range luma is moved down by 16 and scaled by 1192 / 1024, about 255 / 219, so 235
    // comes out as 255.
    const int offset = color.full_range ? 0 : -16, luma_scale = color.full_range ? 1024 : 1192;
    return {fixed(m.kr), fixed(m.kgu), fixed(m.kgv), fixed(m.kbu), offset, luma_scale};
}

// `pairs` pixel pairs (Y0 U Y1 V) into R,G,B,255 pixels.
void yuy2_pairs(const uint8_t* s_px, uint8_t* d, size_t pairs, const YuvCoefficients& co) {
    const int kr = co.kr, kgu = co.kgu, kgv = co.kgv, kbu = co.kbu, offset = co.offset, luma_scale = co.luma_scale;
    size_t k = 0;
    // Four pairs at a time: each 32-bit lane holds one pair's Y0, U, Y1, V.
    typedef int32_t Ints __attribute__((vector_size(16)));
    for (; k + 4 <= pairs; k += 4, s_px += 16, d += 32) {
        Words w;
        std::memcpy(&w, s_px, 16);
        // The words are unsigned, so the shift by 24 brings in zeros and V needs no mask. Taking
        // off 128 must wait until the lanes are signed.
        const Ints u = reinterpret_cast<Ints>((w >> 8) & 0xFFu) - 128, v = reinterpret_cast<Ints>(w >> 24) - 128;
        // Worked out once for both pixels of a pair, as they share U and V. The 512 is half of
        // 1024 and makes the later shift round to nearest.
        const Ints rv = kr * v + 512, guv = 512 - (kgu * u + kgv * v), bu = kbu * u + 512;
        auto pixel = [&](Ints y) {
            const Ints c = (y + offset) * luma_scale;
            Ints r = (c + rv) >> 10, g = (c + guv) >> 10, b = (c + bu) >> 10;
            // Valid input can overshoot: limited BT.709 with Y 235 and V 240 gives red 456. Each
            // channel has to be within 0..255 before packing, or it would run into its neighbours.
            r = r < 0 ? 0 : (r > 255 ? 255 : r);
            g = g < 0 ? 0 : (g > 255 ? 255 : g);
            b = b < 0 ? 0 : (b > 255 ? 255 : b);
            return reinterpret_cast<Words>(r | (g << 8) | (b << 16)) | 0xFF000000u;
        };
        const Words first = pixel(reinterpret_cast<Ints>(w & 0xFFu));
        const Words second = pixel(reinterpret_cast<Ints>((w >> 16) & 0xFFu));
        // first holds the left pixel of each pair and second the right one. Interleaving them
        // restores picture order: left 0, right 0, left 1, right 1.
        const Words lo = __builtin_shufflevector(first, second, 0, 4, 1, 5);
        const Words hi = __builtin_shufflevector(first, second, 2, 6, 3, 7);
        std::memcpy(d, &lo, 16);
        std::memcpy(d + 16, &hi, 16);
    }
    // The remaining pairs, with the same factors and rounding as above, so where the vector loop
    // stops does not show.
    for (; k < pairs; ++k, s_px += 4, d += 8) {
        const int u = s_px[1] - 128, v = s_px[3] - 128;
        const int rv = kr * v, guv = kgu * u + kgv * v, bu = kbu * u;
        for (int n = 0; n < 2; ++n) {
            const int c = (s_px[n * 2] + offset) * luma_scale;
            uint8_t* p = d + n * 4;
            p[0] = clamp_byte((c + rv + 512) >> 10);
            p[1] = clamp_byte((c - guv + 512) >> 10);
            p[2] = clamp_byte((c + bu + 512) >> 10);
            p[3] = 255;
        }
    }
}

}  // namespace

std::vector<uint8_t> yuy2_to_rgba(std::span<const uint8_t> yuy2, uint32_t width, uint32_t height, YuvColor color) {
    const size_t pixels = static_cast<size_t>(width) * height;
    if (yuy2.size() < pixels * 2) return {};
    std::vector<uint8_t> out(pixels * 4, 0);
    yuy2_pairs(yuy2.data(), out.data(), pixels / 2, yuv_coefficients(color));
    return out;
}

FramePixels frame_pixels_from_yuy2(std::span<const uint8_t> yuy2, uint32_t width, uint32_t height, YuvColor color) {
    FramePixels out;
    const size_t pixels = static_cast<size_t>(width) * height;
    // Returned with zero size and no prints, which publish_frame drops.
    if (yuy2.size() < pixels * 2) return out;
    out.width = width, out.height = height;
    out.pixels.assign(pixels * 4, 0);
    const YuvCoefficients co = yuv_coefficients(color);
    if (width % 2 != 0) {
        // Pairs run across rows: converted whole, then printed.
        yuy2_pairs(yuy2.data(), out.pixels.data(), pixels / 2, co);
        out.prints = print_rows(out.pixels.data(), size_t{width} * 4, width, height, nullptr, RowForm::rgba);
        return out;
    }
    // A row at a time, printed while it is fresh in the cache.
    auto prints = std::make_shared<RowPrints>();
    prints->width = width;
    prints->rows.resize(height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = out.pixels.data() + size_t{y} * width * 4;
        // With an even width each row holds whole pairs and starts at y x width x 2 bytes, so rows
        // can be converted independently.
        yuy2_pairs(yuy2.data() + size_t{y} * width * 2, row, width / 2, co);
        // Must follow the conversion of this row, since the print is taken from the finished RGBA
        // pixels.
        prints->rows[y] = print_row(row, nullptr, width, RowForm::rgba);
    }
    out.prints = std::move(prints);
    return out;
}

// The source stride may include padding; the target rows follow each other without any.
void bgrx_rows_to_rgba(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, uint8_t* dst) {
    for (uint32_t row = 0; row < height; ++row)
        bgrx_row(src + row * src_stride, dst + static_cast<size_t>(row) * width * 4, width);
}

void bgrx_to_rgba_in_place(std::span<uint8_t> pixels) {
    // Each group of pixels is loaded whole before it is stored, so source and target may be one buffer.
    bgrx_row(pixels.data(), pixels.data(), static_cast<uint32_t>(pixels.size() / 4));
}

// No length comes with src, so the caller must make sure that all height rows can be read at this
// stride.
FramePixels frame_pixels_from_rows(const uint8_t* src, size_t stride, uint32_t width, uint32_t height, RowForm form) {
    FramePixels out;
    out.width = width, out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    out.prints = print_rows(src, stride, width, height, out.pixels.data(), form);
    return out;
}

FramePixels frame_pixels_in_place(std::vector<uint8_t> pixels, uint32_t width, uint32_t height, RowForm form) {
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    if (pixels.size() < row_bytes * height) return {};
    FramePixels out;
    out.width = width, out.height = height;
    // Source and target are the same buffer. This has to run before the vector is moved into the
    // result, while pixels still owns the data.
    out.prints = print_rows(pixels.data(), row_bytes, width, height, pixels.data(), form);
    out.pixels = std::move(pixels);
    return out;
}

}  // namespace quorin
