// The home-network page server under load: wrk -c64 polling /live.json?after=0
// with a full line list of 200 lines, as 64 phones that just opened the page.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "app/lan/lan_page_server.h"
#include "bench/wrk_run.h"
#include "core/lan_page/lan_routes.h"

namespace quorin {
namespace {

// The settings and a full line list of 200 subtitle lines with a speaker's colour.
LanPageContext full_page() {
    auto config = std::make_shared<Guarded<Config>>();
    config->with([](Config& c) {
        c.lan_page = true;
        c.lan_port = 0;
    });
    auto live = make_live_state();
    const std::optional<std::string> none;
    for (uint64_t at = 1; at <= 200; ++at)
        push_live_line(*live, "subtitles", "Franklin: Where are you going with that car?", {},
                       {{"فرانکلین", std::string("name:#4fc3f7")}, {": با آن ماشین کجا می‌روی؟", none}}, at * 1000);
    live->page_lang.with([](Json& v) { v = Json{{"code", "fa"}, {"rtl", true}}; });
    LanPageContext ctx;
    ctx.config = config;
    ctx.live = live;
    return ctx;
}

// One "/live.json?after=0" document built, without the network, while the
// line list stays as it is (the lines' text is written once and kept).
void BM_LiveJsonDocument(benchmark::State& state) {
    static const LanPageContext ctx = full_page();
    for (auto _ : state) benchmark::DoNotOptimize(lan_live_json(ctx, 0));
}
BENCHMARK(BM_LiveJsonDocument)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8)->UseRealTime();

// The same with every line written afresh, as after each change of the list.
void BM_LiveJsonDocumentWrittenAfresh(benchmark::State& state) {
    static const LanPageContext ctx = [] {
        LanPageContext c = full_page();
        c.lines_text = nullptr;
        return c;
    }();
    for (auto _ : state) benchmark::DoNotOptimize(lan_live_json(ctx, 0));
}
BENCHMARK(BM_LiveJsonDocumentWrittenAfresh)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8)->UseRealTime();

// wrk -c64 against the running server: "/live.json?after=0" with the full list,
// and, as the floor of the connection path, "/nothing" (404 "not found").
void wrk_against_server(benchmark::State& state, const std::string& target) {
    const LanPageContext ctx = full_page();
    const auto& config = ctx.config;
    const auto& live = ctx.live;
    auto deps = std::make_shared<LanServerDeps>();
    deps->config = config;
    deps->live = live;
    deps->listen_address = "127.0.0.1";
    deps->routers.push_back(lan_page_router(ctx));
    LanServerLoop loop(deps);
    (void)loop.pass();
    const uint16_t port = loop.listening_port().value();
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop.load()) loop.pause(loop.pass());
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
    for (auto _ : state) bench::run_wrk(state, {"wrk", "-t4", "-c64", "-d5s", "--latency", url});
    if (target.starts_with("/live.json")) state.counters["answer_bytes"] = static_cast<double>(lan_live_json(ctx, 0).size());
    stop = true;
    driver.join();
}

void BM_WrkLiveJson(benchmark::State& state) { wrk_against_server(state, "/live.json?after=0"); }
BENCHMARK(BM_WrkLiveJson)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WrkNotFound(benchmark::State& state) { wrk_against_server(state, "/nothing"); }
BENCHMARK(BM_WrkNotFound)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floors under both: wrk against the least a server can do on this
// machine, one thread that accepts, takes what the request sent in one read,
// writes a fixed answer and closes, with no request parsed and no thread
// hand-over: the 404 and the same bytes as the full "/live.json".
void wrk_against_bare_answer(benchmark::State& state, const std::string& status, const std::string& body) {
    Socket listener = std::move(listen_tcp("127.0.0.1", 0).value());
    const uint16_t port = local_port(listener);
    std::thread server([&] {
        const std::string reply = http_reply_head(status, "application/json; charset=utf-8", body.size()) + body;
        for (;;) {
            Result<Socket> c = accept_connection(listener);
            if (!c) return;  // shut down
            char request[4096];
            (void)::recv(c->fd(), request, sizeof request, 0);
            (void)write_all(*c, reply);
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.json?after=0";
    for (auto _ : state) bench::run_wrk(state, {"wrk", "-t4", "-c64", "-d5s", "--latency", url});
    shutdown_listener(listener);
    server.join();
}

void BM_WrkBareNotFound(benchmark::State& state) { wrk_against_bare_answer(state, "404 Not Found", "not found"); }
BENCHMARK(BM_WrkBareNotFound)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WrkBareLiveJson(benchmark::State& state) {
    wrk_against_bare_answer(state, "200 OK", lan_live_json(full_page(), 0));
}
BENCHMARK(BM_WrkBareLiveJson)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
