// The engine step: eight read areas over a 50,000-line memory with a
// recogniser that answers at once (the step's own cost: crops, picture
// preparation, filters, memory questions), and one subtitle area read by the
// real Tesseract engine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>

#include "bench/subtitle_band.h"
#include "core/base/files.h"
#include "core/config/config.h"
#include "core/engine/engine_step.h"
#include "core/frames/conversions.h"
#include "core/memory/lookup.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// Answers by the height of the picture handed over, without looking at it.
class CannedRecognizer final : public TextRecognizer {
public:
    std::map<uint32_t, std::vector<EngineWord>> by_height;
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t height) override {
        auto it = by_height.find(height);
        return it == by_height.end() ? std::vector<EngineWord>{} : it->second;
    }
    // Takes the grey passes as they come, as the real engine does.
    Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t> grey, uint32_t width,
                                                         uint32_t height) override {
        return recognize_words(grey, width, height);
    }
    uint32_t max_image_dimension() override { return 2600; }
};

std::vector<EngineWord> words_of(const std::string& text) {
    std::vector<EngineWord> out;
    double x = 10;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string w = text.substr(start, end - start);
        out.push_back(EngineWord{w, x, 20, 14.0 * w.size(), 24, 0});
        x += 14.0 * w.size() + 12;
        start = end + 1;
    }
    return out;
}

TranslationMemory memory_of(size_t n) {
    static const char* vocabulary[] = {"where", "are", "you", "going", "tonight", "meet", "me", "at", "the", "docks",
                                       "find", "gold", "car", "police", "lose", "them", "now", "we", "have", "to",
                                       "leave", "before", "they", "come", "back", "with", "more", "men", "and", "guns",
                                       "call", "later", "boat", "harbour", "bridge", "money", "job", "crew", "boss",
                                       "quiet", "fast", "slow", "north", "south", "road", "city", "night", "day"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(vocabulary) - 1);
    TranslationMemory m;
    m.lang = "fa";
    while (m.entries.size() < n) {
        std::string line;
        for (int i = 0; i < 7; ++i) line += std::string(i ? " " : "") + vocabulary[pick(rng)];
        memory_put(m, memory_key(line), Entry{memory_key(line), "ترجمه", "deepl"});
    }
    return m;
}

// The frame a window capture makes of B,G,R,X rows, its rows printed.
Frame captured(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height) {
    return frame_of(frame_pixels_from_rows(rows.data(), size_t{width} * 4, width, height, RowForm::bgrx), 0);
}

struct StepBench {
    test::TempDir tmp;
    FakeClock clock;
    Config settings = default_config();
    LiveHandle live = make_live_state();
    std::shared_ptr<Guarded<TranslationMemory>> memory;
    std::pair<JobSender, JobReceiver> jobs = make_job_channel();
    std::pair<ResultSender, ResultReceiver> results = make_result_channel();
    HighlightMemory highlights;
    std::unique_ptr<EngineStep> step;

    explicit StepBench(TranslationMemory m) : memory(std::make_shared<Guarded<TranslationMemory>>(std::move(m))) {
        settings.target_lang = "fa";
    }
    void start() {
        StepSeams seams;
        seams.clock = &clock;
        seams.highlights = &highlights;
        step = std::make_unique<EngineStep>(
            StepLinks{std::make_shared<Guarded<Config>>(settings), live, memory, [](std::string_view, const EventPayload&) {},
                      jobs.first, results.first, make_latest_jobs(), tmp.path()},
            seams);
    }
    void drain() {
        jobs.second->drain();
        results.second->drain();
    }
};

// Eight areas, each reading its line every step; `known`: the memory knows the lines.
void BM_EngineStepEightAreas(benchmark::State& state) {
    const bool known = state.range(0) != 0;
    TranslationMemory m = memory_of(50000);
    StepBench b(std::move(m));
    CannedRecognizer ocr;
    const char* lines[] = {"Where are you going tonight?", "Meet me at the docks.", "Lose the police now.",
                           "Find the gold before they come back.", "Call me later tonight.", "We have to leave now.",
                           "The boss wants the money.", "Take the north road to the bridge."};
    for (int i = 0; i < 8; ++i) {
        Area a;
        a.id = "area" + std::to_string(i);
        a.x = 0.05;
        a.y = 0.05 + i * 0.11;
        a.w = 0.6;
        a.h = (60.0 + i) / 720;
        b.settings.areas.push_back(a);
        ocr.by_height[60 + i] = words_of(lines[i]);
        if (known) b.memory->with([&](TranslationMemory& mem) { memory_store(mem, lines[i], {Segment{"x", {}}}, "deepl"); });
    }
    b.start();
    // Two pictures that differ in every pixel, so that every step reads every area afresh.
    std::shared_ptr<const Frame> frames[2];
    for (int i = 0; i < 2; ++i)
        frames[i] = std::make_shared<const Frame>(
            captured(std::vector<uint8_t>(1280 * 720 * 4, static_cast<uint8_t>(i)), 1280, 720));
    for (int i = 0; i < 10; ++i) {  // the lines are shown: the steady state
        b.step->tick_shared(frames[i & 1], &ocr);
        b.clock.advance_ms(100);
    }
    b.drain();
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.step->tick_shared(frames[++n & 1], &ocr));
        b.clock.advance_ms(16);
    }
    b.drain();
    state.SetLabel(known ? "lines in the memory" : "lines not in the memory");
}
BENCHMARK(BM_EngineStepEightAreas)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A recogniser that reads one line in every picture, so the first two passes
// agree and the third is skipped, as for a clean subtitle.
class OneLineRecognizer final : public TextRecognizer {
public:
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
        return words_of("Meet me at the docks.");
    }
    Result<std::vector<EngineWord>> recognize_grey_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
        return words_of("Meet me at the docks.");
    }
    uint32_t max_image_dimension() override { return 2600; }
};

// A 1080p game picture as a window capture reads it (B,G,R,X rows): a dim
// gradient with noise, `seed` varying the noise.
std::vector<uint8_t> game_rows(uint32_t seed) {
    std::vector<uint8_t> rows(size_t{1920} * 1080 * 4);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            uint8_t* p = &rows[(static_cast<size_t>(y) * 1920 + x) * 4];
            const auto v = static_cast<uint8_t>((x + y) / 24 + (rng() & 15));
            p[2] = v, p[1] = static_cast<uint8_t>(v / 2), p[0] = static_cast<uint8_t>(v + 10), p[3] = 0;
        }
    return rows;
}

// Default areas (range 0 = 3) or eight areas; range 1: the picture changes in
// every step (1: each area read afresh; 2: only the subtitle band) or stays
// the same (0).
void BM_EngineStep1080p(benchmark::State& state) {
    const bool eight = state.range(0) == 8;
    const bool changing = state.range(1) != 0, band_only = state.range(1) == 2;
    StepBench b(memory_of(50000));
    if (eight) {
        b.settings.areas.clear();
        for (int i = 0; i < 8; ++i) {
            Area a;
            a.id = "area" + std::to_string(i);
            a.x = 0.05, a.y = 0.05 + i * 0.11, a.w = 0.6, a.h = 0.09;
            b.settings.areas.push_back(a);
        }
    }
    b.start();
    OneLineRecognizer ocr;
    // Changing: two pictures in turn; unchanged: two frames of the same picture
    // in turn, as a capture hands them over (shared, as the hub hands them on).
    const std::vector<uint8_t> first = game_rows(1);
    const std::vector<uint8_t> second =
        band_only ? bench::with_subtitle_band(first, game_rows(2)) : changing ? game_rows(2) : first;
    const std::shared_ptr<const Frame> frames[2] = {std::make_shared<const Frame>(captured(first, 1920, 1080)),
                                                    std::make_shared<const Frame>(captured(second, 1920, 1080))};
    size_t n = 0;
    for (int i = 0; i < 10; ++i) {
        b.step->tick_shared(frames[0], &ocr);
        b.clock.advance_ms(100);
    }
    b.drain();
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.step->tick_shared(frames[++n & 1], &ocr));
        b.clock.advance_ms(16);
        if ((n & 63) == 0) b.drain();
    }
    b.drain();
    state.SetLabel(std::to_string(b.settings.areas.size()) + " areas, " +
                   (band_only ? "subtitle band changing" : changing ? "picture changing" : "picture unchanged"));
}
BENCHMARK(BM_EngineStep1080p)->ArgNames({"areas", "changing"})->Args({3, 1})->Args({8, 1})->Args({3, 2})->Args({8, 2})
    ->Args({3, 0})->Args({8, 0})
    ->Unit(benchmark::kMicrosecond);

// The step's own part for the same eight areas: settling each area's reading
// against its shown line and the 50,000-line memory, without crops or pictures.
void BM_SettleEightAreas(benchmark::State& state) {
    StepBench b(memory_of(50000));
    const char* lines[] = {"Where are you going tonight?", "Meet me at the docks.", "Lose the police now.",
                           "Find the gold before they come back.", "Call me later tonight.", "We have to leave now.",
                           "The boss wants the money.", "Take the north road to the bridge."};
    std::vector<Area> areas(8);
    std::vector<AreaReadState> states(8);
    for (int i = 0; i < 8; ++i) areas[i].id = "area" + std::to_string(i);
    uint64_t counter = 0;
    TextSizeStore sizes;
    auto latest = make_latest_jobs();
    auto step = [&] {
        SettleLinks links{b.settings, 80, [](std::string_view, const EventPayload&) {}, *b.live, *b.memory, b.jobs.first,
                          b.results.first, *latest, counter, sizes, b.highlights};
        for (int i = 0; i < 8; ++i)
            settle_area_line(links, states[i],
                             AreaReading{.area = areas[i], .subtitle = false, .clear_floor = std::chrono::milliseconds(350),
                                         .line = lines[i], .lines = {}, .words = {}, .picture = {}, .sure = true,
                                         .box = std::nullopt, .frame_width = 1280, .frame_height = 720,
                                         .now = b.clock.now()});
    };
    for (int i = 0; i < 10; ++i) {
        step();
        b.clock.advance_ms(100);
    }
    b.drain();
    for (auto _ : state) {
        step();
        b.clock.advance_ms(16);
    }
    b.drain();
}
BENCHMARK(BM_SettleEightAreas)->Unit(benchmark::kMicrosecond);

// One subtitle area over a rendered two-line subtitle, read by Tesseract.
void BM_EngineStepTesseractSubtitle(benchmark::State& state) {
    auto ocr = new_tesseract_text_recognizer();
    if (!ocr) {
        state.SkipWithError(ocr.error().c_str());
        return;
    }
    auto bytes = read_file(test::source_path("tests/fixtures/ocr/subtitle_two_lines.png"));
    if (!bytes) {
        state.SkipWithError("fixture missing");
        return;
    }
    const RgbaImage strip = decode_png(*bytes).value();
    Frame frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.pixels.assign(1920 * 1080 * 4, 20);
    for (int y = 0; y < strip.height(); ++y)
        std::memcpy(&frame.pixels[(static_cast<size_t>(1080 - strip.height() + y) * 1920) * 4],
                    strip.data() + static_cast<size_t>(y) * strip.stride(), strip.stride());
    StepBench b(TranslationMemory{});
    b.memory->with([](TranslationMemory& m) { m.lang = "fa"; });
    Area a;
    a.id = "subtitles";
    a.x = 0, a.y = 0.75, a.w = 1, a.h = 0.25;
    b.settings.areas = {a};
    b.start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.step->tick(&frame, ocr->get()));
        b.clock.advance_ms(100);
        b.drain();
    }
}
BENCHMARK(BM_EngineStepTesseractSubtitle)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
