// Capture card and card sound figures: the cost of a sample that is not due
// (released unread) and the allocations of the audio callbacks once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/card_sound/card_sound_streams.h"
#include "app/device/device_reader.h"
#include "tests/cards/fake_cards.h"
#include "tests/cards/fake_sound.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Every allocation of this program is counted.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// GCC takes the pairing of a replaced operator new with free for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quorin {
namespace {

// A sample that is never looked at.
class IdleSample final : public CardSample {
public:
    Result<CardBufferView> lock() override { return make_error("read"); }
};

void BM_CardSampleNotDue(benchmark::State& state) {
    FakeClock clock;
    auto cards = std::make_shared<test::FakeCardSystem>();
    auto card = cards->add("Cam", test::mode(1920, 1080, 60, 1, CardSubtype::yuy2));
    // The test read, then one frame that is published: right after it nothing is due.
    card->reads = {test::FakeRead{std::nullopt, 0, std::vector<uint8_t>(16), std::nullopt},
                   test::FakeRead{std::nullopt, 0, std::vector<uint8_t>(1920 * 1080 * 2), std::nullopt}};
    auto hub = std::make_shared<FrameHub>(nullptr);
    hub->last_preview_request_ms.store(1);  // long ago: no previews
    DeviceReaderTiming timing;
    timing.clock = &clock;
    DeviceReader reader({"Cam", hub, cards, false}, timing);
    std::atomic<bool> stop{false};
    if (!reader.open(stop)) {
        state.SkipWithError("open failed");
        return;
    }
    if (!reader.read_once()) {
        state.SkipWithError("read failed");
        return;
    }
    IdleSample sample;
    for (auto _ : state) reader.handle_sample(sample);
    state.counters["frames"] = static_cast<double>(hub->frame_counter.load());
}
BENCHMARK(BM_CardSampleNotDue);

// The audio callbacks at 48 kHz stereo, 10 ms blocks, a 44.1 kHz card.
void BM_CardSoundCallbacks(benchmark::State& state) {
    test::FakeSoundHost host;
    host.inputs.push_back({"Card", SoundConfig{2, 44100, SoundFormat::I16}});
    host.output = SoundConfig{2, 48000, SoundFormat::F32};
    Result<CardSoundStreams> streams = open_card_sound_streams(host, "Card", 0.7f);
    if (!streams) {
        state.SkipWithError(streams.error().c_str());
        return;
    }
    const std::vector<int16_t> in(882, 1000);
    std::vector<float> out(960);
    auto& input = host.streams[0]->input;
    auto& output = host.streams[1]->output;
    for (int i = 0; i < 200; ++i) {  // warm-up: buffers and queue reach their working size
        input(in.data(), in.size());
        output(out.data(), out.size());
    }
    const uint64_t before = g_allocations.load();
    uint64_t calls = 0;
    for (auto _ : state) {
        input(in.data(), in.size());
        output(out.data(), out.size());
        ++calls;
    }
    state.counters["allocations_after_warmup"] = static_cast<double>(g_allocations.load() - before);
    state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_CardSoundCallbacks);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
