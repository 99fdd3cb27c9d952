#pragma once
// Where asynchronous commands run: a few runtime threads for their short steps
// (arguments, checks, copies, answers) and a larger blocking pool for their
// slow work, so that no call waits for another and the loop thread only starts
// tasks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/commands/command_table.h"
#include "core/base/thread_pool.h"

namespace quorin {

class CommandRuntime {
public:
    CommandRuntime(size_t runtime_threads, size_t blocking_threads);

    // Runs task on a runtime thread.
    void spawn(std::function<void()> task);
    // Runs work on the blocking pool, then done with its outcome on a runtime
    // thread; no runtime thread waits meanwhile. A work that throws gives the
    // failure "task <n> panicked with message \"<what>\"" ("task <n> panicked"
    // for an exception that carries no message).
    void run_blocking(BlockingWork work, std::function<void(Outcome)> done);

private:
    std::unique_ptr<ThreadPool> runtime_;
    std::unique_ptr<ThreadPool> blocking_;
    std::atomic<uint64_t> next_work_{1};
};

// The process's runtime, made at first use and never torn down (its threads
// may still be in a work when the process exits).
CommandRuntime& command_runtime();

}  // namespace quorin
