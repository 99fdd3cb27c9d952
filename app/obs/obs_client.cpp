// The only file that compiles Beast for OBS: it is slow to build.
#include "app/obs/obs_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "core/frames/frame_hub.h"
#include "core/net/socket.h"

namespace quorin {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Covers the TCP connect only; the WebSocket handshake gets the read time instead.
constexpr auto kConnectTime = std::chrono::seconds(2);
constexpr auto kReadTime = std::chrono::seconds(5);
// A 4K screenshot at quality 95 is a few MB of JPEG; base64 adds a third.
constexpr size_t kMessageLimit = 64 * 1024 * 1024;
// The most one read takes, so a large screenshot arrives in many pieces and each piece renews the
// deadline.
constexpr size_t kReadChunk = 256 * 1024;

}  // namespace

// Everything one connection owns. The io_context has no thread of its own: work advances only
// inside run(), on the calling thread, which is why a connection must stay with one thread. The
// context is declared first so that it outlives the stream built on it.
struct ObsConnection::Impl {
    net::io_context ioc{1};
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;
    uint64_t counter = 0;

    beast::tcp_stream& tcp() { return beast::get_lowest_layer(ws); }

    // Runs one asynchronous operation to its end on this thread.
    template <class Start>
    beast::error_code run(Start&& start) {
        // The handler writes into these locals by reference, so the loop below must keep going
        // until it has run.
        beast::error_code result;
        bool done = false;
        start([&](beast::error_code ec, auto&&...) {
            result = ec;
            done = true;
        });
        // A context that ran out of work stays stopped, and run_one() would then return 0 at once.
        // Restarting makes it usable for the next operation.
        ioc.restart();
        while (!done && ioc.run_one() > 0) {
        }
        // Running out of work without the handler being called counts as an aborted operation, not
        // as success.
        return done ? result : beast::error_code(net::error::operation_aborted);
    }

    // One whole message; each read of it may wait 5 s for data.
    beast::error_code read_message() {
        // Drops the previous message, so a view into the buffer is valid only until the next read.
        buffer.clear();
        do {
            // Set again for every piece: a screenshot may take longer than 5 s in total as long as
            // data keeps arriving.
            tcp().expires_after(kReadTime);
            beast::error_code ec =
                run([&](auto handler) { ws.async_read_some(buffer, kReadChunk, std::move(handler)); });
            if (ec) return ec;
        } while (!ws.is_message_done());
        return {};
    }

    beast::error_code write_text(const std::string& text) {
        // Clears the deadline left by the last read, which would otherwise still apply to this
        // write.
        tcp().expires_never();
        ws.text(true);
        return run([&](auto handler) { ws.async_write(net::buffer(text), std::move(handler)); });
    }

    ~Impl() {
        beast::error_code ec;
        // False until the handshake has succeeded, so a failed connect goes straight to closing
        // the socket.
        if (ws.is_open()) {
            // A polite close with a short limit; OBS needs no answer to it.
            tcp().expires_after(std::chrono::milliseconds(500));
            ec = run([&](auto handler) { ws.async_close(websocket::close_code::normal, std::move(handler)); });
        }
        // The overload with an error code does not throw, which matters in a destructor.
        tcp().socket().close(ec);
    }
};

ObsConnection::ObsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ObsConnection::ObsConnection(ObsConnection&&) noexcept = default;
ObsConnection& ObsConnection::operator=(ObsConnection&&) noexcept = default;
ObsConnection::~ObsConnection() = default;
// Needs a connection that has not been moved from, since a moved-from one has no Impl.
uint64_t ObsConnection::request_counter() const { return impl_->counter; }

Status send_obs_message(ObsConnection& c, const Json& value) {
    beast::error_code ec = c.impl().write_text(dump_compact(value));
    if (ec) return make_error(ec.message());
    return {};
}

// Reads until a message with this op arrives. Binary messages and other ops are passed over, but
// text that does not parse ends the wait with an error. The 5 s limit applies to each read, not to
// the whole wait.
Result<Json> read_obs_message(ObsConnection& c, uint64_t op) {
    ObsConnection::Impl& s = c.impl();
    for (;;) {
        beast::error_code ec = s.read_message();
        // A close by the other side gets its own text; other failures, a timeout among them, carry
        // the system's message.
        if (ec == websocket::error::closed) return make_error(kObsClosed);
        if (ec) return make_error(ec.message());
        if (!s.ws.got_text()) continue;
        // A view into the connection's buffer, without a copy. It must be parsed before the next
        // read clears it.
        std::string_view text(static_cast<const char*>(s.buffer.data().data()), s.buffer.size());
        Result<Json> message = parse_json_limited(text);
        if (!message) return make_error(message.error());
        if (std::optional<Json> d = obs_message_data(*message, op)) return std::move(*d);
    }
}

// The steps depend on each other: TCP connect, WebSocket handshake, Hello, Identify, Identified.
// An early return destroys the Impl and with it closes what was opened so far.
Result<ObsConnection> connect_obs(uint16_t port, const std::string& password) {
    auto impl = std::make_unique<ObsConnection::Impl>();
    // Raised above Beast's default of 16 MB; a message over the limit fails the read.
    impl->ws.read_message_max(kMessageLimit);
    // Sends each message as a single frame instead of splitting it.
    impl->ws.auto_fragment(false);

    tcp::endpoint where(net::ip::make_address_v4("127.0.0.1"), port);
    // Opened here, close-on-exec: Asio's own socket would be inherited by programs we start.
    Result<Socket> fresh = new_tcp_socket();
    if (!fresh) return make_error(obs_not_answering_text(port) + ": " + fresh.error());
    beast::error_code assigned;
    impl->tcp().socket().assign(tcp::v4(), fresh->release(), assigned);
    if (assigned) return make_error(obs_not_answering_text(port) + ": " + assigned.message());
    impl->tcp().expires_after(kConnectTime);
    beast::error_code ec = impl->run([&](auto handler) { impl->tcp().async_connect(where, std::move(handler)); });
    if (ec) return make_error(obs_not_answering_text(port) + ": " + ec.message());
    // Sends small requests at once instead of holding them back to be merged. The error is not
    // checked, as the connection works without the option; the handshake overwrites ec.
    impl->tcp().socket().set_option(tcp::no_delay(true), ec);

    // Replaces what is left of the 2 s connect deadline, which would otherwise cut the handshake
    // short.
    impl->tcp().expires_after(kReadTime);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    ec = impl->run([&](auto handler) { impl->ws.async_handshake(host, "/", std::move(handler)); });
    if (ec) return make_error("OBS WebSocket handshake failed: " + ec.message());

    // From here on the connection object owns the Impl, and the message functions can be used for
    // the rest of the login.
    ObsConnection c(std::move(impl));
    Result<Json> hello = read_obs_message(c, obs_op::hello);
    if (!hello) return make_error(hello.error());
    Result<Json> identify = obs_identify_data(*hello, password);
    if (!identify) return make_error(identify.error());
    if (Status sent = send_obs_message(c, obs_envelope(obs_op::identify, std::move(*identify))); !sent)
        return make_error(sent.error());
    // OBS closes the connection when the answer is wrong: every failure here means that.
    if (!read_obs_message(c, obs_op::identified)) return make_error(kObsPasswordRefused);
    return c;
}

// The counter goes up before use, so the first request on a connection has id "1" and the next
// "2". Ids are unique per connection only.
Result<Json> obs_request(ObsConnection& c, std::string_view type, Json data) {
    const std::string id = std::to_string(++c.impl().counter);
    if (Status sent = send_obs_message(c, obs_request_message(type, id, std::move(data))); !sent)
        return make_error(sent.error());
    for (;;) {
        Result<Json> d = read_obs_message(c, obs_op::request_response);
        // A read failure ends the request, while a response with another id only leads to another
        // read.
        if (!d) return d;
        if (std::optional<Result<Json>> r = obs_response_for(*d, id)) return std::move(*r);
    }
}

// Shared by both screenshot calls, which differ only in the options they pass and in whether the
// picture is decoded afterwards.
Result<std::string> decode_obs_screenshot(ObsConnection& c, const std::string& source, const Json& options) {
    Result<Json> r = obs_request(c, "GetSourceScreenshot", obs_screenshot_request(source, options));
    if (!r) return make_error(r.error());
    return obs_image_bytes(*r);
}

Result<std::string> obs_source_screenshot(ObsConnection& c, const std::string& source) {
    return decode_obs_screenshot(c, source, obs_preview_shot_options(largest_width()));
}

Result<ObsPicture> obs_source_screenshot_full(ObsConnection& c, const std::string& source) {
    Result<std::string> jpeg = decode_obs_screenshot(c, source, obs_full_shot_options());
    if (!jpeg) return make_error(jpeg.error());
    return obs_picture_from_jpeg(*jpeg, source);
}

Result<std::vector<ObsInput>> list_obs_inputs(ObsConnection& c) {
    Result<Json> r = obs_request(c, "GetInputList", Json::object());
    if (!r) return make_error(r.error());
    return obs_inputs_from(*r);
}

// The connection is local, so it closes on every return.
Result<ObsProbe> probe_obs_canvas(uint16_t port, const std::string& password) {
    Result<ObsConnection> c = connect_obs(port, password);
    if (!c) return make_error(c.error());
    Result<std::vector<ObsInput>> inputs = list_obs_inputs(*c);
    if (!inputs) return make_error(inputs.error());
    ObsProbe probe{std::move(*inputs), std::nullopt};
    // A failure here is not passed on: the inputs are still returned, with the canvas left empty.
    if (Result<Json> video = obs_request(*c, "GetVideoSettings", Json::object())) probe.canvas = obs_canvas_from(*video);
    return probe;
}

}  // namespace quorin
