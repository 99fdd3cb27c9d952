// One producer and four consumers on one hub; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/frames/frame_hub.h"

namespace quorin {
namespace {

constexpr uint32_t kW = 16, kH = 8;
constexpr uint64_t kFrames = 3000;

// Every byte of frame n holds n's low byte plus its offset: a torn or mixed-up frame shows.
std::vector<uint8_t> frame_pixels(uint64_t n) {
    std::vector<uint8_t> px(kW * kH * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(n + i);
    return px;
}

TEST(FrameHubThreads, OneProducerFourConsumers) {
    auto hub = std::make_shared<FrameHub>(nullptr);
    std::atomic<int> started{0}, bad{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < 4; ++c)
        consumers.emplace_back([&, c] {
            uint64_t last = 0;
            std::vector<std::shared_ptr<const Frame>> kept;  // some consumers hold frames for a while
            ++started;
            while (last < kFrames) {  // until the newest frame is the last one
                auto f = latest_frame(*hub);
                if (f) {
                    if (f->seq < last) ++bad;
                    // The producer publishes frame n as seq n.
                    if (f->pixels != frame_pixels(f->seq)) ++bad;
                    last = f->seq;
                    if (c % 2 == 0) kept.push_back(f);
                    if (kept.size() > 16) kept.erase(kept.begin());
                }
                (void)hub->capture_status.copy();
                (void)hub->preview.copy();
                (void)previews_wanted(*hub);
                (void)hub->yuy2.with([](const Numbered<Yuy2Frame>& y) { return y.picture ? y.picture->width : 0u; });
            }
            for (const auto& k : kept)
                if (k->pixels != frame_pixels(k->seq)) ++bad;
        });

    std::thread producer([&] {
        while (started.load() < 4) std::this_thread::yield();
        for (uint64_t n = 1; n <= kFrames; ++n) {
            publish_frame(*hub, kW, kH, frame_pixels(n));
            if (n % 10 == 0) {
                set_capture_status(*hub, "frame " + std::to_string(n));
                publish_preview_picture(*hub, PreviewPicture{frame_pixels(n), kW, kH});
                publish_yuy2_frame(*hub, Yuy2Frame{std::vector<uint8_t>(kW * kH * 2), kW, kH, true, false});
                hub->mjpeg_clients.fetch_add(1);
                hub->mjpeg_clients.fetch_sub(1);
            }
            if (n % 100 == 0) std::this_thread::yield();
        }
    });
    producer.join();
    for (auto& t : consumers) t.join();

    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(latest_frame(*hub)->seq, kFrames);
    EXPECT_EQ(hub->frame_counter.load(), kFrames);
    EXPECT_EQ(hub->page_frame_counter.load(), kFrames / 10);
    EXPECT_EQ(hub->capture_status.copy(), "frame " + std::to_string(kFrames));
}

}  // namespace
}  // namespace quorin
