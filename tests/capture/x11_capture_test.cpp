// The X11 layer against a real server (Xvfb with openbox and xcompmgr), with test
// windows opened by a separate process.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "app/capture/screen_capture.h"
#include "app/capture/source_lists.h"
#include "app/capture/supervisor.h"
#include "app/commands/source_commands.h"
#include "app/startup/platform_layers.h"
#include "core/net/socket.h"
#include "platform/x11/x11_display.h"
#include "tests/capture/test_pattern.h"
#include "tests/capture/wait.h"
#include "tests/support/fake_shell.h"
#include "tests/support/x11_display.h"

// Last: Xlib's macros (None, Status) would change the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

// Exercises the capture layer end to end on a live X server, from listing windows and finding
// titles to native capture, screen reads, the supervisor and the source commands. The suite shares
// one display connection and one helper process that owns the test windows. A test sends the
// helper a command, waits for its one-word answer, and then polls until the expected picture or a
// higher frame number turns up. Because the windows are shared, a test that raises the cover has
// to take it down again before the next one runs.
extern char** environ;

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::kPatternHeight;
using test::kPatternWidth;

// The test-window process, talked to over its stdin and stdout.
class TestWindows {
public:
    // Connects two pipes to the child's stdin and stdout, and returns true only after the child
    // has reported that its windows are mapped and painted.
    bool start() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        // The child must not keep the parent's ends: holding the write end of its own stdin, it
        // would never see end of input.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char* argv[] = {const_cast<char*>(QUORIN_TEST_WINDOWS), nullptr};
        int rc = posix_spawn(&pid_, QUORIN_TEST_WINDOWS, &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // Once the parent has let go of the child's ends, the child's exit shows up as end of
        // file, and expect() fails at once instead of running to its limit.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        // A loaded machine can take a while to bring up the window manager and map them.
        return rc == 0 && expect("ready", 30s);
    }
    // Asks politely, then sends a signal in case the child is stuck, and finally reaps it so that
    // no zombie stays behind.
    ~TestWindows() {
        if (pid_ > 0) {
            send("quit");
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
    }
    void send(const std::string& cmd) {
        std::string line = cmd + "\n";
        (void)!write(to_, line.data(), line.size());
    }
    // Lines other than the wanted word are read and dropped. Gives false when the limit passes or
    // the child closes its output.
    bool expect(const std::string& word, std::chrono::seconds limit = 10s) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{from_, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is still checked while the child is
            // silent.
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            // Reads one byte at a time so that nothing after the newline is swallowed; it stays in
            // the pipe for the next call.
            if (read(from_, &c, 1) != 1) return false;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == word) return true;
            line.clear();
        }
        return false;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// The pattern as a capture should deliver it: rows from the top, four bytes per pixel in the order
// red, green, blue, alpha, with alpha 255. That makes 307200 bytes, ready for a direct comparison
// with a frame.
std::vector<uint8_t> pattern_bytes() {
    std::vector<uint8_t> px;
    for (int y = 0; y < kPatternHeight; ++y)
        for (int x = 0; x < kPatternWidth; ++x) {
            auto p = test::test_pattern(x, y);
            px.insert(px.end(), {p.r, p.g, p.b, 255});
        }
    return px;
}

// Alpha is ignored. An empty buffer counts as not red, so a read that returned nothing cannot pass
// for the cover.
bool all_red(const std::vector<uint8_t>& px) {
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] != 255 || px[i + 1] != 0 || px[i + 2] != 0) return false;
    return !px.empty();
}

// Looks for the property a running window manager puts on the root window. It opens a connection
// of its own on each call and answers false when that fails, so it can simply be polled.
bool window_manager_running() {
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = data && count == 1;
    // Xlib can hand back a buffer even when it holds no items, so freeing depends on the pointer
    // and not on the result.
    if (data) XFree(data);
    XCloseDisplay(x);
    return found;
}

// Holds the display and the helper process for the whole suite, because starting them for each
// test would mean waiting for the window manager every time.
class X11Capture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto opened = open_x11_display();
        ASSERT_TRUE(opened.ok()) << opened.error();
        display_ = new std::shared_ptr<Display>(*opened);
        ASSERT_TRUE(eventually(window_manager_running, 30s)) << "no window manager on the test display";
        windows_ = new TestWindows;
        ASSERT_TRUE(windows_->start()) << "the test windows did not come up";
        // The window manager lists them a moment later.
        ASSERT_TRUE(eventually(
            [] {
                int found = 0;
                // The helper's title is "  Game  " with spaces around it, but the list shows it
                // trimmed. Both names must be there before the first test starts.
                for (const auto& e : enumerate_windows(d(), "Velkor")) found += e.title == "Game" || e.title == "My Game";
                return found == 2;
            },
            30s))
            << "the window manager never listed the test windows";
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works when the setup stopped halfway.
        delete windows_;
        delete display_;
    }
    static Display& d() { return **display_; }
    static std::shared_ptr<Display> shared() { return *display_; }
    // Gives 0 when the window is not found, which is no valid window id.
    static WindowHandle my_game() { return find_window_by_title(d(), "My Game").value_or(0); }

    static std::shared_ptr<Display>* display_;
    static TestWindows* windows_;
};
std::shared_ptr<Display>* X11Capture::display_ = nullptr;
TestWindows* X11Capture::windows_ = nullptr;

// The test display runs xcompmgr, which owns the compositing selection once started.
TEST_F(X11Capture, SeesTheCompositingManager) {
    // The answer is an optional, so an unknown state fails here just as a plain no does.
    EXPECT_TRUE(eventually([] { return d().compositing() == std::optional<bool>(true); }, 30s));
}

TEST_F(X11Capture, ListsAndFindsTheTestWindows) {
    auto list = enumerate_windows(d(), "Velkor");
    std::vector<std::string> titles;
    for (const auto& e : list) titles.push_back(e.title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Game"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "My Game"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Tool Palette"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Hidden Window"), titles.end());
    for (const auto& e : list) {
        if (e.title == "My Game") {
            EXPECT_EQ(e.process, "capture_test_windows");
        }
    }

    auto game = find_window_by_title(d(), "Game");
    auto mine = find_window_by_title(d(), "My Game");
    ASSERT_TRUE(game && mine);
    EXPECT_NE(*game, *mine);  // the exact match wins over "My Game"
    // The look-up ignores the outer spaces, while window_title() returns the title just as it was
    // set.
    EXPECT_EQ(d().window_title(*game), "  Game  ");
    EXPECT_EQ(find_window_by_title(d(), "My"), mine);  // substring
    // Matching is case-sensitive, in contrast to the substring rule above.
    EXPECT_FALSE(find_window_by_title(d(), "my game"));

    auto hidden = find_window_by_title(d(), "Hidden Window");  // the exact look-up sees hidden windows
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(d().is_window_visible(*hidden));
    // The helper writes its own pid on its windows, so this ties the window to the process spawned
    // by the fixture.
    EXPECT_EQ(d().window_pid(*mine), static_cast<uint32_t>(windows_->pid()));
    EXPECT_FALSE(d().is_tool_window(*mine));
    EXPECT_TRUE(d().is_tool_window(find_window_by_title(d(), "Tool Palette").value_or(0)));

    auto rect = client_rect_on_screen(d(), *mine);
    ASSERT_TRUE(rect);
    // The size is that of the drawable area alone; a frame added by the window manager would make
    // it larger than the pattern.
    EXPECT_EQ(rect->w, kPatternWidth);
    EXPECT_EQ(rect->h, kPatternHeight);
}

// Gives a window this test's own pid and checks that it is left out of both the list and the title
// look-up, although the window manager treats it as an ordinary client.
TEST_F(X11Capture, OurOwnWindowsAreNeverOffered) {
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    Window own = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 300, 200, 0, 0, 0);
    XStoreName(x, own, "Velkor 0.1.0");
    long pid = getpid();
    XChangeProperty(x, own, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(x, own);
    XSync(x, False);
    // Once the window manager manages it, it is a client like any other, except that it is ours.
    ASSERT_TRUE(eventually([&] {
        auto all = d().top_level_windows();
        return all && std::find(all->begin(), all->end(), own) != all->end();
    }));
    for (const auto& e : enumerate_windows(d(), "Velkor")) EXPECT_NE(e.title, "Velkor 0.1.0");
    EXPECT_FALSE(find_window_by_title(d(), "Velkor 0.1.0"));
    // The beginning of the title must not find it either, so the substring search has to skip our
    // windows as well.
    EXPECT_FALSE(find_window_by_title(d(), "Velkor"));
    XDestroyWindow(x, own);
    XCloseDisplay(x);
}

TEST_F(X11Capture, ForegroundWindowFollowsActivation) {
    WindowHandle target = my_game();
    ASSERT_NE(target, 0u);
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: always honoured
    e.xclient.data.l[1] = CurrentTime;
    // The request goes to the root window with these two masks because that is where a window
    // manager listens for it; sent to the target itself, it would not arrive there.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Nothing else on this connection would push the request out, since the polling below asks
    // through the shared display.
    XFlush(x);
    EXPECT_TRUE(eventually([&] { return d().foreground_window() == target; }));
    XCloseDisplay(x);
}

TEST_F(X11Capture, NativeWindowCaptureIsPixelEqualAlsoWhenCovered) {
    auto hub = std::make_shared<FrameHub>(nullptr);
    auto started = start_window_capture(CaptureContext{shared()}, "My Game", hub);
    ASSERT_TRUE(started.ok()) << started.error();
    // Only the native kind can pass the rest of this test: a capture that reads the screen would
    // pick up the red cover.
    ASSERT_EQ(started->kind, CaptureKind::native);
    const std::vector<uint8_t> want = pattern_bytes();
    ASSERT_TRUE(eventually([&] {
        auto f = latest_frame(*hub);
        return f && f->pixels == want;
    })) << "the window's pattern never arrived";

    windows_->send("cover");
    // The answer means the server has mapped the cover, not that the compositor has drawn it,
    // hence the polling of the screen below.
    ASSERT_TRUE(windows_->expect("covered"));
    auto rect = client_rect_on_screen(d(), my_game());
    ASSERT_TRUE(rect);
    // What the screen shows there is now the cover...
    ASSERT_TRUE(eventually([&] {
        auto shown = d().grab_screen_rect(rect->x, rect->y, rect->w, rect->h);
        return shown && all_red(*shown);
    }));
    // ...while the native capture still reads the window itself, drawing included.
    // Frames come only when something was drawn, so the window draws itself again.
    const uint64_t before = latest_frame(*hub)->seq;
    windows_->send("repaint");
    ASSERT_TRUE(windows_->expect("repainted"));
    ASSERT_TRUE(eventually([&] { return latest_frame(*hub)->seq > before; }));
    // The cover is still up at this point, so an equal picture can only have come from the window
    // itself.
    EXPECT_EQ(latest_frame(*hub)->pixels, want);
    windows_->send("uncover");
    ASSERT_TRUE(windows_->expect("uncovered"));
    stop_capture_worker(*started->worker);
    // By the time the stop call returns, the worker must have ended.
    EXPECT_FALSE(started->worker->alive());
}

// The benchmark's watcher of the screen reads through shared memory; it must see
// what a plain read of the same rectangle sees, clipped to the screen the same way.
TEST_F(X11Capture, AScreenProbeSeesWhatAPlainReadSees) {
    const std::optional<PixelRect> game = client_rect_on_screen(d(), my_game());
    ASSERT_TRUE(game);
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const int W = DisplayWidth(x, DefaultScreen(x)), H = DisplayHeight(x, DefaultScreen(x));
    // This connection serves only to learn the screen size; the probe and the plain read do not
    // use it.
    XCloseDisplay(x);
    struct Case {
        const char* what;
        PixelRect rect;
        bool readable;
    };
    // On a 1920 by 1080 screen the third rectangle starts at (1900, 1070), so only 20 by 10 of its
    // 64 by 64 pixels can be read. The fourth starts at (1930, 1090), which leaves nothing, and
    // both readers must then report an error.
    const Case cases[] = {
        {"the game window", *game, true},
        {"a rectangle around its top-left corner", {game->x - 7, game->y - 5, 40, 30}, true},
        {"over the bottom-right edge of the screen", {W - 20, H - 10, 64, 64}, true},
        {"off the screen", {W + 10, H + 10, 32, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScreenProbe probe(c.rect);
        Result<RgbaImage> seen = probe.grab();
        Result<RgbaImage> plain = test::grab_screen_rect(c.rect);
        ASSERT_EQ(seen.ok(), c.readable);
        ASSERT_EQ(plain.ok(), c.readable);
        if (!c.readable) continue;
        // The sizes are compared first, since the byte comparison below takes its length from the
        // probe's image and would run past a smaller one.
        ASSERT_EQ(seen->width(), plain->width());
        ASSERT_EQ(seen->height(), plain->height());
        EXPECT_TRUE(std::equal(seen->data(), seen->data() + seen->width() * seen->height() * 4, plain->data()));
        // Read again, it still answers (the segment stays attached).
        EXPECT_TRUE(probe.grab().ok());
    }
}

TEST_F(X11Capture, AWindowThatDrawsNothingGivesNoNewFrames) {
    auto hub = std::make_shared<FrameHub>(nullptr);
    // With a frame every 30 ms, the pauses of 300 ms below leave room for about ten frames, so a
    // capture that kept reading an idle window would be noticed.
    hub->frame_interval_ms = 30;
    auto started = start_window_capture(CaptureContext{shared()}, "My Game", hub);
    ASSERT_TRUE(started.ok()) << started.error();
    const std::vector<uint8_t> want = pattern_bytes();
    ASSERT_TRUE(eventually([&] {
        auto f = latest_frame(*hub);
        return f && f->pixels == want;
    }));
    // Once the first pictures are in, an idle window is not read again...
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The pause before this line lets frames still under way arrive; taken earlier, the number
    // could go up without any new drawing.
    const uint64_t idle = latest_frame(*hub)->seq;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(latest_frame(*hub)->seq, idle);
    // ...until it draws.
    windows_->send("repaint");
    ASSERT_TRUE(windows_->expect("repainted"));
    // A higher number is what counts here, because the repaint draws the same pattern and the
    // pixels alone would not tell the frames apart.
    ASSERT_TRUE(eventually([&] { return latest_frame(*hub)->seq > idle; }));
    EXPECT_EQ(latest_frame(*hub)->pixels, want);
    stop_capture_worker(*started->worker);
}

TEST_F(X11Capture, AnUnchangedScreenGivesNoNewFrames) {
    auto screens = enumerate_screens(d());
    ASSERT_FALSE(screens.empty());
    auto hub = std::make_shared<FrameHub>(nullptr);
    hub->frame_interval_ms = 30;
    auto started = start_screen_capture(CaptureContext{shared()}, screens[0].id, hub);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(eventually([&] { return latest_frame(*hub) != nullptr; }));
    // The desktop may still settle: wait for a quiet spell, then nothing new comes...
    uint64_t idle = 0;
    // Each try compares the frame number across 300 ms and starts over if it moved. On success
    // idle holds the number of the last frame, which the checks below build on.
    ASSERT_TRUE(eventually([&] {
        const uint64_t before = latest_frame(*hub)->seq;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        idle = latest_frame(*hub)->seq;
        return idle == before;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(latest_frame(*hub)->seq, idle);
    // ...until something on the screen changes.
    windows_->send("cover");
    ASSERT_TRUE(windows_->expect("covered"));
    // The cover is red where the pattern was, so here the picture really changes, unlike the
    // repaint of identical pixels in the window test.
    ASSERT_TRUE(eventually([&] { return latest_frame(*hub)->seq > idle; }));
    windows_->send("uncover");
    ASSERT_TRUE(windows_->expect("uncovered"));
    stop_capture_worker(*started->worker);
}

// This read takes whatever the screen shows at that place, so it matches the pattern only while
// nothing lies over the window. A cover left up by another test would make it fail.
TEST_F(X11Capture, CompatibilityReadShowsTheUncoveredWindow) {
    auto rect = client_rect_on_screen(d(), my_game());
    ASSERT_TRUE(rect);
    const std::vector<uint8_t> want = pattern_bytes();
    EXPECT_TRUE(eventually([&] {
        auto shown = d().grab_screen_rect(rect->x, rect->y, rect->w, rect->h);
        return shown && *shown == want;
    }));
    // Off the screen's edge the picture is black.
    auto edge = d().grab_screen_rect(-10, 0, 20, 1);
    // The rectangle runs from x = -10 to 9, so its first ten pixels lie off the screen. Byte 0 is
    // the red of the first one and byte 3 its alpha: black, but opaque.
    ASSERT_TRUE(edge);
    EXPECT_EQ((*edge)[0], 0);
    EXPECT_EQ((*edge)[3], 255);
}

TEST_F(X11Capture, MonitorGrabHasTheScreenSize) {
    auto screens = enumerate_screens(d());
    ASSERT_FALSE(screens.empty());
    // The test display has to be set up with exactly this size, or this test and the source
    // command test fail.
    EXPECT_EQ(screens[0].w, 1920u);
    EXPECT_EQ(screens[0].h, 1080u);
    // The "screen:" prefix selects a monitor by its id; without it the text is taken as a window
    // title.
    auto frame = grab_one_frame(CaptureContext{shared()}, "screen:" + screens[0].id);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ((*frame)->width, 1920u);
    EXPECT_EQ((*frame)->height, 1080u);
    EXPECT_FALSE(find_monitor_by_name(d(), "no-such-output"));
}

TEST_F(X11Capture, OneShotWindowGrab) {
    auto frame = grab_one_frame(CaptureContext{shared()}, "My Game");
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ((*frame)->pixels, pattern_bytes());
    auto missing = grab_one_frame(CaptureContext{shared()}, "No Such Window");
    ASSERT_FALSE(missing.ok());
    // The whole message is compared, so a change of its wording has to be made here too.
    EXPECT_EQ(missing.error(), "Window \"No Such Window\" not found. Open it, or pick another window.");
}

// A window that exists but is not mapped must be reported as an error the caller can handle.
// Xlib's default handler would end the process on such an X error.
TEST_F(X11Capture, CaptureCheckOfAHiddenWindowFails) {
    EXPECT_TRUE(d().check_window_capture(my_game()).ok());
    auto hidden = find_window_by_title(d(), "Hidden Window");
    ASSERT_TRUE(hidden);
    Status s = d().check_window_capture(*hidden);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "BadMatch (invalid parameter attributes) (0x00000008)");
    // This id belongs to no window, so the check must also cope with one that is already gone.
    EXPECT_FALSE(d().check_window_capture(0x7ffffff0).ok());
}

TEST_F(X11Capture, SupervisorCapturesTheChosenWindow) {
    auto hub = std::make_shared<FrameHub>(nullptr);
    CaptureSettings s;
    s.window_title = "My Game";
    // The settings come through a function that refers to s, so changing s between two passes is
    // enough to choose another source. The passes are run by hand, which keeps their order fixed.
    CaptureSupervisor sup(shared(), hub, [&] { return s; }, screen_and_window_backends(CaptureContext{shared()}), {});
    sup.run_pass();
    EXPECT_EQ(hub->capture_status.copy(), "Capturing \"My Game\"");
    EXPECT_EQ(hub->target_window.load(), my_game());
    EXPECT_TRUE(eventually([&] { return latest_frame(*hub) && latest_frame(*hub)->pixels == pattern_bytes(); }));
    s.window_title = "screen:no-such-output";
    sup.run_pass();
    EXPECT_EQ(hub->capture_status.copy(), "Screen \"no-such-output\" not found (unplugged?). Pick another source.");
    // After the failed switch the last picture of "My Game" must be gone as well, or it would pass
    // for the new source.
    EXPECT_EQ(latest_frame(*hub), nullptr);
}

// The source commands on their real parts: this display, one-shot grabs, the device folder.
TEST_F(X11Capture, SourceCommandsSeeTheDesktop) {
    AppState state;
    state.layers = std::make_shared<const PlatformLayers>(linux_platform_layers());
    Config c = default_config();
    {
        // Port 0 lets the system pick a free port. Its number is noted while the socket is open,
        // and the end of the block closes it, so a connection attempt finds no listener.
        Socket unused = std::move(listen_tcp("127.0.0.1", 0).value());
        c.obs_port = local_port(unused);  // closed again: nobody answers there
    }
    state.config = std::make_shared<Guarded<Config>>(std::move(c));
    const AppHandle app = test::FakeShell::create();
    const std::string main = "main";
    const CommandContext ctx{"list_sources", main, app, state};
    CommandArgs none({});

    Outcome windows = list_windows(ctx, none);
    ASSERT_TRUE(windows) << windows.error();
    Json titles = Json::array();
    for (const Json& w : Json::parse(windows->json)) titles.push_back(w["title"]);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "My Game"), titles.end()) << titles.dump();
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Tool Palette"), titles.end()) << titles.dump();

    // The command hands back its slow part as a callable. It is called right here, so the result
    // is ready on the next line.
    Outcome sources = std::get<BlockingWork>(list_sources(ctx, none))();
    ASSERT_TRUE(sources) << sources.error();
    Json all = Json::parse(sources->json);
    EXPECT_EQ(all["windows"], Json::parse(windows->json));
    // With nobody listening on the chosen port, this part reports failure while the overall result
    // still succeeds with windows and screens.
    EXPECT_EQ(all["obs"]["ok"], false);
    ASSERT_EQ(all["screens"].size(), 1u) << all["screens"].dump();
    EXPECT_EQ(all["screens"][0]["w"], 1920);
    EXPECT_EQ(all["screens"][0]["h"], 1080);

    CommandArgs title({std::string("My Game")});
    Outcome still = std::get<BlockingWork>(window_still(ctx, title))();
    ASSERT_TRUE(still) << still.error();
    Json s = Json::parse(still->json);
    // The still keeps the window's own size and is not scaled down.
    EXPECT_EQ(s["w"], kPatternWidth);
    EXPECT_EQ(s["h"], kPatternHeight);
}

}  // namespace
}  // namespace quorin
