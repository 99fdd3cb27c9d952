#pragma once
// The publisher thread, the one place where a translated line becomes
// visible. In cycles of at most 40 ms it takes in the translator's lines and
// the engine's resets, decides per area whether the newest line is shown now
// and whether the shown line stays, is replaced or is cleared, and carries the
// decisions out: `shown`, `area_texts` and `covers` of the live state, the
// home-network line list, and one "translation" event per shown or cleared area.
//
// Publisher is the step function (one cycle over a batch at a given instant);
// its tables belong to the publisher thread and need no lock.
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/engine/events.h"
#include "core/engine/line_matching.h"
#include "core/engine/messages.h"
#include "core/live/live_state.h"

namespace quorin {

inline constexpr std::chrono::milliseconds kPublisherWait{40};
// Reset times older than this are forgotten.
inline constexpr std::chrono::seconds kResetTimeKept{3600};

// The line an area shows: its job, when it was published, when the engine first saw its text.
struct ShownLine {
    uint64_t job = 0;
    Clock::TimePoint shown_at{};
    Clock::TimePoint seen_at{};
};
// The newest accepted line of an area, not yet published.
struct NewestLine {
    uint64_t job = 0;
    Clock::TimePoint seen_at{};
};

// The lines of a message: a new line starts at each unstyled segment that is
// exactly "\n"; n breaks give n + 1 lines, empty ones included.
std::vector<std::string> segment_lines(const std::vector<Segment>& segments);

// The message that clears an area on the pages.
TranslationMessage blank_message(std::string area);

class Publisher {
public:
    Publisher(EmitEvent emit, LiveHandle live);

    // One cycle: the batch in arrival order, the decision pass at `now`, the
    // pruning of old reset times, then the actions (clears of a reset of all
    // areas first).
    void cycle(std::vector<ReadingResult> batch, Clock::TimePoint now);

    // How long a cycle may wait for results: kPublisherWait while an area shows a
    // line or has one waiting (time alone may change those), else until the
    // oldest reset time is to be forgotten (kResetTimeKept with none).
    Clock::Duration wait_before_cycle(Clock::TimePoint now) const;

    // What the thread holds, for checks.
    const std::map<std::string, ShownLine, std::less<>>& shown_lines() const { return shown_lines_; }
    const std::map<std::string, NewestLine, std::less<>>& newest_lines() const { return newest_lines_; }
    size_t reset_time_count() const { return reset_times_.size(); }
    uint64_t reset_all_job() const { return reset_all_job_; }
    const SlotList* slot_list(std::string_view area) const;

private:
    struct PendingLine {
        uint64_t job = 0;
        TranslationMessage message;
        bool follow = false;
    };
    struct Action {
        bool show = false;  // else clear
        std::string area;
        uint64_t job = 0;
    };

    void take(ReadingResult::Line line);
    void take(const ReadingResult::AreaReset& reset);
    void take(const ReadingResult::ResetAll& reset, std::vector<Action>& clears);
    void decide(const std::string& area, Clock::TimePoint now, std::vector<Action>& actions);
    void show(const std::string& area, uint64_t job, Clock::TimePoint now);
    void clear(const std::string& area);

    EmitEvent emit_;
    LiveHandle live_;
    std::map<std::string, ShownLine, std::less<>> shown_lines_;
    std::map<std::string, NewestLine, std::less<>> newest_lines_;
    std::set<std::string, std::less<>> stack_areas_;  // areas whose lines carried stack_up since last shown
    std::map<std::string, PendingLine, std::less<>> pending_lines_;  // at most one per area
    std::map<std::pair<std::string, uint64_t>, Clock::TimePoint> reset_times_;
    std::map<std::string, SlotList, std::less<>> slot_lists_;
    uint64_t reset_all_job_ = 0;
};

// The thread body: waits for a result (as long as wait_before_cycle allows),
// takes every other waiting one, reads the clock and runs a cycle; a cycle runs
// even without messages. Returns once every sender of the channel is gone.
void run_publisher(ResultReceiver& results, Publisher& publisher, Clock& clock);

}  // namespace quorin
