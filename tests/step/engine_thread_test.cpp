/*
 * Runs the engine thread's loop on the test's own thread, with its recognizer, step factory, clock
 * and status sink replaced. parts() binds these to the fixture, and keep_running ends the loop
 * after a fixed number of steps. The recognizer is made first, then the step, which reads the
 * newest frame in the hub. The FrameWait tests use real threads instead, to check that a waiter
 * wakes for a frame, a preview picture or a preview request.
 */
#include "core/engine/engine_thread.h"
#include "core/frames/frame_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/step/step_fixture.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;
using test::words_of;

class EngineThread : public ::testing::Test, public test::EngineStepFixture {
protected:
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(live);
    std::vector<std::string> statuses;
    int steps_made = 0;

    EngineThreadParts parts(std::function<Result<TextRecognizerHandle>()> create, int steps) {
        EngineThreadParts p;
        p.create_recognizer = std::move(create);
        p.status = [this](const std::string& t) { statuses.push_back(t); };
        // Counts its calls, so a test can tell that the thread ended before a step was made.
        p.make_step = [this]() -> Result<std::unique_ptr<EngineStep>> {
            ++steps_made;
            return std::make_unique<EngineStep>(links(), seams);
        };
        p.hub = hub;
        p.clock = &clock;
        // Answers true as many times as there are steps and then false. The count lives in the
        // closure, so each parts() call starts a new one.
        p.keep_running = [n = steps]() mutable { return n-- > 0; };
        return p;
    }
};

// A recognizer that cannot be made ends the thread before make_step, although keep_running would
// allow five steps. One status text is all that is left of it.
TEST_F(EngineThread, WithoutOcrTheEngineDoesNotRun) {
    run_engine_thread(parts([]() -> Result<TextRecognizerHandle> { return make_error(std::string(kEnglishOcrMissing)); }, 5));
    EXPECT_EQ(statuses, std::vector<std::string>{
                            "OCR unavailable: Windows English OCR is not installed (Settings > Time & language > "
                            "Language > English)"});
    EXPECT_EQ(steps_made, 0) << "no engine, no translator or publisher thread";
}

TEST_F(EngineThread, AStepThatCannotBeMadeEndsTheThread) {
    auto p = parts([]() -> Result<TextRecognizerHandle> { return TextRecognizerHandle(new test::ScriptedRecognizer); }, 5);
    // Replaces the counting factory of parts(); its error text reaches the status word for word.
    p.make_step = []() -> Result<std::unique_ptr<EngineStep>> { return make_error("failed to spawn thread"); };
    run_engine_thread(std::move(p));
    EXPECT_EQ(statuses, std::vector<std::string>{"failed to spawn thread"});
}

TEST_F(EngineThread, StepsOverTheNewestFrameAndSleepsWhatTheStepAnswers) {
    settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
    remember("Where are you going tonight?", "امشب کجا می‌روی؟");
    // The handle made from this pointer owns it, so the second run below needs a recognizer of its
    // own.
    auto* ocr_seen = new test::ScriptedRecognizer;
    ocr_seen->otherwise([](const test::ScriptedRecognizer::Call&) -> test::ScriptedRecognizer::Answer {
        return words_of("Where are you going tonight?");
    });
    const Clock::TimePoint start = clock.now();
    run_engine_thread(parts([&]() -> Result<TextRecognizerHandle> { return TextRecognizerHandle(ocr_seen); }, 3));
    // The loop sleeps on the test clock, so the clock's advance is the sum of the sleeps: 3 times
    // 16 is 48.
    EXPECT_EQ(clock.now() - start, milliseconds(48)) << "three steps without a frame, 16 ms each";
    EXPECT_TRUE(jobs().empty());

    std::vector<uint8_t> black(1280 * 720 * 4, 0);
    publish_frame(*hub, 1280, 720, std::move(black));
    auto* second = new test::ScriptedRecognizer;
    second->otherwise([](const test::ScriptedRecognizer::Call&) -> test::ScriptedRecognizer::Answer {
        return words_of("Where are you going tonight?");
    });
    // One step is enough, since a remembered line is sent at its first reading.
    run_engine_thread(parts([&]() -> Result<TextRecognizerHandle> { return TextRecognizerHandle(second); }, 1));
    const auto sent = jobs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].en, "Where are you going tonight?");
    EXPECT_TRUE(statuses.empty());
}

TEST_F(EngineThread, WaitsForANewFrameOnlyWhileNothingIsPending) {
    struct Case {
        const char* what;
        const char* read;
        bool waits;
    };
    const Case cases[] = {
        {"nothing on screen", "", true},
        {"a line waits to be stable", "Where are you going tonight?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.areas = {area("dialog", 0.1, 0.1, 0.5, 0.1)};
        publish_frame(*hub, 1280, 720, std::vector<uint8_t>(1280 * 720 * 4, 0));
        // The hub is shared by the rows and counts on: 1 in the first row, 2 in the second.
        const uint64_t seq = hub->frame_counter.load();
        auto* ocr_seen = new test::ScriptedRecognizer;
        ocr_seen->otherwise([&](const test::ScriptedRecognizer::Call&) -> test::ScriptedRecognizer::Answer {
            return words_of(c.read);
        });
        std::vector<std::pair<uint64_t, Clock::Duration>> waits;
        auto p = parts([&]() -> Result<TextRecognizerHandle> { return TextRecognizerHandle(ocr_seen); }, 1);
        // Records the call and returns at once, so the test does not wait in real time.
        p.wait_for_frame = [&](uint64_t after, Clock::Duration limit) { waits.emplace_back(after, limit); };
        run_engine_thread(std::move(p));
        if (c.waits) {
            ASSERT_EQ(waits.size(), 1u);
            EXPECT_EQ(waits[0].first, seq) << "for a frame after the one just read";
            EXPECT_EQ(waits[0].second, kIdleFrameWait);
        } else {
            // The line is not remembered and has been read once, so it waits on its stable time,
            // which may end without a new frame.
            EXPECT_TRUE(waits.empty());
        }
        jobs();
    }
}

// Emptying the slot leaves the hub's counter at 1, and the wait starts from that counter although
// there is no frame to read.
TEST_F(EngineThread, WithoutAFrameItWaitsForOnePublishedLater) {
    publish_frame(*hub, 64, 64, std::vector<uint8_t>(64 * 64 * 4, 0));
    set_slot(hub->frame, nullptr);  // the source stopped
    std::vector<uint64_t> after;
    auto p = parts([]() -> Result<TextRecognizerHandle> { return TextRecognizerHandle(new test::ScriptedRecognizer); }, 1);
    p.wait_for_frame = [&](uint64_t seq, Clock::Duration) { after.push_back(seq); };
    run_engine_thread(std::move(p));
    EXPECT_EQ(after, std::vector<uint64_t>{1}) << "frame 1 is gone; waiting for any frame above 0 would not wait";
}

// The two numbers are the frame and the preview count already seen; the wait answers true once
// either has moved on.
TEST(FrameWait, AWaiterHearsTheNextPreviewPictureOrRequest) {
    FrameHub hub(nullptr);
    EXPECT_FALSE(wait_for_picture_after(hub, 0, 0, milliseconds(1)));
    std::thread producer([&] { publish_preview_picture(hub, PreviewPicture{std::vector<uint8_t>(4 * 4 * 4, 0), 4, 4}); });
    // The picture may come before or during this wait, and both end it, as the count is compared
    // with the 0 given. The 30 seconds are only an upper limit.
    EXPECT_TRUE(wait_for_picture_after(hub, 0, 0, std::chrono::seconds(30)));
    producer.join();
    EXPECT_FALSE(wait_for_frame_after(hub, 0, milliseconds(1))) << "a preview picture is no frame";
    std::thread page([&] { note_preview_request(hub, 5'000); });
    EXPECT_TRUE(wait_for_picture_after(hub, 0, 1, std::chrono::seconds(30)));
    page.join();
    publish_frame(hub, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0));
    // With the current preview count given, only the new frame can make this true.
    EXPECT_TRUE(wait_for_picture_after(hub, 0, hub.preview_counter.load(), milliseconds(0)));
}

TEST(FrameWait, AWaiterHearsTheNextFrame) {
    FrameHub hub(nullptr);
    EXPECT_FALSE(wait_for_frame_after(hub, 0, milliseconds(1))) << "no frame yet";
    publish_frame(hub, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0));
    EXPECT_TRUE(wait_for_frame_after(hub, 0, milliseconds(0))) << "frame 1 is newer than 0";
    EXPECT_FALSE(wait_for_frame_after(hub, 1, milliseconds(1)));
    std::thread producer([&] { publish_frame(hub, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0)); });
    // The second publish makes frame 2, which is newer than 1 whether it comes before or during
    // the wait.
    EXPECT_TRUE(wait_for_frame_after(hub, 1, std::chrono::seconds(30)));
    producer.join();
}

}  // namespace
}  // namespace quorin
