#pragma once
// Every command the pages can call: its name, the named arguments it reads (in
// that order), whether only the main window may call it, whether it runs on the
// loop thread or as an asynchronous task, and its handler.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"

namespace quorin {

enum class ArgKind { Text, Flag, U32, I64, Any, Config, PreviewArea };

struct ArgField {
    std::string_view key;
    ArgKind kind = ArgKind::Text;
};

using ArgValue = std::variant<std::string, bool, uint32_t, int64_t, Json, Config, PreviewArea>;

// The arguments of one call, read and converted, in the command's order.
class CommandArgs {
public:
    explicit CommandArgs(std::vector<ArgValue> values) : values_(std::move(values)) {}
    const std::string& text(size_t i) const { return std::get<std::string>(values_.at(i)); }
    bool flag(size_t i) const { return std::get<bool>(values_.at(i)); }
    uint32_t u32(size_t i) const { return std::get<uint32_t>(values_.at(i)); }
    int64_t i64(size_t i) const { return std::get<int64_t>(values_.at(i)); }
    const Json& any(size_t i) const { return std::get<Json>(values_.at(i)); }
    Config& config(size_t i) { return std::get<Config>(values_.at(i)); }
    const PreviewArea& area(size_t i) const { return std::get<PreviewArea>(values_.at(i)); }
    size_t size() const { return values_.size(); }

private:
    std::vector<ArgValue> values_;
};

// What a handler answers: JSON text, written by the record's own writer or
// from a JSON value.
struct Answer {
    std::string json;
    static Answer null() { return {"null"}; }
    static Answer of(const Json& v) { return {dump_compact(v)}; }
    static Answer of(const OrderedJson& v) { return {dump_compact(v)}; }
    static Answer written(std::string json) { return {std::move(json)}; }
};
using Outcome = Result<Answer>;

// Everything a handler takes besides its named arguments; always there.
struct CommandContext {
    std::string_view command;
    const std::string& window;  // the calling window's label
    const AppHandle& app;
    AppState& state;
};

// The slow part of an asynchronous command: runs on the blocking pool and owns
// what it needs (copies and shared handles, never a reference into the call).
using BlockingWork = std::function<Outcome()>;
// An asynchronous handler prepares on a runtime thread: it answers at once, or
// hands over the work whose outcome is the answer.
using Prepared = std::variant<Outcome, BlockingWork>;

using SyncHandler = Outcome (*)(const CommandContext& ctx, CommandArgs& args);
using AsyncHandler = Prepared (*)(const CommandContext& ctx, CommandArgs& args);

struct CommandEntry {
    std::string_view name;
    bool main_only = true;
    std::array<ArgField, 3> args{};  // the first `arg_count` count
    uint8_t arg_count = 0;
    bool uses_state = false;       // refused while the shell has no AppState
    SyncHandler sync = nullptr;    // exactly one of the two
    AsyncHandler async = nullptr;

    bool is_async() const { return async != nullptr; }
    std::span<const ArgField> arg_fields() const { return {args.data(), arg_count}; }
};

inline constexpr std::string_view kNotAllowedText = "not allowed in this window";

// The whole table, in the order the commands are documented.
std::span<const CommandEntry> command_table();
// The entry named exactly `name`, or null. Looks only at names of the same length.
const CommandEntry* find_command(std::string_view name);

}  // namespace quorin
