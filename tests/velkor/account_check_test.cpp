// The account re-check over a fake clock: when it asks, how it reads a
// refusal, and what a requested check changes.
#include <gtest/gtest.h>

#include <deque>

#include "core/velkor/account_check.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// A scripted service and a fake clock drive AccountCheck through its links, and every question and
// every ended login is recorded. Tests call start() first, then pass() by hand or through run_for,
// and compare the recorded times. The request flag belongs to the process and not to the object,
// so it is cleared before and after each test.
struct Check : ::testing::Test {
    FakeClock clock;
    std::string token = "vka_t";
    std::deque<uint16_t> answers;  // then 200
    std::vector<std::pair<std::string, Clock::TimePoint>> asked;
    std::vector<std::string> ended;
    // Declared last, so the members its links reach are built before it and destroyed after it.
    // The links read them at call time, which lets a test change token or answers midway.
    AccountCheck check{AccountCheck::Links{
        .token = [this] { return token; },
        .check = [this](const std::string& t) -> uint16_t {
            asked.emplace_back(t, clock.now());
            uint16_t s = answers.empty() ? 200 : answers.front();
            if (!answers.empty()) answers.pop_front();
            return s;
        },
        .end_refused = [this](const std::string& t) { ended.push_back(t); },
        .clock = &clock,
    }};

    void SetUp() override { account_check_requested().store(false); }
    void TearDown() override { account_check_requested().store(false); }

    // Ticks every 10 s for the given time.
    void run_for(std::chrono::seconds span) {
        // A pass can use up time itself, such as the minute between two tries, so the loop may end
        // later than the span.
        const auto end = clock.now() + span;
        while (clock.now() < end) {
            check.pass();
            clock.sleep_for(AccountCheck::kTick);
        }
    }
};

TEST_F(Check, SignedOutAsksNothingAndDropsARequest) {
    // Blank text counts as signed out just like an empty token.
    for (const char* stored : {"", " \n\t"}) {
        token = stored;
        check.start();
        request_account_check();
        check.pass();
        EXPECT_FALSE(account_check_requested().load());
        // Four hours is longer than the three-hour turn, so a periodic check would have shown up.
        run_for(4h);
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(Check, FirstCheckAMinuteAfterStartThenEveryThreeHours) {
    const auto started = clock.now();
    check.start();
    // Checks fall at 1 min, 3 h 1 min and 6 h 1 min. The next would be at 9 h 1 min, outside the
    // run.
    run_for(7h);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].second, started + 60s);
    EXPECT_EQ(asked[1].second - asked[0].second, 3h);
    EXPECT_EQ(asked[2].second - asked[1].second, 3h);
    EXPECT_TRUE(ended.empty());
}

TEST_F(Check, PeriodicRefusalNeedsASecondOneAMinuteLater) {
    check.start();
    answers = {403, 200};
    // A single pass makes both tries, with the minute between them spent on the fake clock.
    check.pass();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].second - asked[0].second, 60s);
    EXPECT_TRUE(ended.empty()) << "the login stays";
    EXPECT_EQ(check.next_check(), asked[1].second + 3h) << "counted from the second answer";

    answers = {403, 403};
    // The check is due exactly 3 h from now. Ticks start at 0, so a 3 h run would end with the one
    // at 2 h 59 min 50 s; the extra 10 s adds the tick that is due.
    run_for(3h + 10s);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(ended, std::vector<std::string>{"vka_t"});
}

TEST_F(Check, RequestedCheckRunsAtTheNextTickAndOneRefusalEndsIt) {
    check.start();
    check.pass();  // the first, periodic check
    ASSERT_EQ(asked.size(), 1u);
    // Far short of three hours, so only the request can cause the second check.
    clock.sleep_for(20min);

    request_account_check();
    // Only one refusal is queued. A second try would get 200 and show as a third entry in asked.
    answers = {403};
    check.pass();
    EXPECT_FALSE(account_check_requested().load());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(ended, std::vector<std::string>{"vka_t"});
}

TEST_F(Check, NoAnswerWaitsForTheNextTurnOrARequest) {
    check.start();
    // Status 0 stands for no answer. It is not a refusal, so there is no second try a minute later
    // and the login stays.
    answers = {0};
    check.pass();
    EXPECT_EQ(check.next_check(), clock.now() + 3h);
    run_for(1h);
    EXPECT_EQ(asked.size(), 1u);
    request_account_check();
    run_for(10s);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(ended.empty());
}

TEST_F(Check, TheRefusedTokenIsTheOneChecked) {
    // The user signs in anew during the minute between the two tries: the
    // forgetting is for the old token, which the caller compares with the stored one.
    AccountCheck::Links links{
        .token = [this] { return token; },
        .check = [this](const std::string& t) -> uint16_t {
            asked.emplace_back(t, clock.now());
            // From here the token link gives vka_new, so reading it again for end_refused would
            // end the wrong login.
            token = "vka_new";
            return 403;
        },
        .end_refused = [this](const std::string& t) { ended.push_back(t); },
        .clock = &clock,
    };
    AccountCheck c(links);
    c.start();
    c.pass();
    EXPECT_EQ(ended, std::vector<std::string>{"vka_t"});
}

}  // namespace
}  // namespace quorin
