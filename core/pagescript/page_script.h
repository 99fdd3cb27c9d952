#pragma once
// One loaded page script: a JavaScript runtime of its own (32 MiB of memory,
// 512 KiB of stack) in which the host functions, the prelude (the page API:
// `pages`, `qa`, the frame object) and the script ran, with the pages and
// switches it declared. Made, used and dropped on one thread.
//
// Budgets: a load may run 2 s of JavaScript, a call 250 ms; host-function time
// does not count, and neither may run past 5 s in all. A script past its
// budget stops with "script error: interrupted".
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/pagescript/call_context.h"
#include "core/pagescript/host_function.h"
#include "core/pagescript/page_records.h"

namespace quorin {

struct PageScriptState;

inline constexpr size_t kScriptMemoryLimit = 32u << 20;
inline constexpr size_t kScriptStackLimit = 512u << 10;
inline constexpr Clock::Duration kHardDeadline = std::chrono::seconds(5);
inline constexpr uint64_t kLoadJsBudgetUs = 2'000'000;
inline constexpr uint64_t kCallJsBudgetUs = 250'000;

struct PageScriptOptions {
    Clock* clock = nullptr;  // null: the system clock
    // Registered after the program's own host functions.
    std::vector<HostFunction> extra_host_functions;
};

class PageScript {
public:
    PageScript(std::unique_ptr<PageScriptState> state, std::vector<PageInfo> pages, std::vector<OptionInfo> switches);
    PageScript(PageScript&&) noexcept;
    PageScript& operator=(PageScript&&) noexcept;
    ~PageScript();

    const std::vector<PageInfo>& pages() const { return pages_; }
    const std::vector<OptionInfo>& switches() const { return switches_; }
    // "built in, version N" or "downloaded, version N"; empty when loaded from a text.
    const std::string& source() const { return source_; }
    void set_source(std::string source) { source_ = std::move(source); }
    // The script's "// pages-version:" number; 0 when loaded from a text without one.
    uint32_t version() const { return version_; }
    void set_version(uint32_t version) { version_ = version; }
    PageScriptState& state() { return *state_; }

private:
    std::unique_ptr<PageScriptState> state_;
    std::vector<PageInfo> pages_;
    std::vector<OptionInfo> switches_;
    std::string source_;
    uint32_t version_ = 0;
};

// Makes the runtime, registers the host functions, runs the prelude and the
// script (global code, strict mode) and reads the two lists it declared.
// Errors: "script error: …" for what the script threw or a budget stop,
// "an app helper failed" for a failure inside the program, "the page list: …"
// and "the switches: …" for lists that do not read.
Result<PageScript> load_page_script_text(std::string_view text, const PageScriptOptions& options = {});

// Opens a call for its lifetime (host time 0, hard deadline in 5 s, 250 ms of
// JavaScript) and closes it whatever happens. With a call, the host functions
// see its frame and recogniser; without, they see none.
class OpenCall {
public:
    OpenCall(PageScript& script, std::optional<PageCall> call);
    ~OpenCall();
    OpenCall(const OpenCall&) = delete;
    OpenCall& operator=(const OpenCall&) = delete;

private:
    PageScriptState& state_;
};

// Inside an open call: the answer text of the prelude's __call for the page's
// hook, the argument passed as its compact JSON text.
Result<std::string> js_call_page_function(PageScript& script, std::string_view page_id, std::string_view hook,
                                          std::string_view arg_json);
// Inside an open call: a JavaScript expression as strict global code; false for
// any failure and for a value that is not a boolean.
bool js_eval_bool(PageScript& script, std::string_view expression);

}  // namespace quorin
