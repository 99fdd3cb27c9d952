#pragma once
// A scripted HTTP or HTTPS server on an ephemeral port of 127.0.0.1 that
// records every request. Stands in for every outside service in tests.
//
//   FakeHttpServer s;
//   s.on("POST", "/v2/translate", FakeReply::json(200, R"({"translations":[]})"));
//   client.send(HttpRequest::post_json(s.url() + "/v2/translate", "{}"));
//   EXPECT_EQ(s.requests().at(0).body, "{}");
//
// A reply is chosen per request: first the route's queued replies (each
// played once, in order), then its handler or fixed reply, else 404.
// Replies go out exactly as scripted: the server neither compresses them
// nor answers Range requests by itself.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw text after "?", empty when none
    FakeHeaders headers;
    std::string body;
    int remote_port = 0;  // the same port for requests over one connection

    std::optional<std::string> header(std::string_view name) const;  // names without case
    std::optional<std::string> param(std::string_view name) const;   // a query value, decoded
};

struct FakeReply {
    int status = 200;
    FakeHeaders headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // wait before answering (cut short when the server stops)
    // Send the status, the headers (with the whole body's Content-Length) and
    // only this many bytes of the body, then close the connection.
    std::optional<size_t> truncate_after;

    static FakeReply text(int status, std::string body);
    static FakeReply json(int status, std::string body);
    static FakeReply redirect(int status, std::string location);
    FakeReply& header(std::string name, std::string value);
    FakeReply& after(std::chrono::milliseconds wait);
    FakeReply& truncated(size_t bytes);
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

struct FakeServerOptions {
    bool https = false;  // serves the test CA's server certificate (tests/support/test_ca.h)
    // Keep connections open between requests. Off by default: an idle kept
    // connection holds the server's stop for up to a second.
    bool keep_alive = false;
};

class FakeHttpServer {
public:
    explicit FakeHttpServer(FakeServerOptions options = {});
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Method "*" or path "*" match any.
    void on(std::string method, std::string path, FakeReply reply);
    void on(std::string method, std::string path, FakeHandler handler);
    void enqueue(std::string method, std::string path, FakeReply reply);

    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", no trailing "/".
    std::string url() const;
    int port() const;

    std::vector<RecordedRequest> requests() const;
    size_t request_count() const;
    void clear_requests();

    // Stops answering; called by the destructor.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The address of a loopback server that has stopped: connections are refused.
std::string refusing_url();

// A gzip member of the data (for scripting compressed replies).
std::string gzip_compress(std::string_view data);

}  // namespace quorin::test
