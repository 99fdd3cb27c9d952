/*
 * Runs a page script inside a QuickJS runtime with its own memory, stack and time limits. A load
 * builds the runtime, registers the host functions, runs the prelude and the script, reads the two
 * declared lists and keeps the `__call` function. Later calls go through that function while an
 * OpenCall holds the time budget open; js_call_page_function opens none itself. The per-thread
 * PageCallContext carries the deadline, the host time and the helper_failed flag between the host
 * functions, the interrupt check and the code that reports errors. Failures leave as error texts,
 * not as C++ exceptions from the engine's callbacks.
 */
#include "core/pagescript/page_script.h"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "core/pagescript/script_state.h"

namespace quorin {

std::string_view page_prelude_text();  // embedded prelude.js

namespace {

// Has to stay a string literal: host_adapter passes its data() on as a NUL-terminated C string.
constexpr std::string_view kHelperFailed = "an app helper failed";
// Size of the fixed argument arrays in host_adapter; register_host_functions refuses a row with
// more, which keeps the indexing there in range.
constexpr size_t kMaxHostArgs = 8;
constexpr int kEvalFlags = JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT;

// A value's text, or none when it has none (the engine's exception is dropped).
std::optional<std::string> value_text(JSContext* ctx, JSValueConst v) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    if (!s) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    // Copied by length, so NUL characters inside the text survive.
    std::string out(s, len);
    JS_FreeCString(ctx, s);
    return out;
}

// The runtime's allocator: the engine's own accounting against its limit, and
// a mark where the limit refuses a block. At the limit the engine may have no
// room left for its error object and throws null (or an error without its
// message) instead; the mark still tells that memory ran out.
constexpr size_t kBlockOverhead = 8;  // what the engine counts per block beside its usable size

void refused(JSMallocState* s) { static_cast<PageScriptState*>(s->opaque)->memory_refused = true; }

// The limit is tested with the requested size, but the count grows by the block's usable size plus
// the overhead: a request for 20 bytes answered by a 24-byte block adds 32. script_free must take
// off exactly the same amount, or the total drifts.
void* script_malloc(JSMallocState* s, size_t size) {
    if (s->malloc_size + size > s->malloc_limit) {
        refused(s);
        return nullptr;
    }
    void* p = std::malloc(size);
    if (!p) {
        refused(s);
        return nullptr;
    }
    ++s->malloc_count;
    s->malloc_size += malloc_usable_size(p) + kBlockOverhead;
    return p;
}

void script_free(JSMallocState* s, void* p) {
    if (!p) return;
    --s->malloc_count;
    // The usable size has to be read before the block is freed.
    s->malloc_size -= malloc_usable_size(p) + kBlockOverhead;
    std::free(p);
}

void* script_realloc(JSMallocState* s, void* p, size_t size) {
    if (!p) return size == 0 ? nullptr : script_malloc(s, size);
    if (size == 0) {
        script_free(s, p);
        return nullptr;
    }
    const size_t old = malloc_usable_size(p);
    // Only the growth counts against the limit. With 1000 bytes counted, taking a block from 64 to
    // 32 is tested as 1000 + 32 - 64 = 968. On refusal the old block stays valid and counted, as
    // realloc requires.
    if (s->malloc_size + size - old > s->malloc_limit) {
        refused(s);
        return nullptr;
    }
    void* q = std::realloc(p, size);
    if (!q) {
        refused(s);
        return nullptr;
    }
    // For a shrinking block the unsigned difference wraps, and adding it still lowers the total:
    // 72 to 40 usable bytes takes off 32. The block count and its overhead do not change.
    s->malloc_size += malloc_usable_size(q) - old;
    return q;
}

size_t script_block_size(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

// Filled by position, so the order must match the engine's struct: allocate, free, reallocate,
// usable size.
constexpr JSMallocFunctions kScriptAllocator = {script_malloc, script_free, script_realloc, script_block_size};

// Takes the pending exception: "script error: " and an Error's message, or
// the printed form of any other thrown value.
std::string js_error_text(JSContext* ctx) {
    // JS_GetException clears the pending exception and hands over its reference, so the value is
    // freed below. The early return needs no free, because null and uninitialized values hold no
    // reference.
    JSValue e = JS_GetException(ctx);
    const auto* st = static_cast<const PageScriptState*>(JS_GetContextOpaque(ctx));
    if (st && st->memory_refused && (JS_IsNull(e) || JS_IsUninitialized(e))) return "script error: out of memory";
    std::string text;
    if (JS_IsError(ctx, e)) {
        JSValue m = JS_GetPropertyStr(ctx, e, "message");
        // Reading `message` can run a getter of the script, which may throw in turn; that second
        // exception is dropped and the text stays empty.
        if (JS_IsException(m)) JS_FreeValue(ctx, JS_GetException(ctx));
        else if (!JS_IsUndefined(m)) text = value_text(ctx, m).value_or("");
        JS_FreeValue(ctx, m);
    } else {
        text = value_text(ctx, e).value_or("a value that cannot be printed");
    }
    JS_FreeValue(ctx, e);
    if (text.empty() && st && st->memory_refused) text = "out of memory";
    return "script error: " + text;
}

// Polled by the engine while script code runs; a nonzero answer stops the script. The limit counts
// from the load's start, not from the call's: a call opened at 5,000,000 us with a budget of
// 200,000 gets the limit 5,200,000. At 5,350,000 us with 180,000 spent in counted host functions,
// the script time is 5,170,000 and it goes on.
int js_interrupt_check(JSRuntime*, void* opaque) {
    const auto* st = static_cast<const PageScriptState*>(opaque);
    const PageCallContext& pc = page_call_context();
    if (st->js_time_limit_us == kUnlimitedJsTime && !pc.hard_deadline) return 0;
    const Clock::TimePoint now = st->clock->now();
    const uint64_t elapsed = whole_micros(now - st->start);
    // Held at zero because an unsigned difference below it would wrap to a huge time and stop the
    // script.
    const uint64_t js_time = elapsed > pc.host_time_us ? elapsed - pc.host_time_us : 0;
    if (js_time > st->js_time_limit_us) return 1;
    // The hard deadline takes no account of host time, so it also bounds a call that spends its
    // time in host functions.
    return pc.hard_deadline && now >= *pc.hard_deadline ? 1 : 0;
}

// Stops the script: its catch blocks do not see this error.
JSValue throw_uncatchable(JSContext* ctx, const char* message) {
    JSValue e = JS_NewError(ctx);
    // Without room for the error object the engine's own exception is already pending and is
    // passed on; helper_failed, set by the caller, still makes the call fail.
    if (JS_IsException(e)) return e;
    // The engine takes over the new string here, and JS_Throw takes over e, so neither is freed in
    // this function.
    JS_DefinePropertyValueStr(ctx, e, "message", JS_NewString(ctx, message), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JS_SetUncatchableError(ctx, e, 1);
    return JS_Throw(ctx, e);
}

// Each alternative of HostValue needs a fitting overload, or the visit does not compile. An empty
// value becomes undefined, and a text keeps its length, NUL characters included.
JSValue to_js(JSContext* ctx, const HostValue& v) {
    struct Visit {
        JSContext* ctx;
        JSValue operator()(std::monostate) const { return JS_UNDEFINED; }
        JSValue operator()(bool b) const { return JS_NewBool(ctx, b); }
        JSValue operator()(int64_t n) const { return JS_NewInt64(ctx, n); }
        JSValue operator()(double d) const { return JS_NewFloat64(ctx, d); }
        JSValue operator()(const std::string& s) const { return JS_NewStringLen(ctx, s.data(), s.size()); }
    };
    return std::visit(Visit{ctx}, v);
}

// The one adapter of every host function; `magic` is its row in the script's list.
JSValue host_adapter(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    // Checks and converts the arguments, runs the row's body and converts its answer. Arguments
    // beyond those declared are ignored. Each exit after the first conversion has to call release,
    // because the engine's C strings stay allocated until then.
    auto* st = static_cast<PageScriptState*>(JS_GetContextOpaque(ctx));
    const HostFunction& f = st->hosts[static_cast<size_t>(magic)];
    const size_t need = f.args.size();
    if (static_cast<size_t>(argc) < need)
        return JS_ThrowTypeError(ctx, "%s needs %zu arguments, got %d", f.name.c_str(), need, argc);

    std::array<HostArgs::Value, kMaxHostArgs> values;
    std::array<const char*, kMaxHostArgs> texts{};
    auto release = [&] {
        for (const char* t : texts)
            if (t) JS_FreeCString(ctx, t);
    };
    for (size_t i = 0; i < need; ++i) {
        if (f.args[i] == HostArg::Text) {
            // Other types are refused, not converted, so no toString of the script runs here.
            if (!JS_IsString(argv[i])) {
                release();
                return JS_ThrowTypeError(ctx, "%s: argument %zu is not a string", f.name.c_str(), i + 1);
            }
            size_t len = 0;
            texts[i] = JS_ToCStringLen(ctx, &len, argv[i]);
            if (!texts[i]) {
                release();
                return JS_EXCEPTION;
            }
            // A view into the engine's string, valid only until release; that is why release comes
            // after the answer has been converted.
            values[i] = std::string_view(texts[i], len);
        } else {
            double d = 0;
            if (!JS_IsNumber(argv[i]) || JS_ToFloat64(ctx, &d, argv[i]) != 0) {
                release();
                return JS_ThrowTypeError(ctx, "%s: argument %zu is not a number", f.name.c_str(), i + 1);
            }
            values[i] = d;
        }
    }

    PageCallContext& pc = page_call_context();
    JSValue out;
    try {
        const HostArgs args(std::span<const HostArgs::Value>(values.data(), need), st);
        std::optional<HostValue> answer;
        // An uncounted function's time stays part of the script's own budget, and it runs whatever
        // the deadline. A counted one has its time taken off the script time, and once the
        // deadline has passed its body is skipped, leaving answer empty.
        if (!f.counted) {
            answer = f.body(args);
        } else {
            const Clock::TimePoint t0 = st->clock->now();
            if (!pc.hard_deadline || t0 < *pc.hard_deadline) {
                answer = f.body(args);
                pc.host_time_us += whole_micros(st->clock->now() - t0);
            }
        }
        if (answer) out = to_js(ctx, *answer);
        else if (f.empty_is_input) out = to_js(ctx, HostValue(std::string(args.text(0))));
        else out = to_js(ctx, f.empty);
    } catch (...) {
        // No C++ exception may unwind through the engine's C frames. The flag tells eval_global
        // and js_call_page_function that a helper failed, whatever the script does afterwards.
        pc.helper_failed = true;
        out = throw_uncatchable(ctx, kHelperFailed.data());
    }
    release();
    return out;
}

Status register_host_functions(PageScriptState& st) {
    JSValue global = JS_GetGlobalObject(st.context);
    Status status;
    // The row number becomes the function's magic, by which host_adapter finds the row again, so
    // st.hosts must keep its order from here on. The first failure ends the loop.
    for (size_t i = 0; i < st.hosts.size() && status; ++i) {
        const HostFunction& f = st.hosts[i];
        if (f.args.size() > kMaxHostArgs) {
            status = make_error(std::string(kHelperFailed));
            break;
        }
        JSValue fn = JS_NewCFunctionMagic(st.context, host_adapter, f.name.c_str(), static_cast<int>(f.args.size()),
                                          JS_CFUNC_generic_magic, static_cast<int>(i));
        // JS_SetPropertyStr takes over fn even when it fails, so fn is not freed here. Of two rows
        // with the same name, the later one replaces the earlier.
        if (JS_IsException(fn) || JS_SetPropertyStr(st.context, global, f.name.c_str(), fn) < 0)
            status = make_error(js_error_text(st.context));
    }
    JS_FreeValue(st.context, global);
    return status;
}

// Runs global code; its completion value's text when `want_text`.
Result<std::string> eval_global(PageScriptState& st, std::string_view code, const char* file, bool want_text) {
    const std::string source(code);  // the engine wants a terminating NUL
    // Cleared first, so a block refused in an earlier run is not blamed for an error in this one.
    st.memory_refused = false;
    JSValue v = JS_Eval(st.context, source.c_str(), source.size(), file, kEvalFlags);
    // Tested before the result, so a failed helper fails the run even if the code completed. A
    // pending exception is taken out so that it does not linger in the context.
    if (page_call_context().helper_failed) {
        if (JS_IsException(v)) JS_FreeValue(st.context, JS_GetException(st.context));
        JS_FreeValue(st.context, v);
        return make_error(std::string(kHelperFailed));
    }
    if (JS_IsException(v)) return make_error(js_error_text(st.context));
    // Turning the value into text can run script code, so it is done only on request.
    std::optional<std::string> text = want_text ? value_text(st.context, v) : std::string();
    JS_FreeValue(st.context, v);
    if (!text) return make_error(std::string(kHelperFailed));
    return *text;
}

// The budget steps of a load or a call on this thread.
void open_budget(PageScriptState& st, std::optional<PageCall> call, uint64_t js_budget_us) {
    // Must run on the thread that will run the script, since both the context and the stack top
    // belong to it. The host time goes back to zero here because the new limit already contains
    // all the time elapsed since the load began.
    PageCallContext& pc = page_call_context();
    JS_UpdateStackTop(st.runtime);  // the stack limit counts from here
    const Clock::TimePoint now = st.clock->now();
    pc.host_time_us = 0;
    pc.helper_failed = false;
    pc.hard_deadline = now + kHardDeadline;
    st.js_time_limit_us = whole_micros(now - st.start) + js_budget_us;
    pc.call = std::move(call);
}

// With no limit and no deadline the interrupt check returns at once. helper_failed is left as it
// is until the next open_budget.
void close_budget(PageScriptState& st) {
    PageCallContext& pc = page_call_context();
    st.js_time_limit_us = kUnlimitedJsTime;
    pc.hard_deadline.reset();
    pc.call.reset();
}

// Closes the budget on every way out of the load, early returns and exceptions included. Copying
// is barred, since a copy would close it a second time.
struct LoadBudget {
    explicit LoadBudget(PageScriptState& s) : st(s) { open_budget(st, std::nullopt, kLoadJsBudgetUs); }
    ~LoadBudget() { close_budget(st); }
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;
    PageScriptState& st;
};

// The body of a load: host functions, prelude, script, and the texts of the
// two lists it declared.
Result<std::pair<std::string, std::string>> install_page_script(PageScriptState& st, std::string_view text) {
    // All five steps share one load budget, and the first failure ends the load. The lists are
    // asked for last because the script has to run before its declarations exist.
    if (Status s = register_host_functions(st); !s) return make_error(s.error());
    if (auto r = eval_global(st, page_prelude_text(), "<prelude>", false); !r) return make_error(r.error());
    if (auto r = eval_global(st, text, "<page script>", false); !r) return make_error(r.error());
    auto pages = eval_global(st, "__list()", "<load>", true);
    if (!pages) return make_error(pages.error());
    auto switches = eval_global(st, "__option_list()", "<load>", true);
    if (!switches) return make_error(switches.error());
    return std::pair(std::move(*pages), std::move(*switches));
}

}  // namespace

PageScriptState::~PageScriptState() {
    // The order matters: the engine needs values released before their context, and the context
    // before the runtime. A load can fail before either exists, hence the tests.
    if (context) {
        JS_FreeValue(context, call_entry);
        JS_FreeContext(context);
    }
    if (runtime) JS_FreeRuntime(runtime);
}

// Moving a PageScript moves only the pointer to its state. The state keeps its heap address, which
// the runtime and the context hold as their opaque pointer.
PageScript::PageScript(std::unique_ptr<PageScriptState> state, std::vector<PageInfo> pages,
                       std::vector<OptionInfo> switches)
    : state_(std::move(state)), pages_(std::move(pages)), switches_(std::move(switches)) {}
PageScript::PageScript(PageScript&&) noexcept = default;
PageScript& PageScript::operator=(PageScript&&) noexcept = default;
PageScript::~PageScript() = default;

Result<PageScript> load_page_script_text(std::string_view text, const PageScriptOptions& options) {
    auto st = std::make_unique<PageScriptState>();
    st->clock = options.clock ? options.clock : &system_clock();
    st->runtime = JS_NewRuntime2(&kScriptAllocator, st.get());
    if (!st->runtime) return make_error("the script engine could not start");
    JS_SetMemoryLimit(st->runtime, kScriptMemoryLimit);
    JS_SetMaxStackSize(st->runtime, kScriptStackLimit);
    // Set before the interrupt handler is installed, since the handler measures from it.
    st->start = st->clock->now();
    JS_SetInterruptHandler(st->runtime, js_interrupt_check, st.get());
    st->context = JS_NewContext(st->runtime);
    if (!st->context) return make_error("the script engine could not start");
    // host_adapter and js_error_text get back to the state through this pointer, so it has to be
    // in place before any code runs.
    JS_SetContextOpaque(st->context, st.get());

    std::pair<std::string, std::string> lists;
    try {
        const auto table = host_function_table();
        st->hosts.assign(table.begin(), table.end());
        // Extra functions follow the table, so one with the same name as a table row takes its
        // place.
        st->hosts.insert(st->hosts.end(), options.extra_host_functions.begin(), options.extra_host_functions.end());
        // Ends with the try block, so reading the lists below is not timed.
        LoadBudget budget(*st);
        auto installed = install_page_script(*st, text);
        if (!installed) return make_error(installed.error());
        lists = std::move(*installed);
    } catch (...) {
        return make_error(std::string(kHelperFailed));
    }

    auto pages = read_page_list(lists.first);
    if (!pages) return make_error("the page list: " + pages.error());
    auto switches = read_switch_list(lists.second);
    if (!switches) return make_error("the switches: " + switches.error());

    JSValue global = JS_GetGlobalObject(st->context);
    // Looked up once, after the script has run; later changes to the global do not affect the
    // function held here. The state owns the reference and its destructor frees it.
    st->call_entry = JS_GetPropertyStr(st->context, global, "__call");
    JS_FreeValue(st->context, global);
    return PageScript(std::move(st), std::move(*pages), std::move(*switches));
}

// The script must outlive this object, and the page call must run on the same thread while it
// lives. Two must not overlap on one thread, because closing the inner one clears the outer one's
// deadline and call.
OpenCall::OpenCall(PageScript& script, std::optional<PageCall> call) : state_(script.state()) {
    open_budget(state_, std::move(call), kCallJsBudgetUs);
}

OpenCall::~OpenCall() { close_budget(state_); }

Result<std::string> js_call_page_function(PageScript& script, std::string_view page_id, std::string_view hook,
                                          std::string_view arg_json) {
    PageScriptState& st = script.state();
    JSContext* ctx = st.context;
    try {
        st.memory_refused = false;
        std::array<JSValue, 3> args = {JS_NewStringLen(ctx, page_id.data(), page_id.size()),
                                       JS_NewStringLen(ctx, hook.data(), hook.size()),
                                       JS_NewStringLen(ctx, arg_json.data(), arg_json.size())};
        // Starts as an exception so that a string that could not be made takes the same error path
        // as a failed call.
        JSValue r = JS_EXCEPTION;
        if (!JS_IsException(args[0]) && !JS_IsException(args[1]) && !JS_IsException(args[2]))
            r = JS_Call(ctx, st.call_entry, JS_UNDEFINED, 3, args.data());
        // JS_Call only borrows its arguments, so they are freed here in either case; freeing an
        // exception value does nothing.
        for (JSValue a : args) JS_FreeValue(ctx, a);
        if (page_call_context().helper_failed) {
            if (JS_IsException(r)) JS_FreeValue(ctx, JS_GetException(ctx));
            JS_FreeValue(ctx, r);
            return make_error(std::string(kHelperFailed));
        }
        if (JS_IsException(r)) return make_error(js_error_text(ctx));
        std::optional<std::string> text = value_text(ctx, r);
        JS_FreeValue(ctx, r);
        if (!text) return make_error(std::string(kHelperFailed));
        return std::move(*text);
    } catch (...) {
        return make_error(std::string(kHelperFailed));
    }
}

bool js_eval_bool(PageScript& script, std::string_view expression) {
    PageScriptState& st = script.state();
    try {
        const std::string source(expression);
        JSValue v = JS_Eval(st.context, source.c_str(), source.size(), "<expression>", kEvalFlags);
        if (JS_IsException(v)) {
            JS_FreeValue(st.context, JS_GetException(st.context));
            return false;
        }
        // Only a real boolean true counts: `1` or `"yes"` answers false, as does an expression
        // that throws.
        const bool answer = JS_IsBool(v) && JS_ToBool(st.context, v) == 1;
        JS_FreeValue(st.context, v);
        // The flag is not cleared here, so a helper failure since the last open_budget also
        // answers false.
        return answer && !page_call_context().helper_failed;
    } catch (...) {
        return false;
    }
}

}  // namespace quorin
