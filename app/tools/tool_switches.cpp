/*
 * Turns the argument list into a choice of tool, an early exit or the desktop:
 * recognise_tool_switch decides without running or printing anything, and run_tool_switch carries
 * the decision out with the caller's array of runners.
 */
#include "app/tools/tool_switches.h"

namespace quorin {

std::vector<std::string> ToolCall::after() const {
    // A switch in last place has nothing after it: at position 2 of 3 elements, 3 >= 3 gives an
    // empty list.
    if (position + 1 >= args.size()) return {};
    return {args.begin() + static_cast<std::ptrdiff_t>(position) + 1, args.end()};
}

ToolRunners default_tool_runners() {
    ToolRunners r;
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = [i](const ToolCall&) {
            std::string line = std::string(kToolSwitches[i].name) + ": not built yet\n";
            std::fputs(line.c_str(), stderr);
            return 1;
        };
    }
    return r;
}

SwitchDecision recognise_tool_switch(const std::vector<std::string>& args) {
    using Kind = SwitchDecision::Kind;
    // The outer loop walks the table, so its order beats the order typed: with "--grab w out.png
    // --translate hi", --translate is met first and takes the call.
    for (size_t i = 0; i < kToolSwitches.size(); ++i) {
        const ToolSwitch& sw = kToolSwitches[i];
        size_t pos = 0;
        while (pos < args.size() && args[pos] != sw.name) ++pos;
        if (pos == args.size()) continue;
        const bool enough = args.size() - pos - 1 >= sw.needed;
        if (enough) return {Kind::Tool, i, pos, 0, {}};
        switch (sw.missing) {
            case MissingArgs::None: return {Kind::Tool, i, pos, 0, {}};
            // This continues the loop over the table, not just the switch statement.
            case MissingArgs::PassOver: continue;
            case MissingArgs::ExitQuietly: return {Kind::Exit, i, pos, 2, {}};
            case MissingArgs::Usage: return {Kind::Exit, i, pos, 2, std::string(sw.usage)};
            case MissingArgs::ExitZero: return {Kind::Exit, i, pos, 0, {}};
        }
    }
    return {};
}

std::optional<int> run_tool_switch(const std::vector<std::string>& args, const ToolRunners& runners,
                                   std::FILE* err) {
    SwitchDecision d = recognise_tool_switch(args);
    switch (d.kind) {
        case SwitchDecision::Kind::Desktop: return std::nullopt;
        case SwitchDecision::Kind::Exit:
            if (!d.message.empty()) {
                std::fputs((d.message + "\n").c_str(), err);
                std::fflush(err);
            }
            return d.exit_code;
        case SwitchDecision::Kind::Tool: break;
    }
    const ToolRunner& run = runners[d.index];
    // Calling an empty std::function would throw, so an unfilled entry ends with 0.
    if (!run) return 0;
    return run(ToolCall{d.index, args, d.position});
}

}  // namespace quorin
