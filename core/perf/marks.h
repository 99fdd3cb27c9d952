#pragma once
// Time marks of a picture's way through the running program (the capture's
// reads, the frames and preview pictures it publishes, the engine's recognition
// calls, the preview's JPEG and its delivery), so a run can be lined up against
// the moment a change was drawn. Each mark is one line on stderr while
// QUORIN_APP_TIMING is set, and costs one flag test otherwise:
//   [mark] <µs on the monotonic clock> <thread id> <what> <number>
// The monotonic clock is steady_clock's, so another process can compare.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

bool marks_on();
void mark(std::string_view what, uint64_t number = 0);

struct Mark {
    int64_t at_us = 0;
    long thread = 0;
    std::string what;
    uint64_t number = 0;
};
// One "[mark] ..." line read back; none for any other line.
std::optional<Mark> parse_mark_line(std::string_view line);

}  // namespace quorin
