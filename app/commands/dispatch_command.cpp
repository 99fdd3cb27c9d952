/*
 * Takes one call from lookup to answer. The table entry picks the path: a synchronous command
 * finishes before dispatch returns, while an asynchronous one is moved into a shared call that its
 * task, and then its blocking work, keep alive. Both paths go through the same preparation, which
 * yields either a failure text or the converted arguments with a hold on the application state.
 * Refusals and handler results alike leave through the call's responder.
 */
#include "app/commands/dispatch_command.h"

#include <memory>

#include "app/commands/command_runtime.h"
#include "core/config/bridge_reader.h"

namespace quorin {

namespace {

// Stores the value under exactly the alternative T, because the getters of CommandArgs ask by type
// and throw on any other. The first failure text is passed on and nothing is appended.
template <class T>
Status read_as(const CommandEntry& e, std::string_view key, ArgPayload p, std::vector<ArgValue>& out) {
    Result<T> r = deserialize_record_arg<T>(e.name, key, p);
    if (!r) return make_error(r.error());
    out.emplace_back(std::in_place_type<T>, std::move(*r));
    return {};
}

Status read_arg(const CommandEntry& e, const ArgSpec& spec, ArgPayload p, std::vector<ArgValue>& out) {
    switch (spec.kind) {
        case ArgKind::Text: return read_as<std::string>(e, spec.key, p, out);
        case ArgKind::Flag: return read_as<bool>(e, spec.key, p, out);
        case ArgKind::U32: return read_as<uint32_t>(e, spec.key, p, out);
        case ArgKind::I64: return read_as<int64_t>(e, spec.key, p, out);
        case ArgKind::Config: return read_as<Config>(e, spec.key, p, out);
        case ArgKind::PreviewArea: return read_as<PreviewArea>(e, spec.key, p, out);
        case ArgKind::Any: break;
    }
    // Any keeps the JSON as it came; it is copied out, so the arguments do not depend on the
    // payload afterwards.
    Result<const Json*> v = arg_value(e.name, spec.key, p);
    if (!v) return make_error(invalid_args_text(spec.key, e.name, v.error()));
    out.emplace_back(std::in_place_type<Json>, **v);
    return {};
}

void deliver(Responder& r, Outcome outcome) {
    if (outcome) r.answer_written(std::move(outcome->json));
    else r.fail(outcome.error());
}

// What both paths do before the handler: arguments, then the window rule,
// then the shared state.
struct Ready {
    CommandArgs args;
    std::shared_ptr<AppState> state;
};

Result<Ready> prepare(const CommandEntry& e, const CommandCall& call) {
    Result<CommandArgs> args = read_command_args(e, call.args);
    if (!args) return make_error(args.error());
    // Comes after the arguments are read, so a call from another window with an unreadable
    // argument gets the argument's failure text, not this one.
    if (e.main_only && call.window != "main") return make_error(std::string(kNotAllowedText));
    std::shared_ptr<AppState> state = call.app ? call.app->state() : nullptr;
    if (e.uses_state && !state) return make_error("the application state is not ready");
    return Ready{std::move(*args), std::move(state)};
}

AppState& state_or_empty(const std::shared_ptr<AppState>& s) {
    // Handlers that do not use the state never touch this one.
    static AppState none;
    return s ? *s : none;
}

void run_sync(const CommandEntry& e, CommandCall& call) {
    Result<Ready> ready = prepare(e, call);
    if (!ready) return call.responder.fail(ready.error());
    // The context holds only references, so `ready` has to stay in scope until the handler has
    // returned.
    CommandContext ctx{e.name, call.window, call.app, state_or_empty(ready->state)};
    deliver(call.responder, e.sync(ctx, ready->args));
}

// On a runtime thread; owns the call until it is answered.
void run_task(const CommandEntry& e, std::shared_ptr<CommandCall> call) {
    Result<Ready> ready = prepare(e, *call);
    if (!ready) return call->responder.fail(ready.error());
    CommandContext ctx{e.name, call->window, call->app, state_or_empty(ready->state)};
    Prepared p = e.async(ctx, ready->args);
    if (auto* now = std::get_if<Outcome>(&p)) return deliver(call->responder, std::move(*now));
    // `ready` and `ctx` end with this function while the work may still be waiting, so the work
    // must hold its own handles. The callback's copy of `call` keeps the responder alive until the
    // answer.
    command_runtime().run_blocking(std::move(std::get<BlockingWork>(p)),
                                   [call](Outcome outcome) { deliver(call->responder, std::move(outcome)); });
}

}  // namespace

Result<CommandArgs> read_command_args(const CommandEntry& e, const Json& payload) {
    std::vector<ArgValue> values;
    values.reserve(e.arg_count);
    // A command without named arguments never looks at the payload.
    for (const ArgSpec& spec : e.arg_specs())
        if (Status s = read_arg(e, spec, ArgPayload::of(payload), values); !s) return make_error(s.error());
    return CommandArgs(std::move(values));
}

bool dispatch_command(CommandCall call) {
    const CommandEntry* e = find_command(call.name);
    if (e == nullptr) return false;
    if (!e->is_async()) {
        run_sync(*e, call);
        return true;
    }
    // Nothing of the call is read here: the task owns it whole.
    auto owned = std::make_shared<CommandCall>(std::move(call));
    // The entry is captured as a bare pointer, so the table must outlive every spawned task.
    command_runtime().spawn([e, owned] { run_task(*e, owned); });
    return true;
}

}  // namespace quorin
