#pragma once
// What one loaded page script holds inside: its JavaScript runtime and
// context, its clock and budgets, the host functions registered on it and
// the pictures the script registered.
// Host function bodies reach it through `HostArgs::script()`.
#include <quickjs.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/base/clock.h"
#include "core/pagescript/host_function.h"
#include "core/pagescript/page_images.h"

namespace quorin {

inline constexpr uint64_t kUnlimitedJsTime = std::numeric_limits<uint64_t>::max();

struct PageScriptState {
    PageScriptState() = default;
    PageScriptState(const PageScriptState&) = delete;
    PageScriptState& operator=(const PageScriptState&) = delete;
    ~PageScriptState();  // the context goes before the runtime

    JSRuntime* runtime = nullptr;
    JSContext* context = nullptr;
    Clock* clock = nullptr;
    Clock::TimePoint start{};
    // Microseconds of JavaScript time since `start` after which the interrupt
    // handler stops the script; unlimited outside loads and calls.
    uint64_t js_time_limit_us = kUnlimitedJsTime;
    // The memory limit refused an allocation since the last load or call began.
    bool memory_refused = false;
    std::vector<HostFunction> hosts;  // the adapter finds its row by index
    JSValue call_entry = JS_UNDEFINED;  // the prelude's __call
    PageImageList images;  // what pages.image registered
};

}  // namespace quorin
