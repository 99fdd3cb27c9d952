#pragma once
// What the engine's three threads send each other: jobs from the engine thread
// to the translator thread, results from both to the publisher thread, the job
// numbering and the shared map through which the translator skips overtaken jobs.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/channel.h"
#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/segment.h"
#include "core/translate/translator.h"

namespace quorin {

// Area ids of the jobs that are no read area.
inline constexpr std::string_view kMenuArea = "__menu";                   // menu, phone and chat texts
inline constexpr std::string_view kScreenReasonArea = "__screen_reason";  // reason line of a game page

// A phrase that the game showed in a colour of its own: {text, colour "#rrggbb"},
// the record the translation services take as a line's highlight.
using ColourRun = Highlight;

// One line of a multi-line area with its recognition confidence (0 to 1).
struct JobLine {
    std::string text;
    double confidence = 0.0;
    bool operator==(const JobLine&) const = default;
};

// One text to translate.
struct TranslationJob {
    std::optional<FrameBox> text_box;
    std::optional<FrameBox> game_box;
    std::string area;
    std::string en;  // may hold icon placeholders U+27E6 N U+27E7, N counting from 1 into `icons`
    std::vector<ColourRun> runs;
    std::vector<std::string> icons;
    std::vector<JobLine> lines;  // two or more: translated one by one
    Clock::TimePoint seen_at{};
    uint64_t job = 0;
    double line_h = 0.0;  // fraction of the picture height; 0 when not measured
};

// The translated line as the publisher holds it and the pages show it
// (payload of the "translation" event).
struct TranslationMessage {
    std::optional<FrameBox> text_box;
    std::optional<FrameBox> game_box;
    std::string area;
    std::string en;
    std::vector<Segment> en_segments;
    std::vector<Segment> segments;
    std::string stats;
    std::vector<uint32_t> slots;
    std::optional<std::string> error;  // a non-empty text means the line failed
    double line_h = 0.0;
    uint64_t at = 0;        // Unix milliseconds
    uint64_t slot_run = 0;  // 0: none
    bool cached = false;
    bool operator==(const TranslationMessage&) const = default;
};

// What reaches the publisher thread.
struct ReadingResult {
    // A translated line without error (from the translator thread).
    struct Line {
        TranslationMessage message;
        Clock::TimePoint seen_at{};
        uint64_t job = 0;
        bool stack_up = false;
        bool follow = false;
    };
    // The area's line of that job (or an older one) is no longer valid.
    struct AreaReset {
        std::string area;
        Clock::TimePoint at{};
        uint64_t job = 0;  // the area's last job number
    };
    // Every line of a job up to this number is stale.
    struct ResetAll {
        uint64_t job = 0;  // the job counter's value
    };

    std::variant<Line, AreaReset, ResetAll> kind;
};

// Both channels are unbounded, with many senders and one receiver. A send never
// blocks; once the receiving thread is gone the message is dropped unreported.
using JobSender = Sender<TranslationJob>;
using JobReceiver = Receiver<TranslationJob>;
using ResultSender = Sender<ReadingResult>;
using ResultReceiver = Receiver<ReadingResult>;
std::pair<JobSender, JobReceiver> make_job_channel();
std::pair<ResultSender, ResultReceiver> make_result_channel();

// Area id -> number of the area's newest ordinary job, shared by the engine
// thread and the translator thread; each takes the lock for one insert,
// look-up or removal.
using LatestJobMap = std::map<std::string, uint64_t, std::less<>>;
using LatestJobs = std::shared_ptr<Guarded<LatestJobMap>>;
LatestJobs make_latest_jobs();

// Numbers a job from the engine's counter (incremented first, so the first job
// is 1) and, for an ordinary job, records it as its area's newest before it is
// sent. "__menu" jobs take a number but are never recorded. Returns the number.
uint64_t stamp_job(uint64_t& job_counter, Guarded<LatestJobMap>& latest_jobs, TranslationJob& job);

// Whether the translator may translate the job: always for "__menu" jobs, else
// only while the map holds exactly the job's number for its area.
bool job_is_latest(const Guarded<LatestJobMap>& latest_jobs, const TranslationJob& job);

// The "translation" event payload, keys in their fixed order: area, en,
// en_segments, segments, stats, error, line_h, text_box, game_box (left out
// when absent), cached, at, slots (left out when empty), slot_run (left out
// when 0). Non-finite numbers are null.
OrderedJson overlay_message_json(const TranslationMessage& m);

}  // namespace quorin
