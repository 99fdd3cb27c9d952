// How much stack the recursive JSON operations take per nesting level, so the
// outside nesting limit can be checked against the threads' stacks. Each
// operation runs on a thread whose stack is painted first; the bytes it
// overwrote, less those of an empty thread, are its use.
//   bytes_per_level   stack per level (from depth 0 to depth 4000)
//   bytes_at_limit    stack at the outside limit (127 levels)
//   levels_8MiB       the depth an 8 MiB stack would hold
//   levels_default    the same for a thread started with the default size
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace quorin {
namespace {

constexpr size_t kPainted = 64u << 20;
constexpr unsigned char kPaint = 0xA5;

void* run(void* f) {
    (*static_cast<std::function<void()>*>(f))();
    return nullptr;
}

size_t stack_touched(std::function<void()> f) {
    std::vector<unsigned char> stack(kPainted, kPaint);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t t;
    pthread_create(&t, &attr, run, &f);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;  // the stack grows down from the end
    while (untouched < stack.size() && stack[untouched] == kPaint) ++untouched;
    return stack.size() - untouched;
}

size_t default_thread_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

std::string nested_text(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
    text += "1";
    for (int i = depth - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
    return text;
}

Json nested(int depth) { return parse_json_limited(nested_text(depth), depth).value(); }

template <class V, class Operation>
void measure(benchmark::State& state, V (*make)(int), const Operation& op) {
    constexpr int kDeep = 4000;
    const V shallow = make(0), limit = make(kJsonDepthLimit), deep = make(kDeep);
    for (auto _ : state) op(limit);
    const size_t empty = stack_touched([] {});
    auto use = [&](const V& v) {
        size_t touched = stack_touched([&] { op(v); });
        return touched > empty ? touched - empty : 0;
    };
    const size_t base = use(shallow);
    const double per_level = static_cast<double>(use(deep) - base) / kDeep;
    state.counters["bytes_per_level"] = per_level;
    state.counters["bytes_at_limit"] = static_cast<double>(use(limit));
    if (per_level > 0) {
        state.counters["levels_8MiB"] = static_cast<double>(8u << 20) / per_level;
        state.counters["levels_default"] = static_cast<double>(default_thread_stack()) / per_level;
    }
}

void BM_StackOfCopy(benchmark::State& state) {
    measure(state, nested, [](const Json& v) { benchmark::DoNotOptimize(Json(v)); });
}
void BM_StackOfLibraryDump(benchmark::State& state) {
    measure(state, nested, [](const Json& v) { benchmark::DoNotOptimize(v.dump()); });
}
void BM_StackOfDumpCompact(benchmark::State& state) {
    measure(state, nested, [](const Json& v) { benchmark::DoNotOptimize(dump_compact(v)); });
}
void BM_StackOfDumpPretty(benchmark::State& state) {
    measure(state, nested, [](const Json& v) { benchmark::DoNotOptimize(dump_pretty(v)); });
}
void BM_StackOfCompare(benchmark::State& state) {
    static const Json other = nested(4000);
    measure(state, nested, [](const Json& v) { benchmark::DoNotOptimize(v == other); });
}
// The parse itself keeps its open levels on the heap; the built value is dropped inside.
void BM_StackOfParseLimited(benchmark::State& state) {
    measure(state, nested_text, [](const std::string& text) {
        benchmark::DoNotOptimize(parse_json_limited(text, 1 << 20));
    });
}

BENCHMARK(BM_StackOfCopy)->Iterations(50);
BENCHMARK(BM_StackOfLibraryDump)->Iterations(50);
BENCHMARK(BM_StackOfDumpCompact)->Iterations(50);
BENCHMARK(BM_StackOfDumpPretty)->Iterations(50);
BENCHMARK(BM_StackOfCompare)->Iterations(50);
BENCHMARK(BM_StackOfParseLimited)->Iterations(50);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
