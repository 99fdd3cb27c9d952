// Figures of the shared helpers: picture codecs, hashing, one HTTP round trip.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/base/crypto.h"
#include "core/base/http_client.h"
#include "core/base/image.h"
#include "tests/support/fake_http_server.h"

namespace quorin {
namespace {

// A 1920x1080 frame with gradients, flat panels and noisy texture, so the
// codecs see something closer to a game than a flat colour.
const RgbaImage& game_frame() {
    static const RgbaImage img = [] {
        RgbaImage im(1920, 1080);
        uint32_t seed = 12345;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                auto noise = static_cast<uint8_t>(seed >> 27);
                im.set(x, y, {static_cast<uint8_t>(x * 255 / 1919), static_cast<uint8_t>(y * 255 / 1079),
                              static_cast<uint8_t>(((x / 64 + y / 64) % 2) * 96 + noise), 255});
            }
        im.fill_rect({100, 800, 1720, 200}, {20, 20, 30, 255});  // a subtitle panel
        return im;
    }();
    return img;
}

void BM_EncodePng1080p(benchmark::State& state) {
    const RgbaImage& img = game_frame();
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = encode_png(img);
        bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng1080p)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg1080p(benchmark::State& state) {
    const RgbaImage& img = game_frame();
    size_t bytes = 0;
    for (auto _ : state) {
        auto jpg = encode_jpeg(img, 85);
        bytes = jpg->size();
        benchmark::DoNotOptimize(jpg);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeJpeg1080p)->Unit(benchmark::kMillisecond);

void BM_Sha256OneMiB(benchmark::State& state) {
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(sha256(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Sha256OneMiB)->Unit(benchmark::kMicrosecond);

// One POST with a small JSON body and reply over loopback, on a kept connection.
void BM_HttpRoundTripLoopback(benchmark::State& state) {
    test::FakeHttpServer server({.keep_alive = true});
    server.on("POST", "/v2/translate", test::FakeReply::json(200, R"({"translations":[{"text":"سلام"}]})"));
    HttpClient client;
    const auto req = HttpRequest::post_json(server.url() + "/v2/translate", R"({"text":["Hello"],"target_lang":"FA"})");
    for (auto _ : state) {
        auto r = client.send(req);
        if (!r) {
            state.SkipWithError(r.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(r->body);
    }
}
BENCHMARK(BM_HttpRoundTripLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
