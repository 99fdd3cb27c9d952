/*
 * Works out the program's paths from environment variables and the desktop's user-dirs.dirs.
 * Nothing is cached, so each call reads both again. Documents and Pictures go through
 * known_folder_path, which prefers the user's own entry to the home folder's default; when it
 * finds neither, the callers fall back to the application-data folder.
 */
#include "app/state/data_folders.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/files.h"
#include "core/base/unicode.h"

namespace quorin {

namespace {

// An empty variable counts as unset, so callers move on to their next choice.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// Passes only text that comes back byte for byte from the trip through UTF-32.
bool valid_utf8(std::string_view s) { return to_utf8(to_u32(s)) == s; }

std::optional<fs::path> home_folder() {
    if (auto h = env("HOME")) return fs::path(*h);
    return std::nullopt;
}

// One value of user-dirs.dirs: "$HOME/yyy" or "/absolute", in double quotes.
std::optional<fs::path> user_dir(std::string_view key) {
    fs::path config_home;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and ~/.config is used.
    if (auto x = env("XDG_CONFIG_HOME"); x && fs::path(*x).is_absolute()) config_home = *x;
    else if (auto h = home_folder()) config_home = *h / ".config";
    else return std::nullopt;
    Result<std::string> text = read_file(config_home / "user-dirs.dirs");
    if (!text) return std::nullopt;
    std::optional<fs::path> found;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a newline was taken whole above; emptying the rest then ends the
        // loop.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The order of the tests matters: on a line shorter than the key the first one already
        // skips it, where the second substr would throw. Requiring =" right after the key also
        // rejects longer names that merely begin with it.
        if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"") continue;
        std::string_view quoted = line.substr(key.size() + 2);
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < quoted.size(); ++i) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value: a\"b is read as a"b.
            if (quoted[i] == '\\' && i + 1 < quoted.size()) value += quoted[++i];
            else if (quoted[i] == '"') { closed = true; break; }
            else value += quoted[i];
        }
        if (!closed) continue;
        // Stays empty for a value that is refused, such as a relative path, so an earlier good
        // entry is kept.
        std::optional<fs::path> p;
        if (value.rfind("$HOME", 0) == 0) {
            auto h = home_folder();
            // Skips the five characters of "$HOME". "$HOME/Docs" leaves "/Docs", whose slash is
            // dropped before joining because an absolute right-hand side would replace the home
            // folder; "$HOMEX" leaves "X" and is refused.
            std::string tail = value.substr(5);
            // "$HOME" alone means the folder is switched off.
            if (h && !tail.empty() && tail != "/" && tail[0] == '/') p = *h / tail.substr(1);
        } else if (!value.empty() && value[0] == '/') {
            p = fs::path(value);
        }
        if (p) found = p;  // the last entry wins, as for the shell that sources the file
    }
    return found;
}

}  // namespace

fs::path appdata_folder() {
    // APPDATA is skipped when it is not valid UTF-8, but unlike XDG_DATA_HOME it may be relative.
    if (auto a = env("APPDATA"); a && valid_utf8(*a)) return fs::path(*a);
    if (auto x = env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x);
    if (auto h = home_folder()) return *h / ".local" / "share";
    return fs::path(".");
}

fs::path app_data_folder() { return appdata_folder() / kAppIdentifier; }

fs::path config_file_path() { return app_data_folder() / "config.json"; }

std::optional<fs::path> known_folder_path(KnownFolder folder) {
    const bool docs = folder == KnownFolder::Documents;
    if (auto p = user_dir(docs ? "XDG_DOCUMENTS_DIR" : "XDG_PICTURES_DIR")) return p;
    if (auto h = home_folder()) return *h / (docs ? "Documents" : "Pictures");
    return std::nullopt;
}

fs::path translation_db_folder() {
    if (auto d = known_folder_path(KnownFolder::Documents)) return *d / kProductFolderName / "translation-db";
    return app_data_folder() / "translation-db";
}

namespace {

fs::path picture_folder(const char* name) {
    if (auto p = known_folder_path(KnownFolder::Pictures)) return *p / kProductFolderName / name;
    return app_data_folder() / name;
}

}  // namespace

fs::path debug_frames_folder() { return picture_folder("debug-frames"); }

fs::path snapshots_dir() { return picture_folder("snapshots"); }

fs::path previews_folder() { return picture_folder("previews"); }

// The values are given by position, so their order must match DataPaths.
DataPaths data_paths() { return {app_data_folder(), translation_db_folder(), config_file_path()}; }

}  // namespace quorin
