/*
 * Tests capture from the native frame handler up to one-shot grabs, against a fake display. The
 * handler tests call it step by step on a fake clock, so each due time is exact. The start tests
 * run real worker threads, script failures of the native open and check the fall back to GDI
 * grabbing, with the error text that results. The grabber tests run the loops on the test's own
 * thread and end them from a hook on display queries. Results are read from the hub's frame and
 * preview slots and its flags.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/capture/screen_capture.h"
#include "core/base/clock.h"
#include "tests/capture/fake_display.h"
#include "tests/capture/wait.h"

namespace quorin {
namespace {

using test::FakeDisplay;
using test::FakeWindow;
using test::pattern_picture;
using namespace std::chrono_literals;
using test::eventually;

// Expected when the game's process is elevated and this program's is not. The tests compare the
// whole message, so a change of wording in the program has to be made here as well.
const std::string kElevated =
    "ویندوز اجازه نمیدهد ولکور «Game» را بخواند: آن برنامه با دسترسی مدیر (Run as administrator) باز شده. "
    "ولکور را هم با کلیک راست › Run as administrator باز کنید، یا آن برنامه را معمولی باز کنید.";
// The part in brackets is the error that the display gives for the window's capture item; the
// matching case below scripts exactly that text.
const std::string kNoItem =
    "ویندوز نمیتواند تصویر «Game» را بگیرد (BadMatch (invalid parameter attributes) (0x00000008)). اگر کوچک "
    "(Minimize) شده، بازش کنید؛ اگر با دسترسی مدیر باز شده، ولکور را هم با Run as administrator باز کنید.";

std::vector<uint8_t> bytes_of(const RgbaImage& img) { return img.bytes(); }

// A 320x200 monitor with window 7 lying at (10, 20) on it. The window's own content uses another
// pattern than the screen, so the pixels of a frame tell whether it was read from the window
// itself or cut out of the screen.
struct Rig {
    std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(nullptr);
    RgbaImage screen = pattern_picture(320, 200, 3);

    Rig() {
        display->set_screen(screen);
        display->set_monitors({{"DP-1", {0, 0, 320, 200}, "", 320, 200}});
        FakeWindow game;
        game.id = 7;
        game.title = "Game";
        game.client = PixelRect{10, 20, 100, 80};
        game.content = pattern_picture(100, 80, 9);
        display->add_window(game);
    }
    // The context holds a plain pointer to the clock, so a fake clock passed here has to outlive
    // the capture that uses it.
    CaptureContext ctx(Clock* clock = &system_clock()) const { return CaptureContext{display, clock}; }
};

// --- the native frame handler -------------------------------------------------

struct HandlerRig : Rig {
    // Declared before `handler`, which is built from it and follows its time, so that it is
    // destroyed after the handler.
    FakeClock clock;
    std::unique_ptr<NativeSource> source;
    std::atomic<bool> halted{false};
    CaptureHandler handler;

    // With these settings a frame comes due 33 ms after the last one, while a preview comes due
    // after 12 ms, not 16; the times in the tests below rest on that.
    HandlerRig() {
        hub->frame_interval_ms = 33;
        hub->preview_interval_ms = 16;
        source = std::move(display->open_native({"", 7}, true).value());
        handler = new_capture_handler(hub, clock);
    }
    // Stands for one pass of the session's loop: it reads the source if a frame or a preview is
    // due, and publishes what is due.
    Status step() { return on_captured_frame(handler, *source, halted); }
};

// On the fake clock, frames come at 0 and 33 ms. A page starts watching and gets its preview at 34
// ms; the step at 45 ms is 11 ms later and gives none, and the one at 46 ms gives the next.
TEST(CaptureHandler, PublishesOnlyWhatIsDueAndReadsNothingOtherwise) {
    HandlerRig r;
    ASSERT_TRUE(r.step().ok());  // first frame due at once
    EXPECT_EQ(latest_frame(*r.hub)->seq, 1u);
    EXPECT_EQ(r.display->native_reads(), 1);
    EXPECT_EQ(r.hub->preview.copy(), nullptr);  // no page wants previews

    r.clock.advance_ms(32);
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(r.display->native_reads(), 1);  // nothing due: not read
    EXPECT_EQ(latest_frame(*r.hub)->seq, 1u);

    r.clock.advance_ms(1);
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 2u);

    r.hub->mjpeg_clients = 1;  // a page watches: a preview is due at once, the frame is not
    r.clock.advance_ms(1);
    ASSERT_TRUE(r.step().ok());
    EXPECT_NE(r.hub->preview.copy(), nullptr);
    EXPECT_EQ(latest_frame(*r.hub)->seq, 2u);
    r.clock.advance_ms(11);
    // Previews are compared by pointer. Holding the old one keeps it alive, so a new picture
    // cannot land at the same address and pass for it.
    auto first_preview = r.hub->preview.copy();
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(r.hub->preview.copy(), first_preview);  // 12 ms not passed yet
    r.clock.advance_ms(1);
    ASSERT_TRUE(r.step().ok());
    EXPECT_NE(r.hub->preview.copy(), first_preview);
}

TEST(CaptureHandler, SleepsUntilTheNextFrameOrPreviewIsDue) {
    struct Case {
        const char* name;
        uint64_t frame_interval;
        bool previews;
        int64_t after_ms;
        int64_t sleep_ms;
    };
    // The sleep is the time to the nearest due read, held between 1 and 50 ms: 33 - 10 = 23 for
    // the frame, 12 - 10 = 2 for the preview, 33 - 40 raised to 1, and 1000 - 10 = 990 cut to 50.
    const Case cases[] = {
        {"the next frame", 33, false, 10, 23},
        {"a preview comes first", 33, true, 10, 2},
        {"due now: at least 1 ms", 33, false, 40, 1},
        {"slow frames: at most 50 ms", 1000, false, 10, 50},
    };
    for (const Case& c : cases) {
        HandlerRig r;
        r.hub->frame_interval_ms = c.frame_interval;
        r.hub->mjpeg_clients = c.previews ? 1 : 0;
        ASSERT_TRUE(r.step().ok());  // everything due is read now
        r.clock.advance_ms(c.after_ms);
        EXPECT_EQ(next_read_in(r.handler).count(), c.sleep_ms) << c.name;
    }
}

// A read that finds the window minimised still restarts both intervals. Otherwise the handler
// would stay due and read again at each step until the window came back.
TEST(CaptureHandler, AReadWithoutAPictureWaitsForTheNextDueRead) {
    HandlerRig r;
    r.hub->mjpeg_clients = 1;
    ASSERT_TRUE(r.step().ok());
    r.display->update_window(7, [](FakeWindow& w) { w.minimised = true; });
    r.clock.advance_ms(33);
    ASSERT_TRUE(r.step().ok());
    const int reads = r.display->native_reads();
    EXPECT_EQ(latest_frame(*r.hub)->seq, 1u);
    EXPECT_EQ(next_read_in(r.handler).count(), 12) << "the next preview, not at once";
    r.clock.advance_ms(1);
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(r.display->native_reads(), reads) << "nothing was due";
    r.display->update_window(7, [](FakeWindow& w) { w.minimised = false; });
    // Together with the 1 ms above this makes 33 ms since the read that found no picture, the
    // moment the next frame is due.
    r.clock.advance_ms(32);
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 2u) << "the window shown again gives the next due frame";
}

TEST(CaptureHandler, PacksRowsAndTurnsBgraIntoRgba) {
    for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra}) {
        HandlerRig r;
        r.hub->mjpeg_clients = 1;
        // Padding makes the source's rows further apart than the 400 bytes of 100 pixels. The
        // published pixels must come out packed and in RGBA order for both source orders.
        r.display->set_native_pitch_padding(24);
        r.display->set_native_order(order);
        ASSERT_TRUE(r.step().ok());
        auto frame = latest_frame(*r.hub);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 100u);
        EXPECT_EQ(frame->height, 80u);
        EXPECT_EQ(frame->pixels, bytes_of(pattern_picture(100, 80, 9)));
        auto preview = r.hub->preview.copy();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->pixels, frame->pixels);
    }
}

// A source that reports nothing drawn must not cause new frames or previews, but three things
// override that: an emptied preview slot, a new crop, and a change that was seen and not yet
// published. The test goes through them in this order, on one handler, so each part depends on the
// state the earlier ones left.
TEST(CaptureHandler, AnUnchangedPictureIsNoNewFrame) {
    HandlerRig r;
    r.display->set_native_reports_unchanged(true);
    r.hub->mjpeg_clients = 1;
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 1u);
    const auto first_preview = r.hub->preview.copy();
    ASSERT_NE(first_preview, nullptr);
    r.clock.advance_ms(33);
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 1u) << "nothing was drawn";
    EXPECT_EQ(r.hub->preview.copy(), first_preview) << "nor a new preview picture";
    EXPECT_EQ(r.hub->preview_counter.load(), 1u);
    set_slot(r.hub->preview, nullptr);  // emptied as when the source stopped
    r.clock.advance_ms(33);
    ASSERT_TRUE(r.step().ok());
    EXPECT_NE(r.hub->preview.copy(), nullptr) << "an empty slot gets the picture again";

    set_slot(r.hub->source_crop, Crop{0.5, 0.5, 0.5, 0.5});
    r.clock.advance_ms(33);
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 2u) << "the same picture under a new crop is a new frame";
    EXPECT_EQ(latest_frame(*r.hub)->width, 50u);
    EXPECT_EQ(r.hub->preview.copy()->width, 50u) << "and a new preview";

    r.display->update_window(7, [](FakeWindow& w) { w.content = pattern_picture(100, 80, 4); });
    r.clock.advance_ms(33);
    // The refilled slot and the new crop have published previews since the first count, so only
    // the difference is checked from here on.
    const uint64_t previews = r.hub->preview_counter.load();
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 3u);
    EXPECT_EQ(r.hub->preview_counter.load(), previews + 1);

    // A change that only a preview's read saw still makes the next due frame,
    // and until then the session may not sleep on the source's reports, though
    // a read in between saw nothing new.
    r.clock.advance_ms(17);  // a preview is due, the frame is not
    r.display->update_window(7, [](FakeWindow& w) { w.content = pattern_picture(100, 80, 5); });
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 3u);
    r.clock.advance_ms(12);
    ASSERT_TRUE(r.step().ok());  // the next preview's read sees nothing new
    EXPECT_EQ(latest_frame(*r.hub)->seq, 3u);
    EXPECT_TRUE(r.handler.last_read_unchanged);
    EXPECT_FALSE(quiet_until_report(r.handler)) << "the change has not reached the engine";
    // The last frame was 17 + 12 = 29 ms ago, which leaves 33 - 29 = 4 ms. The next preview is 12
    // ms away, so the frame decides.
    EXPECT_EQ(next_read_in(r.handler).count(), 4);
    r.clock.advance_ms(4);
    // This read sees nothing new either. The frame is published because the change seen 16 ms
    // earlier by the preview's read is still marked as waiting.
    ASSERT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub)->seq, 4u);
    EXPECT_TRUE(quiet_until_report(r.handler));
}

// The session sleeps on the source's reports only while nothing it saw waits
// to be published: a quiet read after a change the engine has not had yet would
// otherwise hold that change back until the source reports again.
TEST(CaptureHandler, SleepsUntilAReportOnlyWithNothingLeftToPublish) {
    struct Case {
        const char* name;
        bool last_unchanged, frame_waits, preview_waits, previews_wanted;
        bool quiet;
    };
    // Quiet needs all of these: the last read saw nothing drawn, no frame waits, and no preview
    // waits that someone wants. The last two cases differ only in whether a page is watching.
    const Case cases[] = {
        {"nothing drawn, nothing waiting", true, false, false, true, true},
        {"the last read saw something drawn", false, false, false, true, false},
        {"a frame waits", true, true, false, false, false},
        {"a preview waits", true, false, true, true, false},
        {"a preview nobody wants", true, false, true, false, true},
    };
    for (const Case& c : cases) {
        HandlerRig r;
        r.hub->mjpeg_clients = c.previews_wanted ? 1 : 0;
        // The fields are set by hand and no read is made, so the answer depends on these flags and
        // the watching page alone.
        r.handler.last_read_unchanged = c.last_unchanged;
        r.handler.drawn_since_frame = c.frame_waits;
        r.handler.drawn_since_preview = c.preview_waits;
        EXPECT_EQ(quiet_until_report(r.handler), c.quiet) << c.name;
    }
}

TEST(CaptureHandler, NothingToShowErrorsAndHalt) {
    HandlerRig r;
    r.display->update_window(7, [](FakeWindow& w) { w.minimised = true; });
    EXPECT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub), nullptr);

    r.display->update_window(7, [](FakeWindow& w) { w.minimised = false; });
    r.halted = true;
    r.clock.advance_ms(33);  // the read without a picture counted as the due one
    EXPECT_TRUE(r.step().ok());
    EXPECT_EQ(latest_frame(*r.hub), nullptr);  // a stopped session publishes nothing more

    r.halted = false;
    r.display->fail_native_reads("device lost");
    // The source is read only when something is due, so time has to pass before the scripted
    // failure can come out of a step.
    r.clock.advance_ms(33);
    Status s = r.step();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "device lost");
}

// --- starting monitor and window captures ------------------------------------

TEST(StartScreenCapture, UnknownMonitor) {
    Rig r;
    auto started = start_screen_capture(r.ctx(), "HDMI-9", r.hub);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Screen \"HDMI-9\" not found (unplugged?). Pick another source.");
    // The name is looked up before a native source is opened, so an unplugged screen costs no
    // attempt.
    EXPECT_TRUE(r.display->native_opens().empty());
}

TEST(StartScreenCapture, NativeDeliversTheMonitorPicture) {
    Rig r;
    auto started = start_screen_capture(r.ctx(), "DP-1", r.hub);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started->kind, CaptureKind::native);
    ASSERT_EQ(r.display->native_opens().size(), 1u);
    EXPECT_EQ(r.display->native_opens()[0].target.monitor, "DP-1");
    EXPECT_TRUE(r.display->native_opens()[0].border_off);
    // The session publishes from its own thread, so the start may return before the first frame is
    // there.
    ASSERT_TRUE(eventually([&] { return latest_frame(*r.hub) != nullptr; }));
    EXPECT_EQ(latest_frame(*r.hub)->pixels, bytes_of(r.screen));
    EXPECT_TRUE(started->worker->alive());
    stop_capture_worker(*started->worker);
    EXPECT_FALSE(started->worker->alive());
    EXPECT_FALSE(r.hub->gdi_capture_running);
}

TEST(StartScreenCapture, SecondAttemptKeepsTheDefaultBorder) {
    Rig r;
    // Each scripted text makes one native open fail, in order; once they are used up, opens
    // succeed. Here the first attempt fails and the second, without the border switch, works.
    r.display->script_native_opens({"no border switch"});
    auto started = start_screen_capture(r.ctx(), "DP-1", r.hub);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->kind, CaptureKind::native);
    auto opens = r.display->native_opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_TRUE(opens[0].border_off);
    EXPECT_FALSE(opens[1].border_off);
    stop_capture_worker(*started->worker);
}

TEST(StartScreenCapture, FallsBackToTheCompatibilityGrabber) {
    Rig r;
    r.display->script_native_opens({"first", "second"});
    // Hold the grabber thread at its first tick, so what the hub holds is the start's own test grab.
    const auto test_thread = std::this_thread::get_id();
    // The hook runs on whichever thread queries the display. The test's own thread passes straight
    // through, since the start makes its queries and its test grab there and would otherwise never
    // return.
    std::atomic<bool> hold{true};
    r.display->on_query([&] {
        while (std::this_thread::get_id() != test_thread && hold.load()) std::this_thread::sleep_for(1ms);
    });
    testing::internal::CaptureStderr();
    auto started = start_screen_capture(r.ctx(), "DP-1", r.hub);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started->kind, CaptureKind::gdi);
    EXPECT_NE(err.find("Quorin App: native screen capture failed for DP-1: Capture failed: second; trying GDI\n"),
              std::string::npos);
    EXPECT_TRUE(r.hub->gdi_capture_running);
    // The test grab is published at once, preview first.
    auto frame = latest_frame(*r.hub);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->seq, 1u);
    EXPECT_EQ(frame->pixels, bytes_of(r.screen));
    EXPECT_NE(r.hub->preview.copy(), nullptr);
    // The grabber must be let go before it is stopped, because a thread held in the hook could not
    // see the stop request.
    hold = false;
    stop_capture_worker(*started->worker);
    EXPECT_FALSE(r.hub->gdi_capture_running);
}

// When both ways fail, the message joins the error of the second native attempt, not the first,
// with that of the GDI grab. The running flag must be down again, and nothing may have been
// published.
TEST(StartScreenCapture, FallbackFailure) {
    Rig r;
    r.display->script_native_opens({"first", "second"});
    r.display->fail_screen_grabs(true);
    testing::internal::CaptureStderr();
    auto started = start_screen_capture(r.ctx(), "DP-1", r.hub);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(),
              "Capture failed: second; GDI compatibility capture also failed: GDI fallback: could not read pixels "
              "from the screen");
    EXPECT_FALSE(r.hub->gdi_capture_running);
    EXPECT_EQ(latest_frame(*r.hub), nullptr);
}

TEST(StartScreenCapture, MonitorGoneBeforeTheFallback) {
    Rig r;
    r.display->script_native_opens({"first", "second"});
    int opens = 0;
    // The monitor vanishes during the second open, after the name was found and before the
    // fallback looks for it again.
    r.display->on_native_open([&] {
        if (++opens == 2) r.display->set_monitors({});
    });
    testing::internal::CaptureStderr();
    auto started = start_screen_capture(r.ctx(), "DP-1", r.hub);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(),
              "Capture failed: second; GDI compatibility capture also failed: GDI fallback: the target is gone");
}

TEST(StartScreenCapture, AStalledStartIsGivenUpOn) {
    Rig r;
    // The open hangs and the limit is zero, so the start stops waiting at once and goes on to the
    // fallback, as it does after an open that fails.
    r.display->block_native_opens();
    CaptureContext ctx = r.ctx();
    ctx.start_limit = 0ms;
    testing::internal::CaptureStderr();
    auto started = start_screen_capture(ctx, "DP-1", r.hub);
    std::string err = testing::internal::GetCapturedStderr();
    // Lets the abandoned open finish before the test's display goes away.
    r.display->release_native_opens();
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->kind, CaptureKind::gdi);
    EXPECT_NE(err.find("Capture failed: the capture did not start within 0 ms; trying GDI"), std::string::npos);
    stop_capture_worker(*started->worker);
}

TEST(StartWindowCapture, UnknownWindow) {
    Rig r;
    auto started = start_window_capture(r.ctx(), "Nothing Here", r.hub);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Window \"Nothing Here\" not found. Open it, or pick another window.");
}

TEST(StartWindowCapture, NativeReadsTheWindowItself) {
    Rig r;
    r.display->set_foreground(0);  // covered or behind: the native capture doesn't care
    auto started = start_window_capture(r.ctx(), "Game", r.hub);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started->kind, CaptureKind::native);
    EXPECT_EQ(started->window, 7u);
    ASSERT_TRUE(eventually([&] { return latest_frame(*r.hub) != nullptr; }));
    EXPECT_EQ(latest_frame(*r.hub)->pixels, bytes_of(pattern_picture(100, 80, 9)));
    stop_capture_worker(*started->worker);
}

// Two failures are scripted but only one open is made for this title, so the log carries the first
// error where other windows would give the second.
TEST(StartWindowCapture, RemotePlayWindowGetsOneAttempt) {
    Rig r;
    FakeWindow chiaki;
    chiaki.id = 8;
    chiaki.title = "chiaki-ng:velkor";
    r.display->add_window(chiaki);
    r.display->script_native_opens({"first", "second"});
    testing::internal::CaptureStderr();
    auto started = start_window_capture(r.ctx(), "chiaki-ng:velkor", r.hub);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->kind, CaptureKind::gdi);
    ASSERT_EQ(r.display->native_opens().size(), 1u);
    EXPECT_TRUE(r.display->native_opens()[0].border_off);
    EXPECT_NE(err.find("Quorin App: native window capture failed for chiaki-ng:velkor: Capture failed: first; "
                       "trying GDI"),
              std::string::npos);
    stop_capture_worker(*started->worker);
}

// The fallback copies pixels off the screen, which at the window's place belong to whatever is in
// front. So a covered window starts without a test grab and without a frame, and the start still
// counts as a success.
TEST(StartWindowCapture, FallbackTestGrabOnlyWhileInFront) {
    for (bool in_front : {true, false}) {
        Rig r;
        r.display->set_foreground(in_front ? 7 : 99);
        r.display->script_native_opens({"first", "second"});
        testing::internal::CaptureStderr();
        auto started = start_window_capture(r.ctx(), "Game", r.hub);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started.ok());
        EXPECT_EQ(started->kind, CaptureKind::gdi);
        EXPECT_EQ(started->window, 7u);
        EXPECT_TRUE(r.hub->gdi_capture_running);
        auto frame = latest_frame(*r.hub);
        if (in_front) {
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->pixels, bytes_of(r.screen.crop({10, 20, 100, 80})));
        } else {
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(r.display->screen_grabs(), 0);
        }
        stop_capture_worker(*started->worker);
    }
}

TEST(StartWindowCapture, FallbackFailureExplanations) {
    struct Case {
        const char* name;
        bool target_elevated, we_elevated;
        Status capture_item;
        std::string explanation;
    };
    // Elevation explains a failure only if the game has it and this program does not. Next comes
    // the error of the capture item, and with neither the text of the last native attempt is used.
    const Case cases[] = {
        {"elevated game, program not", true, false, Status{}, kElevated},
        {"both elevated: no elevation text", true, true, Status{}, "Capture failed: second"},
        {"no capture item", false, false, make_error("BadMatch (invalid parameter attributes) (0x00000008)"), kNoItem},
        {"otherwise the native text", false, false, Status{}, "Capture failed: second"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.display->set_own_pid(42);
        r.display->set_process(500, "game", c.target_elevated);
        r.display->set_process(42, "quorin-app", c.we_elevated);
        r.display->set_window_capture_status(c.capture_item);
        // The window has to be in front for the test grab to be made. Behind another one the start
        // would succeed without a grab, and there would be no error to look at.
        r.display->set_foreground(7);
        r.display->fail_screen_grabs(true);
        r.display->script_native_opens({"first", "second"});
        testing::internal::CaptureStderr();
        auto started = start_window_capture(r.ctx(), "Game", r.hub);
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.error(), c.explanation +
                                       "; GDI compatibility capture also failed: GDI fallback: could not read "
                                       "pixels from the screen")
            << c.name;
        EXPECT_FALSE(r.hub->gdi_capture_running) << c.name;
    }
}

TEST(StartWindowCapture, WindowGoneBeforeTheFallback) {
    Rig r;
    r.display->script_native_opens({"first", "second"});
    // The window goes at the first open already, yet the error names the second: the attempts are
    // both made before the fallback finds the target gone.
    r.display->on_native_open([&] { r.display->remove_window(7); });
    testing::internal::CaptureStderr();
    auto started = start_window_capture(r.ctx(), "Game", r.hub);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(),
              "Capture failed: second; GDI compatibility capture also failed: GDI fallback: the target is gone");
}

// --- stopping ---------------------------------------------------------------

TEST(StopCaptureWorker, AStalledSessionIsLeftBehindAndPublishesNothingMore) {
    Rig r;
    auto started = start_window_capture(r.ctx(), "Game", r.hub);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(eventually([&] { return latest_frame(*r.hub) != nullptr; }));
    r.display->block_native_reads();
    const int reads = r.display->native_reads();  // every read after this one blocks
    // A new read means the session is stuck in it, with everything it read before published.
    ASSERT_TRUE(eventually([&] { return r.display->native_reads() > reads; }));
    // With the session stuck in a read, anything that appears in the emptied slot later must come
    // from that read.
    set_slot(r.hub->frame, nullptr);
    // No time is allowed, so the stop reports that the worker has not ended. The request still
    // stands: once the read returns, the thread ends by itself and drops the picture.
    EXPECT_FALSE(stop_source_worker(*started->worker, 0ms));
    r.display->release_native_reads();
    ASSERT_TRUE(eventually([&] { return !started->worker->alive(); }));
    EXPECT_EQ(latest_frame(*r.hub), nullptr);
}

// --- the compatibility grabbers, on a fake clock -------------------------------

TEST(GdiScreenGrabber, PublishesEachDueTickAndEndsWhenTheMonitorIsUnplugged) {
    Rig r;
    FakeClock clock;
    std::atomic<bool> stop{false};
    // Set by hand because the grabber is called directly, without the start that normally raises
    // the flag. A grabber that ends because its target is gone lowers it itself.
    r.hub->gdi_capture_running = true;
    int ticks = 0;
    // The grabber queries the display once in each tick, so the hook can count ticks. Three ticks
    // publish a frame each, and the fourth finds no monitor and ends the loop.
    r.display->on_query([&] {
        if (++ticks == 4) r.display->set_monitors({});
    });
    run_gdi_screen_grabber({*r.display, clock, r.hub, stop, "DP-1", 0});
    EXPECT_FALSE(r.hub->gdi_capture_running);
    ASSERT_NE(latest_frame(*r.hub), nullptr);
    EXPECT_EQ(latest_frame(*r.hub)->seq, 3u);  // 33 ms ticks, frames due every 30 ms
    EXPECT_EQ(latest_frame(*r.hub)->pixels, bytes_of(r.screen));
    EXPECT_EQ(r.hub->preview.copy(), nullptr);
}

TEST(GdiScreenGrabber, PreviewsWhileWantedAndStopsOnItsFlag) {
    Rig r;
    FakeClock clock;
    std::atomic<bool> stop{false};
    r.hub->gdi_capture_running = true;
    r.hub->mjpeg_clients = 1;
    r.hub->frame_interval_ms = 1000;
    int ticks = 0;
    r.display->on_query([&] {
        if (++ticks == 2) stop = true;
    });
    run_gdi_screen_grabber({*r.display, clock, r.hub, stop, "DP-1", 0});
    EXPECT_NE(r.hub->preview.copy(), nullptr);  // due after 12 ms
    EXPECT_EQ(latest_frame(*r.hub), nullptr);  // the frame only after a second
    EXPECT_TRUE(r.hub->gdi_capture_running);   // a stopped grabber leaves the flag to its stopper
}

TEST(GdiWindowGrabber, NothingWhileAnotherWindowIsInFront) {
    Rig r;
    FakeClock clock;
    std::atomic<bool> stop{false};
    r.hub->gdi_capture_running = true;
    r.hub->mjpeg_clients = 1;
    // Window 99 does not exist on the display; it only has to differ from 7, so that the game
    // counts as covered.
    r.display->set_foreground(99);
    int ticks = 0;
    r.display->on_query([&] {
        if (++ticks == 5) r.display->remove_window(7);
    });
    run_gdi_window_grabber({*r.display, clock, r.hub, stop, "", 7});
    EXPECT_EQ(ticks, 5);  // it kept running until the window closed
    EXPECT_EQ(latest_frame(*r.hub), nullptr);
    EXPECT_EQ(r.hub->preview.copy(), nullptr);
    EXPECT_EQ(r.display->screen_grabs(), 0);
    EXPECT_FALSE(r.hub->gdi_capture_running);
}

TEST(GdiWindowGrabber, GrabsTheClientAreaInFrontAndSkipsMinimisedTicks) {
    Rig r;
    FakeClock clock;
    std::atomic<bool> stop{false};
    r.display->set_foreground(7);
    const int64_t start = clock.now_ms();
    r.display->on_query([&] {
        // The tick is worked out from the fake clock, for example 66 ms / 33 = tick 2, so it stays
        // right however many queries a tick makes. Tick 1 publishes, tick 2 finds the window
        // minimised, and tick 3 finds it closed.
        const int64_t tick = (clock.now_ms() - start) / 33;
        if (tick == 2) r.display->update_window(7, [](FakeWindow& w) { w.minimised = true; });
        if (tick == 3) r.display->remove_window(7);
    });
    run_gdi_window_grabber({*r.display, clock, r.hub, stop, "", 7});
    auto frame = latest_frame(*r.hub);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->seq, 1u);  // tick 1 only
    EXPECT_EQ(frame->pixels, bytes_of(r.screen.crop({10, 20, 100, 80})));
}

TEST(GrabScreenRectGdi, EmptyRectangleDoesNotTouchTheScreen) {
    Rig r;
    // A width of zero and a negative height both count as empty and return nothing before any
    // grab. The 2x2 grab below gives 2 * 2 * 4 = 16 bytes.
    EXPECT_FALSE(grab_screen_rect_gdi(*r.display, 0, 0, 0, 10));
    EXPECT_FALSE(grab_screen_rect_gdi(*r.display, 0, 0, 10, -1));
    EXPECT_EQ(r.display->screen_grabs(), 0);
    auto px = grab_screen_rect_gdi(*r.display, 0, 0, 2, 2);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->size(), 16u);
}

// --- one-shot grabs ---------------------------------------------------------

TEST(GrabOneFrame, MonitorAndWindow) {
    Rig r;
    // The prefix "screen:" selects a monitor by name; text without it is taken as a window title.
    auto screen = grab_one_frame(r.ctx(), "screen:DP-1");
    ASSERT_TRUE(screen.ok()) << screen.error();
    EXPECT_EQ((*screen)->width, 320u);
    EXPECT_EQ((*screen)->height, 200u);
    EXPECT_EQ((*screen)->pixels, bytes_of(r.screen));
    EXPECT_EQ(latest_frame(*r.hub), nullptr);  // on a private hub

    auto window = grab_one_frame(r.ctx(), "Game");
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ((*window)->pixels, bytes_of(pattern_picture(100, 80, 9)));

    auto missing = grab_one_frame(r.ctx(), "screen:HDMI-4");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Screen \"HDMI-4\" not found (unplugged?). Pick another source.");
}

TEST(GrabOneFrame, MinimisedWindowGivesUpAfterFiveSeconds) {
    Rig r;
    // The waiting is done on this clock, so the five seconds pass without the test taking that
    // long, and the overshoot can be held under 100 ms.
    FakeClock clock;
    r.display->update_window(7, [](FakeWindow& w) { w.minimised = true; });
    const auto start = clock.now();
    auto result = grab_one_frame(r.ctx(&clock), "Game");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no frame within 5 s (is the window minimised?)");
    EXPECT_GT(clock.now() - start, 5s);
    EXPECT_LT(clock.now() - start, 5s + 100ms);
}

TEST(GrabOneFrame, ScreenWithoutPicturesGivesUpAfterFiveSeconds) {
    Rig r;
    FakeClock clock;
    // An empty screen image lets the native open succeed while each read finds nothing, so the
    // time limit is reached rather than a start error.
    r.display->set_screen(RgbaImage());  // the session runs but sees no picture
    auto result = grab_one_frame(r.ctx(&clock), "screen:DP-1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no picture from the screen within 5 s");
}

}  // namespace
}  // namespace quorin
