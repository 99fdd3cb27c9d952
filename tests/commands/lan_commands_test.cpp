// The home-network box's commands over a fake shell, on a made-up adapter list.
#include <gtest/gtest.h>

#include "app/commands/snapshot_commands.h"
#include "core/tv/tv_registry_ops.h"
#include "tests/commands/command_fixture.h"

namespace quorin {
namespace {

using test::FakeShell;

// Runs the home-network and television commands on a fixed adapter list, with a browser opener
// that only records the addresses it gets. page() sets the two things the commands look at, the
// switch in the settings and the live listening flag, so a test can have one without the other.
// Televisions and offers go straight into the registry in the live state, and the commands then
// list, remove or connect them. Tests that need another network swap the adapters with
// change_layers() before the next call.
class LanCommands : public test::CommandFixture {
protected:
    std::vector<std::string> opened;
    // A default Status counts as success. The opener reads this member when it is called, so a
    // test can make it fail long after SetUp.
    Status open_result;

    void SetUp() override {
        CommandFixture::SetUp();
        change_layers([&](PlatformLayers& l) {
            l.lan_network.adapters = [] {
                return std::vector<LanCandidate>{{"docker0", *parse_ipv4("172.17.0.1"), 16},
                                                 {"wlan0", *parse_ipv4("192.168.1.20"), 24}};
            };
            l.lan_network.probe_target = parse_ipv4("127.0.0.1");  // never the public probe
            l.open_in_browser = [&](std::string_view address) {
                // The address arrives as a view, so a string of its own is stored for the checks
                // made after the call.
                opened.emplace_back(address);
                return open_result;
            };
        });
    }
    void page(bool on, bool listening) {
        state->config->with([&](Config& c) {
            c.lan_page = on;
            c.lan_port = 8791;
        });
        state->hub->live->lan_page_listening = listening;
    }
};

TEST_F(LanCommands, InfoFollowsThePageAndTheServer) {
    page(false, false);
    // The stored error stays set through the whole test. It is left out while the page is switched
    // off, shown while the page is on but not listening, and left out again once it listens.
    state->hub->live->lan_error.with([](std::optional<std::string>& e) { e = "port 8791: Address already in use"; });
    EXPECT_EQ(call("lan_info").text, R"({"enabled":false,"running":false,"url":null,"qr":null,"error":null})");
    page(true, false);
    EXPECT_EQ(call("lan_info").value()["error"], "port 8791: Address already in use");
    page(true, true);
    Json info = call("lan_info").value();
    EXPECT_EQ(info["url"], "http://192.168.1.20:8791/");
    // rfind with position 0 can match only at the very start, so this tests that the QR picture is
    // text beginning with an XML declaration.
    EXPECT_EQ(info["qr"].get<std::string>().rfind("<?xml", 0), 0u);
    EXPECT_TRUE(info["error"].is_null());
    for (const char* name : {"lan_info", "open_lan_page"}) EXPECT_EQ(call(name, {}, "ov-a").text, kNotAllowedText) << name;
}

TEST_F(LanCommands, OpenThePage) {
    // Switched on but not listening is not enough: the command fails before the opener is reached.
    page(true, false);
    FakeShell::Answer a = call("open_lan_page");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "The page is not running");
    EXPECT_TRUE(opened.empty());

    page(true, true);
    a = call("open_lan_page");
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    EXPECT_EQ(opened, std::vector<std::string>{"http://192.168.1.20:8791/"});

    // The opener's own error text comes back to the page unchanged.
    open_result = make_error("could not open http://192.168.1.20:8791/");
    EXPECT_EQ(call("open_lan_page").text, "could not open http://192.168.1.20:8791/");
}

TEST_F(LanCommands, PairedTvsAreListedAndRemoved) {
    TvRegistry& reg = state->hub->live->tv_registry;
    EXPECT_EQ(call("list_tvs").text, "[]");
    // The 64-character string is what mark_tv_seen looks a television up by, not its id. The last
    // flag is the reverse of "on" in the listing: false here gives "on":true, and true for tv-2
    // gives "on":false.
    add_paired_tv(reg, {"tv-1", "Living \"room\"", std::string(64, 'a'), false});
    add_paired_tv(reg, {"tv-2", "Den", std::string(64, 'b'), true});
    mark_tv_seen(reg, std::string(64, 'a'));
    EXPECT_EQ(call("list_tvs").text, R"([{"id":"tv-1","name":"Living \"room\"","online":true,"on":true},)"
                                     R"({"id":"tv-2","name":"Den","online":false,"on":false}])");
    // An unknown id is answered with "null" just like a known one, so the size of the list
    // afterwards shows that a single row went.
    EXPECT_EQ(call("remove_tv", {{"id", "nobody"}}).text, "null");
    EXPECT_EQ(call("remove_tv", {{"id", "tv-1"}}).text, "null");
    EXPECT_EQ(call("list_tvs").value().size(), 1u);
    for (const char* name : {"list_tvs", "find_tvs"}) EXPECT_EQ(call(name, {}, "ov-a").text, kNotAllowedText) << name;
}

TEST_F(LanCommands, ConnectingNeedsSharingFirst) {
    // The space in "123 456" is accepted, as the call gets as far as "no_answer" below, while the
    // five digits of "12345" are turned down as "wrong_code".
    const Json args = {{"address", "offered:tv-1"}, {"code", "123 456"}};
    // Both halves are needed: a server that listens with the switch off and a switch that is on
    // without a server give the same answer.
    for (auto [on, listening] : {std::pair{false, true}, std::pair{true, false}}) {
        page(on, listening);
        EXPECT_EQ(call("connect_tv", args).text, "not_sharing");
    }
    page(true, true);
    EXPECT_EQ(call("connect_tv", args).text, "no_answer") << "no offer waits";
    EXPECT_EQ(call("connect_tv", {{"address", "192.168.1.30:8792"}, {"code", "12345"}}).text, "wrong_code");
    // This empties the network layer while the page stays on and listening, so the missing address
    // alone brings back "not_sharing".
    change_layers([](PlatformLayers& l) { l.lan_network = {}; });
    EXPECT_EQ(call("connect_tv", args).text, "not_sharing") << "no home-network address";
}

TEST_F(LanCommands, FindingListsWaitingOffersWhenNothingCanBeProbed) {
    (void)accept_tv_offer(state->hub->live->tv_registry, R"({"id":"tv-7","code":"123456","name":"Attic"})");
    // With just a public address there is nothing to probe, and the row in the answer can come
    // only from the offer accepted above.
    change_layers([](PlatformLayers& l) {
        l.lan_network.adapters = [] { return std::vector<LanCandidate>{{"eth0", *parse_ipv4("8.8.4.4"), 24}}; };
    });
    EXPECT_EQ(call("find_tvs").text, R"([{"address":"offered:tv-7","id":"tv-7","name":"Attic","connected":false}])")
        << "a public adapter is never probed";
    // Without an adapter list the waiting offer is left out as well, although it is still in the
    // registry.
    change_layers([](PlatformLayers& l) { l.lan_network = {}; });
    EXPECT_EQ(call("find_tvs").text, "[]");
}

TEST_F(LanCommands, TheSnapshotCallableAnswersTheSnapshotsFailure) {
    LanSnapshotCallable snap = lan_snapshot_callable(*state);
    // The second round shows that the callable can be used again after a failure and reports the
    // same error.
    for (int i = 0; i < 2; ++i) {
        Result<SnapshotResult> r = snap();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "no picture yet: pick a source first");
    }
}

}  // namespace
}  // namespace quorin
