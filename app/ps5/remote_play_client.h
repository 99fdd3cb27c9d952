#pragma once
// The remote-play client kept installed in the data folder: where it lies,
// the command that starts it, its signed download and the background check
// that keeps it in step with the download manifest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "app/capture/display.h"
#include "app/ps5/client_process.h"
#include "app/state/platform_layers.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin {

class HttpClient;

inline constexpr const char* kClientProgramName = "chiaki.exe";
// The name the archive's signature covers.
inline constexpr std::string_view kClientArchiveName = "velkor-chiaki-windows-x64.zip";
// A larger announced or delivered archive is refused.
inline constexpr uint64_t kMaxClientArchiveBytes = 512ull << 20;

// Where the manifest and archive come from and what checks them.
struct ClientDownloadSite {
    std::string download_base;                 // the maker's download host
    std::function<std::string()> server_base;  // the web-app host in use now
    std::string public_key;                    // base64 Ed25519 key of the releases
    uint64_t max_archive_bytes = kMaxClientArchiveBytes;
    Clock* clock = &system_clock();
};
// The program's own: the endpoints table and the built-in release key.
ClientDownloadSite client_download_site();

using ProgressCallback = std::function<void(uint32_t percent)>;

// A\chiaki\<program>, else the first entry E of A\chiaki with E\<program>,
// else A\chiaki\<program> although it does not exist.
std::filesystem::path find_remote_play_client(const std::filesystem::path& data_folder);
// The client without arguments, or the "not installed" text.
Result<ClientCommand> remote_play_client_command(const std::filesystem::path& data_folder);
bool find_client_in_unpacked_tree(const std::filesystem::path& folder);

Result<Json> fetch_remote_play_manifest(HttpClient& client, const ClientDownloadSite& site);
// Downloads, checks the signature over the whole body, unpacks and swaps the
// new client in. Nothing is written before the signature verified. One
// installation (or pairing) at a time.
Status install_remote_play_client(const std::filesystem::path& data_folder, const ProgressCallback& progress,
                                  const ClientDownloadSite& site);
// Updates an installed client when the manifest names another version and no
// client window is open; never installs one that is not there.
void check_remote_play_client(const std::filesystem::path& data_folder, const ClientDownloadSite& site,
                              const std::function<bool()>& client_window_open);

// The thread body: a check 60 s after start, then every 12 hours.
void run_remote_play_client_check(DisplayOpener open_display);

// Installations and pairings both change or run the installed client.
std::mutex& client_work_mutex();

}  // namespace quorin
