#pragma once
// Keeps the lines of one area in their places on screen: each English line of
// a new message gets the slot its text held before (also after a flicker of up
// to 1.5 s), new lines get new slots, and a message that shares no line with
// what was shown starts a new run. Runs on the publisher thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"

namespace quorin {

struct Slot {
    std::optional<std::string> text;           // none: a free place
    std::optional<Clock::TimePoint> gone_at;   // none: the line is on screen
    bool operator==(const Slot&) const = default;
};

// One area's line places, slot number = index; `run` is 0 before the first message.
struct SlotList {
    std::vector<Slot> slots;
    uint64_t run = 0;
    bool operator==(const SlotList&) const = default;
};

struct SlotMatch {
    std::vector<uint32_t> slots;  // one per line, in line order
    uint64_t run = 0;
};

// How a line left the screen and came back long enough ago to count as new.
inline constexpr Clock::Duration kSlotMemory = std::chrono::milliseconds(1500);

// The text as lines are compared: lower case, only ASCII letters and digits,
// alphabetic characters from U+00AA on and numeric ones from U+00B2 on.
std::string line_match_key(std::string_view text);

SlotMatch match_lines(SlotList& list, const std::vector<std::string>& lines, Clock::TimePoint now);

}  // namespace quorin
