/*
 * Turns an English line into a voice the page can play, keeping fetched voices as files on disk.
 * dub_voice_line drives it: the line's key names a cached file, a missing file is downloaded, and
 * when no host delivers it the service is asked to make it and the download is tried again. Each
 * request goes through send_once with a new client, so requests share no connection. The cache
 * folder is the state that download, reading, trimming and counting share; a voice gets its final
 * name there only once it is complete.
 */
#include "app/dub/dub_voice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/files.h"
#include "core/base/http_client.h"
#include "core/base/unicode.h"
#include "core/velkor/host_choice.h"
#include "core/velkor/service.h"

namespace quorin {

namespace {

using std::chrono::seconds;

// The voice files the service serves now; asked of every download.
constexpr std::string_view kVoiceVersion = "4";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The service splits as Python does: its white space and the separators U+001C-U+001F.
bool splits(char32_t c) { return is_whitespace(c) || (c >= 0x1C && c <= 0x1F); }

// One request over a client of its own; nothing when no client could be made.
std::optional<HttpResult> send_once(const DubService& service, const HttpRequest& req) {
    std::unique_ptr<HttpClient> client;
    try {
        HttpClientOptions o;
        o.ca_file = service.ca_file;
        client = std::make_unique<HttpClient>(std::move(o));
    } catch (const std::exception&) {
        // A client that throws while it is built looks to the callers like a transport failure.
        return std::nullopt;
    }
    return client->send(req);
}

std::string server_base(const DubService& service) {
    // An unset function would throw when called, so it gives an empty base instead. Trailing
    // slashes go because the callers append paths that begin with one: "host//" and "/dub" give
    // "host/dub".
    std::string base = service.server_base ? service.server_base() : std::string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// The body, or nothing for a transport failure; an error status keeps its body.
struct Reply {
    int status = 0;
    std::string body;
};
std::optional<Reply> exchange(const DubService& service, const HttpRequest& req) {
    std::optional<HttpResult> r = send_once(service, req);
    if (!r) return std::nullopt;
    if (r->ok()) return Reply{r->value().status, std::move(r->value().body)};
    // Without this branch a 403 or 429 that the client reports as an error would end as "net" in
    // ask_to_make.
    if (r->error().kind == HttpErrorKind::http) return Reply{r->error().status, r->error().body};
    return std::nullopt;
}

// Text that does not parse becomes null, which fails the callers' is_object checks, so they need
// no separate error path.
Json json_or_null(std::string_view text) {
    Result<Json> j = parse_json_limited(text);
    return j ? std::move(*j) : Json(nullptr);
}

// Written whole under a name of its own, then moved into place.
bool store_voice(const fs::path& data_folder, std::string_view key, std::string_view body) {
    const fs::path part = dub_cache_folder(data_folder) / (std::string(key) + "." + uuid_v4() + ".part");
    // O_EXCL and the fresh UUID keep two downloads of one key from writing into the same file.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !body.empty()) {
        // A write may take only part of the body: that part is cut from the front and the loop
        // goes on. An interrupted call is repeated; zero counts as a failure, so the loop cannot
        // spin.
        const ssize_t n = ::write(fd, body.data(), body.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else body.remove_prefix(static_cast<size_t>(n));
    }
    // close can report a write error that write did not, so the file is moved into place only
    // after it succeeds.
    if (::close(fd) != 0) ok = false;
    std::error_code ec;
    if (ok) {
        // Both names lie in one folder, so the rename replaces an older file in one step and a
        // reader never meets half a voice.
        fs::rename(part, dub_cache_path(data_folder, key), ec);
        if (!ec) return true;
    }
    fs::remove(part, ec);
    return false;
}

OrderedJson voice_answer(const std::string& key, std::string_view member, std::string value) {
    OrderedJson out = OrderedJson::object();
    out["k"] = key;
    out[std::string(member)] = std::move(value);
    return out;
}

// What the making request came to: empty when the voice is made.
std::optional<std::string> ask_to_make(const DubService& service, std::string_view token, const std::string& en,
                                       const std::string& tr) {
    Json body = {{"key", token}, {"en", en}, {"tr", tr}};
    HttpRequest req = HttpRequest::post_json(server_base(service) + "/dub", dump_compact(body));
    req.timeout = seconds(75);
    req.carries_secret = true;
    std::optional<Reply> r = exchange(service, req);
    if (!r) return "net";
    // These two statuses decide before the body is parsed, so a "why" sent with them is not used.
    if (r->status == 403) return "key";
    if (r->status == 429) return "day";
    const Json j = json_or_null(r->body);
    // Only a boolean true counts as made. A body of {"ok":false,"why":"busy"} answers "busy"; a
    // body that is no JSON, or a "why" that is no string, answers "no".
    if (j.is_object() && j.contains("ok") && j["ok"].is_boolean() && j["ok"].get<bool>()) return std::nullopt;
    if (j.is_object() && j.contains("why") && j["why"].is_string()) return j["why"].get<std::string>();
    return "no";
}

}  // namespace

std::string normalize_dub_text(std::string_view text) {
    // Works on code points, since each of these marks takes several bytes in UTF-8.
    std::u32string s = to_u32(text);
    for (char32_t& c : s) {
        switch (c) {
            case U'\u2013':
            case U'\u2014': c = U'-'; break;
            case U'\u2018':
            case U'\u2019': c = U'\''; break;
            case U'\u201C':
            case U'\u201D': c = U'"'; break;
            case U'\u00A0': c = U' '; break;
            default: break;
        }
    }
    return to_utf8(s);
}

// Collects the words and joins them with single spaces, then drops dots at the very end only: "
// Get in.  Now... " gives "Get in. Now..." and then "get in. now". A change to this result changes
// the keys, and voices stored under the old keys are no longer found.
std::string dub_line_form(std::string_view text) {
    const std::u32string s = to_u32(normalize_dub_text(text));
    std::u32string joined;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && splits(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !splits(s[i])) ++i;
        // White space at the end of the line leaves no further word to take.
        if (i == start) break;
        if (!joined.empty()) joined += U' ';
        joined.append(s, start, i - start);
    }
    while (!joined.empty() && joined.back() == U'.') joined.pop_back();
    return to_lower(to_utf8(joined));
}

std::string dub_key(std::string_view english_line) {
    return to_hex(sha1("gta6|fa|" + dub_line_form(english_line)));
}

// The length test also turns away an empty key, for which all_of alone would be true.
bool is_dub_key(std::string_view key) { return key.size() == 40 && std::all_of(key.begin(), key.end(), is_hex); }

fs::path dub_cache_folder(const fs::path& data_folder) { return data_folder / "dub"; }

fs::path dub_cache_path(const fs::path& data_folder, std::string_view key) {
    std::string name(key);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return dub_cache_folder(data_folder) / (name + ".m4a");
}

DubService dub_service(const Endpoints& table) {
    DubService s;
    s.download_host = table.get("velkor_download");
    s.server_base = velkor_site(table).server_base;
    return s;
}

DubService live_dub_service() {
    DubService s = dub_service(endpoints());
    // Only the web-app host is replaced; the download host still comes from the endpoint table.
    s.server_base = live_velkor_site().server_base;
    return s;
}

bool download_dub_audio(const DubService& service, const fs::path& data_folder, std::string_view key) {
    if (!is_dub_key(key)) return false;
    (void)make_private_dirs(dub_cache_folder(data_folder));
    const std::string file = std::string(key) + ".m4a?v=" + std::string(kVoiceVersion);
    for (const std::string& source : {service.download_host + "/velkor/audio/", server_base(service) + "/audio/"}) {
        HttpRequest req = HttpRequest::get(source + file);
        req.timeout = seconds(30);
        std::optional<HttpResult> r = send_once(service, req);
        // Anything but a 200 with enough bytes moves on to the next source: a body of 499 bytes is
        // passed over, one of 500 is stored. A body that cannot be stored moves on as well.
        if (!r || !r->ok() || r->value().status != 200 || r->value().body.size() < kMinVoiceBytes) continue;
        if (store_voice(data_folder, key, r->value().body)) return true;
    }
    return false;
}

OrderedJson dub_voice_line(const DubService& service, const fs::path& data_folder, std::string_view token,
                           const std::string& en, const std::string& tr) {
    const std::string key = dub_key(en);
    const fs::path path = dub_cache_path(data_folder, key);
    std::error_code ec;
    // A cached voice needs neither network nor token. The longest path makes four download
    // requests and one making request, whose limits add up to 4 x 30 + 75 = 195 seconds.
    if (!fs::exists(path, ec) && !download_dub_audio(service, data_folder, key)) {
        // A token of white space alone counts as signed out.
        const std::string signed_in = trim(token);
        if (signed_in.empty()) return voice_answer(key, "why", "login");
        if (std::optional<std::string> why = ask_to_make(service, signed_in, en, tr))
            return voice_answer(key, "why", std::move(*why));
        // The making answers without the audio, so the voice still has to be fetched under the
        // same key.
        if (!download_dub_audio(service, data_folder, key)) return voice_answer(key, "why", "fetch");
    }
    Result<std::string> bytes = read_file(path);
    if (!bytes) return voice_answer(key, "why", "disk");
    // Served voices are the recently used ones the trimming keeps.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return voice_answer(key, "url", "data:audio/mp4;base64," + base64_encode(*bytes));
}

std::vector<std::string> next_dub_keys(const DubService& service, std::string_view token, std::string_view key) {
    HttpRequest req = HttpRequest::get(server_base(service) + "/next?" +
                                       query_string({{"n", "150"}, {"k", std::string(key)}, {"key", trim(token)}}));
    req.timeout = seconds(20);
    req.carries_secret = true;
    std::optional<Reply> r = exchange(service, req);
    std::vector<std::string> keys;
    if (!r) return keys;
    const Json j = json_or_null(r->body);
    if (!j.is_object() || !j.contains("next") || !j["next"].is_array()) return keys;
    // The service's order and any repeats are kept; entries that are no keys are dropped without
    // an error.
    for (const Json& k : j["next"])
        if (k.is_string() && is_dub_key(k.get_ref<const std::string&>())) keys.push_back(k.get<std::string>());
    return keys;
}

uint64_t trim_dub_entries(std::vector<DubCacheEntry> entries, const std::function<bool(const fs::path&)>& remove) {
    uint64_t total = 0;
    for (const DubCacheEntry& e : entries) total += e.size;
    // With seven entries of 10,000,000 bytes the total of 70,000,000 is above the high mark. Two
    // removals bring it to 50,000,000, below the low mark, and the loop stops. The gap between the
    // marks keeps the next few voices from starting another trim.
    if (total <= kDubCacheHigh) return total;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DubCacheEntry& a, const DubCacheEntry& b) { return a.written < b.written; });
    for (const DubCacheEntry& e : entries) {
        if (total <= kDubCacheLow) break;
        // Only a removal that worked lowers the total; the min keeps the unsigned value from
        // wrapping.
        if (remove(e.path)) total -= std::min(total, e.size);
    }
    return total;
}

void dub_cache_scan(const fs::path& data_folder) {
    std::error_code ec;
    fs::directory_iterator it(dub_cache_folder(data_folder), ec);
    if (ec) return;
    // Entries are gathered first and removed after the walk, so the folder does not change under
    // the iterator through this function.
    std::vector<DubCacheEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        // lstat describes a symbolic link itself, so a link counts with its own size and not its
        // target's.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        DubCacheEntry e;
        e.path = it->path();
        e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        e.written = fs::last_write_time(e.path, ec);
        // An entry whose time cannot be read, such as a link without a target, sorts as the oldest
        // and is tried first.
        if (ec) e.written = fs::file_time_type::min();
        entries.push_back(std::move(e));
    }
    // Files only: a folder someone put there is not ours to remove.
    (void)trim_dub_entries(std::move(entries), [](const fs::path& p) { return ::unlink(p.c_str()) == 0; });
}

DubCacheCount count_dub_cache(const fs::path& data_folder) {
    DubCacheCount count;
    std::error_code ec;
    fs::directory_iterator it(dub_cache_folder(data_folder), ec);
    if (ec) return count;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        // Unlike the scan, this leaves out links and folders, but unfinished ".part" files are
        // still counted.
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        ++count.files;
        count.bytes += static_cast<uint64_t>(st.st_size);
    }
    return count;
}

}  // namespace quorin
