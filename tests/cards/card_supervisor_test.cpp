/*
 * Runs the capture supervisor with real reader threads over a fake card and changes the source
 * between passes. The settings are read through a callback, so changing s and running a pass is
 * all it takes to switch. A reader works on its own thread, so its results are waited for, and the
 * fake's state is looked at under its lock.
 */
#include <gtest/gtest.h>

#include "app/capture/supervisor.h"
#include "app/device/device_reader.h"
#include "tests/capture/fake_display.h"
#include "tests/capture/wait.h"
#include "tests/cards/fake_cards.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// The supervisor running real card readers over the fake card layer.
TEST(CardSupervisor, ReadersFollowTheSourceAndAQuietCardStopsAtOnce) {
    auto cards = std::make_shared<test::FakeCardSystem>();
    auto cam = cards->add("Cam", test::mode(4, 2, 60, 1, CardSubtype::yuy2));
    // Opening uses up the first read as a trial, and the second becomes the published frame. 16
    // bytes are 4 × 2 pixels of 2 bytes.
    cam->reads = {test::FakeRead{std::nullopt, 0, std::vector<uint8_t>(16, 1), std::nullopt},
                  test::FakeRead{std::nullopt, 0, std::vector<uint8_t>(16, 2), std::nullopt}};  // then quiet
    auto display = std::make_shared<test::FakeDisplay>();
    auto hub = std::make_shared<FrameHub>(nullptr);
    CaptureSettings s;
    s.window_title = "device:Cam";
    CaptureBackends backends;
    backends.start_device = [cards](const std::string& name, std::shared_ptr<FrameHub> h, bool want_4k) {
        return start_device_reader(cards, name, std::move(h), want_4k);
    };
    // A stop that took longer than a second would leave the reader behind.
    CaptureSupervisor sup(display, hub, [&] { return s; }, backends, {&system_clock(), 1000ms});

    sup.run_pass();
    ASSERT_TRUE(test::eventually([&] { return latest_frame(*hub) != nullptr; }));
    EXPECT_EQ(hub->capture_status.copy(), "Capturing device \"Cam\" (4\u00d72)");

    s.window_title = "device:Other";
    sup.run_pass();
    {
        auto held = cards->lock();
        EXPECT_TRUE(cam->closed) << "the quiet card's reader was stopped and joined";
    }
    EXPECT_EQ(latest_frame(*hub), nullptr) << "a new source starts without the old picture";
    // The old status began with "Capturing device", which doesn't match this prefix, so the wait
    // ends with the new reader's failure.
    ASSERT_TRUE(test::eventually([&] { return hub->capture_status.copy().starts_with("Capture device"); }));
    EXPECT_EQ(hub->capture_status.copy(), "Capture device \"Other\": capture device \"Other\" not found (unplugged?)");

    // Stopped during its pause after the failed open, too.
    s.window_title = "Game";
    sup.run_pass();
    // Declared after the supervisor, the lock is released before the supervisor is destroyed.
    auto held = cards->lock();
    EXPECT_EQ(cards->activations, 1) << "the missing card was never activated";
}

}  // namespace
}  // namespace quorin
