#pragma once
// Translation packs of the signed-in account: download with the stored ETag,
// the pack files in the data folder, their lines for the translation memory,
// and the one-time import of a shared translations file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/http_client.h"
#include "core/memory/memory.h"

namespace quorin {

// The pack download's figures, written by the sync worker and read one by one
// without a lock by velkor_offline_status.
struct PackStatus {
    std::atomic<uint64_t> checked{0};  // Unix seconds of the latest reply of the pack route
    std::atomic<uint64_t> lines{0};    // the latest valid X-Pack-Lines
    std::atomic<bool> busy{false};     // a pack body is being received
    std::atomic<uint64_t> got{0};
    std::atomic<uint64_t> total{0};     // Content-Length, 0 when none came
    std::atomic<uint32_t> version{0};   // the application's pack version of the latest install
};
PackStatus& pack_status();

// A pack body, as sent and after gzip decoding, is at most this big.
inline constexpr uint64_t kMaxPackBytes = 256ull << 20;

inline constexpr std::string_view kPackNoReplyText = "سرور ولکور جواب نداد (اینترنت یا فیلترشکن را بررسی کنید): ";
inline constexpr std::string_view kPackRefusedText =
    "ورود شما دیگر معتبر نیست؛ برنامه خودش از حساب خارج میشود، دوباره «ورود با حساب ولکور» را بزنید.";
inline constexpr std::string_view kPackNotGivenText =
    "سرور ولکور الان بسته را نداد؛ چند دقیقه بعد «دانلود دوبارهٔ بسته» را بزنید.";
inline constexpr std::string_view kPackCutShortText =
    "دانلود بسته نیمهکاره ماند (اینترنت قطع شد یا کند بود)؛ «دانلود دوبارهٔ بسته» را بزنید.";
inline constexpr std::string_view kPackDamagedText = "فایل بسته خراب رسید؛ «دانلود دوبارهٔ بسته» را بزنید.";
inline constexpr std::string_view kPackNotSavedText = "بسته روی دیسک ذخیره نشد (جای خالی درایو C را بررسی کنید): ";

// What a pack download reaches beyond its HTTP client.
struct PackLinks {
    Clock* clock = &system_clock();
    std::function<void()> host_probe;     // the web-app host did not answer well
    std::function<void()> account_check;  // the service refused the token
    PackStatus* status = &pack_status();
    uint64_t max_bytes = kMaxPackBytes;  // sent and decoded
};

std::string pack_file_name(std::string_view game, bool app_part);  // "velkor-pack[-qa]-<game>.bin"
std::string pack_etag_key(std::string_view game, bool app_part);   // "velkor-pack[-qa]/<game>"

// One pack: GET with the stored tag (only while the file is there), the body
// gzip-decoded and checked as a pack document, then written atomically. True
// when a new file was written; failures set the sync status and keep the old
// file and tag. `versions` is the caller's sync state, saved by the caller.
bool download_pack(HttpClient& client, std::string url, const std::filesystem::path& file,
                   const std::string& etag_key, std::map<std::string, std::string>& versions,
                   const PackLinks& links = {});

// The application's pack version: the digits right after the first "qa-all-v"
// within the first 80 bytes, 0 without them or on overflow.
uint32_t app_pack_version(std::string_view file_head);

// The game's two pack files merged (the main pack's line replaces the
// application part's line of the same key in its place). Carries older ".json"
// files over first and records the application part's version.
std::vector<Entry> install_pack_file(const std::filesystem::path& data_dir, std::string_view game,
                                     PackStatus& status = pack_status());

std::string shared_pack_name(std::string_view game, std::string_view lang);  // "shared-<game>-<lang>.bin"
// The entries of the shared translations file; none when it is missing,
// unreadable or not gzip text.
std::optional<std::vector<Entry>> load_shared_pack(const std::filesystem::path& data_dir, std::string_view game,
                                                   std::string_view lang);
// The same for the command-line tools; nothing is removed.
std::optional<std::vector<Entry>> sync_once_for_cli(const std::filesystem::path& data_dir, std::string_view game,
                                                    std::string_view lang);

enum class SharedImport { none, imported, kept, damaged };
// Imports the shared translations file once: its entries go into the
// memory's store file of the language (and into the memory when it is that
// language), and only then is the file removed. A file that does not decode is
// renamed "<name>.bad"; one whose entries could not be stored stays for the next try.
SharedImport refresh_shared_pack(Guarded<TranslationMemory>& memory, const std::filesystem::path& data_dir,
                                 std::string_view game, std::string_view lang);

}  // namespace quorin
