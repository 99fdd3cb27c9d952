/*
 * Sends blocking HTTP requests through libcurl and turns each outcome into a response or a
 * classified error. send() checks the request, borrows an easy handle from the client's pool, sets
 * it up and runs it; on_header and on_write fill a Transfer on send()'s stack, and its flags tell
 * send() why a transfer stopped. A client's handles share DNS and TLS session data under per-kind
 * locks, while the pool has its own mutex. The rest builds requests, encodes query text, parses
 * Content-Range and shortens addresses for the log.
 */
#include "core/base/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "core/base/diag.h"

namespace quorin {
namespace {

std::mutex g_ca_mutex;
std::string& test_ca_file() {
    static std::string path;
    return path;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The first n characters of a UTF-8 text (continuation bytes never start one).
std::string utf8_prefix(std::string_view s, size_t n) {
    // With n = 2, "aéb" (bytes 61 C3 A9 62) counts a and é, skips the continuation byte A9, and
    // stops at b with two characters counted, so three bytes are returned.
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) return std::string(s.substr(0, i));
            ++chars;
        }
    }
    return std::string(s);
}

// A CR or LF inside a header would end it early and start another line. NUL counts too, because
// the texts go to libcurl through c_str(), which would cut them there.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n", 0) != std::string_view::npos || s.find('\0') != std::string_view::npos; }

// send() compares the method with exact upper-case names, so "get" is refused here rather than
// sent as a custom verb. The empty text needs its own test, as all_of accepts an empty range.
bool valid_method(std::string_view m) {
    if (m.empty()) return false;
    return std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

HttpErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpErrorKind::tls;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpErrorKind::aborted;
        default:
            return HttpErrorKind::other;
    }
}

// Body read failures after a complete status line and headers.
bool is_body_failure(CURLcode code) {
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_GOT_NOTHING;
}

// State of one transfer, reached from libcurl's callbacks.
struct Transfer {
    const HttpRequest* req = nullptr;
    HttpResponse resp;
    uint64_t max_body = 0;
    uint64_t body_bytes = 0;    // of the current reply
    bool headers_done = false;  // the header block of the current reply is complete
    bool head_called = false;
    // libcurl reports a refused write the same way whatever the cause, so aborted and too_large
    // keep the reason for send().
    bool aborted = false;
    bool too_large = false;

    bool success_status() const { return resp.status >= 200 && resp.status <= 299; }
    // Error bodies are not streamed: they collect in resp.body, from which make_http_error builds
    // its text.
    bool streams() const { return success_status() && req->on_body; }

    // Runs on_head at most once, for a success status. on_write calls it before handing over body
    // bytes, and send() calls it after the transfer for replies without a body. False means the
    // caller refused the reply.
    bool call_head() {
        if (head_called) return true;
        head_called = true;
        if (req->on_head && success_status() && !req->on_head(resp)) {
            aborted = true;
            return false;
        }
        return true;
    }
};

size_t on_header(char* data, size_t size, size_t n, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new reply (after an interim 1xx or a followed redirect): start over.
        t->resp.headers.clear();
        t->resp.body.clear();
        t->body_bytes = 0;
        t->headers_done = false;
        // "HTTP/2 404" has its space at 6, and the loop reads up to three digits after it, giving
        // 404. With no digits the status stays 0.
        size_t sp = line.find(' ');
        int status = 0;
        if (sp != std::string_view::npos)
            for (size_t i = sp + 1; i < line.size() && i < sp + 4 && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                status = status * 10 + (line[i] - '0');
        t->resp.status = status;
        return line.size();
    }
    std::string_view body = trim(line);
    if (body.empty()) {
        t->headers_done = true;
        return line.size();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->resp.headers.empty()) {
        // Folded continuation of the previous header.
        t->resp.headers.back().second += ' ';
        t->resp.headers.back().second += body;
        return line.size();
    }
    // The first colon splits, so a value may hold further colons. A line without one is skipped,
    // yet its full length is returned, since any other count makes libcurl fail the transfer.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    t->resp.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return line.size();
}

size_t on_write(char* data, size_t size, size_t n, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    size_t len = size * n;
    // Counted before delivery, so the chunk that crosses the limit is dropped whole: with max_body
    // 10 and 8 bytes taken, a chunk of 3 gives 11 and stops, while a chunk of 2 passes.
    t->body_bytes += len;
    if (t->body_bytes > t->max_body) {
        t->too_large = true;
        return 0;
    }
    // The caller sees the status and headers before any body, and may refuse them. Returning 0 for
    // a non-empty chunk makes libcurl end the transfer.
    if (t->success_status() && !t->call_head()) return 0;
    if (t->streams()) {
        if (!t->req->on_body(std::string_view(data, len))) {
            t->aborted = true;
            return 0;
        }
        return len;
    }
    t->resp.body.append(data, len);
    return len;
}

// SOCK_CLOEXEC takes effect in the call that makes the socket; setting it afterwards would leave a
// gap in which another thread could fork and exec.
curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* a) {
    return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

std::once_flag g_curl_init;

}  // namespace

// What a client's threads use together: the curl share with its locks, and the pool of easy
// handles. A handle belongs to one send() from acquire() to release(), because libcurl forbids
// using one from two threads at once.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex pool_mutex;
    std::vector<CURL*> idle;
    static constexpr size_t max_idle = 16;

    // Takes the handle released last, whose kept connections are the likeliest to be open still.
    // An empty pool makes a new handle outside the lock, so the pool size does not limit parallel
    // transfers. May return null.
    CURL* acquire() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }

    void release(CURL* h) {
        // Reset drops the options, among them pointers into send()'s stack, but keeps the handle's
        // live connections and its tie to the share. It must come before the handle is visible to
        // other threads.
        curl_easy_reset(h);
        std::lock_guard lock(pool_mutex);
        if (idle.size() < max_idle) idle.push_back(h);
        else curl_easy_cleanup(h);
    }
};

namespace {

HttpError make_http_error(int status, std::string body) {
    HttpError e;
    e.kind = HttpErrorKind::http;
    e.status = status;
    // Built before the move below empties body. The text shows at most 200 characters of it;
    // e.body keeps the whole.
    e.text = "HTTP " + std::to_string(status) + " " + std::string(http_reason_phrase(status)) + ": " +
             utf8_prefix(body, 200);
    e.body = std::move(body);
    return e;
}

std::string too_large_text(uint64_t limit) { return "the reply is larger than " + std::to_string(limit) + " bytes"; }

HttpError transport_error(HttpErrorKind kind, std::string text, int status = 0) {
    HttpError e;
    e.kind = kind;
    e.status = status;
    e.text = std::move(text);
    return e;
}

}  // namespace

std::string_view http_error_kind_name(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::connect: return "connect";
        case HttpErrorKind::timeout: return "timeout";
        case HttpErrorKind::tls: return "tls";
        case HttpErrorKind::http: return "http";
        case HttpErrorKind::aborted: return "aborted";
        case HttpErrorKind::too_large: return "too large";
        case HttpErrorKind::other: return "other";
    }
    return "other";
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    value = trim(value);
    if (value.size() < 6 || !iequals(value.substr(0, 6), "bytes ")) return std::nullopt;
    value.remove_prefix(6);
    value = trim(value);
    auto number = [](std::string_view& s, uint64_t& out) {
        size_t i = 0;
        out = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            auto d = static_cast<uint64_t>(s[i] - '0');
            if (out > (UINT64_MAX - d) / 10) return false;
            out = out * 10 + d;
            ++i;
        }
        if (i == 0) return false;
        s.remove_prefix(i);
        return true;
    };
    ContentRange r;
    if (!number(value, r.first) || value.empty() || value.front() != '-') return std::nullopt;
    value.remove_prefix(1);
    if (!number(value, r.last) || value.empty() || value.front() != '/') return std::nullopt;
    value.remove_prefix(1);
    if (value == "*") {
        if (r.last < r.first) return std::nullopt;
        return r;
    }
    uint64_t total = 0;
    if (!number(value, total) || !value.empty()) return std::nullopt;
    // Positions count from 0 and last is inclusive, so with total 200 the highest last is 199.
    if (r.last < r.first || r.last >= total) return std::nullopt;
    r.total = total;
    return r;
}

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::post_raw(std::string url, std::string body, std::string content_type) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpRequest HttpRequest::post_json(std::string url, std::string json_text) {
    return post_raw(std::move(url), std::move(json_text), "application/json");
}

HttpRequest HttpRequest::post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
    return post_raw(std::move(url), query_string(fields), "application/x-www-form-urlencoded");
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpResponse& HttpResult::value() {
    if (!ok()) throw std::logic_error("HttpResult holds an error: " + std::get<1>(v_).text);
    return std::get<0>(v_);
}

const HttpResponse& HttpResult::value() const {
    if (!ok()) throw std::logic_error("HttpResult holds an error: " + std::get<1>(v_).text);
    return std::get<0>(v_);
}

const HttpError& HttpResult::error() const {
    if (ok()) throw std::logic_error("HttpResult holds a response, not an error");
    return std::get<1>(v_);
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    // libcurl's global setup runs once per process. If it throws, call_once leaves the flag unset
    // and the next client tries again.
    std::call_once(g_curl_init, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("http client: libcurl init failed");
    });
    shared_->share = curl_share_init();
    if (shared_->share == nullptr) throw std::runtime_error("http client: curl_share_init failed");
    curl_lock_function lock = [](CURL*, curl_lock_data data, curl_lock_access, void* userp) {
        static_cast<Shared*>(userp)->locks[data].lock();
    };
    curl_unlock_function unlock = [](CURL*, curl_lock_data data, void* userp) {
        static_cast<Shared*>(userp)->locks[data].unlock();
    };
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // No shared connection cache: libcurl documents it as unsafe between concurrent threads
    // (a lookup walks connections another thread is using). Each pooled handle keeps its own
    // connections, so a thread's next request still reuses the one it kept.
}

// Handles go first: they stay attached to the share, and curl_share_cleanup refuses while one is
// attached. Handles lent to a running send() are not in idle, so each send() must have returned
// before this runs.
HttpClient::~HttpClient() {
    for (CURL* h : shared_->idle) curl_easy_cleanup(h);
    shared_->idle.clear();
    curl_share_cleanup(shared_->share);
}

// Runs one request on the calling thread and blocks until it ends. Transport failures and statuses
// outside 200-299 come back as errors, not exceptions. The checks come before acquire(), so their
// returns have nothing to release.
HttpResult HttpClient::send(const HttpRequest& req) {
    if (!valid_method(req.method)) return transport_error(HttpErrorKind::other, "invalid request method \"" + req.method + "\"");
    if (has_line_break(req.url)) return transport_error(HttpErrorKind::other, "invalid address: it holds a line break");
    for (const auto& [k, v] : req.headers)
        if (k.empty() || has_line_break(k) || has_line_break(v) || k.find(':') != std::string::npos)
            return transport_error(HttpErrorKind::other, "invalid request header \"" + (has_line_break(k) ? std::string("?") : k) + "\"");

    std::string ca_file = options_.ca_file;
    if (ca_file.empty()) {
        std::lock_guard lock(g_ca_mutex);
        ca_file = test_ca_file();
    }

    // After the null check there is no return before release(); adding one would leak the handle
    // and the header list.
    CURL* h = shared_->acquire();
    if (h == nullptr) return transport_error(HttpErrorKind::other, "http client: curl_easy_init failed");

    Transfer t;
    t.req = &req;
    t.max_body = req.max_body.value_or(options_.max_body);
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : req.headers) {
        // "Name;" sends an empty value; "Name:" would remove the header.
        std::string line = v.empty() ? k + ";" : k + ": " + v;
        headers = curl_slist_append(headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    // libcurl would label every body a form unless the caller names a type.
    bool typed = std::any_of(req.headers.begin(), req.headers.end(),
                             [](const auto& kv) { return iequals(kv.first, "Content-Type"); });
    if (!typed) headers = curl_slist_append(headers, "Content-Type:");
    // range_from 100 sends "bytes=100-", which runs to the end. A server may ignore it and answer
    // 200 with the whole body, also a success here, so the caller has to look at the status.
    if (req.range_from) headers = curl_slist_append(headers, ("Range: bytes=" + std::to_string(*req.range_from) + "-").c_str());

    // At least 1 ms, because libcurl takes 0 as no limit for the whole transfer and as its own
    // default for connecting.
    auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(std::max<int64_t>(1, d.count())); };
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms(req.timeout.value_or(options_.timeout)));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms(req.connect_timeout.value_or(options_.connect_timeout)));
    // A secret must not travel on to wherever a redirect points, so such a request gets the 3xx
    // itself, which send() returns as an HTTP error.
    bool follow = req.follow_redirects && !req.carries_secret;
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // A Content-Length past the limit fails before any byte of the body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(t.max_body, INT64_MAX)));
    // Descriptors never leak into programs the process starts.
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_cloexec_socket);
    // keep_encoding delivers the body as it was sent. A ranged request leaves ACCEPT_ENCODING
    // unset, so libcurl neither asks for compression nor decodes it, and the offsets count the
    // same bytes the caller receives.
    if (req.keep_encoding) curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    else if (!req.range_from) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
    if (!options_.use_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (!ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

    // A HEAD must be marked NOBODY, or libcurl would wait for a body that does not come. A
    // bodiless DELETE needs just its name, while a PUT, or a GET with a body, is sent like a post
    // under another name.
    if (req.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (req.method == "GET" && req.body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method != "POST" && req.body.empty()) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else {
        if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        // libcurl does not copy POSTFIELDS, so req.body has to stay unchanged until
        // curl_easy_perform returns. The size is set separately, so a body may hold NUL bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    }

    auto started = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) t.resp.status = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    // The final address after redirects. It is copied now because the text belongs to the handle,
    // which release() may hand to another thread.
    if (effective) t.resp.url = effective;
    curl_slist_free_all(headers);
    shared_->release(h);

    auto log = [&](const std::string& outcome) {
        if (!diag_enabled(DiagSwitch::Debug)) return;
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        debug_line("http", req.method + " " + loggable_url(req.url, req.carries_secret) + " -> " + outcome + " (" +
                               std::to_string(took.count()) + " ms)");
    };

    bool error_status = t.resp.status != 0 && !t.success_status();
    if (code == CURLE_OK && !error_status) {
        // A success without a body, such as a 204 or the reply to a HEAD, never reached on_write,
        // so on_head gets its call here. After a body head_called is already set and this passes.
        if (!t.call_head()) {
            log("stopped by the caller");
            return transport_error(HttpErrorKind::aborted, "the transfer was stopped by the caller", t.resp.status);
        }
        log(std::to_string(t.resp.status));
        return std::move(t.resp);
    }
    // Tested ahead of the status, so an oversized error reply is reported as too large. A
    // Content-Length over the limit sets no flag; it shows in the code alone.
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        log("over the size limit");
        return transport_error(HttpErrorKind::too_large, too_large_text(t.max_body), t.resp.status);
    }
    if (t.aborted) {
        log("stopped by the caller");
        return transport_error(HttpErrorKind::aborted, "the transfer was stopped by the caller", t.resp.status);
    }
    // A 503 whose body times out is reported as HTTP 503, not as a timeout; a 200 cut short falls
    // through to the transport error below.
    if (error_status && t.headers_done && (code == CURLE_OK || is_body_failure(code))) {
        // A reply arrived: its status is the error. A body cut short counts as empty.
        log(std::to_string(t.resp.status));
        return make_http_error(t.resp.status, code == CURLE_OK ? std::move(t.resp.body) : std::string());
    }
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    log(std::string(http_error_kind_name(kind_of(code))) + ": " + text);
    return transport_error(kind_of(code), std::move(text), t.resp.status);
}

HttpClient& shared_http_client() {
    // Never destroyed: worker threads may still use it while the process ends.
    static HttpClient* client = new HttpClient();
    return *client;
}

// Applies from the next send() on, for each client whose options name no file.
void set_http_test_ca_file(std::string path) {
    std::lock_guard lock(g_ca_mutex);
    test_ca_file() = std::move(path);
}

std::string url_encode(std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F. Text is encoded byte
        // by byte: é becomes %C3%A9.
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        // Each field adds at least its "=", so out is empty just before the first. The pairs a =
        // "1 2" and b = "3" give "a=1%202&b=3".
        if (!out.empty()) out += '&';
        out += url_encode(k);
        out += '=';
        out += url_encode(v);
    }
    return out;
}

// Shortens an address for the log. "host/a?b=1" becomes "host/a", since the query and fragment go;
// when the request carries a secret the path goes too, giving "host/...".
std::string loggable_url(std::string_view url, bool carries_secret) {
    size_t scheme = url.find("://");
    size_t host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of(carries_secret ? "/?#" : "?#", host_start);
    std::string out(url.substr(0, end));
    // user:password@ never goes to a log either.
    size_t at = out.find('@', host_start);
    size_t path = out.find('/', host_start);
    // An @ after the first slash belongs to the path and stays, while "u:p@host/a" becomes
    // "host/a".
    if (at != std::string::npos && (path == std::string::npos || at < path)) out.erase(host_start, at + 1 - host_start);
    if (carries_secret && end != std::string_view::npos) out += "/...";
    return out;
}

// The views point at string literals, so they stay valid for the life of the program. A status not
// in the table still gets a text for make_http_error's message.
std::string_view http_reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

}  // namespace quorin
