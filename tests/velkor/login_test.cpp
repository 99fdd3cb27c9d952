// The two threads of a browser login against the fake service: the callback
// server's answers, the claim poller, their race, a cancel and the deadline.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/velkor/login.h"
#include "tests/support/fake_velkor.h"
#include "tests/support/stepped_clock.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeVelkor;
using test::RecordedRequest;
using test::SteppedClock;

// Splitting comes before decoding. Each piece between ampersands becomes a pair, so the empty
// piece in "a=1&&b" yields an empty name with an empty value, and so does an empty query. Only the
// first equals sign splits a piece, a piece without one gets an empty value, and the last of two
// equal names wins.
TEST(LoginCallback, QueryPairs) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* query;
        Map want;
    } cases[] = {
        {"a=1&&b", {{"a", "1"}, {"", ""}, {"b", ""}}},
        {"", {{"", ""}}},
        {"k=1&k=2", {{"k", "2"}}},
        {"x=a=b", {{"x", "a=b"}}},
        {"na%6De=S%C3%A1ra+K", {{"name", "Sára K"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_query_pairs(c.query), c.want) << c.query;
}

// An escape that is cut short or has no hex digits stays as typed, so "5%2" comes back unchanged.
// Decoding is a single pass: "%2B" gives a plus sign that is not turned into a space afterwards.
// Decoded bytes that form no valid UTF-8 are replaced by U+FFFD.
TEST(LoginCallback, PercentDecoding) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a+b%20c", "a b c"},
        {"50%", "50%"},
        {"5%2", "5%2"},
        {"%zz%4", "%zz%4"},
        {"%e2%82%ac", "€"},
        {"%ff", "\xEF\xBF\xBD"},  // not UTF-8
        {"%2B", "+"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

// The message is put into the page as escaped text, so a tag in it is displayed and not
// interpreted. The flag alone picks the heading and the colour.
TEST(LoginCallback, ResultPage) {
    const std::string ok = login_result_page(true, "برگردید <b>");
    EXPECT_NE(ok.find("lang=\"fa\""), std::string::npos);
    EXPECT_NE(ok.find("dir=\"rtl\""), std::string::npos);
    EXPECT_NE(ok.find("<title>ورود به برنامهٔ ولکور</title>"), std::string::npos);
    EXPECT_NE(ok.find("ورود انجام شد"), std::string::npos);
    EXPECT_NE(ok.find("#7ce38b"), std::string::npos);
    EXPECT_NE(ok.find("برگردید &lt;b&gt;"), std::string::npos);
    const std::string bad = login_result_page(false, "x");
    EXPECT_NE(bad.find("ورود انجام نشد"), std::string::npos);
    EXPECT_NE(bad.find("#ff6b6b"), std::string::npos);
}

// What the threads of an attempt did.
struct Outcome {
    // Guards the fields below, as the callbacks that fill them run on the threads of the attempt.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> logins;
    int timeouts = 0;

    // Both callbacks capture this object by pointer, so it has to outlive the threads that hold
    // the links. The tests declare it before the server for that reason: locals are destroyed in
    // reverse order, and the server's destructor joins its thread first.
    LoginLinks links(VelkorSite site, Clock* clock) {
        LoginLinks l;
        l.site = std::move(site);
        l.clock = clock;
        l.complete = [this](const std::string& token, const std::string& name) {
            std::lock_guard lock(m);
            logins.emplace_back(token, name);
            cv.notify_all();
        };
        l.timed_out = [this] {
            std::lock_guard lock(m);
            ++timeouts;
            cv.notify_all();
        };
        return l;
    }
    size_t login_count() {
        std::lock_guard lock(m);
        return logins.size();
    }
};

// Starts an attempt and thereby cancels the one before it. fetch_add returns the old value, so
// with the counter at 4 the counter becomes 5 and the attempt carries 5; it stays live only while
// the two are equal. The deadline is taken from the given clock, so a test reaches it by stepping
// that clock.
LoginAttempt new_attempt(Clock& clock) {
    LoginAttempt a;
    a.state = new_login_state();
    a.generation = login_generation().fetch_add(1) + 1;
    a.deadline = clock.now() + kLoginLifetime;
    return a;
}

// A callback server on its own thread.
struct Server {
    uint16_t port = 0;
    std::thread thread;

    // Port 0 lets the system pick a free port, which must be read before the socket moves into the
    // thread. The listener is non-blocking so that the serving loop can keep looking at the
    // generation and the deadline while no browser connects. The thread works on its own copies of
    // the attempt and the links.
    Server(const LoginAttempt& attempt, const LoginLinks& links) {
        Socket listener = std::move(listen_tcp("127.0.0.1", 0).value());
        port = local_port(listener);
        EXPECT_TRUE(set_non_blocking(listener, true));
        thread = std::thread([attempt, links, l = std::move(listener)]() mutable {
            serve_login_callback(attempt, std::move(l), links);
        });
    }
    ~Server() {
        login_generation().fetch_add(1);  // ends it within one idle wait
        thread.join();
    }
    // The target goes into the address as given, and the method is replaced afterwards, so one
    // helper serves GET and POST alike.
    HttpResult get(const std::string& target, const std::string& method = "GET") {
        HttpClient client;
        HttpRequest req = HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + target);
        req.method = method;
        return client.send(req);
    }
};

// The client reports a refused request as an error that carries the status, so the number is read
// from whichever side is filled.
int status_of(const HttpResult& r) { return r.ok() ? r->status : r.error().status; }

TEST(LoginCallback, AnswersAndTheOneThatCompletes) {
    SteppedClock clock;
    Outcome out;
    LoginAttempt attempt = new_attempt(clock);
    const LoginAttempt old = new_attempt(clock);  // an older attempt's state
    // Making the older attempt moved the counter on, for example from 5 to 6. Without taking the
    // current value again, this attempt would count as cancelled and its server would end before
    // the requests.
    attempt.generation = login_generation().load();
    Server server(attempt, out.links(FakeVelkor().site(), &clock));

    const std::string s = attempt.state;
    // 4 bytes of prefix and 76 of filler make 80, the longest token accepted; one more letter
    // below makes 81 and is refused.
    const std::string t80 = "vka_" + std::string(76, 'x');
    struct Case {
        std::string method, target;
        int status;
    } cases[] = {
        {"GET", "/vkapp-login/?state=" + s + "&token=" + t80, 404},
        {"GET", "/VKAPP-LOGIN?state=" + s + "&token=" + t80, 404},
        {"GET", "/?state=" + s + "&token=" + t80, 404},
        {"GET", "/vkapp-login?state=" + old.state + "&token=" + t80, 400},
        {"GET", "/vkapp-login?token=" + t80, 400},
        {"GET", "/vkapp-login?state=" + s.substr(1) + "&token=" + t80, 400},
        {"GET", "/vkapp-login?state=" + s + "&token=vkb_" + std::string(20, 'x'), 400},
        {"GET", "/vkapp-login?state=" + s + "&token=" + t80 + "y", 400},  // 81 bytes
        {"GET", "/vkapp-login?state=" + s, 400},
    };
    // All of these go to the same running server, so a refused request must not end it. The path
    // has to match exactly, in case and without a trailing slash, or the answer is 404; on the
    // right path a wrong or absent state or token gives 400.
    for (const Case& c : cases) {
        HttpResult r = server.get(c.target, c.method);
        EXPECT_EQ(status_of(r), c.status) << c.target;
        if (!r.ok()) {
            EXPECT_NE(r.error().body.find("ورود انجام نشد"), std::string::npos);
        }
    }
    EXPECT_EQ(out.login_count(), 0u);

    // Any method; the name decoded.
    HttpResult r = server.get("/vkapp-login?state=" + s + "&token=" + t80 + "&name=S%C3%A1ra+K", "POST");
    ASSERT_EQ(status_of(r), 200);
    EXPECT_NE(r->body.find("ورود انجام شد"), std::string::npos);
    EXPECT_EQ(r->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->header("Cache-Control"), "no-store");
    // Nothing has changed the generation or the clock here, so this join returns only if the
    // successful login itself ended the loop.
    server.thread.join();  // the winner ends the server
    // The destructor joins again, and joining a thread that was already joined throws; an empty
    // thread gives it something to join.
    server.thread = std::thread([] {});
    ASSERT_EQ(out.login_count(), 1u);
    EXPECT_EQ(out.logins[0], std::make_pair(t80, std::string("Sára K")));
}

// Both ways of logging in hold a valid token at nearly the same moment, and only one may report
// it. Which thread comes first depends on scheduling, hence several rounds, each with a fresh
// service and attempt.
TEST(LoginThreads, ClaimAndCallbackTogetherLogInOnce) {
    for (int round = 0; round < 8; ++round) {
        SteppedClock clock;
        FakeVelkor velkor;
        const std::string token = velkor.add_account("Sara");
        velkor.sign_in_as(token);
        Outcome out;
        const LoginAttempt attempt = new_attempt(clock);
        velkor.finish_login(attempt.state);
        const LoginLinks links = out.links(velkor.site(), &clock);

        // The claim's answer waits until the callback request is under way too.
        std::mutex m;
        std::condition_variable cv;
        bool go = false;
        velkor.web().on("POST", "/wp-json/vkapp/v1/claim", [&](const RecordedRequest&) {
            std::unique_lock lock(m);
            // The time limit keeps a failed round from hanging: the claim is answered after five
            // seconds even if nobody sets the flag.
            cv.wait_for(lock, 5s, [&] { return go; });
            return FakeReply::json(200, Json{{"token", token}, {"name", "Sara"}}.dump());
        });

        Server server(attempt, links);
        std::thread poller([&] { poll_login_claim(attempt, links); });
        // The poller pauses before its first claim. The clock may move only once it sleeps; a step
        // taken earlier would be over before the pause began, and the claim would never come.
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(3s);
        while (velkor.web().request_count() == 0) std::this_thread::sleep_for(1ms);
        std::thread browser([&] {
            HttpResult r = server.get("/vkapp-login?state=" + attempt.state + "&token=" + token + "&name=Sara");
            EXPECT_EQ(status_of(r), 200);
        });
        {
            // Setting the flag under the mutex means the handler cannot miss the wake-up between
            // testing the flag and starting to wait.
            std::lock_guard lock(m);
            go = true;
        }
        cv.notify_all();
        browser.join();
        poller.join();
        EXPECT_EQ(out.login_count(), 1u) << "round " << round;
        EXPECT_EQ(out.timeouts, 0);
    }
}

TEST(LoginThreads, CancelEndsThemSilently) {
    SteppedClock clock;
    FakeVelkor velkor;
    Outcome out;
    const LoginAttempt attempt = new_attempt(clock);
    const LoginLinks links = out.links(velkor.site(), &clock);
    auto server = std::make_unique<Server>(attempt, links);
    std::thread poller([&] { poll_login_claim(attempt, links); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(3s);
    // One claim, then the pause before the next.
    while (velkor.web().request_count() == 0) std::this_thread::sleep_for(1ms);
    // The request seen above proves that the first pause is over, so the sleeper found here is the
    // one in the pause after the claim.
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    // Has to precede the clock step: a poller woken with its generation still current would send a
    // second claim.
    login_generation().fetch_add(1);  // the cancel
    clock.advance(2s);
    poller.join();
    server.reset();  // ends, as its loop sees the new generation
    EXPECT_EQ(velkor.web().request_count(), 1u) << "no claim after the cancel";
    EXPECT_EQ(out.timeouts, 0);
    EXPECT_EQ(out.login_count(), 0u);
}

// The poller looks at the generation before it asks, not after a token has arrived. A token the
// service has already handed out is therefore still delivered, even though the counter moved
// during the request.
TEST(LoginThreads, AClaimUnderWayWhenCancelledStillLogsIn) {
    SteppedClock clock;
    FakeVelkor velkor;
    const std::string token = velkor.add_account("Sara");
    Outcome out;
    const LoginAttempt attempt = new_attempt(clock);
    const LoginLinks links = out.links(velkor.site(), &clock);
    velkor.web().on("POST", "/wp-json/vkapp/v1/claim", [&](const RecordedRequest&) {
        login_generation().fetch_add(1);  // cancelled while the answer is on its way
        return FakeReply::json(200, Json{{"token", token}, {"name", ""}}.dump());
    });
    std::thread poller([&] { poll_login_claim(attempt, links); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(3s);
    poller.join();
    ASSERT_EQ(out.login_count(), 1u);
    EXPECT_EQ(out.logins[0].first, token);
}

TEST(LoginThreads, DeadlineEndsTheAttemptWithItsText) {
    SteppedClock clock;
    FakeVelkor velkor;
    Outcome out;
    const LoginAttempt attempt = new_attempt(clock);
    const LoginLinks links = out.links(velkor.site(), &clock);
    Server server(attempt, links);
    std::thread poller([&] { poll_login_claim(attempt, links); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(3s);
    for (int i = 0; i < 3; ++i) {  // pending claims, each followed by a pause
        while (velkor.web().request_count() < static_cast<size_t>(i + 1)) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(2s);
    }
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Nine seconds have passed by now, 3 and then three times 2, so a full lifetime on top is
    // certain to pass the deadline.
    clock.advance(kLoginLifetime);
    poller.join();
    server.thread.join();  // the server sees the deadline too
    server.thread = std::thread([] {});
    // Both threads run into the deadline, yet it is reported once.
    EXPECT_EQ(out.timeouts, 1);
    EXPECT_EQ(out.login_count(), 0u);
    // One claim after the first 3 seconds and one after each of the three 2-second steps; the
    // wake-up past the deadline sends none.
    EXPECT_EQ(velkor.web().request_count(), 4u);
    // The claims asked with the attempt's state.
    EXPECT_EQ(Json::parse(velkor.web().requests()[0].body), (Json{{"state", attempt.state}}));
}

// The state is the UUID's 32 hex digits without hyphens. Index 12 holds the version digit, and
// index 16 starts with the variant bits 10, which leaves 8, 9, a or b.
TEST(LoginThreads, StateIsAVersion4Uuid) {
    const std::string a = new_login_state(), b = new_login_state();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[12], '4');
    EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
    for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
}

}  // namespace
}  // namespace quorin
