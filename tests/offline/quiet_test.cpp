// ONNX Runtime left to itself keeps a device id and a store of usage events
// under the user's cache folder and sends them to its maker. Its own process:
// the library is loaded once, and the home folder must be ours before that.
#include <gtest/gtest.h>

#include "core/base/onnx_runtime.h"
#include "core/translate/languages.h"
#include "core/translate/offline_models.h"
#include "tests/offline/offline_fixture.h"

namespace quorin {
namespace {

using namespace test;

TEST(OfflineModelRuntime, KeepsNoUsageRecordsOfItsOwn) {
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    ScopedEnv c("XDG_CACHE_HOME", (home.path() / ".cache").string());
    ASSERT_TRUE(onnx_runtime_api()) << onnx_runtime_api().error();

    TempDir models;
    make_tiny_model(models.path());
    HttpClient client;
    const std::string revision(40, '0'), digest(64, '0');
    OfflineModelPin pin{"ar", "Xenova/opus-mt-en-ar", revision, digest, digest};
    auto model = load_offline_model(models.path(), language_by_code("ar"), client, {},
                                    OfflineModelSource{"http://127.0.0.1:9", std::span(&pin, 1)});
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(*(*model)->run("hello world!"), "مرحبا عالم!");
    model = make_error("released");

    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << (home.path() / ".cache").string();
}

}  // namespace
}  // namespace quorin
