// The Linux layers against real devices, when the machine has them:
//   QUORIN_TEST_V4L2_DEVICE=/dev/video0   a capture node to open and read
//   QUORIN_TEST_SOUND=1                    a sound server to list and relay through
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/card_sound/card_sound_relay.h"
#include "app/device/device_reader.h"
#include "platform/portaudio/portaudio_host.h"
#include "platform/v4l2/v4l2_devices.h"

namespace quorin {
namespace {

// Runs only on request, because it needs real hardware. It opens the node once through
// open_capture_device() and once more through grab_device_frame().
TEST(RealCard, TheNamedNodeOpensAndGivesAFrame) {
    const char* node = std::getenv("QUORIN_TEST_V4L2_DEVICE");
    // A variable that is set but empty also skips the test.
    if (!node || !*node) GTEST_SKIP() << "set QUORIN_TEST_V4L2_DEVICE to a capture node";
    const std::filesystem::path path(node);
    Result<std::vector<CaptureNode>> nodes = list_capture_nodes(path.parent_path());
    ASSERT_TRUE(nodes) << nodes.error();
    // Devices are opened by name, not by path, so the node's name is looked up first. For
    // /dev/video0 the directory searched is /dev.
    std::string name;
    for (const CaptureNode& n : *nodes)
        if (n.path == path) name = n.name;
    ASSERT_FALSE(name.empty()) << node << " is no capture node";

    std::shared_ptr<CardSystem> cards = v4l2_card_system(path.parent_path());
    Result<OpenedDevice> opened = open_capture_device(*cards, name, true, false);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_GT(opened->width, 0u);
    opened->reader.reset();  // the grab opens it again

    Result<std::shared_ptr<const Frame>> frame = grab_device_frame(cards, name);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_GT((*frame)->width, 0u);
    // Four bytes per pixel with no padding between rows. The width is widened to size_t first, so
    // the product is not computed in 32 bits.
    EXPECT_EQ((*frame)->pixels.size(), size_t{(*frame)->width} * (*frame)->height * 4);
}

TEST(RealSound, TheFirstInputRelaysToTheDefaultOutput) {
    // Only the variable's presence counts; even an empty value turns the test on.
    if (!std::getenv("QUORIN_TEST_SOUND")) GTEST_SKIP() << "set QUORIN_TEST_SOUND with a sound server running";
    std::shared_ptr<SoundHost> host = portaudio_sound_host();
    std::vector<std::string> inputs = list_sound_inputs(host.get());
    // Once the test is asked for, a machine without inputs is a failure, not a skip.
    ASSERT_FALSE(inputs.empty()) << "no sound input";
    Result<CardSoundStreams> streams = open_card_sound_streams(*host, inputs.front(), 0.0f);
    ASSERT_TRUE(streams) << streams.error();
    // The sound server delivers samples in real time, so the relay gets a second to run before its
    // counters are read.
    system_clock().sleep_for(std::chrono::seconds(1));
    EXPECT_GT(streams->counters->samples_in.load(), 0u);
    EXPECT_FALSE(streams->failed->load());
}

}  // namespace
}  // namespace quorin
