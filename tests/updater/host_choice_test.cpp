/*
 * Checks how one of two web hosts is chosen and when they are asked whether they answer.
 * HostChoice gets an address table, a settable clock and a probe function that records each call,
 * so a test can run a cycle, move the time and read back the chosen base and the end of the
 * fallback. The last test runs the real probe against a local HTTP server instead.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/velkor/host_choice.h"
#include "tests/support/fake_http_server.h"

namespace quorin::test {
namespace {

constexpr int64_t kStartMs = 1'750'000'000'000;

// Two hosts whose answers the test sets; each probe is counted.
class HostChoiceTest : public ::testing::Test {
protected:
    Endpoints table;
    FakeClock clock{1000, kStartMs};
    std::map<std::string, bool> answers{{"https://one.test", true}, {"https://two.test", true}};
    std::vector<std::string> probed;
    std::function<void()> during_probe;
    // Declared last because its initialiser needs table and clock, and its probe uses the members
    // above it.
    HostChoice hosts{&table, clock, [this](const std::string& host) {
                         probed.push_back(host);
                         if (during_probe) during_probe();
                         // A host missing from the map counts as silent, since operator[] inserts
                         // false.
                         return answers[host];
                     }};

    // Runs after hosts was built on the still empty table, so the addresses must be read when they
    // are used.
    void SetUp() override {
        table.set("velkor_webapp", "https://one.test");
        table.set("velkor_webapp_fallback", "https://two.test");
    }
    void advance_secs(int64_t s) { clock.advance_ms(s * 1000); }
};

TEST_F(HostChoiceTest, TheSecondHostForAnHourAfterThePrimaryWasSilent) {
    EXPECT_EQ(hosts.base_url(), "https://one.test") << "no probe yet";
    answers["https://one.test"] = false;
    hosts.watch_cycle();
    EXPECT_EQ(probed, (std::vector<std::string>{"https://one.test", "https://two.test"}));
    // The end is in Unix seconds: 1750000000 + 3600 = 1750003600. The hour is over at that very
    // second, as the two steps below show.
    EXPECT_EQ(hosts.fallback_until(), uint64_t(kStartMs / 1000 + 3600));
    EXPECT_EQ(hosts.base_url(), "https://two.test");
    advance_secs(3599);
    EXPECT_EQ(hosts.base_url(), "https://two.test");
    advance_secs(1);
    EXPECT_EQ(hosts.base_url(), "https://one.test") << "an hour that was not renewed ends by itself";
}

TEST_F(HostChoiceTest, ThePrimaryHostWinsAtOnceWhenItAnswersAgain) {
    answers["https://one.test"] = false;
    hosts.watch_cycle();
    ASSERT_EQ(hosts.base_url(), "https://two.test");

    // Both silent: the fallback keeps its end.
    const uint64_t until = hosts.fallback_until();
    answers["https://two.test"] = false;
    advance_secs(600);
    hosts.watch_cycle();
    EXPECT_EQ(hosts.fallback_until(), until);
    EXPECT_EQ(hosts.base_url(), "https://two.test");

    answers["https://one.test"] = true;
    // Now 1200 seconds into the hour: the primary takes over because it answered, not because the
    // fallback ran out.
    advance_secs(600);
    probed.clear();
    hosts.watch_cycle();
    EXPECT_EQ(probed, std::vector<std::string>{"https://one.test"}) << "the second host is not asked";
    EXPECT_EQ(hosts.base_url(), "https://one.test");
}

TEST_F(HostChoiceTest, OnDemandCyclesAreSpacedAMinuteApart) {
    struct Case {
        int64_t gap;
        size_t cycles;
    };
    for (const Case& c : {Case{30, 1}, Case{59, 1}, Case{60, 2}, Case{61, 2}}) {
        // A new object for each case, so no earlier cycle time counts. Its primary always answers,
        // which makes one probe per cycle and lets the probe count stand for the cycle count.
        HostChoice fresh(&table, clock, [&](const std::string& host) {
            probed.push_back(host);
            return true;
        });
        probed.clear();
        fresh.probe_on_demand();
        advance_secs(c.gap);
        fresh.probe_on_demand();
        EXPECT_EQ(probed.size(), c.cycles) << c.gap << " s apart";
    }
}

TEST_F(HostChoiceTest, AClockSetBackHoldsOnDemandCyclesButNotTheWatch) {
    hosts.probe_on_demand();
    // The last cycle now lies an hour in the future, so the time since it is negative and must not
    // pass for a minute or more.
    clock.set_unix_ms(kStartMs - 3'600'000);
    hosts.probe_on_demand();
    EXPECT_EQ(probed.size(), 1u);
    hosts.watch_cycle();
    EXPECT_EQ(probed.size(), 2u) << "the watch has no spacing";
    // The watch's cycle replaced the future time with the set-back one, so spacing works again
    // from there.
    clock.set_unix_ms(kStartMs - 3'600'000 + 60'000);
    hosts.probe_on_demand();
    EXPECT_EQ(probed.size(), 3u) << "a minute after the watch's cycle";
}

TEST_F(HostChoiceTest, OneCycleAtATime) {
    int inner = 0;
    during_probe = [&] {
        during_probe = nullptr;
        // Two minutes pass inside the cycle, so the one-minute spacing cannot be what stops the
        // on-demand call.
        advance_secs(120);
        hosts.probe_on_demand();
        hosts.watch_cycle();
        ++inner;
    };
    hosts.watch_cycle();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(probed.size(), 1u) << "neither an on-demand nor a watch cycle ran inside the running one";
    advance_secs(120);
    hosts.probe_on_demand();
    EXPECT_EQ(probed.size(), 2u) << "the flag is released";
}

TEST(ProbeServerHost, AnyStatusBelow500IsAnAnswer) {
    struct Case {
        int status;
        bool answers;
    };
    // 499 and 500 are the two sides of the limit. A 404 still shows that a server is there.
    for (const Case& c : {Case{200, true}, Case{404, true}, Case{499, true}, Case{500, false}, Case{503, false}}) {
        FakeHttpServer s;
        s.on("GET", "/dl/min.json", FakeReply::text(c.status, "x"));
        EXPECT_EQ(probe_server_host(s.url()), c.answers) << c.status;
        ASSERT_EQ(s.request_count(), 1u);
        EXPECT_FALSE(s.requests()[0].header("User-Agent")) << "no user agent of its own";
    }
    EXPECT_FALSE(probe_server_host(refusing_url()));
}

}  // namespace
}  // namespace quorin::test
