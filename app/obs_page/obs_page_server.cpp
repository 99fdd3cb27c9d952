/*
 * Serves the browser-source page, its state document and the preview pictures over loopback HTTP.
 * One thread accepts connections and hands each to a worker, which reads a request, picks the
 * route by path and writes the answer. Picture routes read the newest pictures from the frame hub
 * and wait there for a newer one. Two counters bound the load, one for requests and one for open
 * streams, and a connection moves between them. The accept thread and the handlers share one
 * reference-counted state, so handlers do not depend on the server object's lifetime.
 */
#include "app/obs_page/obs_page_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "core/base/diag.h"
#include "core/base/json.h"
#include "core/base/ui_assets.h"
#include "core/frames/frame_wait.h"
#include "core/live/live_document.h"
#include "core/net/page_server.h"
#include "core/perf/marks.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLongPollLimit{1000};
constexpr milliseconds kLongPollStep{3};
constexpr milliseconds kStreamRepeat{1000};
constexpr milliseconds kStreamStep{4};
// Sleeping on the hub, a stream still looks this often whether its viewer left.
constexpr milliseconds kStreamPeerCheck{250};

// Counts a stream while it is open; the producers make previews while any is.
class StreamCount {
public:
    explicit StreamCount(FrameHub& hub) : hub_(hub) { note_stream_opened(hub_, process_clock_ms()); }
    ~StreamCount() { note_stream_closed(hub_); }
    StreamCount(const StreamCount&) = delete;
    StreamCount& operator=(const StreamCount&) = delete;

private:
    FrameHub& hub_;
};

// The peer closed its side (or the connection broke) while we were only writing.
bool peer_gone(const Socket& s) {
    // POLLRDHUP reports a peer that closed its sending side. The zero timeout makes this a look
    // rather than a wait, and a failed poll counts as a peer still there.
    pollfd p{s.fd(), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool elapsed_at_least(Clock& clock, Clock::TimePoint since, milliseconds d) { return clock.now() - since >= d; }

// Name and port must match exactly: with port 8080, "localhost:8080" passes, while a bare
// "localhost" or another name that resolves to this machine does not.
bool host_allowed(std::string_view host, uint16_t port) {
    const std::string p = ":" + std::to_string(port);
    return host == "127.0.0.1" + p || host == "localhost" + p || host == "[::1]" + p;
}

// X-Seq carries the picture's number, the value that a request's `after` is compared with.
std::string jpeg_head(const Numbered<JpegFrame>& j, const std::string& cors) {
    return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(j.picture->data.size()) +
           "\r\nX-Seq: " + std::to_string(j.seq) + "\r\nCache-Control: no-store\r\n" + cors + "Connection: close\r\n\r\n";
}

// Raw YUY2 bytes do not describe themselves, so size, matrix and range travel as headers. A header
// added here must also join the exposed list in preview_cors_block, or pages of another origin
// cannot read it.
std::string yuy2_head(const Numbered<Yuy2Frame>& y, const std::string& cors) {
    const Yuy2Frame& f = *y.picture;
    return "HTTP/1.1 200 OK\r\nContent-Type: application/x-yuy2\r\nContent-Length: " + std::to_string(f.data.size()) +
           "\r\nX-Seq: " + std::to_string(y.seq) + "\r\nX-Width: " + std::to_string(f.width) +
           "\r\nX-Height: " + std::to_string(f.height) + "\r\nX-Matrix: " + (f.bt709 ? "709" : "601") +
           "\r\nX-Range: " + (f.full_range ? "full" : "limited") + "\r\nCache-Control: no-store\r\n" + cors +
           "Connection: close\r\n\r\n";
}

void serve_newest_picture(const ObsPageDeps& deps, Socket& s, const HttpServerRequest& req) {
    FrameHub& hub = *deps.hub;
    Clock& clock = *deps.clock;
    const uint64_t after = after_parameter(req.query);
    const std::string cors = preview_cors_block(req.origin, deps.page_origins ? deps.page_origins()
                                                                               : std::vector<std::string>{});
    const auto start = clock.now();
    for (;;) {
        // Noted on every turn, so the demand stays fresh for as long as the poll waits.
        note_preview_request(hub, process_clock_ms());
        // Read before the pictures are copied: one published in between has a higher number, so
        // the wait below returns at once instead of missing it.
        const uint64_t counted = hub.page_frame_counter.load();
        const Numbered<JpegFrame> jpeg = hub.jpeg.copy();
        const Numbered<Yuy2Frame> yuy2 = hub.yuy2.copy();
        // The higher number wins and a tie goes to the JPEG. With JPEG 12 and YUY2 15 the YUY2 is
        // chosen, and if `after` is 15 nothing is sent, although 12 differs from it.
        const bool take_jpeg = jpeg.picture && (!yuy2.picture || jpeg.seq >= yuy2.seq);
        if (take_jpeg && jpeg.seq != after) {
            s.drop_count();  // as send_http_reply does: the answer is on its way
            set_no_delay(s);
            (void)write_all(s, jpeg_head(jpeg, cors), jpeg.picture->data);
            mark("jpeg-sent", jpeg.seq);
            return;
        }
        if (!take_jpeg && yuy2.picture && yuy2.seq != after) {
            s.drop_count();
            set_no_delay(s);
            const auto& bytes = yuy2.picture->data;
            (void)write_all(s, yuy2_head(yuy2, cors),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return;
        }
        // Tested after the pictures, so one that arrives during the last wait is still sent
        // instead of a 204.
        if (elapsed_at_least(clock, start, kLongPollLimit)) {
            s.drop_count();
            (void)write_all(s, "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\n" + cors +
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (deps.wait_for_page_picture) {
            const auto left = kLongPollLimit - std::chrono::duration_cast<milliseconds>(clock.now() - start);
            // Time passes between the limit test and this line, so the remainder can fall to zero
            // or below; the clamp then asks for 1 ms and the next turn finishes the request.
            deps.wait_for_page_picture(counted, std::clamp(left, milliseconds(1), kLongPollLimit));
        } else {
            clock.sleep_for(kLongPollStep);
        }
    }
}

// Moves the connection from the request budget to the stream budget for the
// stream's life, and back when it ends.
class StreamSlot {
public:
    explicit StreamSlot(ObsPageBudget& b) : b_(b) {
        // The slot is claimed first and given back if none was free: with 16 streams open, the
        // next one reads 16, undoes its add and stays unheld. Testing and adding in two steps
        // could let two connections through one free slot.
        if (b_.streams.fetch_add(1) >= kMaxObsPageStreams) {
            b_.streams.fetch_sub(1);
            return;
        }
        // Released only once the stream slot is held, so the connection is never missing from both
        // counts.
        b_.requests.fetch_sub(1);
        held_ = true;
    }
    ~StreamSlot() {
        if (!held_) return;
        // Added back without a limit test, so `requests` can briefly stand above
        // kMaxObsPageConnections. A refusal is no option here, since the connection's closing
        // decrement relies on this slot.
        b_.requests.fetch_add(1);
        b_.streams.fetch_sub(1);
    }
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;
    bool held() const { return held_; }

private:
    ObsPageBudget& b_;
    bool held_ = false;
};

void serve_stream(const ObsPageDeps& deps, Socket& s, ObsPageBudget& budget) {
    StreamSlot slot(budget);
    if (!slot.held()) {
        send_http_reply(s, "503 Service Unavailable", "text/plain", "too many streams");
        return;
    }
    FrameHub& hub = *deps.hub;
    Clock& clock = *deps.clock;
    if (!write_all(s, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                      "Cache-Control: no-store\r\nConnection: close\r\n\r\n"))
        return;
    set_no_delay(s);
    // Counted only after the response head was written, so a viewer lost before that raises no
    // demand for previews. The destructor takes the count back on each return below.
    StreamCount counted(hub);
    uint64_t last_seq = 0;
    auto last_sent = clock.now();
    for (;;) {
        const uint64_t published = hub.page_frame_counter.load();
        const Numbered<JpegFrame> jpeg = hub.jpeg.copy();
        // A new number is sent at once, and an unchanged picture again after 1000 ms. Pictures
        // replaced while an earlier one was being written are skipped, because only the newest is
        // copied.
        if (jpeg.picture && (jpeg.seq != last_seq || elapsed_at_least(clock, last_sent, kStreamRepeat))) {
            last_seq = jpeg.seq;
            last_sent = clock.now();
            const std::string head =
                "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.picture->data.size()) +
                "\r\n\r\n";
            if (!write_all(s, head, jpeg.picture->data) || !write_all(s, "\r\n")) return;
            // Looks again without waiting, since a newer picture may have come during the write.
            continue;
        }
        // Without pictures nothing is written, so a viewer that left is noticed here.
        if (peer_gone(s)) return;
        if (deps.wait_for_page_picture) {
            const auto repeat_in =
                kStreamRepeat - std::chrono::duration_cast<milliseconds>(clock.now() - last_sent);
            // Wakes for a new picture, the due repeat or the next peer check, whichever is first.
            // If the last part went out 900 ms ago the wait is at most 100 ms; after 300 ms it is
            // held to 250 rather than 700.
            deps.wait_for_page_picture(published, std::clamp(repeat_in, milliseconds(1), kStreamPeerCheck));
        } else {
            clock.sleep_for(kStreamStep);
        }
    }
}

}  // namespace

HttpReadLimits obs_page_read_limits() {
    HttpReadLimits limits;
    limits.receive_timeout = milliseconds(1000);
    limits.total_time = milliseconds(2000);
    return limits;
}

uint64_t after_parameter(std::string_view query) {
    // With 0, a picture that bears any other number is sent without waiting.
    return parse_decimal_u64(query_value(query, "after")).value_or(0);
}

// The result is pasted into the middle of a response head, so each line in it must end with CRLF,
// and an empty block simply adds nothing. Only the one matching origin is named, and Vary tells
// caches that the answer depends on it.
std::string preview_cors_block(std::string_view origin, const std::vector<std::string>& allowed) {
    if (origin.empty()) return {};
    for (const std::string& o : allowed)
        if (o == origin)
            return "Access-Control-Allow-Origin: " + o +
                   "\r\nVary: Origin\r\nAccess-Control-Expose-Headers: X-Seq, X-Width, X-Height, X-Matrix, X-Range\r\n";
    return {};
}

std::string obs_page_state_json(const Guarded<Config>& config, const FrameHub& hub) {
    // Without a live state the document starts empty and holds just the keys set below.
    Json doc = hub.live ? live_state_json(config, *hub.live) : Json::object();
    doc["status"] = hub.capture_status.copy();
    // The frame number is cut to 32 bits here, so it starts again from 0 after 4294967295.
    if (std::shared_ptr<const Frame> f = latest_frame(hub))
        doc["frame"] = Json::array({f->width, f->height, static_cast<uint32_t>(f->seq)});
    else
        doc["frame"] = nullptr;
    Json raw = nullptr;
    if (std::shared_ptr<const PreviewPicture> p = hub.preview.copy()) raw = Json::array({p->width, p->height});
    doc["preview"] = {{"clients", hub.mjpeg_clients.load()},
                      {"paused", hub.previews_paused.load()},
                      {"raw", std::move(raw)},
                      {"jpeg_seq", hub.page_frame_counter.load()}};
    return dump_compact(doc);
}

void serve_obs_page_request(const ObsPageDeps& deps, Socket s, uint16_t port, ObsPageBudget& budget) {
    std::optional<HttpServerRequest> req =
        read_admitted_request(s, deps.limits, [port](std::string_view host) { return host_allowed(host, port); });
    if (!req) return;
    const std::string& path = req->path;
    if (path == "/" || path == "/obs") {
        send_page_asset(s, "obs.html");
    } else if (path == "/state") {
        send_http_reply(s, "200 OK", "application/json; charset=utf-8", obs_page_state_json(*deps.config, *deps.hub));
    } else if (path == "/preview" || path == "/preview.jpg") {
        serve_newest_picture(deps, s, *req);
    } else if (path == "/preview.mjpg") {
        serve_stream(deps, s, budget);
    } else if (path.find("..") != std::string::npos) {
        // Refused here, so a path with ".." never reaches the asset lookup below.
        send_http_reply(s, "404 Not Found", "text/plain", "not found");
    } else {
        // Leading slashes are dropped: "/app.js" becomes "app.js". For "//" the search finds
        // nothing and returns npos; taking the smaller of that and the length gives an empty name,
        // where substr would otherwise throw.
        send_page_asset(s, std::string_view(path).substr(std::min(path.find_first_not_of('/'), path.size())));
    }
}

// Held through shared_ptr by the server object, the accept thread and each queued handler, so a
// request still running after the server is destroyed keeps its budget and deps.
struct ObsPageServer::Shared {
    ObsPageDeps deps;
    Socket listener;
    uint16_t port = 0;
    ObsPageBudget budget;
    // Enough for both budgets: a stream or a long poll never keeps a request waiting for a worker.
    ConnectionWorkers workers{kMaxObsPageConnections + kMaxObsPageStreams, "obs-page"};
    std::atomic<bool> stopping{false};
    // Guards `ended`, which the accept loop sets as its last act and wait() sleeps on.
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
};

namespace {

void accept_loop(const std::shared_ptr<ObsPageServer::Shared>& shared) {
    while (!shared->stopping.load()) {
        Result<Socket> c = accept_connection(shared->listener);
        if (!c) {
            if (shared->stopping.load()) break;
            // A failed accept is passed over; the pause keeps a lasting failure (no descriptors) from spinning.
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        // The stream slot moves a connection out of `requests` and back, so the
        // one decrement at its close is right either way.
        (void)shared->workers.admit(
            shared->budget.requests, kMaxObsPageConnections, std::move(*c),
            [shared](Socket s) { serve_obs_page_request(shared->deps, std::move(s), shared->port, shared->budget); });
    }
    // Changing `ended` under the mutex keeps wait() from testing it, missing the notification and
    // then sleeping for good.
    std::lock_guard lock(shared->m);
    shared->ended = true;
    shared->cv.notify_all();
}

}  // namespace

ObsPageServer::ObsPageServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    // The thread takes its own reference to the state and does not touch `this`.
    accept_thread_ = std::thread([s = shared_] { accept_loop(s); });
}

Result<std::unique_ptr<ObsPageServer>> ObsPageServer::start(ObsPageDeps deps, uint16_t port) {
    Result<Socket> listener = listen_tcp("127.0.0.1", port);
    if (!listener) return make_error(listener.error());
    auto shared = std::make_shared<Shared>();
    shared->deps = std::move(deps);
    shared->listener = std::move(*listener);
    // Read back from the socket, because port 0 lets the system choose and the Host check needs
    // the real number.
    shared->port = local_port(shared->listener);
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<ObsPageServer>(new ObsPageServer(std::move(shared)));
}

ObsPageServer::~ObsPageServer() {
    // Must come before the join, which would otherwise wait on a loop that is still accepting.
    stop();
    if (accept_thread_.joinable()) accept_thread_.join();
}

uint16_t ObsPageServer::port() const { return shared_->port; }
size_t ObsPageServer::live_connections() const {
    // Two separate reads, so the sum can be off for a connection that is changing from request to
    // stream in between.
    return shared_->budget.requests.load() + shared_->budget.streams.load();
}
size_t ObsPageServer::open_streams() const { return shared_->budget.streams.load(); }

void ObsPageServer::stop() {
    // Only the first call goes on to the listener. The flag is raised before the shutdown, so an
    // accept that fails because of it finds `stopping` set and leaves the loop.
    if (shared_->stopping.exchange(true)) return;
    shutdown_listener(shared_->listener);
}

void ObsPageServer::wait() {
    std::unique_lock lock(shared_->m);
    shared_->cv.wait(lock, [&] { return shared_->ended; });
}

void run_obs_page_server(AppHandle app, std::shared_ptr<Guarded<Config>> config, std::shared_ptr<FrameHub> hub) {
    const uint16_t port = config->with([](const Config& c) { return c.obs_page_port; });
    ObsPageDeps deps;
    deps.config = std::move(config);
    deps.hub = std::move(hub);
    // Captured from deps, since the parameter itself was moved from on the line above.
    deps.wait_for_page_picture = [hub = deps.hub](uint64_t seq, milliseconds limit) {
        (void)wait_for_page_picture_after(*hub, seq, limit);
    };
    // A weak reference, so the server does not keep the shell alive. Once the shell is gone the
    // list is empty and the picture routes send no cross-origin headers.
    std::weak_ptr<Shell> shell = app;
    deps.page_origins = [shell] {
        auto s = shell.lock();
        return s ? s->page_origins() : std::vector<std::string>{};
    };
    Result<std::unique_ptr<ObsPageServer>> server = ObsPageServer::start(std::move(deps), port);
    if (!server) {
        diag_plain_line("OBS page: port " + std::to_string(port) + " unavailable: " + server.error());
        return;
    }
    (*server)->wait();
}

}  // namespace quorin
