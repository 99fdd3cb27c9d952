/*
 * Runs an httplib server on its own thread and answers from a table of routes that the test fills.
 * One handler, registered for several HTTP methods, copies a request into a RecordedRequest, logs
 * it, lets choose() pick a reply and writes that reply into the library's response. The test's
 * thread edits routes and reads the log while worker threads serve, so both lists are used under
 * Impl::m. The constructor returns once the accept loop runs; stop() wakes delayed replies, then
 * joins the thread.
 */
#include "tests/support/fake_http_server.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/test_ca.h"

namespace quorin::test {
namespace {

// The casts matter: std::tolower is undefined for negative values, which a plain char holds for
// bytes above 127 where char is signed.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Decodes query text, so "a%20b+c" becomes "a b c". An escape that is cut short or not
// hexadecimal, such as "%4" or "%zz", stays as written; the digit checks also keep std::stoi from
// throwing.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Route {
    std::string method;
    std::string path;
    std::deque<FakeReply> queued;
    FakeHandler handler;  // empty: only the queue

    // "*" stands for the whole field. There is no prefix matching: a path of "/v2*" matches only
    // that literal text.
    bool matches(const RecordedRequest& r) const {
        return (method == "*" || method == r.method) && (path == "*" || path == r.path);
    }
    bool exact() const { return method != "*" && path != "*"; }
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

// Splits the raw query at "&" and each pair at its first "=", and decodes only afterwards, so an
// encoded "&" or "=" stays inside its value. For "a=1&b", "a" gives "1", "b" gives an empty string
// and "c" gives nullopt. The first of several equal names wins.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        size_t amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        size_t eq = pair.find('=');
        if (percent_decode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

FakeReply FakeReply::text(int status, std::string body) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return r;
}

FakeReply FakeReply::json(int status, std::string body) {
    FakeReply r = text(status, std::move(body));
    // Relies on text() having put Content-Type in as the first and only header.
    r.headers.front().second = "application/json";
    return r;
}

FakeReply FakeReply::redirect(int status, std::string location) {
    FakeReply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

FakeReply& FakeReply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeReply& FakeReply::after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

FakeReply& FakeReply::truncated(size_t bytes) {
    truncate_after = bytes;
    return *this;
}

struct FakeHttpServer::Impl {
    FakeServerOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex m;
    std::condition_variable stop_cv;
    bool stopping = false;
    std::vector<Route> routes;
    std::vector<RecordedRequest> log;

    // Finds or makes the route with exactly these strings; "*" is compared as text here, not as a
    // wildcard. Call it with m held and drop the reference before releasing m, since a later
    // push_back can move the routes.
    Route& route(std::string method, std::string path) {
        for (auto& r : routes)
            if (r.method == method && r.path == path) return r;
        routes.push_back(Route{std::move(method), std::move(path), {}, {}});
        return routes.back();
    }

    // Exact routes first, then the wildcard ones, each in the order made.
    FakeReply choose(const RecordedRequest& req) {
        FakeHandler handler;
        {
            std::lock_guard lock(m);
            for (bool exact_pass : {true, false}) {
                for (auto& r : routes) {
                    // A matching route with an empty queue and no handler is passed over, so the
                    // search goes on. With one reply enqueued for GET /a and a handler on "*" "*",
                    // the first GET /a takes the queued reply and the second reaches the wildcard
                    // handler.
                    if (r.exact() != exact_pass || !r.matches(req)) continue;
                    if (!r.queued.empty()) {
                        FakeReply reply = std::move(r.queued.front());
                        r.queued.pop_front();
                        return reply;
                    }
                    if (r.handler) {
                        handler = r.handler;
                        break;
                    }
                }
                if (handler) break;
            }
        }
        // Runs on a copy and without m, so a handler may call on(), enqueue() or requests() on
        // this server, and a slow one does not hold up other requests.
        if (handler) return handler(req);
        return FakeReply::text(404, "no reply scripted for " + req.method + " " + req.path);
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        // The query is cut from the raw target, so it is still percent-encoded when param() splits
        // it.
        size_t q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        r.remote_port = req.remote_port;
        {
            // Logged before the reply is chosen or delayed, so a test can see a request whose
            // answer is still pending. The record was copied before Accept-Encoding is erased
            // below and therefore keeps that header.
            std::lock_guard lock(m);
            log.push_back(r);
        }

        // The library would otherwise answer Range requests and compress on
        // its own; a scripted reply goes out exactly as written.
        auto& mutable_req = const_cast<httplib::Request&>(req);
        mutable_req.ranges.clear();
        mutable_req.headers.erase("Accept-Encoding");

        FakeReply reply = choose(r);
        if (reply.delay.count() > 0) {
            std::unique_lock lock(m);
            // Waiting releases m, so other requests go on meanwhile. When stop() sets stopping the
            // wait ends early and the reply is still written out below.
            stop_cv.wait_for(lock, reply.delay, [this] { return stopping; });
        }

        res.status = reply.status;
        std::string content_type;
        for (const auto& [k, v] : reply.headers) {
            // Content-Type is held back because the library's body setters take it as an argument;
            // a header added here as well could go out twice.
            if (iequals(k, "Content-Type")) content_type = v;
            else res.set_header(k, v);
        }
        if (reply.truncate_after) {
            // The provider runs after this function has returned, so the body is moved into shared
            // ownership that the lambda keeps alive.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            size_t keep = std::min(*reply.truncate_after, body->size());
            res.set_content_provider(
                body->size(), content_type.empty() ? "application/octet-stream" : content_type,
                [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
                    // With a body of 10 bytes and truncated(4), Content-Length says 10, the first
                    // call writes 4 bytes at offset 0, and the next call, at offset 4, fails and
                    // ends the connection. With truncated(0) the first call already fails, so only
                    // the headers go out.
                    if (offset >= keep) return false;  // closes the connection mid-body
                    sink.write(body->data() + offset, keep - offset);
                    return true;
                });
        } else if (!reply.body.empty()) {
            res.set_content(reply.body, content_type.empty() ? "text/plain" : content_type);
        } else if (!content_type.empty()) {
            res.set_header("Content-Type", content_type);
        }
    }
};

FakeHttpServer::FakeHttpServer(FakeServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    if (options.https) {
        const TestCa& ca = test_ca();
        impl_->server = std::make_unique<httplib::SSLServer>(ca.server_cert.c_str(), ca.server_key.c_str());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& s = *impl_->server;
    if (!s.is_valid()) throw std::runtime_error("fake server: could not be set up");
    // A delayed reply occupies its worker for the whole wait, so up to 16 connections are served
    // at once and further ones queue.
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    s.set_tcp_nodelay(true);
    if (options.keep_alive) s.set_keep_alive_timeout(1);
    else s.set_keep_alive_max_count(1);
    // Holds a plain pointer to Impl, which stays valid because the destructor joins the server
    // thread before impl_ is released.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    s.Options(".*", handler);
    // Binding happens here rather than on the thread, so the port is known, and a failure can be
    // thrown, before anything is started.
    impl_->port = s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("fake server: no port on 127.0.0.1");
    impl_->thread = std::thread([&s] { s.listen_after_bind(); });
    // The library's stop() does nothing before its accept loop runs.
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() { stop(); }

// The flag is set under m so that a delayed reply cannot miss it between checking and sleeping.
// Waking those replies comes before the join, which would otherwise last until their delays ran
// out. A second call is harmless, as when the destructor follows an explicit stop().
void FakeHttpServer::stop() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeHttpServer::on(std::string method, std::string path, FakeReply reply) {
    // The handler returns a copy of the reply each time, so unlike a queued reply it is not used
    // up.
    on(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeHttpServer::on(std::string method, std::string path, FakeHandler handler) {
    std::lock_guard lock(impl_->m);
    // Replaces an earlier handler or fixed reply of the same route; replies already queued there
    // stay and are played first.
    impl_->route(std::move(method), std::move(path)).handler = std::move(handler);
}

void FakeHttpServer::enqueue(std::string method, std::string path, FakeReply reply) {
    std::lock_guard lock(impl_->m);
    impl_->route(std::move(method), std::move(path)).queued.push_back(std::move(reply));
}

std::string FakeHttpServer::url() const {
    return std::string(impl_->options.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeHttpServer::port() const { return impl_->port; }

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(impl_->m);
    return impl_->log;
}

size_t FakeHttpServer::request_count() const {
    std::lock_guard lock(impl_->m);
    return impl_->log.size();
}

// Forgets only the log. Routes, handlers and queued replies stay.
void FakeHttpServer::clear_requests() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

std::string gzip_compress(std::string_view data) {
    z_stream z{};
    // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer
    // instead of its own format.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The output is sized for the worst case up front, because the single Z_FINISH call below has
    // to fit everything; any result but Z_STREAM_END counts as failure.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Frees the stream's state before the check that may throw.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::string refusing_url() {
    FakeHttpServer gone;
    std::string url = gone.url();
    gone.stop();
    return url;
}

}  // namespace quorin::test
