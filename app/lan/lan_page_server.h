#pragma once
// The home-network page server's thread: while `lan_page` is on it listens on
// every IPv4 interface at `lan_port` for the phones, tablets and TVs of the home
// network, each connection served on a worker thread (at most 64 open), and keeps the
// live state's flags: listening, the last start failure, paused.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/events/emitter.h"
#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "core/lan_page/lan_routes.h"
#include "core/net/http_server.h"
#include "core/net/page_server.h"
#include "core/net/socket.h"
#include "core/tv/tv_routes.h"

namespace quorin {

inline constexpr size_t kMaxLanConnections = 64;

// The open connections of this server (the OBS page server counts its own).
std::atomic<size_t>& lan_connection_count();

// One set of routes: true when it answered the request (taking the connection).
// The routers are asked in order; none answering gives 404 "not found".
using LanRouter = std::function<bool(const HttpServerRequest& req, Socket& connection)>;

struct LanServerDeps {
    std::shared_ptr<Guarded<Config>> config;
    std::shared_ptr<LiveState> live;
    std::vector<LanRouter> routers;
    std::string listen_address = "0.0.0.0";  // tests listen on loopback
    HttpReadLimits limits;
};

// Reads the request, applies the Host rule, asks the routers; closes the connection.
void handle_lan_connection(const LanServerDeps& deps, Socket connection);

// The server loop one pass at a time, so tests can drive it.
class LanServerLoop {
public:
    explicit LanServerLoop(std::shared_ptr<const LanServerDeps> deps) : deps_(std::move(deps)) {}
    // Follows the settings, opens, moves or closes the listener, takes the waiting
    // connections; answers how long to pause before the next pass.
    std::chrono::milliseconds pass();
    std::optional<uint16_t> listening_port() const;  // the bound port while listening
    // The pause between passes; while listening it ends early when a connection
    // arrives, so a request is not kept waiting for the rest of it.
    void pause(std::chrono::milliseconds d) const;

private:
    std::shared_ptr<const LanServerDeps> deps_;
    ConnectionWorkers workers_{kMaxLanConnections, "lan-page"};
    Socket listener_;
    uint16_t wanted_port_ = 0;  // the setting the listener was opened for
    size_t accepted_ = 0;       // connections the last accept phase took
};

// The routes of the live page for the given context, answering files through send_page_asset.
LanRouter lan_page_router(LanPageContext ctx);
// The TV routes (page, state long poll, forget, offers); asked before the live page's.
LanRouter tv_router(std::shared_ptr<Guarded<Config>> config, std::shared_ptr<LiveState> live);

// Thread body for the life of the process.
void run_lan_page_server(AppHandle app, ConfigHandle config, HubHandle hub, LanSnapshotCallable snapshot,
                         EventEmitter emitter);

}  // namespace quorin
