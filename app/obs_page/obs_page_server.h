#pragma once
// The local page server for OBS Studio's browser source, on 127.0.0.1 only:
//   /, /obs        the browser-source page (obs.html)
//   /state         the live-state document with the capture status, frame and preview figures
//   /preview, /preview.jpg   the newest preview picture (JPEG or YUY2), long poll on ?after=<seq>
//   /preview.mjpg  the JPEG previews as a multipart stream
//   /<file>        the program's built-in page files
// One request per connection, served on a kept worker thread. Streams are counted apart from
// requests, so open streams never keep "/state" from an answer, and request
// headers must arrive within a short deadline, so slow peers cannot hold the
// request slots. Every long-poll request tells the picture producers that a page is looking.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/shell/shell.h"
#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/config/config.h"
#include "core/frames/frame_hub.h"
#include "core/net/http_server.h"

namespace quorin {

// Connections reading their request or answering one (long polls included).
inline constexpr size_t kMaxObsPageConnections = 64;
// Open "/preview.mjpg" streams; one more is answered 503.
inline constexpr size_t kMaxObsPageStreams = 16;

// Request line and headers within 2 s, no wait for a byte over 1 s.
HttpReadLimits obs_page_read_limits();

// The server's counts of both kinds: a connection starts as a request and
// becomes a stream when it asks for one and a stream slot is free.
struct ObsPageBudget {
    std::atomic<size_t> requests{0};
    std::atomic<size_t> streams{0};
};

struct ObsPageDeps {
    std::shared_ptr<Guarded<Config>> config;
    std::shared_ptr<FrameHub> hub;
    // The origins the shell serves its own pages from; only they get the
    // cross-origin headers of the picture routes.
    std::function<std::vector<std::string>()> page_origins;
    Clock* clock = &system_clock();  // long-poll and stream timing
    // Sleeps until the hub holds a page picture numbered above the one given, at
    // most the duration; empty: a long poll looks again every few ms on `clock`.
    std::function<void(uint64_t seq, std::chrono::milliseconds limit)> wait_for_page_picture;
    HttpReadLimits limits = obs_page_read_limits();
};

class ObsPageServer {
public:
    // Binds 127.0.0.1:port (0: a free port); the error is the system's text.
    static Result<std::unique_ptr<ObsPageServer>> start(ObsPageDeps deps, uint16_t port);
    ~ObsPageServer();  // stops accepting; requests in flight end by themselves
    ObsPageServer(const ObsPageServer&) = delete;
    ObsPageServer& operator=(const ObsPageServer&) = delete;

    uint16_t port() const;
    size_t live_connections() const;  // requests and streams
    size_t open_streams() const;
    void stop();
    // Blocks until stop().
    void wait();

    struct Shared;

private:
    explicit ObsPageServer(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::thread accept_thread_;
};

// Reads one request, answers it and closes the connection; the connection
// holds one request slot of the budget on entry, and holds it on return.
void serve_obs_page_request(const ObsPageDeps& deps, Socket connection, uint16_t port, ObsPageBudget& budget);
// "/state": the live-state document plus "status", "frame" and "preview"; compact, keys sorted.
std::string obs_page_state_json(const Guarded<Config>& config, const FrameHub& hub);
// The `after` parameter of the picture routes; 0 when absent or unusable.
uint64_t after_parameter(std::string_view query);
// The cross-origin header lines of the picture routes for this Origin value.
std::string preview_cors_block(std::string_view origin, const std::vector<std::string>& allowed);

// Thread body for the life of the process: serves at the settings' `obs_page_port`
// (read once); a port that cannot be bound is reported on stderr and the thread ends.
void run_obs_page_server(AppHandle app, std::shared_ptr<Guarded<Config>> config, std::shared_ptr<FrameHub> hub);

}  // namespace quorin
