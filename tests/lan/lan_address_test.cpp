// The home-network address choice and the page status with its QR code. The
// adapter lists are made up and the route probe aims at loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "core/base/files.h"
#include "core/lan_page/lan_address.h"
#include "core/lan_page/lan_status.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// A malformed literal makes value() throw, so a typo in a table stops the test instead of passing
// as some other address.
uint32_t ip(const char* text) { return parse_ipv4(text).value(); }
// The third field is the same for every candidate, so the expected orders depend on name, address,
// route and list position.
LanCandidate cand(const char* adapter, const char* address) { return {adapter, ip(address), 24}; }

std::vector<std::string> addresses(const std::vector<LanCandidate>& list) {
    std::vector<std::string> out;
    for (const LanCandidate& c : list) out.push_back(ipv4_text(c.address));
    return out;
}

TEST(LanAddress, VirtualAdapterNames) {
    struct Case { const char* name; bool virtual_one; };
    // Matching ignores case ("Tap-Windows", "TAP-x") and can hit inside a name, as in "My VPN
    // link". "vEthernet (WSL)" is virtual while "Ethernet 2" is not, and an empty name counts as
    // real.
    for (const Case& c : std::initializer_list<Case>{
             {"Tap-Windows Adapter V9", true}, {"TAP-x", true}, {"Laptop Wi-Fi", false}, {"vEthernet (WSL)", true},
             {"docker0", true}, {"br-1f2e", true}, {"veth12", true}, {"virbr0", true}, {"wg0", true},
             {"tun0", true}, {"My VPN link", true}, {"tailscale0", true}, {"eth0", false}, {"wlan0", false},
             {"enp3s0", false}, {"", false}, {"Ethernet 2", false}, {"ZeroTier One", true}})
        EXPECT_EQ(is_virtual_adapter_name(c.name), c.virtual_one) << c.name;
}

TEST(LanAddress, OrderingTable) {
    struct Case {
        const char* what;
        std::vector<LanCandidate> in;
        std::optional<const char*> route;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"Wi-Fi before a virtual switch, whatever the system's order",
         {cand("vEthernet (WSL)", "172.22.0.1"), cand("Wi-Fi", "192.168.1.20")}, std::nullopt,
         {"192.168.1.20", "172.22.0.1"}},
        {"two real adapters: the default route's first",
         {cand("eth0", "192.168.1.5"), cand("wlan0", "10.0.0.7")}, "10.0.0.7", {"10.0.0.7", "192.168.1.5"}},
        {"two real adapters, neither carries the route: system order",
         {cand("eth0", "192.168.1.5"), cand("wlan0", "10.0.0.7")}, "192.168.9.9", {"192.168.1.5", "10.0.0.7"}},
        {"a VPN on the default route still after a real adapter",
         {cand("Corp VPN", "10.8.0.2"), cand("eth0", "192.168.0.4")}, "10.8.0.2", {"192.168.0.4", "10.8.0.2"}},
        {"a carrier address goes when a private one is there",
         {cand("wwan0", "100.64.1.2"), cand("eth0", "10.0.0.5")}, std::nullopt, {"10.0.0.5"}},
        {"public addresses only: all kept", {cand("eth0", "203.0.113.7"), cand("eth1", "198.51.100.2")},
         std::nullopt, {"203.0.113.7", "198.51.100.2"}},
        {"one address on two adapters: once, at its better place",
         {cand("docker0", "192.168.5.5"), cand("eth0", "192.168.5.5"), cand("wlan0", "192.168.7.7")}, std::nullopt,
         {"192.168.5.5", "192.168.7.7"}},
        {"172.32 lies outside the private 172.16/12 block",
         {cand("eth0", "172.32.0.1"), cand("eth1", "172.31.255.1")}, std::nullopt, {"172.31.255.1"}},
        {"nothing", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        std::optional<uint32_t> route;
        // An absent route stays empty, which is a different case from a route that matches no
        // adapter.
        if (c.route) route = ip(*c.route);
        std::vector<LanCandidate> ordered = order_lan_addresses(c.in, route);
        EXPECT_EQ(addresses(ordered), c.out) << c.what;
    }
    // The kept one of a doubled address is the real adapter's.
    EXPECT_EQ(order_lan_addresses({cand("docker0", "192.168.5.5"), cand("eth0", "192.168.5.5")}, std::nullopt)
                  .front()
                  .adapter,
              "eth0");
}

LanNetwork fake_network(std::vector<LanCandidate> adapters, bool route) {
    LanNetwork net;
    // The list is captured by copy because the returned network outlives the parameter.
    net.adapters = [adapters] { return adapters; };
    if (route) net.probe_target = ip("127.0.0.1");  // the route to loopback goes out from 127.0.0.1
    return net;
}

// Loopback is removed from the candidates outright, while a virtual adapter stays as a later
// choice: lo vanishes and docker0 ends up behind eth0.
TEST(LanAddress, CandidatesAndTheFallback) {
    EXPECT_EQ(addresses(lan_ipv4_candidates(
                  fake_network({cand("lo", "127.0.0.1"), cand("docker0", "172.17.0.1"), cand("eth0", "192.168.1.20")},
                               true))),
              (std::vector<std::string>{"192.168.1.20", "172.17.0.1"}));
    // A link-local address only: no candidate; the route's own address stands in.
    EXPECT_TRUE(lan_ipv4_candidates(fake_network({cand("eth0", "169.254.10.20")}, true)).empty());
    EXPECT_EQ(lan_address_text(fake_network({cand("eth0", "169.254.10.20")}, true)), "127.0.0.1");
    // The same adapter without a probe target leaves nothing to fall back on, so the result is
    // empty rather than the link-local address.
    EXPECT_EQ(lan_address_text(fake_network({cand("eth0", "169.254.10.20")}, false)), std::nullopt);
    EXPECT_EQ(lan_address_text(LanNetwork{}), std::nullopt) << "no network at all";
    // A usable candidate is enough by itself; no route is needed.
    EXPECT_EQ(lan_address_text(fake_network({cand("wlan0", "10.1.2.3")}, false)), "10.1.2.3");
    EXPECT_EQ(default_route_ipv4(ip("127.0.0.1")), ip("127.0.0.1"));
}

TEST(LanAddress, ParsesAndWritesAddresses) {
    EXPECT_EQ(ipv4_text(ip("192.168.1.20")), "192.168.1.20");
    // The whole text must be one address: an octet above 255, a missing part or a trailing space
    // each make it invalid.
    for (const char* bad : {"256.1.1.1", "1.2.3", "", "a.b.c.d", "1.2.3.4 "}) EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

// The QR picture read back by a barcode reader after a real SVG renderer drew it.
std::string render_and_read(const std::string& svg, const std::filesystem::path& dir) {
    const auto svg_file = dir / "qr.svg", png_file = dir / "qr.png";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the renderer opens it.
    std::ofstream(svg_file) << svg;
    // The && skips the reader when rendering fails, and --raw prints the payload without the
    // barcode type in front. The single quotes allow spaces in the directory's path, but not a
    // single quote.
    const std::string cmd = "rsvg-convert -o '" + png_file.string() + "' '" + svg_file.string() +
                            "' && zbarimg --quiet --raw '" + png_file.string() + "' 2>/dev/null";
    std::string out;
    // If the pipe cannot be opened or a tool fails, the text stays empty and the caller's
    // comparison with the address fails. The line end that the reader adds is stripped below.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(LanQr, RoundTripThroughARendererAndAReader) {
    test::TempDir dir;
    for (const char* url : {"http://192.168.1.20:8791/", "http://10.0.0.5:65535/", "http://172.16.254.254:80/"}) {
        std::optional<std::string> svg = qr_svg(url);
        ASSERT_TRUE(svg) << url;
        EXPECT_EQ(render_and_read(*svg, dir.path()), url);
    }
}

TEST(LanQr, PictureSize) {
    // 25 characters fit version 2 at level M: 25 modules, edge ceil(180 / 33) = 6, 33 * 6 = 198 px.
    std::optional<std::string> svg = qr_svg("http://192.168.1.20:8791/");
    ASSERT_TRUE(svg);
    // The 33 in the sum is the 25 modules plus a quiet zone of four on either side; 180 / 33 is
    // about 5.5, rounded up to whole pixels so that module edges stay sharp.
    EXPECT_NE(svg->find("width=\"198\" height=\"198\" viewBox=\"0 0 198 198\""), std::string::npos) << *svg;
    EXPECT_NE(svg->find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg->find("shape-rendering=\"crispEdges\""), std::string::npos);
    // Each such path piece goes 6 right, 6 down, 6 back left and closes.
    EXPECT_NE(svg->find("h6v6h-6z"), std::string::npos) << "modules drawn as 6 px squares";
    // A longer address takes a bigger version; the picture never falls under 180 px.
    std::smatch m;
    // This address has 229 characters. Rounding the module edge up keeps the bound at any version,
    // since the module count times that edge is at least 180.
    std::optional<std::string> big = qr_svg("http://192.168.100.200:65535/" + std::string(200, 'a'));
    ASSERT_TRUE(big);
    // The match refers into *big, which has to stay alive while m is read. The assertion
    // guarantees that m[1] exists before it is converted.
    ASSERT_TRUE(std::regex_search(*big, m, std::regex("width=\"([0-9]+)\"")));
    EXPECT_GE(std::stoi(m[1]), 180);
}

TEST(LanStatus, FollowsTheSettingsAndTheServer) {
    auto live = make_live_state();
    // The error is set once and stays for the whole test, so the rows below show when it is
    // reported, not when it arises.
    live->lan_error.with([](std::optional<std::string>& e) { e = "port 8791: Address already in use"; });
    const LanNetwork net = fake_network({cand("wlan0", "192.168.1.20")}, false);
    Config c;
    struct Case {
        bool page, running;
        bool url, error;
    };
    // The address and QR code appear together, and need the page both enabled and listening. The
    // stored error shows in the third row alone, enabled but not listening: a disabled page hides
    // it, and so does a running one.
    for (const Case& k : std::initializer_list<Case>{
             {false, false, false, false}, {false, true, false, false}, {true, false, false, true}, {true, true, true, false}}) {
        c.lan_page = k.page;
        // Setting the flag stands in for a server; none is started here.
        live->lan_page_listening = k.running;
        LanPageStatus s = lan_page_qr_svg(c, *live, net);
        EXPECT_EQ(s.enabled, k.page);
        EXPECT_EQ(s.running, k.running);
        EXPECT_EQ(s.url.has_value(), k.url) << k.page << k.running;
        EXPECT_EQ(s.qr.has_value(), k.url) << k.page << k.running;
        EXPECT_EQ(s.error.has_value(), k.error) << k.page << k.running;
    }
    c.lan_page = true;
    c.lan_port = 9001;
    live->lan_page_listening = true;
    LanPageStatus s = lan_page_qr_svg(c, *live, net);
    EXPECT_EQ(s.url, "http://192.168.1.20:9001/");
    // The compared prefix is exactly 64 characters and ends with the address's closing quote,
    // which leaves the long SVG text out of the comparison.
    EXPECT_EQ(dump_compact(lan_status_json(s)).substr(0, 64),
              R"({"enabled":true,"running":true,"url":"http://192.168.1.20:9001/")");
    // Running but no address anywhere: no url, no QR code.
    s = lan_page_qr_svg(c, *live, LanNetwork{});
    EXPECT_FALSE(s.url);
    EXPECT_FALSE(s.qr);
    // Absent values are written as null, not left out, so the keys stay the same. The error is
    // null although one is still stored, because the page is listening.
    EXPECT_EQ(dump_compact(lan_status_json(s)), R"({"enabled":true,"running":true,"url":null,"qr":null,"error":null})");
}

}  // namespace
}  // namespace quorin
