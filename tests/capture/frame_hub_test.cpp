/*
 * Publishes small pictures into a FrameHub and checks what its slots and counters hold afterwards,
 * then checks the rules for when frames and previews are due. Pictures have bytes that count
 * upwards, so a cut can be checked by byte offset. The timing tests pass clock readings and
 * elapsed times as numbers, so nothing sleeps and the limits are tested to the millisecond. Hubs
 * are built afresh for each test, and in the table tests mostly for each row, so counters start
 * from zero.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/frames/conversions.h"
#include "core/frames/frame_hub.h"

namespace quorin {
namespace {

// Byte i is i modulo 256, so values repeat after 64 pixels. The 20x6 picture used below still has
// six different rows: they start with 0, 80, 160, 240, 64 and 144.
std::vector<uint8_t> pixels_of(uint32_t w, uint32_t h, size_t extra = 0) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4 + extra);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i);
    return px;
}

TEST(FrameHub, NewHubIsEmpty) {
    FrameHub hub(nullptr);
    EXPECT_EQ(latest_frame(hub), nullptr);
    EXPECT_EQ(hub.preview.copy(), nullptr);
    EXPECT_EQ(hub.jpeg.copy().picture, nullptr);
    EXPECT_EQ(hub.yuy2.copy().picture, nullptr);
    EXPECT_EQ(hub.capture_status.copy(), "");
    EXPECT_EQ(hub.frame_counter.load(), 0u);
    EXPECT_EQ(hub.page_frame_counter.load(), 0u);
    EXPECT_EQ(hub.frame_interval_ms.load(), 0u);
    // No crop means that pictures are published whole.
    EXPECT_FALSE(hub.source_crop.copy());
    EXPECT_FALSE(hub.target_monitor.copy().valid);
    EXPECT_FALSE(hub.gdi_capture_running.load());
}

// A 4x2 picture needs 4 * 2 * 4 = 32 bytes. The zero-size rows bring 32 bytes as well, so it is
// the size and not a lack of data that gets them dropped. The valid last row must get number 2,
// which shows that the three drops before it left no gap.
TEST(FrameHub, FramesAreNumberedFromOneAndDroppedOnesUseNoNumber) {
    FrameHub hub(nullptr);
    struct Case {
        uint32_t w, h;
        size_t bytes;
        bool published;
    };
    const Case cases[] = {
        {4, 2, 32, true},   // seq 1
        {0, 2, 32, false},  // zero width
        {4, 0, 32, false},  // zero height
        {4, 2, 31, false},  // one byte short
        {4, 2, 40, true},   // longer buffer: published as it is, seq 2
    };
    uint64_t expected_seq = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> px(c.bytes, 7);
        publish_frame(hub, c.w, c.h, px);
        auto f = latest_frame(hub);
        if (c.published) {
            ++expected_seq;
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->seq, expected_seq);
            EXPECT_EQ(f->width, c.w);
            EXPECT_EQ(f->height, c.h);
            EXPECT_EQ(f->pixels.size(), c.bytes);
        }
        // Checked for dropped frames too: the counter must not move for them.
        EXPECT_EQ(hub.frame_counter.load(), expected_seq) << c.w << "x" << c.h << " " << c.bytes;
    }
}

// A reader may hold a frame for as long as it likes: publishing swaps in a new picture and leaves
// the held one's number and pixels untouched.
TEST(FrameHub, LatestFrameSharesThePictureAndAReplacedOneLivesOn) {
    FrameHub hub(nullptr);
    publish_frame(hub, 2, 2, pixels_of(2, 2));
    auto held = latest_frame(hub);
    EXPECT_EQ(latest_frame(hub).get(), held.get());  // no copy
    publish_frame(hub, 1, 1, pixels_of(1, 1));
    EXPECT_EQ(held->seq, 1u);
    EXPECT_EQ(held->pixels, pixels_of(2, 2));
    EXPECT_EQ(latest_frame(hub)->seq, 2u);
}

TEST(FrameHub, SourceCropCutsFramesAndPreviews) {
    FrameHub hub(nullptr);
    // The crop is in fractions of the picture. For 4x2 it starts at column 2, row 1 and is 2x1
    // pixels, and it has to be set before publishing because it is applied then.
    set_slot(hub.source_crop, Crop{0.5, 0.5, 0.5, 0.5});
    publish_frame(hub, 4, 2, pixels_of(4, 2));
    auto f = latest_frame(hub);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 2u);
    EXPECT_EQ(f->height, 1u);
    std::vector<uint8_t> row1 = pixels_of(4, 2);
    // Row 1 starts at byte 16 and column 2 is 8 bytes further, so the cut is bytes 24 to 31.
    EXPECT_EQ(f->pixels, std::vector<uint8_t>(row1.begin() + 24, row1.begin() + 32));

    // The same slot cuts previews, so a preview shows the same part of the source as the frame.
    publish_preview_picture(hub, PreviewPicture{pixels_of(4, 2), 4, 2});
    auto p = hub.preview.copy();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 2u);
    EXPECT_EQ(p->height, 1u);
    EXPECT_EQ(p->pixels, f->pixels);
}

// A printed picture keeps prints of the rows it is published with: those of
// the cut when a source crop applies, none when it came without.
TEST(FrameHub, PublishedPrintsAreThoseOfTheFramesRows) {
    for (bool cropped : {false, true}) {
        SCOPED_TRACE(cropped ? "cropped" : "whole");
        FrameHub hub(nullptr);
        // Of 20x6 this leaves columns 5 to 14 and rows 3 to 5, so prints taken over the full rows
        // would have the wrong width and count.
        if (cropped) set_slot(hub.source_crop, Crop{0.25, 0.5, 0.5, 0.5});
        const std::vector<uint8_t> px = pixels_of(20, 6);
        // The rows go in as BGRX with a stride of 20 * 4 = 80 bytes, while the published pixels
        // are checked as RGBA below. A print therefore has to come out the same for both byte
        // orders of one picture.
        publish_frame(hub, frame_pixels_from_rows(px.data(), 80, 20, 6, RowForm::bgrx));
        auto f = latest_frame(hub);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->prints);
        EXPECT_EQ(f->prints->width, f->width);
        ASSERT_EQ(f->prints->rows.size(), f->height);
        for (uint32_t y = 0; y < f->height; ++y)
            EXPECT_EQ(f->prints->rows[y], print_row(&f->pixels[y * f->width * 4], nullptr, f->width, RowForm::rgba));
        // The same hub gets a frame without prints, so prints left over from the frame before
        // would be noticed.
        publish_frame(hub, 20, 6, px);
        EXPECT_FALSE(latest_frame(hub)->prints);
    }
}

TEST(FrameHub, PreviewWithoutPixelsIsDropped) {
    FrameHub hub(nullptr);
    publish_preview_picture(hub, PreviewPicture{{}, 0, 0});
    EXPECT_EQ(hub.preview.copy(), nullptr);
    // A dropped preview must not keep the next good one out.
    publish_preview_picture(hub, PreviewPicture{pixels_of(2, 2), 2, 2});
    EXPECT_NE(hub.preview.copy(), nullptr);
}

TEST(FrameHub, JpegAndYuy2PreviewsShareOneCounter) {
    FrameHub hub(nullptr);
    // Starting at 6 shows that both kinds continue the shared counter: the YUY2 picture takes 7
    // and the JPEG 8, in publishing order. The frame counter stays at 0 because these are
    // previews.
    hub.page_frame_counter.store(6);
    // YUY2 takes two bytes a pixel, so 2x2 needs 8. The two colour flags differ so that swapping
    // them would fail the check.
    publish_yuy2_frame(hub, Yuy2Frame{std::vector<uint8_t>(8), 2, 2, true, false});
    publish_jpeg_frame(hub, "jpeg bytes");
    EXPECT_EQ(hub.yuy2.copy().seq, 7u);
    EXPECT_EQ(hub.jpeg.copy().seq, 8u);
    EXPECT_EQ(hub.jpeg.copy().picture->data, "jpeg bytes");
    EXPECT_EQ(hub.yuy2.copy().picture->color(), (YuvColor{true, false}));
    EXPECT_EQ(hub.frame_counter.load(), 0u);
}

// A page request counts for less than 2000 ms, and an open stream counts without any request;
// pausing overrules both. A last request of 0 means never, even when the clock itself reads 0. A
// request ahead of the clock counts as fresh, where a plain unsigned 9000 - 10000 would wrap to a
// huge age.
TEST(FrameHub, PreviewsWanted) {
    struct Case {
        const char* name;
        uint64_t clients, last_request, now;
        bool paused, wanted;
    };
    const Case cases[] = {
        {"never asked", 0, 0, 500'000, false, false},
        {"never asked, clock at 0", 0, 0, 0, false, false},
        {"asked 1999 ms ago", 0, 10'000, 11'999, false, true},
        {"asked 2000 ms ago", 0, 10'000, 12'000, false, false},
        {"request ahead of the clock", 0, 10'000, 9'000, false, true},
        {"stream open", 1, 0, 500'000, false, true},
        {"stream open but paused", 2, 0, 500'000, true, false},
        {"asked just now but paused", 0, 10'000, 10'001, true, false},
    };
    for (const Case& c : cases) {
        FrameHub hub(nullptr);
        hub.mjpeg_clients = c.clients;
        hub.last_preview_request_ms = c.last_request;
        hub.previews_paused = c.paused;
        EXPECT_EQ(previews_wanted(hub, c.now), c.wanted) << c.name;
    }
}

// A frame is due after its whole interval, with 30 ms used when none is set. A preview is due
// after three quarters of its interval, and intervals below 16 count as 16: 16 gives 12 ms, 1000
// gives 750, and 10 gives 12 as well. A negative elapsed time makes nothing due.
TEST(FrameHub, Pacing) {
    struct Case {
        const char* name;
        uint64_t frame_interval, preview_interval;
        int64_t elapsed;
        bool wanted, frame, preview;
    };
    const Case cases[] = {
        {"no supervisor: frame floor 30", 0, 0, 29, true, false, true},
        {"no supervisor: 30 ms", 0, 0, 30, true, true, true},
        {"33 ms frames at 32", 33, 16, 32, true, false, true},
        {"33 ms frames at 33", 33, 16, 33, true, true, true},
        {"preview 16: due after 12", 33, 16, 12, true, false, true},
        {"preview 16: not at 11", 33, 16, 11, true, false, false},
        {"preview 10 counts as 16", 33, 10, 11, true, false, false},
        {"preview 10 counts as 16, 12", 33, 10, 12, true, false, true},
        {"preview 1000: 750", 1000, 1000, 750, true, false, true},
        {"previews not wanted", 33, 16, 5000, false, true, false},
        {"clock went back", 33, 16, -5, true, false, false},
    };
    for (const Case& c : cases) {
        FrameHub hub(nullptr);
        hub.frame_interval_ms = c.frame_interval;
        hub.preview_interval_ms = c.preview_interval;
        EXPECT_EQ(frame_due(hub, c.elapsed), c.frame) << c.name;
        EXPECT_EQ(preview_due(hub, c.elapsed, c.wanted), c.preview) << c.name;
    }
}

// The wait is the due time less the elapsed time, and 0 once that has passed: 33 - 10 = 23 for the
// frame and 12 - 10 = 2 for the preview. Unwanted previews give nullopt, which a caller must not
// mix up with 0, meaning due now.
TEST(FrameHub, TimeUntilDueMatchesThePacing) {
    struct Case {
        const char* name;
        uint64_t frame_interval, preview_interval;
        int64_t elapsed;
        bool wanted;
        int64_t frame_in;
        std::optional<int64_t> preview_in;
    };
    const Case cases[] = {
        {"33 ms frames, 10 ms after", 33, 16, 10, true, 23, 2},
        {"both due", 33, 16, 40, true, 0, 0},
        {"frame floor 30", 0, 0, 0, true, 30, 12},
        {"previews not wanted", 33, 16, 10, false, 23, std::nullopt},
        {"1 fps frames", 1000, 1000, 100, true, 900, 650},
        {"clock went back: a whole interval", 33, 16, -5, true, 33, 12},
    };
    for (const Case& c : cases) {
        FrameHub hub(nullptr);
        hub.frame_interval_ms = c.frame_interval;
        hub.preview_interval_ms = c.preview_interval;
        EXPECT_EQ(frame_due_in(hub, c.elapsed), c.frame_in) << c.name;
        EXPECT_EQ(preview_due_in(hub, c.elapsed, c.wanted), c.preview_in) << c.name;
        // Due exactly when the wait is over.
        if (c.elapsed >= 0) {
            EXPECT_TRUE(frame_due(hub, c.elapsed + c.frame_in)) << c.name;
        }
        // An overdue frame has a wait of 0 and was due a millisecond earlier too, so the lower
        // limit is checked only for a real wait.
        if (c.elapsed >= 0 && c.frame_in > 0) {
            EXPECT_FALSE(frame_due(hub, c.elapsed + c.frame_in - 1)) << c.name;
        }
    }
}

TEST(FrameHub, OnlyTheFirstOfAPagesPreviewRequestsWakesPreviewWaiters) {
    FrameHub hub(nullptr);
    note_preview_request(hub, 10'000);
    EXPECT_EQ(hub.preview_counter.load(), 1u);
    EXPECT_TRUE(previews_asked(hub, 10'000));
    note_preview_request(hub, 11'000);
    EXPECT_EQ(hub.preview_counter.load(), 1u) << "the pages were asking already";
    // The 2000 ms run from the latest request, at 11000, and not from the first, so this one comes
    // exactly when the asking has lapsed.
    note_preview_request(hub, 13'000);
    EXPECT_EQ(hub.preview_counter.load(), 2u) << "2 s without a request: asking again is new";
}

// Waiters are woken by a change of preview_counter, which moves only when previews go from not
// asked for to asked for. That can come from a stream or from a page request.
TEST(FrameHub, AStreamOpeningWhileNothingAskedWakesPreviewWaiters) {
    FrameHub hub(nullptr);
    note_stream_opened(hub, 10'000);
    EXPECT_EQ(hub.preview_counter.load(), 1u);
    EXPECT_TRUE(previews_asked(hub, 60'000)) << "asked for as long as the stream is open";
    note_stream_opened(hub, 10'000);
    EXPECT_EQ(hub.preview_counter.load(), 1u) << "a second stream: previews were asked for already";
    note_stream_closed(hub);
    // Streams are counted, so two openings need two closings before previews stop being asked for.
    note_stream_closed(hub);
    EXPECT_FALSE(previews_asked(hub, 60'000));
    note_preview_request(hub, 70'000);
    // The page request 500 ms earlier already raised the counter to 2, so this opening must leave
    // it there.
    note_stream_opened(hub, 70'500);
    EXPECT_EQ(hub.preview_counter.load(), 2u) << "a page was asking";
}

TEST(FrameHub, ProcessClockNeverGoesBack) {
    uint64_t a = process_clock_ms();
    uint64_t b = process_clock_ms();
    // Equal readings are allowed, since both calls can fall into the same millisecond.
    EXPECT_LE(a, b);
}

}  // namespace
}  // namespace quorin
