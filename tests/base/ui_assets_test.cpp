#include <gtest/gtest.h>

#include <fstream>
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
    EXPECT_EQ(ui_asset_paths().size(), files);
    EXPECT_FALSE(find_ui_asset("no-such-file.html"));
    EXPECT_FALSE(find_ui_asset("../CMakeLists.txt"));
    auto index = find_ui_asset("index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    EXPECT_EQ(gunzip(index->gzip), ui_asset_text("index.html"));
}

TEST(UiAssets, GunzipRefusesDamagedData) {
    auto index = find_ui_asset("index.html");
    ASSERT_TRUE(index);
    EXPECT_FALSE(gunzip(index->gzip.substr(0, index->gzip.size() - 4)));
    EXPECT_FALSE(gunzip("plain text"));
}

}  // namespace
}  // namespace quorin
