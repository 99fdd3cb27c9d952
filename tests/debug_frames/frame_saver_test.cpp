// The frame saver's wake-ups over a fake hub, clock, shell and window system:
// recordings start and end with the setting, frames are saved at most once an
// interval and only when new, each with its record and screen copy, and a disk
// running full stops the recording.
#include <gtest/gtest.h>

#include <regex>

#include "app/debug_frames/frame_files.h"
#include "app/debug_frames/frame_saver.h"
#include "app/startup/startup.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/live/live_state.h"
#include "core/screens/layout_json.h"
#include "tests/capture/fake_display.h"
#include "tests/support/fake_shell.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FakeShell;

// Directory order is not fixed, so the names are sorted; with zero-padded numbers that is also the
// order of saving. A folder that does not exist gives an empty list instead of an exception.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Drives the saver by hand, with wake() standing for one turn of its thread. The saver shares the
// config, hub and status in state with the test, so a test steers it by changing the setting and
// publishing frames, then looks at the events, the status and the files.
class FrameSaverTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::shared_ptr<FakeShell> shell = FakeShell::create();
    AppState state = build_app_state(default_config());
    FakeClock clock{1'000'000, 1'772'917'449'000};  // 2026-03-07 21:04:09 UTC
    std::shared_ptr<test::FakeDisplay> display = std::make_shared<test::FakeDisplay>();
    // Read afresh at each query, so a test can fill or empty the disk in mid-recording. No value
    // means the free space cannot be told.
    std::optional<uint64_t> free_bytes = uint64_t{50} << 30;
    fs::path frames = tmp.path() / "Pictures" / "Velkor" / "debug-frames";
    // Declared last and so destroyed first, while the clock it points to still exists.
    std::unique_ptr<FrameSaver> saver;

    void SetUp() override {
        // events() reads what was delivered to this window, so it has to exist before the saver
        // sends anything.
        WindowSpec main;
        main.label = "main";
        ASSERT_TRUE(shell->create_window(main));
        FrameSaverLayers layers;
        layers.clock = &clock;
        layers.open_display = [this]() -> Result<std::shared_ptr<Display>> { return std::shared_ptr<Display>(display); };
        layers.free_space = [this](const fs::path&) { return free_bytes; };
        saver = std::make_unique<FrameSaver>(shell, state.config, state.hub, state.frame_saver, frames, layers);
        set_interval(100);
    }
    void set_on(bool on) {
        state.config->with([&](Config& c) { c.debug_save_frames = on; });
    }
    void set_interval(uint64_t ms) {
        state.config->with([&](Config& c) { c.debug_frame_interval_ms = ms; });
    }
    // One wake-up after the thread's pause.
    void wake() {
        // The pause is 50 ms, and it passes before the saver looks. A test that advances the clock
        // by 1000 ms first therefore wakes the saver 1050 ms after the last turn.
        clock.advance(kFrameSaverPause);
        saver->wake();
        // Runs what the saver left pending in the shell, so that events() can see it.
        shell->run_pending();
    }
    void new_frame(uint8_t grey = 90) {
        Frame f = test::grey_frame(64, 48, grey);
        publish_frame(*state.hub, f.width, f.height, std::move(f.pixels));
    }
    std::vector<Json> events(const std::string& name) {
        std::vector<Json> out;
        for (const auto& d : shell->delivered_to("main"))
            if (d.name == name) out.push_back(d.payload);
        return out;
    }
    // The folder of the current recording or, once that has ended, of the last one. The path is
    // empty before the first recording, and saved_pngs() then finds nothing. The lock is the one
    // that guards the folder in the shared status.
    fs::path recording() const {
        std::lock_guard lock(state.frame_saver->mutex);
        return state.frame_saver->folder.value_or(fs::path());
    }
    std::vector<std::string> saved_pngs() const {
        std::vector<std::string> out;
        // Screen copies are PNG files too and would spoil the count, so they are left out by their
        // suffix.
        for (const std::string& n : names_in(recording()))
            if (n.ends_with(".png") && !n.ends_with("_overlay.png")) out.push_back(n);
        return out;
    }
    Json record(const std::string& base) const { return Json::parse(read_file(recording() / (base + ".json")).value()); }
};

TEST(SavedFrameNames, ZeroPaddedNumberAndMilliseconds) {
    // Five and seven digits are minimum widths: a longer number is written in full, as the last
    // case shows.
    EXPECT_EQ(saved_frame_base_name(12, 4321), "frame_00012_0004321ms");
    EXPECT_EQ(saved_frame_base_name(1, 0), "frame_00001_0000000ms");
    EXPECT_EQ(saved_frame_base_name(123456, 12345678), "frame_123456_12345678ms");
}

TEST_F(FrameSaverTest, RecordsWhileOnAndOnlyNewFramesOncePerInterval) {
    new_frame();
    wake();
    EXPECT_TRUE(events("frame-saver").empty()) << "nothing while off, not even an event";
    EXPECT_FALSE(fs::exists(frames));
    EXPECT_EQ(saver->pause(), kFrameSaverIdlePause) << "off: only the setting to look at";

    set_on(true);
    set_interval(0);  // counts as 100 ms
    // The frame published while the setting was off is still in the hub, so this wake-up both
    // starts the recording and saves that frame. That makes two events, the first with count 0 and
    // the second with count 1.
    wake();
    const fs::path folder = recording();
    EXPECT_EQ(folder.parent_path(), frames);
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")));
    EXPECT_EQ(folder.filename().string(), local_time_stamp_at(clock.unix_secs()));
    ASSERT_EQ(events("frame-saver").size(), 2u);
    EXPECT_EQ(events("frame-saver")[0], (Json{{"on", true}, {"count", 0}, {"folder", folder.string()}}));
    EXPECT_EQ(events("frame-saver")[1]["count"], 1);
    EXPECT_EQ(saved_pngs(), std::vector<std::string>{"frame_00001_0000000ms.png"}) << "the first frame at once";
    EXPECT_EQ(saver->pause(), kFrameSaverPause);

    for (int i = 0; i < 10; ++i) wake();
    EXPECT_EQ(saved_pngs().size(), 1u) << "no new frame, nothing written however long it stays on";

    new_frame(120);
    wake();  // 550 ms after the last save
    EXPECT_EQ(saved_pngs().size(), 2u);
    new_frame(130);
    wake();  // 50 ms after it
    EXPECT_EQ(saved_pngs().size(), 2u) << "the interval is 100 ms at the least";
    wake();  // 100 ms
    ASSERT_EQ(saved_pngs().size(), 3u);
    // The time in the name runs from the start of the recording: ten idle wake-ups make 500 ms,
    // the second save comes at 550, the refused try at 600 and this one at 650.
    EXPECT_EQ(saved_pngs()[2], "frame_00003_0000650ms.png");
    Result<RgbaImage> png = decode_png(read_file(recording() / saved_pngs()[2]).value());
    ASSERT_TRUE(png);
    // The frame that came too early was kept waiting, not lost: its grey of 130 is what got saved.
    EXPECT_EQ(png->at(3, 3), (Rgba{130, 130, 130, 255}));

    set_on(false);
    wake();
    EXPECT_EQ(events("frame-saver").back(), (Json{{"on", false}, {"count", 3}, {"folder", folder.string()}}))
        << "the last recording is kept";
    new_frame();
    wake();
    EXPECT_EQ(saved_pngs().size(), 3u);

    // On again within the same second: the same folder, numbering from 1, older files replaced.
    set_on(true);
    // This is the 18th wake-up of the test, 900 ms after a clock that began on a full second, so
    // the folder name is still the same. Two more wake-ups before this one would reach the next
    // second and give another folder.
    wake();
    EXPECT_EQ(recording(), folder);
    EXPECT_EQ(state.frame_saver->count.load(), 1u);
    EXPECT_EQ(saved_pngs()[0], "frame_00001_0000000ms.png");
    EXPECT_EQ(decode_png(read_file(folder / "frame_00001_0000000ms.png").value())->at(0, 0),
              (Rgba{90, 90, 90, 255}));
}

TEST_F(FrameSaverTest, TheRecordTellsWhatTheLiveStateShowed) {
    LiveState& live = *state.hub->live;
    set_on(true);
    new_frame();
    wake();
    Json first = record("frame_00001_0000000ms");
    // The whole record is compared, so a member added to it has to be added here. Members with
    // nothing to show are null, not left out.
    EXPECT_EQ(first, (Json{{"areas", Json::object()},
                           {"frame", 1},
                           {"frame_file", "frame_00001_0000000ms.png"},
                           {"overlay_file", nullptr},
                           {"overlay_note", "game window was not active: overlays hidden, no screen copy"},
                           {"page", nullptr},
                           {"page_reason_ar", nullptr}}));
    const std::string text = read_file(recording() / "frame_00001_0000000ms.json").value();
    EXPECT_EQ(text.substr(0, 18), "{\n  \"areas\": {},\n ") << "two-space indent, empty objects as {}";
    EXPECT_NE(text.back(), '\n');

    live.area_texts.with([](AreaMap<Json>& m) { m["sub"] = Json{{"en", "Hello"}, {"ar", "سلام"}}; });
    ScreenLayout layout;
    layout.id = "pause";
    Button b;
    b.en = "Resume";
    b.ar = "ادامه";
    b.icon = "data:image/png;base64,AAAA";
    layout.buttons = {b, b};
    live.screen.with([&](std::shared_ptr<const ScreenLayout>& s) { s = std::make_shared<ScreenLayout>(layout); });
    // An empty array is a reason in its own right, and the record has to keep it apart from the
    // null seen above.
    live.reason.with([](Json& r) { r = Json::array(); });
    new_frame(1);
    clock.advance_ms(1000);
    wake();
    // Cutting the four characters of \".png\" gives the base name that the picture and its record
    // share.
    Json second = record(saved_pngs()[1].substr(0, saved_pngs()[1].size() - 4));
    EXPECT_EQ(second["areas"], (Json{{"sub", {{"ar", "سلام"}, {"en", "Hello"}}}}));
    Json expected = screen_layout_to_value(layout);
    // The record keeps the page's layout but not its icon pictures, so the expected value has them
    // set to null.
    for (Json& button : expected["buttons"]) button["icon"] = nullptr;
    EXPECT_EQ(second["page"], expected);
    EXPECT_EQ(second["page_reason_ar"], Json::array()) << "waiting for the translation";
}

TEST_F(FrameSaverTest, AScreenCopyOnlyWhileTheGameIsInFront) {
    test::FakeWindow game;
    game.id = 7;
    game.title = "Game";
    game.client = PixelRect{100, 50, 320, 200};
    display->add_window(game);
    // A pattern rather than a plain colour, so that a copy cut from the wrong place would differ.
    display->set_screen(test::pattern_picture(800, 600));
    // The saver compares the window in front with the hub's target, so both have to name window 7
    // for a screen copy.
    state.hub->target_window = 7;
    display->set_foreground(7);
    set_on(true);
    new_frame();
    wake();
    Json shown = record("frame_00001_0000000ms");
    EXPECT_EQ(shown["overlay_file"], "frame_00001_0000000ms_overlay.png");
    EXPECT_EQ(shown["overlay_note"], "screen copy with the Arabic overlays");
    Result<RgbaImage> copy = decode_png(read_file(recording() / "frame_00001_0000000ms_overlay.png").value());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width(), 320);
    EXPECT_EQ(*copy, test::pattern_picture(800, 600).crop({100, 50, 320, 200}));

    // The game is still in front but the grab fails. The frame and its record are written all the
    // same, and only the overlay file is missing.
    display->fail_screen_grabs(true);
    new_frame(2);
    clock.advance_ms(1000);
    wake();
    Json failed = record(saved_pngs()[1].substr(0, saved_pngs()[1].size() - 4));
    EXPECT_EQ(failed["overlay_file"], nullptr);
    EXPECT_EQ(failed["overlay_note"], "screen copy with the Arabic overlays") << "the rectangle was known";

    display->fail_screen_grabs(false);
    // Any id other than 7 puts the game behind, and the note then changes along with the missing
    // file.
    display->set_foreground(0);
    new_frame(3);
    clock.advance_ms(1000);
    wake();
    Json behind = record(saved_pngs()[2].substr(0, saved_pngs()[2].size() - 4));
    EXPECT_EQ(behind["overlay_file"], nullptr);
    EXPECT_EQ(behind["overlay_note"], "game window was not active: overlays hidden, no screen copy");
}

TEST_F(FrameSaverTest, FailuresAreToldAndNothingIsCounted) {
    // The frames folder cannot be made: told at every wake-up, retried.
    ASSERT_TRUE(write_file_atomically(tmp.path() / "Pictures", "a file in the way"));
    set_on(true);
    new_frame();
    wake();
    wake();
    std::vector<Json> told = events("status-msg");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].get<std::string>().rfind("Can't create frames folder: ", 0), 0u) << told[0];
    EXPECT_TRUE(events("frame-saver").empty());
    // With the obstacle gone the next wake-up succeeds without the setting being touched, and the
    // frame that was waiting is saved.
    fs::remove(tmp.path() / "Pictures");
    wake();
    EXPECT_EQ(events("frame-saver").size(), 2u) << "started, then the first frame";

    // A frame whose storage is short of width × height × 4 is skipped.
    auto short_frame = std::make_shared<Frame>(test::grey_frame(64, 48));
    // One byte short: 64 × 48 × 4 is 12288, and 12287 are left.
    short_frame->pixels.resize(64 * 48 * 4 - 1);
    // A number of its own, so the frame does not pass for the one already saved.
    short_frame->seq = 99;
    set_slot(state.hub->frame, std::shared_ptr<const Frame>(short_frame));
    clock.advance_ms(1000);
    wake();
    told = events("status-msg");
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2], "Saving frame failed: the picture holds 12287 bytes, 64×48 needs 12288");
    EXPECT_EQ(state.frame_saver->count.load(), 1u);
    EXPECT_EQ(events("frame-saver").size(), 2u);
    clock.advance_ms(1000);
    // A bad frame is given up after one try, unlike the folder, which is tried again at each
    // wake-up.
    wake();
    EXPECT_EQ(events("status-msg").size(), 3u) << "that frame is not tried again";
}

TEST_F(FrameSaverTest, ALowDiskStopsTheRecordingUntilSwitchedOffAndOn) {
    set_on(true);
    new_frame();
    wake();
    ASSERT_EQ(state.frame_saver->count.load(), 1u);

    // One byte under the floor is enough to stop; the message rounds the figure down to 1023 MB.
    free_bytes = kFrameSaverFreeFloor - 1;
    new_frame(2);
    clock.advance_ms(1000);
    wake();
    std::vector<Json> told = events("status-msg");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].get<std::string>().rfind("Saving frames stopped: only 1023 MB left", 0), 0u) << told[0];
    EXPECT_EQ(events("frame-saver").back()["on"], false) << "the recording ends";
    EXPECT_EQ(saved_pngs().size(), 1u);

    // Space alone does not resume the recording. New frames and time enough for each show that
    // only the setting holds it back.
    free_bytes = uint64_t{50} << 30;
    for (int i = 0; i < 5; ++i) {
        new_frame(static_cast<uint8_t>(10 + i));
        clock.advance_ms(1000);
        wake();
    }
    EXPECT_EQ(saved_pngs().size(), 1u) << "no new recording while the setting stays on";
    EXPECT_EQ(events("status-msg").size(), 1u) << "told once";

    set_on(false);
    // The saver sees the setting only when it wakes, so without this turn the switch to off and on
    // would go unnoticed.
    wake();
    set_on(true);
    clock.advance_ms(1000);  // a new second: a new folder
    wake();
    EXPECT_EQ(events("frame-saver").back()["count"], 1);
    // recording() now names the new folder, so this counts its first frame and not the one saved
    // earlier.
    EXPECT_EQ(saved_pngs().size(), 1u);

    // Too little space already when switched on: no folder is made.
    set_on(false);
    wake();
    free_bytes = 10 << 20;
    const fs::path last = recording();
    set_on(true);
    clock.advance_ms(1000);
    wake();
    // The second wake-up shows that the refusal is told once: one message from before and one from
    // here make two.
    wake();
    // A refused start leaves the status on the previous folder, and the disk still holds just the
    // two folders made so far.
    EXPECT_EQ(recording(), last);
    EXPECT_EQ(events("status-msg").size(), 2u);
    EXPECT_EQ(names_in(frames).size(), 2u);

    // A disk whose free space cannot be told does not stop the saver.
    free_bytes.reset();
    set_on(false);
    wake();
    set_on(true);
    clock.advance_ms(1000);
    wake();
    EXPECT_EQ(names_in(frames).size(), 3u);
}

}  // namespace
}  // namespace quorin
