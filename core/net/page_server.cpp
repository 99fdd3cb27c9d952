/*
 * Runs admitted connections on threads that are started on demand, and gives those connections
 * their request check and page-file reply. admit counts a connection against the caller's limit,
 * queues it as a job, then wakes or starts a worker; run_worker takes jobs from the front and
 * serves them with the mutex free. The queue, the counters and the stop flag live in Shared under
 * that mutex. Workers co-own Shared, so it outlasts the ConnectionWorkers object, whose destructor
 * does not join them.
 */
#include "core/net/page_server.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "core/base/diag.h"
#include "core/base/thread_pool.h"
#include "core/base/ui_assets.h"

namespace quorin {

namespace {

// A connection worker's stack: as much as a snapshot translation on it needs.
constexpr size_t kConnectionStack = 2 * 1024 * 1024;

struct ConnectionJob {
    std::function<void(Socket)> serve;
    Socket connection;
};

}  // namespace

struct ConnectionWorkers::Shared {
    const size_t max_workers;
    const std::string tag;
    std::mutex m;
    std::condition_variable wake;
    std::deque<ConnectionJob> jobs;
    size_t started = 0;
    size_t idle = 0;  // workers waiting for a job
    bool stopping = false;

    Shared(size_t max, std::string t) : max_workers(max), tag(std::move(t)) {}
};

namespace {

void run_worker(const std::shared_ptr<ConnectionWorkers::Shared>& shared) {
    ConnectionWorkers::Shared& w = *shared;
    for (;;) {
        ConnectionJob job;
        {
            std::unique_lock lock(w.m);
            ++w.idle;
            w.wake.wait(lock, [&] { return w.stopping || !w.jobs.empty(); });
            --w.idle;
            // The stop flag alone does not end a worker: jobs still queued are served first.
            if (w.jobs.empty()) {
                --w.started;
                return;
            }
            job = std::move(w.jobs.front());
            w.jobs.pop_front();
        }
        // An exception leaving the loop would end the worker without lowering `started`, and admit
        // would go on counting on it.
        try {
            job.serve(std::move(job.connection));
        } catch (const std::exception& e) {
            debug_line(w.tag, std::string("request failed: ") + e.what());
        } catch (...) {
        }
    }
}

}  // namespace

// With a maximum of zero admit would queue jobs and report success while no worker could ever
// start, hence at least one.
ConnectionWorkers::ConnectionWorkers(size_t max_workers, std::string tag)
    : shared_(std::make_shared<Shared>(max_workers == 0 ? 1 : max_workers, std::move(tag))) {}

ConnectionWorkers::~ConnectionWorkers() {
    {
        std::lock_guard lock(shared_->m);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
}

size_t ConnectionWorkers::started() const {
    std::lock_guard lock(shared_->m);
    return shared_->started;
}

size_t ConnectionWorkers::idle() const {
    std::lock_guard lock(shared_->m);
    return shared_->idle;
}

bool ConnectionWorkers::admit(std::atomic<size_t>& live, size_t limit, Socket connection,
                              std::function<void(Socket)> serve) {
    // fetch_add returns the count before this connection: with a limit of 4, a 3 takes the last
    // place and a 4 is put back.
    if (live.fetch_add(1) >= limit) {
        live.fetch_sub(1);
        return false;  // `connection` closes here, unanswered
    }
    connection.hold_count(live);
    Shared& w = *shared_;
    std::unique_lock lock(w.m);
    w.jobs.push_back(ConnectionJob{std::move(serve), std::move(connection)});
    // Idle is compared with the queue length, not with zero, since a notified worker stays counted
    // as idle until it has the mutex: one idle worker and two queued jobs call for another.
    if (w.idle < w.jobs.size() && w.started < w.max_workers) {
        ++w.started;
        lock.unlock();
        if (spawn_worker(w.tag, [shared = shared_] { run_worker(shared); }, kConnectionStack))
            return true;  // the new worker takes a job without being woken
        lock.lock();
        --w.started;
        if (w.started == 0) {
            // Nobody would ever take it: the job, with the connection, goes.
            ConnectionJob dropped = std::move(w.jobs.back());
            w.jobs.pop_back();
            // Unlocked first, so that `dropped` closes the connection with the mutex free.
            lock.unlock();
            return false;
        }
        // It waits for one of the running workers.
    }
    lock.unlock();
    w.wake.notify_one();
    return true;
}

std::optional<HttpServerRequest> read_admitted_request(Socket& connection, const HttpReadLimits& limits,
                                                       const std::function<bool(std::string_view host)>& host_ok) {
    std::optional<HttpServerRequest> req = read_http_request(connection, limits);
    if (!req) return std::nullopt;
    if (!host_ok(req->host)) {
        send_http_reply(connection, "403 Forbidden", "text/plain", "not allowed");
        return std::nullopt;
    }
    return req;
}

void send_page_asset(Socket& connection, std::string_view name) {
    std::optional<UiAsset> asset = find_ui_asset(name);
    // An unknown name and a file that does not unpack both leave body empty and get the same 404.
    std::optional<std::string> body = asset ? gunzip(asset->gzip, asset->size) : std::nullopt;
    if (!body) {
        send_http_reply(connection, "404 Not Found", "text/plain", "not found");
        return;
    }
    send_http_reply(connection, "200 OK", asset->mime, *body);
}

}  // namespace quorin
