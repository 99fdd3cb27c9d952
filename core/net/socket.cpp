/*
 * Wraps the system's IPv4 TCP calls so that a descriptor and its unit in a connection budget have
 * one owner. Functions that open a socket put the descriptor into a Socket at once, so an early
 * error return closes it. Moving a Socket carries descriptor and unit along together, and closing
 * or releasing it gives the unit back. The two write_all forms loop over partial sends until
 * everything is handed to the kernel or a send fails, a send time-out included.
 */
#include "core/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorin {
namespace {

std::string system_text(int err) { return std::strerror(err); }

Result<sockaddr_in> ipv4_address(std::string_view ipv4, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
    // It takes dotted numbers only, so a host name such as "localhost" ends in the error.
    if (::inet_pton(AF_INET, std::string(ipv4).c_str(), &addr.sin_addr) != 1)
        return make_error("not an IPv4 address: " + std::string(ipv4));
    return addr;
}

}  // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        counted_ = o.counted_;
        o.fd_ = -1;
        o.counted_ = nullptr;
    }
    return *this;
}

int Socket::release() {
    // The budget counts connections this class looks after, so the unit does not travel with the
    // bare descriptor.
    drop_count();
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::hold_count(std::atomic<size_t>& count) {
    drop_count();
    counted_ = &count;
}

void Socket::drop_count() {
    if (counted_ == nullptr) return;
    counted_->fetch_sub(1);
    // Clearing the pointer is what makes the drop happen once: a reply writer may drop the unit
    // early, and the later close() then finds nothing to lower.
    counted_ = nullptr;
}

void Socket::close() {
    // Comes before the descriptor test, so a Socket without a descriptor still gives back a unit
    // it holds.
    drop_count();
    if (fd_ < 0) return;
    // Our side is done: the peer sees the end of the reply before the descriptor goes.
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
}

Result<Socket> listen_tcp(std::string_view ipv4, uint16_t port, int backlog) {
    Result<sockaddr_in> addr = ipv4_address(ipv4, port);
    if (!addr) return make_error(addr.error());
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.is_open()) return make_error(system_text(errno));
    // Address reuse lets a restarted server bind its port again while old connections on it are
    // still in TIME_WAIT.
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The error text is built from errno before `s` is destroyed, so closing the descriptor cannot
    // change it.
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        return make_error(system_text(errno));
    if (::listen(s.fd(), backlog) != 0) return make_error(system_text(errno));
    return s;
}

Result<Socket> connect_tcp(std::string_view ipv4, uint16_t port) {
    Result<sockaddr_in> addr = ipv4_address(ipv4, port);
    if (!addr) return make_error(addr.error());
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.is_open()) return make_error(system_text(errno));
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        return make_error(system_text(errno));
    return s;
}

Result<Socket> new_tcp_socket() {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.is_open()) return make_error(system_text(errno));
    return s;
}

// Tells which port the system picked after listen_tcp with port 0; a result of 0 means the call
// failed or the socket is not bound.
uint16_t local_port(const Socket& s) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

Result<Socket> accept_connection(const Socket& listener) {
    for (;;) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Socket(fd);
        // A signal, or a peer that gave up while still in the queue, says nothing about the
        // listener, so the wait goes on. Other errors end it, "would block" on a non-blocking
        // listener among them.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return make_error(system_text(errno));
    }
}

// Leaves the descriptor open, so its number cannot be reused while another thread is still in
// accept; the owner closes it later.
void shutdown_listener(const Socket& listener) { ::shutdown(listener.fd(), SHUT_RDWR); }

bool write_all(const Socket& s, std::string_view bytes, bool more) {
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (!bytes.empty()) {
        ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), flags);
        if (n < 0 && errno == EINTR) continue;
        // A send time-out also lands here, as EAGAIN. On false, part of the bytes may already have
        // gone out.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool write_all(const Socket& s, std::string_view head, std::string_view body) {
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
    iovec* next = parts;
    int count = body.empty() ? 1 : 2;
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = next;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(s.fd(), &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t sent = static_cast<size_t>(n);
        // Steps over the parts sent in full, then moves the start of the one cut short. With a
        // head of 200 bytes, a body of 1000 and 500 sent, the head is passed and the body goes on
        // from byte 300 with 700 left.
        while (count > 0 && sent >= next->iov_len) {
            sent -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + sent;
            next->iov_len -= sent;
        }
    }
    return true;
}

Status set_non_blocking(const Socket& s, bool on) {
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(s.fd(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(s.fd(), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        return make_error(system_text(errno));
    return {};
}

// Turns off Nagle's algorithm, so a small write need not wait for earlier data to be acknowledged.
void set_no_delay(const Socket& s) {
    int one = 1;
    ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

static void set_timeout(const Socket& s, int option, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    // The microsecond field takes only the part below a second: 3500 ms becomes 3 s and 500000 µs.
    // A limit of zero means no time-out at all.
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(s.fd(), SOL_SOCKET, option, &tv, sizeof tv);
}

void set_receive_timeout(const Socket& s, std::chrono::milliseconds limit) { set_timeout(s, SO_RCVTIMEO, limit); }

void set_send_timeout(const Socket& s, std::chrono::milliseconds limit) { set_timeout(s, SO_SNDTIMEO, limit); }

}  // namespace quorin
