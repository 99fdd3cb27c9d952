#pragma once
// A connected stream socket pair for the server-side tests: `server` goes to the
// code under test, the test talks on `client`. No network is involved.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>

#include "core/net/socket.h"

namespace quorin::test {

struct SocketPair {
    Socket server, client;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        server = Socket(fds[0]);
        client = Socket(fds[1]);
        // A server that never answers fails the test instead of hanging it.
        set_receive_timeout(client, std::chrono::seconds(10));
    }
    void send(std::string_view bytes) { ASSERT_TRUE(write_all(client, bytes)); }
    void end() { ::shutdown(client.fd(), SHUT_WR); }
    // Everything the server side sent, up to its end; nothing for a connection closed unanswered.
    std::string receive_all() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::recv(client.fd(), buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

}  // namespace quorin::test
