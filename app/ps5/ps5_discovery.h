#pragma once
// Finding consoles on the home network: the console's own UDP search request,
// sent to the broadcast address (and to a known console directly), and the
// answers of every PlayStation 5 within the search time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace quorin {

struct FoundConsole {
    std::string host;    // dotted IPv4 address the answer came from
    std::string name;    // "PS5" when the answer names none
    std::string status;  // "on" or "standby"
    std::string id;      // empty when the answer has none
    bool operator==(const FoundConsole&) const = default;
};

// {host, name, status, id} in this order.
OrderedJson write_found_console_json(const FoundConsole& c);

// Where the search goes. Tests point both at a loopback responder.
struct DiscoveryTarget {
    std::string broadcast = "255.255.255.255";
    uint16_t port = 9302;
};

// The request consoles answer, 59 bytes.
inline constexpr std::string_view kDiscoveryRequest = "SRCH * HTTP/1.1\ndevice-discovery-protocol-version:00030010\n";

// One datagram read as an answer: none for anything but a PS5's "200" or "620".
std::optional<FoundConsole> read_discovery_answer(std::string_view datagram, const std::string& from);

// Asks for the whole window (it never ends early) and answers every PS5 that
// answered, one entry per address with its first answer, in order. The request
// goes out at once and then every 600 ms, to the broadcast address and, when
// host is a dotted IPv4 address, to it too. Never fails: no socket, no consoles.
std::vector<FoundConsole> discover_ps5_consoles(const std::optional<std::string>& host,
                                                std::chrono::milliseconds window, const DiscoveryTarget& target = {});

// Four decimal parts 0-255, nothing else (no host names, no short forms).
bool is_dotted_ipv4(std::string_view text);

}  // namespace quorin
