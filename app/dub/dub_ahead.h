#pragma once
// Fetching ahead the voices of the lines likely to follow the one just voiced.
// One worker serves every request: a newer request replaces one that has not
// started yet and stops the one under way before its next download, so at most
// one list is fetched at a time however fast the lines come.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/dub/dub_voice.h"

namespace quorin {

struct DubAheadRequest {
    std::string token;  // trimmed
    std::string key;
    std::filesystem::path data_folder;
    uint64_t generation = 0;  // the count of accepted requests when this one came
};

class DubAheadQueue {
public:
    // Accepted when `key` is 40 hex digits and the trimmed token is not empty;
    // a refused request changes nothing.
    bool request(std::string_view token, std::string_view key, std::filesystem::path data_folder);
    // Requests accepted so far.
    uint64_t generation() const { return generation_.load(); }
    // A newer request came after the one of `generation`.
    bool superseded(uint64_t generation) const { return generation_.load() != generation; }

    // The worker's side: waits for the newest request not yet taken; nothing once closed.
    std::optional<DubAheadRequest> take();
    // Ends the worker's wait for good (tests).
    void close();

private:
    std::atomic<uint64_t> generation_{0};
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<DubAheadRequest> pending_;
    bool closed_ = false;
};

// One request: the service's next keys, each voice not cached yet downloaded
// until a newer request comes; the cache trimmed when something came. Answers
// how many voices were downloaded.
size_t fetch_dub_ahead(const DubAheadQueue& queue, const DubService& service, const DubAheadRequest& request);

// The worker's body: serves the queue until it is closed (never, in the program).
void run_dub_ahead_worker(std::shared_ptr<DubAheadQueue> queue, DubService service);

}  // namespace quorin
