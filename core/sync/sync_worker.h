#pragma once
// The sync worker: keeps the current game's list, layout record, page script,
// translation packs and shared translations up to date from the servers, and
// restores them from the disk cache whenever the game or the target language
// changes. One pass of the loop at a time, over an injected clock.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/base/clock.h"
#include "core/base/data_paths.h"
#include "core/base/guarded.h"
#include "core/base/http_client.h"
#include "core/config/config.h"
#include "core/events/emit_event.h"
#include "core/memory/memory.h"
#include "core/sync/layout_update.h"
#include "core/sync/packs.h"

namespace quorin {

// Set by velkor_pack_now; the worker takes it and makes its full refresh due.
std::atomic<bool>& pack_check_requested();

struct SyncLinks {
    Clock* clock = &system_clock();
    std::string sync_default_base;               // when the settings' server_url is empty
    std::function<std::string()> pack_base;      // the web-app host of the moment
    std::function<void()> host_probe;
    std::function<void()> account_check;
    std::string script_key;                      // the public key page scripts are checked with
    EmitEvent emit;                              // "pages"
    ConfigAnnounce announce;                     // "config"
    std::atomic<bool>* pack_now = &pack_check_requested();
    PackStatus* status = &pack_status();
};

// One GET with If-None-Match when a tag is given: the body and its tag
// (W/ and quotes removed), or none for anything but a whole 2xx reply with a
// plain ETag.
std::optional<std::pair<std::string, std::string>> conditional_get(HttpClient& client, const std::string& url,
                                                                   const std::optional<std::string>& tag);

// The settings' server_url trimmed (the default when empty), without trailing "/".
std::string sync_base_url(const std::string& server_url, const std::string& fallback);

inline constexpr std::string_view kSignInForPackText = "برای دانلود بسته اول با حساب ولکور وارد شوید.";

class SyncWorker {
public:
    SyncWorker(Guarded<Config>& config, Guarded<TranslationMemory>& memory, DataPaths paths, SyncLinks links);

    // Removes the old line logs and takes the token in force; the first refresh is due now.
    void start();
    // One pass of the loop, its sleeps included.
    void pass();
    [[noreturn]] void run();

private:
    void restore_from_cache();
    void full_refresh(const Config& c, const std::string& game);
    void install_packs(const std::string& game);
    // False when the record's page script could not be installed (a write failed).
    bool apply_layout(const std::string& game, const Json& record, uint32_t version, const std::string& lang);

    Guarded<Config>& config_;
    Guarded<TranslationMemory>& memory_;
    DataPaths paths_;
    SyncLinks links_;
    HttpClient client_;
    Clock::TimePoint due_{};
    std::string token_;
    std::string last_game_;
    std::string last_lang_;
    bool first_pass_ = true;
};

}  // namespace quorin
