// Latency of the whole program on a desktop: quorin-app under Xvfb with a window
// manager and a compositor, the stand-in game window as its source and a
// LibreTranslate stand-in on loopback (tests/support/desktop_rig.h). For 60
// subtitles, each shown on a blank game picture: from the moment the X server
// drew the subtitle to the program's request to the translator, to the
// "translation" event at a bridge client, and to the overlay window painted on
// the screen; then until the overlay cleared after the subtitle went. Also the
// CPU use of the program (and of it with its web content processes) with no
// source, with a game window without subtitles, and while the 60 subtitles
// are read. The program runs with QUORIN_APP_TIMING, so each subtitle's way is
// broken down from its time marks (capture, engine frame, recognition, preview)
// with the threads that ran and waited meanwhile. Without a display it runs
// itself under tests/support/with-display.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "core/ocr/best_pass.h"
#include "core/perf/marks.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "bench/display_main.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/x11_display.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::DesktopRig;
using test::SteadyTime;

// QUORIN_BENCH_CHANGES and QUORIN_BENCH_IDLE_SECONDS shorten a run while looking into one figure.
int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}
const int kChanges = env_count("QUORIN_BENCH_CHANGES", 60);
const int kIdleSeconds = env_count("QUORIN_BENCH_IDLE_SECONDS", 60);

// Sixty subtitles that share a look but never a whole line.
std::vector<std::string> subtitles() {
    const char* who[] = {"Meet me", "Wait for me", "Look for me"};
    const char* where[] = {"at the harbor", "by the old bridge", "near the station", "behind the bank",
                           "at the market"};
    const char* when[] = {"tonight.", "at noon.", "at dawn.", "at midnight."};
    std::vector<std::string> out;
    for (const char* a : who)
        for (const char* b : where)
            for (const char* c : when) out.push_back(std::string(a) + " " + b + " " + c);
    return out;
}

double ms_between(SteadyTime a, SteadyTime b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double quantile(double q) const {
        if (values.empty()) return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
        return v[i];
    }
};

// Per cent of one core over the span, for the program alone and with its children.
struct CpuUse {
    double own = 0, with_children = 0;
};
struct CpuMark {
    uint64_t own = 0, all = 0;
    SteadyTime at;
};
CpuMark cpu_mark(pid_t pid) {
    return {test::cpu_ticks(pid).value_or(0), test::cpu_ticks_with_descendants(pid), std::chrono::steady_clock::now()};
}
CpuUse cpu_since(const CpuMark& from, pid_t pid) {
    const CpuMark to = cpu_mark(pid);
    const double seconds = ms_between(from.at, to.at) / 1000.0;
    const double tps = test::ticks_per_second();
    return {100.0 * static_cast<double>(to.own - from.own) / tps / seconds,
            100.0 * static_cast<double>(to.all - from.all) / tps / seconds};
}
CpuUse cpu_over(pid_t pid, std::chrono::seconds span) {
    const CpuMark from = cpu_mark(pid);
    std::this_thread::sleep_for(span);  // the span measured
    return cpu_since(from, pid);
}

// CPU ticks and context switches (each a wake) of every thread of the program
// and of its web processes, so an idle figure shows who still wakes.
struct ThreadMark {
    std::string process, thread;
    uint64_t ticks = 0, switches = 0;
};
std::string first_line(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}
std::map<pid_t, ThreadMark> thread_marks(pid_t pid) {
    std::map<pid_t, ThreadMark> out;
    std::vector<pid_t> pids = test::descendants_of(pid);
    pids.insert(pids.begin(), pid);
    for (pid_t p : pids) {
        const std::filesystem::path tasks = "/proc/" + std::to_string(p) + "/task";
        std::error_code ec;
        for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
            const std::string stat = first_line(t.path() / "stat");
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string skip;
            for (int i = 0; i < 11; ++i) rest >> skip;
            uint64_t utime = 0, stime = 0;
            rest >> utime >> stime;
            ThreadMark m{test::process_name(p), stat.substr(open + 1, close - open - 1), utime + stime, 0};
            std::ifstream status(t.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches:") != std::string::npos)
                    m.switches += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
            out[static_cast<pid_t>(std::stoi(t.path().filename().string()))] = m;
        }
    }
    return out;
}
void print_thread_use(const std::map<pid_t, ThreadMark>& from, const std::map<pid_t, ThreadMark>& to, double seconds) {
    struct Row {
        double cpu, wakes;
        const ThreadMark* m;
    };
    std::vector<Row> rows;
    for (const auto& [tid, m] : to) {
        auto was = from.find(tid);
        const uint64_t t0 = was == from.end() ? 0 : was->second.ticks, s0 = was == from.end() ? 0 : was->second.switches;
        const double cpu = 100.0 * static_cast<double>(m.ticks - t0) / test::ticks_per_second() / seconds;
        const double wakes = static_cast<double>(m.switches - s0) / seconds;
        if (cpu > 0 || wakes >= 0.5) rows.push_back({cpu, wakes, &m});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cpu != b.cpu ? a.cpu > b.cpu : a.wakes > b.wakes; });
    std::printf("idle, per thread (%% of one core, wakes a second):\n");
    for (const Row& r : rows)
        std::printf("  %-16s %-16s %6.2f %7.1f\n", r.m->process.c_str(), r.m->thread.c_str(), r.cpu, r.wakes);
}

// Run time and run-queue wait (ns, /proc/<pid>/task/<tid>/schedstat) of every
// thread of the program, its web processes and the display's server, window
// manager and compositor, so a change's time shows who ran and who waited.
struct SchedMark {
    std::string process, thread;
    uint64_t run_ns = 0, wait_ns = 0;
};
using SchedMarks = std::map<pid_t, SchedMark>;
std::string trimmed_line(const std::filesystem::path& p) {
    std::string s = first_line(p);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}
SchedMarks sched_marks(const std::vector<pid_t>& pids) {
    SchedMarks out;
    for (pid_t p : pids) {
        // The pid tells the main window's web process from the overlays'.
        const std::string process = test::process_name(p) + ":" + std::to_string(p);
        const std::filesystem::path tasks = "/proc/" + std::to_string(p) + "/task";
        std::error_code ec;
        for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
            std::istringstream in(first_line(t.path() / "schedstat"));
            SchedMark m{process, trimmed_line(t.path() / "comm")};
            if (!(in >> m.run_ns >> m.wait_ns)) continue;
            out[static_cast<pid_t>(std::stoi(t.path().filename().string()))] = m;
        }
    }
    return out;
}
// The program, its web processes and what with-display started beside this benchmark.
std::vector<pid_t> watched_processes(pid_t app) {
    std::vector<pid_t> out = test::descendants_of(app);
    out.insert(out.begin(), app);
    for (pid_t p : test::descendants_of(getppid()))
        if (p != getpid() && p != app && std::find(out.begin(), out.end(), p) == out.end()) {
            const std::string name = test::process_name(p);
            if (name == "Xvfb" || name == "xcompmgr" || name == "openbox") out.push_back(p);
        }
    return out;
}
// Per "process/thread", ms run and ms waited for a processor between two marks.
struct SchedUse {
    double run_ms = 0, wait_ms = 0;
};
std::map<std::string, SchedUse> sched_between(const SchedMarks& from, const SchedMarks& to) {
    std::map<std::string, SchedUse> out;
    for (const auto& [tid, m] : to) {
        auto was = from.find(tid);
        const uint64_t r0 = was == from.end() ? 0 : was->second.run_ns, w0 = was == from.end() ? 0 : was->second.wait_ns;
        SchedUse& u = out[m.process + "/" + m.thread];
        u.run_ms += static_cast<double>(m.run_ns - r0) / 1e6;
        u.wait_ms += static_cast<double>(m.wait_ns - w0) / 1e6;
    }
    return out;
}

// One subtitle's way, from the program's marks (QUORIN_APP_TIMING) lined up
// with the moment it was drawn; every field in ms after that moment, negative
// when the mark was not found.
struct ChangeWay {
    double seen = -1;        // the capture's read that saw it drawn ended
    double frame = -1;       // the engine frame of it published
    double preview = -1;     // the preview picture of it published
    double ocr_start = -1;   // the engine began to recognise it
    double first_read = -1;  // that reading's last pass ended
    int passes = 0;          // recognition calls of that reading
    double jpeg_sent = -1;   // the preview's JPEG of it went to the main window
    double window_drawn = -1;  // the toolkit last drew the overlay window before it showed painted
};
ChangeWay way_of_change(const std::vector<Mark>& marks, SteadyTime shown, SteadyTime until) {
    auto us = [](SteadyTime t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    };
    const int64_t t0 = us(shown), t1 = us(until);
    auto ms = [t0](int64_t at) { return static_cast<double>(at - t0) / 1000.0; };
    auto first = [&](std::string_view what, int64_t after) -> const Mark* {
        for (const Mark& m : marks)
            if (m.at_us >= after && m.at_us <= t1 && m.what == what) return &m;
        return nullptr;
    };
    ChangeWay w;
    const Mark* seen = first("read-drawn", t0);
    if (!seen) return w;
    w.seen = ms(seen->at_us);
    if (const Mark* p = first("preview", seen->at_us)) {
        w.preview = ms(p->at_us);
        if (const Mark* made = first("jpeg-made", p->at_us))
            if (const Mark* sent = first("jpeg-sent", made->at_us)) w.jpeg_sent = ms(sent->at_us);
    }
    const Mark* frame = first("frame", seen->at_us);
    if (!frame) return w;
    w.frame = ms(frame->at_us);
    const Mark* ocr = first("ocr", frame->at_us);
    if (!ocr) return w;
    w.ocr_start = ms(ocr->at_us);
    // The passes of one reading follow each other with no step between them.
    int64_t end = 0;
    for (const Mark* m = ocr; m;) {
        const Mark* done = first("ocr-end", m->at_us);
        if (!done) break;
        ++w.passes;
        end = done->at_us;
        const Mark* next = first("ocr", done->at_us);
        m = next && next->at_us - end < 2000 ? next : nullptr;
    }
    if (end) w.first_read = ms(end);
    return w;
}

// One subtitle as the benchmark saw it, with who ran meanwhile.
struct Change {
    SteadyTime shown, event, paint;
    double request = -1;  // ms to the translator's request; negative: none seen
    std::map<std::string, SchedUse> sched;  // from just before it was drawn until painted
};

// Where the subtitles' time went: each step's median, p95 and largest; the
// slowest tenth one by one; and the threads that ran (and waited to run)
// during those against all.
void print_change_ways(const std::vector<Change>& changes, const std::string& app_output) {
    std::vector<Mark> marks;
    std::istringstream lines(app_output);
    for (std::string line; std::getline(lines, line);)
        if (std::optional<Mark> m = parse_mark_line(line)) marks.push_back(std::move(*m));
    if (marks.empty() || changes.empty()) {
        std::printf("no marks from the program\n");
        return;
    }
    std::vector<ChangeWay> ways;
    for (const Change& c : changes) {
        ChangeWay w = way_of_change(marks, c.shown, c.paint);
        auto us = [](SteadyTime t) {
            return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
        };
        for (const Mark& m : marks)
            if (m.what == "window-drawn" && m.at_us >= us(c.event) && m.at_us <= us(c.paint))
                w.window_drawn = static_cast<double>(m.at_us - us(c.shown)) / 1000.0;
        ways.push_back(std::move(w));
    }
    auto between = [](double a, double b) { return a >= 0 && b >= 0 ? b - a : -1.0; };
    struct Step {
        const char* name;
        std::function<double(const Change&, const ChangeWay&)> of;
    };
    const std::vector<Step> steps = {
        {"drawn -> capture saw it", [](const Change&, const ChangeWay& w) { return w.seen; }},
        {"saw -> engine frame", [&](const Change&, const ChangeWay& w) { return between(w.seen, w.frame); }},
        {"frame -> first pass began", [&](const Change&, const ChangeWay& w) { return between(w.frame, w.ocr_start); }},
        {"first reading (its passes)", [&](const Change&, const ChangeWay& w) { return between(w.ocr_start, w.first_read); }},
        {"read -> translator asked", [&](const Change& c, const ChangeWay& w) { return between(w.first_read, c.request); }},
        {"asked -> event", [&](const Change& c, const ChangeWay&) { return c.request >= 0 ? ms_between(c.shown, c.event) - c.request : -1.0; }},
        {"event -> painted", [&](const Change& c, const ChangeWay&) { return ms_between(c.event, c.paint); }},
        {"event -> overlay window drawn", [&](const Change& c, const ChangeWay& w) { return between(ms_between(c.shown, c.event), w.window_drawn); }},
        {"window drawn -> on the screen", [&](const Change& c, const ChangeWay& w) { return between(w.window_drawn, ms_between(c.shown, c.paint)); }},
        {"drawn -> preview picture", [](const Change&, const ChangeWay& w) { return w.preview; }},
        {"drawn -> preview JPEG sent", [](const Change&, const ChangeWay& w) { return w.jpeg_sent; }},
    };
    std::printf("where the time went (ms)              median     p95     max   (of %zu changes)\n", changes.size());
    for (const Step& st : steps) {
        Figures f;
        for (size_t i = 0; i < changes.size(); ++i)
            if (const double v = st.of(changes[i], ways[i]); v >= 0) f.add(v);
        std::printf("  %-34s %7.1f %7.1f %7.1f   (%zu)\n", st.name, f.quantile(0.5), f.quantile(0.95), f.quantile(1),
                    f.values.size());
    }

    std::vector<size_t> order(changes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ms_between(changes[a].shown, changes[a].paint) > ms_between(changes[b].shown, changes[b].paint);
    });
    const size_t slow = std::max<size_t>(3, changes.size() / 10);
    std::printf("slowest %zu: #  saw frame  pass  read asked event paint passes\n", slow);
    for (size_t k = 0; k < std::min(slow, order.size()); ++k) {
        const Change& c = changes[order[k]];
        const ChangeWay& w = ways[order[k]];
        std::printf("  %10zu %5.0f %5.0f %5.0f %5.0f %5.0f %5.0f %5.0f %4d\n", order[k] + 1, w.seen, w.frame,
                    w.ocr_start, w.first_read, c.request, ms_between(c.shown, c.event), ms_between(c.shown, c.paint),
                    w.passes);
    }

    // Per change on average: the slowest against all.
    std::map<std::string, SchedUse> all, slowest;
    for (size_t k = 0; k < order.size(); ++k)
        for (const auto& [name, u] : changes[order[k]].sched) {
            all[name].run_ms += u.run_ms / static_cast<double>(order.size());
            all[name].wait_ms += u.wait_ms / static_cast<double>(order.size());
            if (k < slow) {
                slowest[name].run_ms += u.run_ms / static_cast<double>(slow);
                slowest[name].wait_ms += u.wait_ms / static_cast<double>(slow);
            }
        }
    std::vector<std::pair<std::string, SchedUse>> rows(slowest.begin(), slowest.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.run_ms + a.second.wait_ms > b.second.run_ms + b.second.wait_ms;
    });
    std::printf("threads, ms a change (drawn -> painted): slowest run / waited, all run / waited\n");
    for (size_t k = 0; k < std::min<size_t>(rows.size(), 16); ++k) {
        const SchedUse& a = all[rows[k].first];
        std::printf("  %-34s %6.1f %6.1f   %6.1f %6.1f\n", rows[k].first.c_str(), rows[k].second.run_ms,
                    rows[k].second.wait_ms, a.run_ms, a.wait_ms);
    }
}

// Times every engine call of a reading.
class TimedRecognizer final : public TextRecognizer {
public:
    explicit TimedRecognizer(TextRecognizer& inner) : inner_(inner) {}
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> px, uint32_t w, uint32_t h) override {
        const auto t = std::chrono::steady_clock::now();
        auto r = inner_.recognize_words(px, w, h);
        engine_ms += ms_between(t, std::chrono::steady_clock::now());
        ++calls;
        return r;
    }
    uint32_t max_image_dimension() override { return inner_.max_image_dimension(); }
    double engine_ms = 0;
    int calls = 0;

private:
    TextRecognizer& inner_;
};

// The read area's picture as the game window shows it, read the way a
// subtitle is (best of two or three passes), beside the running program.
struct OcrFigures {
    double read_ms = 0, engine_ms = 0, passes = 0;
};
std::optional<OcrFigures> read_area_picture(const std::string& window_title, const Area& area) {
    std::vector<PixelRect> game = test::shown_windows_named(window_title);
    if (game.empty()) return std::nullopt;
    const PixelRect r = game.front();
    Result<RgbaImage> picture = test::grab_screen_rect(
        {r.x + static_cast<int>(area.x * r.w), r.y + static_cast<int>(area.y * r.h), static_cast<int>(area.w * r.w),
         static_cast<int>(area.h * r.h)});
    Result<TextRecognizerHandle> engine = new_tesseract_text_recognizer();
    if (!picture || !engine) return std::nullopt;
    constexpr int kReads = 10;
    TimedRecognizer timed(**engine);
    OcrFigures f;
    for (int i = 0; i < kReads; ++i) {
        const auto t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_words_best_pass(timed, *picture, GapReading::read_again));
        f.read_ms += ms_between(t, std::chrono::steady_clock::now()) / kReads;
    }
    f.engine_ms = timed.engine_ms / timed.calls;
    f.passes = static_cast<double>(timed.calls) / kReads;
    return f;
}

// Argument: the live preview's frame rate (the main window shows the game picture).
void BM_DesktopSubtitleLatency(benchmark::State& state) {
    const std::vector<std::string> lines = subtitles();
    test::DesktopRigOptions options;
    for (size_t i = 0; i < lines.size(); ++i) options.phrases[lines[i]] = "زیرنویس شماره " + std::to_string(i + 1);
    const auto preview_fps = static_cast<uint32_t>(state.range(0));
    options.adjust = [preview_fps](Config& c) { c.preview_fps = preview_fps; };
    options.extra_env.push_back("QUORIN_APP_TIMING=1");  // the marks of each change's way
    // Another build's program (QUORIN_BENCH_PROGRAM), so old and new run in turn under one benchmark.
    if (const char* program = std::getenv("QUORIN_BENCH_PROGRAM"); program && *program) options.program = program;
    DesktopRig rig(options);
    if (Status s = rig.start(); !s) {
        state.SkipWithError(("start: " + s.error() + "\n" + rig.app_output()).c_str());
        return;
    }
    std::this_thread::sleep_for(3s);  // the start settles before the idle figure
    const CpuUse no_source = cpu_over(rig.app().pid(), 10s);
    if (Status s = rig.open_game(); !s) {
        state.SkipWithError(("game window: " + s.error()).c_str());
        return;
    }
    std::this_thread::sleep_for(3s);
    double load[1] = {0};
    (void)getloadavg(load, 1);
    const std::map<pid_t, ThreadMark> threads_from = thread_marks(rig.app().pid());
    const auto idle_from = std::chrono::steady_clock::now();
    const CpuUse blank_game = cpu_over(rig.app().pid(), std::chrono::seconds(kIdleSeconds));
    const std::map<pid_t, ThreadMark> threads_to = thread_marks(rig.app().pid());
    const auto idle_to = std::chrono::steady_clock::now();
    const double idle_seconds = ms_between(idle_from, idle_to) / 1000.0;
    // What the program still sent the pages while nothing changed.
    std::map<std::string, int> idle_events;
    for (const test::BridgeEvent& e : rig.bridge().events())
        if (e.received >= idle_from && e.received <= idle_to) ++idle_events[e.name];

    Figures to_request, to_event, to_paint, event_to_paint, to_clear;
    std::vector<Change> changes;
    const std::vector<pid_t> watched = watched_processes(rig.app().pid());
    std::optional<PixelRect> overlay;
    std::unique_ptr<test::ScreenProbe> probe;  // the overlay's rectangle, once it showed
    int missed = 0;
    CpuMark reading_from = cpu_mark(rig.app().pid());
    for (auto _ : state) {
        reading_from = cpu_mark(rig.app().pid());
        size_t from = rig.bridge().event_count();
        for (int i = 0; i < kChanges; ++i) {
            const std::string& line = lines[static_cast<size_t>(i) % lines.size()];
            const SchedMarks sched_from = sched_marks(watched);
            Result<SteadyTime> shown = rig.game().show(line);
            if (!shown) {
                state.SkipWithError(shown.error().c_str());
                return;
            }
            // Watch the screen and the events together until both the event and the paint were seen.
            std::optional<SteadyTime> event_at, paint_at;
            const auto end = std::chrono::steady_clock::now() + 30s;
            while ((!event_at || !paint_at) && std::chrono::steady_clock::now() < end) {
                if (!event_at) {
                    size_t at = 0;
                    auto e = rig.bridge().wait_event(
                        "translation",
                        [](const Json& p) { return p.value("area", "") == "subtitles" && !test::translated_text(p).empty(); },
                        0ms, from, &at);
                    if (e) {
                        event_at = e->received;
                        from = at + 1;
                    }
                }
                if (!paint_at) {
                    if (!overlay && (overlay = rig.overlay_rect())) probe = std::make_unique<test::ScreenProbe>(*overlay);
                    if (overlay) {
                        const auto t = std::chrono::steady_clock::now();
                        Result<RgbaImage> shot = probe->grab();
                        if (shot && DesktopRig::box_points(*shot, {0, 0, overlay->w, overlay->h}) > 100) paint_at = t;
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
            if (!event_at || !paint_at) {
                ++missed;
            } else {
                Change c{*shown, *event_at, *paint_at, -1, sched_between(sched_from, sched_marks(watched))};
                to_event.add(ms_between(*shown, *event_at));
                to_paint.add(ms_between(*shown, *paint_at));
                event_to_paint.add(ms_between(*event_at, *paint_at));
                for (const auto& [text, when] : rig.translator().asked())
                    if (when >= *shown && when <= *event_at) {
                        c.request = ms_between(*shown, when);
                        to_request.add(c.request);
                        break;
                    }
                changes.push_back(std::move(c));
            }

            // The first translation as the screen shows it, to look at the overlay by eye.
            if (i == 0 && probe)
                if (Result<RgbaImage> shot = probe->grab(); shot)
                    if (Result<std::string> png = encode_png(*shot); png)
                        std::ofstream(test::artifacts_dir() / ("desktop-overlay-preview-" + std::to_string(preview_fps) + ".png"),
                                      std::ios::binary)
                            << *png;

            Result<SteadyTime> cleared = rig.game().clear();
            if (!cleared) {
                state.SkipWithError(cleared.error().c_str());
                return;
            }
            const auto clear_end = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < clear_end) {
                const auto t = std::chrono::steady_clock::now();
                Result<RgbaImage> shot = probe ? probe->grab() : Result<RgbaImage>(RgbaImage());
                if (!shot || DesktopRig::box_points(*shot, {0, 0, overlay ? overlay->w : 0, overlay ? overlay->h : 0}) == 0) {
                    to_clear.add(ms_between(*cleared, t));
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            // A cleared picture stays long enough for the engine to count it as gone.
            std::this_thread::sleep_for(200ms);
        }
    }
    const CpuUse reading = cpu_since(reading_from, rig.app().pid());
    Result<Json> perf = rig.bridge().call("perf_status", Json::object(), 5s);
    (void)rig.game().show(lines[0]);
    const Config config = test::desktop_config(options.window_title, 0);
    const Area area = *std::find_if(config.areas.begin(), config.areas.end(),
                                    [](const Area& a) { return a.id == "subtitles"; });
    const std::optional<OcrFigures> ocr = read_area_picture(options.window_title, area);

    state.counters["event_median_ms"] = to_event.quantile(0.5);
    state.counters["event_p95_ms"] = to_event.quantile(0.95);
    state.counters["paint_median_ms"] = to_paint.quantile(0.5);
    state.counters["paint_p95_ms"] = to_paint.quantile(0.95);
    state.counters["request_median_ms"] = to_request.quantile(0.5);
    state.counters["event_to_paint_median_ms"] = event_to_paint.quantile(0.5);
    state.counters["clear_median_ms"] = to_clear.quantile(0.5);
    state.counters["missed"] = missed;
    state.counters["cpu_idle_no_source_pct"] = no_source.own;
    state.counters["cpu_idle_game_pct"] = blank_game.own;
    state.counters["cpu_reading_pct"] = reading.own;
    if (ocr) {
        state.counters["area_read_ms"] = ocr->read_ms;
        state.counters["ocr_passes"] = ocr->passes;
    }

    std::printf("\npreview at %u frames a second\n", preview_fps);
    std::printf("subtitle on screen ->            median    p95   (ms, %zu of %d changes)\n", to_event.values.size(),
                kChanges);
    auto row = [](const char* name, const Figures& f) {
        std::printf("  %-30s %7.1f %7.1f\n", name, f.quantile(0.5), f.quantile(0.95));
    };
    row("translator asked", to_request);
    row("\"translation\" event", to_event);
    row("overlay painted", to_paint);
    row("event -> overlay painted", event_to_paint);
    row("gone -> overlay cleared", to_clear);
    std::printf("CPU, %% of one core           program  with web processes\n");
    std::printf("  no source                    %6.1f  %6.1f\n", no_source.own, no_source.with_children);
    std::printf("  game window, no subtitle     %6.1f  %6.1f\n", blank_game.own, blank_game.with_children);
    std::printf("  reading %d subtitles         %6.1f  %6.1f\n", kChanges, reading.own, reading.with_children);
    std::printf("idle over %.0f s at a load average of %.1f\n", idle_seconds, load[0]);
    print_thread_use(threads_from, threads_to, idle_seconds);
    std::printf("events to the pages while idle:");
    for (const auto& [name, n] : idle_events) std::printf(" %s %d", name.c_str(), n);
    std::printf("\n");
    if (ocr)
        std::printf("area picture read: %.1f ms, %.1f engine passes of %.1f ms each\n", ocr->read_ms, ocr->passes,
                    ocr->engine_ms);
    std::printf("perf_status: %s\n", perf ? dump_compact(*perf).c_str() : perf.error().c_str());
    const std::string output = rig.app_output();
    print_change_ways(changes, output);
    // The marks and the moments of every change, to look into one change by hand.
    {
        std::ofstream out(test::artifacts_dir() / ("desktop-marks-preview-" + std::to_string(preview_fps) + ".txt"));
        for (size_t i = 0; i < changes.size(); ++i)
            out << "[change] " << std::chrono::duration_cast<std::chrono::microseconds>(changes[i].shown.time_since_epoch()).count()
                << " " << (i + 1) << " drawn, event after " << ms_between(changes[i].shown, changes[i].event)
                << " ms, painted after " << ms_between(changes[i].shown, changes[i].paint) << " ms\n";
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("[mark] ")) out << line << "\n";
    }
    std::printf("\n");
    std::fflush(stdout);
    (void)rig.close_main_window(20s);
}
BENCHMARK(BM_DesktopSubtitleLatency)->ArgName("preview_fps")->Arg(60)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) { return quorin::bench::run_on_a_display(argc, argv); }
