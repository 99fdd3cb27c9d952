#include "core/net/page_server.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <string>

#include "core/base/diag.h"
#include "core/base/ui_assets.h"

namespace quorin {

namespace {

// A connection thread's stack: as much as a snapshot translation on it needs,
// and small enough that the C library keeps the stacks of a full budget of
// connections for reuse instead of mapping and unmapping one per request.
constexpr size_t kConnectionStack = 2 * 1024 * 1024;

struct ConnectionJob {
    std::atomic<size_t>* live;
    std::function<void(Socket)> serve;
    Socket connection;
    std::string tag;
};

void* run_connection(void* arg) {
    std::unique_ptr<ConnectionJob> job(static_cast<ConnectionJob*>(arg));
    try {
        job->serve(std::move(job->connection));
    } catch (const std::exception& e) {
        debug_line(job->tag, std::string("request failed: ") + e.what());
    } catch (...) {
    }
    std::atomic<size_t>* live = job->live;
    job.reset();
    live->fetch_sub(1);
    return nullptr;
}

}  // namespace

bool start_connection_thread(std::atomic<size_t>& live, size_t limit, Socket connection,
                             std::function<void(Socket)> serve, std::string_view tag) {
    if (live.fetch_add(1) >= limit) {
        live.fetch_sub(1);
        return false;  // `connection` closes here, unanswered
    }
    auto job = std::make_unique<ConnectionJob>(ConnectionJob{&live, std::move(serve), std::move(connection), std::string(tag)});
    pthread_attr_t attr;
    pthread_t thread;
    int rc = ::pthread_attr_init(&attr);
    if (rc == 0) {
        (void)::pthread_attr_setstacksize(&attr, kConnectionStack);
        (void)::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        rc = ::pthread_create(&thread, &attr, run_connection, job.get());
        ::pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        live.fetch_sub(1);
        return false;  // the job, with the connection, goes here
    }
    (void)job.release();  // the thread owns it now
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
    std::optional<std::string> body = asset ? gunzip(asset->gzip, asset->size) : std::nullopt;
    if (!body) {
        send_http_reply(connection, "404 Not Found", "text/plain", "not found");
        return;
    }
    send_http_reply(connection, "200 OK", asset->mime, *body);
}

}  // namespace quorin
