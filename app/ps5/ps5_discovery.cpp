/*
 * Searches the local network for PS5 consoles over a single UDP socket that lives for one call.
 * Requests go out at intervals while datagrams come in, and one loop serves both until the window
 * closes. The answer reader turns a datagram into a console record or drops it, and the search
 * keeps the first record for an address. The strict address check decides whether the caller's
 * host is also asked directly.
 */
#include "app/ps5/ps5_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>

#include "core/base/unicode.h"

namespace quorin {

namespace {

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The address must be numeric, since inet_pton looks up no names. True means the kernel took the
// datagram, which for UDP says nothing about its arrival.
bool send_to(int fd, const std::string& address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    return sendto(fd, kDiscoveryRequest.data(), kDiscoveryRequest.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
}

}  // namespace

OrderedJson write_found_console_json(const FoundConsole& c) {
    OrderedJson j = OrderedJson::object();
    j["host"] = c.host;
    j["name"] = c.name;
    j["status"] = c.status;
    j["id"] = c.id;
    return j;
}

bool is_dotted_ipv4(std::string_view text) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t digits = 0;
        unsigned value = 0;
        // Stopping at four digits keeps value at 9999 or less, so it cannot overflow, and a fourth
        // digit is enough for the refusal below.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        // The text must end right after the fourth part: "10.0.0" ends with parts at 3, and
        // "10.0.0.1." still has a dot when parts is 4.
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

std::optional<FoundConsole> read_discovery_answer(std::string_view datagram, const std::string& from) {
    const std::string text = to_utf8(to_u32(datagram));  // invalid bytes become U+FFFD
    std::string_view rest = text;
    auto next_line = [&]() {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a newline is taken whole and leaves rest empty, which ends the loop
        // below.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    const std::string_view first = next_line();
    FoundConsole c;
    if (first.find(" 200") != std::string_view::npos) c.status = "on";
    else if (first.find(" 620") != std::string_view::npos) c.status = "standby";
    else return std::nullopt;
    std::string type;
    while (!rest.empty()) {
        const std::string_view line = next_line();
        // Splitting at the first colon leaves later colons in the value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim_ascii(line.substr(0, colon));
        const std::string value(trim_ascii(line.substr(colon + 1)));
        if (key == "host-id") c.id = value;
        else if (key == "host-name") c.name = value;
        else if (key == "host-type") type = value;
    }
    for (char& ch : type) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (type != "ps5") return std::nullopt;
    c.host = from;
    if (c.name.empty()) c.name = "PS5";
    return c;
}

std::vector<FoundConsole> discover_ps5_consoles(const std::optional<std::string>& host,
                                                std::chrono::milliseconds window, const DiscoveryTarget& target) {
    using Steady = std::chrono::steady_clock;
    std::vector<FoundConsole> found;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return found;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        close(fd);
        return found;
    }
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Without this timeout recvfrom could block past the deadline. With it the loop comes back
    // about every 200 ms to resend or stop, so a search can overrun its window by about that much.
    timeval wait{0, 200'000};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    const bool direct = host && is_dotted_ipv4(*host);
    const Steady::time_point deadline = Steady::now() + window;
    // Due at once, so the first pass sends. A window of 1500 ms sees at most three requests, near
    // 0, 600 and 1200 ms.
    Steady::time_point next_send = Steady::now();
    std::array<char, 2048> buffer{};
    while (Steady::now() < deadline) {
        if (Steady::now() >= next_send) {
            (void)send_to(fd, target.broadcast, target.port);
            if (direct) (void)send_to(fd, *host, target.port);
            next_send = Steady::now() + std::chrono::milliseconds(600);
        }
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0 || from.sin_family != AF_INET) continue;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        std::optional<FoundConsole> c =
            read_discovery_answer(std::string_view(buffer.data(), static_cast<size_t>(n)), address);
        if (!c) continue;
        bool known = false;
        // One console can answer the broadcast, the direct request and the repeats, so later
        // answers from a known address are dropped.
        for (const FoundConsole& f : found) known = known || f.host == c->host;
        if (!known) found.push_back(std::move(*c));
    }
    close(fd);
    return found;
}

}  // namespace quorin
