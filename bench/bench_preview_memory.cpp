// Memory and CPU of the program with its main window left open on the Read
// areas tab while the stand-in game window is the source and nothing changes:
// the proportional set size (smaps_rollup) of the program and of its web
// processes, sampled every 10 s, and the CPU of each over the second half of the
// run. QUORIN_BENCH_MINUTES sets the length (10 by default). Without a display
// it runs itself under tests/support/with-display.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/base/version.h"
#include "bench/display_main.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::DesktopRig;

struct Memory {
    double program_mb = 0, web_mb = 0;
    double total() const { return program_mb + web_mb; }
};

Memory memory_of(pid_t app) {
    Memory m;
    m.program_mb = static_cast<double>(test::pss_kib(app).value_or(0)) / 1024.0;
    for (pid_t p : test::descendants_of(app)) m.web_mb += static_cast<double>(test::pss_kib(p).value_or(0)) / 1024.0;
    return m;
}

struct Ticks {
    uint64_t own = 0, all = 0;
    std::chrono::steady_clock::time_point at;
};
Ticks ticks_of(pid_t app) {
    return {test::cpu_ticks(app).value_or(0), test::cpu_ticks_with_descendants(app), std::chrono::steady_clock::now()};
}

// Colour points of the read-area boxes (#ffd25a), drawn only on the Read areas tab.
size_t area_box_points(const PixelRect& window) {
    Result<RgbaImage> shot = test::grab_screen_rect(window);
    if (!shot) return 0;
    size_t n = 0;
    for (int y = 0; y < shot->height(); ++y)
        for (int x = 0; x < shot->width(); ++x) {
            const Rgba c = shot->at(x, y);
            if (std::abs(c.r - 0xff) < 16 && std::abs(c.g - 0xd2) < 16 && std::abs(c.b - 0x5a) < 16) ++n;
        }
    return n;
}

// Brings the main window to the front and clicks down its tab rail (at the right:
// the interface is Persian) until the
// read-area boxes show. The rail's layout is the page's own, so the button is
// found by what it does. The window as it then looks goes to the artifacts.
bool open_read_areas_tab() {
    const std::string title = main_window_title(product_version());
    if (std::system(("xdotool search --name '^" + title + "$' windowactivate --sync >/dev/null 2>&1").c_str()) != 0)
        return false;
    std::this_thread::sleep_for(500ms);
    const std::vector<PixelRect> shown = test::shown_windows_named(title);
    if (shown.empty()) return false;
    const PixelRect w = shown.front();
    const size_t before = area_box_points(w);
    for (int y = 70; y < std::min(w.h, 760); y += 24) {
        const std::string click = "xdotool mousemove " + std::to_string(w.x + w.w - 46) + " " +
                                  std::to_string(w.y + y) + " click 1 >/dev/null 2>&1";
        if (std::system(click.c_str()) != 0) return false;
        std::this_thread::sleep_for(400ms);
        if (area_box_points(w) > before + 300) {
            std::this_thread::sleep_for(1s);
            if (Result<RgbaImage> shot = test::grab_screen_rect(w))
                if (Result<std::string> png = encode_png(*shot))
                    std::ofstream(test::artifacts_dir() / "main-window-webkit-read-areas.png", std::ios::binary) << *png;
            return true;
        }
    }
    if (Result<RgbaImage> shot = test::grab_screen())
        if (Result<std::string> png = encode_png(*shot))
            std::ofstream(test::artifacts_dir() / "main-window-webkit-no-tab.png", std::ios::binary) << *png;
    return false;
}

// The number of the last preview picture the page server got.
uint64_t jpeg_seq(DesktopRig& rig) {
    std::optional<Json> st = rig.obs_state();
    return st ? (*st)["preview"].value("jpeg_seq", uint64_t{0}) : 0;
}

// Argument: the live preview's frame rate.
void BM_PreviewMemoryAndCpu(benchmark::State& state) {
    const auto preview_fps = static_cast<uint32_t>(state.range(0));
    const char* minutes_env = std::getenv("QUORIN_BENCH_MINUTES");
    const int minutes = std::max(1, minutes_env ? std::atoi(minutes_env) : 10);
    test::DesktopRigOptions options;
    options.adjust = [preview_fps](Config& c) { c.preview_fps = preview_fps; };
    DesktopRig rig(options);
    if (Status s = rig.start(); !s) {
        state.SkipWithError(("start: " + s.error() + "\n" + rig.app_output()).c_str());
        return;
    }
    if (Status s = rig.open_game(); !s) {
        state.SkipWithError(("game window: " + s.error()).c_str());
        return;
    }
    std::this_thread::sleep_for(3s);
    if (!open_read_areas_tab()) {
        state.SkipWithError("the Read areas tab did not open");
        return;
    }
    const pid_t app = rig.app().pid();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::minutes(minutes);
    const auto half = start + std::chrono::seconds(minutes * 30);
    std::vector<std::pair<double, Memory>> samples;
    Ticks from{};
    uint64_t seq_from = 0;
    bool measuring_cpu = false;
    for (auto _ : state) {
        for (auto t = start; t <= end; t += 10s) {
            std::this_thread::sleep_until(t);
            if (!measuring_cpu && t >= half) {
                from = ticks_of(app);
                seq_from = jpeg_seq(rig);
                measuring_cpu = true;
            }
            samples.emplace_back(std::chrono::duration<double>(t - start).count(), memory_of(app));
        }
    }
    const Ticks to = ticks_of(app);
    const uint64_t seq_to = jpeg_seq(rig);
    const double seconds = std::chrono::duration<double>(to.at - from.at).count();
    const double tps = test::ticks_per_second();
    const double program_cpu = 100.0 * static_cast<double>(to.own - from.own) / tps / seconds;
    const double web_cpu = 100.0 * static_cast<double>((to.all - to.own) - (from.all - from.own)) / tps / seconds;

    // Growth over the second half: the last sample against the one at half time.
    const Memory first = samples.front().second, last = samples.back().second;
    const auto mid = std::find_if(samples.begin(), samples.end(),
                                  [&](const auto& s) { return s.first >= minutes * 30.0; });
    const Memory at_half = mid != samples.end() ? mid->second : first;
    state.counters["pss_start_mb"] = first.total();
    state.counters["pss_end_mb"] = last.total();
    state.counters["pss_second_half_growth_mb"] = last.total() - at_half.total();
    state.counters["program_cpu_pct"] = program_cpu;
    state.counters["web_cpu_pct"] = web_cpu;
    const double previews_per_second = static_cast<double>(seq_to - seq_from) / seconds;
    state.counters["previews_per_s"] = previews_per_second;

    std::printf("\npreview at %u frames a second, %d minutes on the Read areas tab, the game unchanged\n", preview_fps,
                minutes);
    std::printf("  time (s)  program PSS  web processes PSS  together (MB)\n");
    for (size_t i = 0; i < samples.size(); i += std::max<size_t>(1, samples.size() / 20))
        std::printf("  %7.0f  %11.1f  %17.1f  %13.1f\n", samples[i].first, samples[i].second.program_mb,
                    samples[i].second.web_mb, samples[i].second.total());
    std::printf("  %7.0f  %11.1f  %17.1f  %13.1f  (end)\n", samples.back().first, last.program_mb, last.web_mb,
                last.total());
    if (std::optional<Json> st = rig.obs_state()) std::printf("capture: %s\n", st->value("status", "").c_str());
    std::printf("preview pictures published over the second half: %.1f a second\n", previews_per_second);
    std::printf("growth over the second half: %.1f MB\n", last.total() - at_half.total());
    std::printf("CPU over the second half, %% of one core: program %.1f, web processes %.1f\n", program_cpu, web_cpu);
    for (pid_t p : test::descendants_of(app))
        std::printf("  %-24s PSS %.1f MB\n", test::process_name(p).c_str(),
                    static_cast<double>(test::pss_kib(p).value_or(0)) / 1024.0);

    // What the web processes cost without the main window: the overlays and the rest.
    const std::string title = main_window_title(product_version());
    if (std::system(("xdotool search --name '^" + title + "$' windowminimize --sync >/dev/null 2>&1").c_str()) == 0) {
        std::this_thread::sleep_for(3s);
        const Ticks a = ticks_of(app);
        std::this_thread::sleep_for(30s);
        const Ticks b = ticks_of(app);
        const double s = std::chrono::duration<double>(b.at - a.at).count();
        const double web = 100.0 * static_cast<double>((b.all - b.own) - (a.all - a.own)) / tps / s;
        const double own = 100.0 * static_cast<double>(b.own - a.own) / tps / s;
        state.counters["web_cpu_minimised_pct"] = web;
        std::printf("main window minimised, 30 s: program %.1f, web processes %.1f %% of one core; PSS %.1f MB\n", own,
                    web, memory_of(app).total());
    }
    std::fflush(stdout);
    (void)rig.close_main_window(20s);
}
BENCHMARK(BM_PreviewMemoryAndCpu)->ArgName("preview_fps")->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) { return quorin::bench::run_on_a_display(argc, argv); }
