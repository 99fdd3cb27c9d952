/*
 * Plays the server side of the obs-websocket protocol on a loopback port, so client code can be
 * tested without OBS. One thread accepts connections and gives each its own thread, which greets
 * the client, checks its identification and then answers requests one at a time. A request is
 * recorded first, then offered to the test's handler, and falls back to built-in answers made from
 * the inputs, screenshots and video settings the test has set. That state, the records and the
 * list of open descriptors are shared between threads under one mutex.
 */
#include "tests/obs/fake_obs_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/image.h"

namespace quorin::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Encodes the 32 raw digest bytes, not their hex form, giving 44 characters.
std::string b64_sha256(const std::string& s) {
    Sha256Digest d = sha256(s);
    return base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace

FakeObsAnswer FakeObsAnswer::success(Json data) {
    FakeObsAnswer a;
    a.data = std::move(data);
    return a;
}

FakeObsAnswer FakeObsAnswer::failure(std::optional<std::string> comment) {
    FakeObsAnswer a;
    a.ok = false;
    a.comment = std::move(comment);
    return a;
}

// Port 0 lets the system pick a free port. The socket already listens when the constructor
// returns, so a client may connect at once, and the thread starts last because it uses the
// listener.
FakeObsServer::FakeObsServer(std::string password) : password_(std::move(password)) {
    listener_ = std::move(listen_tcp("127.0.0.1", 0).value());
    port_ = local_port(listener_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The accepting thread is joined first, so no connection can be added after
// drop_connections() has gone through the list. The connection threads are then joined without the
// lock, because each takes it in serve() on its way out and would otherwise never finish.
FakeObsServer::~FakeObsServer() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    shutdown_listener(listener_);
    acceptor_.join();
    drop_connections();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

void FakeObsServer::accept_loop() {
    for (;;) {
        Result<Socket> c = accept_connection(listener_);
        std::lock_guard lock(m_);
        // Tested under the same lock that registers the connection, so one accepted during
        // shutdown is dropped and never gets a thread.
        if (stopping_ || !c) return;
        size_t number = ++connections_;
        open_fds_.push_back(c->fd());
        threads_.emplace_back([this, s = std::move(*c), number]() mutable { serve(std::move(s), number); });
    }
}

void FakeObsServer::drop_connections() {
    std::lock_guard lock(m_);
    // Shuts down without closing: the descriptors belong to the connection threads, whose blocked
    // reads now fail and let them end by themselves. New connections are still accepted
    // afterwards.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
}

void FakeObsServer::set_handler(std::function<std::optional<FakeObsAnswer>(const FakeObsRequest&)> handler) {
    std::lock_guard lock(m_);
    handler_ = std::move(handler);
}

void FakeObsServer::set_screenshot(const std::string& source, std::string image_file) {
    std::lock_guard lock(m_);
    shots_[source] = std::move(image_file);
}

void FakeObsServer::set_inputs(Json inputs) {
    std::lock_guard lock(m_);
    inputs_ = std::move(inputs);
}

void FakeObsServer::set_video_settings(Json answer) {
    std::lock_guard lock(m_);
    video_ = std::move(answer);
}

void FakeObsServer::set_after_hello(std::vector<std::string> texts) {
    std::lock_guard lock(m_);
    after_hello_ = std::move(texts);
}

std::vector<Json> FakeObsServer::messages() const {
    std::lock_guard lock(m_);
    return messages_;
}

std::vector<FakeObsRequest> FakeObsServer::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

size_t FakeObsServer::requests_of(const std::string& type) const {
    std::lock_guard lock(m_);
    return static_cast<size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const FakeObsRequest& r) { return r.type == type; }));
}

size_t FakeObsServer::connections() const {
    std::lock_guard lock(m_);
    return connections_;
}

size_t FakeObsServer::identified() const {
    std::lock_guard lock(m_);
    return identified_;
}

// Woken by each recorded request. The predicate runs with the mutex held, so it should judge the
// list it is given and not call requests() or other locking methods. On time-out the result is
// whatever the predicate says then.
bool FakeObsServer::wait_until(const std::function<bool(const std::vector<FakeObsRequest>&)>& pred,
                               std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return pred(requests_); });
}

FakeObsAnswer FakeObsServer::answer(const FakeObsRequest& r) {
    std::function<std::optional<FakeObsAnswer>(const FakeObsRequest&)> handler;
    {
        std::lock_guard lock(m_);
        // Copied so that the handler runs without the lock. It may then call this server's
        // setters, and a slow one does not hold up other connections; two connections can be in it
        // at the same time.
        handler = handler_;
    }
    if (handler)
        if (std::optional<FakeObsAnswer> a = handler(r)) return *a;
    std::lock_guard lock(m_);
    if (r.type == "GetInputList") return FakeObsAnswer::success({{"inputs", inputs_}});
    if (r.type == "GetVideoSettings")
        return video_.is_null() ? FakeObsAnswer::failure("video settings unavailable") : FakeObsAnswer::success(video_);
    if (r.type == "GetSourceScreenshot") {
        std::string name = r.data.value("sourceName", "");
        auto it = shots_.find(name);
        if (it == shots_.end()) return FakeObsAnswer::failure("No source was found by the name of `" + name + "`.");
        return FakeObsAnswer::success({{"imageData", "data:image/jpeg;base64," + base64_encode(it->second)}});
    }
    return FakeObsAnswer::failure("Your request type is not valid.");
}

void FakeObsServer::serve(Socket s, size_t number) {
    const int fd = s.fd();
    net::io_context ioc;
    tcp::socket sock(ioc);
    beast::error_code ec;
    // All calls on this socket block, so the io_context is never run. The descriptor number was
    // kept above because release() gives it away.
    sock.assign(tcp::v4(), s.release(), ec);
    websocket::stream<tcp::socket> ws(std::move(sock));
    ws.read_message_max(256 * 1024 * 1024);
    auto send = [&](const std::string& text) {
        // Set for each message, since a binary frame sent before a reply leaves the stream in
        // binary mode.
        ws.text(true);
        ws.write(net::buffer(text), ec);
        return !ec;
    };
    auto finish = [&] {
        std::lock_guard lock(m_);
        std::erase(open_fds_, fd);
    };

    ws.accept(ec);
    if (ec) return finish();
    const std::string salt = base64_encode(random_bytes(32));
    const std::string challenge = base64_encode(random_bytes(32));
    Json hello = {{"obsWebSocketVersion", "5.5.2"}, {"rpcVersion", 1}};
    if (!password_.empty()) hello["authentication"] = {{"challenge", challenge}, {"salt", salt}};
    if (!send(dump_compact(Json{{"op", 0}, {"d", hello}}))) return finish();
    std::vector<std::string> extra;
    {
        std::lock_guard lock(m_);
        extra = after_hello_;
    }
    for (const std::string& t : extra) send(t);

    bool identified = false;
    for (;;) {
        beast::flat_buffer buf;
        ws.read(buf, ec);
        if (ec) break;
        if (!ws.got_text()) continue;
        // Invalid JSON gives a discarded value instead of an exception. It is still recorded in
        // messages_, then skipped as not being an object.
        Json msg = Json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
        {
            std::lock_guard lock(m_);
            messages_.push_back(msg);
        }
        if (!msg.is_object()) continue;
        const int op = msg.value("op", -1);
        const Json d = msg.value("d", Json::object());
        if (op == 1 && !identified) {
            bool accepted = d.value("rpcVersion", 0) == 1;
            if (!password_.empty()) {
                // The password and salt are hashed and encoded, the challenge is appended to that
                // text, and the result is hashed and encoded again. Salt and challenge are new for
                // each connection, so an answer cannot be reused on another one.
                const std::string expected = b64_sha256(b64_sha256(password_ + salt) + challenge);
                // contains() has to come first: d is const, and indexing a const object with a
                // missing key is undefined.
                accepted = accepted && d.contains("authentication") && d["authentication"] == expected;
            }
            if (!accepted) {
                ws.close(websocket::close_reason(static_cast<websocket::close_code>(4009), "Authentication failed."), ec);
                break;
            }
            identified = true;
            {
                std::lock_guard lock(m_);
                ++identified_;
            }
            send(dump_compact(Json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}));
            continue;
        }
        // Requests sent before identification get no reply and are not recorded. A repeated
        // identification ends here too.
        if (op != 6 || !identified) continue;
        FakeObsRequest r{d.value("requestType", ""), d.value("requestId", ""), d.value("requestData", Json()), number};
        {
            std::lock_guard lock(m_);
            // Recorded before it is answered, so a client that has its reply can rely on finding
            // the request in requests().
            requests_.push_back(r);
        }
        cv_.notify_all();
        FakeObsAnswer a = answer(r);
        // Holds up only this connection, but its later requests wait as well, and so does the
        // destructor.
        if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
        if (a.close) {
            ws.close(websocket::close_code::going_away, ec);
            break;
        }
        if (a.silent) continue;
        // Whatever is set goes out in a fixed order ahead of the reply: ping, binary frame, extra
        // texts.
        if (a.ping_first) ws.ping({}, ec);
        if (a.binary_first) {
            ws.binary(true);
            ws.write(net::buffer(std::string("\x01\x02\x03")), ec);
        }
        for (const std::string& t : a.before) send(t);
        Json status = {{"result", a.ok}, {"code", a.ok ? 100 : 600}};
        if (a.comment) status["comment"] = *a.comment;
        Json rd = {{"requestType", r.type}, {"requestId", r.id}, {"requestStatus", status}};
        if (a.data) rd["responseData"] = *a.data;
        if (!send(dump_compact(Json{{"op", 7}, {"d", rd}}))) break;
    }
    finish();
}

std::string test_jpeg(int w, int h, int quality) {
    // Red grows from left to right and green from top to bottom. With a width of 5, x = 0, 2 and 4
    // give red 0, 127 and 255. The max() avoids dividing by zero when a side is 1 pixel.
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set(x, y, Rgba{static_cast<uint8_t>(x * 255 / std::max(1, w - 1)),
                               static_cast<uint8_t>(y * 255 / std::max(1, h - 1)), 128, 255});
    return encode_jpeg(img, quality).value();
}

// The listener closes on return, leaving a port that was just free and now has nobody listening.
// Use it soon, as the system may give it out again.
uint16_t closed_port() {
    Socket s = std::move(listen_tcp("127.0.0.1", 0).value());
    return local_port(s);
}

}  // namespace quorin::test
