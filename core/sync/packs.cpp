/*
 * Fetches translation packs and turns the files in the data folder into memory entries.
 * download_pack asks for a pack with the tag of the copy on disk, checks the body and only then
 * replaces the file; install_pack_file reads a game's two pack files back and merges them without
 * any network. The shared translations file takes its own path through refresh_shared_pack, which
 * decodes it, appends its entries to the store and then removes it. Progress figures go into the
 * atomics of PackStatus, and messages for the user go through report_sync_error, where the latest
 * one replaces the one before.
 */
#include "core/sync/packs.h"

#include <cstring>
#include <unordered_map>

#include "core/base/files.h"
#include "core/base/ui_assets.h"
#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/memory/lookup.h"
#include "core/sync/pack_lines.h"
#include "core/sync/sync_state.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Visible ASCII and tabs: the only bytes a header value we act on may hold.
bool plain_header_value(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

// Blanks at both ends are dropped, then one "+" where allowed. The rest must be digits only, so
// "-5", "1 2" and an empty value give none.
std::optional<uint64_t> unsigned_decimal(std::string_view text, bool plus_allowed) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (plus_allowed && text.starts_with('+')) text.remove_prefix(1);
    // Nineteen digits make at most 9999999999999999999, which still fits 64 bits, so the loop
    // below needs no overflow check.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The language becomes part of a file name, so dots, slashes and other path characters must not
// get through.
bool valid_lang(std::string_view lang) {
    if (lang.empty() || lang.size() > 16) return false;
    for (char c : lang)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// An older ".json" pack goes to its ".bin" name; it is removed only once the
// ".bin" file is there, so a failed write loses nothing.
void carry_over_json_pack(const fs::path& dir, std::string_view game, bool app_part) {
    const fs::path bin = dir / pack_file_name(game, app_part);
    fs::path json = bin;
    json.replace_extension(".json");
    if (!file_exists(json)) return;
    // When both files exist the ".bin" one wins: the ".json" file is not read, just removed.
    if (!file_exists(bin)) {
        Result<std::string> text = read_file(json);
        if (!text || !write_file_atomically(bin, *text)) return;
    }
    std::error_code ec;
    fs::remove(json, ec);
}

void remove_interrupted_writes(const fs::path& dir) {
    std::error_code ec;
    // Paths are gathered first and removed after the walk, because the standard leaves open
    // whether a directory iterator still shows entries deleted while it runs.
    std::vector<fs::path> gone;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("velkor-pack-") && name.find(".json.") != std::string::npos && name.ends_with(".tmp"))
            gone.push_back(it->path());
    }
    for (const fs::path& p : gone) fs::remove(p, ec);
}

}  // namespace

PackStatus& pack_status() {
    static PackStatus* status = new PackStatus();  // read by commands until the process ends
    return *status;
}

std::string pack_file_name(std::string_view game, bool app_part) {
    return std::string(app_part ? "velkor-pack-qa-" : "velkor-pack-") + std::string(game) + ".bin";
}

std::string pack_etag_key(std::string_view game, bool app_part) {
    return std::string(app_part ? "velkor-pack-qa/" : "velkor-pack/") + std::string(game);
}

// The body is collected in memory and has to pass the length, gzip and document checks in that
// order before the file is touched. An early return therefore leaves the previous file and its tag
// as they were.
bool download_pack(HttpClient& client, std::string url, const fs::path& file, const std::string& etag_key,
                   std::map<std::string, std::string>& versions, const PackLinks& links) {
    PackStatus& st = *links.status;
    auto probe = [&] {
        if (links.host_probe) links.host_probe();
    };

    HttpRequest req;
    // The tag is sent only while the file exists. Otherwise a 304 answer would leave the game
    // without any pack file.
    auto stored = versions.find(etag_key);
    if (stored != versions.end() && file_exists(file)) {
        // This is appended with "&", so the caller's address must already contain a "?" and its
        // first parameter.
        url += "&have=" + url_encode(stored->second);
        req.header("If-None-Match", "\"" + stored->second + "\"");
    }
    req.url = std::move(url);
    req.header("Accept-Encoding", "gzip");
    // The body is wanted as it was sent: Content-Length is compared with the undecoded bytes, and
    // gunzip runs further down.
    req.keep_encoding = true;
    req.carries_secret = true;
    req.timeout = std::chrono::seconds(900);
    req.max_body = links.max_bytes;

    bool gzip = false;
    bool head_seen = false;
    std::optional<uint64_t> length;
    std::string new_tag;
    std::string body;
    req.on_head = [&](const HttpResponse& head) {
        // Remembering that a head arrived lets the error branch tell a broken-off body from a
        // server that did not answer.
        head_seen = true;
        st.checked.store(static_cast<uint64_t>(links.clock->unix_secs()));
        if (auto enc = head.header("Content-Encoding"); enc && plain_header_value(*enc))
            gzip = enc->find("gzip") != std::string::npos;
        if (auto tag = head.header("ETag"); tag && plain_header_value(*tag)) new_tag = version_tag_of_etag(*tag);
        // A missing or malformed count leaves the earlier figure standing, unlike total, which
        // falls back to 0.
        if (auto n = head.header("X-Pack-Lines"))
            if (auto v = unsigned_decimal(*n, true)) st.lines.store(*v);
        if (auto n = head.header("Content-Length")) length = unsigned_decimal(*n, false);
        // The figures of the new body are set before busy, so a reader that sees busy turn true
        // does not find the previous download's count.
        st.total.store(length.value_or(0));
        st.got.store(0);
        st.busy.store(true);
        return true;
    };
    req.on_body = [&](std::string_view chunk) {
        body.append(chunk);
        st.got.fetch_add(chunk.size());
        return true;
    };

    HttpResult reply = client.send(req);
    st.busy.store(false);
    if (!reply) {
        const HttpError& e = reply.error();
        // This is tested ahead of head_seen, since a body can prove too large after its head
        // arrived and would otherwise be reported as cut short.
        if (e.kind == HttpErrorKind::too_large) {  // no pack is that big
            report_sync_error(kPackDamagedText);
            return false;
        }
        if (head_seen) {  // the body broke off
            report_sync_error(kPackCutShortText);
            return false;
        }
        if (e.kind != HttpErrorKind::http) {
            probe();
            report_sync_error(std::string(kPackNoReplyText) + e.text);
            return false;
        }
        st.checked.store(static_cast<uint64_t>(links.clock->unix_secs()));
        // The host is probed for 502, 504 and everything from 520 up; other statuses, such as 500
        // or 503, do not trigger it.
        if (e.status == 502 || e.status == 504 || e.status > 519) probe();
        // Not modified: the copy on disk is current, so the status text is cleared. The result is
        // still false because no new file was written.
        if (e.status == 304) {
            report_sync_error("");
        } else if (e.status == 403) {
            if (links.account_check) links.account_check();
            report_sync_error(kPackRefusedText);
        } else {
            report_sync_error(kPackNotGivenText);
        }
        return false;
    }
    // The comparison uses the bytes as sent, before decoding: 900 received of 1000 announced is a
    // cut. Without a readable Content-Length the check is skipped.
    if (length && body.size() < *length) {
        report_sync_error(kPackCutShortText);
        return false;
    }
    if (gzip) {
        std::optional<std::string> plain = gunzip(body, 0, links.max_bytes);
        if (!plain) {
            report_sync_error(kPackDamagedText);
            return false;
        }
        body = std::move(*plain);
    }
    // The parsed entries are dropped, as only the document's shape matters here. A reply that is
    // not a pack, such as an error page sent with status 200, thus cannot replace a good file.
    if (!lines_of_pack_json(body)) {
        report_sync_error(kPackDamagedText);
        return false;
    }
    if (Status written = write_file_atomically(file, body); !written) {
        report_sync_error(std::string(kPackNotSavedText) + written.error());
        return false;
    }
    report_sync_error("");
    // The tag is recorded only after the write succeeded. Recorded earlier, a failed write would
    // leave the old file paired with the new tag, and the server would then answer "not modified".
    if (!new_tag.empty()) versions[etag_key] = new_tag;
    return true;
}

uint32_t app_pack_version(std::string_view head) {
    head = head.substr(0, std::min<size_t>(head.size(), 80));
    const size_t at = head.find("qa-all-v");
    if (at == std::string_view::npos) return 0;
    uint64_t n = 0;
    size_t digits = 0;
    // The marker is 8 characters long, so digits start at at + 8: "qa-all-v12" gives 12. The limit
    // is tested after each digit, which keeps n far from overflowing its 64 bits.
    for (size_t i = at + 8; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i, ++digits) {
        n = n * 10 + static_cast<uint64_t>(head[i] - '0');
        if (n > UINT32_MAX) return 0;
    }
    return digits == 0 ? 0 : static_cast<uint32_t>(n);
}

// The game id is checked first because it goes into the file names. A pack file that is missing or
// does not parse is passed over, so the other one still counts, and an empty result means neither
// gave a line.
std::vector<Entry> install_pack_file(const fs::path& dir, std::string_view game, PackStatus& status) {
    if (!is_valid_game_id(game)) return {};
    carry_over_json_pack(dir, game, true);
    carry_over_json_pack(dir, game, false);
    remove_interrupted_writes(dir);

    std::vector<Entry> merged;
    std::unordered_map<std::string, size_t> at;
    // The order decides who wins: the application part comes first, so that the main pack's lines
    // can replace its lines.
    for (bool app_part : {true, false}) {
        Result<std::string> text = read_file(dir / pack_file_name(game, app_part));
        if (!text) continue;
        if (app_part) status.version.store(app_pack_version(*text));
        std::optional<std::vector<Entry>> lines = lines_of_pack_json(*text);
        if (!lines) continue;
        if (merged.empty()) {
            merged.reserve(lines->size());
            at.reserve(lines->size());
        }
        for (Entry& e : *lines) {
            // The map holds each key's position in merged; for a new key that is the current size,
            // where push_back then puts the entry. With keys a, b in the application part and b, c
            // in the main pack the result is a, b, c, with b from the main pack. A key repeated
            // within one pack keeps its last line.
            auto [it, fresh] = at.try_emplace(e.en, merged.size());
            if (fresh) merged.push_back(std::move(e));
            else merged[it->second] = std::move(e);
        }
    }
    return merged;
}

std::string shared_pack_name(std::string_view game, std::string_view lang) {
    return "shared-" + std::string(game) + "-" + std::string(lang) + ".bin";
}

// The file is gzip text with one JSON object per line. A line counts only if "en", "ar" and
// "source" are all strings; other lines are skipped without failing the file, so the result can be
// an empty list, which is not the same as none.
std::optional<std::vector<Entry>> load_shared_pack(const fs::path& dir, std::string_view game, std::string_view lang) {
    if (!is_valid_game_id(game) || !valid_lang(lang)) return std::nullopt;
    Result<std::string> gz = read_file(dir / shared_pack_name(game, lang));
    if (!gz) return std::nullopt;
    std::optional<std::string> text = gunzip(*gz, 0, kMaxPackBytes);
    if (!text) return std::nullopt;
    std::vector<Entry> out;
    for (std::string_view line : split_lines(*text)) {
        Result<Json> v = parse_json_limited(line);
        if (!v || !v->is_object()) continue;
        auto en = v->find("en"), ar = v->find("ar"), source = v->find("source");
        if (en == v->end() || ar == v->end() || source == v->end() || !en->is_string() || !ar->is_string() ||
            !source->is_string())
            continue;
        std::string key = memory_key(en->get_ref<const std::string&>());
        const std::string& translation = ar->get_ref<const std::string&>();
        if (key.empty() || trim(translation).empty()) continue;
        out.push_back(Entry{std::move(key), translation, "reviewed"});
    }
    return out;
}

std::optional<std::vector<Entry>> sync_once_for_cli(const fs::path& dir, std::string_view game, std::string_view lang) {
    return load_shared_pack(dir, game, lang);
}

SharedImport refresh_shared_pack(Guarded<TranslationMemory>& memory, const fs::path& dir, std::string_view game,
                                 std::string_view lang) {
    if (!is_valid_game_id(game) || !valid_lang(lang)) return SharedImport::none;
    const fs::path file = dir / shared_pack_name(game, lang);
    if (!file_exists(file)) return SharedImport::none;
    std::error_code ec;
    std::optional<std::vector<Entry>> entries = load_shared_pack(dir, game, lang);
    if (!entries) {
        fs::path bad = file;
        bad += ".bad";
        // Under the new name the file is no longer found by the next call, which would otherwise
        // decode the same bad data again.
        fs::rename(file, bad, ec);
        return SharedImport::damaged;
    }
    // The file goes only once its entries are in the store: the memory's pack
    // list lives for this run alone.
    const bool stored = memory.with([&](TranslationMemory& m) {
        // Nothing to store counts as stored, so a file without usable lines is removed too.
        if (entries->empty()) return true;
        const std::string language(lang);
        if (!append_store_lines(memory_store_path(m.folder, language), seal_memory_entry(memory_label(language), *entries),
                                true))
            return false;
        // For another language the entries go only into that language's store file; putting them
        // into the loaded memory would mix two languages.
        if (m.lang == language)
            for (Entry& e : *entries) {
                // The key is copied first because the entry holding it is moved away in the next
                // call.
                const std::string key = e.en;
                memory_put(m, key, std::move(e));
            }
        return true;
    });
    if (!stored) return SharedImport::kept;
    fs::remove(file, ec);
    return SharedImport::imported;
}

}  // namespace quorin
