// The preview worker over a fake clock and a real hub: which pictures it
// encodes, when it makes one itself, the paused flag and the "frame" event.
#include <gtest/gtest.h>

#include "app/commands/preview_worker.h"
#include "core/frames/frame_hub.h"
#include "core/live/live_state.h"
#include "tests/commands/command_fixture.h"

namespace quorin {
namespace {

using test::CommandFixture;

class PreviewWorkerTest : public CommandFixture {
protected:
    FakeClock clock;
    // Stays fixed, so a request's age is set by subtracting from it: 100000 - 1999 is a request
    // 1999 ms old. It starts far above 2000, so that unsigned subtraction cannot wrap.
    uint64_t page_clock_ms = 100'000;
    std::vector<std::pair<uint32_t, uint32_t>> encoded;  // sizes handed to the encoder
    bool encoder_fails = false;
    // Declared after the clock and the list its seams point to, so it is destroyed before them.
    std::unique_ptr<PreviewWorker> worker;

    void SetUp() override {
        CommandFixture::SetUp();
        // With main hidden or missing the worker sets previews_paused, so the window is shown
        // before the first pass.
        shell->window_command("main", WindowCommand::show());
        PreviewSeams seams;
        seams.clock = &clock;
        seams.process_ms = [this] { return page_clock_ms; };
        seams.encode = [this](RgbaView v, int quality) -> Result<std::string> {
            EXPECT_EQ(quality, 85);
            // Recorded before the failure check, so a failed attempt counts as an encoding too.
            encoded.emplace_back(v.width, v.height);
            if (encoder_fails) return make_error("encoder broke");
            // The width goes into the text, so a test can tell which picture reached the slot: a
            // 40 pixel wide one gives "JPEG40".
            return std::string("JPEG") + std::to_string(v.width);
        };
        worker = std::make_unique<PreviewWorker>(shell, state->config, state->hub, seams);
    }
    // The worker again, with a wait for pictures in place of the 5 ms pause.
    void wait_for_pictures(std::function<void(uint64_t, uint64_t, Clock::Duration)> wait) {
        PreviewSeams seams;
        seams.clock = &clock;
        seams.process_ms = [this] { return page_clock_ms; };
        seams.encode = [this](RgbaView v, int) -> Result<std::string> {
            encoded.emplace_back(v.width, v.height);
            return std::string("JPEG");
        };
        seams.wait_for_picture = std::move(wait);
        // A fresh worker starts with its first check due again. Its encoder ignores encoder_fails
        // and does not check the quality.
        worker = std::make_unique<PreviewWorker>(shell, state->config, state->hub, seams);
    }

    // Runs the worker for ms of fake time (5 ms a pass), then the loop.
    void run_for(int ms) {
        // One pass for each 5 ms begun: run_for(5) is a single pass, run_for(2000) is 400. The
        // loop runs only after the last one, so several events may arrive together.
        for (int t = 0; t < ms; t += 5) worker->pass();
        shell->run_pending();
    }

    // Rebuilt from everything delivered since the test began, so the counts are running totals and
    // not per run_for.
    std::vector<std::string> frame_events() const {
        std::vector<std::string> out;
        for (const auto& d : shell->delivered())
            if (d.name == "frame") out.push_back(d.window + " " + d.payload_text);
        return out;
    }

    void publish(uint32_t w, uint32_t h) { publish_frame(*state->hub, w, h, std::vector<uint8_t>(size_t(w) * h * 4, 9)); }
    void store_preview(uint32_t w, uint32_t h, uint8_t fill = 0) {
        // Makes a new object on each call even when the bytes are equal, which lets a test
        // separate "new pointer" from "new content".
        set_slot(state->hub->preview, std::make_shared<const PreviewPicture>(
                                          PreviewPicture{std::vector<uint8_t>(size_t(w) * h * 4, fill), w, h}));
    }
    void clear_page_slots() {
        set_slot(state->hub->preview, nullptr);
        set_slot(state->hub->jpeg, Numbered<JpegFrame>{});
        set_slot(state->hub->yuy2, Numbered<Yuy2Frame>{});
    }
    uint64_t jpeg_seq() const { return state->hub->jpeg.copy().seq; }
};

TEST_F(PreviewWorkerTest, IdleSourceCostsNoEncodingAndTheEventStillGoesOutEveryHalfSecond) {
    publish(64, 32);
    run_for(5);
    ASSERT_EQ(frame_events().size(), 1u) << "the first check is in the first pass";
    EXPECT_EQ(frame_events()[0],
              "main {\"live\":true,\"w\":64,\"h\":32,\"status\":\"\",\"preview_url\":\"http://127.0.0.1:8790/preview\"}");
    // 400 more passes cover four further checks, which with the one from the first pass makes the
    // five events expected below.
    run_for(2000);
    EXPECT_TRUE(encoded.empty()) << "no page asks and no source made a preview";
    EXPECT_FALSE(state->hub->preview.copy()) << "no picture of its own";
    EXPECT_EQ(frame_events().size(), 5u) << "every 500 ms";
}

TEST_F(PreviewWorkerTest, EachNewPreviewPictureIsEncodedOnceAndAnUnchangedOneNotAtAll) {
    publish(64, 32);
    store_preview(40, 20);
    run_for(100);
    ASSERT_EQ(encoded.size(), 1u) << "a capture worker's picture is encoded though no page asks";
    EXPECT_EQ(state->hub->jpeg.copy().picture->data, "JPEG40");
    const uint64_t seq = jpeg_seq();

    // The worker must compare content and not the pointer: this is another object with equal
    // bytes.
    store_preview(40, 20);  // a new picture with the same bytes: the game did not change
    run_for(100);
    EXPECT_EQ(encoded.size(), 1u) << "nothing to encode";
    EXPECT_EQ(jpeg_seq(), seq) << "and nothing new for the pages";

    store_preview(40, 20, 7);  // changed bytes
    run_for(100);
    EXPECT_EQ(encoded.size(), 2u);
    EXPECT_EQ(jpeg_seq(), seq + 1);

    // The page slot emptied elsewhere: the same picture is served again.
    set_slot(state->hub->jpeg, Numbered<JpegFrame>{});
    // The bytes equal the last encoded ones, yet they are encoded again because the page slot is
    // empty. Skipping an unchanged picture is right only while its JPEG is still there to serve.
    store_preview(40, 20, 7);
    run_for(100);
    EXPECT_EQ(encoded.size(), 3u);
    EXPECT_TRUE(state->hub->jpeg.copy().picture);

    encoder_fails = true;
    store_preview(30, 10);
    run_for(100);
    EXPECT_EQ(encoded.size(), 4u);
    // The failed picture's bytes are remembered as well, so an equal picture does not bring a
    // second attempt and the count stays at 4.
    store_preview(30, 10);
    run_for(100);
    EXPECT_EQ(encoded.size(), 4u) << "a failed picture is not tried again";
    // The two steps are the changed bytes and the picture served again after the slot was emptied.
    // Emptying the slot did not restart the numbering.
    EXPECT_EQ(jpeg_seq(), seq + 2) << "nothing published";
}

TEST_F(PreviewWorkerTest, AskedForPreviewsItMakesItsOwnUnlessTheSourceServesThePageItself) {
    set_largest_width(1920);
    publish(3840, 2160);
    // One millisecond inside the 2000 ms during which a request counts as a page asking.
    state->hub->last_preview_request_ms = page_clock_ms - 1999;
    run_for(5);
    ASSERT_EQ(encoded.size(), 1u);
    // Height follows the width: 2160 * 1920 / 3840 = 1080.
    EXPECT_EQ(encoded[0], (std::pair<uint32_t, uint32_t>{1920, 1080})) << "shrunk to the widest preview";
    ASSERT_TRUE(state->hub->preview.copy());

    // Its own JPEG now fills the slot, which counts as a source that serves the page itself.
    set_slot(state->hub->preview, nullptr);
    // The page is still asking and the preview slot is empty, so only the filled JPEG slot holds
    // the worker back.
    run_for(5);
    EXPECT_EQ(encoded.size(), 1u);

    // A request 2000 ms back no longer counts.
    clear_page_slots();
    // The limit itself is outside: an age of exactly 2000 ms no longer counts.
    state->hub->last_preview_request_ms = page_clock_ms - 2000;
    run_for(50);
    EXPECT_EQ(encoded.size(), 1u);
    // An open MJPEG stream does; a request time ahead of the clock counts as now.
    state->hub->mjpeg_clients = 1;
    run_for(5);
    EXPECT_EQ(encoded.size(), 2u);
    state->hub->mjpeg_clients = 0;
    clear_page_slots();
    // A plain unsigned subtraction would turn these 50 ms into a huge age and the request would be
    // missed.
    state->hub->last_preview_request_ms = page_clock_ms + 50;
    run_for(5);
    EXPECT_EQ(encoded.size(), 3u);

    // A source with its own JPEG or YUY2 pictures.
    for (int slot = 0; slot < 2; ++slot) {
        // The request time is still ahead of the page clock, so a page is asking in both rounds
        // and the source's own picture is the sole reason not to encode.
        clear_page_slots();
        if (slot == 0) publish_jpeg_frame(*state->hub, "from the card");
        else {
            // YUY2 takes two bytes a pixel, so 4 by 2 pixels need 16 bytes.
            publish_yuy2_frame(*state->hub, Yuy2Frame{std::vector<uint8_t>(16), 4, 2});
        }
        run_for(50);
        EXPECT_EQ(encoded.size(), 3u) << slot;
        EXPECT_FALSE(state->hub->preview.copy()) << slot;
    }
}

TEST_F(PreviewWorkerTest, WaitingForPicturesItWakesForANewOneAndOtherwiseOnlyForTheCheck) {
    struct Wait {
        uint64_t frames, previews;
        Clock::Duration limit;
    };
    std::vector<Wait> waits;
    std::function<void()> arrives;  // what comes during the wait; none: the wait runs out
    wait_for_pictures([&](uint64_t frames, uint64_t previews, Clock::Duration limit) {
        waits.push_back({frames, previews, limit});
        // The exchange empties arrives before calling it, so a picture comes during one wait only.
        // The clock stands still then, as if it came at once.
        if (arrives) std::exchange(arrives, nullptr)();
        else clock.advance(limit);
    });
    publish(64, 32);
    worker->pass();
    worker->pass();
    shell->run_pending();
    ASSERT_EQ(waits.size(), 2u);
    // A check that is already due still gives a wait of 1 ms, not zero.
    EXPECT_EQ(waits[0].limit, std::chrono::milliseconds(1)) << "the first check is due at once";
    EXPECT_EQ(waits[1].frames, 1u) << "the frame seen in the first pass";
    EXPECT_EQ(waits[1].limit, std::chrono::milliseconds(500)) << "nothing but the next check to wait for";
    EXPECT_EQ(frame_events().size(), 2u);
    EXPECT_TRUE(encoded.empty());

    clock.advance_ms(100);
    // Published from inside the wait, so the same pass has to notice it on waking and encode it.
    arrives = [&] { publish_preview_picture(*state->hub, PreviewPicture{std::vector<uint8_t>(8 * 8 * 4, 1), 8, 8}); };
    worker->pass();
    // 100 of the 500 ms have gone by, which leaves 400. Waits are measured to the check's due time
    // and do not start again from 500.
    EXPECT_EQ(waits[2].limit, std::chrono::milliseconds(400)) << "the check is still due at its time";
    EXPECT_EQ(encoded.size(), 1u) << "the new picture is encoded when it comes";
    worker->pass();
    EXPECT_EQ(waits[3].previews, 1u) << "the next wait is for a picture after that one";
}

TEST_F(PreviewWorkerTest, PausedFollowsTheMainWindow) {
    run_for(5);
    EXPECT_FALSE(state->hub->previews_paused);
    shell->set_minimized("main", true);
    run_for(400);
    EXPECT_FALSE(state->hub->previews_paused) << "checked at most every 500 ms";
    // The first pass made a check, so the next is due at 500 ms. The 405 ms run so far fall short
    // of it, and these 100 reach it.
    run_for(100);
    EXPECT_TRUE(state->hub->previews_paused);
    shell->set_minimized("main", false);
    run_for(500);
    EXPECT_FALSE(state->hub->previews_paused);
    shell->window_command("main", WindowCommand::hide());
    run_for(500);
    EXPECT_TRUE(state->hub->previews_paused) << "hidden";
    // The window is visible again, so the failing query alone can keep the flag true.
    shell->window_command("main", WindowCommand::show());
    shell->refuse_show_state("loop busy");
    run_for(500);
    EXPECT_TRUE(state->hub->previews_paused) << "a query that fails counts as hidden";
    // Lets queries succeed again, so that the missing window is what the last check meets.
    shell->refuse_show_state("");
    shell->window_command("main", WindowCommand::destroy());
    shell->run_pending();
    run_for(500);
    EXPECT_TRUE(state->hub->previews_paused) << "no main window";
}

TEST_F(PreviewWorkerTest, WhenTheSourceStopsTheSlotsAreEmptiedAndTheEventSaysNotLive) {
    state->config->with([](Config& c) { c.obs_page_port = 9123; });
    set_capture_status(*state->hub, "Capturing \"Game\"");
    // The slots are filled by hand and no raw frame is published, so the hub holds leftovers of a
    // source that is not live.
    store_preview(8, 8);
    publish_jpeg_frame(*state->hub, "old");
    publish_yuy2_frame(*state->hub, Yuy2Frame{std::vector<uint8_t>(16), 4, 2});
    // One pass is enough, since the first check is made in it.
    run_for(5);
    EXPECT_FALSE(state->hub->preview.copy());
    EXPECT_FALSE(state->hub->jpeg.copy().picture);
    EXPECT_FALSE(state->hub->yuy2.copy().picture);
    ASSERT_FALSE(frame_events().empty());
    // The status text is kept although nothing is live, with its quotes escaped for JSON, and the
    // port in the address comes from the settings.
    EXPECT_EQ(frame_events().back(),
              "main {\"live\":false,\"w\":0,\"h\":0,\"status\":\"Capturing \\\"Game\\\"\","
              "\"preview_url\":\"http://127.0.0.1:9123/preview\"}");
    for (const auto& d : shell->delivered()) EXPECT_EQ(d.window, "main") << "frame goes to the main window only";
}

}  // namespace
}  // namespace quorin
