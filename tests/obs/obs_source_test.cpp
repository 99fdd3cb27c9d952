// OBS source capture against the fake OBS server: status texts, pacing and the
// preview's demand gating on a fake clock, the worker's stop, the supervisor.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/capture/supervisor.h"
#include "app/obs/obs_source.h"
#include "core/live/live_state.h"
#include "tests/capture/fake_display.h"
#include "tests/capture/wait.h"
#include "tests/obs/fake_obs_server.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeObsAnswer;
using test::FakeObsRequest;
using test::FakeObsServer;
using test::closed_port;
using test::eventually;

// Holds the fake OBS server, the hub and one clock for three suites. The clock serves both for
// pacing and as the page clock in timing, so the time of a page request and the time between shots
// move together.
struct Fixture : ::testing::Test {
    FakeObsServer obs;
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(make_live_state());
    FakeClock clock;
    ObsSourceTiming timing{&clock, [this] { return static_cast<uint64_t>(clock.now_ms()); }};

    // The sizes tell the sources apart in the hub: 64 × 48 is Game, 32 × 24 is Other. The 8 × 8
    // picture of Hidden is one that the capture code reports as no picture.
    Fixture() {
        obs.set_screenshot("Game", test::test_jpeg(64, 48));
        obs.set_screenshot("Other", test::test_jpeg(32, 24));
        obs.set_screenshot("Hidden", test::test_jpeg(8, 8));
    }

    // Port 0 means the fake server's own port; a test passes another only to reach nobody.
    ObsSourceArgs args(const std::string& source, uint16_t port = 0) {
        return ObsSourceArgs{source, port ? port : obs.port(), "", hub};
    }
    std::string status() const { return hub->capture_status.copy(); }

    // Fake-clock times at which OBS received screenshot requests of this width option.
    void record_shot_times(bool preview) {
        auto times = std::make_shared<std::vector<int64_t>>();
        auto m = std::make_shared<std::mutex>();
        // The handler owns its list and mutex through shared pointers, so a later call can give
        // the fixture new ones without pulling them from under a handler still running. It returns
        // nullopt to let the fake server answer as usual.
        obs.set_handler([this, times, m, preview](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
            // Frame shots ask for no width and preview shots do, so the presence of imageWidth
            // separates the two threads' requests.
            if (r.type == "GetSourceScreenshot" && r.data.contains("imageWidth") == preview) {
                std::lock_guard lock(*m);
                times->push_back(clock.now_ms());
            }
            return std::nullopt;
        });
        shot_times_ = times;
        shot_mutex_ = m;
    }
    // Call record_shot_times first; the pointers are null until then.
    std::vector<int64_t> shot_times() {
        std::lock_guard lock(*shot_mutex_);
        return *shot_times_;
    }

    std::shared_ptr<std::vector<int64_t>> shot_times_;
    std::shared_ptr<std::mutex> shot_mutex_;
};

using ObsFrames = Fixture;
using ObsPreview = Fixture;
using ObsWorker = Fixture;

TEST_F(ObsFrames, GivesUpWithTheFailureAsStatus) {
    const uint16_t nobody = closed_port();
    struct Case {
        std::string source;
        uint16_t port;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"Game", nobody,
         "OBS isn't answering on port " + std::to_string(nobody) +
             " — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server: Connection refused"},
        {"Missing", 0, "OBS source \"Missing\": OBS: No source was found by the name of `Missing`."},
        {"Hidden", 0, "OBS source \"Hidden\": OBS source \"Hidden\" has no picture (is it showing in a scene?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ObsSourceArgs a = args(c.source, c.port);
        const int64_t start = clock.now_ms();
        // Runs on the test's own thread with nobody to stop it, so it has to return by itself. The
        // two seconds it holds the failure pass on the fake clock.
        run_obs_source_frames(a, timing);
        EXPECT_EQ(status(), c.status);
        EXPECT_TRUE(a.stop->load()) << "giving up ends the pair";
        EXPECT_GE(clock.now_ms() - start, 2000) << "the failure stays shown for 2 s first";
        EXPECT_EQ(latest_frame(*hub), nullptr);
    }
}

TEST_F(ObsFrames, PublishesAtTheFrameRateAndNamesTheSourceOnce) {
    for (uint64_t interval : {0u, 100u}) {
        SCOPED_TRACE(interval);
        hub->frame_interval_ms = interval;
        record_shot_times(false);
        ObsSourceArgs a = args("Game");
        std::thread t([&] { run_obs_source_frames(a, timing); });
        // Six shots give at least five gaps to measure below.
        ASSERT_TRUE(eventually([&] { return shot_times().size() >= 6; }));
        EXPECT_TRUE(std::regex_match(status(), std::regex("Capturing OBS source \"Game\" \\(64×48, \\d+ ms per frame\\)")))
            << status();
        set_capture_status(*hub, "someone else's text");
        const uint64_t seen = hub->frame_counter.load();
        // Two further frames, so at least one was begun after the text was replaced; a status
        // written again with each frame would have overwritten it by then.
        ASSERT_TRUE(eventually([&] { return hub->frame_counter.load() >= seen + 2; }));
        a.stop->store(true);
        t.join();
        EXPECT_EQ(status(), "someone else's text") << "written after the first picture only";
        std::shared_ptr<const Frame> f = latest_frame(*hub);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, 64u);
        EXPECT_EQ(f->height, 48u);

        std::vector<int64_t> times = shot_times();
        // The interval has a floor of 30 ms: 0 gives gaps of 30 to 34 ms, 100 gives 100 to 104.
        const int64_t want = std::max<int64_t>(static_cast<int64_t>(interval), 30);
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], want);
            EXPECT_LE(times[i] - times[i - 1], want + 4) << "checked every 4 ms";
        }
    }
}

TEST_F(ObsFrames, ADroppedConnectionEndsThePair) {
    ObsSourceArgs a = args("Game");
    std::thread t([&] { run_obs_source_frames(a, timing); });
    ASSERT_TRUE(eventually([&] { return hub->frame_counter.load() >= 2; }));
    obs.drop_connections();
    // The test hasn't set the stop flag, so this join returns only if the lost connection ends the
    // function.
    t.join();
    EXPECT_TRUE(a.stop->load());
    EXPECT_TRUE(status().starts_with("OBS source \"Game\": ")) << status();
}

TEST_F(ObsPreview, OnlyWhileSomebodyLooks) {
    hub->preview_interval_ms = 10;  // the floor of 16 ms holds
    record_shot_times(true);
    ObsSourceArgs a = args("Game");
    std::thread t([&] { run_obs_source_preview(a, timing); });
    // Only the worker's sleeps move the fake clock, so the test waits until they have carried it
    // far enough. It returns false if the worker stops sleeping.
    auto advance_past = [&](int64_t ms) {
        const int64_t until = clock.now_ms() + ms;
        return eventually([&] { return clock.now_ms() >= until; });
    };

    // Nobody looks: not even a connection.
    ASSERT_TRUE(advance_past(10'000));
    EXPECT_EQ(obs.connections(), 0u);

    // An open stream.
    hub->mjpeg_clients = 1;
    ASSERT_TRUE(eventually([&] { return shot_times().size() >= 5; }));
    hub->mjpeg_clients = 0;
    // The first five seconds let a shot already under way finish; the count taken after them must
    // then stay the same for five more.
    ASSERT_TRUE(advance_past(5'000));
    const size_t after_stream = shot_times().size();
    ASSERT_TRUE(advance_past(5'000));
    EXPECT_EQ(shot_times().size(), after_stream);
    EXPECT_EQ(obs.requests().back().data.at("imageWidth"), largest_width());
    std::vector<int64_t> times = shot_times();
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 16);

    // A page request: previews for 2 s of the page clock, then none.
    hub->last_preview_request_ms = static_cast<uint64_t>(clock.now_ms());
    const size_t before_page = shot_times().size();
    ASSERT_TRUE(advance_past(2'100));
    ASSERT_TRUE(advance_past(5'000));
    const size_t page_shots = shot_times().size() - before_page;
    // Two seconds at the 16 ms floor allow 125 shots and one at the edge, 126 at most. A shot
    // every 20 ms, the floor plus one 4 ms check, gives the least, 100.
    EXPECT_GE(page_shots, 2000u / 20);
    EXPECT_LE(page_shots, 2000u / 16 + 1);

    // Paused previews: none even with a stream open.
    hub->previews_paused = true;
    // The page request above has run out by now, so the open stream is the only demand and the
    // pause alone must hold it back.
    hub->mjpeg_clients = 1;
    const size_t before_pause = shot_times().size();
    ASSERT_TRUE(advance_past(5'000));
    EXPECT_EQ(shot_times().size(), before_pause);

    a.stop->store(true);
    t.join();
    EXPECT_EQ(obs.connections(), 1u) << "one connection served every shot";
    EXPECT_EQ(status(), "") << "the preview thread never touches the status";
    ASSERT_NE(hub->jpeg.copy().picture, nullptr);
    EXPECT_EQ(hub->jpeg.copy().picture->data, test::test_jpeg(64, 48));
}

TEST_F(ObsPreview, FailuresAreSilentAndReconnect) {
    // Two refused shots cost one connection each and the third connection succeeds, which makes
    // the 3 expected below.
    int failures = 2;
    obs.set_handler([&](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        if (r.type == "GetSourceScreenshot" && failures > 0) {
            --failures;
            return FakeObsAnswer::failure("not now");
        }
        return std::nullopt;
    });
    hub->mjpeg_clients = 1;
    ObsSourceArgs a = args("Game");
    std::thread t([&] { run_obs_source_preview(a, timing); });
    ASSERT_TRUE(eventually([&] { return hub->jpeg.copy().picture != nullptr; }));
    a.stop->store(true);
    t.join();
    EXPECT_EQ(obs.connections(), 3u) << "a failed shot drops its connection";
    EXPECT_EQ(status(), "");

    // OBS not there: tries again a second later, silently.
    ObsSourceArgs away = args("Game", closed_port());
    const int64_t start = clock.now_ms();
    // mjpeg_clients is still 1 from above, so this thread has a reason to connect. Waiting for 3.5
    // s on the fake clock shows that it goes on through several failed tries.
    std::thread t2([&] { run_obs_source_preview(away, timing); });
    ASSERT_TRUE(eventually([&] { return clock.now_ms() - start >= 3500; }));
    away.stop->store(true);
    t2.join();
    EXPECT_EQ(status(), "");
}

TEST_F(ObsWorker, WorkerStopsPromptly) {
    std::unique_ptr<SourceWorker> w = start_obs_source_capture("Game", obs.port(), "", hub);
    ASSERT_NE(w, nullptr);
    hub->mjpeg_clients = 1;
    // Waits for a frame and a preview picture, so both threads are known to be at work when the
    // stop is timed. This worker takes no timing argument and runs in real time.
    ASSERT_TRUE(eventually([&] { return hub->frame_counter.load() >= 2 && hub->jpeg.copy().picture != nullptr; }));
    EXPECT_TRUE(w->alive());
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_obs_source_capture(*w, 3000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_FALSE(w->alive());
    const uint64_t frames = hub->frame_counter.load();
    const uint64_t previews = hub->page_frame_counter.load();
    // Both threads were joined: nothing can publish any more.
    w.reset();
    EXPECT_EQ(hub->frame_counter.load(), frames);
    EXPECT_EQ(hub->page_frame_counter.load(), previews);

    // While the frame thread shows a connect failure (its 2-second wait) and the
    // preview thread waits to reconnect, a stop still ends both at once.
    hub->mjpeg_clients = 1;
    w = start_obs_source_capture("Game", closed_port(), "", hub);
    // Once this text is shown the frame thread is in its two-second hold. Stopping in under 500 ms
    // is possible only if the stop interrupts that wait.
    ASSERT_TRUE(eventually([&] { return status().starts_with("OBS isn't answering"); }));
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_obs_source_capture(*w, 3000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST_F(ObsWorker, AFailedFrameThreadEndsThePreviewToo) {
    hub->mjpeg_clients = 1;
    std::unique_ptr<SourceWorker> w = start_obs_source_capture("Missing", obs.port(), "", hub);
    ASSERT_NE(w, nullptr);
    // The failure stays shown for two real seconds before the pair ends, so this wait gets a
    // longer limit of its own.
    ASSERT_TRUE(eventually([&] { return !w->alive(); }, 6000ms));
    EXPECT_TRUE(w->join_for(1000ms)) << "the preview thread saw the shared stop flag";
}

TEST_F(ObsWorker, SupervisorStartsAndSwitchesPairs) {
    auto display = std::make_shared<test::FakeDisplay>();
    CaptureSettings settings;
    settings.window_title = "obs:Game";
    settings.obs_port = obs.port();
    std::mutex m;
    CaptureBackends backends;
    backends.start_obs = start_obs_source_capture;
    CaptureSupervisor sup(display, hub, [&] {
        std::lock_guard lock(m);
        return settings;
    }, backends, CaptureSupervisor::Options{&clock, 6000ms});

    // Each pass is run by hand. The new threads may get ahead of the check below, so it accepts
    // the connecting text as well as the first capturing one.
    sup.run_pass();
    EXPECT_TRUE(status() == "Connecting to OBS for \"Game\" ..." || status().starts_with("Capturing")) << status();
    ASSERT_TRUE(eventually([&] { return status().starts_with("Capturing OBS source \"Game\" (64×48"); }));
    sup.run_pass();  // the pair is alive: kept

    {
        // The lock is released before run_pass, because the supervisor's settings callback takes
        // the same mutex and would block forever on it.
        std::lock_guard lock(m);
        settings.window_title = "obs:Other";
    }
    sup.run_pass();  // stops the old pair (joined) and starts the new one
    // Counted after run_pass has joined the old pair, so no later request can still be for Game.
    const size_t game_shots = obs.requests().size();
    ASSERT_TRUE(eventually([&] { return status().starts_with("Capturing OBS source \"Other\" (32×24"); }));
    // The hub keeps the last frame of the old pair, so the test waits for one of the new width.
    ASSERT_TRUE(eventually([&] {
        auto f = latest_frame(*hub);
        return f && f->width == 32u;
    }));
    std::vector<FakeObsRequest> all = obs.requests();
    for (size_t i = game_shots; i < all.size(); ++i) EXPECT_EQ(all[i].data.value("sourceName", ""), "Other");
}

}  // namespace
}  // namespace quorin
