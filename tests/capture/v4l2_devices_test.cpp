/*
 * Checks the capture device listing against a temporary folder of look-alike entries, so no camera
 * is needed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/v4l2/v4l2_devices.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

TEST(CaptureDevices, NodesThatAreNoCaptureDevicesAreLeftOutAndAnUnreadableFolderFails) {
    test::TempDir tmp;
    // Named like device nodes, but plain files and a folder: no driver answers them.
    for (const char* name : {"video0", "video12", "videox", "video"}) std::ofstream(tmp.path() / name) << "x";
    std::filesystem::create_directory(tmp.path() / "video3");
    // The link leads to a real character device, so being a device node alone must not be enough
    // to get listed.
    std::filesystem::create_symlink("/dev/null", tmp.path() / "video4");
    Result<std::vector<std::string>> listed = list_capture_devices(tmp.path());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(listed->empty());

    Result<std::vector<std::string>> missing = list_capture_devices(tmp.path() / "gone");
    // A missing folder must be an error naming the path, not an empty list.
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("gone"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace quorin
