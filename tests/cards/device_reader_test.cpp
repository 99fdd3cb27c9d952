/*
 * Drives a DeviceReader step by step: open makes up to two attempts with a trial read each, and
 * read_once then handles one read per call. A sample goes to the engine when a frame is due, and
 * to the previews when a page wants them and the picture changed. Results are read back from the
 * hub, where the reader puts its status, frames and previews. Most tests use a fake clock and a
 * scripted list of reads; the last ones run the reader thread, the single-frame grab and the
 * statistics line.
 */
#include <gtest/gtest.h>

#include "app/device/device_reader.h"
#include "tests/capture/wait.h"
#include "tests/cards/fake_cards.h"

namespace quorin {
namespace {

using test::FakeCardSystem;
using test::FakeRead;
using test::mode;

// These helpers build scripted reads. The fields of FakeRead are, in order, the error, the flags,
// the bytes and the mode the card changes to.
std::vector<uint8_t> bytes_of(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }
FakeRead sample(std::vector<uint8_t> b) { return FakeRead{std::nullopt, 0, std::move(b), std::nullopt}; }
FakeRead flags(uint32_t f) { return FakeRead{std::nullopt, f, std::nullopt, std::nullopt}; }
FakeRead failure(std::string e) { return FakeRead{std::move(e), 0, std::nullopt, std::nullopt}; }

// The reader gets the hub and the cards that the fixture holds at the moment of the call, so a
// test that replaces either must do so before making its reader. Page time is a separate fixed
// value: advancing the clock doesn't make a page's request older.
class DeviceReaderTest : public ::testing::Test {
protected:
    DeviceReaderTest() {
        // The reader takes its time from here, so pauses and due times pass without real waiting.
        timing.clock = &clock;
        timing.page_ms = [this] { return page_now; };
    }
    std::unique_ptr<DeviceReader> reader(const std::string& name = "Cam") {
        return std::make_unique<DeviceReader>(DeviceReaderJob{name, hub, cards, false}, timing);
    }
    std::string status() const { return hub->capture_status.copy(); }
    uint64_t frames() const { return hub->frame_counter.load(); }
    uint64_t yuy2_seq() const { return hub->yuy2.copy().seq; }

    FakeClock clock;
    uint64_t page_now = 100'000;
    DeviceReaderTiming timing;
    std::shared_ptr<FakeCardSystem> cards = std::make_shared<FakeCardSystem>();
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(nullptr);
    std::atomic<bool> stop{false};
};

// Five samples serve one trial read and four calls of read_once; the sixth call on the card
// returns the end flag. A read without a due frame is still a success, and false means the reader
// is finished with this device.
TEST_F(DeviceReaderTest, StatusSequenceFromOpeningToTheEndOfTheStream) {
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    card->reads = {sample(bytes_of(16, 128)), sample(bytes_of(16, 128)), sample(bytes_of(16, 128)),
                   sample(bytes_of(16, 128)), sample(bytes_of(16, 128)), flags(kCardEndOfStream)};
    auto r = reader();
    ASSERT_TRUE(r->open(stop));
    EXPECT_EQ(status(), "Capturing device \"Cam\" (4\u00d72)");

    ASSERT_TRUE(r->read_once());
    EXPECT_EQ(frames(), 1u) << "in a fresh hub the first sample is due at once";
    ASSERT_TRUE(r->read_once());
    EXPECT_EQ(frames(), 1u) << "not due yet";
    // 30 ms are enough for the next frame to be due; right after the first one it wasn't.
    clock.advance_ms(30);
    ASSERT_TRUE(r->read_once());
    EXPECT_EQ(frames(), 2u);
    std::shared_ptr<const Frame> f = latest_frame(*hub);
    ASSERT_EQ(f->width, 4u);
    // Frames for the engine hold 4 bytes per pixel, 4 × 2 × 4 = 32, whatever the card delivers.
    EXPECT_EQ(f->pixels.size(), 32u);

    ASSERT_TRUE(r->read_once());
    EXPECT_FALSE(r->read_once());
    EXPECT_EQ(status(), "Capture device \"Cam\" stopped sending frames (flags 0x2)");
}

// Opening tries twice and reports what the second attempt met. The busy sentence appears when that
// text carries EBUSY or the code 0xC00D3704. In the third case the flags are 0x1 and then 0x3, and
// the status shows 0x3.
TEST_F(DeviceReaderTest, OpeningFailuresAndTheBusySentence) {
    const std::string busy =
        "Capture device \"Cam\": another app is using it (OBS's Video Capture Device keeps it to itself) \u2014 pick "
        "the card's OBS source (\U0001F4FA) instead";
    struct Case {
        std::vector<FakeRead> test_reads;  // one per attempt
        std::string status;
    } cases[] = {
        {{failure("VIDIOC_STREAMON: Device or resource busy (EBUSY)"), failure("VIDIOC_STREAMON: Device or resource busy (EBUSY)")}, busy},
        {{failure("x"), failure("The resource is in use (0xC00D3704)")}, busy},
        {{flags(kCardReadError), flags(kCardReadError | kCardEndOfStream)}, "Capture device \"Cam\": flags 0x3"},
        {{failure("VIDIOC_STREAMON: Device or resource busy (EBUSY)"), failure("No such device (ENODEV)")},
         "Capture device \"Cam\": No such device (ENODEV)"},  // only the last attempt's text counts
    };
    for (const Case& c : cases) {
        // A new hub and new cards per case keep the status and the activation count of the last
        // one out of the check.
        cards = std::make_shared<FakeCardSystem>();
        hub = std::make_shared<FrameHub>(nullptr);
        auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
        card->reads.assign(c.test_reads.begin(), c.test_reads.end());
        const auto before = clock.now();
        EXPECT_FALSE(reader()->open(stop));
        EXPECT_EQ(status(), c.status);
        // The pause runs on the fake clock. It keeps a missing or busy card from being tried again
        // in a tight loop.
        EXPECT_GE(clock.now() - before, std::chrono::seconds(2)) << "a pause before ending";
        EXPECT_EQ(cards->activations, 2);
    }

    cards = std::make_shared<FakeCardSystem>();
    EXPECT_FALSE(reader("Gone")->open(stop));
    EXPECT_EQ(status(), "Capture device \"Gone\": capture device \"Gone\" not found (unplugged?)");
}

// A mode chosen by the first attempt may be the very reason its trial read failed, so the second
// leaves the card as it is. The fake records a refused mode too, which is why the count is 1.
TEST_F(DeviceReaderTest, TheSecondAttemptKeepsTheCardsOwnMode) {
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    card->modes = {mode(8, 2, 60, 1, CardSubtype::yuy2)};
    card->reads = {flags(kCardReadError), sample(bytes_of(16, 1))};
    card->set_mode_error = "refused";  // the current mode stays 4 × 2
    auto r = reader();
    ASSERT_TRUE(r->open(stop));
    EXPECT_EQ(card->set_modes.size(), 1u) << "only the first attempt chooses";
    EXPECT_EQ(status(), "Capturing device \"Cam\" (4\u00d72)");
}

// A change to a usable format is taken over within the running stream; the wider picture then
// needs 8 × 2 × 2 = 32 bytes per sample. A change to MJPG gives no usable format, so read_once
// returns false and the device has to be opened again.
TEST_F(DeviceReaderTest, FormatChangesAndReadFailures) {
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    FakeRead wider = flags(kCardCurrentTypeChanged);
    wider.new_current = mode(8, 2, 60, 1, CardSubtype::yuy2);
    FakeRead unusable = flags(kCardNativeTypeChanged);
    unusable.new_current = mode(8, 2, 60, 1, CardSubtype::mjpg);
    card->reads = {sample(bytes_of(16, 1)), wider, sample(bytes_of(32, 1)), unusable};
    auto r = reader();
    ASSERT_TRUE(r->open(stop));
    ASSERT_TRUE(r->read_once());
    EXPECT_EQ(status(), "Capturing device \"Cam\" (8\u00d72)");
    ASSERT_TRUE(r->read_once());
    EXPECT_EQ(latest_frame(*hub)->width, 8u);
    EXPECT_FALSE(r->read_once());
    EXPECT_EQ(status(), "Capture device \"Cam\" changed its picture: opening it again");

    auto other = cards->add("Other", mode(4, 2, 60, 1, CardSubtype::yuy2));
    // The 3 bytes are short of the 16 a picture needs. Such a sample is skipped without ending the
    // stream, while an error from the read itself ends it.
    other->reads = {sample(bytes_of(16, 1)), sample(bytes_of(3, 1)), failure("VIDIOC_DQBUF: No such device (ENODEV)")};
    hub = std::make_shared<FrameHub>(nullptr);
    auto o = reader("Other");
    ASSERT_TRUE(o->open(stop));
    ASSERT_TRUE(o->read_once()) << "a sample too short to copy is dropped";
    EXPECT_EQ(frames(), 0u);
    EXPECT_FALSE(o->read_once());
    EXPECT_EQ(status(), "Capture device \"Other\" stopped sending frames (VIDIOC_DQBUF: No such device (ENODEV))");
}

// A preview is wanted while an MJPEG client is connected or a page asked less than 2000 ms ago:
// 1900 still counts, 2000 doesn't. Pausing overrides both.
TEST_F(DeviceReaderTest, PreviewsFlowOnlyWhileAPageAsks) {
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    // The bytes differ from sample to sample; equal pictures would be skipped as unchanged and
    // hide what is tested here.
    for (int i = 0; i < 12; ++i) card->reads.push_back(sample(bytes_of(16, static_cast<uint8_t>(i))));
    auto r = reader();
    ASSERT_TRUE(r->open(stop));
    struct Step {
        uint64_t asked_ms_ago;  // 0: never asked
        uint64_t mjpeg_clients;
        bool paused;
        bool published;
    } steps[] = {
        {0, 0, false, false},   {1900, 0, false, true}, {2000, 0, false, false},
        {0, 1, false, true},    {0, 1, true, false},    {10, 0, true, false},
    };
    for (const Step& s : steps) {
        hub->last_preview_request_ms.store(s.asked_ms_ago ? page_now - s.asked_ms_ago : 0);
        hub->mjpeg_clients.store(s.mjpeg_clients);
        hub->previews_paused.store(s.paused);
        const uint64_t before = yuy2_seq();
        // Makes the next frame due, so that only the preview conditions decide whether something
        // is published.
        clock.advance_ms(100);
        ASSERT_TRUE(r->read_once());
        EXPECT_EQ(yuy2_seq() != before, s.published) << s.asked_ms_ago << " " << s.mjpeg_clients << " " << s.paused;
    }
    EXPECT_EQ(frames(), 6u) << "the engine got every due frame";
}

// The comparison is with the last published picture, and it holds back the preview only: the
// engine's frame counter reaches 4, one for each read. The trial sample has the same bytes as the
// first read, yet that read publishes, so the trial doesn't count as published.
TEST_F(DeviceReaderTest, AnUnchangedPictureIsNotPublishedAgain) {
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    card->reads = {sample(bytes_of(16, 9)), sample(bytes_of(16, 9)), sample(bytes_of(16, 9)), sample(bytes_of(16, 9)),
                   sample(bytes_of(16, 8))};
    hub->mjpeg_clients.store(1);
    auto r = reader();
    ASSERT_TRUE(r->open(stop));
    ASSERT_TRUE(r->read_once());
    const uint64_t first = yuy2_seq();
    EXPECT_NE(first, 0u);
    for (int i = 0; i < 2; ++i) {
        clock.advance_ms(100);
        ASSERT_TRUE(r->read_once());
        EXPECT_EQ(yuy2_seq(), first) << "same bytes";
    }
    clock.advance_ms(100);
    ASSERT_TRUE(r->read_once());
    EXPECT_GT(yuy2_seq(), first);
    EXPECT_EQ(frames(), 4u);
    Numbered<Yuy2Frame> y = hub->yuy2.copy();
    // The height decides when the card names no matrix, and 2 lines are far below HD.
    EXPECT_FALSE(y.picture->bt709) << "a 2-line YUY2 card without a matrix is BT.601";
}

// A YUY2 preview needs an even width, since two pixels share their colour. The 4-pixel card is
// converted to YUY2, and the reader itself settles on BT.709 in limited range. The 3-pixel card is
// previewed as RGBA in another slot of the hub, and its YUY2 number stays 0.
TEST_F(DeviceReaderTest, Rgb32CardsPreviewAsYuy2OrReducedRgba) {
    // B, G, R, X pixels.
    auto bgrx = [](uint32_t w, uint32_t h) {
        std::vector<uint8_t> px;
        for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {10, 20, 30, 0});
        return px;
    };
    auto even = cards->add("Even", mode(4, 2, 60, 1, CardSubtype::mjpg));
    even->reads = {sample(bgrx(4, 2)), sample(bgrx(4, 2))};
    hub->mjpeg_clients.store(1);
    auto r = reader("Even");
    ASSERT_TRUE(r->open(stop));
    ASSERT_TRUE(std::holds_alternative<DeviceRgb32>(r->device().format));
    ASSERT_TRUE(r->read_once());
    Numbered<Yuy2Frame> y = hub->yuy2.copy();
    ASSERT_TRUE(y.picture);
    EXPECT_TRUE(y.picture->bt709);
    EXPECT_FALSE(y.picture->full_range);
    std::shared_ptr<const Frame> f = latest_frame(*hub);
    ASSERT_TRUE(f);
    // Red and blue change places, and the unused fourth byte becomes 255, because a 0 there would
    // make the picture transparent.
    EXPECT_EQ(std::vector<uint8_t>(f->pixels.begin(), f->pixels.begin() + 4), (std::vector<uint8_t>{30, 20, 10, 255}));

    auto odd = cards->add("Odd", mode(3, 2, 60, 1, CardSubtype::rgb32));
    odd->reads = {sample(bgrx(3, 2)), sample(bgrx(3, 2))};
    // A fresh hub, so that the YUY2 preview of the first card can't be mistaken for one of this
    // card.
    hub = std::make_shared<FrameHub>(nullptr);
    hub->mjpeg_clients.store(1);
    auto o = reader("Odd");
    ASSERT_TRUE(o->open(stop));
    ASSERT_TRUE(o->read_once());
    EXPECT_EQ(yuy2_seq(), 0u);
    std::shared_ptr<const PreviewPicture> p = hub->preview.copy();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 3u);
    EXPECT_EQ(std::vector<uint8_t>(p->pixels.begin(), p->pixels.begin() + 4), (std::vector<uint8_t>{30, 20, 10, 255}));
}

TEST(DeviceReaderThread, StopsWithinThePollBoundWhileTheCardIsQuiet) {
    auto cards = std::make_shared<FakeCardSystem>();
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    card->reads = {sample(bytes_of(16, 1))};  // then nothing, ever
    auto hub = std::make_shared<FrameHub>(nullptr);
    std::unique_ptr<SourceWorker> worker = start_device_reader(cards, "Cam", hub, false);
    ASSERT_TRUE(worker);
    // Three reads are the trial, the one sample and at least one that found nothing, so by then
    // the reader is waiting on a quiet card. The lock is held just for the look, or the reader
    // couldn't go on.
    ASSERT_TRUE(test::eventually([&] {
        auto held = cards->lock();
        return card->read_count >= 3;
    }));
    EXPECT_TRUE(worker->alive());
    EXPECT_EQ(hub->capture_status.copy(), "Capturing device \"Cam\" (4\u00d72)");
    EXPECT_TRUE(stop_source_worker(*worker, std::chrono::seconds(5))) << "a quiet card does not hold the stop";
    auto held = cards->lock();
    // A wait can't be interrupted, so its length bounds how late the stop request is noticed. 200
    // ms per read stays far below the five seconds allowed here.
    for (std::chrono::milliseconds w : card->waits) EXPECT_LE(w.count(), 200);
    EXPECT_TRUE(card->closed) << "the card is let go";
}

// Grabbing needs two samples, one for the trial while opening and one for the frame. On failure
// the reader's last status becomes the error text, after a fixed beginning.
TEST(DeviceGrab, OneFrameOrTheStatusOfTheFailure) {
    auto cards = std::make_shared<FakeCardSystem>();
    auto card = cards->add("Cam", mode(4, 2, 60, 1, CardSubtype::yuy2));
    card->reads = {sample(bytes_of(16, 1)), sample(bytes_of(16, 200))};
    Result<std::shared_ptr<const Frame>> f = grab_device_frame(cards, "Cam");
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ((*f)->width, 4u);
    EXPECT_EQ((*f)->height, 2u);

    // The failed open pauses for two seconds, which pass at once on this clock.
    FakeClock clock;
    DeviceReaderTiming timing;
    timing.clock = &clock;
    Result<std::shared_ptr<const Frame>> none = grab_device_frame(cards, "Gone", timing);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no frame from the device: Capture device \"Gone\": capture device \"Gone\" not found (unplugged?)");
}

// A line comes out once a full second has passed since the window began; until then the reads are
// only added up. The waits of 10, 30 and 20 ms average 20, and 4 ms of work over 3 reads give 1.3.
TEST(DeviceStats, OneLineASecondWithTheDriftSinceTheFirstRead) {
    FakeClock clock;
    DeviceReadStats s;
    s.window_start = clock.now();
    using std::chrono::milliseconds;
    EXPECT_FALSE(log_device_line(s, milliseconds(10), 1'000'000, clock.now()));
    clock.advance_ms(500);
    s.work_total = milliseconds(4);
    s.work_max = milliseconds(3);
    EXPECT_FALSE(log_device_line(s, milliseconds(30), 6'000'000, clock.now()));
    clock.advance_ms(500);
    // Card time counts in units of 100 ns: 10,050,000 − 1,000,000 is 9,050,000 units, or 905 ms.
    std::optional<std::string> line = log_device_line(s, milliseconds(20), 10'000'000 + 50'000, clock.now());
    ASSERT_TRUE(line);
    // 3 reads in 1 s; the card's clock ran 905 ms while ours ran 1000 ms.
    EXPECT_EQ(*line,
              "3.0 fps | wait for frame avg 20.0 ms max 30.0 | our work avg 1.3 ms max 3.0 | drift 95 ms | copies skipped 0");
    // The window's sums start again after a line, but the first instant must stay: with a new one
    // per window a slow drift would never add up.
    EXPECT_EQ(s.reads, 0u);
    EXPECT_TRUE(s.first_instant) << "the drift keeps counting from the first read";
}

}  // namespace
}  // namespace quorin
