/*
 * Drives CaptureSupervisor one pass at a time and checks which workers it stops and starts and
 * what it leaves in the FrameHub. Rig supplies fake starters, and both they and the FakeWorkers
 * write to one log, so the order of a stop and the following start can be compared directly. The
 * supervisor asks a callback for its settings, so a test edits the settings between passes and the
 * next pass acts on them. The last test uses the real screen and window starts over a FakeDisplay
 * and has to wait for frames and for the end of a session.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/capture/supervisor.h"
#include "tests/capture/fake_display.h"
#include "tests/capture/wait.h"

namespace quorin {
namespace {

using test::FakeDisplay;
using test::FakeWindow;
using namespace std::chrono_literals;
using test::eventually;

// A worker that logs its stop, and can die or stall on request.
struct FakeWorkerState {
    std::string name;
    bool alive = true;
    bool stalls = false;
    // Stays at -1 until join_for is called, so a test can tell that a join took place and with
    // which limit.
    std::chrono::milliseconds join_limit{-1};
};

// Has no thread behind it: alive() reports a flag that a test may clear to play a dead worker, and
// a successful join clears it too.
class FakeWorker final : public SourceWorker {
public:
    FakeWorker(std::shared_ptr<FakeWorkerState> s, std::vector<std::string>& log) : s_(std::move(s)), log_(log) {}
    bool alive() const override { return s_->alive; }
    void request_stop() override { log_.push_back("stop " + s_->name); }
    // Records the limit before it looks at stalls, so the limit can be checked for a stalled
    // worker as well. A stall returns false at once instead of using up the time.
    bool join_for(std::chrono::milliseconds limit) override {
        s_->join_limit = limit;
        if (s_->stalls) return false;
        s_->alive = false;
        return true;
    }

private:
    // Shared with Rig::last, so a test can still change or read the state after the supervisor has
    // let go of the worker.
    std::shared_ptr<FakeWorkerState> s_;
    std::vector<std::string>& log_;
};

// The starters and the settings callback capture this, so a Rig must stay where it was
// constructed.
struct Rig {
    std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(nullptr);
    FakeClock clock;
    CaptureSettings settings;
    std::vector<std::string> log;
    std::shared_ptr<FakeWorkerState> last;  // the newest worker
    // What the next successful screen or window start reports as its kind of capture; it decides
    // the wording of the status line.
    CaptureKind kind = CaptureKind::native;
    std::string start_error;  // screen/window starts fail with it when set
    // Turns false at the first start that finds a frame in the hub and stays false until a test
    // sets it again.
    bool frame_slot_was_empty = true;
    // Declared last so that it is destroyed first: its callbacks use this Rig, its options point
    // to the clock, and its workers hold a reference to the log.
    std::unique_ptr<CaptureSupervisor> supervisor;

    Rig() {
        display->set_monitors({{"DP-1", {0, 0, 1920, 1080}, "", 1920, 1080},
                               {"HDMI-2", {1920, 0, 2560, 1440}, "", 2560, 1440}});
        FakeWindow game;
        game.id = 7;
        game.title = "Game";
        display->add_window(game);
        FakeWindow other;
        other.id = 8;
        other.title = "Other";
        display->add_window(other);

        CaptureBackends b;
        b.start_screen = [this](const std::string& name, std::shared_ptr<FrameHub>) -> Result<StartedCapture> {
            return start("screen " + name, 0);
        };
        b.start_window = [this](const std::string& title, std::shared_ptr<FrameHub>) -> Result<StartedCapture> {
            // The handles agree with the two windows added above. Any title other than "Other"
            // gets 7, even one that is not on the display, so a missing window has to be played
            // with start_error.
            return start("window " + title, title == "Other" ? 8 : 7);
        };
        // Port and password become part of the log entry, so a restart with the old credentials
        // would differ from the expected line.
        b.start_obs = [this](const std::string& source, uint16_t port, const std::string& password,
                             std::shared_ptr<FrameHub>) {
            return worker("obs " + source + " " + std::to_string(port) + " " + password);
        };
        b.start_device = [this](const std::string& device, std::shared_ptr<FrameHub>, bool want_4k) {
            return worker("device " + device + (want_4k ? " 4k" : ""));
        };
        supervisor = std::make_unique<CaptureSupervisor>(
            display, hub, [this] { return settings; }, std::move(b), CaptureSupervisor::Options{&clock, 6000ms});
    }

    std::unique_ptr<SourceWorker> worker(const std::string& name) {
        // Looks at the hub at the moment of the start. As pass() has just published a frame, the
        // slot is empty here only if the supervisor cleared it before calling the starter.
        frame_slot_was_empty = frame_slot_was_empty && latest_frame(*hub) == nullptr;
        log.push_back(name);
        last = std::make_shared<FakeWorkerState>();
        last->name = name;
        return std::make_unique<FakeWorker>(last, log);
    }

    Result<StartedCapture> start(const std::string& name, WindowHandle window) {
        // A failure returns before worker() is called, so it leaves one "failed" entry and does
        // not touch last or frame_slot_was_empty.
        if (!start_error.empty()) {
            log.push_back(name + " failed");
            return make_error(start_error);
        }
        StartedCapture s;
        s.worker = worker(name);
        s.kind = kind;
        s.window = window;
        return s;
    }

    // A pass after a frame of the running source was published.
    std::vector<std::string> pass() {
        // Emptied first, so the returned copy holds only what this pass did, and an empty log
        // means that the running worker was left alone.
        log.clear();
        publish_frame(*hub, 1, 1, std::vector<uint8_t>(4));
        supervisor->run_pass();
        return log;
    }
};

using Log = std::vector<std::string>;

TEST(CaptureSupervisor, Rates) {
    struct Case {
        uint32_t capture_fps, preview_fps;
        bool picture_4k;
        uint64_t frame_ms, preview_ms;
        uint32_t largest;
    };
    // Intervals are whole milliseconds, rounded down: 1000 / 12 gives 83. A rate of 0 counts as 1,
    // capture stops at 30 and preview at 60. The row with 31 shows the first limit, since 1000 /
    // 31 would be 32 and not 33; 120 for the preview would give 8 and not 16.
    const Case cases[] = {
        {0, 0, false, 1000, 1000, 1920}, {12, 60, false, 83, 16, 1920}, {60, 120, true, 33, 16, 3840},
        {30, 1, false, 33, 1000, 1920},  {31, 59, true, 33, 16, 3840},
    };
    for (const Case& c : cases) {
        Rig r;
        r.settings.capture_fps = c.capture_fps;
        r.settings.preview_fps = c.preview_fps;
        r.settings.picture_4k = c.picture_4k;
        r.pass();
        EXPECT_EQ(r.hub->frame_interval_ms.load(), c.frame_ms) << c.capture_fps;
        EXPECT_EQ(r.hub->preview_interval_ms.load(), c.preview_ms) << c.preview_fps;
        EXPECT_EQ(largest_width(), c.largest);
    }
    // The largest width is not part of the Rig but outlives it, so it is put back for the tests
    // that run afterwards.
    set_largest_width(1920);
}

TEST(CaptureSupervisor, RestartMatrix) {
    // A row names only what differs from these defaults, so {"Game"} means no 4K, port 4455 and
    // password "pw".
    struct Settings {
        std::string key;
        bool picture_4k = false;
        uint16_t obs_port = 4455;
        std::string obs_password = "pw";
    };
    struct Case {
        const char* name;
        Settings from, to;
        bool worker_dies;
        Log second_pass;
    };
    // An empty second pass means the worker is kept. Only settings that matter to the kind of
    // source cause a restart: port and password for OBS, the 4K wish for a card, neither for a
    // window. A dead worker is still told to stop before its replacement starts, and the stop
    // comes first in every restart.
    const Case cases[] = {
        {"same window", {"Game"}, {"Game"}, false, {}},
        {"window died", {"Game"}, {"Game"}, true, {"stop window Game", "window Game"}},
        {"other window", {"Game"}, {"Other"}, false, {"stop window Game", "window Other"}},
        {"window to monitor", {"Game"}, {"screen:DP-1"}, false, {"stop window Game", "screen DP-1"}},
        {"window to OBS", {"Game"}, {"obs:Scene"}, false, {"stop window Game", "obs Scene 4455 pw"}},
        {"window to card", {"Game"}, {"device:Cam"}, false, {"stop window Game", "device Cam"}},
        {"4K wish leaves a window alone", {"Game"}, {"Game", true}, false, {}},
        {"same monitor", {"screen:DP-1"}, {"screen:DP-1"}, false, {}},
        {"monitor died", {"screen:DP-1"}, {"screen:DP-1"}, true, {"stop screen DP-1", "screen DP-1"}},
        {"other monitor", {"screen:DP-1"}, {"screen:HDMI-2"}, false, {"stop screen DP-1", "screen HDMI-2"}},
        {"same OBS source", {"obs:Scene"}, {"obs:Scene"}, false, {}},
        {"OBS password", {"obs:Scene"}, {"obs:Scene", false, 4455, "new"}, false,
         {"stop obs Scene 4455 pw", "obs Scene 4455 new"}},
        {"OBS port", {"obs:Scene"}, {"obs:Scene", false, 4456}, false,
         {"stop obs Scene 4455 pw", "obs Scene 4456 pw"}},
        {"OBS died", {"obs:Scene"}, {"obs:Scene"}, true, {"stop obs Scene 4455 pw", "obs Scene 4455 pw"}},
        {"OBS to window", {"obs:Scene"}, {"Game"}, false, {"stop obs Scene 4455 pw", "window Game"}},
        {"OBS to card", {"obs:Scene"}, {"device:Cam"}, false, {"stop obs Scene 4455 pw", "device Cam"}},
        {"same card", {"device:Cam"}, {"device:Cam"}, false, {}},
        {"card 4K wish", {"device:Cam"}, {"device:Cam", true}, false, {"stop device Cam", "device Cam 4k"}},
        {"card died", {"device:Cam"}, {"device:Cam"}, true, {"stop device Cam", "device Cam"}},
        {"card to monitor", {"device:Cam"}, {"screen:DP-1"}, false, {"stop device Cam", "screen DP-1"}},
        {"card to OBS", {"device:Cam"}, {"obs:Scene"}, false, {"stop device Cam", "obs Scene 4455 pw"}},
        {"OBS password is no concern of a card", {"device:Cam"}, {"device:Cam", false, 4455, "x"}, false, {}},
    };
    for (const Case& c : cases) {
        Rig r;
        auto apply = [&](const Settings& s) {
            r.settings.window_title = s.key;
            r.settings.picture_4k = s.picture_4k;
            r.settings.obs_port = s.obs_port;
            r.settings.obs_password = s.obs_password;
        };
        apply(c.from);
        // The first pass has nothing to stop, so exactly one entry, the start, is expected;
        // without it the rest of the row would prove nothing.
        ASSERT_EQ(r.pass().size(), 1u) << c.name;
        // The flag changes between passes, so the supervisor can learn of the death only by asking
        // alive() in the next one.
        if (c.worker_dies) r.last->alive = false;
        apply(c.to);
        // The first start has already been recorded, so the flag is set again to judge the second
        // pass alone. It simply stays true when that pass starts nothing.
        r.frame_slot_was_empty = true;
        EXPECT_EQ(r.pass(), c.second_pass) << c.name;
        EXPECT_TRUE(r.frame_slot_was_empty) << c.name << ": a start saw the previous source's frame";
        EXPECT_EQ(r.pass(), Log{}) << c.name << ": a third pass changes nothing";
    }
}

TEST(CaptureSupervisor, StatusLines) {
    const std::string gdi_window =
        "Capturing \"Game\" (compatibility mode: only while it's the window in front, and what covers it is read too)";
    struct Case {
        std::string key;
        CaptureKind kind;
        std::string status;
    };
    // Screens and windows are reported as capturing straight after the start, with a note for GDI.
    // OBS and cards get only an opening line, because their starters return a bare worker with no
    // kind.
    const Case cases[] = {
        {"screen:DP-1", CaptureKind::native, "Capturing screen \"DP-1\""},
        {"screen:DP-1", CaptureKind::gdi, "Capturing screen \"DP-1\" (compatibility mode)"},
        {"Game", CaptureKind::native, "Capturing \"Game\""},
        {"Game", CaptureKind::gdi, gdi_window},
        {"obs:Scene", CaptureKind::native, "Connecting to OBS for \"Scene\" ..."},
        {"device:Cam Link 4K", CaptureKind::native, "Opening capture device \"Cam Link 4K\" ..."},
    };
    for (const Case& c : cases) {
        Rig r;
        r.kind = c.kind;
        r.settings.window_title = c.key;
        r.pass();
        EXPECT_EQ(r.hub->capture_status.copy(), c.status) << c.key;
    }
}

TEST(CaptureSupervisor, FailedStartShowsItsErrorAndIsRetriedEveryPass) {
    Rig r;
    r.settings.window_title = "Missing";
    r.start_error = "Window \"Missing\" not found. Open it, or pick another window.";
    // There is never a worker to stop, so each log holds just the one failed attempt. pass()
    // publishes a frame every time, and the empty slot afterwards shows that a failed start also
    // leaves no old picture behind.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.pass(), Log{"window Missing failed"});
        EXPECT_EQ(r.hub->capture_status.copy(), r.start_error);
        EXPECT_EQ(latest_frame(*r.hub), nullptr);
    }
}

TEST(CaptureSupervisor, SourceKeys) {
    struct Case {
        std::string key;
        Log started;
        bool screen_source;
    };
    // The prefix counts only with its colon: "screen" is a window title, "screen:" a monitor key
    // with an empty name. The two spaces in "obs  4455 pw" surround an empty source name. An empty
    // key still leads to a window start.
    const Case cases[] = {
        {"screen:", {"screen "}, true},  // a monitor key whose monitor is never found
        {"scr", {"window scr"}, false},
        {"screen", {"window screen"}, false},
        {"obs:", {"obs  4455 pw"}, false},
        {"device:", {"device "}, false},
        {"", {"window "}, false},
        {"PS Remote Play", {"window PS Remote Play"}, false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.settings.window_title = c.key;
        r.settings.obs_password = "pw";
        EXPECT_EQ(r.pass(), c.started) << c.key;
        EXPECT_EQ(r.hub->screen_source.load(), c.screen_source) << c.key;
    }
}

// The crop is set in the settings for every row, so the empty value for OBS and cards comes from
// the supervisor and not from a missing setting.
TEST(CaptureSupervisor, SourceCropOnlyForMonitorsAndWindows) {
    const Crop crop{0.1, 0.2, 0.5, 0.5};
    struct Case {
        std::string key;
        bool cropped;
    };
    const Case cases[] = {{"Game", true}, {"screen:DP-1", true}, {"obs:Scene", false}, {"device:Cam", false}};
    for (const Case& c : cases) {
        Rig r;
        r.settings.window_title = c.key;
        r.settings.source_crop = crop;
        r.pass();
        EXPECT_EQ(r.hub->source_crop.copy(), c.cropped ? std::optional<Crop>(crop) : std::nullopt) << c.key;
    }
}

TEST(CaptureSupervisor, OverlayTarget) {
    const Crop source_crop{0.1, 0.1, 0.8, 0.8}, overlay_crop{0.5, 0.5, 0.5, 0.5};
    const TargetMonitor none{};
    // The leading true marks a target as present; the rest repeats the rectangles that Rig gives
    // its two monitors.
    const TargetMonitor dp1{true, 0, 0, 1920, 1080}, hdmi2{true, 1920, 0, 2560, 1440};
    struct Case {
        const char* name;
        std::string key, overlay;
        WindowHandle window;
        TargetMonitor monitor;
        std::optional<Crop> area_crop;
    };
    // With no overlay name the target follows the source and takes source_crop, and OBS or a card
    // offers neither target nor crop. A named overlay takes overlay_crop even if its window or
    // monitor is not found; then both targets are empty but the crop is still set.
    const Case cases[] = {
        {"follows the captured window", "Game", "", 7, none, source_crop},
        {"covers the captured monitor", "screen:HDMI-2", "", 0, hdmi2, source_crop},
        {"no target for OBS", "obs:Scene", "", 0, none, std::nullopt},
        {"no target for a card", "device:Cam", "", 0, none, std::nullopt},
        {"a named window", "device:Cam", "Game", 7, none, overlay_crop},
        {"a named window that is not open", "Game", "Missing", 0, none, overlay_crop},
        {"a named monitor", "Game", "screen:DP-1", 0, dp1, overlay_crop},
        {"an unknown monitor", "Game", "screen:DP-9", 0, none, overlay_crop},
        {"screen: alone", "Game", "screen:", 0, none, overlay_crop},
    };
    for (const Case& c : cases) {
        Rig r;
        r.settings.window_title = c.key;
        r.settings.overlay_window = c.overlay;
        r.settings.source_crop = source_crop;
        r.settings.overlay_crop = overlay_crop;
        r.pass();
        EXPECT_EQ(r.hub->target_window.load(), c.window) << c.name;
        EXPECT_EQ(r.hub->target_monitor.copy(), c.monitor) << c.name;
        EXPECT_EQ(r.hub->area_crop.copy(), c.area_crop) << c.name;
        r.pass();  // the next pass finds the same
        EXPECT_EQ(r.hub->target_window.load(), c.window) << c.name;
    }
}

TEST(CaptureSupervisor, WindowSourceSetsTheCaptureWindowAndMonitorSourcesClearIt) {
    Rig r;
    r.settings.window_title = "Other";
    r.pass();
    // 8 is the handle returned by the start of "Other". It has to go back to 0 below, or the hub
    // would still name a window that is no longer the source.
    EXPECT_EQ(r.hub->capture_window.load(), 8u);
    r.settings.window_title = "screen:DP-1";
    r.pass();
    EXPECT_EQ(r.hub->capture_window.load(), 0u);
}

TEST(CaptureSupervisor, AStalledWorkerDoesNotHoldUpTheNextSource) {
    Rig r;
    r.settings.window_title = "obs:Scene";
    r.settings.obs_password = "pw";
    r.pass();
    // Keeps hold of the OBS worker's state, because the start of "Game" replaces r.last.
    auto stalled = r.last;
    stalled->stalls = true;
    r.settings.window_title = "Game";
    // The join fails, yet the new window starts in the same pass. The limit checked next is the
    // one handed over in Options.
    EXPECT_EQ(r.pass(), (Log{"stop obs Scene 4455 pw", "window Game"}));
    EXPECT_EQ(stalled->join_limit, 6000ms);
    EXPECT_EQ(r.hub->capture_status.copy(), "Capturing \"Game\"");
}

TEST(CaptureSupervisor, WithoutACardOrObsStarterOnlyTheOpeningLineShows) {
    auto display = std::make_shared<FakeDisplay>();
    auto hub = std::make_shared<FrameHub>(nullptr);
    FakeClock clock;
    CaptureSettings s;
    s.window_title = "device:Cam";
    // The backends are empty, so there is no starter to call, and each pass must still finish and
    // set the opening line. The callback reads s by reference, which is how the change to
    // "obs:Scene" below reaches the second pass.
    CaptureSupervisor sup(display, hub, [&] { return s; }, CaptureBackends{}, {&clock, 6000ms});
    sup.run_pass();
    EXPECT_EQ(hub->capture_status.copy(), "Opening capture device \"Cam\" ...");
    s.window_title = "obs:Scene";
    sup.run_pass();
    EXPECT_EQ(hub->capture_status.copy(), "Connecting to OBS for \"Scene\" ...");
}

TEST(CaptureSupervisor, SettingsCopyFromTheSettingsRecord) {
    // Fields not set here keep their defaults, so the checks of preview_fps, obs_port and
    // source_crop show that untouched values are carried over as well.
    Config c = default_config();
    c.window_title = "screen:DP-1";
    c.capture_fps = 24;
    c.obs_password = "secret";
    c.overlay_crop = Crop{0.1, 0.2, 0.3, 0.4};
    CaptureSettings s = capture_settings_of(c);
    EXPECT_EQ(s.window_title, "screen:DP-1");
    EXPECT_EQ(s.capture_fps, 24u);
    EXPECT_EQ(s.preview_fps, 60u);
    EXPECT_EQ(s.obs_port, 4455u);
    EXPECT_EQ(s.obs_password, "secret");
    EXPECT_EQ(s.overlay_crop, c.overlay_crop);
    EXPECT_FALSE(s.source_crop);
}

// --- over the real capture starts ----------------------------------------------

TEST(CaptureSupervisor, RealStartsOverTheFakeDisplay) {
    auto display = std::make_shared<FakeDisplay>();
    auto hub = std::make_shared<FrameHub>(nullptr);
    FakeWindow game;
    game.id = 7;
    game.title = "My Game";
    game.content = test::pattern_picture(64, 64);
    display->add_window(game);
    // Handle 99 is not the game's, so the game is not in front. Neither kind of start below
    // depends on that; only the status text speaks of it.
    display->set_foreground(99);
    CaptureSettings s;
    s.window_title = "My Game";
    CaptureSupervisor sup(display, hub, [&] { return s; }, screen_and_window_backends(CaptureContext{display}), {});

    sup.run_pass();
    EXPECT_EQ(hub->capture_status.copy(), "Capturing \"My Game\"");
    EXPECT_EQ(hub->target_window.load(), 7u);
    // The first frame may arrive after run_pass has returned, so it is waited for and not read at
    // once.
    ASSERT_TRUE(eventually([&] { return latest_frame(*hub) != nullptr; }));

    // The window closes: the session ends, the next pass shows why nothing is captured.
    display->remove_window(7);
    // The pass is repeated inside the wait because the session first has to notice that its window
    // is gone. Until then a pass finds a living worker and keeps the old status.
    ASSERT_TRUE(eventually([&] {
        sup.run_pass();
        return hub->capture_status.copy() == "Window \"My Game\" not found. Open it, or pick another window.";
    }));
    EXPECT_EQ(latest_frame(*hub), nullptr);

    // It comes back while native capture is refused: the compatibility grabber takes over.
    display->add_window(game);
    display->script_native_opens({"refused", "refused"});
    // Keeps what the refused opens print out of the test output; the text is fetched only to end
    // the capture and is not checked.
    testing::internal::CaptureStderr();
    sup.run_pass();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(hub->capture_status.copy(),
              "Capturing \"My Game\" (compatibility mode: only while it's the window in front, and what covers it is "
              "read too)");
    EXPECT_TRUE(hub->gdi_capture_running);

    // This display was given no monitors, so the new start fails. The old grabber must be stopped
    // all the same, which the cleared flag shows, and the status gives the reason for the failure.
    s.window_title = "screen:DP-1";
    sup.run_pass();
    EXPECT_FALSE(hub->gdi_capture_running);
    EXPECT_EQ(hub->capture_status.copy(), "Screen \"DP-1\" not found (unplugged?). Pick another source.");
}

}  // namespace
}  // namespace quorin
