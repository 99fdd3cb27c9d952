/*
 * Checks the stored button pictures and what the library makes of them against one table of names
 * and sizes. The tests follow the data: first the PNG bytes and their pixels, then the 32 x 32
 * templates with grey, alpha and aspect, and last the data URL that a lookup by name returns. The
 * order of the table matters, because the stored pictures are compared with it by position, while
 * the library is searched by name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/base64.h"
#include "core/game_icons/icon_library.h"
#include "tests/game_icons/icon_fixtures.h"

namespace quorin {
namespace {

// The size is that of the stored picture in pixels; the aspect expected of its template is w / h.
struct Row {
    const char* name;
    int w, h;
};
// The button table: names in order with the sizes of their pictures.
const Row kTable[] = {
    {"X", 35, 33},         {"CIRCLE", 35, 33},     {"SQUARE", 34, 33},    {"TRIANGLE", 35, 33},
    {"L1", 35, 27},        {"R1", 35, 27},         {"L2", 36, 34},        {"R2", 35, 33},
    {"L3", 35, 33},        {"R3", 34, 34},         {"TOUCHPAD", 35, 20},  {"DPAD-UP", 35, 33},
    {"DPAD-DOWN", 35, 33}, {"DPAD-LEFT", 35, 33},  {"DPAD-RIGHT", 35, 34}, {"LEFT-STICK", 35, 34},
    {"RIGHT-STICK", 35, 33},
};
// Buttons whose shape leaves the corners of the picture clear, which the corner test below depends
// on.
const char* kRoundButtons[] = {"X", "CIRCLE", "SQUARE", "TRIANGLE", "L3", "R3", "LEFT-STICK", "RIGHT-STICK"};

// PNG stores its numbers with the high byte first: 00 00 00 23 gives 35. The cast to unsigned char
// keeps a byte above 127 from being sign-extended into the higher bits.
uint32_t be32(std::string_view b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

TEST(StoredIconPictures, AreTheTableOfGreyRgbaPngs) {
    auto pics = stored_icon_pictures();
    ASSERT_EQ(pics.size(), std::size(kTable));
    for (size_t i = 0; i < pics.size(); ++i) {
        SCOPED_TRACE(kTable[i].name);
        EXPECT_EQ(pics[i].name, kTable[i].name);
        std::string_view png = pics[i].png;
        // The signature takes 8 bytes and the whole IHDR chunk 25, so a longer string makes the
        // fixed offsets read below valid.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(static_cast<int>(be32(png, 16)), kTable[i].w);
        EXPECT_EQ(static_cast<int>(be32(png, 20)), kTable[i].h);
        EXPECT_EQ(png[24], 8);   // bits per channel
        EXPECT_EQ(png[25], 6);   // RGBA
        EXPECT_EQ(png[28], 0);   // not interlaced
        auto img = decode_png(png);
        ASSERT_TRUE(img);
        bool white = false, black = false, clear = false;
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x) {
                Rgba c = img->at(x, y);
                // Holds for clear pixels too, since their stored colour also enters the template's
                // grey.
                ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
                // The flags gather over the whole picture: each icon needs at least one opaque
                // white, one opaque black and one fully clear pixel.
                white |= c.a == 255 && c.r == 255;
                black |= c.a == 255 && c.r == 0;
                clear |= c.a == 0;
            }
        EXPECT_TRUE(white && black && clear);
    }
}

TEST(GameIconLibrary, HoldsEveryButtonWithItsPreparedTemplate) {
    const GameIconLibrary& lib = game_icon_library();
    ASSERT_EQ(lib.size(), std::size(kTable));
    for (const Row& r : kTable) {
        SCOPED_TRACE(r.name);
        auto it = lib.find(r.name);
        ASSERT_NE(it, lib.end());
        const GameIconTemplate& t = it->second;
        // The aspect comes from the picture and not from the square grid it is scaled to: TOUCHPAD
        // is 35 / 20 = 1.75.
        EXPECT_FLOAT_EQ(t.aspect, static_cast<float>(r.w) / static_cast<float>(r.h));
        for (size_t i = 0; i < kIconCells; ++i) {
            ASSERT_GE(t.grey[i], 0.0f);
            ASSERT_LE(t.grey[i], 1.0f);
            ASSERT_GE(t.alpha[i], 0.0f);
            ASSERT_LE(t.alpha[i], 1.0f);
        }
    }
    EXPECT_FLOAT_EQ(lib.at("TOUCHPAD").aspect, 1.75f);
    EXPECT_NEAR(lib.at("X").aspect, 1.0606f, 1e-4);
    // The centre of the X is its black cross, opaque.
    const GameIconTemplate& x = lib.at("X");
    // Cells lie row by row, 32 to a row, so this is row 16, column 16.
    EXPECT_LT(x.grey[16 * 32 + 16], 0.2f);
    EXPECT_GT(x.alpha[16 * 32 + 16], 0.99f);
}

TEST(GameIconLibrary, RoundButtonsHaveClearCornersWithGreyFromTheColourChannels) {
    const GameIconLibrary& lib = game_icon_library();
    for (const char* name : kRoundButtons) {
        SCOPED_TRACE(name);
        const GameIconTemplate& t = lib.at(name);
        // The four corners of the grid: 0 and 31 in the first row, 31 * 32 = 992 and 1023 in the
        // last.
        for (size_t cell : {size_t{0}, size_t{31}, size_t{31 * 32}, size_t{1023}}) {
            EXPECT_LT(t.alpha[cell], 0.05f);
            // The colour of a clear pixel counts as it is stored (black here), not as white.
            EXPECT_LT(t.grey[cell], 0.05f);
        }
    }
}

TEST(GameIconLibrary, APictureThatDoesNotDecodeIsLeftOut) {
    auto stored = stored_icon_pictures();
    // Half of the file keeps a valid start but loses its end, while "hello" is no PNG from its
    // first byte. Both kinds are skipped without stopping the build, so the good pictures on
    // either side still get in.
    std::string broken(stored[1].png.substr(0, stored[1].png.size() / 2));
    StoredIconPicture pics[] = {stored[0], {"CIRCLE", broken}, {"NOTPNG", "hello"}, stored[2]};
    GameIconLibrary lib = build_game_icon_library(pics);
    EXPECT_EQ(lib.size(), 2u);
    EXPECT_TRUE(lib.count("X"));
    EXPECT_TRUE(lib.count("SQUARE"));
    EXPECT_FALSE(lib.count("CIRCLE"));
    EXPECT_TRUE(build_game_icon_library(std::span<const StoredIconPicture>()).empty());
}

TEST(GameIconByName, UpperCasesAsciiOnlyAndGivesTheStoredBytes) {
    const std::pair<const char*, const char*> found[] = {
        {"X", "X"},           {"x", "X"},               {"left-stick", "LEFT-STICK"}, {"Dpad-Up", "DPAD-UP"},
        {"dpad-up", "DPAD-UP"}, {"touchpad", "TOUCHPAD"}, {"r3", "R3"},
    };
    for (auto [asked, stored_name] : found) {
        SCOPED_TRACE(asked);
        auto url = game_icon_by_name(asked);
        ASSERT_TRUE(url);
        const std::string prefix = "data:image/png;base64,";
        ASSERT_EQ(url->rfind(prefix, 0), 0u);
        // Decoding what follows the prefix and comparing it with the stored PNG shows that the
        // picture is passed on byte for byte, neither scaled nor encoded anew.
        auto bytes = base64_decode(std::string_view(*url).substr(prefix.size()));
        ASSERT_TRUE(bytes);
        std::string_view want;
        for (const auto& p : stored_icon_pictures())
            if (p.name == stored_name) want = p.png;
        EXPECT_EQ(*bytes, want);
    }
    EXPECT_EQ(game_icon_by_name("x"), game_icon_by_name("X"));
    // Near misses give nothing: the lookup does not trim spaces, does not supply or swap a
    // separator, and does not map non-ASCII characters to similar ASCII ones.
    for (const char* missing : {"", "START", "leftstick", "left stick", "left_stick", " X", "X ", "\xc3\x97",
                                "dpad\xe2\x80\x90up"})
        EXPECT_EQ(game_icon_by_name(missing), std::nullopt) << missing;
}

}  // namespace
}  // namespace quorin
