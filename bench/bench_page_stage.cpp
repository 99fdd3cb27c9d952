// The engine step as a player runs it, with the game-page stage and the
// built-in page script, while no page is on screen (the usual case while a
// game is played): one 1080p step with the stage against the same step
// without it, over a bright scene, noise and a dark scene, for the default
// three read areas and for eight, over a picture that changes in every pixel
// at every step, one where only the subtitle band changes (as while a game is
// played: a new line over a still scene) or one that stays the same. The recogniser answers at once, so the
// figures are the program's and the script's own work. A changing picture
// comes from a ring of more pictures than any of the program's memories of
// past reads holds, and an unchanged one is another object with the same
// pixels at every step (two copies in turn), as a capture hands it over: every
// frame is made from B,G,R,X rows by the capture's own conversion, which
// prints its rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/subtitle_band.h"
#include "core/config/config.h"
#include "core/engine/engine_step.h"
#include "core/engine/page_stage.h"
#include "core/frames/conversions.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// Answers at once: no words (the read areas then try their third
// preparation, as for a picture without text), or one line in every picture
// (the first two passes agree, as over a clean subtitle).
class InstantRecognizer final : public TextRecognizer {
public:
    explicit InstantRecognizer(bool reads_a_line) : reads_a_line_(reads_a_line) {}
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
        if (!reads_a_line_) return std::vector<EngineWord>{};
        std::vector<EngineWord> line;
        double x = 10;
        for (const char* w : {"Meet", "me", "at", "the", "docks."}) {
            const double width = 14.0 * std::strlen(w);
            line.push_back(EngineWord{w, x, 20, width, 24, 0});
            x += width + 12;
        }
        return line;
    }
    // Takes the grey passes as they come, as the real engine does.
    Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                         uint32_t height) override {
        return recognize_words(grey, width, height);
    }
    uint32_t max_image_dimension() override { return 2600; }

private:
    bool reads_a_line_;
};

// The B,G,R,X rows a window capture reads. kind 0: a smooth bright scene
// reaching near-white; 1: noise; 2: a smooth dark scene. `seq` moves the
// smooth scenes by a pixel and reseeds the noise.
std::vector<uint8_t> screen_rows(int64_t kind, uint64_t seq) {
    const bool noisy = kind == 1;
    const uint32_t span = kind == 2 ? 100 : 200;
    std::vector<uint8_t> rows(size_t{1920} * 1080 * 4);
    std::mt19937 rng(static_cast<uint32_t>(seq));
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            uint8_t* p = &rows[(size_t{y} * 1920 + x) * 4];
            const uint8_t base = static_cast<uint8_t>(((x + seq) / 8 + y / 6 + (x + seq) % 8 / 4) % span + 30);
            for (int c = 0; c < 3; ++c)
                p[2 - c] = noisy ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(base + c * 10);
            p[3] = 0;
        }
    return rows;
}

// The frame a capture makes of those rows.
std::shared_ptr<const Frame> captured(const std::vector<uint8_t>& rows, uint64_t seq) {
    return std::make_shared<const Frame>(
        frame_of(frame_pixels_from_rows(rows.data(), 1920 * 4, 1920, 1080, RowForm::bgrx), seq));
}

// range(0): with the stage; range(1): the picture's kind; range(2): read
// areas (3, the default ones, or 8); range(3): the picture changes (1: every
// pixel, 2: the subtitle band only, 0: not at all); range(4): the recogniser
// reads a line.
void BM_PageStageNoPage1080p(benchmark::State& state) {
    test::TempDir tmp;
    FakeClock clock;
    Config settings = default_config();
    settings.target_lang = "fa";
    if (state.range(2) == 8) {
        settings.areas.clear();
        for (int i = 0; i < 8; ++i) {
            Area a;
            a.id = "area" + std::to_string(i);
            a.x = 0.05, a.y = 0.05 + i * 0.11, a.w = 0.6, a.h = 0.09;
            settings.areas.push_back(a);
        }
    }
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
    InstantRecognizer ocr(state.range(4) != 0);
    const bool changing = state.range(3) != 0, band_only = state.range(3) == 2;
    const size_t ring = changing ? 8 : 2;
    std::vector<std::shared_ptr<const Frame>> frames;
    const std::vector<uint8_t> still = screen_rows(state.range(1), 1);
    for (size_t i = 0; i < ring; ++i) {
        if (!changing) frames.push_back(captured(still, i + 1));
        else if (band_only)
            frames.push_back(captured(bench::with_subtitle_band(still, screen_rows(state.range(1), i + 2)), i + 1));
        else frames.push_back(captured(screen_rows(state.range(1), i + 1), i + 1));
    }
    step.tick_shared(frames[0], &ocr);  // loads the script
    size_t n = 0, drains = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(step.tick_shared(frames[++n % ring], &ocr));
        clock.advance_ms(33);
        if (++drains % 64 == 0) {
            jobs.second->drain();
            results.second->drain();
        }
    }
    if (step.page_shown()) state.SkipWithError("a page was found on the picture");
    static const char* kinds[] = {"bright", "noise", "dark"};
    state.SetLabel(std::string(kinds[state.range(1)]) + ", " + std::to_string(state.range(2)) + " areas, " +
                   (band_only ? "subtitle band changing" : changing ? "picture changing" : "picture unchanged") +
                   (state.range(4) ? ", a line read" : ", no words") +
                   (state.range(0) ? ", with the page stage" : ""));
}
BENCHMARK(BM_PageStageNoPage1080p)
    ->ArgNames({"stage", "picture", "areas", "changing", "line"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {3, 8}, {1, 2, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
