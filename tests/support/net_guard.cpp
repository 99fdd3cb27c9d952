/*
 * Puts its own connect, sendto, sendmsg and getaddrinfo in front of the C library's, so calls from
 * the test executable arrive here first. Each checks its target once install_net_guard has
 * switched the guard on, then hands permitted calls to the next definition of the same name. A
 * refused call is recorded, fails the running test and returns an ordinary network error, so the
 * calling code carries on down its error path.
 */
#include "tests/support/net_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quorin::test {
namespace {

// Atomic because the wrappers read it on whichever thread makes a network call.
std::atomic<bool> g_active{false};
std::mutex g_mutex;
// Built on first use, so it is ready even if a caller runs during static initialisation.
std::vector<std::string>& refused() {
    static std::vector<std::string> r;
    return r;
}

// Allowed: loopback, Unix sockets, and AF_UNSPEC (disconnecting a UDP socket).
bool allowed(const sockaddr* a, std::string& text) {
    // No address means the socket's connected peer is used, and connect() has already checked that
    // one.
    if (a == nullptr) return true;
    char buf[INET6_ADDRSTRLEN] = {};
    switch (a->sa_family) {
        case AF_UNIX:
        case AF_UNSPEC:
        // Netlink talks to the local kernel, for example to list network interfaces.
        case AF_NETLINK:
            return true;
        case AF_INET: {
            auto* in = reinterpret_cast<const sockaddr_in*>(a);
            inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
            text = buf;
            return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        }
        case AF_INET6: {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
            inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
            text = buf;
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
            if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
            return false;
        }
        default:
            text = "family " + std::to_string(a->sa_family);
            return false;
    }
}

void record(const std::string& what) {
    {
        std::lock_guard lock(g_mutex);
        refused().push_back(what);
    }
    // Reported after the lock is released. This marks the test failed but doesn't end it, so the
    // wrapper still returns its error.
    ADD_FAILURE() << "network guard: refused traffic to " << what << " (tests may reach 127.0.0.0/8 only)";
}

template <class F>
F real(const char* name) {
    // RTLD_NEXT skips the definition in this executable; without it the wrapper would find and
    // call itself without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void install_net_guard() { g_active = true; }

std::vector<std::string> refused_addresses() {
    std::lock_guard lock(g_mutex);
    return refused();
}

void clear_refused_addresses() {
    std::lock_guard lock(g_mutex);
    refused().clear();
}

}  // namespace quorin::test

using namespace quorin::test;

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
    static auto fn = real<int (*)(int, const sockaddr*, socklen_t)>("connect");
    std::string text;
    if (g_active && !allowed(addr, text)) {
        record(text);
        // Set after record(), whose own work may change errno.
        errno = ENETUNREACH;
        return -1;
    }
    return fn(fd, addr, len);
}

extern "C" ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* addr, socklen_t len) {
    static auto fn = real<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    std::string text;
    if (g_active && !allowed(addr, text)) {
        record(text);
        errno = ENETUNREACH;
        return -1;
    }
    return fn(fd, buf, n, flags, addr, len);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    static auto fn = real<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    std::string text;
    if (g_active && msg && msg->msg_name && !allowed(static_cast<const sockaddr*>(msg->msg_name), text)) {
        record(text);
        errno = ENETUNREACH;
        return -1;
    }
    return fn(fd, msg, flags);
}

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    static auto fn = real<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    if (g_active && node != nullptr) {
        // Only names that resolve without asking a name server.
        std::string n = node;
        in_addr a4{};
        in6_addr a6{};
        // Numeric addresses pass even outside loopback, since parsing them sends nothing;
        // connecting to one is still refused.
        bool numeric = inet_pton(AF_INET, node, &a4) == 1 || inet_pton(AF_INET6, node, &a6) == 1;
        if (!numeric && n != "localhost" && n != "localhost.localdomain") {
            record("name lookup of " + n);
            // getaddrinfo reports failure by its return value, so errno isn't set here.
            return EAI_NONAME;
        }
    }
    return fn(node, service, hints, res);
}
