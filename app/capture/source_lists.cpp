/*
 * Turns the display's raw monitor and window data into sorted lists to choose from, and finds a
 * live window or monitor again from a stored title or name. Windows pass through stages: the
 * top-level handles are filtered by is_capturable_window, described or dropped by
 * describe_listed_window, then sorted by title. The title look-up starts from the same filtered
 * handles but skips the describing stage, so it can return a window the list leaves out. A display
 * query without a result counts as an empty list, so callers see no entries rather than an error.
 */
#include "app/capture/source_lists.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/base/unicode.h"

namespace quorin {
namespace {

// Parts of the Windows shell that show windows nobody wants to capture (Wine runs them too).
constexpr std::array<std::string_view, 4> kShellProcesses = {
    "searchhost.exe", "textinputhost.exe", "shellexperiencehost.exe", "startmenuexperiencehost.exe"};

// The whole text must be a number: "7" and "+7" give 7, while "", "7a" and a value over 64 bits
// give nothing. The "+" is cut off by hand because from_chars refuses it.
std::optional<uint64_t> parse_decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Folds A to Z only, so the result doesn't depend on the locale and bytes of non-ASCII letters
// must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// A pid of 0 counts as unknown, so such a window is not taken for one of our own.
bool own_window(Display& display, WindowHandle w) {
    uint32_t pid = display.window_pid(w);
    return pid != 0 && pid == display.own_pid();
}

}  // namespace

uint64_t display_number(std::string_view device_name) {
    constexpr std::string_view prefix = "\\\\.\\DISPLAY";
    // After the prefix the whole rest must be a number: "\\.\DISPLAY2" gives 2, but
    // "\\.\DISPLAY2x" gives 0 and doesn't fall through to the ending digits.
    if (device_name.starts_with(prefix)) return parse_decimal(device_name.substr(prefix.size())).value_or(0);
    size_t start = device_name.size();
    while (start > 0 && device_name[start - 1] >= '0' && device_name[start - 1] <= '9') --start;
    return parse_decimal(device_name.substr(start)).value_or(0);
}

std::vector<CaptureSourceEntry> enumerate_screens(Display& display) {
    std::vector<CaptureSourceEntry> out;
    for (const MonitorDetails& m : display.monitors().value_or(std::vector<MonitorDetails>{}))
        out.push_back({m.device_name, display_number(m.device_name), m.friendly_name, m.mode_width, m.mode_height});
    // Stable, so monitors sharing a number, such as several without digits at 0, keep the
    // display's order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return out;
}

bool is_capturable_window(Display& display, WindowHandle w) {
    // This program's own windows (main window, login, overlays) are never a source, whatever their title.
    return display.is_window_visible(w) && display.client_rect(w).has_value() && !display.is_tool_window(w) &&
           !own_window(display, w);
}

std::optional<WindowSourceEntry> describe_listed_window(Display& display, std::string_view skip_title,
                                                        WindowHandle w) {
    std::optional<std::string> title = display.window_title(w);
    if (!title) return std::nullopt;
    std::string t = trim(*title);
    if (t.empty() || t == skip_title) return std::nullopt;
    uint32_t pid = display.window_pid(w);
    // An unreadable process gives an empty name, which matches no shell process, so the window
    // stays listed.
    std::string process = pid != 0 ? display.process_name(pid).value_or("") : "";
    // Lowered for the comparison only; the entry keeps the name's own case.
    std::string lower = to_lower(process);
    if (std::find(kShellProcesses.begin(), kShellProcesses.end(), lower) != kShellProcesses.end()) return std::nullopt;
    if (t == "Program Manager") return std::nullopt;
    return WindowSourceEntry{std::move(t), std::move(process)};
}

std::vector<WindowHandle> listed_windows(Display& display) {
    std::vector<WindowHandle> out;
    for (WindowHandle w : display.top_level_windows().value_or(std::vector<WindowHandle>{}))
        if (is_capturable_window(display, w)) out.push_back(w);
    return out;
}

std::vector<WindowSourceEntry> enumerate_windows(Display& display, std::string_view skip_title) {
    struct Keyed {
        std::string key;
        WindowSourceEntry entry;
    };
    std::vector<Keyed> keyed;
    // The key is made before the entry is moved from, since braced initialisers run left to right.
    for (WindowHandle w : listed_windows(display))
        if (auto entry = describe_listed_window(display, skip_title, w))
            keyed.push_back({to_lower(entry->title), std::move(*entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<WindowSourceEntry> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.entry));
    return out;
}

// Tries the strictest match first: equal trimmed titles, then the system's look-up by name, then a
// part of a title, and for one title the process. Titles are read once, so the first and third
// steps judge the same text.
std::optional<WindowHandle> find_window_by_title(Display& display, std::string_view title) {
    const std::vector<WindowHandle> listed = listed_windows(display);
    std::vector<std::optional<std::string>> titles;
    titles.reserve(listed.size());
    for (WindowHandle w : listed) titles.push_back(display.window_title(w));

    const std::string query = trim(title);
    for (size_t i = 0; i < listed.size(); ++i)
        if (titles[i] && trim(*titles[i]) == query) return listed[i];

    // This look-up isn't limited to the listed windows, so our own windows must be ruled out
    // again.
    WindowHandle named = display.find_window_named(std::string(title));
    if (named != 0 && !own_window(display, named)) return named;

    for (size_t i = 0; i < listed.size(); ++i)
        if (titles[i] && !trim(*titles[i]).empty() && titles[i]->find(title) != std::string::npos) return listed[i];

    if (title == "PS Remote Play") return find_window_by_process(display, listed, "RemotePlay.exe");
    return std::nullopt;
}

std::optional<WindowHandle> find_window_by_process(Display& display, const std::vector<WindowHandle>& listed,
                                                   std::string_view process_name) {
    // The system's order decides between several windows of one process; those with a blank title
    // are passed over.
    for (WindowHandle w : listed) {
        uint32_t pid = display.window_pid(w);
        if (pid == 0) continue;
        std::optional<std::string> name = display.process_name(pid);
        if (!name || !ascii_iequal(*name, process_name)) continue;
        std::optional<std::string> title = display.window_title(w);
        if (title && !trim(*title).empty()) return w;
    }
    return std::nullopt;
}

std::optional<MonitorDetails> find_monitor_by_name(Display& display, std::string_view device_name) {
    for (MonitorDetails& m : display.monitors().value_or(std::vector<MonitorDetails>{}))
        if (m.device_name == device_name) return std::move(m);
    return std::nullopt;
}

std::optional<PixelRect> client_rect_on_screen(Display& display, WindowHandle w) {
    if (w == 0 || !display.window_exists(w) || display.is_minimised(w)) return std::nullopt;
    std::optional<PixelRect> r = display.client_rect(w);
    // Both sides must exceed 50, so 51 by 51 is the smallest area that passes.
    if (!r || r->w <= 50 || r->h <= 50) return std::nullopt;
    return r;
}

}  // namespace quorin
