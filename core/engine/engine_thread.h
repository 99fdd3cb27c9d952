#pragma once
// The engine thread's body: create the recogniser (without it the engine does
// not run at all), then step over the newest frame for the life of the process,
// sleeping what each step answers and, while nothing waits on time, until a
// new frame arrives.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/engine/engine_step.h"
#include "core/frames/frame_hub.h"
#include "core/ocr/recognizer.h"

namespace quorin {

inline constexpr std::string_view kOcrUnavailable = "OCR unavailable: {}";

struct EngineThreadParts {
    std::function<Result<TextRecognizerHandle>()> create_recognizer;
    // Shows a text to the user ("status-msg").
    std::function<void(const std::string& text)> status;
    // Builds the step once the recogniser exists (this starts the translator
    // and publisher threads); a failure ends the thread with its text as status.
    std::function<Result<std::unique_ptr<EngineStep>>()> make_step;
    std::shared_ptr<FrameHub> hub;
    Clock* clock = nullptr;  // null: the system clock
    // Asked before each step; empty: run for ever.
    std::function<bool()> keep_running;
    // Waits until the hub holds a frame numbered above `seq`, at most `limit`;
    // empty: steps follow each other at the pace the step answers.
    std::function<void(uint64_t seq, Clock::Duration limit)> wait_for_frame;
};

// With nothing on screen or pending, a step over the picture already read
// changes nothing: the engine waits this long for a new frame before it steps
// anyway (so changed settings still reach an idle engine within a second).
inline constexpr std::chrono::milliseconds kIdleFrameWait{1000};

// Returns only when the recogniser or the step cannot be made, or when
// keep_running says so.
void run_engine_thread(EngineThreadParts parts);

// "OCR unavailable: " and the recogniser's error text.
std::string ocr_unavailable_text(std::string_view error);

}  // namespace quorin
