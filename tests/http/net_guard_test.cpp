// The guard of the test executables: traffic outside 127.0.0.0/8 is refused
// and fails the test that tried it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/base/http_client.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/net_guard.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// RTLD_NOLOAD gives a handle only if libc is already loaded in the process. Looking a name up
// through that handle yields libc's own definition, even when the executable defines the same name
// ahead of it.
void* libc_symbol(const char* name) {
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? ::dlsym(libc, name) : nullptr;
}

// A non-blocking socket tied to the loopback device when the process may do
// that: even a connect that slipped past the guard would stay on this machine.
int loopback_bound_socket(int family, int type) {
    int fd = ::socket(family, type | SOCK_NONBLOCK, 0);
    // The result is ignored because the process may lack the right to bind to a device; the socket
    // is then used unbound. The length 3 covers "lo" and its NUL.
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3);
    return fd;
}

struct Target {
    int family;
    const char* address;
    int port;
};

// Returns the length that belongs to the family, which connect and sendto need along with the
// storage. Zeroing first leaves the IPv6 flow and scope fields at 0. The address must be a valid
// literal of its family, since the conversion result is not looked at.
socklen_t fill(const Target& t, sockaddr_storage& ss) {
    std::memset(&ss, 0, sizeof ss);
    if (t.family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(t.port));
        ::inet_pton(AF_INET, t.address, &a->sin_addr);
        return sizeof(sockaddr_in);
    }
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(t.port));
    ::inet_pton(AF_INET6, t.address, &a->sin6_addr);
    return sizeof(sockaddr_in6);
}

class NetGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing below may run unless the guard really stands between this
        // code (and the libraries it loads) and libc.
        for (const char* name : {"connect", "sendto", "sendmsg", "getaddrinfo"}) {
            // RTLD_DEFAULT follows the global search order and finds the definition that ordinary
            // calls bind to. If that is libc's own, nothing stands in front of it, and the fatal
            // assertion keeps the test body from running.
            void* seen = ::dlsym(RTLD_DEFAULT, name);
            ASSERT_NE(seen, nullptr) << name;
            ASSERT_NE(seen, libc_symbol(name)) << name << " is not guarded";
        }
        test::clear_refused_addresses();
    }
    // The list of refusals outlives a single test, so the addresses refused on purpose are dropped
    // here as well as before the test.
    void TearDown() override { test::clear_refused_addresses(); }
};

TEST_F(NetGuard, RefusesConnectionsOutsideLoopback) {
    const Target targets[] = {
        {AF_INET, "10.1.2.3", 80},
        {AF_INET6, "::ffff:10.1.2.3", 80},
        {AF_INET6, "2001:db8::1", 443},
    };
    for (const auto& t : targets) {
        int fd = loopback_bound_socket(t.family, SOCK_STREAM);
        if (fd < 0 && t.family == AF_INET6) continue;  // no IPv6 here
        ASSERT_GE(fd, 0);
        sockaddr_storage ss;
        socklen_t len = fill(t, ss);
        int rc = 0, err = 0;
        // The macro catches the failure the guard reports, so this test passes when there is
        // exactly one with that text and fails when there is none. errno is saved inside the
        // statement, before the macro's own work or close can change it.
        EXPECT_NONFATAL_FAILURE(
            {
                rc = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
                err = errno;
            },
            "refused traffic to");
        ::close(fd);
        EXPECT_EQ(rc, -1) << t.address;
        // A real connect on this non-blocking socket could also return -1, with EINPROGRESS, so
        // the return value alone would not prove a refusal.
        EXPECT_EQ(err, ENETUNREACH) << t.address;
    }
    auto refused = test::refused_addresses();
    ASSERT_FALSE(refused.empty());
    // The IPv4 target runs first and its socket is required, so the front entry is known even
    // where the IPv6 targets are skipped.
    EXPECT_EQ(refused.front(), "10.1.2.3");
}

TEST_F(NetGuard, RefusesDatagramsOutsideLoopback) {
    int fd = loopback_bound_socket(AF_INET, SOCK_DGRAM);
    ASSERT_GE(fd, 0);
    sockaddr_storage ss;
    socklen_t len = fill({AF_INET, "10.1.2.3", 53}, ss);
    ssize_t rc = 0;
    // A datagram needs no connect: the destination travels with sendto, which therefore has to be
    // guarded on its own.
    EXPECT_NONFATAL_FAILURE(rc = ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&ss), len), "10.1.2.3");
    ::close(fd);
    EXPECT_EQ(rc, -1);
}

TEST_F(NetGuard, RefusesNameLookups) {
    addrinfo* res = nullptr;
    int rc = 0;
    EXPECT_NONFATAL_FAILURE(rc = ::getaddrinfo("example.com", "80", nullptr, &res), "name lookup of example.com");
    EXPECT_EQ(rc, EAI_NONAME);
    EXPECT_EQ(res, nullptr);
}

TEST_F(NetGuard, CatchesTheHttpClientsOwnThreads) {
    // Keeps a proxy set in the environment out of the way; otherwise the name looked up could be
    // the proxy's instead of example.com.
    test::ScopedEnv no_proxy("no_proxy", "*");
    HttpClient client;
    std::optional<HttpResult> r;
    // The plain macro sees failures of the calling thread alone, while the lookup may run on
    // another one. The optional lets the result be built inside the macro and checked after it.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(r.emplace(client.send(HttpRequest::get("http://example.com/"))),
                                           "name lookup of example.com");
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    // The client sees the refused lookup as an ordinary connect error, not as an exception or a
    // crash.
    EXPECT_EQ(r->error().kind, HttpErrorKind::connect) << r->error().text;
}

TEST_F(NetGuard, LetsLoopbackThrough) {
    test::FakeHttpServer s;
    s.on("GET", "/", test::FakeReply::text(200, "here"));
    HttpClient client;
    // Going by the name localhost exercises both the guarded lookup and the guarded connect.
    auto r = client.send(HttpRequest::get("http://localhost:" + std::to_string(s.port()) + "/"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->body, "here");

    addrinfo* res = nullptr;
    ASSERT_EQ(::getaddrinfo("localhost", "80", nullptr, &res), 0);
    ::freeaddrinfo(res);
    ASSERT_EQ(::getaddrinfo("127.0.0.1", "80", nullptr, &res), 0);
    ::freeaddrinfo(res);

    // Anywhere in 127.0.0.0/8 (and ::1) reaches the real connect.
    for (const Target& t : {Target{AF_INET, "127.0.0.2", 9}, Target{AF_INET6, "::1", 9}}) {
        int fd = ::socket(t.family, SOCK_STREAM, 0);
        if (fd < 0) continue;
        sockaddr_storage ss;
        socklen_t len = fill(t, ss);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
        // Saved before close, which may overwrite errno.
        int err = errno;
        ::close(fd);
        // Port 9 need not have a listener: a connection refused by the system is as good as
        // success here. ENETUNREACH is the code the guard answers with, so that one must not
        // appear.
        if (rc == -1) {
            EXPECT_NE(err, ENETUNREACH) << t.address;
        }
    }
    EXPECT_TRUE(test::refused_addresses().empty());
}

}  // namespace
}  // namespace quorin
