/*
 * Writes timing marks as single text lines and reads such lines back into Mark values. Writer and
 * parser share one format of four fields separated by single spaces, so a change to the snprintf
 * pattern has to be matched in the parser. Writing depends on the Timing switch; parsing works
 * without it.
 */
#include "core/perf/marks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "core/base/diag.h"

namespace quorin {

bool marks_on() { return diag_enabled(DiagSwitch::Timing); }

void mark(std::string_view what, uint64_t number) {
    if (!marks_on()) return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    char line[128];
    // The length goes along with the pointer because a string_view need not end in a zero byte.
    // snprintf returns the length it wanted to write, so a result of 200 is cut to the 127
    // characters that fit.
    const int n = std::snprintf(line, sizeof line, "%lld %ld %.*s %llu", static_cast<long long>(us),
                                static_cast<long>(::syscall(SYS_gettid)), static_cast<int>(what.size()),
                                what.data(), static_cast<unsigned long long>(number));
    if (n > 0) diag_line("mark", std::string_view(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1)));
}

std::optional<Mark> parse_mark_line(std::string_view line) {
    constexpr std::string_view kTag = "[mark] ";
    if (!line.starts_with(kTag)) return std::nullopt;
    line.remove_prefix(kTag.size());
    // Takes the text up to the next space and drops that space; after the last word the rest is
    // empty. Two spaces in a row yield an empty word, which the checks below refuse.
    auto next_word = [&line]() {
        const size_t end = line.find(' ');
        std::string_view w = line.substr(0, end);
        line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
        return w;
    };
    // The whole word must be digits of the target type: 12 passes, while 12x leaves a character
    // over and fails.
    auto number = [](std::string_view w, auto& out) {
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
        return ec == std::errc() && p == w.data() + w.size() && !w.empty();
    };
    Mark m;
    // Declarators are initialised from left to right, so the four calls take the fields in line
    // order.
    const std::string_view at = next_word(), thread = next_word(), what = next_word(), n = next_word();
    if (!number(at, m.at_us) || !number(thread, m.thread) || what.empty() || !number(n, m.number) || !line.empty())
        return std::nullopt;
    m.what = std::string(what);
    return m;
}

}  // namespace quorin
