/*
 * Checks which addresses a TV search would probe and what it makes of the answers. The address
 * tests feed interface lists through TvSearchNet and look at the computed sets. The search test
 * runs small HTTP responders on loopback addresses, seeds a registry with a paired TV and two
 * offers, and compares the whole result list. Replacing the candidates, filter and port in
 * TvSearchNet is what keeps those probes on this machine.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/base/json.h"
#include "core/net/http_server.h"
#include "core/tv/tv_registry_ops.h"
#include "core/tv/tv_search.h"
#include "tests/support/net_guard.h"

namespace quorin {
namespace {

using Addresses = std::vector<uint32_t>;

uint32_t ip(const char* text) { return parse_ipv4(text).value(); }

std::vector<std::string> texts(const Addresses& list) {
    std::vector<std::string> out;
    for (uint32_t a : list) out.push_back(ipv4_text(a));
    return out;
}

TEST(TvSearchAddresses, OwnBlockFirstThenTheWiderBlockNearestFirst) {
    // 256 addresses less .0, .255 and the own .20 leave 253.
    auto [own24, wide24] = tv_search_addresses(ip("192.168.1.20"), 24);
    EXPECT_EQ(own24.size(), 253u);
    EXPECT_EQ(ipv4_text(own24.front()), "192.168.1.1");
    EXPECT_EQ(ipv4_text(own24.back()), "192.168.1.254");
    EXPECT_EQ(std::count(own24.begin(), own24.end(), ip("192.168.1.20")), 0);
    EXPECT_TRUE(wide24.empty());

    auto [own16, wide16] = tv_search_addresses(ip("10.0.5.7"), 16);
    EXPECT_EQ(own16.size(), 255u);
    EXPECT_EQ(wide16.size(), 768u);
    EXPECT_EQ(texts(Addresses(wide16.begin(), wide16.begin() + 3)),
              (std::vector<std::string>{"10.0.4.255", "10.0.4.254", "10.0.4.253"}));
    const auto at = [&](const char* a) { return std::find(wide16.begin(), wide16.end(), ip(a)) - wide16.begin(); };
    EXPECT_EQ(at("10.0.4.14") + 1, at("10.0.6.0")) << "same distance: the lower first";
    EXPECT_EQ(ipv4_text(wide16.back()), "10.0.7.255");

    auto [own23, wide23] = tv_search_addresses(ip("172.16.0.9"), 23);
    EXPECT_EQ(own23.size(), 254u);
    EXPECT_EQ(ipv4_text(own23.front()), "172.16.0.1");
    EXPECT_EQ(ipv4_text(own23.back()), "172.16.0.255");
    EXPECT_EQ(wide23.size(), 255u);
    EXPECT_EQ(ipv4_text(wide23.front()), "172.16.1.0");
    EXPECT_EQ(ipv4_text(wide23.back()), "172.16.1.254");
}

TEST(TvSearchAddresses, OnlyPrivateBlocksAndAtMost1024) {
    TvSearchNet net;
    net.candidates = [] {
        return std::vector<LanCandidate>{{"a", ip("10.0.5.7"), 16}, {"b", ip("10.1.9.9"), 16}, {"pub", ip("8.8.8.8"), 24}};
    };
    // The own blocks give 255 each and the first wider block 768, together 1278, so the limit of
    // 1024 is reached before the second wider block gets a turn.
    Addresses all = tv_search_targets(net);
    EXPECT_EQ(all.size(), 1024u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](uint32_t a) { return (a >> 16) == ip("10.1.0.0") >> 16 &&
                                                                             (a >> 8 & 0xff) != 9; }),
              0) << "the second wider block is cut off";
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), tv_searchable_address));
    for (const char* a : {"10.0.0.1", "172.16.0.1", "172.31.0.1", "192.168.0.1", "169.254.1.1"})
        EXPECT_TRUE(tv_searchable_address(ip(a))) << a;
    for (const char* a : {"8.8.8.8", "172.32.0.1", "127.0.0.1", "100.64.0.1", "224.0.0.1"})
        EXPECT_FALSE(tv_searchable_address(ip(a))) << a;

    net.candidates = [] { return std::vector<LanCandidate>{{"pub", ip("8.8.8.8"), 16}}; };
    EXPECT_TRUE(tv_search_targets(net).empty()) << "a public interface is never searched";
    net.candidates = [] {
        return std::vector<LanCandidate>{{"a", ip("192.168.1.20"), 24}, {"b", ip("192.168.1.30"), 24}};
    };
    Addresses two = tv_search_targets(net);
    // 256 less .0, .255 and the two own addresses.
    EXPECT_EQ(two.size(), 252u) << "neither own address, each address once";
    // With no candidates function set, the search falls back to lan_address.
    net.candidates = nullptr;
    net.lan_address = [] { return std::optional<std::string>("192.168.7.7"); };
    EXPECT_EQ(tv_search_targets(net).size(), 253u) << "the home-network address as a /24";
}

// A TV app on one loopback address: answers GET /qap-tv with a fixed reply.
class FakeTv {
public:
    FakeTv(const std::string& address, uint16_t port, std::string status, std::string body)
        : status_(std::move(status)), body_(std::move(body)) {
        Result<Socket> l = listen_tcp(address, port);
        if (!l) return;
        listener_ = std::move(*l);
        // Started in the constructor body, not in the initialiser list: stop_ and probes_ are
        // declared after thread_ and must be initialised before the loop reads them. The thread
        // holds this, so the object has to stay where it is.
        thread_ = std::thread([this] {
            while (!stop_) {
                Result<Socket> c = accept_connection(listener_);
                if (!c || stop_) break;
                std::optional<HttpServerRequest> req = read_http_request(*c);
                // Only a request with the right path and the qap header counts as a probe, but
                // whatever arrives gets the same reply.
                if (req && req->path == "/qap-tv" && req->qap_header) ++probes_;
                send_http_reply(*c, status_, "application/json", body_);
            }
        });
    }
    ~FakeTv() {
        // Set before the listener is shut down, so that the thread sees it when accept returns.
        // The join must follow, because destroying a joinable std::thread ends the process.
        stop_ = true;
        if (listener_.is_open()) shutdown_listener(listener_);
        if (thread_.joinable()) thread_.join();
    }
    bool listening() const { return listener_.is_open(); }
    int probes() const { return probes_; }

private:
    std::string status_, body_;
    Socket listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> probes_{0};
};

std::string hello(const std::string& app, const std::string& id, const std::string& name) {
    return Json{{"app", app}, {"id", id}, {"name", name}}.dump();
}

TEST(TvSearch, FindsTheFakeTvsOnItsLoopbackBlockAndAddsOffers) {
    // A loopback /24 of this process's own, so parallel test runs do not meet.
    const uint32_t block = (127u << 24) | ((uint32_t(::getpid()) % 200 + 20) << 8);
    // With process id 1234 the third octet is 1234 % 200 + 20 = 54, and at(30) is 127.0.54.30.
    const auto at = [&](uint32_t host) { return ipv4_text(block | host); };
    const uint16_t port = 8792;
    FakeTv living(at(30), port, "200 OK", hello("quorin-app-tv", "tv-living", "Living room"));
    FakeTv bedroom(at(4), port, "201 Created", hello("quorin-app-tv", "tv-bed", " Bed\x07room "));
    FakeTv twin(at(40), port, "200 OK", hello("quorin-app-tv", "tv-living", "Living room"));
    // This app name differs only in case, the next fake has no id, and the last sends a good body
    // under a 404. All three are probed, and none may be listed.
    FakeTv other(at(50), port, "200 OK", hello("Quorin-App-TV", "x", "Other app"));
    FakeTv empty_id(at(60), port, "200 OK", hello("quorin-app-tv", "", "No id"));
    FakeTv missing(at(70), port, "404 Not Found", hello("quorin-app-tv", "gone", "Gone"));
    for (const FakeTv* tv : {&living, &bedroom, &twin, &other, &empty_id, &missing})
        ASSERT_TRUE(tv->listening()) << "loopback address taken";

    TvRegistry reg;
    // tv-bed is paired and on the network, tv-living is offered and on the network, abc is only
    // offered. Each must appear once, and only abc under an "offered:" key.
    add_paired_tv(reg, {"tv-bed", "Bedroom", std::string(64, 'b'), false});
    (void)accept_tv_offer(reg, Json{{"id", "tv-living"}, {"code", "123456"}, {"name", "Offered"}}.dump());
    (void)accept_tv_offer(reg, Json{{"id", "abc"}, {"code", "123456"}, {"name", "Attic"}}.dump());

    TvSearchNet net;
    net.candidates = [&] { return std::vector<LanCandidate>{{"lo", block | 1, 24}}; };
    net.searchable = [&](uint32_t a) { return (a & 0xffffff00u) == block; };
    net.port = port;
    // Empties the guard's record so that the check after the search speaks for this search alone.
    test::clear_refused_addresses();
    const std::vector<FoundTvEntry> found = find_tvs_on_lan(reg, net);
    EXPECT_TRUE(test::refused_addresses().empty()) << "no probe left the loopback block";
    const std::string p = ":" + std::to_string(port);
    // The entries run in the order of their names. Ordered by key, the addresses would come before
    // "offered:abc", as digits sort before letters. The twin at .40 shares its id with .30 and is
    // left out.
    EXPECT_EQ(found, (std::vector<FoundTvEntry>{
                         {"offered:abc", "abc", "Attic", false},
                         {at(4) + p, "tv-bed", "Bedroom", true},
                         {at(30) + p, "tv-living", "Living room", false},
                     }));
    for (const FakeTv* tv : {&living, &bedroom, &twin, &other, &empty_id, &missing}) EXPECT_EQ(tv->probes(), 1);

    TvSearchNet nothing;
    EXPECT_TRUE(find_tvs_on_lan(reg, nothing).empty()) << "no address to search from lists no offers either";
}

TEST(TvSearch, ProbeTargetsNeverLeaveTheGivenSet) {
    const uint32_t block = ip("127.0.9.0");
    TvSearchNet net;
    net.candidates = [&] {
        return std::vector<LanCandidate>{{"lo", block | 1, 16}, {"wlan", ip("192.168.1.20"), 24}};
    };
    net.searchable = [&](uint32_t a) { return (a & 0xffffff00u) == block; };
    const Addresses targets = tv_search_targets(net);
    EXPECT_EQ(targets.size(), 255u) << "below a /24 the own block keeps .0 and .255";
    EXPECT_TRUE(std::all_of(targets.begin(), targets.end(), [&](uint32_t a) { return (a & 0xffffff00u) == block; }));
}

}  // namespace
}  // namespace quorin
