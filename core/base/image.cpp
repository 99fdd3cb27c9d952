/*
 * Turns RGBA pixels into PNG or JPEG bytes and back, and rescales them, on top of small rectangle
 * and pixel-buffer operations. Both decoders check the size named in the header before allocating
 * pixels and hand their buffer to RgbaImage::from_bytes. libpng failures come back by longjmp to a
 * setjmp in the calling function, which frees the structs and returns an error; TurboJPEG failures
 * are return codes. The data URL path runs scaled_to_width, resize_triangle, encode_jpeg and then
 * base64. Calls keep no state between them, since each builds its own codec handle and buffers.
 */
#include "core/base/image.h"

#include "core/base/base64.h"

#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <stdexcept>

namespace quorin {

// Takes the larger of the left and top edges and the smaller of the right and bottom ones.
// {0,0,10,10} with {8,8,5,5} gives edges 8 and 10 on both axes, so {8,8,2,2}. Rectangles that
// merely touch count as not meeting, and the zero size makes loops over the result run no steps.
PixelRect PixelRect::intersect(const PixelRect& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

// A negative side becomes 0, so the buffer is then empty and never sized from a wrapped number.
// The product is taken in size_t, not int.
RgbaImage::RgbaImage(int w, int h, Rgba fill) : w_(std::max(w, 0)), h_(std::max(h, 0)) {
    px_.resize(static_cast<size_t>(w_) * h_ * 4);
    for (size_t i = 0; i < px_.size(); i += 4) {
        px_[i] = fill.r; px_[i + 1] = fill.g; px_[i + 2] = fill.b; px_[i + 3] = fill.a;
    }
}

RgbaImage RgbaImage::from_bytes(int w, int h, std::vector<uint8_t> rgba) {
    // The signs are tested first because a negative side cast to size_t would become a huge
    // number. This check upholds the rule at() and set() index by: px_ holds exactly w*h*4 bytes.
    if (w < 0 || h < 0 || rgba.size() != static_cast<size_t>(w) * h * 4)
        throw std::invalid_argument("RGBA buffer size does not match the picture size");
    RgbaImage img;
    img.w_ = w;
    img.h_ = h;
    img.px_ = std::move(rgba);
    return img;
}

Rgba RgbaImage::at_clamped(int x, int y) const {
    // An empty picture must leave here: its upper bound w_ - 1 or h_ - 1 would be -1, below the
    // lower bound 0, which std::clamp does not allow.
    if (empty()) return {0, 0, 0, 0};
    return at(std::clamp(x, 0, w_ - 1), std::clamp(y, 0, h_ - 1));
}

void RgbaImage::fill_rect(PixelRect r, Rgba c) {
    // Clipping comes first because set() does no bounds check of its own.
    r = r.intersect({0, 0, w_, h_});
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) set(x, y, c);
}

RgbaImage RgbaImage::crop(PixelRect r) const {
    r = r.intersect({0, 0, w_, h_});
    // With nothing left after clipping, the copy below would index into an empty vector, so an
    // empty picture is returned instead.
    if (r.empty()) return {};
    std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * 4);
    // Source and target rows have different lengths, so each row is copied on its own. In a
    // picture 10 wide, a part at x 2, y 3 starts at pixel 3*10+2 = 32, which is byte 128.
    for (int y = 0; y < r.h; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * r.w * 4], &px_[(static_cast<size_t>(r.y + y) * w_ + r.x) * 4],
                    static_cast<size_t>(r.w) * 4);
    return RgbaImage::from_bytes(r.w, r.h, std::move(out));
}

// PNG ------------------------------------------------------------------------

namespace {

// libpng requires that an error handler does not return. The message goes into the std::string
// registered as error pointer, then the jump lands in the setjmp branch of the function that
// called libpng, which builds its error from that text.
void png_error_fn(png_structp p, png_const_charp msg) {
    auto* err = static_cast<std::string*>(png_get_error_ptr(p));
    *err = msg;
    png_longjmp(p, 1);
}
// Warnings are dropped and libpng carries on; passing no handler would make it print them to
// stderr.
void png_warn_fn(png_structp, png_const_charp) {}

}  // namespace

namespace {

// The write callback may end the encoding with png_error; nothing with a
// destructor lives in its frame when it does.
struct PngOut {
    // Borrowed from the caller of encode_png_rows, which outlives the encoding.
    const PngWriter* write;
    // Tells a refused write from a failure inside libpng, as both arrive at the same setjmp
    // branch.
    bool refused = false;
};

// Shared by all the PNG encoders: they differ in whether alpha is kept and in where the bytes go.
// `refusal` is the error text used when `write` returns false. Pieces already handed to `write`
// before a failure are not taken back.
Status encode_png_rows(RgbaView img, bool alpha, const PngWriter& write, const std::string& refusal) {
    if (img.empty()) return make_error("cannot encode an empty picture");
    std::string err;
    PngOut out{&write};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_error_fn, png_warn_fn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Either creation can fail alone; the destroy call copes with a null info or png, so one
    // branch serves both cases.
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return make_error("PNG encoder unavailable");
    }
    // setjmp returns 0 on the first pass and 1 when png_error_fn jumps back. It has to be set
    // before any further libpng call, since each of those may report an error by jumping here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (out.refused) return make_error(refusal);
        return make_error("PNG encode failed: " + err);
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<PngOut*>(png_get_io_ptr(p));
            // A false answer must stop libpng at once, and png_error is the way out of a callback.
            // The flag is set before the call because png_error does not return.
            if (!(*o->write)(reinterpret_cast<const char*>(data), n)) {
                o->refused = true;
                png_error(p, "write refused");
            }
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: these pictures are written per frame, not archived.
    png_set_compression_level(png, 1);
    // Sub stores each byte as its difference from the same channel of the pixel to the left.
    // Naming a single filter spares libpng from trying several on each row.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_write_info(png, info);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the rows' fourth byte is dropped
    // Rows are found through pixel(), which honours the stride, so a part of a larger picture
    // encodes without being packed first.
    for (uint32_t y = 0; y < img.height; ++y) png_write_row(png, const_cast<png_bytep>(img.pixel(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

Result<std::string> encode_png_string(RgbaView img, bool alpha) {
    std::string out;
    const PngWriter append = [&out](const char* data, size_t n) {
        out.append(data, n);
        return true;
    };
    // The refusal text can stay empty because `append` never returns false.
    if (Status s = encode_png_rows(img, alpha, append, {}); !s) return Error{s.error()};
    return out;
}

}  // namespace

Result<std::string> encode_png(RgbaView img) { return encode_png_string(img, true); }
Result<std::string> encode_png_rgb(RgbaView img) { return encode_png_string(img, false); }
Status write_png(RgbaView img, const PngWriter& write, const std::string& refusal) {
    return encode_png_rows(img, true, write, refusal);
}

namespace {

bool decodable_size(uint64_t w, uint64_t h) {
    // The sides are bounded before they are multiplied, so the product is at most 2^30 and cannot
    // overflow. 32768 x 1024 is exactly 2^25 pixels and passes; 32768 x 1025 does not, although
    // both sides are allowed.
    return w > 0 && h > 0 && w <= 32768 && h <= 32768 && w * h <= kMaxDecodedPixels;
}

}  // namespace

Result<RgbaImage> decode_png(std::string_view bytes) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return make_error("not a PNG picture");
    // A cursor over the caller's bytes. pos never passes data.size(), so the subtraction in the
    // read callback cannot wrap.
    struct Reader {
        std::string_view data;
        size_t pos = 0;
    } reader{bytes, 0};
    std::string err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_fn, png_warn_fn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return make_error("PNG decoder unavailable");
    }
    // Declared before setjmp so a longjmp back leaves them in a known state.
    std::vector<uint8_t> px;
    std::vector<png_bytep> rows;
    // Every png_error below ends here, including those this function raises itself for a bad size
    // or row layout, so the structs are freed in one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return make_error("PNG decode failed: " + err);
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->data.size() - r->pos < n) png_error(p, "truncated data");
        std::memcpy(out, r->data.data() + r->pos, n);
        r->pos += n;
    });
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Must come before the resize of px, which is sized from these header values.
    if (!decodable_size(w, h)) png_error(png, "unsupported picture size");
    // These transformations bring every stored format to 8-bit RGBA: expand turns palette and
    // low-depth grey into full bytes and transparency entries into alpha, strip_16 halves 16-bit
    // samples, and grey becomes RGB. add_alpha supplies 255 where the file has no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below assume four bytes a pixel. If the transformations left any other
    // layout, libpng would write rows of a different length than the buffer was cut for.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected row layout");
    px.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = px.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixel data still fails to decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return RgbaImage::from_bytes(static_cast<int>(w), static_cast<int>(h), std::move(px));
}

// JPEG -----------------------------------------------------------------------

namespace {
// Frees the TurboJPEG handle on every return path; unique_ptr does not call it for a null handle.
struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;
}  // namespace

RgbaImage packed_copy(RgbaView view) {
    if (view.empty()) return {};
    RgbaImage out(static_cast<int>(view.width), static_cast<int>(view.height));
    // Copies row by row because the view's stride may be larger than its width times 4.
    for (uint32_t y = 0; y < view.height; ++y)
        std::memcpy(out.data() + y * out.stride(), view.pixel(0, y), out.stride());
    return out;
}

Result<std::string> encode_jpeg(const RgbaImage& img, int quality) { return encode_jpeg(RgbaView(img), quality); }

Result<std::string> encode_jpeg(RgbaView img, int quality) {
    if (img.empty()) return make_error("cannot encode an empty picture");
    TjHandle tj(tjInitCompress());
    if (!tj) return make_error("JPEG encoder unavailable");
    // A null buffer makes TurboJPEG allocate the output itself, so it must be released with
    // tjFree, on the error path as well.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    int rc = tjCompress2(tj.get(), img.px, w, static_cast<int>(img.stride), h, TJPF_RGBA, &buf, &size, TJSAMP_420, std::clamp(quality, 1, 100),
                         TJFLAG_FASTDCT);
    if (rc != 0) {
        std::string e = tjGetErrorStr2(tj.get());
        tjFree(buf);
        return make_error("JPEG encode failed: " + e);
    }
    std::string out(reinterpret_cast<char*>(buf), size);
    tjFree(buf);
    return out;
}

Result<RgbaImage> decode_jpeg(std::string_view bytes) {
    TjHandle tj(tjInitDecompress());
    if (!tj) return make_error("JPEG decoder unavailable");
    int w = 0, h = 0, sub = 0, cs = 0;
    auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    // Only the header is read here, which gives the size to check before the pixel buffer is
    // allocated.
    if (tjDecompressHeader3(tj.get(), src, static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &cs) != 0)
        return make_error(std::string("not a JPEG picture: ") + tjGetErrorStr2(tj.get()));
    if (w <= 0 || h <= 0 || !decodable_size(static_cast<uint64_t>(w), static_cast<uint64_t>(h)))
        return make_error("unsupported picture size");
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    // A progressive file of thousands of scans would take minutes: such a file is refused.
    if (tjDecompress2(tj.get(), src, static_cast<unsigned long>(bytes.size()), px.data(), w, w * 4, h, TJPF_RGBA,
                      TJFLAG_FASTDCT | TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj.get()) == TJERR_FATAL)
        return make_error(std::string("JPEG decode failed: ") + tjGetErrorStr2(tj.get()));
    // Only a fatal error is refused above. After a mere warning, as for slightly damaged data, the
    // pixels TurboJPEG produced are returned.
    return RgbaImage::from_bytes(w, h, std::move(px));
}

Result<RgbaImage> decode_image(std::string_view bytes) {
    if (bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0)
        return decode_png(bytes);
    // The first two bytes are enough to choose the JPEG decoder, which judges the rest. The size
    // test keeps the indexing in range for short input.
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8)
        return decode_jpeg(bytes);
    return make_error("unknown picture format");
}

std::string png_data_url(std::string_view png_bytes) { return "data:image/png;base64," + base64_encode(png_bytes); }

ScaledSize scaled_to_width(uint32_t width, uint32_t height, uint32_t max_width) {
    // A max_width of 0 means no limit, and a width of 0 must not reach the division.
    if (width <= max_width || max_width == 0 || width == 0) return {width, height};
    // 1920 x 1080 under 1280 gives 1280 * 1080 / 1920 = 720. A 4000 x 1 strip under 100 gives
    // 0.025, which rounds to 0 and is then raised to 1 so the picture does not vanish.
    const double scaled_h = std::round(static_cast<double>(max_width) * height / width);
    return {max_width, std::max<uint32_t>(1, static_cast<uint32_t>(scaled_h))};
}

Result<std::string> encode_scaled_jpeg(RgbaView img, uint32_t max_width, int quality) {
    const ScaledSize size = scaled_to_width(img.width, img.height, max_width);
    // An empty picture goes on to encode_jpeg so the caller gets its error text; the resampler
    // would only return another empty picture.
    if (img.empty() || size.width == img.width) return encode_jpeg(img, quality);
    return encode_jpeg(resize_triangle(img, static_cast<int>(size.width), static_cast<int>(size.height)), quality);
}

Result<std::string> picture_data_url(RgbaView img, uint32_t max_width, int quality) {
    Result<std::string> jpeg = encode_scaled_jpeg(img, max_width, quality);
    if (!jpeg) return make_error(jpeg.error());
    return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

// Resamplers -----------------------------------------------------------------

RgbaImage resize_nearest(const RgbaImage& img, int w, int h) {
    if (w < 1 || h < 1 || img.empty()) return {};
    RgbaImage out(w, h);
    for (int y = 0; y < h; ++y) {
        // Rounds down, so the index stays below the source height. Going from 5 rows to 2 takes
        // rows 0 and 5/2 = 2. The 64-bit product keeps large sizes from overflowing int.
        int sy = static_cast<int>((static_cast<int64_t>(y) * img.height()) / h);
        const uint8_t* srow = img.data() + static_cast<size_t>(sy) * img.stride();
        uint8_t* drow = out.data() + static_cast<size_t>(y) * out.stride();
        for (int x = 0; x < w; ++x) {
            int sx = static_cast<int>((static_cast<int64_t>(x) * img.width()) / w);
            std::memcpy(drow + x * 4, srow + sx * 4, 4);
        }
    }
    return out;
}

RgbaImage resize_bilinear(const RgbaImage& img, int w, int h) {
    if (w < 1 || h < 1 || img.empty()) return {};
    RgbaImage out(w, h);
    const double sx = static_cast<double>(img.width()) / w, sy = static_cast<double>(img.height()) / h;
    for (int y = 0; y < h; ++y) {
        // Maps pixel centres, not corners: shrinking 4 to 2, target 0 lies at 0.5*2 - 0.5 = 0.5,
        // halfway between source rows 0 and 1. Enlarging puts the first centres below 0, hence the
        // lower bound.
        double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
        int y0 = std::min(static_cast<int>(fy), img.height() - 1);
        // On the last row both neighbours are the same row, so the blend gives that row's value.
        int y1 = std::min(y0 + 1, img.height() - 1);
        double ty = fy - y0;
        for (int x = 0; x < w; ++x) {
            double fx = std::max(0.0, (x + 0.5) * sx - 0.5);
            int x0 = std::min(static_cast<int>(fx), img.width() - 1);
            int x1 = std::min(x0 + 1, img.width() - 1);
            double tx = fx - x0;
            const uint8_t* a = img.data() + (static_cast<size_t>(y0) * img.width() + x0) * 4;
            const uint8_t* b = img.data() + (static_cast<size_t>(y0) * img.width() + x1) * 4;
            const uint8_t* c = img.data() + (static_cast<size_t>(y1) * img.width() + x0) * 4;
            const uint8_t* d = img.data() + (static_cast<size_t>(y1) * img.width() + x1) * 4;
            uint8_t* o = out.data() + (static_cast<size_t>(y) * w + x) * 4;
            for (int k = 0; k < 4; ++k) {
                double top = a[k] + (b[k] - a[k]) * tx, bot = c[k] + (d[k] - c[k]) * tx;
                o[k] = static_cast<uint8_t>(std::lround(top + (bot - top) * ty));
            }
        }
    }
    return out;
}

RgbaImage resize_area(const RgbaImage& img, int w, int h) {
    if (w < 1 || h < 1 || img.empty()) return {};
    // Averaging needs both sides to shrink; if either does not, both axes are interpolated.
    if (w >= img.width() || h >= img.height()) return resize_bilinear(img, w, h);
    RgbaImage out(w, h);
    std::vector<uint32_t> acc(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        // Each range ends where the next begins, so every source row is counted once: 5 rows to 2
        // gives rows 0-1 and 2-4.
        int y0 = static_cast<int>(static_cast<int64_t>(y) * img.height() / h);
        int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * img.height() / h));
        std::fill(acc.begin(), acc.end(), 0);
        std::vector<uint32_t> cnt(static_cast<size_t>(w), 0);
        for (int sy = y0; sy < y1; ++sy) {
            const uint8_t* row = img.data() + static_cast<size_t>(sy) * img.stride();
            for (int x = 0; x < w; ++x) {
                int x0 = static_cast<int>(static_cast<int64_t>(x) * img.width() / w);
                int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * img.width() / w));
                uint32_t* a = &acc[static_cast<size_t>(x) * 4];
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = row + sx * 4;
                    a[0] += p[0]; a[1] += p[1]; a[2] += p[2]; a[3] += p[3];
                }
                cnt[static_cast<size_t>(x)] += static_cast<uint32_t>(x1 - x0);
            }
        }
        uint8_t* o = out.data() + static_cast<size_t>(y) * out.stride();
        for (int x = 0; x < w; ++x) {
            uint32_t n = cnt[static_cast<size_t>(x)];
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3 for
            // 2.5.
            for (int k = 0; k < 4; ++k) o[x * 4 + k] = static_cast<uint8_t>((acc[static_cast<size_t>(x) * 4 + k] + n / 2) / n);
        }
    }
    return out;
}

namespace {

constexpr float kPi = 3.14159265358979f;

float sinc(float x) {
    if (x == 0.0f) return 1.0f;
    const float a = kPi * x;
    return std::sin(a) / a;
}

// The kernel's support (in source pixels at scale 1) and its weight at a distance.
float filter_support(ResizeFilter f) {
    switch (f) {
        case ResizeFilter::Triangle: return 1.0f;
        case ResizeFilter::CatmullRom: return 2.0f;
        case ResizeFilter::Lanczos3: return 3.0f;
    }
    return 1.0f;
}

// Expects a distance d of at least 0. Catmull-Rom gives 0.5625 at 0.5 and -0.0625 at 1.5; such
// negative weights can push a sum outside 0-255, which is why to_byte clamps.
float filter_weight(ResizeFilter f, float d) {
    switch (f) {
        case ResizeFilter::Triangle: return d < 1.0f ? 1.0f - d : 0.0f;
        case ResizeFilter::CatmullRom:  // the cubic with B = 0, C = 1/2
            if (d < 1.0f) return (1.5f * d - 2.5f) * d * d + 1.0f;
            if (d < 2.0f) return ((-0.5f * d + 2.5f) * d - 4.0f) * d + 2.0f;
            return 0.0f;
        case ResizeFilter::Lanczos3: return d < 3.0f ? sinc(d) * sinc(d / 3.0f) : 0.0f;
    }
    return 0.0f;
}

// Tap weights of one axis: for each target index its first source index, its
// number of taps and where its normalised weights start. Taps past the
// picture's edge are dropped and the rest renormalised.
struct AxisTaps {
    std::vector<int> first, count;
    std::vector<size_t> offset;
    std::vector<float> weights;
};

// Shrinking 4 to 2 with the triangle: ratio 2, support 2, and target 0 has its centre at 1. The
// range -1 to 3 is cut to pixels 0, 1, 2 at distances 0.25, 0.25, 0.75, weighing 0.75, 0.75, 0.25.
// Divided by their sum 1.75 they become about 0.43, 0.43, 0.14.
AxisTaps axis_taps(ResizeFilter f, int in, int out) {
    AxisTaps t;
    t.first.resize(static_cast<size_t>(out));
    t.count.resize(static_cast<size_t>(out));
    t.offset.resize(static_cast<size_t>(out));
    const float ratio = static_cast<float>(in) / static_cast<float>(out);
    const float sratio = std::max(ratio, 1.0f);
    const float support = filter_support(f) * sratio;  // widened when shrinking
    for (int o = 0; o < out; ++o) {
        const float centre = (static_cast<float>(o) + 0.5f) * ratio;
        int left = std::clamp(static_cast<int>(std::floor(centre - support)), 0, in - 1);
        // The lower bound left + 1 guarantees at least one tap for each target.
        int right = std::clamp(static_cast<int>(std::ceil(centre + support)), left + 1, in);
        const size_t start = t.weights.size();
        float sum = 0;
        for (int i = left; i < right; ++i) {
            // `centre` is measured from the picture's edge, where pixel i has its middle at i +
            // 0.5, so 0.5 is taken off before comparing with i. Dividing by sratio stretches the
            // kernel when shrinking.
            float k = filter_weight(f, std::fabs((static_cast<float>(i) - (centre - 0.5f)) / sratio));
            t.weights.push_back(k);
            sum += k;
        }
        // Taken only after the pushes, which may move the vector's storage. For the same reason
        // the table keeps offsets, not pointers.
        float* w = t.weights.data() + start;
        const size_t n = static_cast<size_t>(right - left);
        if (std::fabs(sum) < 1e-6f) {  // no weight left at an edge: keep the nearest pixel
            std::fill(w, w + n, 0.0f);
            w[static_cast<size_t>(std::clamp(static_cast<int>(centre), left, right - 1) - left)] = 1.0f;
        } else {
            for (size_t i = 0; i < n; ++i) w[i] /= sum;
        }
        t.first[static_cast<size_t>(o)] = left;
        t.count[static_cast<size_t>(o)] = right - left;
        t.offset[static_cast<size_t>(o)] = start;
    }
    return t;
}

// lround of the value, clamped to a byte (clamping first gives the same result).
uint8_t to_byte(float v) {
    // Works in double because the float just below 0.5 plus 0.5f would round up to 1, turning a
    // value that belongs to 0 into 1.
    const double c = std::clamp(static_cast<double>(v), 0.0, 255.0);
    return static_cast<uint8_t>(static_cast<int>(c + 0.5));
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& img, int w, int h) { return resize_filtered(img, w, h, ResizeFilter::Triangle); }
RgbaImage resize_triangle(RgbaView img, int w, int h) { return resize_filtered(img, w, h, ResizeFilter::Triangle); }

namespace {

// Sixteen bytes a step: converted one by one, the bytes cost a quarter of the resize.
void bytes_to_floats(const uint8_t* in, float* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        // The loads and stores are the unaligned kind, as a row may start at any address.
        // Interleaving with zero widens bytes to 16 and then 32 bits without changing their
        // values, which gives four groups of four floats.
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#endif
    // Finishes the last bytes that do not fill a step of sixteen, or converts them all where SSE2
    // is absent.
    for (; i < n; ++i) out[i] = in[i];
}

}  // namespace

RgbaImage resize_filtered(RgbaView img, int w, int h, ResizeFilter filter) {
    if (w < 1 || h < 1 || img.empty()) return {};
    const int iw = static_cast<int>(img.width), ih = static_cast<int>(img.height);
    const AxisTaps tx = axis_taps(filter, iw, w), ty = axis_taps(filter, ih, h);
    const size_t out_row = static_cast<size_t>(w) * 4;

    // Horizontally filtered source rows, kept in a ring just large enough for
    // one target row's taps: the tap ranges only move down, so a row that
    // leaves the ring is never needed again, and a tall picture needs no
    // picture-sized buffer between the passes.
    const size_t ring_rows = static_cast<size_t>(*std::max_element(ty.count.begin(), ty.count.end()));
    std::vector<float> ring(ring_rows * out_row);
    // -1 matches no source row, so each slot counts as unfilled at first.
    std::vector<int> ring_source(ring_rows, -1);
    std::vector<float> src(static_cast<size_t>(iw) * 4);
    // Returns source row sy filtered to the target width, computing it only if the ring does not
    // hold it yet. The pointer stays good until a row that maps to the same slot is asked for.
    auto filtered_row = [&](int sy) -> const float* {
        // With 3 slots, source rows 4, 5, 6 land in slots 1, 2, 0. One target row uses at most
        // ring_rows consecutive rows, so they never displace each other.
        const size_t slot = static_cast<size_t>(sy) % ring_rows;
        float* m = &ring[slot * out_row];
        if (ring_source[slot] == sy) return m;
        ring_source[slot] = sy;
        const uint8_t* row = img.pixel(0, static_cast<uint32_t>(sy));
        bytes_to_floats(row, src.data(), src.size());
        for (int x = 0; x < w; ++x) {
            const size_t xi = static_cast<size_t>(x);
            const float* wt = tx.weights.data() + tx.offset[xi];
            const float* p = src.data() + static_cast<size_t>(tx.first[xi]) * 4;
            // The sums stay unrounded floats, negative or above 255 if the kernel makes them so;
            // rounding happens once, after the vertical pass.
            float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (int i = 0; i < tx.count[xi]; ++i, p += 4) {
                a0 += wt[i] * p[0];
                a1 += wt[i] * p[1];
                a2 += wt[i] * p[2];
                a3 += wt[i] * p[3];
            }
            m[xi * 4] = a0;
            m[xi * 4 + 1] = a1;
            m[xi * 4 + 2] = a2;
            m[xi * 4 + 3] = a3;
        }
        return m;
    };

    // Each target sums its taps in order, whatever the loop order.
    RgbaImage out(w, h);
    std::vector<float> acc(out_row);
    for (int y = 0; y < h; ++y) {
        const size_t yi = static_cast<size_t>(y);
        // The first tap sets the sums (0 + x is x), sparing a pass that only clears them.
        for (int i = 0; i < ty.count[yi]; ++i) {
            // All values of a row share one vertical weight, so the pass runs over whole rows
            // without regard to channels.
            const float wt = ty.weights[ty.offset[yi] + static_cast<size_t>(i)];
            const float* m = filtered_row(ty.first[yi] + i);
            if (i == 0)
                for (size_t j = 0; j < out_row; ++j) acc[j] = wt * m[j];
            else
                for (size_t j = 0; j < out_row; ++j) acc[j] += wt * m[j];
        }
        if (ty.count[yi] == 0) std::fill(acc.begin(), acc.end(), 0.0f);
        uint8_t* o = out.data() + yi * out.stride();
        for (size_t j = 0; j < out_row; ++j) o[j] = to_byte(acc[j]);
    }
    return out;
}

}  // namespace quorin
