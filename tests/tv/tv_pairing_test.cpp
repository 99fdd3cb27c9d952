/*
 * Tests pairing with a TV from the PC's side, where the address picks one of two ways. A private
 * IPv4 address with a port posts the code to the TV's own HTTP server and stores the TV on a good
 * answer. An offered: address puts a confirmation into the registry and waits for that TV's next
 * offer to settle it. A fake server plays the TV in the first way; in the second a stepped clock
 * moves the waiting thread along.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "core/base/json.h"
#include "core/tv/tv_pairing.h"
#include "core/tv/tv_registry_ops.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/stepped_clock.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

std::string offer(const std::string& id, const std::string& code) {
    return Json{{"id", id}, {"code", code}, {"name", "Living room"}}.dump();
}

TEST(TvPairing, CodesAndAddressesAreJudgedBeforeAnyWork) {
    EXPECT_EQ(clean_pair_code("123 456"), "123456");
    EXPECT_EQ(clean_pair_code("123-456"), "123456");
    // An empty result marks a bad code; digits of other scripts aren't converted.
    EXPECT_EQ(clean_pair_code("۱۲۳۴۵۶"), "");
    for (const char* a : {"10.1.2.3", "172.16.0.1", "172.31.255.254", "192.168.1.5", "169.254.3.4"})
        EXPECT_TRUE(private_ipv4(a)) << a;
    for (const char* a : {"8.8.8.8", "172.32.0.1", "127.0.0.1", "192.169.0.1", "1.2.3", "1.2.3.4.5", "256.1.1.1",
                          "a.b.c.d", "192.168.1.5 ", ""})
        EXPECT_FALSE(private_ipv4(a)) << a;

    test::FakeHttpServer tv;
    TvConnectOptions o;
    o.dial = [&](std::string_view) { return tv.url().substr(7); };
    TvRegistry reg;
    struct Case {
        std::string address, code;
        TvConnectError want;
    };
    const std::vector<Case> cases = {
        {"192.168.1.5", "123456", TvConnectError::no_answer},      {"192.168.1.5:8080", "123456", TvConnectError::no_answer},
        {"8.8.8.8:8792", "123456", TvConnectError::no_answer},     {"172.32.0.1:8792", "123456", TvConnectError::no_answer},
        {"127.0.0.1:8792", "123456", TvConnectError::no_answer},   {"8.8.8.8:8792", "12345", TvConnectError::no_answer},
        {"192.168.1.5:8792", "12345", TvConnectError::wrong_code}, {"192.168.1.5:8792", "۱۲۳۴۵۶", TvConnectError::wrong_code},
        {"offered:tv-1", "1234567", TvConnectError::wrong_code},   {"offered:tv-1", "123456", TvConnectError::no_answer},
        {"offered:", "123456", TvConnectError::no_answer},
    };
    for (const Case& c : cases) {
        TvConnectResult r = connect_tv_device(reg, c.address, c.code, "192.168.1.2:8791", "PC", o);
        EXPECT_FALSE(r.name) << c.address;
        EXPECT_EQ(r.error, c.want) << c.address << " " << c.code;
    }
    EXPECT_TRUE(tv.requests().empty());
    EXPECT_TRUE(reg.confirms.copy().empty());
    EXPECT_TRUE(reg.tvs.copy().empty());
}

TEST(TvPairing, DirectPairingFollowsTheTvsAnswer) {
    test::FakeHttpServer tv;
    TvConnectOptions o;
    o.dial = [&](std::string_view) { return tv.url().substr(7); };
    struct Case {
        test::FakeReply reply;
        std::optional<std::string> name;
        TvConnectError error = TvConnectError::no_answer;
    };
    // A 200 with an id and a name pairs, but a 201 with the same members fails. A blank name
    // becomes TV and 100 letters are cut to 60, while leading spaces stay.
    const std::vector<Case> cases = {
        {test::FakeReply::json(403, "{}"), std::nullopt, TvConnectError::wrong_code},
        {test::FakeReply::json(429, "{}"), std::nullopt, TvConnectError::too_many},
        {test::FakeReply::json(201, R"({"id":"a","name":"A"})"), std::nullopt},
        {test::FakeReply::json(500, "{}"), std::nullopt},
        {test::FakeReply::json(200, R"({"id":"a"})"), std::nullopt},
        {test::FakeReply::json(200, "not json"), std::nullopt},
        {test::FakeReply::json(200, R"({"id":"a","name":"   "})"), "TV"},
        {test::FakeReply::json(200, R"({"id":"a","name":")" + std::string(100, 'n') + R"("})"), std::string(60, 'n')},
        {test::FakeReply::json(200, R"({"id":"a","name":"  Den","x":1})"), "  Den"},
    };
    for (const Case& c : cases) {
        TvRegistry reg;
        tv.enqueue("POST", "/qap-tv/pair", c.reply);
        TvConnectResult r = connect_tv_device(reg, "192.168.1.30:8792", "123 456", "192.168.1.2:8791", "Desk", o);
        EXPECT_EQ(r.name, c.name) << c.reply.body;
        if (!c.name) {
            EXPECT_EQ(r.error, c.error) << c.reply.status;
            EXPECT_TRUE(reg.tvs.copy().empty());
            continue;
        }
        const auto tvs = reg.tvs.copy();
        ASSERT_EQ(tvs.size(), 1u);
        EXPECT_EQ(tvs[0].name, *c.name);
        EXPECT_EQ(tvs[0].id, "a");
        EXPECT_FALSE(tvs[0].off);
        const test::RecordedRequest req = tv.requests().back();
        EXPECT_EQ(req.header("X-QAP"), "1");
        const Json body = Json::parse(req.body, nullptr, false);
        ASSERT_FALSE(body.is_discarded()) << req.body;
        EXPECT_EQ(body["code"], "123456");
        EXPECT_EQ(body["pc"], "192.168.1.2:8791");
        EXPECT_EQ(body["pc_name"], "Desk");
        // The PC makes the token and sends it, so both sides must end up with the same one.
        EXPECT_EQ(body["token"], tvs[0].token);
        EXPECT_EQ(req.body.substr(0, 9), R"({"code":")") << "members in their order";
    }
    // One request for each row, so a failed answer isn't tried again.
    EXPECT_EQ(tv.requests().size(), cases.size());

    TvRegistry reg;  // nobody listens: no answer
    TvConnectOptions closed;
    closed.dial = [](std::string_view) { return std::string("127.0.0.1:1"); };
    // This address passes the private check, so the failure comes from the connection itself.
    EXPECT_EQ(connect_tv_device(reg, "169.254.3.4:8792", "123456", "", "", closed).error, TvConnectError::no_answer);
}

TEST(TvPairing, TokensAreTwoVersionFourUuids) {
    const std::string t = new_tv_token();
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Each half is a UUID without hyphens: digit 12 is the version and digit 16 the variant, which
    // must be 8, 9, a or b.
    for (size_t half : {0u, 32u}) {
        EXPECT_EQ(t[half + 12], '4');
        EXPECT_NE(std::string("89ab").find(t[half + 16]), std::string::npos);
    }
    EXPECT_NE(new_tv_token(), t);
}

class OfferedPairing : public ::testing::Test {
protected:
    test::SteppedClock clock;
    TvRegistry reg;
    TvConnectOptions opts() {
        TvConnectOptions o;
        o.clock = &clock;
        return o;
    }
    std::future<TvConnectResult> start(std::string code = "123-456") {
        // launch::async forces a thread of its own. A deferred call would start only at get(), but
        // the tests wait for it to sleep on the clock before that.
        return std::async(std::launch::async, [this, code] {
            return connect_tv_device(reg, "offered:tv-1", code, "unused", "Desk", opts());
        });
    }
    // 404 means no PC is waiting yet, but the offer is kept, and an offered: address needs a
    // pending one.
    void SetUp() override { ASSERT_EQ(accept_tv_offer(reg, offer("tv-1", "123456"), clock).status, 404); }
    void TearDown() override { clock.release_all(); }
};

TEST_F(OfferedPairing, TheTvsNextOfferSettlesIt) {
    std::future<TvConnectResult> f = start();
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Once the thread sleeps, its confirmation is in place. The copy is taken now because the
    // confirmation is gone by the end, where its token is compared.
    const auto c = reg.confirms.copy();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, "123456");
    EXPECT_EQ(c[0].pc_name, "Desk");
    const OfferAnswer a = accept_tv_offer(reg, offer("tv-1", "123456"), clock);
    EXPECT_EQ(a.status, 200);
    clock.advance(50ms);
    const TvConnectResult r = f.get();
    EXPECT_EQ(r.name, "Living room");
    EXPECT_TRUE(reg.confirms.copy().empty());
    EXPECT_EQ(reg.tvs.copy().at(0).token, c[0].token);
}

TEST_F(OfferedPairing, WrongAndTooManyCodesReachThePc) {
    // Wrong codes are counted across attempts: the first four give wrong_code and the fifth
    // too_many.
    for (int i = 0; i < 5; ++i) {
        std::future<TvConnectResult> f = start();
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        (void)accept_tv_offer(reg, offer("tv-1", "999999"), clock);
        clock.advance(50ms);
        EXPECT_EQ(f.get().error, i < 4 ? TvConnectError::wrong_code : TvConnectError::too_many) << i;
    }
    EXPECT_TRUE(reg.confirms.copy().empty());
}

TEST_F(OfferedPairing, NoAnswerAfterTwelveSecondsOrWhenANewerAttemptTakesOver) {
    std::future<TvConnectResult> first = start();
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(6s);  // the offer stays pending
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // The second attempt for the same TV takes over, so the first ends after about 6 s instead of
    // 12.
    std::future<TvConnectResult> second = start();
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    clock.advance(50ms);
    EXPECT_EQ(first.get().error, TvConnectError::no_answer);
    // Up to 300 steps of 50 ms make 15 s, more than the 12 s (240 steps) the attempt waits. The
    // sleeper check's result is ignored, as the thread may already have finished.
    for (int i = 0; i < 300 && second.wait_for(0s) != std::future_status::ready; ++i) {
        (void)clock.wait_for_sleepers(1, 1s);
        clock.advance(50ms);
    }
    EXPECT_EQ(second.get().error, TvConnectError::no_answer);
    EXPECT_TRUE(reg.confirms.copy().empty());
}

TEST(TvPairing, PcNameComesFromTheEnvironment) {
    const char* had = std::getenv("HOSTNAME");
    // Copied, because setenv may invalidate the pointer from getenv.
    const std::string saved = had ? had : "";
    ::unsetenv("COMPUTERNAME");
    ::setenv("HOSTNAME", "", 1);
    EXPECT_EQ(pc_device_name(), "");
    ::setenv("HOSTNAME", "\xff\xfe", 1);
    // Bytes that aren't valid UTF-8 fall back to PC, while an empty name stays empty.
    EXPECT_EQ(pc_device_name(), "PC");
    ::setenv("COMPUTERNAME", "Desk", 1);
    EXPECT_EQ(pc_device_name(), "Desk");
    ::unsetenv("COMPUTERNAME");
    if (had) ::setenv("HOSTNAME", saved.c_str(), 1);
    else ::unsetenv("HOSTNAME");
}

}  // namespace
}  // namespace quorin
