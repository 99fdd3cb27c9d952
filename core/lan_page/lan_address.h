#pragma once
// The one IPv4 address of this PC that other devices of the home network can
// reach: the adapters' addresses, private ones first, real adapters before
// virtual switches, tunnels and containers, the default route's first among equals.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// One IPv4 address of the PC (host byte order).
struct LanCandidate {
    std::string adapter;  // the adapter's name as the system shows it ("wlan0", "docker0")
    uint32_t address = 0;
    uint8_t prefix = 0;   // on-link prefix length, 0..32
    bool operator==(const LanCandidate&) const = default;
};

// Where the adapter list and the default route come from. The route probe only
// selects a route (a UDP connect sends nothing); tests aim it at loopback. Empty
// members mean no network: no adapters, no route.
struct LanNetwork {
    std::function<std::vector<LanCandidate>()> adapters;  // every adapter's IPv4 addresses, in the system's order
    std::optional<uint32_t> probe_target;                 // the public address whose route is asked for
};

// The system's adapters (getifaddrs) and 8.8.8.8 as the probe target.
LanNetwork system_lan_network();
// The IPv4 addresses of the interfaces that are up, link-local ones left out.
std::vector<LanCandidate> read_ipv4_adapters();

std::string ipv4_text(uint32_t address);
std::optional<uint32_t> parse_ipv4(std::string_view text);
bool is_private_ipv4(uint32_t address);

// True for names of virtual, tunnel, container and VPN adapters (ASCII lowered).
bool is_virtual_adapter_name(std::string_view name);
// Private candidates only when there is one; real before virtual, then the
// default-route address first; otherwise the given order; each address once.
std::vector<LanCandidate> order_lan_addresses(std::vector<LanCandidate> candidates,
                                              std::optional<uint32_t> default_route);
// The local address the system would send from to reach the target, port 80.
std::optional<uint32_t> default_route_ipv4(uint32_t target);

// Every non-loopback candidate of the network, best first.
std::vector<LanCandidate> lan_ipv4_candidates(const LanNetwork& net);
// The best candidate, else the default route's address; as dotted text.
std::optional<std::string> lan_address_text(const LanNetwork& net);

}  // namespace quorin
