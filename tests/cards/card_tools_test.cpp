/*
 * Runs the command line tools for cards and sound in-process and checks their exit code and what
 * they print. Fake platform layers are passed in, the tool is looked up by its switch, and both
 * output streams are captured around the call. Results and errors go to different streams, so the
 * tests compare them separately.
 */
#include <gtest/gtest.h>

#include "app/tools/tool_modes.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "tests/cards/fake_cards.h"
#include "tests/cards/fake_sound.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

struct ToolResult {
    int code;
    std::string out, err;
};

// The first argument must be one of the known switches, because the search has no other end. It
// runs before "app" is put in front, which moves the switch to position 1. Runners stand in the
// same order as the switches, so one index serves both.
ToolResult run_tool(const PlatformLayers& layers, std::vector<std::string> args) {
    const ToolRunners runners = cli_tool_runners(layers);
    size_t index = 0;
    while (kToolSwitches[index].name != args[0]) ++index;
    args.insert(args.begin(), "app");
    ToolCall call{index, args, 1};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = runners[index](call);
    std::string out = testing::internal::GetCapturedStdout();
    return {code, out, testing::internal::GetCapturedStderr()};
}

TEST(CardTools, ListDevicesSaysWhenTheListCannotBeRead) {
    PlatformLayers layers;
    layers.capture_devices = []() -> Result<std::vector<std::string>> { return std::vector<std::string>{"A", "B"}; };
    ToolResult ok = run_tool(layers, {"--list-devices"});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "A\nB\n");

    layers.capture_devices = []() -> Result<std::vector<std::string>> {
        return make_error("cannot list /dev: Permission denied");
    };
    ToolResult failed = run_tool(layers, {"--list-devices"});
    EXPECT_NE(failed.code, 0);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "error: the capture devices can't be listed: cannot list /dev: Permission denied\n");
}

TEST(CardTools, GrabDeviceSavesTheFrameOrTellsWhyNot) {
    test::TempDir tmp;
    auto cards = std::make_shared<test::FakeCardSystem>();
    auto card = cards->add("Cam", test::mode(4, 2, 60, 1, CardSubtype::yuy2));
    // One sample is spent on the trial read while opening, the other is the frame to save.
    card->reads = {test::FakeRead{std::nullopt, 0, std::vector<uint8_t>(16, 128), std::nullopt},
                   test::FakeRead{std::nullopt, 0, std::vector<uint8_t>(16, 128), std::nullopt}};
    PlatformLayers layers;
    layers.card_system = cards;
    const std::string out = (tmp.path() / "cam.png").string();
    ToolResult ok = run_tool(layers, {"--grab-device", "Cam", out});
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(ok.out.starts_with("saved 4x2 frame to " + out + " (")) << ok.out;
    // A file that can't be read becomes empty text and fails in the decoder, with a message and
    // not a crash.
    Result<RgbaImage> png = decode_png(read_file(out).value_or(""));
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->width(), 4);

    layers.card_system.reset();
    ToolResult none = run_tool(layers, {"--grab-device", "Cam", out});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.starts_with("error: no frame from the device: ")) << none.err;
}

// The list goes to stderr and stdout stays empty. Having no inputs is a result, not a failure, so
// the code is 0.
TEST(CardTools, TestSoundWithoutInputsListsNothingMore) {
    PlatformLayers layers;
    layers.sound_host = std::make_shared<test::FakeSoundHost>();
    ToolResult r = run_tool(layers, {"--test-sound"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "inputs: []\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quorin
