/*
 * Decides from the environment or an override whether a diagnostic prints, and delivers finished
 * lines. diag() checks the switch, diag_line adds the tag, and diag_plain_line hands the text to
 * the sink if one is set, else to stderr. The switches are atomics read without a lock, while one
 * mutex covers both replacing the sink and running it.
 */
#include "core/base/diag.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quorin {
namespace {

// Indexed by DiagSwitch, as is g_switch, so the order here must match the enum.
constexpr std::array<const char*, 4> kEnvNames = {"QUORIN_APP_DEBUG", "QUORIN_APP_TIMING", "QAP_ICON_DEBUG",
                                                  "QAP_DISK_DEBUG"};
// -1: not read yet.
std::array<std::atomic<int>, 4> g_switch = {-1, -1, -1, -1};

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid_utf8(const unsigned char* s) {
    while (*s) {
        unsigned c = *s;
        int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (n < 0) return false;
        unsigned cp = n == 0 ? c : c & (0x3F >> n);
        for (int i = 1; i <= n; ++i) {
            // A sequence cut off by the end of the string fails here on the terminating zero, so
            // the loop never reads past it.
            if ((s[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        // 0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80, so it's refused as overlong.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        s += n + 1;
    }
    return true;
}

}  // namespace

bool diag_enabled(DiagSwitch s) {
    auto& v = g_switch[static_cast<size_t>(s)];
    int cur = v.load(std::memory_order_relaxed);
    // An override stores 0 or 1, so it skips this branch and wins over the environment for these
    // two switches as well.
    if (cur < 0 && (s == DiagSwitch::IconDebug || s == DiagSwitch::DiskDebug)) {
        // Looked up at every call: present with any valid UTF-8 value, empty included.
        const char* e = std::getenv(kEnvNames[static_cast<size_t>(s)]);
        return e != nullptr && valid_utf8(reinterpret_cast<const unsigned char*>(e));
    }
    if (cur < 0) {
        // "Set" means present with a valid value; an empty value counts.
        const char* e = std::getenv(kEnvNames[static_cast<size_t>(s)]);
        cur = (e != nullptr && valid_utf8(reinterpret_cast<const unsigned char*>(e))) ? 1 : 0;
        v.store(cur, std::memory_order_relaxed);
    }
    return cur == 1;
}

void set_diag_enabled(DiagSwitch s, bool on) { g_switch[static_cast<size_t>(s)].store(on ? 1 : 0); }

void reset_diag_switches() {
    for (auto& v : g_switch) v.store(-1);
}

void diag_line(std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 4);
    line += '[';
    line += tag;
    line += "] ";
    line += text;
    diag_plain_line(line);
}

void diag_plain_line(std::string_view text) {
    std::string line(text);
    // Held while the sink runs, so a sink must not write a diagnostic line or replace the sink
    // itself: the mutex isn't recursive.
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(line);
        return;
    }
    line += '\n';
    ssize_t unused = ::write(2, line.data(), line.size());
    (void)unused;
}

void diag(DiagSwitch s, std::string_view tag, std::string_view text) {
    if (diag_enabled(s)) diag_line(tag, text);
}

void set_diag_sink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sink_mutex());
    sink() = std::move(s);
}

}  // namespace quorin
