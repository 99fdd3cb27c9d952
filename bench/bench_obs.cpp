// OBS outputs: the page server under load (wrk against /state), how soon a
// published preview reaches a waiting long poll, and the decoding of a 1080p
// OBS screenshot (base64 text to RGBA).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "app/obs/obs_messages.h"
#include "bench/wrk_run.h"
#include "app/obs_page/obs_page_server.h"
#include "core/base/base64.h"
#include "core/base/image.h"
#include "core/live/live_state.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

struct Served {
    std::shared_ptr<Guarded<Config>> config = std::make_shared<Guarded<Config>>();
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(make_live_state());
    std::unique_ptr<ObsPageServer> server;
    Served() {
        ObsPageDeps deps;
        deps.config = config;
        deps.hub = hub;
        server = std::move(ObsPageServer::start(std::move(deps), 0).value());
    }
};

// wrk -c32 against /state with a realistic live state (the settings' areas, nothing shown).
void BM_WrkStateRoute(benchmark::State& state) {
    Served s;
    set_capture_status(*s.hub, "Capturing OBS source \"Game\" (1920×1080, 21 ms per frame)");
    const std::string url = "http://127.0.0.1:" + std::to_string(s.server->port()) + "/state";
    for (auto _ : state) {
        bench::run_wrk(state, {"wrk", "-t4", "-c32", "-d5s", "--latency", url});
    }
    state.counters["state_bytes"] = static_cast<double>(obs_page_state_json(*s.config, *s.hub).size());
}
BENCHMARK(BM_WrkStateRoute)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A long poll is waiting (it has stamped its request); the picture is published
// at a random point of its 3 ms check; time until the answer's first byte.
void BM_PublishToLongPollFirstByte(benchmark::State& state) {
    Served s;
    const std::string jpeg(60'000, 'j');
    std::vector<double> ms;
    uint32_t rnd = 12345;
    for (auto _ : state) {
        const uint64_t after = s.hub->page_frame_counter.load();
        s.hub->last_preview_request_ms = 0;
        Socket c = connect_tcp("127.0.0.1", s.server->port()).value();
        const std::string req = "GET /preview?after=" + std::to_string(after) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(s.server->port()) + "\r\n\r\n";
        (void)write_all(c, req);
        while (s.hub->last_preview_request_ms.load() == 0) std::this_thread::yield();
        rnd = rnd * 1664525u + 1013904223u;
        std::this_thread::sleep_for(std::chrono::microseconds(rnd % 3000));
        const auto t0 = std::chrono::steady_clock::now();
        publish_jpeg_frame(*s.hub, jpeg);
        char byte;
        (void)::recv(c.fd(), &byte, 1, 0);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        std::string rest(65536, '\0');
        while (::recv(c.fd(), rest.data(), rest.size(), 0) > 0) {
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["max_ms"] = ms.back();
    }
}
BENCHMARK(BM_PublishToLongPollFirstByte)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// Something like a game frame: gradients, bands of text-like strokes and noise,
// so the JPEG has a realistic size.
RgbaImage game_like_picture(int w, int h) {
    RgbaImage img(w, h);
    uint32_t x = 2463534242u;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const uint8_t n = static_cast<uint8_t>(x & 31);
            const bool stroke = (y / 24) % 6 == 5 && ((i / 3) ^ (y / 2)) % 5 == 0;
            img.set(i, y,
                    stroke ? Rgba{240, 240, 240, 255}
                           : Rgba{static_cast<uint8_t>(i * 200 / w + n), static_cast<uint8_t>(y * 180 / h + n),
                                  static_cast<uint8_t>(90 + n), 255});
        }
    return img;
}

const Json& full_screenshot_answer() {
    static const Json answer = [] {
        const std::string jpeg = encode_jpeg(game_like_picture(1920, 1080), 95).value();
        return Json{{"imageData", "data:image/jpeg;base64," + base64_encode(jpeg)}};
    }();
    return answer;
}

// What the frame thread does with every answer: base64 to JPEG bytes, JPEG to RGBA.
void BM_DecodeFullScreenshot1080p(benchmark::State& state) {
    const Json& answer = full_screenshot_answer();
    for (auto _ : state) {
        Result<std::string> jpeg = obs_image_bytes(answer);
        Result<ObsPicture> picture = obs_picture_from_jpeg(*jpeg, "Game");
        benchmark::DoNotOptimize(picture->rgba.data());
    }
    state.counters["base64_bytes"] = static_cast<double>(answer["imageData"].get_ref<const std::string&>().size());
}
BENCHMARK(BM_DecodeFullScreenshot1080p)->Unit(benchmark::kMillisecond);

void BM_Base64Only1080p(benchmark::State& state) {
    const Json& answer = full_screenshot_answer();
    for (auto _ : state) benchmark::DoNotOptimize(obs_image_bytes(answer)->size());
}
BENCHMARK(BM_Base64Only1080p)->Unit(benchmark::kMillisecond);

// The same answer as OBS sends it, JSON parse included.
void BM_ParseAndDecodeFullScreenshot1080p(benchmark::State& state) {
    const std::string text = dump_compact(
        Json{{"op", 7}, {"d", {{"requestId", "1"}, {"requestStatus", {{"result", true}, {"code", 100}}},
                               {"responseData", full_screenshot_answer()}}}});
    for (auto _ : state) {
        Json message = Json::parse(text);
        std::optional<Result<Json>> r = obs_response_for(*obs_message_data(message, obs_op::request_response), "1");
        Result<std::string> jpeg = obs_image_bytes(r->value());
        Result<ObsPicture> picture = obs_picture_from_jpeg(*jpeg, "Game");
        benchmark::DoNotOptimize(picture->rgba.data());
    }
}
BENCHMARK(BM_ParseAndDecodeFullScreenshot1080p)->Unit(benchmark::kMillisecond);

void BM_StateDocument(benchmark::State& state) {
    Served s;
    for (auto _ : state) benchmark::DoNotOptimize(obs_page_state_json(*s.config, *s.hub).size());
}
BENCHMARK(BM_StateDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
