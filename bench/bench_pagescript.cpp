// Page scripts: one trivial hook call (budgets, frame object, __call and the
// answer read back), one call from JavaScript into a host function, the
// scaled copy of a tall frame and the load of a small script.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/pagescript/call_context.h"
#include "core/pagescript/page_hooks.h"
#include "core/pagescript/page_script.h"
#include "tests/support/frames.h"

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

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
