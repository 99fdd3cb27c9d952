// Capture costs: X11 grabs (run under tests/support/with-display), conversions, hub hand-over.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/capture/display.h"
#include "bench/noise.h"
#include "core/frames/conversions.h"
#include "core/frames/frame_hub.h"
#include "platform/x11/x11_display.h"

namespace quorin {
namespace {

using bench::noise;

std::shared_ptr<Display> x_display() {
    static std::shared_ptr<Display> d = [] {
        auto opened = open_x11_display();
        return opened.ok() ? *opened : nullptr;
    }();
    return d;
}

// A native source over the first monitor (1920x1080 under the test display).
std::unique_ptr<NativeSource> monitor_source(benchmark::State& state, PixelRect& rect) {
    auto d = x_display();
    if (!d) {
        state.SkipWithError("no X display (run under tests/support/with-display)");
        return nullptr;
    }
    auto monitors = d->monitors();
    if (!monitors || monitors->empty()) {
        state.SkipWithError("no monitor");
        return nullptr;
    }
    rect = monitors->front().rect;
    auto source = d->open_native({monitors->front().device_name, 0}, true);
    if (!source.ok()) {
        state.SkipWithError(source.error().c_str());
        return nullptr;
    }
    return std::move(*source);
}

// The XShm read of the whole monitor alone.
void BM_XShmGrabMonitor(benchmark::State& state) {
    PixelRect rect;
    auto source = monitor_source(state, rect);
    if (!source) return;
    for (auto _ : state) {
        auto px = source->read();
        benchmark::DoNotOptimize(px);
    }
    state.SetLabel(std::to_string(rect.w) + "x" + std::to_string(rect.h));
}
BENCHMARK(BM_XShmGrabMonitor)->Unit(benchmark::kMillisecond);

// What a native session does per engine frame: grab, then one converting copy
// into the frame's buffer that prints the rows.
void BM_GrabAndConvertMonitor(benchmark::State& state) {
    PixelRect rect;
    auto source = monitor_source(state, rect);
    if (!source) return;
    for (auto _ : state) {
        auto px = source->read();
        const MappedPixels& m = **px;
        FramePixels made = frame_pixels_from_rows(m.data, m.row_pitch, m.width, m.height,
                                                  m.order == PixelOrder::bgra ? RowForm::bgrx : RowForm::rgba);
        benchmark::DoNotOptimize(made.pixels.data());
    }
    state.SetLabel(std::to_string(rect.w) + "x" + std::to_string(rect.h));
}
BENCHMARK(BM_GrabAndConvertMonitor)->Unit(benchmark::kMillisecond);

// The compatibility capture: a plain read of the root window.
void BM_CompatibilityGrabMonitor(benchmark::State& state) {
    auto d = x_display();
    if (!d) {
        state.SkipWithError("no X display (run under tests/support/with-display)");
        return;
    }
    for (auto _ : state) {
        auto px = d->grab_screen_rect(0, 0, 1920, 1080);
        benchmark::DoNotOptimize(px);
    }
}
BENCHMARK(BM_CompatibilityGrabMonitor)->Unit(benchmark::kMillisecond);

void BM_BgrxToRgba(benchmark::State& state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    auto src = noise(static_cast<size_t>(w) * h * 4);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        bgrx_rows_to_rgba(src.data(), w * 4, w, h, dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
}
BENCHMARK(BM_BgrxToRgba)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// A window capture's frame of a 1080p picture: the new frame's buffer and the
// conversion of the B,G,R,X rows into it, without the prints (0), with the
// prints of its rows made in the same pass (1), and the same with SSE2 alone
// (2, as on a processor without AVX2).
void BM_CaptureFrame1080p(benchmark::State& state) {
    const uint32_t w = 1920, h = 1080;
    const auto src = noise(size_t{w} * h * 4);
    for (auto _ : state) {
        if (state.range(0) == 1) {
            FramePixels made = frame_pixels_from_rows(src.data(), w * 4, w, h, RowForm::bgrx);
            benchmark::DoNotOptimize(made.pixels.data());
            continue;
        }
        std::vector<uint8_t> packed(size_t{w} * h * 4);
        if (state.range(0) == 0) bgrx_rows_to_rgba(src.data(), w * 4, w, h, packed.data());
        else
            benchmark::DoNotOptimize(
                print_rows(src.data(), w * 4, w, h, packed.data(), RowForm::bgrx, PrintPath::sse2));
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
    static const char* labels[] = {"not printed", "printed", "printed, SSE2"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_CaptureFrame1080p)->ArgName("printed")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The print of the rows alone, with each path this processor has, over rows
// already in the cache (the arithmetic the conversion adds) and over a whole
// frame in memory.
void BM_PrintRows(benchmark::State& state) {
    const auto path = static_cast<PrintPath>(state.range(0));
    if (!print_path_available(path)) {
        state.SkipWithError("the processor lacks the path");
        return;
    }
    const uint32_t w = 1920, rows = static_cast<uint32_t>(state.range(1));
    const auto src = noise(size_t{w} * rows * 4);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t y = 0; y < rows; ++y) sum += print_row(&src[size_t{y} * w * 4], nullptr, w, RowForm::rgba, path);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.size());
    static const char* names[] = {"best", "scalar", "SSE2", "AVX2"};
    state.SetLabel(std::string(names[state.range(0)]) + (rows == 1 ? ", one row in the cache" : ", a frame"));
}
BENCHMARK(BM_PrintRows)->ArgNames({"path", "rows"})->ArgsProduct({{1, 2, 3}, {1, 1080}})->Unit(benchmark::kMicrosecond);

void BM_Yuy2ToRgba(benchmark::State& state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    auto src = noise(static_cast<size_t>(w) * h * 2);
    for (auto _ : state) {
        auto out = yuy2_to_rgba(src, w, h, {true, false});
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Yuy2ToRgba)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_BgraToYuy2(benchmark::State& state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    auto src = noise(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        auto out = bgra_to_yuy2(src, w, h);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BgraToYuy2)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// Previews with the largest width 1920: 1080p is a full-size copy, 4K is halved.
void BM_DownscaleToMaxWidth(benchmark::State& state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    auto src = noise(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        auto out = downscale_to_max_width(src, w, h, w * 4, true, 1920);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_DownscaleToMaxWidth)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// Hand-over of a 1080p frame (no pixel copy) and a consumer taking it.
void BM_HubPublish(benchmark::State& state) {
    FrameHub hub(nullptr);
    const size_t bytes = 1920 * 1080 * 4;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> px(bytes);  // a producer's fresh buffer
        state.ResumeTiming();
        publish_frame(hub, 1920, 1080, std::move(px));
        auto f = latest_frame(hub);
        benchmark::DoNotOptimize(f.get());
    }
}
BENCHMARK(BM_HubPublish)->Unit(benchmark::kMicrosecond);

// The same with a source crop set: the cut is the one copy.
void BM_HubPublishCropped(benchmark::State& state) {
    FrameHub hub(nullptr);
    set_slot(hub.source_crop, Crop{0.0, 0.5, 1.0, 0.5});
    const size_t bytes = 1920 * 1080 * 4;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> px(bytes);
        state.ResumeTiming();
        publish_frame(hub, 1920, 1080, std::move(px));
        benchmark::DoNotOptimize(latest_frame(hub).get());
    }
}
BENCHMARK(BM_HubPublishCropped)->Unit(benchmark::kMicrosecond);

void BM_LatestFrame(benchmark::State& state) {
    FrameHub hub(nullptr);
    publish_frame(hub, 1920, 1080, std::vector<uint8_t>(1920 * 1080 * 4));
    for (auto _ : state) benchmark::DoNotOptimize(latest_frame(hub).get());
}
BENCHMARK(BM_LatestFrame);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
