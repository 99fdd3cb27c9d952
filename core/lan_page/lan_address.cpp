/*
 * Picks the IPv4 address under which other devices of the home network should reach this PC. The
 * adapter list, from the system or a replacement function, loses its loopback and link-local
 * entries and is ordered with the help of a route probe; the front entry becomes the text. When no
 * entry is left, the probed address itself is the answer. Addresses stay in host byte order and
 * are converted at the socket calls.
 */
#include "core/lan_page/lan_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>

namespace quorin {
namespace {

// Compared with an already lowered name, so entries must be lower case. These match just at the
// start: "br-1a2b" is virtual, "br0" is not.
constexpr std::array<std::string_view, 17> kVirtualPrefixes = {
    "rmnet", "ccmni", "pdp_ip", "v4-", "clat", "utun", "tun", "tap", "ipsec",
    "ppp", "wg", "docker", "br-", "veth", "virbr", "vboxnet", "vmnet"};
constexpr std::array<std::string_view, 8> kVirtualWords = {
    "vethernet", "virtualbox", "vmware", "hyper-v", "wsl", "tailscale", "zerotier", "vpn"};

bool in_block(uint32_t a, uint32_t block, int bits) { return (a >> (32 - bits)) == (block >> (32 - bits)); }

uint32_t ipv4_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

}  // namespace

std::string ipv4_text(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

std::optional<uint32_t> parse_ipv4(std::string_view text) {
    in_addr addr{};
    // inet_pton needs a terminating zero, which a string_view does not promise.
    const std::string s(text);
    if (::inet_pton(AF_INET, s.c_str(), &addr) != 1) return std::nullopt;
    return ntohl(addr.s_addr);
}

bool is_private_ipv4(uint32_t a) {
    return in_block(a, ipv4_of(10, 0, 0, 0), 8) || in_block(a, ipv4_of(172, 16, 0, 0), 12) ||
           in_block(a, ipv4_of(192, 168, 0, 0), 16);
}

bool is_virtual_adapter_name(std::string_view name) {
    std::string lowered(name);
    for (char& ch : lowered)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    for (std::string_view p : kVirtualPrefixes)
        if (lowered.starts_with(p)) return true;
    for (std::string_view w : kVirtualWords)
        if (lowered.find(w) != std::string::npos) return true;
    return false;
}

std::vector<LanCandidate> order_lan_addresses(std::vector<LanCandidate> candidates,
                                              std::optional<uint32_t> default_route) {
    // One private address is enough to drop the public ones, even the default route's.
    if (std::any_of(candidates.begin(), candidates.end(), [](const LanCandidate& c) { return is_private_ipv4(c.address); }))
        std::erase_if(candidates, [](const LanCandidate& c) { return !is_private_ipv4(c.address); });
    auto rank = [&](const LanCandidate& c) {
        return std::pair{is_virtual_adapter_name(c.adapter), !default_route || c.address != *default_route};
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const LanCandidate& a, const LanCandidate& b) { return rank(a) < rank(b); });
    // Duplicates go after sorting, so the best-ranked entry of an address is the one kept.
    std::vector<LanCandidate> out;
    for (LanCandidate& c : candidates)
        if (std::none_of(out.begin(), out.end(), [&](const LanCandidate& o) { return o.address == c.address; }))
            out.push_back(std::move(c));
    return out;
}

std::optional<uint32_t> default_route_ipv4(uint32_t target) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<uint32_t> found;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = htonl(target);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Binding to the zero address leaves the choice of source address to the system; connect makes
    // it and getsockname reads it back. A failure at any step skips the rest and still reaches
    // close.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
        local.sin_addr.s_addr != 0)
        found = ntohl(local.sin_addr.s_addr);
    ::close(fd);
    return found;
}

std::vector<LanCandidate> read_ipv4_adapters() {
    std::vector<LanCandidate> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (in_block(a, ipv4_of(169, 254, 0, 0), 16)) continue;
        uint8_t prefix = 0;
        if (i->ifa_netmask)
            prefix = uint8_t(std::popcount(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)));
        out.push_back({i->ifa_name ? i->ifa_name : "", a, prefix});
    }
    ::freeifaddrs(list);
    return out;
}

LanNetwork system_lan_network() { return {read_ipv4_adapters, ipv4_of(8, 8, 8, 8)}; }

std::vector<LanCandidate> lan_ipv4_candidates(const LanNetwork& net) {
    std::vector<LanCandidate> list = net.adapters ? net.adapters() : std::vector<LanCandidate>{};
    // Loopback has to go here because read_ipv4_adapters keeps it; link-local is tested again
    // because adapters can be any function.
    std::erase_if(list, [](const LanCandidate& c) { return (c.address >> 24) == 127 || in_block(c.address, ipv4_of(169, 254, 0, 0), 16); });
    if (list.empty()) return list;
    return order_lan_addresses(std::move(list),
                               net.probe_target ? default_route_ipv4(*net.probe_target) : std::nullopt);
}

std::optional<std::string> lan_address_text(const LanNetwork& net) {
    std::vector<LanCandidate> list = lan_ipv4_candidates(net);
    if (!list.empty()) return ipv4_text(list.front().address);
    // lan_ipv4_candidates returns before probing when its list is empty, so one call probes at
    // most once.
    if (net.probe_target)
        if (std::optional<uint32_t> r = default_route_ipv4(*net.probe_target)) return ipv4_text(*r);
    return std::nullopt;
}

}  // namespace quorin
