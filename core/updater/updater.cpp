/*
 * Takes an update from the manifest to the swapped executable. A manifest becomes an offer only
 * when its version is above the running one; the offer's bytes are downloaded against its
 * signature and then either installed directly or kept as a ready file with the signature beside
 * it. Ready files are found by name, and their signature is checked over the bytes again before
 * installing. Downloads report through one process-wide progress state, and those into the update
 * folder take turns on a mutex. A small marker file remembers the last check and decides when the
 * next one is due.
 */
#include "core/updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/files.h"
#include "core/base/http_client.h"
#include "core/base/signature.h"
#include "core/base/unicode.h"
#include "core/base/version.h"
#include "core/velkor/host_choice.h"

namespace quorin {

namespace {

constexpr size_t kNotesLimit = 2000;
constexpr int64_t kCheckEverySecs = 43'200;
constexpr std::string_view kFilePrefix = "velkor-pc-";
constexpr std::string_view kReadyEnding = ".exe";
constexpr std::string_view kSignatureEnding = ".sig";  // {"version", "sig"} of the manifest, beside the ready file
constexpr std::string_view kMarkerName = "update-checked";

// Takes digits only and writes out only on success. The test before the multiplication refuses
// exactly what would overflow: after 1844674407370955161 a 5 still fits and gives UINT64_MAX, a 6
// is refused.
bool parse_u64(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// A missing key, a value that is no string and a j that is no object all give an empty text;
// has_text tells these from a string that is really empty.
std::string text_member(const Json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_text(const Json& j, const char* key) {
    if (!j.is_object()) return false;
    auto it = j.find(key);
    return it != j.end() && it->is_string();
}

// The meter's counters are read without the lock; m guards only version, because a string can't be
// read while another thread assigns it.
struct ProgressState {
    DownloadMeter meter;
    std::mutex m;
    std::string version;
};
ProgressState& progress_state() {
    static ProgressState p;
    return p;
}

std::mutex& download_lock() {
    static std::mutex m;
    return m;
}

// find_ready_update and install_update_file cut the version out of this name again, so the prefix
// and ending must stay the same in all three.
std::string ready_name(std::string_view version) { return std::string(kFilePrefix).append(version).append(kReadyEnding); }

// Only the part after the last dot is replaced: velkor-pc-1.2.3.exe gives velkor-pc-1.2.3.sig. A
// path without the .exe ending would lose the last number of its version instead.
fs::path signature_path_of(const fs::path& ready) {
    fs::path p = ready;
    return p.replace_extension(std::string(kSignatureEnding).substr(1));
}

// The bytes of a ready file whose kept signature verifies for `version`.
Result<std::string> verified_ready_bytes(const fs::path& ready, std::string_view version, const UpdateSite& site) {
    Result<std::string> bytes = read_file(ready);
    if (!bytes) return make_error("read the downloaded version: " + bytes.error());
    Result<std::string> kept = read_file(signature_path_of(ready));
    if (!kept) return make_error(std::string(kUpdateRefusedText) + ": no signature was kept with it");
    Result<Json> j = parse_json_limited(*kept, 4);
    // A kept file that doesn't parse counts as signed for an empty version, so it is refused below
    // for any real one.
    const std::string signed_version = j ? text_member(*j, "version") : std::string();
    if (signed_version != version)
        return make_error(std::string(kUpdateRefusedText) + ": the kept signature is for another version");
    // The message is rebuilt from this build's system and the wanted version, so a genuine
    // signature for another processor or release doesn't verify here.
    const std::string message = update_signed_message(update_system_text(), version, *bytes);
    if (Status s = verify_signature(message, j ? text_member(*j, "sig") : std::string(), site.public_key); !s)
        return make_error(std::string(kUpdateRefusedText) + ": " + s.error());
    return bytes;
}

// Listing the ready files runs on every status question; a file is hashed
// again only when its size, time or kept signature changed. Installing
// always checks the bytes it swaps in.
bool ready_file_verifies(const fs::path& ready, std::string_view version, const UpdateSite& site) {
    // Identifies one successful check. The public key is part of it, so a result reached with one
    // key doesn't count for a site with another.
    struct Stamp {
        fs::path path;
        uintmax_t size = 0;
        fs::file_time_type time;
        std::string kept, key;
        bool operator==(const Stamp&) const = default;
    };
    static std::mutex m;
    static std::vector<Stamp> verified;
    std::error_code ec;
    Stamp stamp{ready, fs::file_size(ready, ec), {}, {}, site.public_key};
    if (ec) return false;
    stamp.time = fs::last_write_time(ready, ec);
    if (ec) return false;
    // A missing signature file reads as empty here; verified_ready_bytes then refuses the file,
    // and only successes are remembered.
    stamp.kept = read_file(signature_path_of(ready)).value_or("");
    {
        std::lock_guard lock(m);
        if (std::find(verified.begin(), verified.end(), stamp) != verified.end()) return true;
    }
    // Runs without the lock, so hashing one file doesn't hold up other callers. Two threads may
    // check the same file at once, which costs time and a duplicate entry but doesn't change the
    // answer.
    if (!verified_ready_bytes(ready, version, site)) return false;
    std::lock_guard lock(m);
    // The list stays at 16 stamps by dropping the oldest; a dropped file is just hashed again.
    if (verified.size() >= 16) verified.erase(verified.begin());
    verified.push_back(std::move(stamp));
    return true;
}

Status write_bytes(const fs::path& path, std::string_view bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return make_error(std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int e = errno;
            ::close(fd);
            return make_error(std::strerror(e));
        }
        done += static_cast<size_t>(n);
    }
    // The mode given to open is cut by the umask; the new file must run like the old one.
    const bool synced = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Keeps the reason of a failed fchmod or fsync over the close. When both worked, only close
    // can have failed, and errno is then its own.
    const int e = errno;
    if (::close(fd) != 0 || !synced) return make_error(std::strerror(synced ? errno : e));
    return {};
}

// fs::rename is overloaded and can't be put into a FileRename by name alone; this picks the
// overload that reports through ec.
void default_rename(const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); }

}  // namespace

std::optional<VersionNumbers> parse_version(std::string_view text) {
    std::string t = trim(text);
    std::string_view s = t;
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        if (i == 2 && dot != std::string_view::npos) return std::nullopt;
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (!parse_u64(part, parts[i])) return std::nullopt;
        s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    }
    return VersionNumbers{parts[0], parts[1], parts[2]};
}

VersionNumbers running_version() {
    // A build version that can't be parsed counts as 0.0.0, so every higher version is then newer.
    static const VersionNumbers v = parse_version(product_version()).value_or(VersionNumbers{});
    return v;
}

std::string update_system_text() {
#if defined(__x86_64__)
    constexpr std::string_view arch = "x64";
#elif defined(__aarch64__)
    constexpr std::string_view arch = "arm64";
#else
    constexpr std::string_view arch = "unknown";
#endif
    return std::string(kFilePrefix) + "linux-" + std::string(arch);
}

UpdateSite update_site(const Endpoints& table) {
    UpdateSite site;
    site.download_host = table.get("velkor_download");
    site.primary = table.get("velkor_webapp");
    site.second = table.get("velkor_webapp_fallback");
    // The lambda holds its own copy of the text, so it stays valid when the site is copied or the
    // original is gone.
    site.server_base = [base = site.primary] { return base; };
    return site;
}

UpdateSite live_update_site() {
    UpdateSite site = update_site(endpoints());
    site.server_base = server_base_url;
    return site;
}

std::optional<UpdateInfo> update_from_manifest(const Json& manifest, const UpdateSite& site) {
    const std::string version = text_member(manifest, "version");
    std::optional<VersionNumbers> offered = parse_version(version);
    // Numbers are compared, not text, so 1.10.0 is above 1.9.9. An equal or older version is no
    // offer, which also rules out going back to an earlier release.
    if (!has_text(manifest, "version") || !offered || *offered <= running_version()) return std::nullopt;
    if (!has_text(manifest, "url") || !has_text(manifest, "sig")) return std::nullopt;
    UpdateInfo info;
    info.version = version;
    info.notes = take_chars(text_member(manifest, "notes"), kNotesLimit);
    info.page = site.primary + "/";
    info.url = text_member(manifest, "url");
    info.mirror = text_member(manifest, "mirror");
    info.sig = text_member(manifest, "sig");
    return info;
}

Result<std::optional<UpdateInfo>> check_update_manifest(const UpdateSite& site, const Clock& clock) {
    const int64_t secs = clock.unix_secs();
    const std::string now = std::to_string(secs < 0 ? 0 : secs);
    auto ask = [](const std::string& url) {
        HttpClientOptions o;
        o.user_agent = velkor_user_agent();
        o.timeout = std::chrono::seconds(300);
        HttpClient client(o);
        HttpRequest req = HttpRequest::get(url);
        req.timeout = std::chrono::seconds(20);
        return client.send(req);
    };
    // An error of kind http means that a server did answer, with a status that can be judged;
    // other errors count as no answer.
    auto answered = [](const HttpResult& r) { return r.ok() || r.error().kind == HttpErrorKind::http; };
    auto status_of = [](const HttpResult& r) { return r.ok() ? r->status : r.error().status; };

    HttpResult r = ask(site.download_host + "/velkor/dl/pc.json?t=" + now);
    // The second host is asked only after silence or a 5xx. Any other status from the first host,
    // 404 included, is final.
    if (!answered(r) || status_of(r) >= 500) {
        const std::string base = site.server_base ? site.server_base() : site.primary;
        r = ask(base + "/dl/pc.json?t=" + now);
        if (!answered(r)) return make_error(r.error().text);
    }
    const int status = status_of(r);
    // Must come before the general test for 400 and above: 404 means that nothing is offered, not
    // that the check failed.
    if (status == 404) return std::optional<UpdateInfo>();
    if (status >= 400) return make_error(r.error().text);
    // An http error below 400 also gets here, and then its body is held in the error instead of
    // the response.
    Result<Json> manifest = parse_json_limited(r.ok() ? r->body : r.error().body);
    if (!manifest) return make_error(manifest.error());
    return update_from_manifest(*manifest, site);
}

// The counters are loaded one after another while a download may be running, so the view can mix
// values from slightly different moments.
UpdateProgressView update_progress() {
    ProgressState& p = progress_state();
    UpdateProgressView v;
    v.busy = p.meter.busy.load();
    v.got = p.meter.got.load();
    v.total = p.meter.total.load();
    std::lock_guard lock(p.m);
    v.version = p.version;
    return v;
}

OrderedJson update_progress_json() {
    const UpdateProgressView v = update_progress();
    OrderedJson j = OrderedJson::object();
    j["busy"] = v.busy;
    j["version"] = v.version;
    j["got"] = v.got;
    j["total"] = v.total;
    return j;
}

Result<std::string> download_and_verify_update(const UpdateInfo& info, const UpdateSite& site) {
    ProgressState& p = progress_state();
    {
        // The version and both counters are reset before the transfer starts, so a progress
        // question during it doesn't show the previous download's numbers.
        std::lock_guard lock(p.m);
        p.version = info.version;
    }
    p.meter.got = 0;
    p.meter.total = 0;
    SignedDownload d;
    d.addresses = {info.url};
    if (!info.mirror.empty()) {
        d.addresses.push_back(info.mirror);
        std::string moved = info.mirror;
        // An empty primary would match at every position and the loop would never end. Each search
        // resumes behind the inserted text, so a second host that contains the primary isn't
        // replaced again. With primary P and second S, the mirror P/file becomes S/file.
        if (!site.primary.empty())
            for (size_t at = moved.find(site.primary); at != std::string::npos;
                 at = moved.find(site.primary, at + site.second.size()))
                moved.replace(at, site.primary.size(), site.second);
        d.addresses.push_back(std::move(moved));
    }
    d.signature = info.sig;
    d.public_key = site.public_key;
    // The offered version goes into the message whatever address the bytes came from, so an older
    // release with a genuine signature isn't accepted as this one.
    d.signed_message = [version = info.version](std::string_view bytes) {
        return update_signed_message(update_system_text(), version, bytes);
    };
    d.refused_text = std::string(kUpdateRefusedText);
    return download_signed(d, &p.meter);
}

fs::path update_folder(const fs::path& data_folder) { return data_folder / "update"; }

std::optional<ReadyUpdate> find_ready_update(const fs::path& data_folder, const UpdateSite& site) {
    std::error_code ec;
    fs::directory_iterator it(update_folder(data_folder), ec);
    // A folder that doesn't exist yet ends here too: nothing is ready.
    if (ec) return std::nullopt;
    std::vector<ReadyUpdate> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() < kFilePrefix.size() + kReadyEnding.size() || !name.starts_with(kFilePrefix) ||
            !name.ends_with(kReadyEnding))
            continue;
        // velkor-pc-1.2.3.exe has 19 characters; without the 10 of the prefix and the 4 of the
        // ending, the 5 of "1.2.3" remain.
        const std::string version =
            name.substr(kFilePrefix.size(), name.size() - kFilePrefix.size() - kReadyEnding.size());
        std::optional<VersionNumbers> n = parse_version(version);
        // Skips files for the running version or an older one, such as one left over after its
        // update was installed.
        if (!n || *n <= running_version()) continue;
        found.push_back(ReadyUpdate{version, it->path(), *n});
    }
    // Newest first; of equal versions the first listed.
    std::stable_sort(found.begin(), found.end(),
                     [](const ReadyUpdate& a, const ReadyUpdate& b) { return a.numbers > b.numbers; });
    // A newest file that doesn't verify is passed over for the next older one, and hashing stops
    // at the first that passes.
    for (ReadyUpdate& r : found)
        if (ready_file_verifies(r.path, r.version, site)) return std::move(r);
    return std::nullopt;
}

Result<fs::path> download_pending_update(const UpdateInfo& info, const fs::path& data_folder, const UpdateSite& site) {
    // Held through the whole download: a second caller waits, then normally finds the verified
    // file below and returns without fetching it again.
    std::lock_guard lock(download_lock());
    const fs::path folder = update_folder(data_folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error(ec.message());
    const fs::path target = folder / ready_name(info.version);
    const fs::path kept_sig = signature_path_of(target);
    // A file under that name that does not verify is fetched again.
    if (fs::exists(target, ec) && verified_ready_bytes(target, info.version, site)) return target;

    Result<std::string> bytes = download_and_verify_update(info, site);
    if (!bytes) return make_error(bytes.error());
    // The bytes go to a .part name first, which find_ready_update ignores, so a half-written file
    // is never taken for a ready one.
    fs::path part = target;
    part.replace_extension("part");
    if (Status s = write_bytes(part, *bytes, 0644); !s) return make_error(s.error());
    OrderedJson kept = OrderedJson::object();
    kept["version"] = info.version;
    kept["sig"] = info.sig;
    // The signature is written before the rename, so when the .exe name appears, what is needed to
    // verify it is already there.
    if (Status s = write_file_atomically(kept_sig, kept.dump()); !s) return make_error(s.error());
    fs::rename(part, target, ec);
    if (ec) return make_error(ec.message());

    // Runs only after the new file is in place, so a failed download leaves an earlier ready file
    // alone. Files that can't be removed are left and don't fail the call.
    fs::directory_iterator it(folder, ec);
    if (ec) return make_error(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Plain comparison works because both paths and the iterator's entries start from the same
        // folder path.
        if (it->path() == target || it->path() == kept_sig) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
    return target;
}

// The ending is added here but replaced in new_exe_path: app.bin gives app.bin.old and app.new.
// Both lie beside the executable, so the renames stay within one folder.
fs::path old_exe_path(const fs::path& exe) { return fs::path(exe.string() + ".old"); }
fs::path new_exe_path(const fs::path& exe) {
    fs::path p = exe;
    return p.replace_extension("new");
}

void remove_update_leftovers(const fs::path& exe) {
    std::error_code ignored;
    fs::remove(old_exe_path(exe), ignored);
    fs::remove(new_exe_path(exe), ignored);
}

// Writes the new file completely before touching the old one, so a full disk leaves the program as
// it was. The running process isn't disturbed by the renames, since on Linux it keeps its open
// file whatever the name.
Status replace_running_exe(const fs::path& exe, std::string_view bytes, const FileRename& rename_op) {
    const FileRename rename = rename_op ? rename_op : FileRename(default_rename);
    const fs::path old_file = old_exe_path(exe);
    const fs::path new_file = new_exe_path(exe);
    std::error_code ec;
    fs::remove(old_file, ec);
    struct stat st {};
    // Keeps the permission bits together with set-uid, set-gid and sticky; 0755 applies only when
    // the old file can't be examined.
    const mode_t mode = ::stat(exe.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    if (Status s = write_bytes(new_file, bytes, mode); !s) return make_error("write the new version: " + s.error());
    ec.clear();
    rename(exe, old_file, ec);
    if (ec) return make_error("move the old version aside: " + ec.message());
    // A rename_op given by the caller may leave ec untouched on success, so an old value must not
    // look like a new failure.
    ec.clear();
    rename(new_file, exe, ec);
    // At this point no file has the executable's name. The way back calls fs::rename directly, so
    // it doesn't depend on the rename_op that has just failed.
    if (ec) {
        std::error_code back;
        fs::rename(old_file, exe, back);
        return make_error("put the new version in place: " + ec.message());
    }
    return {};
}

Result<fs::path> install_update_file(const fs::path& ready, const fs::path& exe, const UpdateSite& site,
                                     const FileRename& rename) {
    const std::string name = ready.filename().string();
    // Stays empty when the file name doesn't have the expected form. Otherwise the version in the
    // name must equal the one in the kept signature file.
    std::string version;
    if (name.starts_with(kFilePrefix) && name.ends_with(kReadyEnding) &&
        name.size() >= kFilePrefix.size() + kReadyEnding.size())
        version = name.substr(kFilePrefix.size(), name.size() - kFilePrefix.size() - kReadyEnding.size());
    Result<std::string> bytes = verified_ready_bytes(ready, version, site);
    if (!bytes) return make_error(bytes.error());
    // Writes the very bytes that were verified, from memory, so a change to the ready file after
    // the check has no effect on what is installed.
    if (Status s = replace_running_exe(exe, *bytes, rename); !s) return make_error(s.error());
    std::error_code ignored;
    // Removed only after the swap worked; after a failure the ready file and its signature stay
    // for another try.
    fs::remove(ready, ignored);
    fs::remove(signature_path_of(ready), ignored);
    return exe;
}

// Goes straight from memory to the executable, without the update folder or download_lock.
Result<fs::path> install_update_now(const UpdateInfo& info, const fs::path& exe, const UpdateSite& site) {
    Result<std::string> bytes = download_and_verify_update(info, site);
    if (!bytes) return make_error(bytes.error());
    if (Status s = replace_running_exe(exe, *bytes); !s) return make_error(s.error());
    return exe;
}

// "1700000000 1.4.0" gives checked 1700000000 and seen "1.4.0". A missing file or an unreadable
// number gives 0, which makes the next check due under any normal clock.
UpdateMarker read_update_marker(const fs::path& data_folder) {
    UpdateMarker m;
    Result<std::string> text = read_file(data_folder / kMarkerName);
    if (!text) return m;
    std::vector<std::string_view> words = split_whitespace(*text);
    if (!words.empty() && !parse_u64(words[0], m.checked)) m.checked = 0;
    if (words.size() > 1) m.seen = std::string(words[1]);
    return m;
}

// An empty seen leaves just the number and a space, which reads back as one word. A failed write
// is ignored; the old marker then still decides when to check.
void write_update_marker(const fs::path& data_folder, uint64_t now, std::string_view seen) {
    (void)write_file_atomically(data_folder / kMarkerName, std::to_string(now) + " " + std::string(seen));
}

bool update_check_due(const UpdateMarker& marker, int64_t now_secs, bool ready_found) {
    std::optional<VersionNumbers> seen = parse_version(marker.seen);
    // Comes before the clock is looked at, so a known newer version without a ready file makes a
    // check due even when the time is unusable.
    if (seen && *seen > running_version() && !ready_found) return true;
    if (now_secs <= 0) return false;
    const uint64_t now = static_cast<uint64_t>(now_secs);
    // A marker from the future counts as just checked, as the unsigned subtraction would otherwise
    // wrap to a huge age. With checked at 100000, the check is due from 143200 on and not yet at
    // 143199.
    const uint64_t since = marker.checked > now ? 0 : now - marker.checked;
    return since >= static_cast<uint64_t>(kCheckEverySecs);
}

}  // namespace quorin
