// The shared request reader and reply writer, over socket pairs: the reader
// only needs a stream socket, so no network is involved.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "core/base/clock.h"
#include "core/net/http_server.h"
#include "tests/net/socket_pair.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

using Pair = test::SocketPair;

HttpReadLimits quick() {
    HttpReadLimits l;
    l.receive_timeout = 200ms;
    l.total_time = 1000ms;
    return l;
}

// The whole text, then the end of the stream.
std::optional<HttpServerRequest> read_text(std::string_view text, const HttpReadLimits& limits = quick()) {
    Pair p;
    p.send(text);
    p.end();
    return read_http_request(p.server, limits);
}

TEST(HttpReader, RequestLineAndHeaders) {
    struct Case {
        std::string text;
        std::string method, path, query, host;
    };
    const std::vector<Case> cases = {
        {"GET /live.json?after=12 HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/live.json", "after=12", "a"},
        {"GET\r\n\r\n", "GET", "/", "", ""},
        {"\r\nHost: h\r\n\r\n", "", "/", "", "h"},
        {"   \r\nHost: h\r\n\r\n", "", "/", "", "h"},
        {"GET /a?b?c HTTP/1.1\r\n\r\n", "GET", "/a", "b?c", ""},
        {"GET /%41+b HTTP/1.1\r\n\r\n", "GET", "/%41+b", "", ""},
        {"POST\t /x  HTTP/1.0 extra words\r\n\r\n", "POST", "/x", "", ""},
        // Unicode white space (U+3000) separates words too.
        {"GET\u3000/wide HTTP/1.1\r\n\r\n", "GET", "/wide", "", ""},
        {"GET / HTTP/1.1\r\nHOST : upper\r\n\r\n", "GET", "/", "", "upper"},
        {"GET / HTTP/1.1\r\nHost: first\r\nhost:second \r\n\r\n", "GET", "/", "", "second"},
        {"GET / HTTP/1.1\r\nno colon here\r\n: empty name\r\nHost:  spaced  \r\n\r\n", "GET", "/", "", "spaced"},
        // The stream ends after the headers without the empty line.
        {"GET /end HTTP/1.1\r\nHost: h\r\n", "GET", "/end", "", "h"},
        // Nor even a line feed.
        {"GET /cut HTTP/1.1\r\nHost: h", "GET", "/cut", "", "h"},
        {"GET /bare\nHost: lf-only\n\n", "GET", "/bare", "", "lf-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<HttpServerRequest> r = read_text(c.text);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->method, c.method);
        EXPECT_EQ(r->path, c.path);
        EXPECT_EQ(r->query, c.query);
        EXPECT_EQ(r->host, c.host);
    }
}

TEST(HttpReader, StoredHeaders) {
    std::optional<HttpServerRequest> r = read_text(
        "GET / HTTP/1.1\r\nOrigin: quorin://app \r\nUser-Agent: Tester/1\r\nX-QAP: \r\nCookie: dropped\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->origin, "quorin://app");
    EXPECT_EQ(r->user_agent, "Tester/1");
    EXPECT_TRUE(r->qap_header);

    r = read_text("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->qap_header);
    EXPECT_EQ(r->origin, "");

    // 600 Arabic letters: the first 512 letters are kept, whole.
    std::string letters;
    for (int i = 0; i < 600; ++i) letters += "ب";
    r = read_text("GET / HTTP/1.1\r\nUser-Agent: " + letters + "\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user_agent.size(), 1024u);
    EXPECT_EQ(r->user_agent, letters.substr(0, 1024));
}

TEST(HttpReader, BodyOnlyForAUsableContentLength) {
    const std::string big(5000, 'b');
    struct Case {
        std::string length;
        size_t body;
    };
    const std::vector<Case> cases = {
        {"4096", 4096}, {"4097", 0}, {"0", 0}, {"-5", 0}, {"12a", 0}, {"+", 0},
        {"+12", 12},    {"1", 1},    {" 7 ", 7}, {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::optional<HttpServerRequest> r = read_text("POST /p HTTP/1.1\r\nContent-Length: " + c.length + "\r\n\r\n" + big);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, big.substr(0, c.body));
    }
    // The last Content-Length wins; a short body leaves the body empty.
    std::optional<HttpServerRequest> r = read_text("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 5\r\n\r\nabcdefg");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "abcde");
    r = read_text("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "");
}

TEST(HttpReader, NoRequest) {
    // Nothing at all, and a peer that sends nothing within the receive time-out.
    EXPECT_FALSE(read_text(""));
    Pair quiet;
    EXPECT_FALSE(read_http_request(quiet.server, quick()));
    // The request line, then silence: dropped, not answered.
    Pair half;
    half.send("GET / HTTP/1.1\r\nHost: a\r\n");
    EXPECT_FALSE(read_http_request(half.server, quick()));
}

TEST(HttpReader, LimitsDropTheRequest) {
    HttpReadLimits l = quick();
    l.max_line = 64;
    l.max_header_lines = 3;
    EXPECT_TRUE(read_text("GET /" + std::string(40, 'a') + " HTTP/1.1\r\n\r\n", l));
    EXPECT_FALSE(read_text("GET /" + std::string(80, 'a') + " HTTP/1.1\r\n\r\n", l));
    EXPECT_FALSE(read_text("GET / HTTP/1.1\r\nX: " + std::string(80, 'a') + "\r\n\r\n", l));
    // A line that never ends is dropped once it passes the limit, not read forever.
    EXPECT_FALSE(read_text("GET /" + std::string(100000, 'a'), l));
    EXPECT_TRUE(read_text("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", l));
    EXPECT_FALSE(read_text("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", l));

    // The default limits take a full buffer's line and refuse a longer one.
    EXPECT_TRUE(read_text("GET /" + std::string(8000, 'a') + " HTTP/1.1\r\n\r\n", HttpReadLimits{}));
    EXPECT_FALSE(read_text("GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", HttpReadLimits{}));
}

TEST(HttpReader, ATricklingPeerIsCutOffAtTheTotalTime) {
    // A byte every 2 s, well within the receive time-out, for far longer than the
    // total time; then the stream ends, which without the total time would hand
    // back a request. The receive time-out and the line bound are out of reach.
    FakeClock clock;
    HttpReadLimits l;
    l.clock = &clock;
    l.receive_timeout = 60s;
    l.total_time = 10s;
    l.max_line = size_t{1} << 30;
    Pair p;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        const std::string head = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        if (!write_all(p.client, head)) return;
        for (int i = 0; i < 1000 && !done; ++i) {
            clock.advance(2s);
            if (!write_all(p.client, "x")) return;
        }
        p.end();
    });
    const auto start = clock.now();
    EXPECT_FALSE(read_http_request(p.server, l));
    const auto took = clock.now() - start;
    done = true;
    p.server.close();  // a peer blocked on a full buffer gets its error
    peer.join();
    EXPECT_GE(took, 10s) << "not before the total time";
}

TEST(HttpReply, APeerThatStopsReadingIsLetGo) {
    // Far more than the socket buffers hold, to a peer that sent its request and
    // reads nothing: the answer gives up once the send time-out passes without
    // progress, so the worker is free again. A closed client ends a write that hangs.
    HttpReadLimits l = quick();
    l.send_timeout = 200ms;
    Pair p;
    p.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(read_http_request(p.server, l));
    // Made before the watch starts: filling it is slow on a loaded machine.
    const std::string big(16u << 20, 'x');
    std::atomic<bool> finished{false};
    std::thread answer([&] {
        send_http_reply(p.server, "200 OK", "text/plain", big);
        finished = true;
    });
    for (int i = 0; i < 100 && !finished; ++i) std::this_thread::sleep_for(50ms);
    const bool let_go = finished;
    p.client.close();
    answer.join();
    EXPECT_TRUE(let_go) << "the answer still waited on the peer after 5 s";
}

TEST(HttpReader, RandomInputNeverBreaksTheReader) {
    std::mt19937 rng(1234);
    const std::vector<std::string> pieces = {"GET ", "POST ", "/", "?", "&", "=", "\r\n", "\n", "\r", ":", " ",
                                             "\t", "Host", "Content-Length", "+", "-", "4096", "99", "\xff",
                                             "\xd8", "ب", "\u3000", "x-qap", "User-Agent", "\0"};
    HttpReadLimits l = quick();
    l.max_line = 256;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            if (rng() % 4 == 0) text += static_cast<char>(rng() % 256);
            else text += pieces[rng() % pieces.size()];
        }
        std::optional<HttpServerRequest> r = read_text(text, l);
        if (!r) continue;
        EXPECT_LE(r->body.size(), kMaxRequestBody);
        EXPECT_EQ(r->path.find('?'), std::string::npos);
    }
}

TEST(HttpReply, HeadInOrderThenBodyThenClosed) {
    Pair p;
    send_http_reply(p.server, "404 Not Found", "text/plain", "not found");
    EXPECT_FALSE(p.server.is_open());
    EXPECT_EQ(p.receive_all(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nCache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nnot found");

    Pair empty;
    send_http_reply(empty.server, "200 OK", "application/json", "");
    EXPECT_EQ(empty.receive_all(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");

    // A peer that went away: nothing is raised (no SIGPIPE either).
    Pair gone;
    gone.client.close();
    send_http_reply(gone.server, "200 OK", "text/plain", std::string(100000, 'x'));
    EXPECT_FALSE(gone.server.is_open());
}

TEST(HttpHelpers, HostHeaderAllowed) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},       {"LocalHost:8080", true}, {"127.0.0.1", true},   {"192.168.1.20:8787", true},
        {"[::1]", true},           {"[::1]:8787", true},     {"[fe80::1%25eth0]", false},
        {"[::ffff:10.0.0.1]:1", true},
        {"", false},               {"example.com", false},   {"example.com:80", false}, {"::1", false},
        {"[::1", false},           {"256.1.1.1", false},     {"localhost.evil", false}, {"1.2.3", false},
        {":8080", false},          {"[]:80", false},
    };
    for (const auto& [host, allowed] : cases) EXPECT_EQ(host_header_allowed(host), allowed) << host;
}

TEST(HttpHelpers, QueryValue) {
    struct Case {
        std::string query, key, value;
    };
    const std::vector<Case> cases = {
        {"a=xy&b=", "b", ""}, {"a=x=y", "a", "x=y"}, {"A=1", "a", ""}, {"a&a=2", "a", "2"},
        {"a=1&a=2", "a", "1"}, {"", "a", ""},        {"x=1&after=4", "after", "4"}, {"a=%20", "a", "%20"},
    };
    for (const Case& c : cases) EXPECT_EQ(query_value(c.query, c.key), c.value) << c.query;
}

TEST(HttpHelpers, DecimalNumbers) {
    EXPECT_EQ(parse_decimal_u64("0"), 0u);
    EXPECT_EQ(parse_decimal_u64("+17"), 17u);
    EXPECT_EQ(parse_decimal_u64("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-", "-1", "18446744073709551616", "1 ", "0x1", "++1"})
        EXPECT_FALSE(parse_decimal_u64(bad)) << bad;
}

TEST(Sockets, ListenAndConnect) {
    Socket listener = std::move(listen_tcp("127.0.0.1", 0).value());
    const uint16_t port = local_port(listener);
    ASSERT_NE(port, 0);
    Result<Socket> c = connect_tcp("127.0.0.1", port);
    ASSERT_TRUE(c) << c.error();
    Result<Socket> accepted = accept_connection(listener);
    ASSERT_TRUE(accepted) << accepted.error();
    ASSERT_TRUE(write_all(*c, "ping"));
    c->close();
    char buf[8];
    EXPECT_EQ(::recv(accepted->fd(), buf, sizeof buf, MSG_WAITALL), 4);

    listener.close();
    Result<Socket> refused = connect_tcp("127.0.0.1", port);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::strerror(ECONNREFUSED));
    EXPECT_EQ(listen_tcp("localhost", 0).error(), "not an IPv4 address: localhost");
    EXPECT_EQ(connect_tcp("127.0.0.1:80", 80).error(), "not an IPv4 address: 127.0.0.1:80");
}

}  // namespace
}  // namespace quorin
