// Text recognition costs on the rendered subtitle fixtures, one thread:
// each preparation pass, each Tesseract call on a prepared picture, the
// text-line clean-up inside that call, and a whole best-pass reading with the
// number of engine calls it took.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <stdexcept>

#include "core/base/files.h"
#include "core/base/image.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/prepare.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "platform/tesseract/tesseract_words.h"
#include "platform/tesseract/text_ink.h"

namespace quorin {
namespace {

// Loads both pictures on the first call and keeps them for the process. The folder is derived from
// this source file's path, so the fixtures must still be there at run time. The index is not
// checked: only 0 and 1 are valid. A file that cannot be read throws.
const RgbaImage& strip(int which) {
    static const std::array<RgbaImage, 2> strips = [] {
        const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/ocr";
        auto load = [&](const char* name) {
            auto bytes = read_file(dir / name);
            if (!bytes) throw std::runtime_error(bytes.error());
            return decode_png(*bytes).value();
        };
        return std::array<RgbaImage, 2>{load("subtitle_busy.png"), load("subtitle_two_lines.png")};
    }();
    return strips[which];
}

// Follows the order of the pictures in strip(), so the two must be changed together.
const char* strip_name(int which) { return which == 0 ? "1280x200 subtitle" : "1920x300 two-line"; }

// One recognizer is created on first use and shared. The benchmarks fetch it before their timed
// loops, which keeps its start-up cost out of the results.
TextRecognizer& engine() {
    static TextRecognizerHandle e = [] {
        auto r = new_tesseract_text_recognizer();
        if (!r) throw std::runtime_error(r.error());
        return std::move(r.value());
    }();
    return *e;
}

// Passes each call on to the wrapped recognizer, which it does not own and which must outlive it.
// A call is counted before it is forwarded, so failed ones count too.
class CountingRecognizer final : public TextRecognizer {
public:
    explicit CountingRecognizer(TextRecognizer& inner) : inner_(inner) {}
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> px, uint32_t w, uint32_t h) override {
        ++calls;
        return inner_.recognize_words(px, w, h);
    }
    // Forwarded so that the reading works with the same size limit as it would with the engine
    // itself.
    uint32_t max_image_dimension() override { return inner_.max_image_dimension(); }
    int64_t calls = 0;

private:
    TextRecognizer& inner_;
};

void BM_PreparationPass(benchmark::State& state) {
    const RgbaImage& picture = strip(static_cast<int>(state.range(0)));
    // The cast is unchecked, so the mode numbers registered below must be valid PrepMode values.
    // Two strips by three modes give six runs.
    const auto mode = static_cast<PrepMode>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(prepare_picture(picture, mode, kFallbackMaxImageDimension));
    state.SetLabel(strip_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PreparationPass)
    ->ArgNames({"strip", "mode"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_TesseractCall(benchmark::State& state) {
    // Prepared once outside the loop, so that only recognition is timed.
    const PreparedPicture p = prepare_picture(strip(static_cast<int>(state.range(0))),
                                              static_cast<PrepMode>(state.range(1)), kFallbackMaxImageDimension);
    TextRecognizer& e = engine();
    for (auto _ : state) benchmark::DoNotOptimize(e.recognize_grey_words(p.grey, p.width, p.height));
    state.SetLabel(strip_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TesseractCall)
    ->ArgNames({"strip", "mode"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The share of a call spent finding text lines before Tesseract sees the picture.
void BM_TextInkCleanUp(benchmark::State& state) {
    const PreparedPicture p = prepare_picture(strip(static_cast<int>(state.range(0))), PrepMode::invert_max,
                                              kFallbackMaxImageDimension);
    for (auto _ : state)
        benchmark::DoNotOptimize(keep_text_ink(p.grey, static_cast<int>(p.width), static_cast<int>(p.height)));
    state.SetLabel(strip_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TextInkCleanUp)->ArgName("strip")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_BestPassReading(benchmark::State& state) {
    const RgbaImage& picture = strip(static_cast<int>(state.range(0)));
    // Made anew for each run of this function, since the library may run it several times while it
    // settles the iteration count.
    CountingRecognizer counting(engine());
    int64_t agreed = 0;
    for (auto _ : state) {
        auto r = read_words_best_pass(counting, picture);
        // A failed reading counts as not agreed, and the test of ok() comes first so that its
        // value is not touched.
        agreed += r.ok() && r->agreed;
        benchmark::DoNotOptimize(r);
    }
    // kAvgIterations divides the total by the iterations: 30 calls over 10 readings show as 3. The
    // agreed counter becomes a share from 0 to 1 in the same way.
    state.counters["engine_calls_per_read"] = benchmark::Counter(static_cast<double>(counting.calls),
                                                                 benchmark::Counter::kAvgIterations);
    state.counters["agreed"] = benchmark::Counter(static_cast<double>(agreed), benchmark::Counter::kAvgIterations);
    state.SetLabel(strip_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BestPassReading)->ArgName("strip")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
