#pragma once
// The one request reader and reply writer of every local HTTP server of the
// program: one request per connection, one reply, then the connection closes.
// No keep-alive, no chunked bodies, no percent-decoding; routes look at the
// method themselves.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/net/socket.h"

namespace quorin {

// A request as the local servers read it (HttpRequest is the HTTP client's).
struct HttpServerRequest {
    std::string method;      // first word of the request line; empty when it has none
    std::string path;        // the target up to its first "?"; "/" when the line has no target
    std::string query;       // after the first "?" of the target
    std::string host;        // trimmed header values; empty when absent
    std::string origin;
    std::string user_agent;  // first 512 characters
    std::string body;        // only for a Content-Length from 1 to kMaxRequestBody
    bool qap_header = false; // an "x-qap" header line was present
};

inline constexpr size_t kMaxRequestBody = 4096;

// Bounds of one request. Past any of them the request is dropped: the caller
// closes the connection without an answer, so a slow or endless peer cannot hold
// a connection for long.
struct HttpReadLimits {
    std::chrono::milliseconds receive_timeout{3000};  // each wait for more bytes
    std::chrono::milliseconds total_time{10000};      // the whole request, first byte to body
    std::chrono::milliseconds send_timeout{10000};    // each wait for the peer to take more of the answer
    size_t max_line = 8192;                           // request line or one header line, line feed included
    size_t max_header_lines = 100;
    Clock* clock = &system_clock();                   // measures the total time
};

// Nothing when no request was read (read error or time-out, nothing sent, a
// limit passed); the connection stays open and the caller's.
std::optional<HttpServerRequest> read_http_request(const Socket& connection, const HttpReadLimits& limits = {});

// Status line ("HTTP/1.1 " + status), Content-Type, Content-Length, Cache-Control:
// no-store, X-Content-Type-Options: nosniff, Connection: close, then the body;
// closes the connection. The connection's budget unit (Socket::hold_count) is
// dropped before the first byte. Write failures are ignored.
void send_http_reply(Socket& connection, std::string_view status, std::string_view content_type,
                     std::string_view body);
std::string http_reply_head(std::string_view status, std::string_view content_type, size_t body_length);

// The host part of a Host value is "localhost" (any case) or an IPv4/IPv6 literal
// (IPv6 in brackets); a port may follow.
bool host_header_allowed(std::string_view host);

// The value of the first "key=value" piece of the query whose name is key, byte
// for byte; empty when none.
std::string query_value(std::string_view query, std::string_view key);

// An unsigned 64-bit decimal number, optional leading "+"; nothing for anything else.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace quorin
