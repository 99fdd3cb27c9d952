#pragma once
// Keeping the phone's lines steady across frames: each new reading is paired
// with the remembered line that shows the same thing, the better-read text
// wins, and a line missed for a moment is still shown.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/phone/phone_line.h"

namespace quorin {

struct TrackedPhoneItem {
    PhoneLine line;
    Clock::TimePoint seen;       // last paired, or first stored
    int32_t offset_x = 0, offset_y = 0;  // relative to the phone screen's corner then
    uint32_t w = 0, h = 0;
};

struct ScreenOrigin {
    int32_t x = 0, y = 0;
};

// Merges this frame's lines (top to bottom, picture pixels) into `remembered`
// and returns the lines to show, sorted by y. `origin` is the phone screen's
// top-left corner in the frame.
std::vector<PhoneLine> track_phone_items(std::vector<TrackedPhoneItem>& remembered, std::vector<PhoneLine> lines,
                                         ScreenOrigin origin, Clock::TimePoint now);

// How much a text looks like well-read words: +1 a plain word, −2 a word with
// letters outside ASCII, letters mixed with digits, or a capital after a small letter.
int32_t word_shape_score(std::string_view text);

}  // namespace quorin
