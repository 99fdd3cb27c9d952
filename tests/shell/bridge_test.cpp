// The loopback bridge over real sockets on 127.0.0.1: pages, the token, calls and events.
#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "app/commands/dispatch_command.h"
#include "app/events/emitter.h"
#include "app/shell/loopback_bridge.h"
#include "core/base/ui_assets.h"
#include "core/net/socket.h"
#include "tests/support/deep_json.h"
#include "tests/support/fake_shell.h"

namespace quorin {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using test::FakeShell;

// Gives each test its own shell and running bridge, with calls going to the program's real
// dispatcher. The clients block, so where a command has to be answered they run through
// on_client_thread, while the test thread keeps the loop turning.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell = FakeShell::create();
        shell->set_command_handler([](CommandCall c) { return dispatch_command(std::move(c)); });
        auto b = LoopbackBridge::start(shell);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // bridge without checking it.
        ASSERT_TRUE(b) << b.error();
        bridge = *b;
    }

    // A WebSocket client on its own thread; the test thread runs the shell's loop.
    struct Client {
        net::io_context ioc;
        // The stream refers to ioc and so must be declared after it. The context is not run,
        // because the client uses blocking calls only.
        websocket::stream<tcp::socket> ws{ioc};

        // Returns the first error of connecting or of the handshake. An error code is true when it
        // holds an error, so EXPECT_TRUE on the result means that the bridge refused the page.
        beast::error_code open(uint16_t port, const std::string& target) {
            beast::error_code ec;
            ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
            if (!ec) ws.handshake("127.0.0.1:" + std::to_string(port), target, ec);
            return ec;
        }
        // Blocks until one whole message has come, and throws if the connection fails or the text
        // is not JSON.
        Json read() {
            beast::flat_buffer b;
            ws.read(b);
            return Json::parse(beast::buffers_to_string(b.data()));
        }
        void write(const Json& j) { ws.write(net::buffer(dump_compact(j))); }
    };

    // Runs f on another thread and pumps the shell's loop here until f has finished. Without the
    // pumping, a client waiting for a command's answer would wait for this very thread. What f
    // returns, or throws, comes out of get().
    template <class F>
    auto on_client_thread(F f) {
        auto fut = std::async(std::launch::async, [this, f = std::move(f)] {
            // A destructor does the waking, so it happens when f throws as well as when it
            // returns.
            struct Wake {
                FakeShell* s;
                ~Wake() { s->post([] {}); }  // lets the loop see the client is done
            } wake{shell.get()};
            return f();
        });
        // Waiting for zero seconds only asks whether the result is there, so the loop is not held
        // up.
        shell->pump_until([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(20));
        return fut.get();
    }

    // The values go into the query unescaped, so callers must pass text that needs no escaping.
    std::string target(std::string_view token, std::string_view label) {
        return "/bridge?token=" + std::string(token) + "&label=" + std::string(label);
    }

    std::shared_ptr<FakeShell> shell;
    // Declared after the shell, so the fixture lets go of the bridge first.
    std::shared_ptr<LoopbackBridge> bridge;
};

TEST_F(BridgeTest, ServesThePagesWithTheBridgeScript) {
    // Nothing pumps the loop in this test, so the pages must be served without its help.
    httplib::Client http("127.0.0.1", bridge->port());
    auto page = http.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    size_t head = page->body.find("<head>");
    ASSERT_NE(head, std::string::npos);
    // "<head>" is 6 characters long, so head + 6 is the place right behind it, where the 8
    // characters of "<script>" must stand.
    EXPECT_EQ(page->body.compare(head + 6, 8, "<script>"), 0) << "the bridge comes before the page's own scripts";
    EXPECT_NE(page->body.find("__quorin_deliver"), std::string::npos);

    auto root = http.Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->body, page->body);

    auto script = http.Get("/bridge.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->body, *ui_asset_text("bridge.js"));

    // A path that leads out of the page folder is answered like any unknown page.
    auto missing = http.Get("/../CMakeLists.txt");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // The page exists, so 405 refuses the method and not the path.
    auto post = http.Post("/index.html", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
}

TEST_F(BridgeTest, OnlyTheRunsTokenOpensTheBridge) {
    // The last two are the real token without its first character and with one more at the end, so
    // a partial match must not be enough. Each try takes a new client, as a refused connection
    // cannot be used again.
    for (std::string bad : {std::string(), std::string("0"), bridge->token().substr(1), bridge->token() + "0"}) {
        Client c;
        EXPECT_TRUE(c.open(bridge->port(), target(bad, "main"))) << "token '" << bad << "' was let in";
    }
    Client c;
    EXPECT_FALSE(c.open(bridge->port(), target(bridge->token(), "main")));
}

TEST_F(BridgeTest, CallsGoToTheDispatcherAndEventsFollowTheLabel) {
    Client main_page, overlay;
    ASSERT_FALSE(main_page.open(bridge->port(), target(bridge->token(), "main")));
    ASSERT_FALSE(overlay.open(bridge->port(), target(bridge->token(), "subtitles")));

    // Each call is sent after the previous answer has been read, so the answers stand in the order
    // of the calls.
    Json answers = on_client_thread([&] {
        main_page.write({{"id", 1}, {"cmd", "app_version"}, {"args", Json::object()}});
        Json a = main_page.read();
        // The id may be a string and comes back as it was sent; the arguments may be left out.
        main_page.write({{"id", "two"}, {"cmd", "no_such_command"}});
        Json b = main_page.read();
        // Sent past the write helper, which would have turned the text into a valid JSON string.
        main_page.ws.write(net::buffer(std::string("not json")));
        Json c = main_page.read();
        return Json{a, b, c};
    });
    EXPECT_EQ(answers[0], (Json{{"id", 1}, {"ok", true}, {"value", "1.3.9"}}));
    EXPECT_EQ(answers[1], (Json{{"id", "two"}, {"ok", false}, {"error", "Command no_such_command not found"}}));
    EXPECT_EQ(answers[2], (Json{{"id", nullptr}, {"ok", false}, {"error", "malformed call"}}));

    // A client can finish its handshake before the bridge counts it. An event sent in that gap
    // could miss the page, and its read would then block.
    ASSERT_TRUE(shell->pump_until([&] { return bridge->client_count() == 2; }));
    EventEmitter emitter(shell);
    emitter.emit("snapshot", Json{{"id", 7}});
    emitter.emit("translation", Json{{"area", "subtitles"}});
    shell->run_pending();
    // A braced list is evaluated from left to right, so got[0] and got[1] are the main page's
    // events in order of arrival. A snapshot wrongly sent to the overlay would arrive first and
    // show up in got[2].
    Json got = on_client_thread([&] { return Json{main_page.read(), main_page.read(), overlay.read()}; });
    EXPECT_EQ(got[0], (Json{{"event", "snapshot"}, {"payload", {{"id", 7}}}}));
    EXPECT_EQ(got[1], (Json{{"event", "translation"}, {"payload", {{"area", "subtitles"}}}}));
    EXPECT_EQ(got[2], got[1]) << "the overlay gets translation only, snapshot is for main";
}

// Another site in the user's browser reaches 127.0.0.1 too (a cross-site
// request, DNS rebinding): only this bridge's own Host and Origin get an answer.
TEST_F(BridgeTest, ForeignHostsAndOriginsAreRefused) {
    const std::string own = "127.0.0.1:" + std::to_string(bridge->port());
    // The requests are written to a raw socket because an HTTP client would add a Host header of
    // its own, and one case needs it missing.
    struct Case {
        std::string headers;
        const char* status;
    } cases[] = {
        {"Host: " + own + "\r\n", "200 OK"},
        {"Host: " + own + "\r\nOrigin: http://" + own + "\r\n", "200 OK"},
        {"", "403 Forbidden"},
        {"Host: localhost:" + std::to_string(bridge->port()) + "\r\n", "403 Forbidden"},
        {"Host: rebound.example:" + std::to_string(bridge->port()) + "\r\n", "403 Forbidden"},
        {"Host: " + own + "\r\nOrigin: http://evil.example\r\n", "403 Forbidden"},
        {"Host: " + own + "\r\nOrigin: null\r\n", "403 Forbidden"},
        {"Host: " + own + "\r\nOrigin: http://" + own + ".evil.example\r\n", "403 Forbidden"},
    };
    for (const Case& c : cases) {
        Result<Socket> s = connect_tcp("127.0.0.1", bridge->port());
        ASSERT_TRUE(s) << s.error();
        // "Connection: close" asks the bridge to end the connection after its reply, and that ends
        // the recv loop below.
        ASSERT_TRUE(write_all(*s, "GET /index.html HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n"));
        std::string reply;
        char buf[4096];
        for (ssize_t n; (n = ::recv(s->fd(), buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
        // "HTTP/1.1 " takes 9 characters, so for "200 OK" the first 15 are compared. An empty
        // reply fails the comparison too.
        EXPECT_EQ(reply.substr(0, 9 + std::strlen(c.status)), std::string("HTTP/1.1 ") + c.status) << c.headers;
    }

    // The WebSocket too, token or not.
    Client foreign;
    // The decorator changes the handshake request before it is sent. The token is the right one
    // here, so a refusal can only come from the foreign origin.
    foreign.ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::origin, "http://evil.example"); }));
    EXPECT_TRUE(foreign.open(bridge->port(), target(bridge->token(), "main")));
    Client own_page;
    own_page.ws.set_option(websocket::stream_base::decorator(
        [&](websocket::request_type& req) { req.set(beast::http::field::origin, "http://" + own); }));
    EXPECT_FALSE(own_page.open(bridge->port(), target(bridge->token(), "main")));
}

// Page messages are outside input: a call nested up to the limit reaches its
// command (its argument of any kind copied whole), a deeper one is a malformed
// call, and the next call is answered as usual.
TEST_F(BridgeTest, CallsNestedPastTheLimitAreMalformed) {
    Client page;
    ASSERT_FALSE(page.open(bridge->port(), target(bridge->token(), "main")));
    // The message and its arguments are two of the levels.
    auto call = [](int id, int depth) {
        return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"velkor_native\",\"args\":{\"step\":\"x\",\"fields\":" +
               test::nested_json(depth) + "}}";
    };
    Json answers = on_client_thread([&] {
        Json out = Json::array();
        // With the two outer levels, a depth of kJsonDepthLimit - 2 lands exactly on the limit and
        // kJsonDepthLimit - 1 is one too many. The third goes far beyond it, and the fourth shows
        // that the connection still works.
        for (const std::string& text : {call(1, kJsonDepthLimit - 2), call(2, kJsonDepthLimit - 1), call(3, 30000),
                                        std::string(R"({"id":4,"cmd":"app_version"})")}) {
            page.ws.write(net::buffer(text));
            out.push_back(page.read());
        }
        return out;
    });
    // Reached its command: answered under its own id, whatever the command says of it.
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_NE(answers[0].value("error", ""), "malformed call");
    // The text did hold the id 2, but a message refused as a whole is answered with a null id.
    EXPECT_EQ(answers[1], (Json{{"id", nullptr}, {"ok", false}, {"error", "malformed call"}}));
    EXPECT_EQ(answers[2], answers[1]);
    EXPECT_EQ(answers[3], (Json{{"id", 4}, {"ok", true}, {"value", "1.3.9"}}));
}

// Events keep coming while a page connects (the live preview sends dozens a
// second): none may go out before the WebSocket handshake is done, or the page
// gets a frame it must refuse and its connection fails.
TEST_F(BridgeTest, EventsDuringTheHandshakeWaitForIt) {
    std::atomic<bool> stop{false};
    // Delivers straight to the bridge from a thread of its own, without the emitter or the shell's
    // loop, so that events fall into every phase of connecting.
    std::thread flood([&] {
        while (!stop) bridge->deliver(PageEvent{EventTarget::everyone(), "preview", "{\"n\":1}"});
    });
    int failed = 0;
    std::string first_failure;
    for (int i = 0; i < 40; ++i) {
        Client c;
        beast::error_code ec = c.open(bridge->port(), target(bridge->token(), "main"));
        if (!ec) {
            try {
                // Three events are read, so that a page which got its first one properly must also
                // go on receiving.
                for (int k = 0; k < 3; ++k) {
                    Json e = c.read();
                    if (e.value("event", "") != "preview") throw std::runtime_error("not the event: " + e.dump());
                }
                // Skips the count below: a connection reaches it only if its handshake failed or
                // one of its reads threw.
                continue;
            } catch (const std::exception& e) {
                if (first_failure.empty()) first_failure = e.what();
            }
        } else if (first_failure.empty()) {
            first_failure = "handshake: " + ec.message();
        }
        ++failed;
    }
    // The thread is stopped and joined before the result is checked, as destroying a running
    // std::thread would end the whole test program.
    stop = true;
    flood.join();
    EXPECT_EQ(failed, 0) << "of 40 connections; the first: " << first_failure;
}

}  // namespace
}  // namespace quorin
