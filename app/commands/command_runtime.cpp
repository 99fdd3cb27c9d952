#include "app/commands/command_runtime.h"

#include <exception>
#include <string>

namespace quorin {

namespace {

// Sized for works that wait on the network or a console for minutes: they
// must not keep every other call waiting for a free thread.
constexpr size_t kRuntimeThreads = 4;
constexpr size_t kBlockingThreads = 64;

}  // namespace

CommandRuntime::CommandRuntime(size_t runtime_threads, size_t blocking_threads)
    : runtime_(std::make_unique<ThreadPool>(runtime_threads, "command-runtime")),
      blocking_(std::make_unique<ThreadPool>(blocking_threads, "command-blocking")) {}

void CommandRuntime::spawn(std::function<void()> task) { runtime_->post(std::move(task)); }

void CommandRuntime::run_blocking(BlockingWork work, std::function<void(Outcome)> done) {
    const uint64_t n = next_work_.fetch_add(1);
    blocking_->post([this, n, work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = std::make_shared<Outcome>(make_error("task " + std::to_string(n) + " panicked"));
        try {
            *outcome = work();
        } catch (const std::exception& e) {
            *outcome = make_error("task " + std::to_string(n) + " panicked with message \"" + e.what() + "\"");
        } catch (...) {
            // the outcome already says so
        }
        runtime_->post([outcome, done = std::move(done)] { done(std::move(*outcome)); });
    });
}

CommandRuntime& command_runtime() {
    static CommandRuntime* runtime = new CommandRuntime(kRuntimeThreads, kBlockingThreads);
    return *runtime;
}

}  // namespace quorin
