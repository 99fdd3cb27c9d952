#pragma once
// The two threads of one browser login and what they read. The login page
// sends the browser back to a callback server on 127.0.0.1 with the token in
// the address; meanwhile a poller asks the web host whether the login was
// finished. Whichever brings a valid token first completes the login; the
// attempt's `done` flag makes sure only one of them does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/net/socket.h"
#include "core/velkor/service.h"

namespace quorin {

// Advanced by every new browser login and by a cancel: an attempt whose
// generation is no longer the counter's ends at its next look, silently.
std::atomic<uint64_t>& login_generation();

inline constexpr std::chrono::seconds kLoginLifetime{600};
inline constexpr std::string_view kLoginTimedOutText =
    "ورود در ۱۰ دقیقه کامل نشد. دوباره «ورود با حساب ولکور» را بزنید و در سایت «ورود و بازگشت به برنامه» را بزنید.";

// What each thread of one attempt gets (its own copy).
struct LoginAttempt {
    std::string state;  // 32 lower-case hex digits
    Clock::TimePoint deadline;
    uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// 16 random bytes with the version-4 bits, as 32 lower-case hex digits.
std::string new_login_state();

// What the threads reach outside themselves.
struct LoginLinks {
    VelkorSite site;
    Clock* clock = &system_clock();
    // Stores the login (settings, account file, events, windows); called at most once per attempt.
    std::function<void(const std::string& token, const std::string& name)> complete;
    // The attempt ran out of time while it was still the current one.
    std::function<void()> timed_out;
};

// Sets `done`; only the first caller of an attempt runs `complete`.
void complete_login_once(const LoginAttempt& attempt, const LoginLinks& links, const std::string& token,
                         const std::string& name);

// Asks the claim route every 2 s (after a first wait of 3 s) until a token comes,
// the deadline passes, the attempt is superseded or the callback won.
void poll_login_claim(const LoginAttempt& attempt, const LoginLinks& links);

// Answers the browser's return on "/vkapp-login" until a valid one came, the
// deadline passed or the attempt was superseded; closes the listener.
void serve_login_callback(const LoginAttempt& attempt, Socket listener, const LoginLinks& links);

// The callback's request: the target's path (not decoded) and its query.
struct CallbackRequest {
    std::string path;
    std::map<std::string, std::string> query;
};
// Read with the local servers' reader (5 s of silence ends it); nothing when no request came.
std::optional<CallbackRequest> read_callback_request(const Socket& connection);
// Pieces at "&", key and value at the first "="; both decoded; a later key wins.
std::map<std::string, std::string> parse_query_pairs(std::string_view query);
// "+" is a space, "%hh" a byte; any other "%" stays. Invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);
// The small right-to-left page the browser shows after its return.
std::string login_result_page(bool ok, std::string_view text);

}  // namespace quorin
