/*
 * Checks timing marks in both directions: mark() hands a line to the diagnostic sink while the
 * Timing switch is on, and parse_mark_line() turns such a line back into time, thread, name and
 * number. The first test feeds the written lines to the parser, so the two must change together.
 * The second holds the parser to the exact shape of the line.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "core/base/diag.h"
#include "core/perf/marks.h"

namespace quorin {
namespace {

// The sink and the switches outlive a test, so they are put back in a destructor, which also runs
// when an ASSERT leaves the test early.
struct SinkGuard {
    ~SinkGuard() {
        set_diag_sink({});
        reset_diag_switches();
    }
};

TEST(Marks, WrittenOnlyWhileSwitchedOnAndReadBackAsWritten) {
    SinkGuard guard;
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& line) { lines.push_back(line); });
    set_diag_enabled(DiagSwitch::Timing, false);
    mark("frame", 7);
    EXPECT_TRUE(lines.empty());

    set_diag_enabled(DiagSwitch::Timing, true);
    const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // The largest 64-bit count shows that the number is not cut or turned negative on its way
    // through the text.
    mark("frame", 18446744073709551615ull);
    mark("read");
    ASSERT_EQ(lines.size(), 2u);
    std::optional<Mark> m = parse_mark_line(lines[0]);
    ASSERT_TRUE(m) << lines[0];
    EXPECT_EQ(m->what, "frame");
    EXPECT_EQ(m->number, 18446744073709551615ull);
    EXPECT_EQ(m->thread, static_cast<long>(::syscall(SYS_gettid)));
    EXPECT_GE(m->at_us, before);  // the clock another process compares with
    EXPECT_LT(m->at_us - before, 10'000'000);
    ASSERT_TRUE(parse_mark_line(lines[1]));
    EXPECT_EQ(parse_mark_line(lines[1])->what, "read");
    EXPECT_EQ(parse_mark_line(lines[1])->number, 0u);
}

TEST(Marks, OtherLinesAreNoMarks) {
    // The accepted shape is time, thread, name and count with single blanks between them. Two
    // blanks in a row make an empty name, which is refused.
    const char* lines[] = {
        "",
        "[ocr] pass1 Hello (score 3)",
        "[mark]",
        "[mark] 12 34 frame",           // no number
        "[mark] 12 34 frame 5 6",       // one word too many
        "[mark] x 34 frame 5",          // no time
        "[mark] 12 34 frame -5",        // a negative count
        "[mark] 12 34  5",              // no name
        "mark 12 34 frame 5",
    };
    for (const char* line : lines) EXPECT_FALSE(parse_mark_line(line)) << line;
    std::optional<Mark> m = parse_mark_line("[mark] 12 34 jpeg-sent 5");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at_us, 12);
    EXPECT_EQ(m->thread, 34);
    EXPECT_EQ(m->what, "jpeg-sent");
    EXPECT_EQ(m->number, 5u);
}

}  // namespace
}  // namespace quorin
