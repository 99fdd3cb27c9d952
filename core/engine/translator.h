#pragma once
// The translator thread: takes the engine's jobs, serves ordinary jobs first
// (oldest first) and menu texts only when none waits (newest first), skips jobs
// a newer job of the same area has overtaken, translates each through the
// speaker step and routes the result: menu texts into the menu dictionary,
// errors and the game page's reason line straight to the pages, every other
// line to the publisher.
//
// A line whose translation failed is tried again while it is still its area's
// newest job (the line is still on screen): after 2 s, then each wait doubled
// up to 30 s. A fresh job goes before any retry.
//
// Translator is the step function the thread runs; tests drive it job by job
// with a fake clock and fake services.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/engine/engine_handles.h"
#include "core/translate/line.h"
#include "core/engine/messages.h"
#include "core/perf/timing.h"

namespace quorin {

// Adds a sample (milliseconds) to a timing row; empty: no timing statistics kept.
using TimingSink = std::function<void(int metric, double ms)>;

inline constexpr Clock::Duration kFirstRetryWait = std::chrono::seconds(2);
inline constexpr Clock::Duration kLongestRetryWait = std::chrono::seconds(30);

// A line read with less confidence than this is shown dimmed.
inline constexpr double kDimBelowConfidence = 0.95;

// Words between runs of white space.
std::vector<std::string> english_words(std::string_view text);
// The words joined by single blanks, each icon placeholder word shown as U+1F3AE.
std::string display_english(std::string_view en);
// The text cut at its icon placeholders U+27E6 N U+27E7 (N from 1 to the number
// of icons, a leading "+" allowed): each becomes an empty "icon:<name>" segment;
// a placeholder with any other inside stays in the text as U+1F3AE.
std::vector<Segment> split_icon_placeholders(std::string_view text, const std::vector<std::string>& icons);
// Colours the first place of each run's text in the unstyled segments (exact,
// else case-insensitive on character boundaries); each run colours one place.
std::vector<Segment> apply_colour_runs(std::vector<Segment> segments, const std::vector<ColourRun>& runs);
// The wall-clock time of a monotonic instant, in Unix milliseconds; 0 before 1970.
uint64_t instant_to_unix_ms(const Clock& clock, Clock::TimePoint instant);

class Translator {
public:
    // `services` lives as long as the translator and belongs to its thread.
    Translator(ResultSender results, EngineHandles handles, LatestJobs latest_jobs, LineServices& services,
               Clock& clock, TimingSink record_timing = {});

    // A received job into its queue.
    void add(TranslationJob job);
    bool has_queued() const { return !ordinary_.empty() || !menu_.empty(); }
    // Handles the next queued job (an overtaken one without any output), else
    // a failed line whose retry is due; false when there was neither.
    bool step();
    // How long until the next retry is due (zero when one is); none without retries.
    std::optional<Clock::Duration> until_retry() const;

private:
    struct JobResult {
        Result<std::vector<Segment>> translation;
        bool cached = false;
        bool stored = false;
    };
    JobResult translate_job(const TranslationJob& job, const Config& settings);
    std::string ready_text(const JobResult& r, double ready_ms) const;
    std::string lines_text(const Config& settings) const;
    void file_menu_text(const TranslationJob& job, const JobResult& r, const Config& settings);
    void route(const TranslationJob& job, TranslationMessage message, const Config& settings);

    ResultSender results_;
    EngineHandles handles_;
    LatestJobs latest_jobs_;
    LineServices& services_;
    Clock& clock_;
    TimingSink record_timing_;
    StatusCallback status_;
    struct Retry {
        TranslationJob job;
        Clock::TimePoint due;
        Clock::Duration wait;
    };
    // Takes a due retry of a line that is still its area's newest; drops overtaken ones.
    std::optional<Retry> take_due_retry();
    void schedule_retry(TranslationJob job, Clock::Duration last_wait);

    std::deque<TranslationJob> ordinary_;
    std::deque<TranslationJob> menu_;
    std::vector<Retry> retries_;  // at most one per area
};

// The thread body: waits for the channel only while nothing is queued, and
// takes in every job already waiting after each wake-up and after each job.
// Returns once every sender of the channel is gone and the queues are empty.
void run_translator(JobReceiver& jobs, Translator& translator);

}  // namespace quorin
