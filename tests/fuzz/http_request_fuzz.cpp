// The request reader of every local server, over a socket pair: any bytes give
// a request within its bounds or nothing.
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/http_server.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What a socket buffer takes at once: the writer never waits for the reader.
    size = std::min<size_t>(size, 64 * 1024);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    Socket server(fds[0]), client(fds[1]);
    const int buffer = 256 * 1024;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    (void)write_all(client, fuzz::text_of(data, size));
    ::shutdown(client.fd(), SHUT_WR);

    HttpReadLimits limits;
    limits.receive_timeout = std::chrono::milliseconds(50);
    limits.total_time = std::chrono::milliseconds(200);
    std::optional<HttpServerRequest> req = read_http_request(server, limits);
    if (!req) return 0;
    fuzz::require(req->body.size() <= kMaxRequestBody, "the body stays within its bound");
    fuzz::require(req->user_agent.size() <= 4 * 512, "the user agent is cut");
    (void)host_header_allowed(req->host);
    (void)parse_decimal_u64(query_value(req->query, "after"));
    send_http_reply(server, "200 OK", "text/plain", req->path);
    return 0;
}
