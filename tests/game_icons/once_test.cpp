/*
 * Lets eight threads meet and then ask for an icon and the library together, to show that the
 * build on first use runs once and all of them get its result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/game_icons/icon_library.h"

namespace quorin {
namespace {

// Runs in a process of its own: these threads are the library's first callers.
TEST(GameIconLibraryOnce, EightConcurrentFirstCallersShareOneBuild) {
    // An earlier use in this process would already have built the library and left no race to
    // test.
    ASSERT_EQ(game_icon_library_builds(), 0);
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::optional<std::string>> got(kThreads);
    std::vector<const GameIconLibrary*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread reports in and spins until all have, so the calls below start close
            // together.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            got[static_cast<size_t>(i)] = game_icon_by_name(i % 2 ? "x" : "X");
            seen[static_cast<size_t>(i)] = &game_icon_library();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(game_icon_library_builds(), 1);
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(got[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(got[static_cast<size_t>(i)], got[0]);
        // Equal addresses mean one shared object, not equal copies.
        EXPECT_EQ(seen[static_cast<size_t>(i)], seen[0]);
    }
    EXPECT_EQ(seen[0]->size(), 17u);
}

}  // namespace
}  // namespace quorin
