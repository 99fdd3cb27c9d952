#pragma once
// Spoken Persian voices of the built-in game's subtitle lines. The service
// keeps one voice file per English line, found by a key both sides compute from
// the line; the program keeps the voices it fetched in the cache folder "dub"
// of the application-data folder, fetches them from the download host or the
// web-app host, asks the service to make a missing one, and hands a voice to
// the page whole, as a data address.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/endpoints.h"
#include "core/base/json.h"

namespace quorin {

namespace fs = std::filesystem;

// Typographic dashes, quotes and the no-break space replaced by their plain
// forms; nothing else changes.
std::string normalize_dub_text(std::string_view text);
// The form the key is made of: the plain marks, white space runs (also
// U+001C-U+001F) as one space, no ends, no "." at the end, lower case.
std::string dub_line_form(std::string_view text);
// 40 lower-case hex digits: SHA-1 of "gta6|fa|" and the line's form.
std::string dub_key(std::string_view english_line);
// Exactly 40 hex digits, either case: the only keys that reach a path or an address.
bool is_dub_key(std::string_view key);

fs::path dub_cache_folder(const fs::path& data_folder);
// "dub/<key>.m4a"; the key in lower case, so a key the service sends in upper
// case names the same file as the one computed here.
fs::path dub_cache_path(const fs::path& data_folder, std::string_view key);

// Where the voices come from. The token goes only to the web-app host.
struct DubService {
    std::string download_host;                 // "/velkor/audio/<key>.m4a" there
    std::function<std::string()> server_base;  // the web-app host in use now, asked at every request
    std::string ca_file;                       // tests: the CA of an HTTPS stand-in
};
// The download host "velkor_download"; the web-app host as the account's site chooses it.
DubService dub_service(const Endpoints& table);
// The same over the process-wide endpoints, with the web-app host that the host choice holds now.
DubService live_dub_service();

// Bodies shorter than this are no voice.
inline constexpr size_t kMinVoiceBytes = 500;

// Fetches the voice into the cache from the download host, else the web-app
// host; true when it is there now. A key that is not 40 hex digits asks nothing.
bool download_dub_audio(const DubService& service, const fs::path& data_folder, std::string_view key);

// The voice of a line: {"k", "url": "data:audio/mp4;base64,..."} or {"k", "why": reason}.
// Reasons: "login" (no voice anywhere and signed out), "net", "key" (403),
// "day" (429), "fetch" (made but not delivered), "no", the service's own
// "why", "disk" (the cached file could not be read). Blocks on the network
// (30 s per download, 75 s for the making).
OrderedJson dub_voice_line(const DubService& service, const fs::path& data_folder, std::string_view token,
                           const std::string& en, const std::string& tr);

// The keys of the lines the service expects after `key` ("/next", 20 s), those
// that are keys at all; empty when the service could not be asked.
std::vector<std::string> next_dub_keys(const DubService& service, std::string_view token, std::string_view key);

// Trimming: above 60 MiB the least recently written entries go until 54 MiB remain.
inline constexpr uint64_t kDubCacheHigh = 62'914'560;
inline constexpr uint64_t kDubCacheLow = 56'623'104;

struct DubCacheEntry {
    fs::file_time_type written;
    uint64_t size = 0;
    fs::path path;
};
// Removes entries, oldest first (equal times in the given order), until the
// total is at most kDubCacheLow, when it is above kDubCacheHigh. An entry that
// `remove` refuses stays and still counts. Answers the total left.
uint64_t trim_dub_entries(std::vector<DubCacheEntry> entries, const std::function<bool(const fs::path&)>& remove);
// Trims the cache folder (partial files count too); a folder that cannot be listed is left alone.
void dub_cache_scan(const fs::path& data_folder);

// Files of the cache that are neither folders nor symbolic links, and their bytes.
struct DubCacheCount {
    uint64_t files = 0;
    uint64_t bytes = 0;
};
DubCacheCount count_dub_cache(const fs::path& data_folder);

}  // namespace quorin
