#pragma once
// A running picture source as the capture supervisor sees it, and the thread
// helper the capture workers are built on. Stopping is always bounded: a worker
// that does not end in time is left to end by itself, so a stalled source never
// hangs its stopper.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorin {

class SourceWorker {
public:
    virtual ~SourceWorker() = default;
    // Its (frame) thread has not finished.
    virtual bool alive() const = 0;
    // Never blocks.
    virtual void request_stop() = 0;
    // Waits up to `limit` for its threads to end and joins them; false when they are
    // still running (they are then left to end by themselves).
    virtual bool join_for(std::chrono::milliseconds limit) = 0;
};

// request_stop, then join_for; false when the worker did not end in time.
bool stop_source_worker(SourceWorker& worker, std::chrono::milliseconds limit);

// Shared between a worker thread and its owner.
class WorkerControl {
public:
    bool stop_requested() const { return stop_.load(); }
    void request_stop();
    // Waits up to d (real time) for a stop request; true when one came.
    bool wait_for_stop(std::chrono::nanoseconds d);
    bool finished() const;
    void mark_finished();
    bool wait_finished(std::chrono::milliseconds limit);
    const std::atomic<bool>& stop_flag() const { return stop_; }

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
};

// One named thread running body(control); any exception of the body is caught.
class WorkerThread {
public:
    // Throws std::system_error when the system can't make the thread.
    WorkerThread(std::string name, std::function<void(WorkerControl&)> body);
    ~WorkerThread();  // a thread still running is detached
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool alive() const { return !control_->finished(); }
    void request_stop() { control_->request_stop(); }
    bool join_for(std::chrono::milliseconds limit);
    WorkerControl& control() { return *control_; }

private:
    std::shared_ptr<WorkerControl> control_;
    std::thread thread_;
};

}  // namespace quorin
