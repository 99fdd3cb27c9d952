#pragma once
// The program's one HTTP client, over libcurl. Blocking calls, safe from many
// threads at once; connections, TLS sessions and DNS answers are shared
// between the calls of one client.
//
// A reply whose status is outside 200-299 is an error of kind `http` that
// carries the status and the body. Every body is bounded (`max_body`). Redirects are followed only when the
// request asks for it, and never for a request that carries a secret.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HttpErrorKind {
    connect,  // no connection (refused, unreachable, name not found)
    timeout,  // connect or total time-out
    tls,      // handshake or certificate check
    http,     // a reply arrived with a status outside 200-299
    aborted,    // a callback of the caller stopped the transfer
    too_large,  // the body passed the request's `max_body`
    other,      // truncated body, malformed reply, bad request, ...
};

std::string_view http_error_kind_name(HttpErrorKind kind);

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::other;
    int status = 0;     // the HTTP status when a reply arrived, else 0
    std::string text;   // for `http`: "HTTP 404 Not Found: <first 200 characters of the body>"
    std::string body;   // the whole body of a reply with an error status
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // of the final reply, in arrival order, names as sent
    std::string body;     // empty when the request streamed its body
    std::string url;      // the address that answered (differs after a redirect)

    // First value of a header, names compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// "Content-Range: bytes first-last/total" of a 206 reply; total is absent for "*".
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    std::optional<uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;  // sent as given; a "User-Agent" here replaces the client's
    std::string body;

    // Overrides of the client's time-outs for this request.
    std::optional<std::chrono::milliseconds> timeout;          // total: connect, send, whole reply
    std::optional<std::chrono::milliseconds> connect_timeout;

    bool follow_redirects = false;
    // The address or a header holds a key or token: the address is never
    // logged and redirects are never followed (they would carry the key along).
    bool carries_secret = false;

    // The most body bytes (after decompression) this reply may bring; past it
    // the transfer stops (kind `too_large`, "the reply is larger than N bytes",
    // also for an error status). Unset: the
    // client's limit.
    std::optional<uint64_t> max_body;

    // Asks for the bytes from this offset on ("Range: bytes=N-"). Such a
    // request asks for no compression, so offsets mean the stored bytes.
    std::optional<uint64_t> range_from;

    // The body exactly as the server sent it: the client neither asks for
    // compression nor decodes it (a caller that counts the sent bytes sends
    // its own Accept-Encoding and decodes itself). `max_body` then counts the sent bytes.
    bool keep_encoding = false;

    // Streaming: with on_body set, the body of a 2xx reply goes to it chunk by
    // chunk instead of into HttpResponse::body. on_head sees the status and
    // headers once, before the first chunk (for an empty body, at the end).
    // Either returning false aborts the transfer (error kind `aborted`).
    // The body of an error reply is never streamed: it lands in HttpError::body.
    std::function<bool(const HttpResponse& head)> on_head;
    std::function<bool(std::string_view chunk)> on_body;

    static HttpRequest get(std::string url);
    // POST with a JSON text body (Content-Type: application/json).
    static HttpRequest post_json(std::string url, std::string json_text);
    // POST with form fields, percent-encoded (application/x-www-form-urlencoded).
    static HttpRequest post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
    // POST with raw bytes of the given content type.
    static HttpRequest post_raw(std::string url, std::string body, std::string content_type);

    HttpRequest& header(std::string name, std::string value);
};

class [[nodiscard]] HttpResult {
public:
    HttpResult(HttpResponse r) : v_(std::in_place_index<0>, std::move(r)) {}
    HttpResult(HttpError e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    HttpResponse& value();
    const HttpResponse& value() const;
    HttpResponse* operator->() { return &value(); }
    const HttpResponse* operator->() const { return &value(); }
    const HttpError& error() const;

private:
    std::variant<HttpResponse, HttpError> v_;
};

struct HttpClientOptions {
    std::string user_agent = "velkor-pc/0.1";
    std::chrono::milliseconds timeout{20'000};          // total per request
    std::chrono::milliseconds connect_timeout{10'000};
    // Body limit of a request that names none: enough for any answer of a
    // service; downloads name their own.
    uint64_t max_body = 16ull << 20;
    // PEM file of the certificate authorities to trust instead of the system's
    // store. Empty: the process-wide test CA if one is set, else the system store.
    std::string ca_file;
    // Off: no proxy at all, neither configured nor from the environment (home-network devices).
    bool use_proxy = true;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();  // no call may be running
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResult send(const HttpRequest& request);
    const HttpClientOptions& options() const { return options_; }

private:
    struct Shared;
    HttpClientOptions options_;
    std::unique_ptr<Shared> shared_;
};

// The process-wide client with the default options; lives until the process ends.
HttpClient& shared_http_client();

// Tests point every client built afterwards without a ca_file of its own at
// this CA file; empty restores the system store.
void set_http_test_ca_file(std::string path);

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~
std::string url_encode(std::string_view value);
// "k1=v1&k2=v2" with keys and values percent-encoded.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& fields);
// The address as it may appear in a log line: without query and fragment,
// and only scheme and host when it carries a secret.
std::string loggable_url(std::string_view url, bool carries_secret);
// The standard reason phrase of a status, "<unknown status code>" when there is none.
std::string_view http_reason_phrase(int status);

}  // namespace quorin
