#pragma once
// Looking for waiting TVs: the TV app's port is asked on the addresses near
// each of the PC's own addresses (private and link-local blocks only), and the
// TVs that announced themselves with offers are added.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/lan_page/lan_address.h"
#include "core/live/tv_registry.h"

namespace quorin {

inline constexpr std::string_view kTvAppMarker = "quorin-app-tv";
inline constexpr size_t kTvSearchLimit = 1024;

struct FoundTvEntry {
    std::string address, id, name;
    bool connected = false;
    bool operator==(const FoundTvEntry&) const = default;
};

// The own /24 (without ip, network and broadcast) and, below a /24, the rest of
// the /23 or /22 around ip, nearest first.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> tv_search_addresses(uint32_t ip, uint8_t prefix);

// Private (10/8, 172.16/12, 192.168/16) or link-local (169.254/16).
bool tv_searchable_address(uint32_t address);

struct TvSearchNet {
    std::function<std::vector<LanCandidate>()> candidates;  // the PC's own addresses, best first
    std::function<std::optional<std::string>()> lan_address;  // when there are none
    // Which addresses may be probed at all; tests name their loopback block.
    std::function<bool(uint32_t)> searchable = tv_searchable_address;
    uint16_t port = 8792;
};

// The addresses one search probes, in order, at most 1024.
std::vector<uint32_t> tv_search_targets(const TvSearchNet& net);

// Probes and offers, sorted by name then address; never fails.
std::vector<FoundTvEntry> find_tvs_on_lan(TvRegistry& reg, const TvSearchNet& net);

// The adapters and home-network address of the given network.
TvSearchNet tv_search_net(LanNetwork lan);

}  // namespace quorin
