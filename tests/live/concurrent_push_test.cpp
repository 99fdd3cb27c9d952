// Lines pushed from several threads at once: the list is always in id order
// with no gap, so a page that asks for the lines after the last id it saw
// never misses one still in the list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/live/live_state.h"

namespace quorin {
namespace {

TEST(ConcurrentLiveLines, IdsFollowTheListOrderWhileThreadsPushAndAPageReads) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 3000;
    LiveState live;
    std::atomic<int> writers_left{kThreads};
    std::atomic<int> disorder{0};
    std::atomic<int> reads{0};

    std::thread reader([&] {
        uint64_t last_seen = 0;
        while (writers_left.load() > 0) {
            std::deque<Json> lines = live.live_lines.copy();
            ++reads;
            uint64_t prev = 0;
            for (const Json& l : lines) {
                uint64_t id = l["id"].get<uint64_t>();
                if (prev != 0 && id != prev + 1) ++disorder;
                prev = id;
            }
            // The newest id a page has seen never goes back.
            if (!lines.empty() && prev < last_seen) ++disorder;
            if (prev > last_seen) last_seen = prev;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                std::string area = "area" + std::to_string(t);
                push_live_line(live, area, "line", {}, {{"خط " + std::to_string(i), std::nullopt}},
                               static_cast<uint64_t>(i));
            }
            --writers_left;
        });
    }
    for (auto& w : writers) w.join();
    reader.join();

    EXPECT_EQ(disorder.load(), 0);
    EXPECT_GT(reads.load(), 0);
    std::deque<Json> lines = live.live_lines.copy();
    ASSERT_EQ(lines.size(), kMaxLiveLines);
    uint64_t total = static_cast<uint64_t>(kThreads) * kLinesEach;
    EXPECT_EQ(live.next_line_id.load(), total);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["id"], total - kMaxLiveLines + 1 + i);
}

}  // namespace
}  // namespace quorin
