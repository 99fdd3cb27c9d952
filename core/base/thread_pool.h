#pragma once
// Fixed-size pool of worker threads with an unbounded queue. A task that
// throws is caught; the worker goes on.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorin {

class ThreadPool {
public:
    // name shows in diagnostics when a task throws.
    ThreadPool(size_t threads, std::string name);
    ~ThreadPool();  // finishes queued tasks, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> task);
    size_t size() const { return workers_.size(); }
    size_t pending() const;

private:
    void run();

    std::string name_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// Starts a detached worker that lives as long as the process; any exception
// of the body is caught and reported, never ending the process. False (and a
// diagnostics line) when the system refuses the thread.
bool spawn_worker(std::string name, std::function<void()> body, size_t stack_bytes = 0);

// The body of a worker whose subsystem is not in yet: it holds its handles and
// waits for the life of the process without using the CPU.
[[noreturn]] void idle_for_life();

}  // namespace quorin
