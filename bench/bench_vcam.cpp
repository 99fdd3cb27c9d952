// Virtual camera costs: RGBA → NV12 per frame (one core), and one whole pass
// (conversion and the write into the shared memory).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "app/vcam/vcam.h"
#include "bench/noise.h"
#include "platform/shm/posix_camera.h"
#include "tests/vcam/installed_camera.h"

namespace quorin {
namespace {

using bench::noise;

// Arguments: source width, height, kernel (0 scalar, 1 SIMD).
void BM_RgbaToNv12(benchmark::State& state) {
    const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    const auto kernel = state.range(2) ? Nv12Kernel::simd : Nv12Kernel::scalar;
    const std::vector<uint8_t> px = noise(size_t{w} * h * 4);
    Nv12Converter conv(kCameraWidth, kCameraHeight, kernel);
    for (auto _ : state) benchmark::DoNotOptimize(conv.convert(px, w, h).data());
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (state.range(2) ? " simd" : " scalar"));
}
BENCHMARK(BM_RgbaToNv12)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1200, 1});

// One camera pass at 1080p from the captured frame: conversion, then the frame into POSIX shared memory.
void BM_CameraPass1080p(benchmark::State& state) {
    auto config = std::make_shared<Guarded<Config>>();
    config->with([](Config& c) { c.virtual_camera = true; });
    auto hub = std::make_shared<FrameHub>(nullptr);
    publish_frame(*hub, 1920, 1080, noise(size_t{1920} * 1080 * 4));
    VirtualCameraLayers layers;
    layers.system = std::make_shared<test::InstalledPosixCamera>();
    layers.memory_name = "/quorin-vcam-bench-" + std::to_string(::getpid());
    VirtualCamera camera(config, hub, layers, system_clock());
    camera.pass();  // opens the queue
    for (auto _ : state) benchmark::DoNotOptimize(camera.pass());
}
BENCHMARK(BM_CameraPass1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
