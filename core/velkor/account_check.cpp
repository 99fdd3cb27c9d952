#include "core/velkor/account_check.h"

#include "core/base/unicode.h"

namespace quorin {

std::atomic<bool>& account_check_requested() {
    static std::atomic<bool> flag{false};
    return flag;
}

void request_account_check() { account_check_requested().store(true); }

void AccountCheck::start() {
    links_.clock->sleep_for(kFirstWait);
    next_ = links_.clock->now();
}

void AccountCheck::pass() {
    Clock& clock = *links_.clock;
    const std::string token = links_.token();
    if (trim(token).empty()) {
        // A request raised while nobody is signed in is dropped.
        account_check_requested().store(false, std::memory_order_release);
        return;
    }
    if (!account_check_requested().load() && clock.now() < next_) return;
    const bool forced = account_check_requested().exchange(false);
    uint16_t status = links_.check(token);
    if (!forced && status == 403) {
        clock.sleep_for(kSecondTry);
        status = links_.check(token);
    }
    if (status == 403) links_.end_refused(token);
    // Also after no answer at all: the next turn, or the next request.
    next_ = clock.now() + kPeriod;
}

void AccountCheck::run() {
    start();
    for (;;) {
        pass();
        links_.clock->sleep_for(kTick);
    }
}

}  // namespace quorin
