#pragma once
// Loading page scripts in tests, frames to hand them, and host functions that
// move a fake clock: `__tick(ms)` as JavaScript time, `__spend(ms)` as time
// spent inside a host function.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/pagescript/page_hooks.h"
#include "core/pagescript/page_script.h"
#include "tests/support/frames.h"

namespace quorin::test {

inline PageScript load_script(std::string_view text, PageScriptOptions options = {}) {
    Result<PageScript> r = load_page_script_text(text, options);
    if (!r) throw std::runtime_error("load failed: " + r.error());
    return std::move(*r);
}

inline std::string load_error(std::string_view text, PageScriptOptions options = {}) {
    Result<PageScript> r = load_page_script_text(text, options);
    return r ? std::string("(loaded)") : r.error();
}

inline std::shared_ptr<const Frame> shared_frame(uint32_t w, uint32_t h, uint8_t grey = 90, uint64_t seq = 1) {
    auto f = std::make_shared<Frame>(grey_frame(w, h, grey));
    f->seq = seq;
    return f;
}

// Host functions over a fake clock.
inline PageScriptOptions fake_clock_options(FakeClock& clock) {
    PageScriptOptions o;
    o.clock = &clock;
    auto advance = [&clock](const HostArgs& a) -> std::optional<HostValue> {
        clock.advance(std::chrono::microseconds(static_cast<int64_t>(a.number(0) * 1000)));
        return true;
    };
    o.extra_host_functions.push_back({"__tick", {HostArg::Number}, false, false, advance});
    o.extra_host_functions.push_back({"__spend", {HostArg::Number}, true, false, advance});
    return o;
}

// A hook's answer evaluated back in the script: `expr` over globals the hook set.
inline bool script_says(PageScript& s, std::string_view expr) { return page_script_eval_bool(s, expr); }

}  // namespace quorin::test
