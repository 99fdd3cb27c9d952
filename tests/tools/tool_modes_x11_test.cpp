// The grab modes of the built program against a window of this test process
// under the test display.
#include <gtest/gtest.h>

#include <regex>

#include "core/base/image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"
#include "tests/tools/tool_run.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace quorin {
namespace {

using Args = std::vector<std::string>;

// The tool runs as a separate process and can find this window only by its title, through the
// shared display. Each test gets a fresh connection, window and scratch folder.
class GrabModes : public ::testing::Test {
protected:
    void SetUp() override {
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr) << "no X display (run under tests/support/with-display)";
        XSetWindowAttributes a{};
        // The X server fills the window with this pixel itself, so the test needs no event loop
        // for painting. On a display with 8 bits per channel it reads back as red 0x33, green
        // 0x66, blue 0xcc.
        a.background_pixel = 0x3366cc;
        win = XCreateWindow(dpy, DefaultRootWindow(dpy), 40, 40, 320, 200, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel, &a);
        XStoreName(dpy, win, "Tool Grab Window");
        XMapWindow(dpy, win);
        XFlush(dpy);
        ASSERT_TRUE(test::wait_for_window("Tool Grab Window"));
        // Repaints the background once the window is found; XSync returns only after the server
        // has handled the request, so a tool started later meets a painted window.
        XClearWindow(dpy, win);
        XSync(dpy, False);
    }
    void TearDown() override {
        // Closing the connection also destroys the window. The pointer is null when SetUp stopped
        // at its first assertion, since gtest still calls TearDown then.
        if (dpy) XCloseDisplay(dpy);
    }

    test::ToolRun run(const Args& args) {
        // A trailing "=" drops exactly one variable, while "XDG_" drops the whole family. DISPLAY
        // is kept, so the child reaches the same X server.
        std::vector<std::string> env = test::environment_without({"APPDATA=", "HOME=", "XDG_", "QUORIN_APP_"});
        env.push_back("APPDATA=" + (tmp.path() / "appdata").string());
        env.push_back("HOME=" + (tmp.path() / "home").string());
        return test::run_tool(args, env, tmp.path());
    }

    test::TempDir tmp;
    ::Display* dpy = nullptr;
    Window win = 0;
};

TEST_F(GrabModes, GrabScreenCopyAndFinder) {
    const std::string out = (tmp.path() / "grab.png").string();
    test::ToolRun r = run({"--grab", "Tool Grab Window", out});
    ASSERT_EQ(r.code, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("saved (\\d+)x(\\d+) frame to " + out + "\n"))) << r.out;
    Result<RgbaImage> grabbed = decode_png(*read_file(out));
    ASSERT_TRUE(grabbed.ok());
    EXPECT_EQ(std::to_string(grabbed->width()), m[1].str());
    // The centre pixel lies far from the edges, so a border around the picture would not disturb
    // the colour check.
    const Rgba mid = grabbed->at(grabbed->width() / 2, grabbed->height() / 2);
    EXPECT_EQ(mid, (Rgba{0x33, 0x66, 0xcc, 255}));

    const std::string copy = (tmp.path() / "copy.png").string();
    r = run({"--screen-copy", "Tool Grab Window", copy});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved 320x200 screen copy to " + copy + "\n");
    EXPECT_TRUE(decode_png(*read_file(copy)).ok());

    r = run({"--screen-copy", "No Such Window", copy});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "screen copy failed\n");

    // A still window: nothing moves between the three grabs.
    r = run({"--find-picture", "Tool Grab Window"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("\\d+x\\d+: nothing moved enough \\(or the whole window\\)\n"))) << r.out;

    r = run({"--grab", "No Such Window", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

}  // namespace
}  // namespace quorin
