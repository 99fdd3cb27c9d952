// Tool-mode costs: the timing store under contention (engine and translator
// threads recording while the page asks for the summary) and raw 1080p frames
// read and dropped from the ffmpeg pipe.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/tools/video_frames.h"
#include "core/perf/timing.h"

namespace quorin {
namespace {

// Each benchmark thread records; thread 0 also summarises every 64th pass, as
// the page does while samples keep arriving.
void BM_TimingRecordUnderContention(benchmark::State& state) {
    static TimingSamples store;  // rows stay full (5000 each) from run to run: the steady state
    uint64_t i = 0;
    for (auto _ : state) {
        store.record(static_cast<uint8_t>(i % 3), static_cast<double>(i % 700));
        if (state.thread_index() == 0 && i % 64 == 0) benchmark::DoNotOptimize(store.status());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimingRecordUnderContention)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// A full summary of three rows of 5000 samples each.
void BM_TimingSummaryOfFullRows(benchmark::State& state) {
    TimingSamples store;
    for (int i = 0; i < 15000; ++i) store.record(static_cast<uint8_t>(i % 3), i * 0.1);
    for (auto _ : state) benchmark::DoNotOptimize(store.status());
}
BENCHMARK(BM_TimingSummaryOfFullRows);

// A 1920x1080 video of 250 frames (ffv1: decoding costs little next to the pipe).
std::string made_video() {
    static std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "quorin-bench-1080p.mkv").string();
        if (!std::filesystem::exists(p)) {
            std::string cmd = "ffmpeg -v error -y -f lavfi -i color=c=0x304050:s=1920x1080:r=25:d=10 -c:v ffv1 '" + p + "'";
            if (std::system(cmd.c_str()) != 0) return std::string();
        }
        return p;
    }();
    return path;
}

void BM_FfmpegPipe1080pFramesDropped(benchmark::State& state) {
    const std::string video = made_video();
    if (video.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        Result<VideoFrameReader> r = open_video_frames(video, {1920, 1080}, std::nullopt, std::nullopt, "25");
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        while (read_video_frame(*r)) ++frames;
        (void)finish_video_frames(*r);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(frames) * 1920 * 1080 * 4);
}
BENCHMARK(BM_FfmpegPipe1080pFramesDropped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
