#include "core/base/diag.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quorin {
namespace {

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

}  // namespace

bool diag_enabled(DiagSwitch s) {
    auto& v = g_switch[static_cast<size_t>(s)];
    int cur = v.load(std::memory_order_relaxed);
    if (cur < 0) {
        const char* e = std::getenv(kEnvNames[static_cast<size_t>(s)]);
        cur = (e != nullptr && *e != '\0') ? 1 : 0;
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
