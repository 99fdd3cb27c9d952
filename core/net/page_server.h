#pragma once
// What the program's local page servers (the OBS page, the home-network page)
// share: one short-lived thread per connection under a connection budget, the
// request read with the Host rule, and the built-in page files.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "core/net/http_server.h"
#include "core/net/socket.h"

namespace quorin {

// Hands the connection to a new detached thread running `serve` while fewer than
// `limit` connections are counted in `live`; the count is lowered when the thread
// ends, also when `serve` throws. Past the limit, or when no thread can be
// started, the connection is closed unanswered and false comes back. `live` must
// outlive the thread (a process-wide count, or one kept alive by `serve`).
bool start_connection_thread(std::atomic<size_t>& live, size_t limit, Socket connection,
                             std::function<void(Socket)> serve, std::string_view tag);

// Reads one request and applies the Host rule. Nothing when no request could be
// read (the caller closes the connection unanswered) or when `host_ok` refused the
// Host value (then already answered 403 "not allowed" and closed).
std::optional<HttpServerRequest> read_admitted_request(Socket& connection, const HttpReadLimits& limits,
                                                       const std::function<bool(std::string_view host)>& host_ok);

// A built-in page file ("live.html", "i18n/fa.js"): 200 with its media type, or
// 404 "not found"; closes the connection.
void send_page_asset(Socket& connection, std::string_view name);

}  // namespace quorin
