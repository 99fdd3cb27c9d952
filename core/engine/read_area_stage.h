#pragma once
// Reading the read areas of one engine step: every enabled area is cut from
// the frame and recognised, its words become one line, and what is not a line
// to translate (button prompts, labels, clock readings, text outside the
// game's box, words of another area, non-English text) is filtered out before
// the line goes to the line stabiliser.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/base/clock.h"
#include "core/base/image.h"
#include "core/engine/line_stabiliser.h"
#include "core/frames/row_prints.h"
#include "core/ocr/recognizer.h"

namespace quorin {

// An area's last read and the pixels it was made of: a step that cuts the same
// pixels for the same boxes takes these words instead of reading again.
struct AreaReadMemo {
    bool valid = false;  // false: nothing kept, or the recogniser failed
    const TextRecognizer* recognizer = nullptr;
    uint32_t frame_width = 0, frame_height = 0;
    bool subtitle = false;
    std::array<double, 8> boxes{};  // the area's and the tall box's x, y, w, h
    std::optional<PixelRect> region;  // the pixels cut from the frame
    // Those pixels: a part of the frame they came from, which `owner` keeps
    // alive (no copy), or for a frame without an owner a copy of their own.
    RgbaView picture;
    std::shared_ptr<const void> owner;
    std::shared_ptr<const RowPrints> prints;  // of a frame that holds the picture there
    std::vector<OcrWord> words;
    std::string line;  // the words as one line
    bool sure = true;
};

struct ReadAreaState {
    AreaMap<AreaReadState> areas;
    AreaMap<AreaReadMemo> last_reads;
    // Lower-case words of the last line that held a clock time, shared by all areas.
    std::optional<std::string> clock_words;
    Clock::TimePoint clock_until{};
};

struct ReadAreaInput {
    RgbaView frame;  // the step's frame, not copied
    TextRecognizer& recognizer;
    uint64_t clear_after_ms = 0;
    Clock& clock;  // "now" is taken afresh for each area
    std::shared_ptr<const RowPrints> prints;  // the frame's, if it has any
    // Keeps `frame`'s pixels alive after the step, so that an area's last read
    // can point into them; none: each area keeps a copy of what it read.
    std::shared_ptr<const void> frame_owner = nullptr;
};

// How long an area may read nothing before its line is cleared: at least 250 ms
// for subtitle areas, 350 ms for the others.
Clock::Duration area_clear_floor(bool subtitle, uint64_t clear_after_ms);

void run_read_area_stage(SettleLinks& links, ReadAreaState& state, const ReadAreaInput& input);

// Drops the records of areas that are not enabled in the settings, with an
// area reset for each that showed a line.
void retain_area_states(AreaMap<AreaReadState>& areas, const std::vector<Area>& enabled, const ResultSender& results,
                        Clock::TimePoint now);

}  // namespace quorin
