#pragma once
// One engine step over the newest frame, and the state the engine thread
// carries from step to step. A step copies the settings, keeps the memory and
// the published language in line with them, forgets what a language change, a
// new picture size or a long absence of pictures makes stale, runs its stages
// (game page, phone and chat, read areas) and answers how long to sleep.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/config/config.h"
#include "core/engine/events.h"
#include "core/engine/line_stabiliser.h"
#include "core/engine/messages.h"
#include "core/engine/read_area_stage.h"
#include "core/engine/text_sizes.h"
#include "core/frames/frame_hub.h"
#include "core/live/live_state.h"
#include "core/memory/memory.h"
#include "core/ocr/recognizer.h"

namespace quorin {

// The shared handles and channel ends a step works with.
struct StepLinks {
    std::shared_ptr<Guarded<Config>> config;
    LiveHandle live;
    std::shared_ptr<Guarded<TranslationMemory>> memory;
    EmitEvent emit;
    JobSender jobs;        // to the translator thread
    ResultSender results;  // area resets and resets of all areas, to the publisher thread
    LatestJobs latest_jobs;
    std::filesystem::path data_dir;  // holds "text-sizes.json"
};

// What one step knows while its stages run.
struct StepContext {
    Config settings;  // the step's private copy
    Timing timing;    // in force: interval, stable, clear-after
    std::string game_id;
    RgbaView frame;  // empty without a frame
    std::shared_ptr<const Frame> frame_ref;  // the same frame, for page-script calls
    TextRecognizer* recognizer = nullptr;
    Clock::TimePoint started{};
};

class EngineStep;

struct StepSeams {
    Clock* clock = nullptr;  // null: the system clock
    // Gets the duration of each step that read areas ("read" row of the timing statistics).
    std::function<void(double ms)> record_read_timing;
    // The game-page stage; true while a game page is shown after it, which ends the step.
    std::function<bool(EngineStep&, const StepContext&)> game_page_stage;
    // The phone and chat stage of the built-in game profile; true while what it
    // keeps could change with time alone (a payload or a screen it still holds).
    std::function<bool(EngineStep&, const StepContext&)> phone_and_chat_stage;
    HighlightMemory* highlights = nullptr;  // null: the process's
};

inline constexpr std::chrono::seconds kMenuRetrySweep{30};

class EngineStep {
public:
    // Loads the learned text sizes from the data folder.
    explicit EngineStep(StepLinks links, StepSeams seams = {});

    // One step: `frame` null when the hub holds none yet. Answers the sleep
    // time, never negative.
    Clock::Duration tick_shared(std::shared_ptr<const Frame> frame, TextRecognizer* recognizer);
    // The same over a frame the caller keeps; a game-page stage then works on a
    // copy, since page-script calls may hold on to the frame they saw.
    Clock::Duration tick(const Frame* frame, TextRecognizer* recognizer);

    const StepLinks& links() const { return links_; }
    Clock& clock() const { return *clock_; }
    uint64_t& job_counter() { return job_counter_; }
    const ReadAreaState& read_areas() const { return read_; }
    ReadAreaState& read_areas() { return read_; }
    const TextSizeStore& text_sizes() const { return text_sizes_; }
    TextSizeStore& text_sizes() { return text_sizes_; }
    // "__menu" texts already queued once; the page stages fill it.
    std::set<std::string, std::less<>>& queued_menu_texts() { return queued_menu_texts_; }
    bool page_shown() const { return page_shown_; }
    // Whether a later step over the same picture could change something: a
    // line is pending or shown, a game page is up, a clock reading is
    // remembered, the phone and chat stage holds something, or areas wait to
    // be forgotten for want of frames.
    bool waits_on_time() const;

private:
    void follow_target_language(const Config& settings);
    void sweep_menu_retries(Clock::TimePoint now);
    void clear_page();
    void forget_areas_without_frames();

    StepLinks links_;
    StepSeams seams_;
    Clock* clock_;
    std::string last_target_lang_;
    std::optional<Clock::TimePoint> no_frame_since_;
    Clock::TimePoint retry_sweep_at_;
    uint64_t job_counter_ = 0;
    TextSizeStore text_sizes_;
    ReadAreaState read_;
    std::set<std::string, std::less<>> queued_menu_texts_;
    bool page_shown_ = false;
    bool phone_stage_waits_ = false;  // the phone and chat stage's answer at its last run
};

}  // namespace quorin
