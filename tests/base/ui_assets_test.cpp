/*
 * Checks that the web files built into the program match their sources on disk. One test walks the
 * ui directory and compares contents byte for byte, then accounts for the remaining entries as
 * fonts and licences. Another follows the font addresses in the stylesheet to the embedded fonts,
 * and the last feeds broken data to the decompressor. The tests need the source tree at run time,
 * and the font test needs the fetched fonts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/base/ui_assets.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

TEST(UiAssets, EveryFileUnderUiIsEmbeddedByteExact) {
    namespace fs = std::filesystem;
    fs::path root = test::source_path("ui");
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        ++files;
        std::string rel = fs::relative(e.path(), root).string();
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        auto text = ui_asset_text(rel);
        ASSERT_TRUE(text) << rel;
        EXPECT_EQ(*text, s.str()) << rel;
        EXPECT_EQ(ui_asset_text("/" + rel), text);
    }
    // Besides ui/, only the fetched page fonts and their licences (fonts/) are embedded.
    size_t fonts = 0;
    // Fonts that also lie under ui/ were counted in the walk above, so they are left out here. The
    // sum below then fails on a stray or stale entry.
    for (std::string_view p : ui_asset_paths())
        if (p.starts_with("fonts/") && !fs::exists(root / p)) {
            ++fonts;
            EXPECT_TRUE(p.ends_with(".ttf") || p.ends_with("-OFL.txt")) << p;
        }
    EXPECT_EQ(ui_asset_paths().size(), files + fonts);
    EXPECT_FALSE(find_ui_asset("no-such-file.html"));
    EXPECT_FALSE(find_ui_asset("../CMakeLists.txt"));
    auto index = find_ui_asset("index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    EXPECT_EQ(gunzip(index->gzip), ui_asset_text("index.html"));
}

TEST(UiAssets, EveryFontOfTheStylesheetIsEmbeddedWithItsLicence) {
    auto css = ui_asset_text("fonts.css");
    ASSERT_TRUE(css);
    // The delimiter "re" is needed because the pattern itself contains )" and would end a plain
    // raw string early.
    std::regex url(R"re(url\("([^"]+)"\))re");
    size_t n = 0;
    for (std::sregex_iterator it(css->begin(), css->end(), url), end; it != end; ++it, ++n) {
        const std::string file = (*it)[1];
        auto font = find_ui_asset(file);
        ASSERT_TRUE(font) << file << " (run scripts/setup)";
        EXPECT_GT(font->size, 10000u) << file;
    }
    EXPECT_EQ(n, 16u) << "eight faces, each in an Arabic and a Latin part";
    for (const char* family : {"Lalezar", "Changa", "Cairo", "Tajawal", "NotoSansArabic"}) {
        auto licence = ui_asset_text(std::string("fonts/") + family + "-OFL.txt");
        ASSERT_TRUE(licence) << family;
        EXPECT_NE(licence->find("SIL Open Font License"), std::string::npos) << family;
    }
}

TEST(UiAssets, GunzipRefusesDamagedData) {
    auto index = find_ui_asset("index.html");
    ASSERT_TRUE(index);
    // The last four bytes of a gzip stream hold the length of the unpacked data. The compressed
    // part is still whole here, so an incomplete trailer alone must be refused.
    EXPECT_FALSE(gunzip(index->gzip.substr(0, index->gzip.size() - 4)));
    EXPECT_FALSE(gunzip("plain text"));
}

}  // namespace
}  // namespace quorin
