/*
 * Passes the newest accepted request to a worker that downloads the voices missing from the cache.
 * Requests and worker meet in one pending slot under the mutex, while the generation count is
 * atomic, so a running fetch can ask without the lock whether it is outdated.
 */
#include "app/dub/dub_ahead.h"

#include <exception>

#include "core/base/diag.h"
#include "core/base/unicode.h"

namespace quorin {

bool DubAheadQueue::request(std::string_view token, std::string_view key, std::filesystem::path data_folder) {
    std::string trimmed = trim(token);
    if (!is_dub_key(key) || trimmed.empty()) return false;
    {
        std::lock_guard lock(m_);
        // Counting up under the lock gives two simultaneous requests different numbers.
        DubAheadRequest r{std::move(trimmed), std::string(key), std::move(data_folder), generation_.load() + 1};
        generation_.store(r.generation);
        pending_ = std::move(r);
    }
    cv_.notify_all();
    return true;
}

std::optional<DubAheadRequest> DubAheadQueue::take() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return closed_ || pending_.has_value(); });
    if (closed_) return std::nullopt;
    std::optional<DubAheadRequest> r = std::move(pending_);
    // A moved-from optional still holds a value; without the reset the next take would return at
    // once with an emptied request.
    pending_.reset();
    return r;
}

void DubAheadQueue::close() {
    {
        std::lock_guard lock(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

size_t fetch_dub_ahead(const DubAheadQueue& queue, const DubService& service, const DubAheadRequest& request) {
    size_t fetched = 0;
    if (queue.superseded(request.generation)) return 0;
    for (const std::string& key : next_dub_keys(service, request.token, request.key)) {
        if (queue.superseded(request.generation)) break;
        std::error_code ec;
        // If the check itself fails, exists answers false and the download is tried.
        if (std::filesystem::exists(dub_cache_path(request.data_folder, key), ec)) continue;
        if (download_dub_audio(service, request.data_folder, key)) ++fetched;
    }
    if (fetched > 0) dub_cache_scan(request.data_folder);
    return fetched;
}

void run_dub_ahead_worker(std::shared_ptr<DubAheadQueue> queue, DubService service) {
    while (std::optional<DubAheadRequest> request = queue->take()) {
        // One request's trouble never ends the worker the later ones need.
        try {
            (void)fetch_dub_ahead(*queue, service, *request);
        } catch (const std::exception& e) {
            diag_line("dub", e.what());
        }
    }
}

}  // namespace quorin
