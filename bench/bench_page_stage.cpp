// The game-page stage of the engine step with the built-in page script while
// no page is on screen (the usual case while a game is played): one 1080p step
// with the stage against the same step without it, over a noisy picture and a
// smooth one. The recogniser answers at once, so the figures are the program's
// and the script's own work.
#include <benchmark/benchmark.h>

#include <random>

#include "core/config/config.h"
#include "core/engine/engine_step.h"
#include "core/engine/page_stage.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

class SilentRecognizer final : public TextRecognizer {
public:
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
        return std::vector<EngineWord>{};
    }
    uint32_t max_image_dimension() override { return 2600; }
};

// kind 0: a smooth picture reaching near-white; 1: noise; 2: a smooth dark scene.
std::shared_ptr<const Frame> picture(int64_t kind, uint64_t seq) {
    const bool noisy = kind == 1;
    const uint32_t span = kind == 2 ? 100 : 200;
    auto f = std::make_shared<Frame>();
    f->width = 1920;
    f->height = 1080;
    f->seq = seq;
    f->pixels.resize(size_t{1920} * 1080 * 4);
    std::mt19937 rng(static_cast<uint32_t>(seq));
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            uint8_t* p = &f->pixels[(size_t{y} * 1920 + x) * 4];
            const uint8_t base = static_cast<uint8_t>((x / 8 + y / 6) % span + 30);
            for (int c = 0; c < 3; ++c) p[c] = noisy ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(base + c * 10);
            p[3] = 255;
        }
    return f;
}

// range(0): with the stage; range(1): the picture's kind.
void BM_PageStageNoPage1080p(benchmark::State& state) {
    test::TempDir tmp;
    FakeClock clock;
    Config settings = default_config();
    settings.target_lang = "fa";
    StepSeams seams;
    seams.clock = &clock;
    HighlightMemory highlights;
    seams.highlights = &highlights;
    if (state.range(0)) seams.game_page_stage = make_game_page_stage();
    auto jobs = make_job_channel();
    auto results = make_result_channel();
    EngineStep step(StepLinks{std::make_shared<Guarded<Config>>(settings), make_live_state(),
                              std::make_shared<Guarded<TranslationMemory>>(), [](std::string_view, const EventPayload&) {},
                              jobs.first, results.first, make_latest_jobs(), tmp.path()},
                    seams);
    SilentRecognizer ocr;
    const std::shared_ptr<const Frame> frames[2] = {picture(state.range(1), 1), picture(state.range(1), 2)};
    step.tick_shared(frames[0], &ocr);  // loads the script
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(step.tick_shared(frames[++n & 1], &ocr));
        clock.advance_ms(33);
        if (n % 64 == 0) {
            jobs.second->drain();
            results.second->drain();
        }
    }
    if (step.page_shown()) state.SkipWithError("a page was found on the picture");
}
BENCHMARK(BM_PageStageNoPage1080p)
    ->ArgNames({"stage", "picture"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
