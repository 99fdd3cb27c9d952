/*
 * Serves the home-network pages from one loop that alternates a pass with a pause. A pass copies
 * the settings, brings the listening socket in line with them, then hands the waiting connections
 * to workers, where each request goes through the routers until one answers. The loop thread alone
 * touches the listener, while the shared live state carries its flags and last error to the rest
 * of the program. The pause must follow its pass, because it looks at how many connections that
 * pass took.
 */
#include "app/lan/lan_page_server.h"

#include <poll.h>

#include <thread>

#include "app/state/data_folders.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kIdlePause{500};
constexpr milliseconds kAcceptPause{60};
constexpr milliseconds kBusyPause{5};

}  // namespace

// A function-local static, so the loop that admits connections and other callers share one count.
std::atomic<size_t>& lan_connection_count() {
    static std::atomic<size_t> count{0};
    return count;
}

// Runs on a worker thread. When no admitted request comes back there is nothing left to route, so
// the routers and the 404 are skipped.
void handle_lan_connection(const LanServerDeps& deps, Socket s) {
    std::optional<HttpServerRequest> req = read_admitted_request(s, deps.limits, host_header_allowed);
    if (!req) return;
    for (const LanRouter& route : deps.routers)
        if (route(*req, s)) return;
    send_http_reply(s, "404 Not Found", "text/plain", "not found");
}

std::chrono::milliseconds LanServerLoop::pass() {
    LiveState& live = *deps_->live;
    // The two values are copied out so that the socket work below runs outside the config
    // callback. live_paused is set here, before the on/off check, so it follows the setting even
    // while the page is off.
    const auto [wanted, port] = deps_->config->with([&](const Config& c) {
        live.live_paused = !c.live_translations;
        return std::pair{c.lan_page, c.lan_port};
    });
    if (!wanted) {
        listener_.close();
        live.lan_page_listening = false;
        return kIdlePause;
    }
    // Compares with the setting, not the bound port: for setting 0 the system picks a port, and
    // comparing that one would reopen the listener on every pass.
    if (!listener_.is_open() || port != wanted_port_) {
        Result<Socket> opened = listen_tcp(deps_->listen_address, port);
        // A moved listener closes after the attempt, whether or not it succeeded.
        listener_.close();
        if (!opened) {
            live.lan_error.with([&](std::optional<std::string>& e) {
                e = "port " + std::to_string(port) + ": " + opened.error();
            });
            live.lan_page_listening = false;
            return kIdlePause;
        }
        (void)set_non_blocking(*opened, true);
        live.lan_error.with([](std::optional<std::string>& e) { e.reset(); });
        listener_ = std::move(*opened);
        // Reached only after a successful open. A failed one leaves the listener closed, so the
        // next pass tries again after 500 ms.
        wanted_port_ = port;
    }
    live.lan_page_listening = true;
    // Ends because the listener is non-blocking: accepting fails once the queue is empty. Three
    // waiting connections leave accepted_ at 3.
    for (accepted_ = 0;; ++accepted_) {
        Result<Socket> c = accept_connection(listener_);
        if (!c) break;  // none waiting, or an accept error
        (void)set_non_blocking(*c, false);
        (void)workers_.admit(lan_connection_count(), kMaxLanConnections, std::move(*c),
                             [deps = deps_](Socket s) { handle_lan_connection(*deps, std::move(s)); });
    }
    return kAcceptPause;
}

std::optional<uint16_t> LanServerLoop::listening_port() const {
    if (!listener_.is_open()) return std::nullopt;
    return local_port(listener_);
}

void LanServerLoop::pause(std::chrono::milliseconds d) const {
    if (!listener_.is_open()) {
        std::this_thread::sleep_for(d);
        return;
    }
    // A connection that stays waiting although the last phase took none (no
    // descriptors left) would wake the poll at once, again and again.
    pollfd p{listener_.fd(), POLLIN, 0};
    // A zero timeout only asks whether something is waiting. With d at 60 ms this branch sleeps 5
    // ms.
    if (accepted_ == 0 && ::poll(&p, 1, 0) > 0) {
        std::this_thread::sleep_for(std::min(d, kBusyPause));
        return;
    }
    (void)::poll(&p, 1, static_cast<int>(d.count()));
}

LanRouter lan_page_router(LanPageContext ctx) {
    return [ctx = std::move(ctx)](const HttpServerRequest& req, Socket& s) {
        return route_lan_page_request(ctx, req, s, send_page_asset);
    };
}

LanRouter tv_router(std::shared_ptr<Guarded<Config>> config, std::shared_ptr<LiveState> live) {
    TvRouteContext ctx{std::move(config), std::move(live), send_page_asset};
    return [ctx = std::move(ctx)](const HttpServerRequest& req, Socket& s) { return route_tv_request(ctx, req, s); };
}

void run_lan_page_server(AppHandle app, ConfigHandle config, HubHandle hub, LanSnapshotCallable snapshot,
                         EventEmitter emitter) {
    const DataPaths paths = data_paths();
    LanPageContext ctx;
    ctx.config_path = paths.config_path;
    ctx.data_dir = paths.data_dir;
    ctx.config = config;
    ctx.live = hub->live;
    ctx.emit = [emitter](std::string_view name, const EventPayload& payload) { emitter.emit(name, payload); };
    ctx.announce_config = [app](const Config& c) { (void)announce_settings(*app, c); };
    ctx.snapshot_callback = std::move(snapshot);

    auto deps = std::make_shared<LanServerDeps>();
    deps->config = std::move(config);
    deps->live = hub->live;
    // Uses deps->config because the config parameter was moved from just above.
    deps->routers.push_back(tv_router(deps->config, hub->live));
    deps->routers.push_back(lan_page_router(std::move(ctx)));
    LanServerLoop loop(std::move(deps));
    for (;;) loop.pause(loop.pass());
}

}  // namespace quorin
