/*
 * Connects the engine loop to the rest of the program. engine_thread_main prepares the recogniser
 * factory, the frame wait, the status report and the step factory, then hands them to
 * run_engine_thread. When marks are on, the factory wraps its recogniser in MarkedRecognizer,
 * which passes calls through and sets a mark before and after each read. The callbacks hold their
 * own copies of the handles and the hub.
 */
#include "app/engine_thread/engine_thread_main.h"

#include "core/base/json.h"
#include "core/engine/engine.h"
#include "core/engine/engine_thread.h"
#include "core/frames/frame_wait.h"
#include "core/perf/marks.h"
#include "core/perf/timing.h"
#include "core/velkor/account_check.h"
#include "core/velkor/host_choice.h"

namespace quorin {

namespace {

// Marks each recognition call of the engine, so a run's marks show when the
// reads of a change began and ended.
class MarkedRecognizer final : public TextRecognizer {
public:
    explicit MarkedRecognizer(TextRecognizerHandle inner) : inner_(std::move(inner)) {}
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> pixels, uint32_t width,
                                                    uint32_t height) override {
        return marked(width, height, [&] { return inner_->recognize_words(pixels, width, height); });
    }
    Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                         uint32_t height) override {
        return marked(width, height, [&] { return inner_->recognize_grey_words(grey, width, height); });
    }
    uint32_t max_image_dimension() override { return inner_->max_image_dimension(); }

private:
    template <class Read>
    static Result<std::vector<EngineWord>> marked(uint32_t width, uint32_t height, Read&& read) {
        // Widened before the multiplication, because 65536 by 65536 would wrap to 0 in 32 bits. An
        // image of 1920 by 1080 marks 2073600.
        mark("ocr", static_cast<uint64_t>(width) * height);
        Result<std::vector<EngineWord>> words = read();
        // A failed read marks 0, like a read that found no words; the error itself goes back
        // unchanged.
        mark("ocr-end", words ? words->size() : 0);
        return words;
    }

    TextRecognizerHandle inner_;
};

}  // namespace

void engine_thread_main(AppHandle, EngineHandles handles, HubHandle hub, RecognizerFactory make_recognizer) {
    // Comes before the wrapping below, so the wrapper never holds an empty function and a missing
    // factory ends as an ordinary creation error.
    if (!make_recognizer)
        make_recognizer = []() -> Result<TextRecognizerHandle> { return make_error("no text recogniser"); };
    if (marks_on())
        make_recognizer = [inner = std::move(make_recognizer)]() -> Result<TextRecognizerHandle> {
            Result<TextRecognizerHandle> made = inner();
            if (!made) return made;
            return TextRecognizerHandle(std::make_unique<MarkedRecognizer>(std::move(*made)));
        };
    // The hub is captured by copy because the parameter is moved into the parts below. The limit
    // is cut to whole milliseconds, so 2.9 ms becomes 2 ms. The second mark carries the frame
    // counter at waking, to compare with seq.
    auto wait_for_frame = [hub](uint64_t seq, Clock::Duration limit) {
        mark("engine-wait", seq);
        wait_for_frame_after(*hub, seq, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
        mark("engine-woke", hub->frame_counter.load());
    };
    run_engine_thread(EngineThreadParts{
        .create_recognizer = std::move(make_recognizer),
        .status = [handles](const std::string& text) { handles.emit("status-msg", Json(text)); },
        .make_step = [handles] {
            // The timing statistics: the step's duration, the translator's time per job and to ready.
            EngineSeams seams;
            seams.velkor.account_refused = request_account_check;
            seams.velkor.server_base_url = server_base_url;
            seams.velkor.start_host_probe = start_host_probe;
            // The engine chooses the kind for these times, while the step's read times below go
            // under kTimingRead.
            seams.record_timing = [](int kind, double ms) { record_timing(static_cast<uint8_t>(kind), ms); };
            StepSeams step;
            step.record_read_timing = [](double ms) { record_timing(kTimingRead, ms); };
            return start_engine_step(handles, std::move(seams), std::move(step));
        },
        .hub = std::move(hub),
        .clock = nullptr,
        .keep_running = {},
        .wait_for_frame = std::move(wait_for_frame),
    });
}

}  // namespace quorin
