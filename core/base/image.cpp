#include "core/base/image.h"

#include "core/base/base64.h"

#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace quorin {

PixelRect PixelRect::intersect(const PixelRect& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

RgbaImage::RgbaImage(int w, int h, Rgba fill) : w_(std::max(w, 0)), h_(std::max(h, 0)) {
    px_.resize(static_cast<size_t>(w_) * h_ * 4);
    for (size_t i = 0; i < px_.size(); i += 4) {
        px_[i] = fill.r; px_[i + 1] = fill.g; px_[i + 2] = fill.b; px_[i + 3] = fill.a;
    }
}

RgbaImage RgbaImage::from_bytes(int w, int h, std::vector<uint8_t> rgba) {
    if (w < 0 || h < 0 || rgba.size() != static_cast<size_t>(w) * h * 4)
        throw std::invalid_argument("RGBA buffer size does not match the picture size");
    RgbaImage img;
    img.w_ = w;
    img.h_ = h;
    img.px_ = std::move(rgba);
    return img;
}

Rgba RgbaImage::at_clamped(int x, int y) const {
    if (empty()) return {0, 0, 0, 0};
    return at(std::clamp(x, 0, w_ - 1), std::clamp(y, 0, h_ - 1));
}

void RgbaImage::fill_rect(PixelRect r, Rgba c) {
    r = r.intersect({0, 0, w_, h_});
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) set(x, y, c);
}

RgbaImage RgbaImage::crop(PixelRect r) const {
    r = r.intersect({0, 0, w_, h_});
    if (r.empty()) return {};
    std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * 4);
    for (int y = 0; y < r.h; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * r.w * 4], &px_[(static_cast<size_t>(r.y + y) * w_ + r.x) * 4],
                    static_cast<size_t>(r.w) * 4);
    return RgbaImage::from_bytes(r.w, r.h, std::move(out));
}

// PNG ------------------------------------------------------------------------

namespace {

void png_error_fn(png_structp p, png_const_charp msg) {
    auto* err = static_cast<std::string*>(png_get_error_ptr(p));
    *err = msg;
    png_longjmp(p, 1);
}
void png_warn_fn(png_structp, png_const_charp) {}

}  // namespace

Result<std::string> encode_png(const RgbaImage& img) {
    if (img.empty()) return make_error("cannot encode an empty picture");
    std::string out;
    std::string err;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_error_fn, png_warn_fn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return make_error("PNG encoder unavailable");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return make_error("PNG encode failed: " + err);
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width()), static_cast<png_uint_32>(img.height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: these pictures are written per frame, not archived.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < img.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(img.data() + static_cast<size_t>(y) * img.stride()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

bool decodable_size(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= 32768 && h <= 32768 && w * h <= kMaxDecodedPixels;
}

}  // namespace

Result<RgbaImage> decode_png(std::string_view bytes) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return make_error("not a PNG picture");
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
    if (!decodable_size(w, h)) png_error(png, "unsupported picture size");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected row layout");
    px.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = px.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return RgbaImage::from_bytes(static_cast<int>(w), static_cast<int>(h), std::move(px));
}

// JPEG -----------------------------------------------------------------------

namespace {
struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;
}  // namespace

Result<std::string> encode_jpeg(const RgbaImage& img, int quality) { return encode_jpeg(RgbaView(img), quality); }

Result<std::string> encode_jpeg(RgbaView img, int quality) {
    if (img.empty()) return make_error("cannot encode an empty picture");
    TjHandle tj(tjInitCompress());
    if (!tj) return make_error("JPEG encoder unavailable");
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    int rc = tjCompress2(tj.get(), img.px, w, w * 4, h, TJPF_RGBA, &buf, &size, TJSAMP_420, std::clamp(quality, 1, 100),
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
    return RgbaImage::from_bytes(w, h, std::move(px));
}

Result<RgbaImage> decode_image(std::string_view bytes) {
    if (bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0)
        return decode_png(bytes);
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8)
        return decode_jpeg(bytes);
    return make_error("unknown picture format");
}

std::string png_data_url(std::string_view png_bytes) { return "data:image/png;base64," + base64_encode(png_bytes); }

Result<std::string> picture_data_url(RgbaView img, uint32_t max_width, int quality) {
    Result<std::string> jpeg = make_error("");
    if (img.width > max_width && max_width > 0 && !img.empty()) {
        const double scaled_h = std::round(static_cast<double>(max_width) * img.height / img.width);
        const int h = std::max(1, static_cast<int>(scaled_h));
        const size_t n = static_cast<size_t>(img.width) * img.height * 4;
        RgbaImage whole = RgbaImage::from_bytes(static_cast<int>(img.width), static_cast<int>(img.height),
                                                std::vector<uint8_t>(img.px, img.px + n));
        jpeg = encode_jpeg(resize_triangle(whole, static_cast<int>(max_width), h), quality);
    } else {
        jpeg = encode_jpeg(img, quality);
    }
    if (!jpeg) return make_error(jpeg.error());
    return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

// Resamplers -----------------------------------------------------------------

RgbaImage resize_nearest(const RgbaImage& img, int w, int h) {
    if (w < 1 || h < 1 || img.empty()) return {};
    RgbaImage out(w, h);
    for (int y = 0; y < h; ++y) {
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
        double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
        int y0 = std::min(static_cast<int>(fy), img.height() - 1);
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
    if (w >= img.width() || h >= img.height()) return resize_bilinear(img, w, h);
    RgbaImage out(w, h);
    std::vector<uint32_t> acc(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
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
            for (int k = 0; k < 4; ++k) o[x * 4 + k] = static_cast<uint8_t>((acc[static_cast<size_t>(x) * 4 + k] + n / 2) / n);
        }
    }
    return out;
}

namespace {

// Tap weights of one axis of the triangle filter: for each target index the first
// source index and its normalised weights.
struct AxisTaps {
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

AxisTaps triangle_taps(int in, int out) {
    AxisTaps t;
    t.first.resize(static_cast<size_t>(out));
    t.weights.resize(static_cast<size_t>(out));
    const float ratio = static_cast<float>(in) / static_cast<float>(out);
    const float sratio = std::max(ratio, 1.0f);
    const float support = sratio;  // the tent's support of 1, widened when shrinking
    for (int o = 0; o < out; ++o) {
        const float centre = (static_cast<float>(o) + 0.5f) * ratio;
        int left = std::clamp(static_cast<int>(std::floor(centre - support)), 0, in - 1);
        int right = std::clamp(static_cast<int>(std::ceil(centre + support)), left + 1, in);
        auto& w = t.weights[static_cast<size_t>(o)];
        float sum = 0;
        for (int i = left; i < right; ++i) {
            float d = std::fabs((static_cast<float>(i) - (centre - 0.5f)) / sratio);
            float k = d < 1.0f ? 1.0f - d : 0.0f;
            w.push_back(k);
            sum += k;
        }
        if (sum <= 0) {  // cannot happen with a support of at least 1; keep the nearest pixel
            std::fill(w.begin(), w.end(), 0.0f);
            w[static_cast<size_t>(std::clamp(static_cast<int>(centre), left, right - 1) - left)] = 1.0f;
        } else {
            for (float& k : w) k /= sum;
        }
        t.first[static_cast<size_t>(o)] = left;
    }
    return t;
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& img, int w, int h) {
    if (w < 1 || h < 1 || img.empty()) return {};
    const AxisTaps tx = triangle_taps(img.width(), w), ty = triangle_taps(img.height(), h);
    // Horizontal pass into floats, then vertical pass with rounding.
    std::vector<float> mid(static_cast<size_t>(w) * img.height() * 4, 0.0f);
    for (int y = 0; y < img.height(); ++y) {
        const uint8_t* row = img.data() + static_cast<size_t>(y) * img.stride();
        float* m = &mid[static_cast<size_t>(y) * w * 4];
        for (int x = 0; x < w; ++x) {
            const auto& wt = tx.weights[static_cast<size_t>(x)];
            const uint8_t* p = row + static_cast<size_t>(tx.first[static_cast<size_t>(x)]) * 4;
            float acc[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < wt.size(); ++i)
                for (int k = 0; k < 4; ++k) acc[k] += wt[i] * p[i * 4 + k];
            for (int k = 0; k < 4; ++k) m[x * 4 + k] = acc[k];
        }
    }
    RgbaImage out(w, h);
    for (int y = 0; y < h; ++y) {
        const auto& wt = ty.weights[static_cast<size_t>(y)];
        const int y0 = ty.first[static_cast<size_t>(y)];
        uint8_t* o = out.data() + static_cast<size_t>(y) * out.stride();
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < wt.size(); ++i) {
                const float* m = &mid[(static_cast<size_t>(y0) + i) * w * 4 + static_cast<size_t>(x) * 4];
                for (int k = 0; k < 4; ++k) acc[k] += wt[i] * m[k];
            }
            for (int k = 0; k < 4; ++k) o[x * 4 + k] = static_cast<uint8_t>(std::clamp(std::lround(acc[k]), 0L, 255L));
        }
    }
    return out;
}

}  // namespace quorin
