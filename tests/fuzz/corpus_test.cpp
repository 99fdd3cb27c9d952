// Runs the harness of this executable over every file of its seed corpus, so
// the seeds (and every crash input once added to them) stay clean in the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/base/files.h"
#include "tests/fuzz/fuzz.h"

namespace quorin {
namespace {

TEST(FuzzCorpus, EverySeedRunsClean) {
    const std::filesystem::path dir = QUORIN_FUZZ_CORPUS;
    std::vector<std::filesystem::path> seeds;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty()) << dir;
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        Result<std::string> bytes = read_file(seed);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), 0);
    }
}

}  // namespace
}  // namespace quorin
