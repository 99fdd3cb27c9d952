// A snapshot of a 4K picture without the text recognition: mask, the result's
// JPEG, grouping, colours, then the local look-up or the request's JPEG and the
// Velkor route, on a menu-like picture of 16 blocks.
#include <benchmark/benchmark.h>

#include "core/config/config.h"
#include "core/snapshot/pipeline.h"
#include "tests/support/fake_http_server.h"

namespace quorin {
namespace {

constexpr uint32_t kW = 3840, kH = 2160;

// A dark scene with a gradient and light strokes where the words are.
struct Scene {
    Frame picture;
    std::vector<OcrWord> words;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene out;
        out.picture.width = kW;
        out.picture.height = kH;
        out.picture.pixels.resize(static_cast<size_t>(kW) * kH * 4);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* p = &out.picture.pixels[(static_cast<size_t>(y) * kW + x) * 4];
                p[0] = static_cast<uint8_t>(20 + x * 40 / kW);
                p[1] = static_cast<uint8_t>(30 + y * 40 / kH);
                p[2] = 60;
                p[3] = 255;
            }
        const char* texts[] = {"Resume", "game", "Load", "saved", "progress", "Settings", "and", "controls"};
        for (uint32_t b = 0; b < 16; ++b) {
            const uint32_t bx = 200 + (b % 2) * 1800, by = 150 + (b / 2) * 240;
            for (uint32_t line = 0; line < 2; ++line)
                for (uint32_t w = 0; w < 4; ++w) {
                    OcrWord word{texts[(b + line + w) % 8], bx + w * 260, by + line * 70, 220, 52, 0, 1.0};
                    for (uint32_t y = word.y; y < word.y + word.h; ++y)
                        for (uint32_t x = word.x; x < word.x + word.w; x += 6)
                            for (uint32_t k = 0; k < 3; ++k)
                                out.picture.pixels[(static_cast<size_t>(y) * kW + x) * 4 + k] = 235;
                    out.words.push_back(std::move(word));
                }
        }
        return out;
    }();
    return s;
}

class NoRecogniser final : public TextRecognizer {
public:
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
        return std::vector<EngineWord>{};
    }
    uint32_t max_image_dimension() override { return kFallbackMaxImageDimension; }
};

// arg 0: the local path; 1: the Velkor route on a loopback fake (the request's
// picture is encoded too; the fake answers at once).
void BM_Snapshot4kWithoutRecognition(benchmark::State& state) {
    const Scene& s = scene();
    const std::vector<PrivateRect> rects = {{0.7, 0.05, 0.2, 0.04}};
    const bool velkor = state.range(0) == 1;
    test::FakeHttpServer server;
    Json lines = Json::object();
    for (int i = 1; i <= 16; ++i) lines[std::to_string(i)] = "ترجمه";
    server.on("POST", "/snap", test::FakeReply::json(200, Json{{"lines", lines}}.dump()));
    Endpoints table;
    table.set("velkor_webapp", server.url());
    TranslatorDeps deps;
    deps.endpoints = &table;
    TranslatorState translator = new_translator_state({}, deps);
    size_t blocks = 0;
    for (auto _ : state) {
        SnapshotEnv env;
        env.settings = default_config();
        env.settings.snap_service = velkor ? "velkor" : "local";
        env.settings.libre_key = "tok";
        env.settings.target_lang = "fa";
        env.translator = &translator;
        env.lookup = [](std::string_view) { return std::optional<std::vector<Segment>>({{"ترجمه", std::nullopt}}); };
        env.make_recognizer = [] { return Result<TextRecognizerHandle>(std::make_unique<NoRecogniser>()); };
        env.read_words = [&](TextRecognizer&, const RgbaImage&) { return Result<std::vector<OcrWord>>(s.words); };
        Result<SnapshotResult> r = run_snapshot_pipeline(s.picture, rects, std::move(env), "bench");
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        blocks = r->blocks.size();
        benchmark::DoNotOptimize(r->image.data());
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_Snapshot4kWithoutRecognition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request picture the services get (1568 wide, quality 85), on its own.
void BM_SnapshotRequestJpeg4k(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) benchmark::DoNotOptimize(encode_picture_jpeg(frame_view(s.picture), 1568, 85));
}
BENCHMARK(BM_SnapshotRequestJpeg4k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorin



BENCHMARK_MAIN();
