/*
 * Chooses, loads, installs and removes page scripts. Loading reads a script and its signature from
 * the data folder, keeps the pair only if the version requirement and the signature hold, weighs
 * it against the built-in text by version number, and falls back to the built-in when the download
 * does not load. Installing picks one entry of a layout update by channel, version requirement and
 * signature, then writes the same two paths that loading reads. Both sides share those file names
 * and acceptance checks. The generation counter moves after a successful write or removal, never
 * on loading, so a holder of a script has to compare it.
 */
#include "core/pagescript/script_source.h"

#include <array>
#include <cstdio>
#include <limits>

#include "core/base/crypto.h"
#include "core/base/signature.h"
#include "core/config/builtin.h"
#include "core/config/derived.h"

namespace quorin {

std::string_view builtin_page_script_code();      // embedded builtin/gta6.js
std::string_view builtin_page_script_words();     // embedded builtin/gta6_words.js
std::string_view builtin_page_script_pictures();  // embedded builtin/gta6_pictures.js

namespace {

constexpr std::array<uint64_t, 3> kAppVersion = {1, 3, 9};
// No component of kAppVersion reaches this value, so a requirement made of it fails at the first
// comparison in script_fits_app_version.
constexpr uint64_t kUnreadableVersion = std::numeric_limits<uint64_t>::max();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The line starting at `pos` without its line end; `pos` moves past it.
std::string_view next_line(std::string_view text, size_t& pos) {
    const size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Without a line end, `pos` becomes size + 1, which tells a caller's `pos <= text.size()` loop
    // to stop. Text ending in a line end still yields one last empty line, at pos == size. Calling
    // again with size + 1 would make substr throw.
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits only; none on overflow.
std::optional<uint64_t> read_decimal(std::string_view s, uint64_t max) {
    if (!all_digits(s)) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. With max 4294967295 and v 429496729, the
        // digit 5 passes because (max - 5) / 10 is 429496729, while 6 gives 429496728 and is
        // refused. `max` must be at least 9, or max - d itself wraps.
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

void print_pages_line(const std::string& text) { std::fprintf(stderr, "[pages] %s\n", text.c_str()); }

// Version 0 means no readable version line, so such a script is refused whatever its signature.
// The signature is trimmed, so a line end after it in the file does no harm; the script is
// verified byte for byte.
bool signed_by_us(std::string_view script, std::string_view sig, std::string_view key) {
    return page_script_version(script) != 0 && verify_signature(script, trim_ascii(sig), key).ok();
}

}  // namespace

std::string_view page_script_verify_key() { return QUORIN_PAGE_SCRIPT_KEY; }

std::string_view builtin_page_script_text() {
    // Joined once, on first use, and kept for the life of the program, so the returned view stays
    // valid. The code part comes first because page_script_version reads only the first line of
    // the whole text.
    static const std::string text = [] {
        std::string t;
        for (std::string_view part :
             {builtin_page_script_code(), builtin_page_script_words(), builtin_page_script_pictures()}) {
            t += part;
            // The line end keeps a part's last line, which may be a // comment, from running into
            // the next part.
            if (!t.empty() && t.back() != '\n') t += '\n';
        }
        return t;
    }();
    return text;
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>> page_script_paths(
    const std::filesystem::path& data_dir, std::string_view game) {
    // The id becomes part of a file name, so it is checked before a path is built from it.
    if (!is_valid_game_id(game)) return std::nullopt;
    const std::string name = "pages-" + std::string(game) + ".js";
    return std::pair(data_dir / name, data_dir / (name + ".sig"));
}

uint32_t page_script_version(std::string_view text) {
    size_t pos = 0;
    const std::string_view line = trim_ascii(next_line(text, pos));
    constexpr std::string_view kTag = "// pages-version";
    // The length test comes first, so that indexing the character after the tag stays inside the
    // line.
    if (line.size() < kTag.size() + 1 || !line.starts_with(kTag) || line[kTag.size()] != ':') return 0;
    std::string_view number = trim_ascii(line.substr(kTag.size() + 1));
    if (number.starts_with('+')) number.remove_prefix(1);
    // The rest of the line must be digits: "+12" gives 12, while "12 beta", an empty number or one
    // above 4294967295 gives 0.
    return static_cast<uint32_t>(read_decimal(number, std::numeric_limits<uint32_t>::max()).value_or(0));
}

std::optional<std::vector<uint64_t>> script_required_app_version(std::string_view text) {
    constexpr std::string_view kTag = "// requires-app:";
    size_t pos = 0;
    for (int i = 0; i < 10 && pos <= text.size(); ++i) {
        const std::string_view line = trim_ascii(next_line(text, pos));
        if (!line.starts_with(kTag)) continue;
        const std::string_view rest = trim_ascii(line.substr(kTag.size()));
        std::vector<uint64_t> parts;
        size_t start = 0;
        while (true) {
            const size_t dot = rest.find('.', start);
            const std::string_view part = rest.substr(start, dot == std::string_view::npos ? dot : dot - start);
            if (!all_digits(part) || parts.size() == 3) return std::vector<uint64_t>{kUnreadableVersion};
            parts.push_back(read_decimal(part, kUnreadableVersion).value_or(0));
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        return parts;
    }
    return std::nullopt;
}

bool script_fits_app_version(std::string_view text) {
    const auto required = script_required_app_version(text);
    if (!required) return true;
    const size_t n = std::min(required->size(), kAppVersion.size());
    // The first component that differs decides. Against 1.3.9, a required 1.4 fails at 4 and
    // 1.2.20 passes at 2, its 20 never being looked at. A shorter requirement that matches so far,
    // such as 1.3, fits.
    for (size_t i = 0; i < n; ++i)
        if ((*required)[i] != kAppVersion[i]) return (*required)[i] < kAppVersion[i];
    return required->size() <= kAppVersion.size();
}

Result<PageScript> load_page_script(std::string_view game, const std::filesystem::path& data_dir) {
    return load_game_page_script(game, data_dir, ScriptSourceOptions{});
}

Result<PageScript> load_game_page_script(std::string_view game, const std::filesystem::path& data_dir,
                                         const ScriptSourceOptions& options) {
    const auto paths = page_script_paths(data_dir, game);
    if (!paths) return make_error("not a game id: " + std::string(game));
    const bool has_builtin = game == kBuiltinGameId;

    std::optional<std::string> downloaded;
    // Both files are read and verified on each load, not just when installed, so a pair changed on
    // disk since then is judged afresh. A missing or refused file only leaves `downloaded` empty;
    // it is not an error here.
    if (auto script = read_file(paths->first)) {
        if (auto sig = read_file(paths->second);
            sig && script_fits_app_version(*script) && signed_by_us(*script, *sig, options.verify_key))
            downloaded = std::move(*script);
    }
    const uint32_t builtin_version = has_builtin ? page_script_version(builtin_page_script_text()) : 0;
    // A download with the same version as the built-in loses. For a game without a built-in, an
    // accepted download is taken whatever its version.
    const bool take_download = downloaded && (!has_builtin || page_script_version(*downloaded) > builtin_version);
    if (!take_download && !has_builtin) return make_error("no page script for " + std::string(game));

    // Version and source are set only on a script that loaded; the source reads like "downloaded,
    // version 12".
    auto load = [&](std::string_view text, const char* kind) -> Result<PageScript> {
        Result<PageScript> r = load_page_script_text(text, options.script);
        if (r) {
            r->set_version(page_script_version(text));
            r->set_source(std::string(kind) + ", version " + std::to_string(r->version()));
        }
        return r;
    };
    const std::string text = take_download ? std::move(*downloaded) : std::string(builtin_page_script_text());
    Result<PageScript> r = load(text, take_download ? "downloaded" : "built in");
    if (r) return r;
    print_pages_line(std::string(game) + " script (" + (take_download ? "downloaded" : "built in") +
                     ") failed to load: " + r.error());
    // The fallback's result is returned as it is, so if the built-in fails too, the caller gets
    // its error and not the download's.
    if (take_download && has_builtin) return load(builtin_page_script_text(), "built in");
    return r;
}

std::string install_id_digest_hex(std::string_view install_id) {
    std::string lower(trim_ascii(install_id));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sha256_hex(lower);
}

bool layout_script_is_for_this_install(std::string_view install_id, const Json& entry) {
    const auto channel = entry.is_object() ? entry.find("channel") : entry.end();
    // An entry that is not an object also counts as meant for this install. The installer cannot
    // use it, but it does stop the files from being removed.
    if (!entry.is_object() || channel == entry.end() || !channel->is_string()) return true;
    const std::string& name = channel->get_ref<const std::string&>();
    if (name.empty() || name == "stable") return true;
    if (name != "test") return false;
    const auto installs = entry.find("installs");
    if (installs == entry.end() || !installs->is_array()) return false;
    const std::string digest = install_id_digest_hex(install_id);
    for (const Json& item : *installs) {
        if (!item.is_string()) continue;
        const std::string& text = item.get_ref<const std::string&>();
        // The lengths must agree before the loop below indexes the digest by the position in
        // `text`. Listed digests may use upper-case hex.
        if (text.size() != digest.size()) continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == digest[i];
        }
        if (same) return true;
    }
    return false;
}

ScriptInstall install_layout_update_script(const std::filesystem::path& data_dir, std::string_view game,
                                           const Json& update, std::string_view install_id) {
    return install_layout_update_script(data_dir, game, update, install_id, page_script_verify_key(),
                                        real_file_ops());
}

ScriptInstall install_layout_update_script(const std::filesystem::path& data_dir, std::string_view game,
                                           const Json& update, std::string_view install_id,
                                           std::string_view verify_key, FileOps& ops) {
    // Without a usable "pages" member the files stay as they are. An empty array is different: it
    // leaves no entry for this install, so the files are removed at the end.
    const auto pages = update.is_object() ? update.find("pages") : update.end();
    if (!update.is_object() || pages == update.end() || !(pages->is_array() || pages->is_object()))
        return ScriptInstall::unchanged;
    const auto paths = page_script_paths(data_dir, game);
    if (!paths) return ScriptInstall::unchanged;  // nothing of it may touch the disk

    std::vector<const Json*> entries;
    if (pages->is_array())
        for (const Json& e : *pages) entries.push_back(&e);
    else
        entries.push_back(&*pages);

    const Json* chosen = nullptr;
    bool any_for_us = false;
    for (const Json* e : entries) {
        const bool for_us = layout_script_is_for_this_install(install_id, *e);
        // Recorded before the checks below, so an entry for this install that is malformed, needs
        // a newer program or fails its signature still keeps the present files.
        any_for_us = any_for_us || for_us;
        if (!e->is_object() || !for_us) continue;
        const auto script = e->find("script"), sig = e->find("sig");
        if (script == e->end() || !script->is_string() || sig == e->end() || !sig->is_string()) continue;
        const std::string& text = script->get_ref<const std::string&>();
        if (!script_fits_app_version(text)) continue;
        // The order of the entries decides, not their version numbers: the search ends at the
        // first one accepted. A refused signature is only logged and the next entry is tried.
        if (signed_by_us(text, sig->get_ref<const std::string&>(), verify_key)) {
            chosen = e;
            break;
        }
        print_pages_line("a " + std::string(game) + " script in the layout update is not signed by Quorin App: ignored");
    }

    if (chosen) {
        // Both members are known to be strings here, since `chosen` is set only after the loop has
        // checked them.
        const std::string& script = (*chosen)["script"].get_ref<const std::string&>();
        const std::string& sig = (*chosen)["sig"].get_ref<const std::string&>();
        auto old_script = read_file(paths->first);
        auto old_sig = read_file(paths->second);
        // An update that repeats the installed pair neither rewrites the files nor moves the
        // counter, which spares holders a needless reload.
        if (old_script && old_sig && *old_script == script && trim_ascii(*old_sig) == trim_ascii(sig))
            return ScriptInstall::unchanged;
        const std::array<FileWrite, 2> files = {FileWrite{paths->first, script}, FileWrite{paths->second, sig}};
        if (!write_files_atomically(files, ops)) return ScriptInstall::failed;
        // Moved only after the write succeeded, so a holder that sees the new value finds the new
        // files.
        ++page_script_generation();
        return ScriptInstall::changed;
    }
    if (any_for_us) return ScriptInstall::unchanged;

    std::error_code ec;
    // Looks at the link itself rather than its target, so a dangling link under the script's name
    // still counts as present and is removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(paths->first, ec))) return ScriptInstall::unchanged;
    // The script goes first and its removal decides the result. A signature left behind has no
    // effect, because loading reads it only after the script was read.
    if (!ops.remove(paths->first)) return ScriptInstall::failed;
    (void)ops.remove(paths->second);
    ++page_script_generation();
    return ScriptInstall::changed;
}

// One counter serves all games, so a change to one game's script moves it for holders of the
// others too.
std::atomic<uint64_t>& page_script_generation() {
    static std::atomic<uint64_t> generation{0};
    return generation;
}

}  // namespace quorin
