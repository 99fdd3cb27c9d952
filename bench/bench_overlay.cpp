// The overlay thread's pass for 12 read areas, and renderBox per "translation"
// event in headless Chromium.
#include <benchmark/benchmark.h>

#include "app/overlay/overlay_windows.h"
#include "core/base/guarded.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// A shell that does nothing and keeps nothing: what is measured is the pass.
class NullShell final : public Shell {
public:
    // The constructor is private, so a shell can only be had through a shared_ptr. Each benchmark
    // declares it before the OverlayWindows that refers to it, so it is destroyed after it.
    static std::shared_ptr<NullShell> create() { return std::shared_ptr<NullShell>(new NullShell()); }
    Result<int> run(std::vector<WindowSpec>, std::function<void()>) override { return 0; }
    void exit(int) override {}
    void post(std::function<void()> task) override { task(); }  // drains the events at once
    // Only the label goes to the base class. No window is made, and has_window goes on answering
    // false for that label.
    Status create_window(const WindowSpec& spec) override {
        note_window_added(spec.label);
        return {};
    }
    bool has_window(std::string_view) const override { return false; }
    Status set_title(std::string_view, std::string_view) override { return {}; }
    bool has_focus(std::string_view) const override { return false; }
    Status register_shortcut(std::string_view) override { return {}; }
    void unregister_all_shortcuts() override {}
    Status open_window(const WindowSpec& spec) override { return create_window(spec); }
    // The comparison adds 0 or 1: a Hide leaves a count of 8 at 8, any other kind makes it 9.
    void window_command(std::string, WindowCommand c) override { commands += c.kind != WindowCommand::Kind::Hide; }
    // Never set back, so warm-up passes are in it too; a reader has to take a difference.
    size_t commands = 0;

protected:
    void deliver_to_windows(const PageEvent&) override {}

private:
    NullShell() = default;
};

// A 1920 x 1080 game that stands still until `moving` is set.
struct MovingScreen final : OverlayScreen {
    PixelRect rect{0, 0, 1920, 1080};
    bool moving = false;
    std::optional<PixelRect> game_rect() override {
        // x goes 0, 1, 0, 1 from call to call, so each answer differs from the one before. An even
        // number of calls per pass would give every pass the same first answer.
        if (moving) rect.x = rect.x == 0 ? 1 : 0;
        return rect;
    }
    bool capture_from_screen() override { return false; }
    bool page_shown() override { return false; }
};

// Twelve areas over eight placements: i % 8 gives areas 8 to 11 "above", "below", "left" and
// "right" a second time. The ids stay distinct.
Config twelve_areas() {
    Config c = default_config();
    const char* placements[] = {"above", "below", "left", "right", "over", "under_text", "above_text", "custom"};
    // Without this the areas of the default settings would be counted along with the twelve.
    c.areas.clear();
    for (int i = 0; i < 12; ++i) {
        Area a = default_area();
        a.id = "area_" + std::to_string(i);
        a.placement = placements[i % 8];
        // The last area, i = 11, starts at 0.55 across and 0.77 down, so no two areas share a
        // corner.
        a.x = 0.05 * i;
        a.y = 0.07 * i;
        c.areas.push_back(a);
    }
    return c;
}

// A steady pass: nothing changed, so no window call (a "geom" to each window every 13th pass).
void BM_OverlayPassSteady12Areas(benchmark::State& state) {
    auto shell = NullShell::create();
    OverlayWindows windows(*shell);
    MovingScreen screen;
    const Config cfg = twelve_areas();
    // Untimed passes first, so the work of the first sight of the twelve areas stays out of the
    // figure.
    for (int i = 0; i < 3; ++i) windows.pass(cfg, screen);
    for (auto _ : state) windows.pass(cfg, screen);
    state.SetLabel("no shell calls");
}
BENCHMARK(BM_OverlayPassSteady12Areas)->Unit(benchmark::kMicrosecond);

// The same with the pass's own copy of the settings taken under their lock.
void BM_OverlayPassWithSettingsCopy12Areas(benchmark::State& state) {
    auto shell = NullShell::create();
    OverlayWindows windows(*shell);
    MovingScreen screen;
    // Same areas and same still screen as in the steady benchmark, so the difference between the
    // two figures is the cost of the copy.
    Guarded<Config> config(twelve_areas());
    for (int i = 0; i < 3; ++i) windows.pass(config.copy(), screen);
    for (auto _ : state) windows.pass(config.copy(), screen);
}
BENCHMARK(BM_OverlayPassWithSettingsCopy12Areas)->Unit(benchmark::kMicrosecond);

// The game window moves every pass: all 12 windows are placed anew.
void BM_OverlayPassMovingGame12Areas(benchmark::State& state) {
    auto shell = NullShell::create();
    OverlayWindows windows(*shell);
    MovingScreen screen;
    const Config cfg = twelve_areas();
    for (int i = 0; i < 3; ++i) windows.pass(cfg, screen);
    // Set after the warm-up, which saw x = 0 throughout; the first timed pass already meets a
    // moved window.
    screen.moving = true;
    const size_t before = shell->commands;
    for (auto _ : state) windows.pass(cfg, screen);
    // The commands of the timed passes alone: 12,000 of them over 1,000 iterations give 12.
    state.counters["places_per_pass"] =
        static_cast<double>(shell->commands - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlayPassMovingGame12Areas)->Unit(benchmark::kMicrosecond);

// renderBox per event in headless Chromium, measured inside the page.
void BM_RenderBoxPerEventChromium(benchmark::State& state) {
    for (auto _ : state) {
        test::NodeRun run = test::run_node_script(test::source_path("bench/overlay_render_bench.js"),
                                                  {test::source_path("ui/common.js").string()});
        Json r = run.last_line();
        // is_object comes before contains, so a last line that is no object ends in the error
        // branch with the script's output.
        if (!run.exited_ok() || !r.is_object() || !r.contains("us_per_event")) {
            state.SkipWithError(("node failed: " + run.out).c_str());
            return;
        }
        // SetIterationTime takes seconds: 50 us per event become 0.00005. The start of node and of
        // the browser is not in the figure.
        state.SetIterationTime(r["us_per_event"].get<double>() * 1e-6);
        state.counters["us_per_event"] = r["us_per_event"].get<double>();
        state.counters["us_with_layout"] = r["us_with_layout"].get<double>();
        state.counters["events"] = r["events"].get<double>();
    }
}
// Each iteration starts a whole node process, and the counters keep only the last run's values, so
// one iteration is asked for.
BENCHMARK(BM_RenderBoxPerEventChromium)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
