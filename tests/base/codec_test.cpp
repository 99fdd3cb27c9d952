/*
 * Tests base64, the PNG and JPEG codecs, reading a picture's size from its header, cropping and
 * views, and the resize filters. Most cases build a small synthetic picture, send it through one
 * or two functions and compare pixels with values worked out by hand or with a second route to the
 * same result. Lossless paths are compared exactly and JPEG within a tolerance. Broken, truncated,
 * oversized and empty inputs are checked next to the good ones.
 */
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/base/picture_header.h"
#include "core/base/image.h"

namespace quorin {
namespace {

// Each channel follows its own formula, so swapped axes, swapped channels or a shifted row change
// the result. Alpha varies too, which shows whether a codec keeps it. Values wrap at 256: at x =
// 37 red is 259 - 256 = 3.
RgbaImage pattern(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set(x, y, {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13), static_cast<uint8_t>(x ^ y),
                           static_cast<uint8_t>(255 - x)});
    return img;
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> v[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (auto [plain, enc] : v) {
        EXPECT_EQ(base64_encode(plain), enc);
        EXPECT_EQ(base64_decode(enc), std::optional<std::string>(plain));
    }
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once.
    std::string bin("\x00\xff\xfe", 3);
    EXPECT_EQ(base64_decode(base64_encode(bin)), bin);
}

TEST(Base64, StrictDecodingRefuses) {
    // Covers padding that is short, missing, excessive, in front or in the middle, as well as
    // whitespace, a foreign character and two encodings joined together. Each must be refused as a
    // whole, not decoded up to the fault.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm 9v", "Zg==Zg==", "Zm9v!A==", "=Zm9", "Zm=v"})
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

TEST(Png, RoundTripKeepsEveryPixel) {
    // Odd, unequal sides catch mixed-up width and height and any reliance on even rows.
    RgbaImage img = pattern(37, 19);
    auto png = encode_png(img);
    ASSERT_TRUE(png);
    auto back = decode_png(*png);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, img);
    // The general decoder must recognise the format from the bytes alone and give the same pixels.
    auto any = decode_image(*png);
    ASSERT_TRUE(any);
    EXPECT_EQ(*any, img);
}

TEST(Png, BadInputGivesAnError) {
    auto png = encode_png(pattern(20, 20));
    ASSERT_TRUE(png);
    // Cut in the middle, so the signature and header are fine but the picture data ends early.
    EXPECT_FALSE(decode_png(png->substr(0, png->size() / 2)));
    EXPECT_FALSE(decode_png("not a png"));
    EXPECT_FALSE(decode_image("GIF89a...."));
    // An empty picture has nothing to encode and must fail rather than give a file of size 0x0.
    EXPECT_FALSE(encode_png(RgbaImage()));
}

TEST(PictureFileSize, ReadsTheHeaderOnly) {
    // In a PNG the signature takes 8 bytes, the first chunk's length and type 4 each, then width
    // and height 4 each: 24 in all. That is why 24 bytes are enough below, while 23 cut off the
    // last byte of the height.
    const std::string png = *encode_png(pattern(37, 19));
    const std::string jpg = *encode_jpeg(RgbaImage(64, 32), 90);
    struct Case {
        std::string bytes;
        std::optional<PictureSize> size;
    } cases[] = {
        {png, PictureSize{37, 19}},
        {png.substr(0, 24), PictureSize{37, 19}},  // enough for the size, not for the picture
        {png.substr(0, 23), std::nullopt},
        {jpg, PictureSize{64, 32}},
        {"GIF89a....", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(picture_file_size(c.bytes), c.size) << c.bytes.size();
}

// A PNG signature, an IHDR chunk naming the size and an empty IDAT chunk (the
// header is read up to the first IDAT), nothing more.
std::string png_header(uint32_t w, uint32_t h) {
    // PNG stores numbers with the high byte first: 37 becomes 00 00 00 25 in hex.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Takes the four type letters and the data as one string, because the checksum covers both.
    auto chunk = [&](const std::string& type_and_data) {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : type_and_data) {
            crc ^= c;
            // One bit of the reflected CRC-32 at a time: 0 - (crc & 1) is all ones when the low
            // bit is set and zero otherwise, so the polynomial is mixed in only when needed,
            // without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        // The length field leaves out the four type letters: IHDR passes 4 + 4 + 4 + 5 = 17 bytes
        // and is written as 13.
        return be32(static_cast<uint32_t>(type_and_data.size() - 4)) + type_and_data + be32(~crc);
    };
    // The explicit lengths 8 and 5 keep every byte, as the IHDR tail contains zeros that would cut
    // a plain literal short.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5)) + chunk("IDAT");
}

// A few bytes of header once made the decoders allocate and clear gigabytes
// (31240 x 16392 from 25 bytes): sizes past the bound are refused first.
TEST(Decoders, HeadersNamingHugePicturesAreRefused) {
    // The size must be refused through the direct decoder and the general one, with the same text.
    const std::string jpeg = base64_decode("/9j/wgALCEAIeggBARGh/9oACAEBAAD/Ow==").value();
    EXPECT_EQ(decode_jpeg(jpeg).error(), "unsupported picture size");
    EXPECT_EQ(decode_image(jpeg).error(), "unsupported picture size");
    // The first size is 36 million pixels with moderate sides. The other two have few pixels but
    // one very long side, so a check on the area alone would let them through.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{6000, 6000}, {32769, 1}, {1, 40000}}) {
        EXPECT_EQ(decode_png(png_header(w, h)).error(), "PNG decode failed: unsupported picture size") << w << "x" << h;
    }
    // Within the bound the header is taken and the missing rows are the error.
    EXPECT_EQ(decode_png(png_header(64, 64)).error(), "PNG decode failed: truncated data");
}

TEST(Jpeg, RoundTripIsClose) {
    // A flat colour leaves JPEG little to lose, so a tolerance of 4 per channel is enough. JPEG
    // stores no alpha, so the decoded picture must be opaque.
    RgbaImage img(64, 32, {200, 40, 90, 255});
    auto jpg = encode_jpeg(img, 90);
    ASSERT_TRUE(jpg);
    auto back = decode_jpeg(*jpg);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->width(), 64);
    ASSERT_EQ(back->height(), 32);
    Rgba c = back->at(10, 10);
    EXPECT_NEAR(c.r, 200, 4);
    EXPECT_NEAR(c.g, 40, 4);
    EXPECT_NEAR(c.b, 90, 4);
    EXPECT_EQ(c.a, 255);
    // Starts with the right marker, so the failure has to come from the decoder itself and not
    // from a check of the first bytes.
    EXPECT_FALSE(decode_jpeg("\xff\xd8garbage"));
}

TEST(Image, CropClipsAndCopies) {
    RgbaImage img = pattern(10, 8);
    // Asks for 10x10 at (7, 5) in a 10x8 picture; only 10 - 7 = 3 columns and 8 - 5 = 3 rows
    // remain.
    RgbaImage c = img.crop({7, 5, 10, 10});
    ASSERT_EQ(c.width(), 3);
    ASSERT_EQ(c.height(), 3);
    EXPECT_EQ(c.at(0, 0), img.at(7, 5));
    EXPECT_EQ(c.at(2, 2), img.at(9, 7));
    EXPECT_TRUE(img.crop({20, 20, 5, 5}).empty());
    // Runs from -5 to -2 on both axes, so it ends before the picture starts and nothing is left.
    EXPECT_TRUE(img.crop({-5, -5, 3, 3}).empty());
    // Each coordinate is clamped on its own: x = -3 becomes 0 and y = 100 becomes the last row, 7.
    EXPECT_EQ(img.at_clamped(-3, 100), img.at(0, 7));
    EXPECT_EQ(RgbaImage().at_clamped(0, 0), (Rgba{0, 0, 0, 0}));
}

// A part of a picture reads as its crop does, without a copy, for the readers
// that go row by row and for the encoders.
TEST(Image, PartOfAPictureReadsAsItsCrop) {
    const RgbaImage img = pattern(40, 24);
    // The whole picture, a part with pixels left over on every side, and the single last pixel.
    for (const PixelRect r : {PixelRect{0, 0, 40, 24}, PixelRect{5, 3, 17, 9}, PixelRect{39, 23, 1, 1}}) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h));
        const RgbaImage crop = img.crop(r);
        const RgbaView part = RgbaView(img).part(r);
        // Rows follow each other without a gap only when the part is as wide as the picture.
        EXPECT_EQ(part.packed(), r.w == 40);
        EXPECT_EQ(packed_copy(part), crop);
        // The files must match byte for byte, which fails if an encoder takes the part's width for
        // the distance between rows.
        EXPECT_EQ(*encode_png(part), *encode_png(crop));
        EXPECT_EQ(*encode_jpeg(part, 80), *encode_jpeg(crop, 80));
    }
    EXPECT_TRUE(packed_copy(RgbaView()).empty());
}

TEST(Resample, SizesAndAverages) {
    // 4x2 picture: left half black, right half white; halving averages each 2x2 block.
    RgbaImage img(4, 2, {0, 0, 0, 255});
    img.fill_rect({2, 0, 2, 2}, {255, 255, 255, 255});
    RgbaImage a = resize_area(img, 2, 1);
    ASSERT_EQ(a.width(), 2);
    EXPECT_EQ(a.at(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(a.at(1, 0), (Rgba{255, 255, 255, 255}));
    // Four black and four white pixels average 127.5, so rounding to either side is accepted.
    RgbaImage q = resize_area(img, 1, 1);
    EXPECT_NEAR(q.at(0, 0).r, 128, 1);
    RgbaImage n = resize_nearest(img, 8, 4);
    // The far corner must map to the last source pixel and not past it.
    EXPECT_EQ(n.at(7, 3), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(n.at(0, 0), (Rgba{0, 0, 0, 255}));
    RgbaImage b = resize_bilinear(img, 8, 4);
    EXPECT_EQ(b.width(), 8);
    EXPECT_EQ(b.at(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(resize_area(img, 0, 5).empty());
    EXPECT_TRUE(resize_bilinear(RgbaImage(), 5, 5).empty());
}

TEST(Resample, TriangleFilterWeights) {
    auto row = [](std::initializer_list<int> v) {
        RgbaImage img(static_cast<int>(v.size()), 1);
        int x = 0;
        // Blue runs against red, and alpha equals red. Filtering that weighted colours by alpha
        // would change the results below.
        for (int g : v) img.set(x++, 0, {static_cast<uint8_t>(g), 0, static_cast<uint8_t>(255 - g), static_cast<uint8_t>(g)});
        return img;
    };
    auto reds = [](const RgbaImage& img) {
        std::vector<int> r;
        for (int x = 0; x < img.width(); ++x) r.push_back(img.at(x, 0).r);
        return r;
    };
    // Shrinking by 2 widens the tent to 2 source pixels: weights 3/7, 3/7, 1/7 at the edge.
    RgbaImage half = resize_triangle(row({0, 70, 140, 210}), 2, 1);
    // Left: (3 * 0 + 3 * 70 + 1 * 140) / 7 = 50. Right: (1 * 70 + 3 * 140 + 3 * 210) / 7 = 160.
    // The weights are divided by their sum, so the missing neighbour at the edge doesn't darken
    // the result.
    EXPECT_EQ(reds(half), (std::vector<int>{50, 160}));
    // Every channel on its own, alpha included.
    EXPECT_EQ(half.at(0, 0), (Rgba{50, 0, 205, 50}));
    // Enlarging interpolates between neighbours.
    EXPECT_EQ(reds(resize_triangle(row({0, 100}), 4, 1)), (std::vector<int>{0, 25, 75, 100}));
    // A flat picture stays flat at any size; the aspect ratio is not kept.
    RgbaImage flat(35, 20, {7, 99, 200, 30});
    // Shrinks the width and enlarges the height in one call, so both cases run together.
    RgbaImage sq = resize_triangle(flat, 32, 32);
    ASSERT_EQ(sq.width(), 32);
    ASSERT_EQ(sq.height(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(sq.at(x, y), (Rgba{7, 99, 200, 30}));
    EXPECT_TRUE(resize_triangle(flat, 0, 3).empty());
    EXPECT_TRUE(resize_triangle(RgbaImage(), 3, 3).empty());
}

TEST(Resample, CubicAndLanczosKernels) {
    auto row = [](std::vector<int> v) {
        RgbaImage img(static_cast<int>(v.size()), 1);
        for (size_t x = 0; x < v.size(); ++x) img.set(static_cast<int>(x), 0, {static_cast<uint8_t>(v[x]), 0, 0, 255});
        return img;
    };
    auto reds = [](const RgbaImage& img) {
        std::vector<int> r;
        for (int x = 0; x < img.width(); ++x) r.push_back(img.at(x, 0).r);
        return r;
    };
    // A hard edge shows blur and ringing. The ramp stops at 240, so an overshoot at its end stays
    // visible instead of being clamped: two of the filters reach 244 there.
    const std::vector<int> step = {0, 0, 0, 0, 255, 255, 255, 255};
    const std::vector<int> ramp = {0, 40, 80, 120, 160, 200, 240};
    // Reference values from the published kernels in double precision. The
    // triangle blurs the step; Catmull-Rom is sharper and its overshoot is
    // clamped; Lanczos rings on both sides of the edge.
    struct Case {
        ResizeFilter filter;
        // The step goes from 8 to 16 pixels and from 8 to 4, the ramp from 7 to 14. For the
        // triangle, pixel 7 of step_up has its centre at 3.75, a quarter of the way from source
        // centre 3.5 to 4.5, so it is 255 / 4, rounded to 64. In step_down, pixel 1 gives the
        // first white pixel a weight of 0.25 out of 2, which makes 32.
        std::vector<int> step_up, ramp_up, step_down;
    } cases[] = {
        {ResizeFilter::Triangle,
         {0, 0, 0, 0, 0, 0, 0, 64, 191, 255, 255, 255, 255, 255, 255, 255},
         {0, 10, 30, 50, 70, 90, 110, 130, 150, 170, 190, 210, 230, 240},
         {0, 32, 223, 255}},
        {ResizeFilter::CatmullRom,
         {0, 0, 0, 0, 0, 0, 0, 52, 203, 255, 255, 255, 255, 255, 255, 255},
         {0, 7, 28, 50, 70, 90, 110, 130, 150, 170, 190, 212, 233, 244},
         {0, 17, 238, 255}},
        {ResizeFilter::Lanczos3,
         {0, 0, 0, 2, 8, 0, 0, 54, 201, 255, 255, 247, 253, 255, 255, 255},
         {0, 6, 27, 52, 72, 89, 111, 129, 151, 168, 188, 213, 234, 244},
         {0, 13, 242, 255}},
    };
    for (const Case& c : cases) {
        // The filter's number goes into the failure messages, to tell which row of the table
        // failed.
        const int f = static_cast<int>(c.filter);
        EXPECT_EQ(reds(resize_filtered(row(step), 16, 1, c.filter)), c.step_up) << f;
        EXPECT_EQ(reds(resize_filtered(row(ramp), 14, 1, c.filter)), c.ramp_up) << f;
        EXPECT_EQ(reds(resize_filtered(row(step), 4, 1, c.filter)), c.step_down) << f;
        // The same size is the picture itself; a flat picture stays flat at any size.
        RgbaImage noise(9, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                noise.set(x, y, {static_cast<uint8_t>(x * 29 + y * 7), static_cast<uint8_t>(y * 31), 5,
                                 static_cast<uint8_t>(x * y)});
        // Must be exact: at the same size each output centre lies on a source centre, where the
        // other weights have to vanish.
        EXPECT_EQ(resize_filtered(noise, 9, 7, c.filter), noise) << f;
        RgbaImage flat(13, 11, {7, 99, 200, 30});
        // Smaller, larger and a single pixel. A flat picture survives only if the weights of each
        // output pixel add up to one, also where the kernel is cut off at the border.
        for (auto [w, h] : {std::pair{5, 3}, std::pair{40, 29}, std::pair{1, 1}}) {
            RgbaImage out = resize_filtered(flat, w, h, c.filter);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(out.at(x, y), (Rgba{7, 99, 200, 30})) << f << " " << w;
        }
        // Rows are filtered like columns.
        RgbaImage column(1, 8);
        // The same step standing upright, so the expected values of step_up apply to the vertical
        // pass unchanged.
        for (int y = 0; y < 8; ++y) column.set(0, y, {static_cast<uint8_t>(step[static_cast<size_t>(y)]), 0, 0, 255});
        RgbaImage tall = resize_filtered(column, 1, 16, c.filter);
        for (int y = 0; y < 16; ++y) EXPECT_EQ(tall.at(0, y).r, c.step_up[static_cast<size_t>(y)]) << f << " " << y;
    }
    EXPECT_EQ(resize_filtered(row(ramp), 7, 1, ResizeFilter::Triangle), resize_triangle(row(ramp), 7, 1));
    // Both an empty source and a target side of zero give an empty picture.
    EXPECT_TRUE(resize_filtered(RgbaImage(), 3, 3, ResizeFilter::Lanczos3).empty());
    EXPECT_TRUE(resize_filtered(row(ramp), 0, 3, ResizeFilter::CatmullRom).empty());
}

TEST(Png, DataUrlIsThePrefixAndTheBase64OfTheBytes) {
    // The payload is the encoding of "foo" from the base64 vectors. The input isn't a PNG, so the
    // function must wrap the bytes without checking them.
    EXPECT_EQ(png_data_url("foo"), "data:image/png;base64,Zm9v");
    EXPECT_EQ(png_data_url(""), "data:image/png;base64,");
}

}  // namespace
}  // namespace quorin
