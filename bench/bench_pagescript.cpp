// Page scripts: one trivial hook call (budgets, frame object, __call and the
// answer read back), one call from JavaScript into a host function, the
// scaled copy of a tall frame, the load of a small script, of the built-in
// game script and of a signed 4 MiB download (signature check included),
// and the costly
// frame host functions: a colour count over a whole frame, the contrast
// colour of a 500 x 200 rectangle and the picture search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <memory>

#include "core/pagescript/call_context.h"
#include "core/pagescript/page_hooks.h"
#include "core/pagescript/page_images.h"
#include "core/pagescript/page_script.h"
#include "core/pagescript/pixel_measures.h"
#include "core/pagescript/script_source.h"
#include "core/base/base64.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace quorin {
namespace {

constexpr int kHostCallsPerHook = 10000;

PageScript load(const char* text) {
    auto r = load_page_script_text(text);
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
}

std::shared_ptr<const Frame> frame_of(uint32_t w, uint32_t h, uint64_t seq = 1) {
    auto f = std::make_shared<Frame>(test::grey_frame(w, h));
    f->seq = seq;
    return f;
}

void BM_TrivialHookCall(benchmark::State& state) {
    PageScript s = load("pages.add({id: 'p', present() { return null; }});");
    auto frame = frame_of(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(call_page_hook(s, "p", "present", frame, nullptr, nullptr));
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TrivialHookCall);

// The hook calls `fn` kHostCallsPerHook times; the loop alone is measured apart.
void host_calls(benchmark::State& state, const char* body) {
    const std::string script = std::string("pages.add({id: 'p', present(f) { let n = 0; for (let i = 0; i < ") +
                               std::to_string(kHostCallsPerHook) + "; i++) { " + body + " } return n; }});";
    PageScript s = load(script.c_str());
    auto frame = frame_of(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(call_page_hook(s, "p", "present", frame, nullptr, nullptr));
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHostCallsPerHook,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_JsLoopOnly(benchmark::State& state) { host_calls(state, "n += i;"); }
void BM_JsToHostCounted(benchmark::State& state) { host_calls(state, "n += __w();"); }
void BM_JsToHostUncounted(benchmark::State& state) { host_calls(state, "n += __switch_on('x') ? 1 : 0;"); }
void BM_JsToHostThroughQa(benchmark::State& state) { host_calls(state, "n += qa.on('x') ? 1 : 0;"); }
BENCHMARK(BM_JsLoopOnly);
BENCHMARK(BM_JsToHostCounted);
BENCHMARK(BM_JsToHostUncounted);
BENCHMARK(BM_JsToHostThroughQa);

// A new 4K frame each time, so the cache never hits.
void BM_ScaledFrame4k(benchmark::State& state) {
    auto frame = std::make_shared<Frame>(test::grey_frame(3840, 2160));
    uint64_t seq = 0;
    for (auto _ : state) {
        frame->seq = ++seq;
        benchmark::DoNotOptimize(frame_for_call(frame));
    }
}
BENCHMARK(BM_ScaledFrame4k)->Unit(benchmark::kMillisecond);

void BM_LoadSmallScript(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(load("pages.option({id: 'menu'}); pages.add({id: 'p', option: 'menu', present() {}});"));
}
BENCHMARK(BM_LoadSmallScript)->Unit(benchmark::kMillisecond);

void BM_LoadBuiltinScript(benchmark::State& state) {
    test::TempDir empty;
    for (auto _ : state) {
        auto s = load_page_script("gta6", empty.path());
        if (!s) throw std::runtime_error(s.error());
        benchmark::DoNotOptimize(s);
    }
    state.counters["bytes"] = static_cast<double>(builtin_page_script_text().size());
}
BENCHMARK(BM_LoadBuiltinScript)->Unit(benchmark::kMillisecond);

// A downloaded script of the built-in one's size, mostly a word table.
void BM_LoadSignedDownload(benchmark::State& state) {
    test::TempDir dir;
    test::TestSigner signer;
    std::string script = "// pages-version: 99\nconst WORDS = [\n";
    while (script.size() < (4u << 20)) script += "  [\"Save Game\", \"حفظ اللعبة\"],\n";
    script += "];\npages.add({id: 'p'});\n";
    const auto paths = *page_script_paths(dir.path(), "gta6");
    if (!write_file_atomically(paths.first, script) || !write_file_atomically(paths.second, signer.sign(script)))
        throw std::runtime_error("cannot write the script");
    ScriptSourceOptions options;
    options.verify_key = signer.public_key();
    for (auto _ : state) {
        auto s = load_game_page_script("gta6", dir.path(), options);
        if (!s || s->source() != "downloaded, version 99") throw std::runtime_error("not the download");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LoadSignedDownload)->Unit(benchmark::kMillisecond);

// A frame with some structure, so the pixel tests do not always agree.
std::shared_ptr<Frame> busy_frame(uint32_t w, uint32_t h) {
    auto f = std::make_shared<Frame>(test::grey_frame(w, h));
    uint32_t v = 12345;
    for (size_t i = 0; i < f->pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        v = v * 1103515245u + 12345u;
        f->pixels[i] = static_cast<uint8_t>(v >> 24);
    }
    f->seq = 1;
    return f;
}

// A frame of smooth areas and sharp edges, as a game picture mostly is.
std::shared_ptr<Frame> smooth_frame(uint32_t w, uint32_t h) {
    auto f = std::make_shared<Frame>(test::grey_frame(w, h));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &f->pixels[(static_cast<size_t>(y) * w + x) * 4];
            const bool panel = (x / 240 + y / 135) % 2 == 0;
            p[0] = static_cast<uint8_t>(panel ? 200 : x * 255 / w);
            p[1] = static_cast<uint8_t>(panel ? 190 : y * 255 / h);
            p[2] = static_cast<uint8_t>(panel ? 170 : 60);
        }
    f->seq = 1;
    return f;
}

// Through the script, as a page calls it: the whole 1920 x 1080 frame, a
// colour test and the median of the passing pixels. The noise frame is the
// worst case (every pixel test is a coin toss for the branch predictor).
void pixels_full_frame(benchmark::State& state, std::shared_ptr<const Frame> frame) {
    PageScript s = load("pages.add({id: 'p', present(f) { return f.pixels({x: 0, y: 0, w: f.w, h: f.h},"
                        " {bright: [128, 255], spread: [0, 60], median: true}).count; }});");
    for (auto _ : state) benchmark::DoNotOptimize(call_page_hook(s, "p", "present", frame, nullptr, nullptr));
}
void BM_PixelsFullFrameNoise(benchmark::State& state) { pixels_full_frame(state, busy_frame(1920, 1080)); }
void BM_PixelsFullFrameSmooth(benchmark::State& state) { pixels_full_frame(state, smooth_frame(1920, 1080)); }
BENCHMARK(BM_PixelsFullFrameNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelsFullFrameSmooth)->Unit(benchmark::kMillisecond);

void BM_Contrast500x200(benchmark::State& state) {
    auto frame = busy_frame(1920, 1080);
    const RgbaView view(frame->pixels.data(), frame->width, frame->height);
    for (auto _ : state)
        benchmark::DoNotOptimize(contrast_colour(view, PixelSpan{100, 100, 600, 300}, Rgb{20, 20, 20}, 0.125));
}
BENCHMARK(BM_Contrast500x200)->Unit(benchmark::kMicrosecond);

// A 100 x 100 picture cut out of the frame, searched for at scale 1; range(0)
// 1 scores every window, 0 only those the bound leaves.
void find_case(benchmark::State& state, PixelSpan span) {
    auto frame = busy_frame(1920, 1080);
    const RgbaView view(frame->pixels.data(), frame->width, frame->height);
    RgbaImage mark(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t* p = view.pixel(static_cast<uint32_t>(span.x0 + 150 + x), static_cast<uint32_t>(span.y0 + 120 + y));
            mark.set(x, y, Rgba{p[0], p[1], p[2], 255});
        }
    PageImageList list;
    const auto image = list.find(list.add(base64_encode(*encode_png(mark))));
    const FindOpts opts;
    const TemplateSearch how = state.range(0) ? TemplateSearch::every_window : TemplateSearch::bounded;
    for (auto _ : state) benchmark::DoNotOptimize(search_template(view, span, *image, opts, how));
    state.counters["step"] = static_cast<double>(template_search_step(span.width(), span.height(), 100, 100, 0));
}
// work 404,010,000: step 4.
void BM_FindTemplate300Span(benchmark::State& state) { find_case(state, PixelSpan{200, 100, 500, 400}); }
// The whole frame: work 17,863,010,000 (past 32 bits), step 25.
void BM_FindTemplateFullFrame(benchmark::State& state) { find_case(state, PixelSpan{0, 0, 1920, 1080}); }
BENCHMARK(BM_FindTemplate300Span)->ArgName("every_window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTemplateFullFrame)->ArgName("every_window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The pause menu's test for its Back button on a 1080p frame without the
// menu: a 48-pixel ring searched for at three scales with a minimum of 0.7 in
// the button row (1027 x 76). range(0): 0 a bright smooth scene, 1 noise;
// range(1): 1 scores every window; range(2): 1 through the remembered
// searches, the row unchanged since the last call.
void BM_FindRingButtonRow(benchmark::State& state) {
    auto frame = state.range(0) ? busy_frame(1920, 1080) : smooth_frame(1920, 1080);
    const RgbaView view(frame->pixels.data(), frame->width, frame->height);
    const RgbaImage ring = [] {
        RgbaImage r(48, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const double d = std::hypot(x + 0.5 - 24, y + 0.5 - 24);
                const auto v = static_cast<uint8_t>(255 * std::clamp(3.0 - std::abs(d - 19), 0.0, 1.0));
                r.set(x, y, Rgba{v, v, v, 255});
            }
        return r;
    }();
    PageImageList list;
    const auto image = list.find(list.add(base64_encode(*encode_png(ring))));
    const double k = 1080 * 0.034 / 48;
    FindOpts opts;
    opts.scales = {0.9 * k, k, 1.1 * k};
    opts.min = 0.7;
    const PixelSpan row{864, 999, 1891, 1075};
    const TemplateSearch how = state.range(1) ? TemplateSearch::every_window : TemplateSearch::bounded;
    for (auto _ : state)
        benchmark::DoNotOptimize(state.range(2) ? find_template(view, row, *image, opts)
                                                : search_template(view, row, *image, opts, how));
}
BENCHMARK(BM_FindRingButtonRow)
    ->ArgNames({"noise", "every_window", "remembered"})
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
