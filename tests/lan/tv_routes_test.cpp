// The TV routes on the home-network page server: the token check, the state
// long poll and its exact no-change answer, forgetting, offers and the page.
#include <chrono>

#include "core/tv/tv_registry_ops.h"
#include "core/tv/tv_routes.h"
#include "tests/lan/lan_rig.h"

namespace quorin::test {
namespace {

using Clock_ = std::chrono::steady_clock;

// Sends raw requests to the rig's server and checks status, headers and body, often byte for byte.
// Each test starts with overlays enabled in the settings and two paired TVs, one of them switched
// off, so a difference between their answers comes from the TV's own switch. The tests then change
// the registry through requests or directly, and read it back to see what a request left behind.
class TvRoutes : public LanRig {
protected:
    // 64 characters, with the last one different from the rest, so a test can shorten, alter or
    // lengthen the token by one character.
    const std::string on_token = std::string(63, 'a') + "1";
    const std::string off_token = std::string(63, 'b') + "2";
    void SetUp() override {
        LanRig::SetUp();
        config->with([](Config& c) { c.overlays_enabled = true; });
        add_paired_tv(live->tv_registry, {"tv-on", "On", on_token, false});
        add_paired_tv(live->tv_registry, {"tv-off", "Off", off_token, true});
    }
    Reply state(const std::string& token, const std::string& h = "") {
        return request(get("/tv.json?t=" + token + "&h=" + h, host()));
    }
    // The leading line break keeps a name from matching inside another header's value. The 4
    // covers that break plus the colon and space, so for X-State the value starts 11 characters
    // after the match.
    static std::string header(const Reply& r, const std::string& name) {
        size_t at = r.head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        at += name.size() + 4;
        return r.head.substr(at, r.head.find("\r\n", at) - at);
    }
};

TEST_F(TvRoutes, StateIsHeldBackUntilItChanges) {
    const Reply first = state(on_token);
    EXPECT_EQ(first.status, "200 OK");
    const std::string tag = header(first, "X-State");
    EXPECT_EQ(tag.size(), 16u);
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(tag, tv_state_tag(first.body));
    EXPECT_EQ(first.head.substr(0, first.head.find("X-State")),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                  std::to_string(first.body.size()) + "\r\n");
    // 25 is the 9 characters of the name, colon and space plus the 16 of the tag, so the
    // comparison starts right after the tag.
    EXPECT_EQ(first.head.substr(first.head.find("X-State") + 25),
              "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Json::parse(first.body)["overlays"], true);

    const auto start = Clock_::now();
    // Sending back the current tag makes the server wait at least a second before it gives the
    // fixed 90-byte answer.
    const Reply same = state(on_token, tag);
    EXPECT_GE(Clock_::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(same.head + same.body, std::string(kTvNoChangeReply));
    EXPECT_EQ((same.head + same.body).size(), 90u);

    const Reply off = state(off_token);
    EXPECT_EQ(Json::parse(off.body)["overlays"], false) << "a TV switched off never gets overlays";
    EXPECT_NE(header(off, "X-State"), tag);
    // Index 0 is tv-on, paired first in SetUp; its polls are what mark it online.
    EXPECT_TRUE(list_paired_tvs(live->tv_registry)[0].online);
}

TEST_F(TvRoutes, OnlyWholePairedTokensGetIn) {
    // Empty, one character short, last character changed, and one character too long: a matching
    // prefix must not be enough on any of the three routes.
    for (const std::string& t : {std::string(), on_token.substr(0, 63), on_token.substr(0, 63) + "2", on_token + "x"})
        for (const char* path : {"/tv", "/tv.json", "/tv/forget"}) {
            const Reply r = request(get(std::string(path) + "?t=" + t, host()));
            EXPECT_EQ(r.status, "403 Forbidden") << path << " " << t;
            EXPECT_EQ(r.body, "not connected");
        }
    const Reply forget = request(get("/tv/forget?t=" + on_token, host()));
    EXPECT_EQ(forget.status, "200 OK");
    EXPECT_EQ(forget.body, "ok");
    EXPECT_EQ(state(on_token).status, "403 Forbidden");
    EXPECT_TRUE(live->tv_registry.seen.copy().empty()) << "refusals and forgetting mark nothing as seen";
}

TEST_F(TvRoutes, ThePageAndItsOldBrowserForm) {
    auto page = [&](const std::string& target, const std::string& ua) {
        return request("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nUser-Agent: " + ua + "\r\n\r\n");
    };
    const Reply modern = page("/tv?t=" + on_token, "Mozilla/5.0 Chrome/120.0 Safari/537.36");
    EXPECT_EQ(modern.status, "200 OK");
    EXPECT_NE(modern.body.find("<title>Velkor for TV</title>"), std::string::npos);
    // Same target and token as above; the User-Agent alone turns the page into a 404.
    const Reply old = page("/tv?t=" + on_token, "Mozilla/5.0 Chrome/83.0.4103 Safari/537.36");
    EXPECT_EQ(old.status, "404 Not Found");
    EXPECT_EQ(old.body, "not found");
    EXPECT_EQ(page("/legacy/common.js", "x").body, "not found");
    EXPECT_EQ(page("/TV?t=" + on_token, "x").status, "404 Not Found") << "not a TV route";
    EXPECT_EQ(page("/tv/?t=" + on_token, "x").status, "404 Not Found");
}

TEST_F(TvRoutes, OffersNeedPostAndTheHeader) {
    const std::string body = R"({"id":"tv-9","code":"123456","name":"Den"})";
    auto offer = [&](const std::string& method, bool qap, const std::string& b) {
        std::string raw = method + " /qap-tv/offer HTTP/1.1\r\nHost: " + host() + "\r\n";
        if (qap) raw += "X-QAP: 0\r\n";
        return request(raw + "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b);
    };
    // A well-formed offer with no confirmation yet also gets a 404, but with an empty JSON object
    // as its body. The plain "not found" text below tells a request that never reached the offer
    // route.
    const Reply waiting = offer("POST", true, body);
    EXPECT_EQ(waiting.status, "404 Not Found");
    EXPECT_EQ(waiting.body, "{}");
    EXPECT_NE(waiting.head.find("Content-Type: application/json"), std::string::npos);
    EXPECT_EQ(offer("POST", true, "{").status, "400 Bad Request");
    EXPECT_EQ(offer("POST", false, body).body, "not found") << "left to the other routes";
    EXPECT_EQ(offer("GET", true, body).body, "not found");
    // The confirmation is for the same TV id but holds 654321, while the offer says 123456, so the
    // answer changes from waiting to refused.
    live->tv_registry.confirms.with([](std::vector<PairConfirmation>& c) {
        c.push_back({"tv-9", "654321", std::string(64, 'c'), "Desk", {}});
    });
    const Reply wrong = offer("POST", true, body);
    EXPECT_EQ(wrong.status, "403 Forbidden");
    using Offers = std::vector<std::pair<std::string, std::string>>;
    // The valid offer was posted twice yet is listed once, under the name the TV sent, and the
    // refusal did not remove it.
    EXPECT_EQ(pending_tv_offers(live->tv_registry), (Offers{{"tv-9", "Den"}}));
}

}  // namespace
}  // namespace quorin::test
