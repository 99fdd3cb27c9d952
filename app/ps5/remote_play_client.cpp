/*
 * Finds, installs and updates the separate remote-play client in the data folder. An installation
 * reads a manifest, downloads the archive into memory, checks its signature, unpacks it beside the
 * installed copy and then swaps the folders by renaming. The periodic check compares the
 * manifest's version with the stored one and runs the same installation when they differ. Pairing
 * and installation share one lock, so neither disturbs the other's use of the program folder.
 */
#include "app/ps5/remote_play_client.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/ps5/archive_unpack.h"
#include "app/ps5/client_window.h"
#include "app/ps5/ps5_texts.h"
#include "app/state/data_folders.h"
#include "core/base/endpoints.h"
#include "core/base/files.h"
#include "core/base/http_client.h"
#include "core/base/signature.h"
#include "core/base/unicode.h"
#include "core/base/version.h"
#include "core/velkor/service.h"

namespace quorin {

namespace fs = std::filesystem;

namespace {

// An error while looking, such as a folder without access, counts as absent instead of throwing.
bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

std::unique_ptr<HttpClient> download_client() {
    HttpClientOptions o;
    o.user_agent = velkor_user_agent();
    // Half an hour, because the same client fetches the small manifest and the whole archive.
    o.timeout = std::chrono::seconds(1800);
    return std::make_unique<HttpClient>(o);
}

// A missing member, one that is not text and a manifest that is no object all give an empty text,
// so callers test just for that.
std::string text_member(const Json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::string> download_archive(HttpClient& client, const std::string& url, const ProgressCallback& progress,
                                     uint64_t max_bytes) {
    std::string body;
    uint64_t announced = 0;
    // These tell the failures apart afterwards: headed means that a response head came, over that
    // our own limit stopped the transfer.
    bool headed = false, over = false;
    HttpRequest r = HttpRequest::get(url);
    r.max_body = max_bytes;
    r.on_head = [&](const HttpResponse& head) {
        headed = true;
        if (std::optional<std::string> length = head.header("Content-Length")) {
            try {
                announced = std::stoull(*length);
            } catch (...) {
                // An unreadable length counts as unknown: nothing is reserved and no percentage is
                // reported.
                announced = 0;
            }
        }
        // A length past the cap is refused before anything is reserved.
        if (announced > max_bytes) {
            over = true;
            return false;
        }
        body.reserve(announced);
        return true;
    };
    r.on_body = [&](std::string_view chunk) {
        // Needed besides the check of the announced length, which may be absent or smaller than
        // what really arrives.
        if (body.size() + chunk.size() > max_bytes) {
            over = true;
            return false;
        }
        body.append(chunk);
        // With 120 MB announced and 30 MB received this reports 25.
        if (announced != 0) progress(static_cast<uint32_t>(body.size() * 100 / announced));
        return true;
    };
    HttpResult got = client.send(r);
    if (got.ok()) return body;
    const HttpErrorKind kind = got.error().kind;
    // A callback that returns false also ends as a failed send, so over is needed to recognise our
    // own stop. What remains is a transfer cut off midway.
    if (over || kind == HttpErrorKind::too_large || !headed || kind == HttpErrorKind::http)
        return make_error(std::string(kDownloadFailedText));
    return make_error(std::string(kDownloadCutText));
}

void make_program_runnable(const fs::path& program) {
    struct stat st {};
    // Adds read and execute for the owner and keeps the other mode bits; the program could not be
    // started without them.
    if (stat(program.c_str(), &st) == 0) (void)chmod(program.c_str(), st.st_mode | S_IXUSR | S_IRUSR);
}

}  // namespace

// Taken by pair_ps5 and install_remote_play_client until they return. It is not recursive, so code
// that holds it must not call either of them.
std::mutex& client_work_mutex() {
    static auto* m = new std::mutex;  // may still be held by a worker at exit
    return *m;
}

ClientDownloadSite client_download_site() {
    ClientDownloadSite site;
    site.download_base = endpoints().get("velkor_download");
    VelkorSite velkor = velkor_site(endpoints());
    site.server_base = velkor.server_base;
    site.public_key = std::string(kReleasePublicKey);
    return site;
}

// Looks in the client folder and then one level down, for archives that wrap their content in a
// folder. When nothing is found it still answers the top path, so callers have to test that the
// file exists.
fs::path find_remote_play_client(const fs::path& data_folder) {
    const fs::path top = data_folder / "chiaki" / kClientProgramName;
    if (file_exists(top)) return top;
    std::error_code ec;
    for (fs::directory_iterator it(data_folder / "chiaki", ec), end; !ec && it != end; it.increment(ec))
        if (file_exists(it->path() / kClientProgramName)) return it->path() / kClientProgramName;
    return top;
}

Result<ClientCommand> remote_play_client_command(const fs::path& data_folder) {
    fs::path program = find_remote_play_client(data_folder);
    if (!file_exists(program)) return make_error(std::string(kClientMissingText));
    return ClientCommand{std::move(program), {}};
}

// Searches the same two levels as find_remote_play_client, so a tree accepted here is also found
// after it has been moved into place.
bool find_client_in_unpacked_tree(const fs::path& folder) {
    if (file_exists(folder / kClientProgramName)) return true;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (file_exists(it->path() / kClientProgramName)) return true;
    return false;
}

Result<Json> fetch_remote_play_manifest(HttpClient& client, const ClientDownloadSite& site) {
    // The time in the address changes every second, so a cache that goes by the address does not
    // answer with an old manifest. A clock before 1970 gives 0.
    const std::string t = std::to_string(std::max<int64_t>(0, site.clock->unix_secs()));
    std::vector<std::string> addresses = {site.download_base + "/velkor/dl/chiaki.json?t=" + t};
    if (site.server_base) addresses.push_back(site.server_base() + "/dl/chiaki.json?t=" + t);
    for (const std::string& address : addresses) {
        HttpResult got = client.send(HttpRequest::get(address));
        // A failed request or unreadable JSON moves on to the next address; the error text comes
        // after the last one.
        if (!got.ok()) continue;
        if (Result<Json> j = parse_json_limited(got->body)) return std::move(*j);
    }
    return make_error(std::string(kManifestNotFoundText));
}

Status install_remote_play_client(const fs::path& data_folder, const ProgressCallback& progress,
                                  const ClientDownloadSite& site) {
    std::lock_guard one_at_a_time(client_work_mutex());
    std::unique_ptr<HttpClient> client = download_client();
    Result<Json> manifest = fetch_remote_play_manifest(*client, site);
    if (!manifest) return Error{manifest.error()};
    const std::string url = text_member(*manifest, "url");
    const std::string version = text_member(*manifest, "version");
    const std::string sig = text_member(*manifest, "sig");
    if (url.empty() || sig.empty()) return make_error(std::string(kClientNotReadyText));

    // The download calls progress without testing it, so an empty callback is replaced by one that
    // does nothing.
    Result<std::string> body = download_archive(*client, url, progress ? progress : [](uint32_t) {},
                                                site.max_archive_bytes);
    if (!body) return Error{body.error()};
    // The message is built from the archive name, the version and the bytes, so a changed version
    // fails as a changed archive does. This comes before anything is written to disk.
    if (!verify_signature(update_signed_message(kClientArchiveName, version, *body), sig, site.public_key))
        return make_error(std::string(kSignatureFailedText));

    const fs::path staging = data_folder / "chiaki.new", installed = data_folder / "chiaki",
                   old = data_folder / "chiaki.old", archive = data_folder / "velkor-chiaki.zip";
    // Leftovers of an interrupted installation must not mix with the new files.
    remove_tree(staging);
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return make_error(ec.message());
    if (Status w = write_file_atomically(archive, *body); !w) return w;
    const Status unpacked = unpack_archive(archive, staging);
    // The archive is not needed after unpacking, whether that worked or not.
    fs::remove(archive, ec);
    if (!unpacked || !find_client_in_unpacked_tree(staging)) {
        remove_tree(staging);
        return make_error(std::string(kUnpackFailedText));
    }
    // A folder cannot be renamed onto one that still has files, so an old backup has to go first.
    remove_tree(old);
    if (file_exists(installed)) {
        // A client that runs keeps its files: it is never swapped from under it.
        if (any_client_process_running() || (fs::rename(installed, old, ec), ec)) {
            remove_tree(staging);
            return make_error(std::string(kClientInUseText));
        }
    }
    // Both folders lie in the data folder, so this is a plain rename and no half-copied client can
    // appear under the final name.
    fs::rename(staging, installed, ec);
    if (ec) {
        std::error_code ignored;
        // Puts the previous client back. Its own error code keeps a first installation, which has
        // no backup, from mattering here.
        fs::rename(old, installed, ignored);
        return make_error(std::string(kUnpackFailedText));
    }
    remove_tree(old);
    // Searched again, because the program may lie one folder down in the new tree.
    make_program_runnable(find_remote_play_client(data_folder));
    (void)write_file_atomically(data_folder / "chiaki-version.txt", version);
    return {};
}

void check_remote_play_client(const fs::path& data_folder, const ClientDownloadSite& site,
                              const std::function<bool()>& client_window_open) {
    // The check updates an existing client and never installs a first one.
    if (!file_exists(find_remote_play_client(data_folder))) return;
    std::unique_ptr<HttpClient> client = download_client();
    Result<Json> manifest = fetch_remote_play_manifest(*client, site);
    if (!manifest || !manifest->is_object()) return;
    auto it = manifest->find("version");
    if (it == manifest->end() || !it->is_string() || it->get<std::string>().empty()) return;
    // Without a version file this is empty, which cannot equal the non-empty version of the
    // manifest, so the client is installed again.
    const std::string installed = trim(read_file(data_folder / "chiaki-version.txt").value_or(std::string()));
    // Any difference counts, not just a higher number, so the manifest can also lead back to an
    // earlier version.
    if (installed == it->get<std::string>()) return;
    // Asked before the download starts; the installation looks for running clients once more
    // before it swaps the folders.
    if (client_window_open && client_window_open()) return;
    (void)install_remote_play_client(data_folder, nullptr, site);
}

// Does not return, so it needs a thread of its own.
void run_remote_play_client_check(DisplayOpener open_display) {
    std::shared_ptr<Display> display;
    auto window_open = [&] {
        // The display is opened when the question first comes up and then kept; a failed attempt
        // is repeated at the next question.
        if (!display && open_display)
            if (Result<std::shared_ptr<Display>> d = open_display()) display = *d;
        return display && display->find_window_named(std::string(kRemotePlayWindowTitle)) != 0;
    };
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        check_remote_play_client(app_data_folder(), client_download_site(), window_open);
        // Together with the 60 s above this makes 43200 s, so checks come about every twelve
        // hours, the first a minute after the start.
        std::this_thread::sleep_for(std::chrono::seconds(43'140));
    }
}

}  // namespace quorin
