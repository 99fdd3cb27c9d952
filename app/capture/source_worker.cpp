/*
 * Runs a worker body on its own thread and lets the owner stop it within a time limit. Both sides
 * talk through WorkerControl, whose stop and finished flags share one mutex and condition
 * variable. The thread holds its own reference to the control, so a detached worker can still use
 * it after the owner is gone.
 */
#include "app/capture/source_worker.h"

#include <pthread.h>

#include <exception>

#include "core/base/diag.h"

namespace quorin {

bool stop_source_worker(SourceWorker& worker, std::chrono::milliseconds limit) {
    worker.request_stop();
    return worker.join_for(limit);
}

void WorkerControl::request_stop() {
    {
        // The flag is atomic, yet set under the mutex: otherwise a waiter between its check and
        // its sleep could miss the notify.
        std::lock_guard lock(m_);
        stop_.store(true);
    }
    cv_.notify_all();
}

bool WorkerControl::wait_for_stop(std::chrono::nanoseconds d) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, d, [&] { return stop_.load(); });
}

bool WorkerControl::finished() const {
    std::lock_guard lock(m_);
    return finished_;
}

void WorkerControl::mark_finished() {
    {
        std::lock_guard lock(m_);
        finished_ = true;
    }
    cv_.notify_all();
}

bool WorkerControl::wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return finished_; });
}

WorkerThread::WorkerThread(std::string name, std::function<void(WorkerControl&)> body)
    : control_(std::make_shared<WorkerControl>()) {
    thread_ = std::thread([control = control_, name = std::move(name), body = std::move(body)] {
        // Linux keeps 15 bytes of a thread name.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        try {
            body(*control);
        } catch (const std::exception& e) {
            diag_line("capture", "worker " + name + " failed: " + e.what());
        } catch (...) {
            diag_line("capture", "worker " + name + " failed");
        }
        // Reached after a caught exception too; without it join_for would wait out its whole
        // limit.
        control->mark_finished();
    });
}

WorkerThread::~WorkerThread() {
    if (thread_.joinable()) {
        // Finished is marked as the thread's last step, so this join is short.
        if (control_->finished()) thread_.join();
        else thread_.detach();
    }
}

bool WorkerThread::join_for(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    if (!control_->wait_finished(limit)) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

}  // namespace quorin
