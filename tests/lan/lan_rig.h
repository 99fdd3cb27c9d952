/*
 * Sends raw HTTP over a real loopback socket to a server loop that runs on a second thread, and
 * records what the server calls back. The loop, both routers and the test share one config and one
 * live state, so an edit made in a test reaches the running server. The first pass runs on the
 * test's own thread, because the port is read from the loop after it; then the driver thread takes
 * over until TearDown() stops and joins it.
 */
#pragma once
// The home-network page server on an ephemeral loopback port, driven pass by
// pass on a thread of its own, with recording stand-ins for the events, the
// windows' settings event and the snapshot.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/lan/lan_page_server.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

using namespace std::chrono_literals;

struct Reply {
    std::string status, head, body;
    bool closed_unanswered = false;
};

inline Reply http_exchange(uint16_t port, const std::string& raw) {
    Reply r;
    Result<Socket> s = connect_tcp("127.0.0.1", port);
    EXPECT_TRUE(s) << s.error();
    if (!s) return r;
    set_receive_timeout(*s, 10s);
    (void)write_all(*s, raw);
    std::string all;
    char buf[65536];
    // Reads until the server closes the connection or the timeout strikes. Content-Length is not
    // looked at, so a server that kept connections open would cost each request the full 10 s.
    for (ssize_t n; (n = ::recv(s->fd(), buf, sizeof buf, 0)) > 0;) all.append(buf, size_t(n));
    size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos) {
        r.closed_unanswered = all.empty();
        return r;
    }
    r.head = all.substr(0, end + 4);
    r.body = all.substr(end + 4);
    // The protocol and its space take nine characters: in "HTTP/1.1 200 OK" the line ends at 15,
    // so 15 - 9 = 6 characters give "200 OK".
    r.status = all.substr(9, all.find("\r\n") - 9);
    return r;
}

inline std::string get(const std::string& target, const std::string& host) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

inline std::string post(const std::string& target, const std::string& host, const std::string& origin, const std::string& body) {
    std::string raw = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // An empty origin leaves the header out instead of sending it empty.
    if (!origin.empty()) raw += "Origin: " + origin + "\r\n";
    return raw + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline Config lan_settings() {
    Config c;
    c.lan_page = true;
    c.lan_port = 0;  // a free port
    Area subs;
    subs.id = "subtitles";
    subs.name = "Subtitles";
    Area help;
    help.id = "help";
    help.name = "Help";
    help.enabled = false;
    c.areas = {subs, help};
    c.target_lang = "ar";
    return c;
}

class LanRig : public ::testing::Test {
protected:
    TempDir tmp;
    std::shared_ptr<Guarded<Config>> config = std::make_shared<Guarded<Config>>(lan_settings());
    std::shared_ptr<LiveState> live = make_live_state();
    // Held by the callbacks below while they touch events, announced, snapshots and
    // snapshot_answer, as they run while the test goes on.
    std::mutex m;
    std::vector<std::pair<std::string, Json>> events;  // name, payload
    int announced = 0;
    int snapshots = 0;
    Result<SnapshotResult> snapshot_answer = make_error("no picture yet: pick a source first");
    std::unique_ptr<LanServerLoop> loop;
    std::thread driver;
    std::atomic<bool> stop{false};
    uint16_t port = 0;

    void SetUp() override {
        LanPageContext ctx;
        ctx.config_path = tmp.path() / "config.json";
        ctx.data_dir = tmp.path();
        ctx.config = config;
        ctx.live = live;
        ctx.emit = [this](std::string_view name, const EventPayload& p) {
            std::lock_guard lock(m);
            events.emplace_back(std::string(name), p.json());
        };
        ctx.announce_config = [this](const Config&) {
            std::lock_guard lock(m);
            ++announced;
        };
        ctx.snapshot_callback = [this]() -> Result<SnapshotResult> {
            std::lock_guard lock(m);
            ++snapshots;
            return snapshot_answer;
        };
        auto deps = std::make_shared<LanServerDeps>();
        deps->config = config;
        deps->live = live;
        deps->routers.push_back(tv_router(config, live));
        deps->routers.push_back(lan_page_router(std::move(ctx)));
        deps->listen_address = "127.0.0.1";
        deps->limits.receive_timeout = 1500ms;
        loop = std::make_unique<LanServerLoop>(deps);
        (void)loop->pass();
        ASSERT_TRUE(loop->listening_port());
        port = *loop->listening_port();
        // Capping each pause at 20 ms keeps a changed setting from waiting out a longer interval
        // returned by pass().
        driver = std::thread([this] {
            while (!stop.load()) loop->pause(std::min(loop->pass(), std::chrono::milliseconds(20)));
        });
    }
    void TearDown() override {
        stop = true;
        // A failed assertion in SetUp() can leave no thread to join; a started one must be joined,
        // since destroying a joinable std::thread ends the program.
        if (driver.joinable()) driver.join();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string origin() const { return "http://" + host(); }
    Reply request(const std::string& raw) { return http_exchange(port, raw); }
    Reply control(const std::string& body) { return request(post("/control", host(), origin(), body)); }
    std::vector<std::string> event_names() {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (auto& e : events) out.push_back(e.first);
        return out;
    }
};

}  // namespace quorin::test
