// The client window's handling on a real X server: only a window titled
// exactly "chiaki-ng:velkor" whose process is a client we started is fitted,
// closed or ended.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/capture/screen_capture.h"
#include "app/ps5/client_process.h"
#include "app/ps5/client_window.h"
#include "platform/x11/x11_display.h"

extern char** environ;

namespace quorin::test {
namespace {

using namespace std::chrono_literals;

// Not started through the client list: a stranger's window.
pid_t start_stranger(const char* title) {
    pid_t pid = 0;
    // posix_spawn takes an array of char* but leaves the strings as they are, so casting away
    // const is harmless here.
    char* argv[] = {const_cast<char*>(QUORIN_CLIENT_WINDOW), const_cast<char*>(title), nullptr};
    posix_spawn(&pid, QUORIN_CLIENT_WINDOW, nullptr, nullptr, argv, environ);
    return pid;
}

// Tests put the processes they start outside the client list into strangers, and TearDown ends
// just those. Processes from start_ours are ended by the test itself.
class ClientWindow : public ::testing::Test {
protected:
    std::shared_ptr<Display> display;
    std::vector<pid_t> strangers;

    void SetUp() override {
        Result<std::shared_ptr<Display>> d = open_x11_display();
        ASSERT_TRUE(d) << d.error();
        display = *d;
    }
    void TearDown() override {
        for (pid_t p : strangers) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    }
    int start_ours(const char* title, bool stubborn = false) {
        ClientCommand c{QUORIN_CLIENT_WINDOW, {title}};
        if (stubborn) c.args.push_back("stubborn");
        // Starting through start_client_process is what makes the process one of ours; the same
        // program started by start_stranger does not count. A failed start is reported and gives
        // 0.
        Result<int> pid = start_client_process(c);
        EXPECT_TRUE(pid) << pid.error();
        return pid ? *pid : 0;
    }
    // The window of the process, once it is listed.
    WindowHandle window_of(int pid) {
        // The window appears some time after the process starts, so this polls for up to 10 s (200
        // × 50 ms). A failed listing counts as empty and is tried again; 0 means no window came.
        for (int i = 0; i < 200; ++i) {
            for (WindowHandle w : display->top_level_windows().value_or(std::vector<WindowHandle>{}))
                if (display->window_pid(w) == static_cast<uint32_t>(pid)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }
};

TEST_F(ClientWindow, OnlyOurExactlyTitledWindowIsFittedAndClosed) {
    strangers.push_back(start_stranger("chiaki-ng:velkor - notes"));
    // This one has the right title but the wrong process, and the near miss below has the right
    // process but a trailing space in its title. Neither check alone would single out the right
    // window.
    strangers.push_back(start_stranger(std::string(kRemotePlayWindowTitle).c_str()));
    const int near_miss = start_ours("chiaki-ng:velkor ");
    const int ours = start_ours(std::string(kRemotePlayWindowTitle).c_str());
    std::vector<WindowHandle> others;
    for (pid_t p : strangers) others.push_back(window_of(p));
    others.push_back(window_of(near_miss));
    const WindowHandle w = window_of(ours);
    ASSERT_NE(w, 0u);
    for (WindowHandle o : others) ASSERT_NE(o, 0u);

    EXPECT_EQ(find_client_window(*display), std::optional<WindowHandle>(w));

    fit_window_to_monitor(*display, w);
    const PixelRect screen = display->monitors().value().front().rect;
    std::optional<Display::WindowFrame> f;
    // The window manager applies the new place in its own time, so poll for up to 5 s; the
    // expectations after the loop then report which part was not reached.
    for (int i = 0; i < 100; ++i) {
        f = display->window_frame(w);
        if (f && f->client == screen && !f->decorated) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->client, screen);
    EXPECT_FALSE(f->decorated);
    std::optional<PixelRect> other_rect = display->client_rect(others.front());
    ASSERT_TRUE(other_rect);
    EXPECT_NE(*other_rect, screen) << "left where it was";

    EXPECT_TRUE(close_remote_play_window(*display, system_clock()));
    for (int i = 0; i < 100 && client_process_running(ours); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client_process_running(ours)) << "it closed when asked";
    for (WindowHandle o : others) EXPECT_TRUE(display->window_exists(o));
    EXPECT_TRUE(client_process_running(near_miss));
    EXPECT_FALSE(close_remote_play_window(*display, system_clock())) << "none left of ours";
    // TearDown knows only the strangers, so this process has to be ended here.
    end_client_process(near_miss);
}

TEST_F(ClientWindow, AClientThatIgnoresTheRequestIsEnded) {
    const int ours = start_ours(std::string(kRemotePlayWindowTitle).c_str(), true);
    ASSERT_NE(window_of(ours), 0u);
    // Taken once the window is listed, so the start of the process does not count towards the 3 s
    // that the client is given to close by itself.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(close_remote_play_window(*display, system_clock()));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 3s);
    for (int i = 0; i < 100 && client_process_running(ours); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client_process_running(ours));
}

}  // namespace
}  // namespace quorin::test
