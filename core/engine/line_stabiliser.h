#pragma once
// What one read area's line means for the outputs: the area's shown
// translation stays, is cleared or is replaced; a new line is sent once it is
// stable or the memory knows it; a reading that is only a misread of the
// shown line sends nothing; the game's own text is covered early when the
// translation is known; highlighted words are remembered across readings.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/config/config.h"
#include "core/engine/events.h"
#include "core/engine/messages.h"
#include "core/engine/text_sizes.h"
#include "core/live/live_state.h"
#include "core/memory/memory.h"
#include "core/ocr/recognizer.h"

namespace quorin {

// The state one read area carries from step to step.
struct AreaReadState {
    std::optional<std::pair<std::optional<FrameBox>, std::optional<FrameBox>>> last_boxes;  // text, game box
    std::string candidate_text;
    std::vector<std::string> candidate_lines;  // subtitle areas: per OCR line
    std::vector<std::string> shown_lines;
    std::string shown_text;  // the line last sent: what the outputs show
    std::string box_text;
    std::optional<Clock::TimePoint> candidate_since;
    std::optional<Clock::TimePoint> last_text_at;
    std::optional<Clock::TimePoint> job_first_seen;
    std::optional<Clock::TimePoint> highlight_watch_until;
    std::optional<Clock::TimePoint> same_as_shown_at;
    // A candidate that waits only on its stable time: when that is up.
    std::optional<Clock::TimePoint> ready_at;
    PixelRect box_rect;  // crop pixels; read only while box_at is set
    std::optional<Clock::TimePoint> box_at;
    std::optional<std::pair<uint32_t, uint32_t>> anchor_block_at;
    uint64_t job_number = 0;  // 0: the area shows nothing
    bool reset_sent = false;
};

// Highlighted words remembered per line, and the colours last read per area.
// Take `mutex` for either map; always before nothing else of the engine.
struct HighlightMemory {
    static constexpr size_t kMaxLines = 2000;
    std::mutex mutex;
    std::map<std::string, std::vector<Highlight>, std::less<>> by_line;  // folded line -> highlights
    std::map<std::string, std::vector<std::string>, std::less<>> area_colours;

    // Stores the highlights of a line (emptying the map first when it holds
    // more than kMaxLines) and their colours for the area.
    void remember(const std::string& line_key, std::string_view area, const std::vector<Highlight>& highlights);
    std::optional<std::vector<Highlight>> recall(std::string_view line_key);
    std::vector<std::string> colours_of(std::string_view area);
};
HighlightMemory& process_highlight_memory();

// What settling a line reaches beyond the area's own record.
struct SettleLinks {
    const Config& settings;
    uint64_t stable_ms;
    const EmitEvent& emit;
    LiveState& live;
    Guarded<TranslationMemory>& memory;
    const JobSender& jobs;
    const ResultSender& results;
    Guarded<LatestJobMap>& latest_jobs;
    uint64_t& job_counter;
    TextSizeStore& text_sizes;
    HighlightMemory& highlights;
};

// One area's reading of this step.
struct AreaReading {
    const Area& area;  // a subtitle area's tall copy
    bool subtitle = false;
    Clock::Duration clear_floor{};
    std::string line;  // may be empty
    std::vector<std::string> lines;  // subtitle areas only
    std::vector<OcrWord> words;      // crop pixels
    RgbaView picture;  // the area's pixels; empty when none
    bool sure = true;
    std::optional<PixelRect> box;  // needs-box areas: the box of this reading
    uint32_t frame_width = 0, frame_height = 0;
    Clock::TimePoint now{};
};

void settle_area_line(SettleLinks& links, AreaReadState& state, AreaReading reading);

// The area shows nothing any more (its outputs were reset): its shown line,
// candidate and job go, and so does the watch for highlights on the shown line,
// which would otherwise keep the engine stepping over an unchanged picture.
void forget_area_line(AreaReadState& state);

// Memory questions; the caller holds the memory's lock.
bool memory_hit_is_reviewed(TranslationMemory& m, std::string_view line);
bool memory_knows_line(TranslationMemory& m, std::string_view line);
bool memory_has_line(bool reviewed_only, TranslationMemory& m, std::string_view line);
std::optional<std::string> memory_translation_text(TranslationMemory& m, std::string_view line);

// Equality of two readings: line by line when both lists are non-empty, else the texts.
bool readings_equal(std::string_view a, const std::vector<std::string>& a_lines, std::string_view b,
                    const std::vector<std::string>& b_lines);

}  // namespace quorin
