// Every socket of the program is close-on-exec: programs it starts (the web
// view's processes, ffmpeg, xdg-open) must never inherit a listener or a
// connection. The program's sockets are told from the test's own by their ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/obs/obs_client.h"
#include "app/obs_page/obs_page_server.h"
#include "app/shell/loopback_bridge.h"
#include "core/base/http_client.h"
#include "core/live/live_state.h"
#include "tests/capture/wait.h"
#include "tests/obs/fake_obs_server.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_shell.h"

namespace quorin {
namespace {

struct OpenSocket {
    int fd;
    uint16_t local, peer;  // 0 when not bound or not connected
    bool cloexec;
};

// Gives 0 when the call fails, as getpeername does on a listener, and for families other than
// IPv4. The port is stored in network byte order, hence ntohs.
uint16_t port_of(int fd, bool peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return rc == 0 && a.sin_family == AF_INET ? ntohs(a.sin_port) : 0;
}

// Lists the sockets of this process through /proc/self/fd, where each entry is named by its
// descriptor number and links to \"socket:\" and an inode. Descriptors can close while the walk
// goes on, so one that can no longer be read is skipped. Sockets that are not IPv4 are listed too,
// with both ports 0.
std::vector<OpenSocket> open_tcp_sockets() {
    std::vector<OpenSocket> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(e.path().filename().string());
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string().rfind("socket:", 0) != 0) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) continue;
        out.push_back({fd, port_of(fd, false), port_of(fd, true), (flags & FD_CLOEXEC) != 0});
    }
    return out;
}

TEST(Descriptors, EverySocketOfTheProgramIsCloseOnExec) {
    auto shell = test::FakeShell::create();
    auto bridge = LoopbackBridge::start(shell);
    ASSERT_TRUE(bridge) << bridge.error();

    ObsPageDeps deps;
    deps.config = std::make_shared<Guarded<Config>>();
    deps.hub = std::make_shared<FrameHub>(make_live_state());
    // Port 0 lets the system pick a free one, which is read back below.
    auto page_server = ObsPageServer::start(std::move(deps), 0);
    ASSERT_TRUE(page_server) << page_server.error();

    test::FakeServerOptions keep;
    // Without keep-alive the connection would close after the reply, leaving no client socket to
    // look at.
    keep.keep_alive = true;
    test::FakeHttpServer service(keep);
    service.on("GET", "/x", test::FakeReply::text(200, "ok"));
    HttpClient client;
    ASSERT_TRUE(client.send(HttpRequest::get(service.url() + "/x")));  // the connection stays in the client's pool

    test::FakeObsServer obs;
    Result<ObsConnection> obs_connection = connect_obs(obs.port(), "");
    ASSERT_TRUE(obs_connection) << obs_connection.error();

    // Connections the two servers hold while they read a request.
    const uint16_t bridge_port = (*bridge)->port(), page_port = (*page_server)->port();
    // The test's ends send nothing, so the servers go on waiting for a request and keep their
    // accepted ends open.
    Socket to_bridge = std::move(connect_tcp("127.0.0.1", bridge_port).value());
    Socket to_page = std::move(connect_tcp("127.0.0.1", page_port).value());
    ASSERT_TRUE(test::eventually([&] { return (*page_server)->live_connections() == 1; }));

    const std::set<uint16_t> served = {bridge_port, page_port};
    const std::set<uint16_t> outside = {static_cast<uint16_t>(service.port()), obs.port()};
    std::set<std::string> seen;
    // Names each socket by its ports. A local port of the two servers means a listener when there
    // is no peer, otherwise an accepted connection; a peer port of a fake service means a client.
    // The test's own ends match neither, since they have the servers' ports only as peer.
    auto sweep = [&] {
        seen.clear();
        for (const OpenSocket& s : open_tcp_sockets()) {
            std::string what;
            if (served.count(s.local)) what = s.peer == 0 ? "listener " : "accepted ";
            if (outside.count(s.peer) && !served.count(s.local)) what = "client ";
            if (what.empty()) continue;  // the test's own sockets and fakes
            // A client's local port is arbitrary, so it is named by the port it is connected to.
            what += std::to_string(s.local == 0 || served.count(s.local) ? s.local : s.peer);
            EXPECT_TRUE(s.cloexec) << what << " (descriptor " << s.fd << ") is inherited by child programs";
            seen.insert(what);
        }
        // A listener and an accepted connection for each of the two servers, plus two clients,
        // make six.
        return seen.size() == 6;
    };
    // The bridge may accept its connection a little later, so the sweep is repeated until all six
    // show.
    ASSERT_TRUE(test::eventually(sweep)) << "the bridge's accepted connection never showed";
    const std::set<std::string> expected = {
        "listener " + std::to_string(bridge_port), "accepted " + std::to_string(bridge_port),
        "listener " + std::to_string(page_port),   "accepted " + std::to_string(page_port),
        "client " + std::to_string(service.port()), "client " + std::to_string(obs.port())};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quorin
