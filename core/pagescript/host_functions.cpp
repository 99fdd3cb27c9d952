// The host functions of the page API, in their registration order.
#include "core/pagescript/call_context.h"
#include "core/pagescript/host_function.h"
#include "core/pagescript/page_switches.h"

namespace quorin {
namespace {

// With no frame the answer is none, which the adapter replaces by the 0 in the table row.
std::optional<HostValue> frame_width(const HostArgs&) {
    const Frame* f = call_frame();
    if (!f) return std::nullopt;
    return int64_t{f->width};
}

std::optional<HostValue> frame_height(const HostArgs&) {
    const Frame* f = call_frame();
    if (!f) return std::nullopt;
    return int64_t{f->height};
}

// text(0) relies on the row's {T}: the argument was checked before the body runs.
std::optional<HostValue> switch_on(const HostArgs& args) { return switch_on_for_call(args.text(0)); }

std::vector<HostFunction> make_table() {
    constexpr HostArg T = HostArg::Text;
    return {
        {"__w", {}, true, int64_t{0}, frame_width},
        {"__h", {}, true, int64_t{0}, frame_height},
        {"__switch_on", {T}, false, false, switch_on},
    };
}

}  // namespace

std::span<const HostFunction> host_function_table() {
    // Built on the first call and kept for the program's life, so the returned span stays valid.
    static const std::vector<HostFunction> table = make_table();
    return table;
}

}  // namespace quorin
