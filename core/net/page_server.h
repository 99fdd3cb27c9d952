#pragma once
// What the program's local page servers (the OBS page, the home-network page)
// share: the connection workers under a connection budget, the request read
// with the Host rule, and the built-in page files.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_server.h"
#include "core/net/socket.h"

namespace quorin {

// The threads that serve one server's connections, one connection at a time
// each. Every request is a connection of its own, so a thread is kept for the
// next one instead of being started per request. A worker is started when a
// connection finds none idle while fewer than `max_workers` run; then it stays.
// With `max_workers` the sum of the server's budgets, every admitted connection
// has a worker at once, or waits for one whose answer has already gone out.
class ConnectionWorkers {
public:
    ConnectionWorkers(size_t max_workers, std::string tag);
    // Idle workers end; a busy one ends after its connection.
    ~ConnectionWorkers();
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    // Hands the connection to a worker running `serve` while fewer than `limit`
    // connections are counted in `live`. The connection holds its unit of the
    // count until its answer goes out or it closes (Socket::hold_count): a
    // client that has its answer and connects again finds the slot free even
    // while the worker is still finishing, and however `serve` ends (a throw
    // included) the unit goes back. Past the limit, or when no worker can run
    // it, the connection is closed unanswered and false comes back. `live` must
    // outlive the connection.
    bool admit(std::atomic<size_t>& live, size_t limit, Socket connection, std::function<void(Socket)> serve);

    size_t started() const;  // workers running
    size_t idle() const;     // of them, those waiting for a connection

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// Reads one request and applies the Host rule. Nothing when no request could be
// read (the caller closes the connection unanswered) or when `host_ok` refused the
// Host value (then already answered 403 "not allowed" and closed).
std::optional<HttpServerRequest> read_admitted_request(Socket& connection, const HttpReadLimits& limits,
                                                       const std::function<bool(std::string_view host)>& host_ok);

// A built-in page file ("live.html", "i18n/fa.js"): 200 with its media type, or
// 404 "not found"; closes the connection.
void send_page_asset(Socket& connection, std::string_view name);

}  // namespace quorin
