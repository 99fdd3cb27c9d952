#pragma once
// The lines the offline pack lacked: collected from the translator thread,
// kept in velkor-offline-seen.json, and sent to the maker's server in batches
// by the upload thread; accepted lines leave the list.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/http_client.h"

namespace quorin {

inline constexpr size_t kOfflineSeenMax = 5000;
inline constexpr size_t kOfflineSeenBatch = 500;
inline constexpr std::string_view kOfflineSeenFile = "velkor-offline-seen.json";

class OfflineSeenList {
public:
    // A trimmed line of 2 to 400 characters, once; the oldest go past 5000.
    void record(std::string_view line);
    // The first call loads the file (lines recorded before it follow the
    // file's); every call writes the list when it changed.
    void load(const std::filesystem::path& data_dir);
    // Sends batches of 500 until the list is empty or a batch is not taken
    // (HTTP 200); nothing without a token.
    void upload(const std::filesystem::path& data_dir, const std::string& token, HttpClient& client,
                const std::string& server_base);

    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool dirty_ = false;
    std::atomic<bool> loaded_{false};
};

// The process's list, and the translator's hook into it.
OfflineSeenList& offline_seen_list();
void record_offline_seen(std::string_view line);

// The upload thread: a pass every 60 s; passes 1, 11, 21... upload, the others
// only keep the file up to date.
struct OfflineSeenLoop {
    OfflineSeenList& list;
    std::filesystem::path data_dir;
    std::function<std::string()> token;        // the account token, copied under the settings lock
    std::function<std::string()> server_base;  // the web-app host of the moment
    Clock* clock = &system_clock();
    uint64_t passes = 0;

    void pass(HttpClient& client);
};

}  // namespace quorin
