// Covering the private parts of a picture, the sizes pictures are scaled to,
// the JPEG and PNG forms and reading a page's data URL back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/base64.h"
#include "core/base/image.h"
#include "core/snapshot/picture.h"
#include "tests/support/frames.h"

namespace quorin {
namespace {

// The columns [first, last] and rows [first, last] that carry the mask colour; -1 when none.
struct Covered {
    // Both ends are inclusive, so a single column has x0 equal to x1. The defaults mean that
    // nothing is covered, which the table below writes as {}.
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    bool operator==(const Covered&) const = default;
};

// Finds the outer bounds of all pixels in the mask colour; alpha is not looked at. Rows are
// scanned downwards, so the first hit fixes y0 and the latest one is y1, while the columns need a
// real minimum and maximum.
Covered covered(const Frame& f) {
    Covered c;
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint8_t* p = &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4];
            if (p[0] != kMaskRed || p[1] != kMaskGreen || p[2] != kMaskBlue) continue;
            if (c.x0 < 0 || static_cast<int>(x) < c.x0) c.x0 = static_cast<int>(x);
            c.x1 = std::max(c.x1, static_cast<int>(x));
            if (c.y0 < 0) c.y0 = static_cast<int>(y);
            c.y1 = static_cast<int>(y);
        }
    }
    return c;
}

TEST(SnapshotMask, RectangleTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // Rectangles are fractions of the picture, which is 100 by 100 here, so a fraction times
        // 100 is a pixel edge. For x 0.105 and width 0.01 the edges are 10.5 and 11.5; they are
        // cut to 10 and 11 with the end left out, so only column 10 is covered.
        PrivateRect rect;
        Covered want;
    } cases[] = {
        {{0.5, 0.5, 1, 1}, {50, 99, 50, 99}},         // clamped at the far edges
        {{-0.2, 0, 0.1, 1}, {}},                       // x + w clamps to 0: nothing
        {{0.105, 0, 0.01, 1}, {10, 10, 0, 99}},        // column 10 only
        {{0, 0, 1, 1}, {0, 99, 0, 99}},
        {{0.2, 0.3, 0, 0.5}, {}},                      // no width
        {{0, 0, 0.5, nan}, {}},                        // a NaN edge counts as 0: empty
        {{nan, 0, 0.5, 0.5}, {}},                      // x NaN makes x + w NaN too
        {{0.5, 0, inf, 1}, {50, 99, 0, 99}},           // an endless width reaches the edge
        {{0.999, 0.999, 0.5, 0.5}, {99, 99, 99, 99}},
    };
    for (const Case& c : cases) {
        const Frame f = test::grey_frame(100, 100, 200);
        const Frame masked = mask_picture_rects(f, {c.rect});
        EXPECT_EQ(covered(masked), c.want) << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h;
    }
}

TEST(SnapshotMask, KeepsAlphaSizeAndNumberAndLeavesTheSourceAlone) {
    Frame f = test::grey_frame(10, 4, 200);
    f.seq = 77;
    // Alpha gets a value unlike the grey of 200, so that a rewritten alpha byte would show.
    for (size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 9;
    // On 10 by 4 pixels the first rectangle covers columns 0 to 4 in every row, the second only
    // column 9 in rows 2 and 3.
    const Frame masked = mask_picture_rects(f, {{0, 0, 0.5, 1}, {0.9, 0.5, 0.1, 0.5}});
    EXPECT_EQ(masked.seq, 77u);
    EXPECT_EQ(masked.width, 10u);
    EXPECT_EQ(masked.height, 4u);
    EXPECT_EQ(masked.pixels[3], 9) << "alpha stays";
    EXPECT_EQ(masked.pixels[0], kMaskRed);
    // Row 3, column 9, third byte of the pixel: blue.
    EXPECT_EQ(masked.pixels[(3 * 10 + 9) * 4 + 2], kMaskBlue) << "the second rectangle too";
    EXPECT_EQ(masked.pixels[(0 * 10 + 9) * 4], 200) << "outside both";
    EXPECT_EQ(f.pixels[0], 200) << "the source picture is not touched";
}

TEST(SnapshotPictureSize, ScaledToWidthTable) {
    // Height follows the width in proportion: 1001 * 1500 / 3000 = 500.5 becomes 501. A picture
    // narrower than the limit is not enlarged.
    struct Case {
        uint32_t w, h, max;
        ScaledSize want;
    } cases[] = {
        {1920, 1080, 1920, {1920, 1080}},  // exactly the limit: not scaled
        {3840, 2160, 1920, {1920, 1080}},
        {4000, 1, 1568, {1568, 1}},        // 0.392 rounds to 0, raised to 1
        {3000, 1001, 1500, {1500, 501}},   // 500.5 rounds half away from zero
        {800, 600, 1568, {800, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(scaled_to_width(c.w, c.h, c.max), c.want) << c.w << "x" << c.h;
}

TEST(SnapshotPictureSize, RgbBytesAndEncodedPicturesFollowTheLimit) {
    Frame f = test::grey_frame(300, 100, 40);
    f.pixels[0] = 250;  // a red corner
    // The limit equals the width, so nothing is scaled and single bytes can be compared exactly.
    const RgbPicture full = picture_rgb_bytes(frame_view(f), 300);
    EXPECT_EQ(full.width, 300u);
    EXPECT_EQ(full.pixels.size(), 300u * 100 * 3);
    EXPECT_EQ(full.pixels[0], 250);
    EXPECT_EQ(full.pixels[3], 40) << "alpha dropped: the next pixel follows at once";
    const RgbPicture small = picture_rgb_bytes(frame_view(f), 150);
    EXPECT_EQ(small.width, 150u);
    EXPECT_EQ(small.height, 50u);
    EXPECT_EQ(small.pixels.size(), 150u * 50 * 3);

    Result<std::string> jpeg = encode_picture_jpeg(frame_view(f), 150, 85);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    // The result is bare base64 with no data URL header. JPEG loses detail, so only the size is
    // compared after decoding.
    Result<RgbaImage> back = decode_jpeg(*base64_decode(*jpeg));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->width(), 150);
    EXPECT_EQ(back->height(), 50);

    // The temporary frame lives until the end of this statement, long enough for the call that
    // reads it.
    Result<std::string> url = picture_data_url(frame_view(test::grey_frame(3840, 2160)), 1920, 88);
    ASSERT_TRUE(url.ok());
    ASSERT_TRUE(url->starts_with("data:image/jpeg;base64,"));
    // 23 is the length of the header checked above, "data:image/jpeg;base64,", so the base64
    // starts right there.
    Result<RgbaImage> shown = decode_jpeg(*base64_decode(url->substr(23)));
    EXPECT_EQ(shown->width(), 1920);
    EXPECT_EQ(shown->height(), 1080);

    // A view of no picture gives an error, not an empty text.
    EXPECT_FALSE(encode_picture_jpeg(RgbaView(), 100, 85).ok());
}

TEST(SnapshotPicturePng, RgbFileAtFullSize) {
    Frame f = test::grey_frame(70, 65, 120);
    // Byte 4 is the red of the second pixel, read back below as at(1, 0).
    f.pixels[4] = 7;
    for (size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 0;  // a transparent frame still saves opaque
    Result<std::string> png = encode_png_rgb(frame_view(f));
    ASSERT_TRUE(png.ok()) << png.error();
    // In a PNG, 8 bytes of signature, 4 of chunk length, 4 of chunk type, 8 for width and height
    // and 1 for bit depth come before the colour type: offset 25.
    EXPECT_EQ(static_cast<uint8_t>((*png)[25]), 2) << "colour type RGB in the header";
    Result<RgbaImage> back = decode_png(*png);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->width(), 70);
    EXPECT_EQ(back->height(), 65);
    // PNG is lossless, so the pixel must match exactly. The file has no alpha channel, and the
    // decoder fills in 255.
    EXPECT_EQ(back->at(1, 0), (Rgba{7, 120, 120, 255}));
}

TEST(SnapshotDataUrl, ReadBackTable) {
    // Not a real picture. The same bytes pass under four types below, so the extension comes from
    // the header alone and the content is not examined.
    const std::string png = base64_encode("\x89PNG bytes");
    struct Case {
        std::string text;
        // Empty when the text must be refused. The jpeg type gives the extension "jpg".
        std::optional<std::string> extension;
    } cases[] = {
        {"data:image/png;base64," + png, "png"},
        {"data:image/jpeg;base64," + png, "jpg"},
        {"data:image/webp;base64," + png, "webp"},
        {"data:image/bmp;base64," + png, "bmp"},
        {"data:image/png;base64,", "png"},                       // no bytes, still a png data URL
        {"data:image/gif;base64," + png, std::nullopt},
        {"data:image/png;base64" + png, std::nullopt},           // no comma
        {"data:image/png;base64,QUJDRA", std::nullopt},          // padding missing
        {"data:image/png;base64,QU JD", std::nullopt},
        // The header is compared as a whole: a text that merely names a type is none.
        {"image/png," + png, std::nullopt},
        {"data:image/png," + png, std::nullopt},
        {"xdata:image/png;base64," + png, std::nullopt},
        {"data:text/html;image/png;base64," + png, std::nullopt},
        {"data:image/png;image/jpeg;base64," + png, std::nullopt},
        {"DATA:IMAGE/PNG;BASE64," + png, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<DataUrlPicture> got = decode_data_url(c.text);
        // An ASSERT, because a mismatch here would let the lines below read an empty optional.
        ASSERT_EQ(got.has_value(), c.extension.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->extension, *c.extension) << c.text;
        // Base64 has no comma in its alphabet, so the first comma ends the header. With nothing
        // after it the bytes are empty, which is still a valid result.
        EXPECT_EQ(got->bytes, *base64_decode(c.text.substr(c.text.find(',') + 1))) << c.text;
    }
}

}  // namespace
}  // namespace quorin
