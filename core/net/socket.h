#pragma once
// Plain blocking TCP sockets for the program's small local servers: an owned
// descriptor, listening, accepting, connecting and complete writes. Writes never raise
// SIGPIPE; a peer that went away shows as a failed write. Every descriptor is
// close-on-exec from its first instant, so programs we start never inherit one.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { close(); }
    Socket(Socket&& o) noexcept : fd_(o.fd_), counted_(o.counted_) {
        o.fd_ = -1;
        o.counted_ = nullptr;
    }
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Gives up the descriptor without closing it (and any counted unit, see below).
    int release();
    // Sends what is written, then closes (no-op when already closed).
    void close();
    // Holds one unit of `count`, already raised by the caller, until drop_count()
    // or until the socket closes or gives up its descriptor. A unit held before
    // is dropped first.
    void hold_count(std::atomic<size_t>& count);
    // Lowers the held count, once; the reply writers call it as the answer goes
    // out, so a connection budget counts the connections still being read or
    // answered, not the ones whose answer is on its way.
    void drop_count();

private:
    int fd_ = -1;
    std::atomic<size_t>* counted_ = nullptr;
};

// A listening socket on an IPv4 address (e.g. "127.0.0.1"); port 0 picks a free one.
// The error is the system's text.
Result<Socket> listen_tcp(std::string_view ipv4, uint16_t port, int backlog = 128);
uint16_t local_port(const Socket& s);
// A blocking connect; the error is the system's text.
Result<Socket> connect_tcp(std::string_view ipv4, uint16_t port);
// An unconnected IPv4 TCP socket, for code that connects it itself (Asio).
Result<Socket> new_tcp_socket();
// Waits for the next connection; fails when the listener was shut down or on an error.
Result<Socket> accept_connection(const Socket& listener);
// Wakes a thread blocked in accept_connection on this listener.
void shutdown_listener(const Socket& listener);

// The whole text, or false. more: more bytes follow at once (lets the kernel put
// them into one packet with the next write).
bool write_all(const Socket& s, std::string_view bytes, bool more = false);
// Head and body with as few system calls as possible, head first.
bool write_all(const Socket& s, std::string_view head, std::string_view body);
void set_no_delay(const Socket& s);
// Non-blocking: accept and reads answer at once instead of waiting. The error is the system's text.
Status set_non_blocking(const Socket& s, bool on);
void set_receive_timeout(const Socket& s, std::chrono::milliseconds limit);
// A send that makes no progress for `limit` fails instead of waiting on a peer that stopped reading.
void set_send_timeout(const Socket& s, std::chrono::milliseconds limit);

}  // namespace quorin
