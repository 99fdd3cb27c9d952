// The publisher's cycle under a burst of translated lines, and what the
// translator and publisher threads cost while nothing happens.
#include <benchmark/benchmark.h>

#include <atomic>
#include <pthread.h>

#include <ctime>
#include <thread>

#include "core/engine/engine.h"
#include "core/engine/publisher.h"
#include "core/memory/lookup.h"

namespace quorin {
namespace {

constexpr int kAreas = 20;
constexpr int kBatch = 50;

std::string area_id(int i) { return "area_" + std::to_string(i); }

// A subtitle-sized line of one area; following areas get three lines.
ReadingResult line_result(int area, uint64_t job, bool follow, Clock::TimePoint seen_at) {
    TranslationMessage m;
    m.text_box = FrameBox{0.1, 0.04 * area, 0.6, 0.04};
    m.area = area_id(area);
    m.en = "Meet Lucia at the docks before midnight " + std::to_string(job);
    m.en_segments = {{"Meet ", std::nullopt}, {"Lucia", "#ff5c5c"}, {" at the docks", std::nullopt}};
    m.segments = {{"لوسیا", "#ff5c5c"}, {" را در اسکله ببین", std::nullopt}};
    if (follow) {
        for (auto* segs : {&m.en_segments, &m.segments}) {
            segs->push_back({"\n", std::nullopt});
            segs->push_back({"before midnight " + std::to_string(job % 3), std::nullopt});
            segs->push_back({"\n", std::nullopt});
            segs->push_back({"and come alone", std::nullopt});
        }
    }
    m.stats = "120 lines · ready 210 ms after the English · saved to memory";
    m.line_h = 0.035;
    m.at = 1'700'000'000'000 + job;
    return ReadingResult{ReadingResult::Line{std::move(m), seen_at, job, follow, follow}};
}

// One cycle over a batch of 50 lines spread over 20 areas that all show a line:
// each area's newest replaces its shown one (20 shows). Argument: lines follow
// (slot matching on three lines) or not.
void BM_PublisherCycle(benchmark::State& state) {
    const bool follow = state.range(0) != 0;
    auto live = make_live_state();
    size_t events = 0;
    Publisher publisher([&](std::string_view, const EventPayload&) { ++events; }, live);
    Clock::TimePoint now{std::chrono::seconds(1000)};
    uint64_t job = 0;
    auto batch = [&] {
        std::vector<ReadingResult> b;
        b.reserve(kBatch);
        for (int i = 0; i < kBatch; ++i) b.push_back(line_result(i % kAreas, ++job, follow, now));
        return b;
    };
    publisher.cycle(batch(), now);
    for (auto _ : state) {
        state.PauseTiming();
        now += std::chrono::milliseconds(40);
        std::vector<ReadingResult> b = batch();
        state.ResumeTiming();
        publisher.cycle(std::move(b), now);
    }
    state.SetLabel(follow ? "3-line following areas" : "one-line areas");
    state.counters["events_per_cycle"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PublisherCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The decision pass alone: 20 areas show a line, nothing arrives.
void BM_PublisherIdleCycle(benchmark::State& state) {
    auto live = make_live_state();
    Publisher publisher([](std::string_view, const EventPayload&) {}, live);
    Clock::TimePoint now{std::chrono::seconds(1000)};
    std::vector<ReadingResult> first;
    for (int i = 0; i < kAreas; ++i) first.push_back(line_result(i, static_cast<uint64_t>(i + 1), false, now));
    publisher.cycle(std::move(first), now);
    for (auto _ : state) {
        now += std::chrono::milliseconds(40);
        publisher.cycle({}, now);
    }
}
BENCHMARK(BM_PublisherIdleCycle)->Unit(benchmark::kMicrosecond);

// The system clock, counting its readings: with no job, the publisher reads it
// once per cycle and the translator not at all.
class CountingClock final : public Clock {
public:
    TimePoint now() const override {
        ++readings;
        return system_clock().now();
    }
    int64_t unix_ms() const override { return system_clock().unix_ms(); }
    void sleep_for(Duration d) override { system_clock().sleep_for(d); }
    mutable std::atomic<uint64_t> readings{0};
};

class NoServices final : public LineServices {
public:
    Result<std::vector<Segment>> translate_line_by_service(const Config&, std::string_view, const std::vector<ColourRun>&,
                                                           const std::vector<std::string>&,
                                                           const StatusCallback&) override {
        return make_error("unused");
    }
    std::vector<Segment> translate_pieces(const Config&, std::vector<Segment> s, const std::vector<ColourRun>&,
                                          const StatusCallback&) override {
        return s;
    }
    std::vector<Segment> tone_down_words(std::string_view, std::vector<Segment> s) override { return s; }
    bool keeps_line_tokens(std::string_view, std::string_view) override { return true; }
    void record_offline_seen(std::string_view) override {}
};

// CPU time the thread has used so far (its own clock: user and system time).
double thread_cpu_ms(std::thread& t) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Both threads started and left idle for two seconds: the CPU they burn
// (their own thread clocks) and how often the publisher wakes.
void BM_EngineThreadsIdle(benchmark::State& state) {
    CountingClock clock;
    std::vector<std::thread> threads;
    EngineHandles handles;
    handles.config = std::make_shared<Guarded<Config>>(default_config());
    handles.live = make_live_state();
    handles.memory = std::make_shared<Guarded<TranslationMemory>>(TranslationMemory{});
    handles.emit = [](std::string_view, const EventPayload&) {};
    EngineSeams seams;
    seams.clock = &clock;
    seams.spawn = [&](const char*, std::function<void()> body) {  // publisher first, then translator
        threads.emplace_back(std::move(body));
        return true;
    };
    seams.make_services = [](const EngineHandles&) -> std::unique_ptr<LineServices> {
        return std::make_unique<NoServices>();
    };
    std::optional<Result<Engine>> engine(Engine::create(handles, std::move(seams)));
    if (!*engine || threads.size() != 2) {
        state.SkipWithError("engine did not start");
        return;
    }
    constexpr auto kIdle = std::chrono::seconds(2);
    double publisher_ms = 0, translator_ms = 0;
    uint64_t cycles = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both threads waiting
        const uint64_t readings = clock.readings.load();
        const double p0 = thread_cpu_ms(threads[0]), t0 = thread_cpu_ms(threads[1]);
        std::this_thread::sleep_for(kIdle);
        publisher_ms = thread_cpu_ms(threads[0]) - p0;
        translator_ms = thread_cpu_ms(threads[1]) - t0;
        cycles = clock.readings.load() - readings;
    }
    engine.reset();  // both threads run out of senders and end
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(kIdle).count();
    state.counters["publisher_cpu_ms_per_s"] = publisher_ms / seconds;
    state.counters["translator_cpu_ms_per_s"] = translator_ms / seconds;
    state.counters["publisher_cycles_per_s"] = static_cast<double>(cycles) / seconds;
}
BENCHMARK(BM_EngineThreadsIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
