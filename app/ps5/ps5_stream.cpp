/*
 * Starts a stream from the paired console and reports whether it came up. The stored record gives
 * the address and keys, a network search confirms or corrects the address, and a resting console
 * is woken before the client is launched. The client is then followed from outside through its
 * session log, its process state and its window, with the log asked first. Helpers pick the right
 * log, turn known errors into explanations and edit the client's settings file. The window steps
 * are skipped when no display could be opened.
 */
#include "app/ps5/ps5_stream.h"

#include <sys/stat.h>


#include "app/capture/display.h"
#include "app/ps5/client_process.h"
#include "app/ps5/client_window.h"
#include "app/ps5/ps5_console.h"
#include "app/ps5/ps5_texts.h"
#include "app/ps5/remote_play_client.h"
#include "core/base/files.h"
#include "core/base/thread_pool.h"

namespace quorin {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The needles must be lower case, because the log is lowered before they are searched for.
struct Explanation {
    std::vector<std::string_view> needles;
    std::string_view text;
};

// Row order decides when a log matches several rows, not the position in the log. One with both
// "0x80108b10" and "session request error" gets the in-use text, so the general rows stand last.
const std::vector<Explanation>& explanations() {
    static const std::vector<Explanation> rows = {
        {{"0x80108b10", "already in use"}, kExplainInUse},
        {{"0x80108b09", "0x80108b02", "registration using psn has failed"}, kExplainUnknownPc},
        {{"0x80108b12"}, kExplainRemotePlayOff},
        {{"0x80108b11", "version mismatch"}, kExplainVersion},
        {{"0x80108b15", "has crashed"}, kExplainCrashed},
        {{"connect failed", "connection refused"}, kExplainNoReach},
        {{"reported application reason", "session request error"}, kExplainRefused},
    };
    return rows;
}

bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

// The newest session log written since `since` (ms since 1970); on equal times the first met.
std::optional<fs::path> newest_log(const std::vector<fs::path>& folders, int64_t since_ms) {
    std::optional<fs::path> best;
    int64_t best_ms = 0;
    for (const fs::path& folder : folders) {
        // A folder that cannot be listed sets ec, which ends its loop without an exception, and
        // the next folder is tried.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() < 15 || !name.starts_with("chiaki_session_") || !name.ends_with(".log")) continue;
            struct stat st {};
            if (stat(it->path().c_str(), &st) != 0) continue;
            const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
            if (ms < since_ms) continue;
            if (!best || ms > best_ms) {
                best = it->path();
                best_ms = ms;
            }
        }
    }
    return best;
}

// Host ids are the console's hardware address in hexadecimal; the stored
// address may carry separators and either case.
bool same_console_id(std::string_view id, std::string_view mac) {
    // Drops the separators and raises a-f to upper case, so "0a:1b-2c" and "0A1B2C" both become
    // "0A1B2C".
    auto digits = [](std::string_view t) {
        std::string out;
        for (char c : t) {
            if (c == ':' || c == '-') continue;
            out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
        }
        return out;
    };
    const std::string a = digits(id);
    // An empty id matches nothing, not even an empty stored address.
    return !a.empty() && a == digits(mac);
}

// An empty status accepts the host in whatever state it answered.
bool holds(const std::vector<FoundConsole>& list, const std::string& host, std::string_view status = {}) {
    for (const FoundConsole& c : list)
        if (c.host == host && (status.empty() || c.status == status)) return true;
    return false;
}

void set_client_setting(const fs::path& file, std::string_view key, std::string_view value) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // A missing or unreadable file counts as empty, so the write then creates one with just this
    // group and entry.
    const std::string ini = read_file(file).value_or(std::string());
    (void)write_file_atomically(file, with_ini_setting(ini, key, value));
}

}  // namespace

// Replaces the entry if the group has it, else inserts it after the group's last filled line, else
// adds the group at the end. Setting b=2 in "[settings]", "a=1", "", "[x]" puts it at index 2,
// right after a=1 and before the blank line. Lines come back in their old order, each ended by a
// newline.
std::string with_ini_setting(std::string_view ini, std::string_view key, std::string_view value) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < ini.size();) {
        size_t nl = ini.find('\n', start);
        if (nl == std::string_view::npos) nl = ini.size();
        lines.emplace_back(ini.substr(start, nl - start));
        start = nl + 1;
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool in_group = false, done = false;
    // Still npos after the loop means that no [settings] group was met.
    size_t group_end = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string& l = lines[i];
        if (!l.empty() && l.front() == '[') {
            // The next group header ends the search, so the same key in another group is left
            // alone.
            if (in_group) break;
            in_group = l.starts_with("[settings]");
            if (in_group) group_end = i + 1;
            continue;
        }
        if (!in_group) continue;
        // The "=" belongs to the comparison, so a longer key that merely starts with this one does
        // not match.
        if (l.starts_with(std::string(key) + "=")) {
            lines[i] = entry;
            done = true;
        } else if (!l.empty()) {
            group_end = i + 1;
        }
    }
    if (!done) {
        if (group_end == std::string::npos) {
            // A blank line sets the new group off, unless the text is empty or already ends in
            // one.
            if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
            lines.emplace_back("[settings]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<long>(group_end), entry);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string explain_remote_play_log_error(std::string_view log) {
    std::string lower(log);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (const Explanation& row : explanations())
        for (std::string_view needle : row.needles)
            if (has(lower, needle)) return std::string(row.text);
    return {};
}

// The detail follows the opening sentences on the same line, and the checklist lines come below.
// With an empty detail no stray space is added.
std::string ps5_not_found_message(std::string_view detail, bool found) {
    std::string m(kGameNotOpenedText);
    if (!found) m += kNotOnNetworkText;
    if (!detail.empty()) m.append(" ").append(detail);
    for (std::string_view line : {kChecklist0, kChecklist1, kChecklist2, kChecklist3, kChecklist4, kChecklist5,
                                  kChecklist6})
        m.append("\n").append(line);
    return m;
}

Result<std::string> start_ps5_stream(const StreamPlaces& places, uint32_t resolution, uint32_t fps) {
    Clock& clock = *places.clock;
    Ps5Console r = load_ps5_consoles(places.data_folder);
    if (r.regist_key_hex.empty()) return make_error(std::string(kNotPairedText));
    set_client_setting(places.client_settings_file, "disconnect_action", "nothing");

    std::shared_ptr<Display> display;
    // A display that fails to open is no error: the pointer stays empty and the later window steps
    // check for that.
    if (places.open_display)
        if (Result<std::shared_ptr<Display>> d = places.open_display()) display = *d;
    if (display && close_remote_play_window(*display, clock)) clock.sleep_for(2s);

    std::vector<FoundConsole> list = places.discover(r.host, 1500ms);
    // Another address is taken only from the paired console itself: its host
    // id is its hardware address.
    if (!holds(list, r.host) && list.size() == 1 && same_console_id(list.front().id, r.mac)) {
        // Taken when the stored address did not answer and exactly one console did, with the
        // stored hardware address as its id, as after the router gave it a new address. A failed
        // save does not matter for this start, which uses the new address anyway.
        r.host = list.front().host;
        (void)save_ps5_consoles(places.data_folder, r);
    }
    const std::string host = r.host;

    if (holds(list, host, "standby")) {
        Result<ClientCommand> wake = remote_play_client_command(places.data_folder);
        if (!wake) return make_error(wake.error());
        wake->args = {"--ps5", "--host", host, "--registkeyhex", r.regist_key_hex, "wakeup"};
        // A wake-up that fails to start or to finish is not reported; the searches below show
        // whether the console came on.
        if (Result<int> pid = start_client_process(*wake))
            if (!wait_client_process(*pid, clock, 15s)) end_client_process(*pid);
        // The search's own window paces this loop. If the console is not seen "on" in 40 s, the
        // stream is tried all the same.
        const Clock::TimePoint end = clock.now() + 40s;
        while (clock.now() < end) {
            list = places.discover(host, 1500ms);
            if (holds(list, host, "on")) break;
        }
    }
    // Taken from the latest search, in any state. It changes the failure message and does not stop
    // the start.
    const bool found = holds(list, host);
    // Leaves out logs of earlier sessions, with two seconds of slack for file times: a start at
    // 100000 ms accepts logs from 98000 ms on.
    const int64_t start_ms = clock.unix_ms() - 2000;

    Result<ClientCommand> stream = remote_play_client_command(places.data_folder);
    if (!stream) return make_error(stream.error());
    std::string mode = "--zoom";
    if (display)
        if (std::optional<std::vector<MonitorDetails>> m = display->monitors(); m && !m->empty()) {
            const PixelRect& screen = m->front().rect;
            // Wide screens get full screen: 2560x1080 gives 2.37, while 1920x1080 gives 1.78 and
            // keeps the zoom. The height test comes first to avoid dividing by zero.
            if (screen.h > 0 && static_cast<double>(screen.w) / screen.h > 1.95) mode = "--fullscreen";
        }
    // Values outside the two choices fall to the higher one: 1440 becomes "1080" and 50 becomes
    // "60".
    stream->args = {"--profile", "velkor", "--ps5", "--registkeyhex", r.regist_key_hex, "--morning", r.morning,
                    "--resolution", resolution == 720 ? "720" : "1080", "--fps", fps == 30 ? "30" : "60",
                    "--exit-app-on-stream-exit", mode, "stream", r.nickname.empty() ? "PS5" : r.nickname, host};
    Result<int> pid = start_client_process(*stream);
    if (!pid) return make_error(std::string(kClientStartFailedText) + pid.error());
    if (display)
        // Its own minute in real time, whoever's clock the watch runs on.
        (void)spawn_worker("ps5-window", [display] { run_remote_play_window_fixer(*display, system_clock()); });

    auto close_window = [&] {
        if (display) (void)close_remote_play_window(*display, clock);
    };
    const Clock::TimePoint deadline = clock.now() + 40s;
    while (true) {
        clock.sleep_for(700ms);
        std::optional<std::string> log;
        // Looked up anew on each pass, since the client creates its log some time after the start.
        if (std::optional<fs::path> newest = newest_log(places.log_folders, start_ms))
            if (Result<std::string> text = read_file(*newest)) log = std::move(*text);
        if (log) {
            // Asked before the quit lines, so a log that holds both counts as a stream that came
            // up.
            if (has(*log, "StreamConnection successfully received streaminfo")) return host;
            if (has(*log, "Session has quit") || has(*log, "Session request connect failed eventually")) {
                close_window();
                return make_error(ps5_not_found_message(explain_remote_play_log_error(*log), found));
            }
        }
        // Comes after the log, so that a client which wrote its reason and then exited is still
        // explained by that log.
        if (!client_process_running(*pid))
            return make_error(ps5_not_found_message(log ? explain_remote_play_log_error(*log) : "", found));
        // Checked last, so the final pass still reads the log before giving up.
        if (clock.now() > deadline) {
            // No log at all is taken as a client that logs elsewhere, but only
            // while it runs with its window open.
            if (!log && display && find_client_window(*display)) return host;
            close_window();
            return make_error(ps5_not_found_message(kStreamTimeoutText, found));
        }
    }
}

}  // namespace quorin
