/*
 * Runs posted tasks on a fixed set of threads, and starts detached threads on their own. post()
 * appends to q_ under m_ and wakes one worker; the workers loop in run(), taking from the front,
 * so tasks start in posting order but may finish in another. The destructor raises stop_, and the
 * workers leave once the queue is empty. spawn_worker() shares none of this state.
 */
#include "core/base/thread_pool.h"

#include <pthread.h>

#include <exception>
#include <memory>

#include "core/base/diag.h"

namespace quorin {

ThreadPool::ThreadPool(size_t threads, std::string name) : name_(std::move(name)) {
    // With no thread, nothing would take tasks from the queue.
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_);
        // Set under m_, so a worker that has just found nothing to do cannot miss the wake-up
        // before it sleeps.
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_);
        q_.push_back(std::move(task));
    }
    cv_.notify_one();
}

size_t ThreadPool::pending() const {
    std::lock_guard lock(m_);
    return q_.size();
}

void ThreadPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
            // Tests the queue and not stop_, so that tasks still queued at destruction run first.
            if (q_.empty()) return;
            task = std::move(q_.front());
            q_.pop_front();
        }
        // The lock is released by now, so a task may itself call post().
        try {
            task();
        } catch (const std::exception& e) {
            diag_line(name_, std::string("task failed: ") + e.what());
        } catch (...) {
            diag_line(name_, "task failed");
        }
    }
}

namespace {

struct WorkerStart {
    std::string name;
    std::function<void()> body;
};

void* worker_main(void* arg) {
    std::unique_ptr<WorkerStart> w(static_cast<WorkerStart*>(arg));
    pthread_setname_np(pthread_self(), w->name.substr(0, 15).c_str());  // the kernel's limit
    try {
        w->body();
    } catch (const std::exception& e) {
        diag_line(w->name, std::string("worker stopped: ") + e.what());
    } catch (...) {
        diag_line(w->name, "worker stopped");
    }
    return nullptr;
}

}  // namespace

bool spawn_worker(std::string name, std::function<void()> body, size_t stack_bytes) {
    // The name is copied because the failure line below still needs it; worker_main() frees start
    // once the thread exists.
    auto* start = new WorkerStart{name, std::move(body)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_bytes > 0) pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t t;
    int rc = pthread_create(&t, &attr, worker_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        diag_line(name, "cannot start worker thread");
        return false;
    }
    return true;
}

void idle_for_life() {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    for (;;) cv.wait(lock);
}

}  // namespace quorin
