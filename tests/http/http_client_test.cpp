// The HTTP client against the loopback fakes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/base/crypto.h"
#include "core/base/diag.h"
#include "core/base/http_client.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeReply;
using test::FakeServerOptions;
using test::RecordedRequest;

// Text in which a lost, repeated or shifted piece shows. The letters step by 7 and would repeat
// every 26 bytes, but i / 251 moves them on by one after each 251: index 0 gives 'a', index 251
// gives (1757 + 1) % 26 = 16, 'q'.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// A loopback port with nothing listening on it.
int closed_port() {
    // Binding with port 0 takes a free port, getsockname tells which, and closing gives it up
    // again. Nothing reserves the port afterwards, so it is meant to be used at once.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A loopback listener whose accept queue is full, so new handshakes go
// unanswered: the one way to see a connect time-out without leaving the machine.
class StalledListener {
public:
    StalledListener() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 0);
        // Writes the chosen port into the address, which the connects below need; it was bound
        // with port 0.
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Fill the queue (backlog 0 holds one connection): the first connect
        // completes and waits in it, the handshake of the second is dropped.
        fillers_[0] = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fillers_[0], reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Non-blocking, because this connect is meant to stay unanswered; a blocking one would
        // hold up the constructor.
        fillers_[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fillers_[1], reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~StalledListener() {
        for (int fd : fillers_) ::close(fd);
        ::close(listen_fd_);
    }
    int port() const { return port_; }

private:
    int listen_fd_ = -1;
    int port_ = 0;
    int fillers_[2] = {-1, -1};
};

// Uses the steady clock, so setting the system time during a test cannot bend the limits checked
// against it.
long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

TEST(HttpClient, SendsMethodBodyAndHeadersAsGiven) {
    FakeHttpServer s;
    s.on("*", "*", FakeReply::text(200, "ok"));
    HttpClient client;

    // The last three fields are what the server should have recorded, written out by hand and not
    // computed with the client's own encoders.
    struct Case {
        HttpRequest req;
        std::string method, body, content_type;
    };
    // In the form body a space becomes %20 and not a plus, and ü becomes its two UTF-8 bytes. The
    // raw body starts with a zero byte, so its length is given explicitly; taken as a C string it
    // would be empty.
    std::vector<Case> cases = {
        {HttpRequest::get(s.url() + "/a?x=1"), "GET", "", ""},
        {HttpRequest::post_json(s.url() + "/b", R"({"text":["سلام"]})"), "POST", R"({"text":["سلام"]})", "application/json"},
        {HttpRequest::post_form(s.url() + "/c", {{"q", "a b&c=d"}, {"key", "ü/+"}}), "POST",
         "q=a%20b%26c%3Dd&key=%C3%BC%2F%2B", "application/x-www-form-urlencoded"},
        {HttpRequest::post_raw(s.url() + "/d", std::string("\0\1\2", 3), "application/octet-stream"), "POST",
         std::string("\0\1\2", 3), "application/octet-stream"},
    };
    HttpRequest put = HttpRequest::post_json(s.url() + "/e", "{}");
    // Changing the method on a ready request keeps its body and content type, which is how the
    // verbs other than GET and POST are made here.
    put.method = "PUT";
    cases.push_back({put, "PUT", "{}", "application/json"});
    HttpRequest del = HttpRequest::get(s.url() + "/f");
    del.method = "DELETE";
    cases.push_back({del, "DELETE", "", ""});

    for (auto& c : cases) {
        c.req.header("X-Custom", "one");
        auto r = client.send(c.req);
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(r->body, "ok");
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->header("content-type").value_or(""), "text/plain; charset=utf-8");
        // The client sends one request at a time here, so the last one recorded belongs to this
        // case.
        RecordedRequest got = s.requests().back();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.header("Content-Type").value_or(""), c.content_type) << c.method;
        EXPECT_EQ(got.header("x-custom").value_or(""), "one");
        EXPECT_EQ(got.header("User-Agent").value_or(""), "velkor-pc/0.1");
        EXPECT_FALSE(got.header("Expect")) << "no 100-continue round trip";
    }
    EXPECT_EQ(s.requests()[0].path, "/a");
    EXPECT_EQ(s.requests()[0].param("x").value_or(""), "1");
    // Request 2 is the form post; a bare space in it would mean the values went out unencoded.
    EXPECT_EQ(s.requests()[2].body.find("a b"), std::string::npos);
}

// The request's own value has to win over the default that the first test sees.
TEST(HttpClient, RequestUserAgentReplacesTheClients) {
    FakeHttpServer s;
    s.on("GET", "/", FakeReply::text(200, ""));
    HttpClient client;
    auto r = client.send(HttpRequest::get(s.url() + "/").header("User-Agent", "velkor-pc/1.3.9"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(s.requests().at(0).header("user-agent").value_or(""), "velkor-pc/1.3.9");
}

TEST(HttpClient, QueryValuesSurviveEncodingRoundTrip) {
    FakeHttpServer s;
    s.on("GET", "/q", FakeReply::text(200, ""));
    HttpClient client;
    // Holds the characters with a meaning of their own in an address. Unencoded, & and = would
    // split the value, # would end the query, and + could be read back as a space.
    const std::string value = "a&b=c d/é?#+%";
    auto r = client.send(HttpRequest::get(s.url() + "/q?" + query_string({{"text", value}, {"to", "fa"}})));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(s.requests().at(0).param("text").value_or(""), value);
    EXPECT_EQ(s.requests().at(0).param("to").value_or(""), "fa");
}

TEST(HttpClient, RefusesHeadersAndAddressesThatWouldSplitTheRequest) {
    FakeHttpServer s;
    HttpClient client;
    // A line break in a header or an address would start a new header line on the wire. An empty
    // header name has no valid form at all.
    std::vector<HttpRequest> bad = {
        HttpRequest::get(s.url() + "/").header("X-A", "v\r\nX-Injected: 1"),
        HttpRequest::get(s.url() + "/").header("X-A\nB", "v"),
        HttpRequest::get(s.url() + "/").header("", "v"),
        HttpRequest::get(s.url() + "/x\r\nHost: other"),
    };
    HttpRequest method = HttpRequest::get(s.url() + "/");
    // A space here would move the rest of the method into the place of the path.
    method.method = "GET /evil";
    bad.push_back(method);
    for (const auto& req : bad) {
        auto r = client.send(req);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, HttpErrorKind::other);
    }
    // The refusal happens before anything is sent, so the server must not have seen even the
    // harmless part of a request.
    EXPECT_EQ(s.request_count(), 0u);
}

TEST(HttpClient, ConnectToAClosedPortFailsFast) {
    HttpClient client;
    auto start = std::chrono::steady_clock::now();
    auto r = client.send(HttpRequest::get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::connect) << r.error().text;
    // Without a reply there is no status, and 0 stands for that.
    EXPECT_EQ(r.error().status, 0);
    EXPECT_LT(elapsed_ms(start), 5000) << "a refused connection must not wait for a time-out";
}

TEST(HttpClient, UnansweredHandshakeHitsTheConnectTimeout) {
    StalledListener stalled;
    HttpClientOptions o;
    // Well below the total time-out, so the elapsed time tells which of the two limits ended the
    // attempt.
    o.connect_timeout = 300ms;
    HttpClient client(o);
    auto start = std::chrono::steady_clock::now();
    auto r = client.send(HttpRequest::get("http://127.0.0.1:" + std::to_string(stalled.port()) + "/"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::timeout) << r.error().text;
    EXPECT_LT(elapsed_ms(start), 10'000) << "the 20 s total time-out must not be what ended it";

    // The request's own connect time-out wins over the client's.
    HttpClient patient;  // 10 s by default
    HttpRequest req = HttpRequest::get("http://127.0.0.1:" + std::to_string(stalled.port()) + "/");
    // Each request can carry its own limit, so one shared client can serve callers with different
    // patience.
    req.connect_timeout = 300ms;
    start = std::chrono::steady_clock::now();
    auto r2 = patient.send(req);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().kind, HttpErrorKind::timeout) << r2.error().text;
    EXPECT_LT(elapsed_ms(start), 5000);
}

TEST(HttpClient, TotalTimeoutAndPerRequestOverride) {
    FakeHttpServer s;
    // The reply comes after 800 ms: too late for a client limit of 200 ms, well in time for the 10
    // s that a request sets below.
    s.on("GET", "/slow", FakeReply::text(200, "late").after(800ms));
    // Later than the 20 s default, so this reply cannot be what ends the last request; only its
    // own limit of 200 ms can do that within the 5 s checked.
    s.on("GET", "/stalled", FakeReply::text(200, "never").after(30s));

    HttpClientOptions quick;
    quick.timeout = 200ms;
    HttpClient client(quick);

    auto r = client.send(HttpRequest::get(s.url() + "/slow"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::timeout) << r.error().text;

    HttpRequest longer = HttpRequest::get(s.url() + "/slow");
    longer.timeout = 10s;
    auto r2 = client.send(longer);
    ASSERT_TRUE(r2) << r2.error().text;
    EXPECT_EQ(r2->body, "late");

    HttpClient standard;  // 20 s
    EXPECT_EQ(standard.options().timeout, 20s);
    HttpRequest shorter = HttpRequest::get(s.url() + "/stalled");
    shorter.timeout = 200ms;
    auto start = std::chrono::steady_clock::now();
    auto r3 = standard.send(shorter);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().kind, HttpErrorKind::timeout);
    EXPECT_LT(elapsed_ms(start), 5000);
}

TEST(HttpClient, GzipRepliesAreDecoded) {
    // A long run of one letter shrinks a lot under gzip, so the decoded size is far from the size
    // sent.
    const std::string text = R"({"translations":[{"text":")" + std::string(5000, 'x') + R"("}]})";
    FakeHttpServer s;
    s.on("GET", "/gz", FakeReply::json(200, test::gzip_compress(text)).header("Content-Encoding", "gzip"));
    HttpClient client;

    auto r = client.send(HttpRequest::get(s.url() + "/gz"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->body, text);
    // The caller did not ask for compression: the client offers it by itself and undoes it, so the
    // callers see plain text.
    EXPECT_NE(s.requests().at(0).header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);

    std::string streamed;
    HttpRequest req = HttpRequest::get(s.url() + "/gz");
    // Chunks arrive already decoded. Once this callback takes them the response keeps no copy,
    // hence the empty body below; returning true lets the transfer go on.
    req.on_body = [&](std::string_view chunk) {
        streamed += chunk;
        return true;
    };
    auto r2 = client.send(req);
    ASSERT_TRUE(r2) << r2.error().text;
    EXPECT_EQ(streamed, text);
    EXPECT_TRUE(r2->body.empty());
}

// A good status is not enough: a body that does not match its declared encoding fails the request,
// so raw bytes are not passed on as text.
TEST(HttpClient, CorruptGzipIsAnError) {
    FakeHttpServer s;
    s.on("GET", "/bad", FakeReply::json(200, "this is not gzip").header("Content-Encoding", "gzip"));
    HttpClient client;
    auto r = client.send(HttpRequest::get(s.url() + "/bad"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::other);
}

// Every body is bounded, whether it is kept, streamed, compressed or an error
// page: a reply one byte past the limit fails with the limit in its text, one
// at the limit passes.
TEST(HttpClient, BodiesPastTheirLimitFailWithTheLimit) {
    const std::string big = pattern(4096);
    FakeHttpServer s;
    s.on("GET", "/plain", FakeReply::text(200, big));
    // 4 KiB of text in a few dozen bytes: only the decoded size can tell.
    s.on("GET", "/gz", FakeReply::text(200, test::gzip_compress(big)).header("Content-Encoding", "gzip"));
    s.on("GET", "/error", FakeReply::text(500, big));
    HttpClientOptions options;
    // One byte less than the body's 4096, which is the smallest overrun there can be.
    options.max_body = 4095;
    HttpClient client(options);

    // A request's own limit replaces the client's: with 4096 the body passes although the client
    // allows 4095. Where the request sets none, the client's limit applies.
    struct Case {
        const char* path;
        std::optional<uint64_t> request_limit;
        bool streamed;
        bool passes;
    } cases[] = {
        {"/plain", std::nullopt, false, false}, {"/plain", 4096, false, true},  {"/plain", 4095, true, false},
        {"/gz", std::nullopt, false, false},    {"/gz", std::nullopt, true, false}, {"/gz", 4096, true, true},
        {"/error", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.streamed ? " streamed" : "") +
                     (c.request_limit ? " limit " + std::to_string(*c.request_limit) : std::string()));
        HttpRequest req = HttpRequest::get(s.url() + c.path);
        req.max_body = c.request_limit;
        std::string streamed;
        if (c.streamed) req.on_body = [&](std::string_view chunk) {
            streamed += chunk;
            return true;
        };
        HttpResult r = client.send(req);
        if (c.passes) {
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(c.streamed ? streamed : r->body, big);
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, HttpErrorKind::too_large);
        // The text names the limit in force, the request's if it has one and the client's
        // otherwise.
        EXPECT_EQ(r.error().text,
                  "the reply is larger than " + std::to_string(c.request_limit.value_or(4095)) + " bytes");
        // A streaming caller may already hold some chunks when the failure comes, but together
        // they stay within the limit.
        EXPECT_LE(streamed.size(), 4095u);
    }
}

TEST(HttpClient, RangeRequestResumesWith206) {
    const std::string file = pattern(3000);
    FakeHttpServer s;
    // Plays a file server with resume support. It cuts "bytes=" off the header, and stoul stops at
    // the dash, so "bytes=1000-" gives 1000. A start at or past the end is answered with 416.
    s.on("GET", "/model.onnx", [&](const RecordedRequest& req) {
        auto range = req.header("Range");
        if (!range) return FakeReply{200, {}, file, {}, {}};
        size_t from = std::stoul(range->substr(std::string("bytes=").size()));
        if (from >= file.size()) return FakeReply{416, {}, "", {}, {}};
        return FakeReply{206, {}, file.substr(from), {}, {}}.header(
            "Content-Range", "bytes " + std::to_string(from) + "-2999/3000");
    });
    HttpClient client;

    HttpRequest req = HttpRequest::get(s.url() + "/model.onnx");
    req.range_from = 1000;
    auto r = client.send(req);
    ASSERT_TRUE(r) << r.error().text;
    // A partial reply counts as success, so a caller that asked for a range has to look at the
    // status. A 200 would mean the whole file from its first byte.
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->body, file.substr(1000));
    auto cr = parse_content_range(r->header("Content-Range").value_or(""));
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr->first, 1000u);
    // The last position is inclusive, so a file of 3000 bytes ends at 2999.
    EXPECT_EQ(cr->last, 2999u);
    EXPECT_EQ(cr->total, 3000u);

    RecordedRequest got = s.requests().at(0);
    EXPECT_EQ(got.header("Range").value_or(""), "bytes=1000-");
    EXPECT_FALSE(got.header("Accept-Encoding")) << "offsets must mean the stored bytes";

    // Resuming a file that is already complete asks for a start just past its end. The server's
    // 416 comes back as an ordinary HTTP error whose status the caller can check.
    req.range_from = 3000;
    auto done = client.send(req);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, HttpErrorKind::http);
    EXPECT_EQ(done.error().status, 416);

    auto whole = client.send(HttpRequest::get(s.url() + "/model.onnx"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    // The range belonged to the earlier request; the same client has to send a later one without
    // it.
    EXPECT_FALSE(s.requests().back().header("Range"));
}

TEST(HttpClient, StreamedDownloadHashesAndWritesThePartFile) {
    const std::string file = pattern(1 << 20);
    FakeHttpServer s;
    s.on("GET", "/big", FakeReply{200, {{"Content-Type", "application/octet-stream"}}, file, {}, {}});
    HttpClient client;
    test::TempDir dir;
    auto part = dir.path() / "encoder.part";

    std::ofstream out(part, std::ios::binary);
    Sha256 hash;
    std::vector<std::string> events;
    size_t chunks = 0;
    HttpRequest req = HttpRequest::get(s.url() + "/big");
    // Runs once before the first chunk, with status and headers already filled in. A caller can
    // check the length here before it writes anything.
    req.on_head = [&](const HttpResponse& head) {
        events.push_back("head " + std::to_string(head.status) + " " + head.header("Content-Length").value_or("?"));
        return true;
    };
    req.on_body = [&](std::string_view chunk) {
        // Notes the first chunk only, so the list shows that the head came before the body,
        // however many chunks follow.
        if (events.size() == 1) events.push_back("body");
        hash.update(chunk);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        ++chunks;
        return true;
    };
    auto r = client.send(req);
    // Closing flushes the stream's buffer; without it the size read below could miss the end of
    // the file.
    out.close();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(r->body.empty());
    // More than one chunk shows that the body was passed on in pieces and not collected first.
    EXPECT_GT(chunks, 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 1048576", "body"}));
    // Hashing piece by piece has to give the same digest as hashing the whole, whatever the chunk
    // sizes were.
    EXPECT_EQ(to_hex(hash.finish()), sha256_hex(file));
    EXPECT_EQ(std::filesystem::file_size(part), file.size());
}

TEST(HttpClient, CallbacksCanAbortTheTransfer) {
    FakeHttpServer s;
    s.on("GET", "/big", FakeReply::text(200, pattern(1 << 20)));
    s.on("GET", "/empty", FakeReply::text(200, ""));
    HttpClient client;

    size_t seen = 0;
    HttpRequest req = HttpRequest::get(s.url() + "/big");
    req.on_body = [&](std::string_view chunk) {
        seen += chunk.size();
        // The first false ends the transfer, so only part of the 1 MiB is seen.
        return false;
    };
    auto r = client.send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HttpErrorKind::aborted);
    // The head had already arrived, so the error keeps its status. The kind, not the status, tells
    // an abort from a reply that failed.
    EXPECT_EQ(r.error().status, 200);
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, size_t{1} << 20);

    bool body_called = false;
    HttpRequest head_stop = HttpRequest::get(s.url() + "/big");
    head_stop.on_head = [](const HttpResponse&) { return false; };
    // The assignment yields true, so this callback would let the transfer go on; the abort can
    // come only from on_head.
    head_stop.on_body = [&](std::string_view) { return body_called = true; };
    auto r2 = client.send(head_stop);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().kind, HttpErrorKind::aborted);
    EXPECT_FALSE(body_called);

    // An empty body still shows the head, and a refusal there still aborts.
    int heads = 0;
    HttpRequest empty = HttpRequest::get(s.url() + "/empty");
    empty.on_head = [&](const HttpResponse& h) {
        ++heads;
        return h.status != 200;
    };
    auto r3 = client.send(empty);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().kind, HttpErrorKind::aborted);
    EXPECT_EQ(heads, 1);
}

TEST(HttpClient, ErrorReplyIsNeverStreamed) {
    FakeHttpServer s;
    s.on("GET", "/missing", FakeReply::text(404, "no such file"));
    HttpClient client;
    bool called = false;
    HttpRequest req = HttpRequest::get(s.url() + "/missing");
    // Both callbacks return true through the assignment, so they could not stop the transfer
    // themselves, and one flag covers them both.
    req.on_head = [&](const HttpResponse&) { return called = true; };
    req.on_body = [&](std::string_view) { return called = true; };
    auto r = client.send(req);
    ASSERT_FALSE(r);
    EXPECT_FALSE(called) << "an error page must not land in the partial file";
    EXPECT_EQ(r.error().status, 404);
    // The page goes into the error instead, where a caller can still read the server's reason.
    EXPECT_EQ(r.error().body, "no such file");
}

TEST(HttpClient, TruncatedBodyIsAnError) {
    FakeHttpServer s;
    // The reply announces its full length, but the connection ends after the given number of body
    // bytes.
    s.on("GET", "/cut", FakeReply::text(200, pattern(10'000)).truncated(3000));
    s.on("GET", "/cut-error", FakeReply::text(500, pattern(10'000)).truncated(100));
    // Cut right after the head: no body byte arrives, and it still must not pass as an empty
    // reply.
    s.on("GET", "/headers-only", FakeReply::text(200, pattern(500)).truncated(0));
    FakeHttpServer tls({.https = true});
    // The same cut over TLS, where the connection's end is reported by another layer but has to
    // give the same kind of error.
    tls.on("GET", "/cut", FakeReply::text(200, pattern(10'000)).truncated(3000));
    HttpClientOptions o;
    o.ca_file = test::test_ca().ca_cert;
    HttpClient client(o);

    for (const std::string& url : {s.url() + "/cut", s.url() + "/headers-only", tls.url() + "/cut"}) {
        auto r = client.send(HttpRequest::get(url));
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().kind, HttpErrorKind::other) << url << ": " << r.error().text;
        EXPECT_FALSE(r.error().text.empty());

        size_t streamed = 0;
        HttpRequest req = HttpRequest::get(url);
        req.on_body = [&](std::string_view c) {
            streamed += c.size();
            return true;
        };
        auto r2 = client.send(req);
        ASSERT_FALSE(r2) << url;
        EXPECT_EQ(r2.error().kind, HttpErrorKind::other) << url;
        // Chunks that came before the cut have already been handed over. What a caller has written
        // is therefore complete only once send() succeeds.
        EXPECT_LE(streamed, 3000u);
    }

    // The status of an error reply still shows when its body is cut short;
    // the body then counts as empty.
    auto r3 = client.send(HttpRequest::get(s.url() + "/cut-error"));
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().kind, HttpErrorKind::http);
    EXPECT_EQ(r3.error().status, 500);
    EXPECT_EQ(r3.error().text, "HTTP 500 Internal Server Error: ");
    EXPECT_TRUE(r3.error().body.empty());
}

TEST(HttpClient, RedirectsOnlyWhenAskedAndNeverWithASecret) {
    FakeHttpServer s;
    s.on("GET", "/old", FakeReply::redirect(302, "/new"));
    s.on("GET", "/new", FakeReply::text(200, "moved here"));
    HttpClient client;

    auto r = client.send(HttpRequest::get(s.url() + "/old"));
    ASSERT_FALSE(r);
    // A redirect that is not followed is an error with its own status, so it cannot be taken for
    // an empty success.
    EXPECT_EQ(r.error().kind, HttpErrorKind::http);
    EXPECT_EQ(r.error().status, 302);
    EXPECT_EQ(s.request_count(), 1u);

    HttpRequest follow = HttpRequest::get(s.url() + "/old");
    follow.follow_redirects = true;
    auto r2 = client.send(follow);
    ASSERT_TRUE(r2) << r2.error().text;
    EXPECT_EQ(r2->body, "moved here");
    // After a redirect the response holds the address that answered, not the one asked for.
    EXPECT_EQ(r2->url, s.url() + "/new");
    EXPECT_EQ(s.requests().back().path, "/new");

    // Starts the count afresh, so the single request expected below is the keyed one.
    s.clear_requests();
    HttpRequest keyed = HttpRequest::get(s.url() + "/old").header("DeepL-Auth-Key", "secret-key");
    keyed.follow_redirects = true;
    // Wins over follow_redirects, so the 302 comes back as it does when following is off.
    keyed.carries_secret = true;
    auto r3 = client.send(keyed);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().status, 302);
    EXPECT_EQ(s.request_count(), 1u) << "the key must not travel to the redirect target";
}

TEST(HttpClient, ErrorsCarryStatusReasonAndBodyStart) {
    const std::string long_body = pattern(300);
    const std::string persian = std::string("خطا ").append(250, 'x');  // 3 two-byte letters, then ASCII
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // The text takes the status, its reason and the first 200 characters of the body, not bytes.
    // The Persian body keeps 3 letters, a space and 196 letters x, which makes 6 + 1 + 196 = 203
    // bytes, so no letter is cut in two. An empty body still leaves the colon and space.
    const std::vector<Case> cases = {
        {500, long_body, "HTTP 500 Internal Server Error: " + long_body.substr(0, 200)},
        {404, "missing", "HTTP 404 Not Found: missing"},
        {403, "", "HTTP 403 Forbidden: "},
        {429, "slow down", "HTTP 429 Too Many Requests: slow down"},
        {456, "odd", "HTTP 456 <unknown status code>: odd"},
        {503, persian, "HTTP 503 Service Unavailable: " + persian.substr(0, 3 * 2 + 1 + 196)},
    };
    FakeHttpServer s;
    HttpClient client;
    for (const auto& c : cases) {
        // Queues one reply for the next request to this path, so each round gets its own status.
        s.enqueue("POST", "/v2/translate", FakeReply::json(c.status, c.body));
        auto r = client.send(HttpRequest::post_json(s.url() + "/v2/translate", "{}"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, HttpErrorKind::http);
        EXPECT_EQ(r.error().status, c.status);
        EXPECT_EQ(r.error().text, c.text);
        EXPECT_EQ(r.error().body, c.body) << "the whole body stays available";
    }
}

TEST(HttpClient, HttpsTrustsTheTestCaOnlyWhenToldTo) {
    FakeHttpServer s({.https = true});
    s.on("GET", "/hello", FakeReply::text(200, "secure"));
    const std::string ca = test::test_ca().ca_cert;

    // Has no CA file of its own and so does not know the test CA. The handshake fails before a
    // request is sent, which is why the server counts none.
    HttpClient system_store;
    auto refused = system_store.send(HttpRequest::get(s.url() + "/hello"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::tls) << refused.error().text;
    EXPECT_EQ(s.request_count(), 0u);

    HttpClientOptions o;
    o.ca_file = ca;
    HttpClient trusting(o);
    // The certificate has to hold for the address as well as for the name, since a client checks
    // the host it was asked to reach.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto r = trusting.send(HttpRequest::get("https://" + host + ":" + std::to_string(s.port()) + "/hello"));
        ASSERT_TRUE(r) << host << ": " << r.error().text;
        EXPECT_EQ(r->body, "secure");
    }

    // The process-wide test CA reaches clients without a CA of their own, the shared one included.
    set_http_test_ca_file(ca);
    auto r = shared_http_client().send(HttpRequest::get(s.url() + "/hello"));
    // Cleared before the check, because a failing ASSERT leaves the test at once and would leave
    // the CA set for the tests after it.
    set_http_test_ca_file("");
    ASSERT_TRUE(r) << r.error().text;
    // Refused again, so neither the setting nor the good connection of the shared client has left
    // this client with lasting trust.
    auto again = system_store.send(HttpRequest::get(s.url() + "/hello"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, HttpErrorKind::tls);
}

TEST(HttpClient, ManyThreadsShareOneClient) {
    FakeHttpServer s;
    s.on("GET", "/echo", [](const RecordedRequest& req) { return FakeReply::text(200, req.param("n").value_or("")); });
    FakeHttpServer tls({.https = true});
    tls.on("GET", "/echo", [](const RecordedRequest& req) { return FakeReply::text(200, req.param("n").value_or("")); });
    HttpClientOptions o;
    o.ca_file = test::test_ca().ca_cert;
    HttpClient client(o);

    constexpr int kThreads = 8, kEach = 25;
    std::atomic<int> good{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each number is used once, since i stays below 1000. A reply that reaches the
                // wrong thread therefore shows as a wrong body.
                std::string n = std::to_string(t * 1000 + i);
                // Plain and TLS requests alternate within a thread, so both kinds of connection
                // are in use at the same time.
                const std::string& base = i % 2 ? tls.url() : s.url();
                auto r = client.send(HttpRequest::get(base + "/echo?n=" + n));
                if (r && r->body == n) {
                    ++good;
                } else {
                    // The failures are collected here and checked after the join, so only the main
                    // thread makes assertions.
                    std::lock_guard lock(m);
                    failures.push_back(r ? "wrong body " + r->body : r.error().text);
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    // The message is evaluated only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Exactly 8 * 25 = 200 requests in both servers together: nothing was lost or sent twice.
    EXPECT_EQ(s.request_count() + tls.request_count(), size_t{kThreads * kEach});
}

TEST(HttpClient, KeptConnectionsAreReused) {
    FakeHttpServer s({.keep_alive = true});
    s.on("GET", "/", FakeReply::text(200, "x"));
    HttpClient client;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(HttpRequest::get(s.url() + "/")));
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // Each new connection would come from a port of its own, so an unchanged port shows that the
    // requests shared one connection.
    EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port);
    EXPECT_EQ(reqs[1].remote_port, reqs[2].remote_port);
}

TEST(HttpClient, SecretAddressesNeverReachTheLog) {
    FakeHttpServer s;
    s.on("*", "*", FakeReply::text(200, ""));
    std::vector<std::string> lines;
    std::mutex m;
    set_diag_enabled(DiagSwitch::Debug, true);
    set_diag_sink([&](const std::string& l) {
        std::lock_guard lock(m);
        lines.push_back(l);
    });
    HttpClient client;
    // The secret sits in the path as well as in the query, so leaving out the query alone would
    // not be enough here; the flag below marks the whole address as secret.
    HttpRequest keyed = HttpRequest::get(s.url() + "/bot123456:TOKEN/send?key=APIKEY");
    keyed.carries_secret = true;
    (void)client.send(keyed);
    (void)client.send(HttpRequest::get(s.url() + "/plain/path?token=QUERYTOKEN"));
    // The sink refers to the local list and mutex, so it is removed before they go out of scope.
    set_diag_sink(nullptr);
    reset_diag_switches();

    // One line for each request: a secret address is still logged, but without its secret parts.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
        EXPECT_TRUE(l.starts_with("[http] GET ")) << l;
        // This search also finds QUERYTOKEN, so it covers the query of the plain request too,
        // which carries no secret flag.
        EXPECT_EQ(l.find("TOKEN"), std::string::npos) << l;
        EXPECT_EQ(l.find("APIKEY"), std::string::npos) << l;
    }
    // An ordinary address keeps its path in the log, so the line still tells which call was made.
    EXPECT_NE(lines[1].find("/plain/path"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace quorin
