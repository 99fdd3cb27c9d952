// The command bridge: what the dispatcher adds to a synchronous command, the
// whole save_config (argument reading, normalising, atomic write, event) and
// the preview JPEG of a 1080p picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/commands/dispatch_command.h"
#include "app/commands/preview_worker.h"
#include "app/startup/startup.h"
#include "core/config/builtin.h"
#include "core/config/normalize.h"
#include "core/config/writer.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// The slot's callback adds one to answers through a reference, so answers must outlive every call
// built here. The slot copies name before the last line moves it away; in the other order it would
// get a moved-from string.
CommandCall make_call(const AppHandle& app, std::string name, Json args, std::atomic<uint64_t>& answers) {
    auto slot = std::make_shared<ReplySlot>(name, [&answers](bool, std::string) { answers.fetch_add(1); });
    return CommandCall{std::move(name), std::move(args), "main", app, Responder(std::move(slot))};
}

// No AppState is put into the shell here, unlike in BM_SaveConfig. The total of answers must equal
// the iterations as soon as the loop ends, so a command that replies later would fail this check.
void BM_DispatchSyncCommand(benchmark::State& st, const char* name) {
    auto shell = test::FakeShell::create();
    std::atomic<uint64_t> answers{0};
    // Building the call (reply slot, strings, empty JSON object) is inside the timed expression
    // and so part of the figure.
    for (auto _ : st) benchmark::DoNotOptimize(dispatch_command(make_call(shell, name, Json::object(), answers)));
    if (answers.load() != static_cast<uint64_t>(st.iterations())) st.SkipWithError("a call was not answered");
}
BENCHMARK_CAPTURE(BM_DispatchSyncCommand, dev_build, "dev_build");
BENCHMARK_CAPTURE(BM_DispatchSyncCommand, app_version, "app_version");
// A name without a command is held to the same count: it too must be answered once per call.
BENCHMARK_CAPTURE(BM_DispatchSyncCommand, unknown_name, "no_such_command");

// The settings a player has after some use, as the main window sends them back.
Json page_record() {
    Config c = default_config();
    for (int i = 0; i < 3; ++i) {
        Profile p = builtin_gta6_profile();
        p.id = "p" + std::to_string(i);
        c.profiles.push_back(p);
    }
    normalize_config(c);
    // Goes through the bridge text and back, so the record has the form that serialize_config
    // gives the page.
    std::string text;
    serialize_config(c, text);
    return Json::parse(text);
}

void BM_SaveConfig(benchmark::State& st) {
    // Declared before the environment overrides and the shell, so the directory is destroyed after
    // them. The overrides must stand before the first save, or it could write under the real home.
    test::TempDir tmp;
    test::ScopedEnv appdata("APPDATA", tmp.path().string());
    test::ScopedEnv home("HOME", tmp.path().string());
    auto shell = test::FakeShell::create();
    shell->manage_state(std::make_shared<AppState>(build_app_state(default_config())));
    const Json record = page_record();
    std::atomic<uint64_t> answers{0};
    std::vector<double> ms;
    for (auto _ : st) {
        // The copy of the record is made before t0, so the percentiles leave it out, while the
        // benchmark's own time includes it.
        Json args = {{"config", record}};
        const auto t0 = std::chrono::steady_clock::now();
        dispatch_command(make_call(shell, "save_config", std::move(args), answers));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        st.PauseTiming();
        // Emptied after each save with the timer stopped, so events neither pile up over the run
        // nor count as saving.
        shell->run_pending();  // the queued "config" events
        st.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        st.counters["p50_ms"] = ms[ms.size() / 2];
        // With 500 samples p50 is ms[250] and p99 is ms[495], which leaves four slower ones above
        // it.
        st.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
// The fixed count gives the percentiles the same number of samples in each run.
BENCHMARK(BM_SaveConfig)->Iterations(500)->Unit(benchmark::kMillisecond);

void BM_PreviewJpeg1080p(benchmark::State& st) {
    // A picture with detail everywhere, as a game frame has.
    std::vector<uint8_t> px(size_t(1920) * 1080 * 4);
    for (size_t y = 0; y < 1080; ++y)
        for (size_t x = 0; x < 1920; ++x) {
            uint8_t* p = &px[(y * 1920 + x) * 4];
            // The casts keep the low eight bits: at x = 100, y = 50 the first byte is 750 mod 256
            // = 238, the second 150 ^ 100 = 242, the third 5000 >> 5 = 156.
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 3 ^ x);
            p[2] = static_cast<uint8_t>((x * y) >> 5);
            p[3] = 255;
        }
    size_t bytes = 0;
    for (auto _ : st) {
        // Takes the quality from PreviewWorker, so the figure follows a change of that constant.
        Result<std::string> jpeg = encode_jpeg(RgbaView(px.data(), 1920, 1080), PreviewWorker::kQuality);
        if (!jpeg) st.SkipWithError(jpeg.error().c_str());
        else bytes = jpeg->size();
    }
    st.counters["jpeg_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_PreviewJpeg1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
