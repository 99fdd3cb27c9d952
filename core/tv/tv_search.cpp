/*
 * Finds TVs by asking one HTTP path on many nearby addresses at once, then adds the TVs whose
 * offers are pending. The PC's own addresses become lists of neighbours, these one filtered and
 * capped target list, and threads that share one client and one hit list probe it in slices. Once
 * the threads are joined, hits and offers are merged by TV id, marked as paired or not, and
 * sorted. Without an address to start from, the result is empty.
 */
#include "core/tv/tv_search.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/tv/tv_pairing.h"
#include "core/tv/tv_registry_ops.h"

namespace quorin {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxWorkers = 128;
constexpr size_t kMinChunk = 8;

// Threads add hits in the order the answers arrive, so each hit carries its place in the target
// list for sorting later.
struct Hit {
    size_t order = 0;  // position in the target list
    std::string address, id, name;
};

// Any failure or unexpected answer gives nullopt, so another device listening on the port is
// simply no TV. The order stays 0 here; the calling thread fills it in.
std::optional<Hit> probe_tv(HttpClient& client, uint32_t ip, uint16_t port) {
    const std::string address = ipv4_text(ip) + ":" + std::to_string(port);
    HttpResult r = client.send(HttpRequest::get("http://" + address + "/qap-tv").header("X-QAP", "1"));
    if (!r || r->status < 200 || r->status > 299) return std::nullopt;
    Result<Json> hello = parse_json_limited(r->body);
    if (!hello || !hello->is_object()) return std::nullopt;
    // The types are checked before get<std::string>(), which throws on any other type; an
    // exception leaving a worker thread would end the whole program.
    for (const char* key : {"app", "id", "name"})
        if (!hello->contains(key) || !(*hello)[key].is_string()) return std::nullopt;
    if ((*hello)["app"].get<std::string>() != kTvAppMarker) return std::nullopt;
    std::string id = (*hello)["id"].get<std::string>();
    if (id.empty()) return std::nullopt;
    // A probe's name comes from any device on the network: cleaned like an offer's.
    return Hit{0, address, std::move(id), clean_tv_name((*hello)["name"].get<std::string>())};
}

}  // namespace

bool tv_searchable_address(uint32_t a) {
    return is_private_ipv4(a) || (a >> 16) == ((169u << 8) | 254);  // or link-local
}

std::pair<std::vector<uint32_t>, std::vector<uint32_t>> tv_search_addresses(uint32_t ip, uint8_t prefix) {
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 has its own case. For /22, 1 << 10
    // is 1024, less one is 0x3ff, and inverted that is the mask 0xfffffc00.
    const uint32_t mask = prefix == 0 ? 0 : prefix >= 32 ? 0xffffffffu : ~((1u << (32 - prefix)) - 1);
    const uint32_t network = ip & mask, broadcast = ip | ~mask;
    const uint32_t base = ip & 0xffffff00u;
    std::vector<uint32_t> own, wider;
    if (prefix >= 24) {
        for (uint32_t a = base + 1; a <= base + 254; ++a)
            if (a != ip) own.push_back(a);
        return {own, wider};
    }
    for (uint32_t a = base; a <= base + 255; ++a)
        if (a != ip && a != network && a != broadcast) own.push_back(a);
    const uint32_t block_mask = prefix == 23 ? 0xfffffe00u : 0xfffffc00u;
    const uint32_t start = ip & block_mask, size = ~block_mask + 1;
    // Comparing the offset instead of an end address keeps the loop finite at the top of the
    // address space, where start + size would wrap to 0.
    for (uint32_t a = start; a - start < size; ++a)
        if ((a & 0xffffff00u) != base && a != ip && a != network && a != broadcast) wider.push_back(a);
    auto distance = [ip](uint32_t a) { return a > ip ? a - ip : ip - a; };
    std::stable_sort(wider.begin(), wider.end(), [&](uint32_t a, uint32_t b) { return distance(a) < distance(b); });
    return {own, wider};
}

namespace {

// The adapters, else the home-network address as a /24; empty: nothing to search from.
std::vector<LanCandidate> search_candidates(const TvSearchNet& net) {
    std::vector<LanCandidate> cands = net.candidates ? net.candidates() : std::vector<LanCandidate>{};
    if (cands.empty()) {
        std::optional<std::string> text = net.lan_address ? net.lan_address() : std::nullopt;
        std::optional<uint32_t> ip = text ? parse_ipv4(*text) : std::nullopt;
        if (ip) cands.push_back({"", *ip, 24});
    }
    return cands;
}

// All adapters' own /24s come before any wider block, so under the limit one adapter's far
// neighbours can't push out another's near ones.
std::vector<uint32_t> targets_of(const TvSearchNet& net, const std::vector<LanCandidate>& cands) {
    std::vector<std::vector<uint32_t>> own, wider;
    for (const LanCandidate& c : cands) {
        auto [o, w] = tv_search_addresses(c.address, c.prefix);
        own.push_back(std::move(o));
        wider.push_back(std::move(w));
    }
    std::vector<uint32_t> out;
    auto take = [&](const std::vector<std::vector<uint32_t>>& lists) {
        for (const auto& list : lists)
            for (uint32_t a : list) {
                // This leaves only the lambda; when the own lists have filled the limit, the later
                // call for the wider ones stops at its first address.
                if (out.size() >= kTvSearchLimit) return;
                if (!net.searchable || !net.searchable(a)) continue;
                // One adapter's address can lie in another's range, so it is compared with all
                // candidates, not just the one that produced the list.
                if (std::any_of(cands.begin(), cands.end(), [&](const LanCandidate& c) { return c.address == a; }))
                    continue;
                if (std::find(out.begin(), out.end(), a) != out.end()) continue;
                out.push_back(a);
            }
    };
    take(own);
    take(wider);
    return out;
}

}  // namespace

std::vector<uint32_t> tv_search_targets(const TvSearchNet& net) { return targets_of(net, search_candidates(net)); }

std::vector<FoundTvEntry> find_tvs_on_lan(TvRegistry& reg, const TvSearchNet& net) {
    const std::vector<LanCandidate> cands = search_candidates(net);
    if (cands.empty()) return {};  // nothing to search from: offers are not listed either
    const std::vector<uint32_t> targets = targets_of(net, cands);
    std::vector<Hit> hits;
    if (!targets.empty()) {
        HttpClient client(tv_app_client_options(1500ms));
        std::mutex m;
        // Rounded up, so there are at most kMaxWorkers threads: 1024 targets give slices of 8 and
        // 128 threads, while 20 targets give 3 threads because of the minimum slice.
        const size_t chunk = std::max((targets.size() + kMaxWorkers - 1) / kMaxWorkers, kMinChunk);
        std::vector<std::thread> workers;
        for (size_t from = 0; from < targets.size(); from += chunk) {
            const size_t to = std::min(from + chunk, targets.size());
            // from and to are copied because the loop moves on while the thread runs; the rest is
            // shared by reference and must outlive the join below.
            workers.emplace_back([&, from, to] {
                for (size_t i = from; i < to; ++i)
                    if (std::optional<Hit> h = probe_tv(client, targets[i], net.port)) {
                        h->order = i;
                        std::lock_guard lock(m);
                        hits.push_back(std::move(*h));
                    }
            });
        }
        // After the joins hits can be read without the lock, and no thread still uses the client
        // or the targets.
        for (std::thread& w : workers) w.join();
    }
    // Target order makes the choice below independent of timing: a TV that answers on two
    // addresses keeps the one listed first.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.order < b.order; });

    std::vector<std::string> paired;
    for (const PairedTvRow& r : list_paired_tvs(reg)) paired.push_back(r.id);
    auto is_paired = [&](const std::string& id) { return std::find(paired.begin(), paired.end(), id) != paired.end(); };
    std::vector<FoundTvEntry> out;
    auto known = [&](const std::string& id) {
        return std::any_of(out.begin(), out.end(), [&](const FoundTvEntry& e) { return e.id == id; });
    };
    for (Hit& h : hits)
        if (!known(h.id)) out.push_back({h.address, h.id, h.name, is_paired(h.id)});
    // Offers come after the probes, so a TV found both ways keeps its network address; otherwise
    // the prefix and its id stand in for one.
    for (auto& [id, name] : pending_tv_offers(reg))
        if (!known(id)) out.push_back({std::string(kOfferedPrefix) + id, id, name, is_paired(id)});
    std::stable_sort(out.begin(), out.end(), [](const FoundTvEntry& a, const FoundTvEntry& b) {
        return a.name != b.name ? a.name < b.name : a.address < b.address;
    });
    return out;
}

// The lambdas read the adapters when a search runs, not now; searchable and port keep their
// defaults.
TvSearchNet tv_search_net(LanNetwork lan) {
    TvSearchNet net;
    net.candidates = [lan] { return lan_ipv4_candidates(lan); };
    net.lan_address = [lan] { return lan_address_text(lan); };
    return net;
}

}  // namespace quorin
