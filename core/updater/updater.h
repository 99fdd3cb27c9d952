#pragma once
// The program's own update: the maker's manifest names a newer version, its
// executable is downloaded and accepted only with the maker's signature over
// (system, version, SHA-256 of the bytes), kept ready in the update folder
// with the manifest's signature beside it, checked again when it is installed,
// and swapped in for the running executable by renames.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/clock.h"
#include "core/base/endpoints.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/base/signed_download.h"

namespace quorin {

namespace fs = std::filesystem;

// One offered update. url, mirror and sig never leave the program.
struct UpdateInfo {
    std::string version;  // as in the manifest
    std::string notes;    // the manifest's, at most 2000 characters
    std::string page;     // the primary web-app host + "/"
    std::string url;
    std::string mirror;  // empty when the manifest has none
    std::string sig;     // base64 Ed25519 signature of the update message
    bool app_bundle = false;
};

struct VersionNumbers {
    uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const VersionNumbers&) const = default;
};
// "1.2.3", also with white space around, leading "v"s or "+" signs on the
// numbers; anything but exactly three decimal parts is no version.
std::optional<VersionNumbers> parse_version(std::string_view text);
// This build's version.
VersionNumbers running_version();

// The system the signature names: "velkor-pc-linux-" and the processor ("x64", "arm64").
std::string update_system_text();

// Where the updater goes.
struct UpdateSite {
    std::string download_host;                 // the manifest is download_host + "/velkor/dl/pc.json"
    std::function<std::string()> server_base;  // the web-app host in use: the manifest's fallback
    std::string primary, second;               // the two web-app hosts (a mirror on one is tried on the other)
    std::string public_key{kReleasePublicKey};
};
// From the table's "velkor_download", "velkor_webapp" and "velkor_webapp_fallback";
// the base is the table's primary web-app host.
UpdateSite update_site(const Endpoints& table);
// The process-wide table with the host choice as base.
UpdateSite live_update_site();

// Nothing when nothing newer is offered (404, a manifest without a newer
// version, url or sig); a failure when no manifest could be read.
Result<std::optional<UpdateInfo>> check_update_manifest(const UpdateSite& site, const Clock& clock = system_clock());

// Reads the manifest body itself (for check_update_manifest and tests).
std::optional<UpdateInfo> update_from_manifest(const Json& manifest, const UpdateSite& site);

// The download in progress, process-wide.
struct UpdateProgressView {
    bool busy = false;
    std::string version;
    uint64_t got = 0, total = 0;
};
UpdateProgressView update_progress();
// {"busy", "version", "got", "total"}.
OrderedJson update_progress_json();

inline constexpr std::string_view kUpdateRefusedText =
    "the downloaded update is not signed by Velkor for this version and system";

// The verified bytes of the offered executable: url, then the mirror, then
// the mirror on the second web-app host.
Result<std::string> download_and_verify_update(const UpdateInfo& info, const UpdateSite& site);

// A verified download lying in the data folder's "update" folder.
struct ReadyUpdate {
    std::string version;  // the signed version of its manifest
    fs::path path;
    VersionNumbers numbers;
};
fs::path update_folder(const fs::path& data_folder);
// The newest ready file above the running version whose kept signature still
// verifies over its bytes; nothing when there is none. Never fails.
std::optional<ReadyUpdate> find_ready_update(const fs::path& data_folder, const UpdateSite& site);

// Downloads the offered version into the update folder unless it is ready
// there, one download of the process at a time; removes every other file of
// the folder afterwards. The path of the ready file.
Result<fs::path> download_pending_update(const UpdateInfo& info, const fs::path& data_folder, const UpdateSite& site);

// Moves the running executable aside (exe + ".old") and the new bytes into
// its place, with the old file's permissions. The failures name the step:
// "write the new version: ", "move the old version aside: ", "put the new
// version in place: " followed by the system's text; after a failed last
// step the old executable is back under its name.
using FileRename = std::function<void(const fs::path& from, const fs::path& to, std::error_code& ec)>;
Status replace_running_exe(const fs::path& exe, std::string_view bytes, const FileRename& rename = {});
fs::path old_exe_path(const fs::path& exe);
fs::path new_exe_path(const fs::path& exe);
// What an earlier swap left beside the executable; failures are ignored.
void remove_update_leftovers(const fs::path& exe);

// Installs a ready file after checking its signature again; removes it then.
Result<fs::path> install_update_file(const fs::path& ready, const fs::path& exe, const UpdateSite& site,
                                     const FileRename& rename = {});
// Downloads, verifies and installs the offered version; nothing is kept.
Result<fs::path> install_update_now(const UpdateInfo& info, const fs::path& exe, const UpdateSite& site);

// The marker "update-checked": the last check's time, a space, the newer version it saw or nothing.
struct UpdateMarker {
    uint64_t checked = 0;
    std::string seen;
};
UpdateMarker read_update_marker(const fs::path& data_folder);
void write_update_marker(const fs::path& data_folder, uint64_t now, std::string_view seen);
// A check is due every 12 hours, or at once when the last check saw a newer
// version that is not ready (ready_found: find_ready_update found something).
bool update_check_due(const UpdateMarker& marker, int64_t now_secs, bool ready_found);

}  // namespace quorin
