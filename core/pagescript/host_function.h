#pragma once
// The functions a page script reaches the program through. Each is a table
// row: its JavaScript name, the arguments it needs (each a text or a number;
// fewer, or another kind, throw in the script), whether it tests the call's
// hard deadline and counts its time as host time, its empty answer and its
// body. The bodies are plain C++ over the call state (call_context.h); one
// adapter does the arguments, the deadline, the timing and the conversion of
// answers for all of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorin {

struct PageScriptState;  // the loaded script's own state (pictures and the like)

// What a host function answers: undefined, a boolean, a whole number, a
// number or a text.
using HostValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

enum class HostArg { Text, Number };

class HostArgs {
public:
    using Value = std::variant<std::string_view, double>;
    HostArgs(std::span<const Value> values, PageScriptState* script) : values_(values), script_(script) {}
    std::string_view text(size_t i) const { return std::get<std::string_view>(values_[i]); }
    double number(size_t i) const { return std::get<double>(values_[i]); }
    size_t size() const { return values_.size(); }
    PageScriptState* script() const { return script_; }

private:
    std::span<const Value> values_;
    PageScriptState* script_;
};

struct HostFunction {
    std::string name;
    std::vector<HostArg> args;  // needed in this order; further arguments are ignored
    bool counted = true;        // false: no deadline test, no host time
    HostValue empty;            // past the deadline, or when the body has no answer
    // None when it has no answer (no call in progress, nothing found ...).
    std::function<std::optional<HostValue>(const HostArgs& args)> body;
};

// Every host function, in the order they are registered on a script's global object.
std::span<const HostFunction> host_function_table();

}  // namespace quorin
