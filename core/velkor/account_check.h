#pragma once
// Whether the stored login is still good. The service refuses a token once the
// user signed in elsewhere or logged out there; the check asks every 3 hours,
// and within 10 s after another part of the program was refused (HTTP 403).
// A periodic check needs two refusals 60 s apart, a requested one a single one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/clock.h"

namespace quorin {

// Set by any thread, taken by the check thread alone.
std::atomic<bool>& account_check_requested();
// A service refused the stored token: check it at the next tick.
void request_account_check();

inline constexpr std::string_view kLoggedOutText =
    "ورود شما دیگر معتبر نیست (مثلاً با دستگاه دیگری وارد شدهاید یا از حساب خارج شدهاید)؛ دوباره «ورود با حساب ولکور» "
    "را بزنید.";

class AccountCheck {
public:
    static constexpr std::chrono::seconds kFirstWait{60};
    static constexpr std::chrono::seconds kTick{10};
    static constexpr std::chrono::seconds kSecondTry{60};
    static constexpr std::chrono::seconds kPeriod{10800};

    struct Links {
        std::function<std::string()> token;                         // a copy of the stored token
        std::function<uint16_t(const std::string& token)> check;    // the service's status, 0 for none
        std::function<void(const std::string& token)> end_refused;  // forget the refused login
        Clock* clock = &system_clock();
    };

    explicit AccountCheck(Links links) : links_(std::move(links)) {}

    // The first wait after the start; the first check is due right after it.
    void start();
    // One tick, without the pause that follows it.
    void pass();
    // start, then a pass every 10 s; never returns.
    [[noreturn]] void run();

    Clock::TimePoint next_check() const { return next_; }

private:
    Links links_;
    Clock::TimePoint next_{};
};

}  // namespace quorin
