/*
 * Serves the embedded pages and a WebSocket command channel from one loop thread that belongs to
 * the bridge. A connection starts as an HttpSession; a valid upgrade moves its socket into a
 * WsSession, which passes calls to the shell and queues the answers back. Shell events take the
 * other way: deliver() runs on the shell's loop thread and posts text to the sessions whose label
 * matches. Sessions are listed by weak reference under a mutex, while their queues are touched on
 * their own strand. The accept wait has to be pending before the thread starts, and the thread
 * joined before the context is destroyed.
 */
#include "app/shell/loopback_bridge.h"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/crypto.h"
#include "core/base/diag.h"
#include "core/base/ui_assets.h"
#include "core/events/page_call.h"
#include "core/net/socket.h"

namespace quorin {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 64 * 1024;
constexpr size_t kMessageLimit = 16 * 1024 * 1024;  // a whole settings record fits
// Set anew before a request is read, so it also ends a kept-alive connection that stays idle this
// long.
constexpr auto kRequestTime = std::chrono::seconds(30);
// Counted after percent-decoding: a label of 64 bytes passes, one of 65 is refused.
constexpr size_t kLabelLimit = 64;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes a query part: "a%20b+c" becomes "a b c". An incomplete or non-hex escape is kept as it
// stands, so malformed input never fails.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: in "%4a" the last index is 2, below the size 3,
        // and the result is 4 * 16 + 10 = 74, 'J'. A trailing "%4" is copied literally.
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// Gives the decoded value of the first pair whose decoded name equals the key; later duplicates
// are ignored. A name without '=' gives an empty string, which differs from nullopt for a missing
// name.
std::optional<std::string> query_value(std::string_view target, std::string_view key) {
    size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        // Without a further '&' the pair took all that was left, so the rest becomes empty and the
        // loop ends.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        size_t eq = pair.find('=');
        if (percent_decode(pair.substr(0, eq)) == key)
            return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

// One WebSocket client. Its pending handlers hold shared references, so the session lives as long
// as a read or write is outstanding and goes away by itself after the connection fails.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket socket, std::string label, std::weak_ptr<Shell> app)
        : ws_(std::move(socket)), label_(std::move(label)), app_(std::move(app)) {}

    // Read from the shell's loop thread without a lock, which holds because the label does not
    // change after construction.
    const std::string& label() const { return label_; }

    void accept(http::request<http::string_body> req) {
        ws_.read_message_max(kMessageLimit);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->outbox_.clear();
                return;
            }
            self->open_ = true;
            // Texts queued during the handshake start going out here; send() held them back
            // because open_ was false.
            if (!self->outbox_.empty()) self->write();
            self->read();
        });
    }

    // Any thread. Before the handshake is done the text waits: a frame written
    // then would go out framed as a client's, and the page must drop the connection.
    void send(std::string text) {
        net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->outbox_.push_back(std::move(text));
            // A size of 1 means the queue was empty before, so no write is running. With more
            // entries the completion handler in write() takes the next one; a second write started
            // here would overlap the first, which Beast forbids.
            if (self->open_ && self->outbox_.size() == 1) self->write();
        });
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;  // closed; the session ends when the last reference goes
            std::string text = beast::buffers_to_string(self->buffer_.data());
            // The buffer is emptied before the next read, which would otherwise append its message
            // to this one.
            self->buffer_.consume(self->buffer_.size());
            self->on_message(text);
            self->read();
        });
    }

    // Turns one message into a shell call and arranges the answer under the same id. The answer
    // may come on another thread, which send() allows.
    void on_message(const std::string& text) {
        PageCall call = read_page_call(text);
        std::string id_text = dump_compact(call.id);
        if (call.malformed) {
            send("{\"id\":" + id_text + ",\"ok\":false,\"error\":" + json_string(kMalformedCallText) + "}");
            return;
        }
        auto app = app_.lock();
        if (!app) return;
        // A weak reference, so that a slow command does not keep a closed session alive; its late
        // answer is dropped.
        std::weak_ptr<WsSession> weak = shared_from_this();
        app->submit_call(std::move(call.cmd), std::move(call.args), label_,
                          [weak, id_text](bool ok, std::string answer) {
                              auto self = weak.lock();
                              if (!self) return;
                              // A successful answer is already JSON and goes in unquoted; a
                              // failure is plain text and has to be quoted and escaped.
                              self->send(ok ? "{\"id\":" + id_text + ",\"ok\":true,\"value\":" + answer + "}"
                                            : "{\"id\":" + id_text + ",\"ok\":false,\"error\":" +
                                                  json_string(answer) + "}");
                          });
    }

    // Sends the front text and carries on until the queue is empty. The text stays in the queue
    // until its write has completed, because the asynchronous write reads straight from that
    // memory; push_back on a deque does not move it.
    void write() {
        ws_.text(true);
        ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->outbox_.clear();
                return;
            }
            self->outbox_.pop_front();
            if (!self->outbox_.empty()) self->write();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;
    bool open_ = false;  // the handshake is done; on the session's strand like outbox_
    std::string label_;
    std::weak_ptr<Shell> app_;  // the shell holds the bridge; no cycle back
};

}  // namespace

// The state shared by the bridge object and the loop's handlers. Handlers hold it through shared
// pointers while it owns the context that stores them; destroying the context breaks that cycle.
struct LoopbackBridge::Impl : std::enable_shared_from_this<LoopbackBridge::Impl> {
    std::weak_ptr<Shell> app;
    std::string token;
    std::string script;
    // Pending handlers hold sessions and this record: the bridge's destructor
    // stops the loop and destroys them with the context.
    std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);
    std::optional<tcp::acceptor> acceptor{std::in_place, *ioc};
    uint16_t port = 0;
    std::thread thread;
    mutable std::mutex sessions_mutex;
    std::vector<std::weak_ptr<WsSession>> sessions;

    // Asio's own accept leaves the descriptor open across exec (the WebKit
    // processes would inherit it): accept4 makes it close-on-exec at once.
    void accept() {
        acceptor->async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](beast::error_code ec) {
            // A cancelled wait ends the chain; after other errors the wait is started again.
            if (ec == net::error::operation_aborted) return;
            if (!ec) {
                int fd = ::accept4(self->acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    // Each connection gets its own strand, which its WebSocket session inherits
                    // with the socket. Posting to that executor is what keeps outbox_ and open_
                    // free of locks.
                    tcp::socket s(net::make_strand(*self->ioc));
                    beast::error_code assigned;
                    s.assign(tcp::v4(), fd, assigned);
                    if (!assigned) self->serve(std::move(s));
                    else ::close(fd);
                }
            }
            self->accept();
        });
    }

    // Only this bridge's own address and pages: another site in the user's
    // browser (DNS rebinding, a cross-site fetch) is refused before anything else.
    bool own_request(const http::request<http::string_body>& req) const {
        const std::string own = "127.0.0.1:" + std::to_string(port);
        auto host = req.find(http::field::host);
        if (host == req.end() || std::string_view(host->value().data(), host->value().size()) != own) return false;
        auto origin = req.find(http::field::origin);
        return origin == req.end() ||
               std::string_view(origin->value().data(), origin->value().size()) == "http://" + own;
    }

    // One HTTP connection, alternating between read() and respond() until it closes or becomes a
    // WebSocket.
    struct HttpSession : std::enable_shared_from_this<HttpSession> {
        std::shared_ptr<Impl> owner;
        beast::tcp_stream stream;
        beast::flat_buffer buffer;
        std::optional<http::request_parser<http::string_body>> parser;
        std::shared_ptr<http::response<http::string_body>> reply;

        HttpSession(std::shared_ptr<Impl> o, tcp::socket s) : owner(std::move(o)), stream(std::move(s)) {}

        void read() {
            // A parser serves a single message, so each request gets a new one. The buffer is
            // kept, as it may already hold the start of the next request.
            parser.emplace();
            parser->header_limit(kHeaderLimit);
            parser->body_limit(kBodyLimit);
            stream.expires_after(kRequestTime);
            http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec) return;  // timed out, over a limit or closed: no answer
                self->handle(self->parser->release());
            });
        }

        void handle(http::request<http::string_body> req) {
            if (!owner->own_request(req)) {
                respond(req, http::status::forbidden, "text/plain; charset=utf-8", "not allowed\n", false);
                return;
            }
            std::string_view target(req.target().data(), req.target().size());
            if (websocket::is_upgrade(req) && target_path(target) == "/bridge") {
                std::string token = query_value(target, "token").value_or("");
                // A missing label means the main window, but "label=" gives an empty one, which is
                // refused below.
                std::string label = query_value(target, "label").value_or("main");
                if (!same_secret(token, owner->token) || label.empty() || label.size() > kLabelLimit) {
                    respond(req, http::status::forbidden, "text/plain; charset=utf-8", "not allowed\n", false);
                    return;
                }
                // The WebSocket stream has its own timeouts; the request deadline must not cut a
                // long-lived connection.
                stream.expires_never();
                auto ws = std::make_shared<WsSession>(stream.release_socket(), label, owner->app);
                {
                    std::lock_guard lock(owner->sessions_mutex);
                    // Entries of ended sessions are cleared when a new one joins, so the list does
                    // not grow with every reconnect.
                    std::erase_if(owner->sessions, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
                    owner->sessions.push_back(ws);
                }
                // The session is listed before its handshake, so events from now on reach it and
                // wait in its queue.
                ws->accept(std::move(req));
                return;
            }
            if (req.method() != http::verb::get) {
                respond(req, http::status::method_not_allowed, "text/plain; charset=utf-8", "GET only\n", false);
                return;
            }
            // The query is cut off first, so "/?token=..." still finds the index page.
            std::string_view path = target_path(target);
            if (path == "/") path = "/index.html";
            std::optional<UiAsset> asset = find_ui_asset(path);
            if (!asset) {
                respond(req, http::status::not_found, "text/plain; charset=utf-8", "not found\n", false);
                return;
            }
            // Compares the first nine characters only, so a charset after the type does not
            // matter. HTML has to be unpacked even for clients that take gzip, because the script
            // is inserted into its text.
            const bool html = asset->mime.substr(0, 9) == "text/html";
            std::string_view accept(req[http::field::accept_encoding].data(), req[http::field::accept_encoding].size());
            if (!html && accept.find("gzip") != std::string_view::npos) {
                respond(req, http::status::ok, asset->mime, std::string(asset->gzip), true);
                return;
            }
            std::optional<std::string> body = gunzip(asset->gzip, asset->size);
            if (!body) {
                respond(req, http::status::internal_server_error, "text/plain; charset=utf-8", "broken page\n", false);
                return;
            }
            respond(req, http::status::ok, asset->mime, html ? with_bridge_script(*body, owner->script) : *body, false);
        }

        void respond(const http::request<http::string_body>& req, http::status status, std::string_view mime,
                     std::string body, bool gzipped) {
            // Kept in a member because the asynchronous write refers to it until its handler runs.
            reply = std::make_shared<http::response<http::string_body>>(status, req.version());
            reply->set(http::field::content_type, beast::string_view(mime.data(), mime.size()));
            reply->set(http::field::cache_control, "no-store");
            if (gzipped) reply->set(http::field::content_encoding, "gzip");
            reply->keep_alive(req.keep_alive());
            reply->body() = std::move(body);
            reply->prepare_payload();
            http::async_write(stream, *reply, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec) return;
                if (self->reply->keep_alive()) self->read();
                else self->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            });
        }
    };

    void serve(tcp::socket s) { std::make_shared<HttpSession>(shared_from_this(), std::move(s))->read(); }
};

// Builds the state, binds the port, starts the loop thread and only then registers with the shell.
// A missing script or an unavailable port returns an error before any thread exists.
Result<std::shared_ptr<LoopbackBridge>> LoopbackBridge::start(const AppHandle& app, uint16_t port) {
    auto impl = std::make_shared<Impl>();
    impl->app = app;
    impl->token = to_hex(reinterpret_cast<const uint8_t*>(random_bytes(32).data()), 32);
    std::optional<std::string> script = ui_asset_text("bridge.js");
    if (!script) return make_error("the page bridge script is missing from the program");
    impl->script = std::move(*script);

    Result<Socket> listener = listen_tcp("127.0.0.1", port);
    if (!listener) return make_error("loopback bridge: port " + std::to_string(port) + " unavailable: " + listener.error());
    // Asked of the bound socket, so a requested port 0 becomes the real number that page URLs and
    // the Host check need.
    impl->port = local_port(*listener);
    beast::error_code ec;
    impl->acceptor->assign(tcp::v4(), listener->release(), ec);
    // The wait only reports readiness, and the client may be gone by the time accept4 is called; a
    // blocking descriptor would then hold up the whole loop.
    if (!ec) impl->acceptor->non_blocking(true, ec);
    if (ec) return make_error("loopback bridge: " + ec.message());
    // Gives the loop its first work: run() returns at once when nothing is pending.
    impl->accept();
    impl->thread = std::thread([ioc = impl->ioc.get()] {
        // An exception from a handler leaves run(), which may simply be called again for the
        // remaining work. A normal return means the loop was stopped or has nothing left to do.
        for (;;) {
            try {
                ioc->run();
                return;
            } catch (const std::exception& e) {
                diag_line("bridge", std::string("connection failed: ") + e.what());
            }
        }
    });

    auto bridge = std::shared_ptr<LoopbackBridge>(new LoopbackBridge(impl));
    app->add_page_sink(bridge);
    app->add_page_origin("http://127.0.0.1:" + std::to_string(impl->port));
    return bridge;
}

// The order matters: the thread must have left run() before anything it uses goes, and the
// acceptor has to be closed while its context still exists. Resetting the context destroys the
// pending handlers and the references they hold.
LoopbackBridge::~LoopbackBridge() {
    impl_->ioc->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->acceptor.reset();
    impl_->ioc.reset();
}

uint16_t LoopbackBridge::port() const { return impl_->port; }

const std::string& LoopbackBridge::token() const { return impl_->token; }

// Page and label are inserted as given, so the caller passes text that already fits a URL.
std::string LoopbackBridge::page_url(std::string_view page, std::string_view label) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + std::string(page) + "?token=" + impl_->token +
           "&label=" + std::string(label);
}

// Counts the listed sessions that are still alive, including those whose handshake is not
// finished.
size_t LoopbackBridge::client_count() const {
    std::lock_guard lock(impl_->sessions_mutex);
    size_t n = 0;
    for (const auto& w : impl_->sessions) n += w.expired() ? 0 : 1;
    return n;
}

// Writes the event as JSON once for all receivers. Holding the lock while sending is short, since
// send() only posts to the session's strand.
void LoopbackBridge::deliver(const PageEvent& e) {
    std::string text = "{\"event\":" + json_string(e.name) + ",\"payload\":" + e.payload_json + "}";
    std::lock_guard lock(impl_->sessions_mutex);
    for (const auto& w : impl_->sessions)
        if (auto s = w.lock(); s && e.target.matches(s->label())) s->send(text);
}

// Placing the script first in the head makes it run before the page's own scripts.
std::string with_bridge_script(std::string_view html, std::string_view script) {
    const std::string tag = "<script>" + std::string(script) + "</script>";
    // After the opening <head ...> tag when there is one, else in front of everything.
    for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        std::string_view rest = html.substr(i + 1);
        // Setting bit 0x20 turns ASCII capitals into small letters, so "<HEAD>" matches too. The
        // fifth character must end the name: "<header>" has 'e' there and is passed over.
        if (rest.size() >= 4 && (rest[0] | 0x20) == 'h' && (rest[1] | 0x20) == 'e' && (rest[2] | 0x20) == 'a' &&
            (rest[3] | 0x20) == 'd' && (rest.size() == 4 || rest[4] == '>' || rest[4] == ' ' || rest[4] == '\t' ||
                                        rest[4] == '\n' || rest[4] == '\r')) {
            size_t close = html.find('>', i);
            // An opening tag that is never closed leaves no place inside the head, so the script
            // goes in front.
            if (close == std::string_view::npos) break;
            return std::string(html.substr(0, close + 1)) + tag + std::string(html.substr(close + 1));
        }
    }
    return tag + std::string(html);
}

}  // namespace quorin
