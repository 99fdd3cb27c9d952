/*
 * Runs the endless loop that keeps packs and layout documents current. start sets the values that
 * the passes compare against; each pass then looks at the settings, restores cached documents when
 * the game or language changed, and asks the servers once due_ is reached. The trailing-underscore
 * state such as due_, token_ and last_game_ carries over between passes and is used without a
 * lock, so it belongs to the thread in run, while settings and memory go through their guards.
 */
#include "core/sync/sync_worker.h"

#include "core/base/files.h"
#include "core/base/unicode.h"
#include "core/base/version.h"
#include "core/config/copies.h"
#include "core/config/derived.h"
#include "core/ocr/word_lists.h"
#include "core/pagescript/script_source.h"
#include "core/phrasebook/phrasebook.h"
#include "core/screens/word_tables.h"
#include "core/sync/sync_state.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRestorePause = 2s;
// Waited in the first pass only, after any restore: with an active game the first request comes
// some 22 seconds after the start.
constexpr auto kFirstPassPause = 20s;
constexpr auto kPassPause = 5s;
constexpr auto kRefreshEvery = 3600s;

HttpClient make_sync_client() {
    HttpClientOptions o;
    o.user_agent = quorin_user_agent();
    o.timeout = 30s;
    return HttpClient(o);
}

bool plain_tag(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::optional<Json> cached_document(const fs::path& file) {
    Result<std::string> text = read_file(file);
    if (!text) return std::nullopt;
    Result<Json> doc = parse_json_limited(*text);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

}  // namespace

std::atomic<bool>& pack_check_requested() {
    static std::atomic<bool> b{false};
    return b;
}

// None covers a failed request, any status outside 200 to 299 (304 included) and a reply without a
// usable ETag. The caller then keeps the copy it has, and no document is stored without a version.
std::optional<std::pair<std::string, std::string>> conditional_get(HttpClient& client, const std::string& url,
                                                                   const std::optional<std::string>& tag) {
    HttpRequest req = HttpRequest::get(url);
    if (tag) req.header("If-None-Match", "\"" + *tag + "\"");
    HttpResult reply = client.send(req);
    if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
    std::optional<std::string> etag = reply->header("ETag");
    if (!etag || !plain_tag(*etag)) return std::nullopt;
    return std::make_pair(std::move(reply->body), version_tag_of_etag(*etag));
}

// Trailing slashes go because the caller appends "/v1/" directly. A server address of blanks only
// counts as empty and gives the fallback.
std::string sync_base_url(const std::string& server_url, const std::string& fallback) {
    std::string base = trim(server_url);
    if (base.empty()) base = fallback;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

SyncWorker::SyncWorker(Guarded<Config>& config, Guarded<TranslationMemory>& memory, DataPaths paths, SyncLinks links)
    : config_(config), memory_(memory), paths_(std::move(paths)), links_(std::move(links)), client_(make_sync_client()) {}

void SyncWorker::start() {
    std::error_code ec;
    for (const char* name : {"lines-log.dat", "lines-log.old.dat", "lines-log.jsonl"})
        fs::remove(paths_.translation_db_dir / name, ec);
    due_ = links_.clock->now();
    // Taking the present token here keeps the first pass from seeing it as a change, while the
    // emptied game and language make that pass restore the cache as soon as a game is active.
    token_ = config_.with([](const Config& c) { return c.libre_key; });
    last_game_.clear();
    last_lang_.clear();
    first_pass_ = true;
}

void SyncWorker::install_packs(const std::string& game) {
    std::vector<Entry> lines = install_pack_file(paths_.data_dir, game, *links_.status);
    // An empty merge leaves the saved memory file alone instead of overwriting it with nothing.
    if (lines.empty()) return;
    memory_.with([&](TranslationMemory& m) { save_memory_file(m, "fa", std::move(lines)); });
}

// The record's settings and words are applied even when its page script could not be installed.
// False reports only that script failure, and full_refresh then leaves the tag unrecorded.
bool SyncWorker::apply_layout(const std::string& game, const Json& record, uint32_t version, const std::string& lang) {
    const std::string install_id = config_.with([](const Config& c) { return c.install_id; });
    ScriptInstall installed =
        install_layout_update_script(paths_.data_dir, game, record, install_id, links_.script_key, real_file_ops());
    if (installed == ScriptInstall::changed && links_.emit) links_.emit("pages", Json(nullptr));
    apply_layout_record(config_, paths_.config_path, record, version, lang, game, links_.announce);
    return installed != ScriptInstall::failed;
}

void SyncWorker::restore_from_cache() {
    links_.clock->sleep_for(kRestorePause);
    // The snapshot is taken after the pause, so a change made meanwhile is already in it.
    const Config c = config_.with([](const Config& cfg) { return clone_config(cfg); });
    // Both are remembered before the id check; otherwise an invalid id would look like a change,
    // and be restored again, in every pass.
    last_game_ = active_game_id(c);
    last_lang_ = c.target_lang;
    const std::string game = last_game_, lang = last_lang_;
    if (!is_valid_game_id(game)) return;

    const SyncState state = load_sync_state(paths_.data_dir);
    // A cached document is used only with its recorded tag, since the version number it is applied
    // under comes from there.
    if (auto tag = state.versions.find("layout/games"); tag != state.versions.end())
        if (std::optional<Json> games = cached_document(paths_.data_dir / layout_file_name("games")))
            apply_layout_update(config_, paths_, state, *games, version_number(tag->second), lang, links_.announce);
    refresh_shared_pack(memory_, paths_.data_dir, game, lang);
    if (lang == "fa") install_packs(game);

    // The new game's word material comes back from its layout record below.
    set_layout_word_tables(game, lang, {}, {}, {});
    phrasebook_replace(game, lang, {});
    set_ocr_word_lists({});

    // This has to follow the clearing above, which would otherwise wipe the words just applied.
    // Without a cached record the tables stay empty until full_refresh obtains one.
    if (auto tag = state.versions.find("layout/" + game); tag != state.versions.end())
        if (std::optional<Json> record = cached_document(paths_.data_dir / layout_file_name(game)))
            (void)apply_layout(game, *record, version_number(tag->second), lang);
    // Makes the refresh due at once, so the pass that called this goes on to ask the servers for
    // the new game.
    due_ = links_.clock->now();
}

void SyncWorker::full_refresh(const Config& c, const std::string& game) {
    // The hour is counted from the start of the refresh, not from the end of its downloads.
    const Clock::TimePoint next = links_.clock->now() + kRefreshEvery;
    SyncState state = load_sync_state(paths_.data_dir);
    (void)make_private_dirs(paths_.data_dir);
    const std::string& lang = c.target_lang;
    refresh_shared_pack(memory_, paths_.data_dir, game, lang);

    // The token is read from the live settings rather than from the snapshot c. A blank one skips
    // only the packs; the layout documents below are fetched without it.
    const std::string token = trim(config_.with([](const Config& cfg) { return cfg.libre_key; }));
    if (token.empty()) {
        report_sync_error(kSignInForPackText);
    } else if (lang == "fa") {
        PackLinks pack_links;
        pack_links.clock = links_.clock;
        pack_links.host_probe = links_.host_probe;
        pack_links.account_check = links_.account_check;
        pack_links.status = links_.status;
        const std::string base = links_.pack_base ? links_.pack_base() : std::string();
        const std::string address = base + "/pack?key=" + url_encode(token) + "&game=" + url_encode(game) + "&fmt=en";
        const bool app_part = download_pack(client_, address + "&part=qa&all=1",
                                            paths_.data_dir / pack_file_name(game, true), pack_etag_key(game, true),
                                            state.versions, pack_links);
        // Both downloads are run before their results are tested; joined in one "||" expression, a
        // new application part would keep the main pack from being asked for.
        const bool main_pack = download_pack(client_, address, paths_.data_dir / pack_file_name(game, false),
                                             pack_etag_key(game, false), state.versions, pack_links);
        // One new file is enough, because the install reads both from disk and merges the new one
        // with the other's present copy.
        if (app_part || main_pack) install_packs(game);
    }

    const std::string base = sync_base_url(c.server_url, links_.sync_default_base);
    // Fetches one document, stores it and applies it. The key names it on the server and in the
    // versions, doc gives the local file name.
    auto fetch = [&](const std::string& key, const std::string& doc, auto&& apply) {
        const fs::path file = paths_.data_dir / layout_file_name(doc);
        std::optional<std::string> tag;
        // No tag is sent when the file is gone, so the server sends the full document again.
        if (auto it = state.versions.find(key); it != state.versions.end() && file_exists(file)) tag = it->second;
        auto got = conditional_get(client_, base + "/v1/" + key, tag);
        if (!got) return;
        Result<Json> value = parse_json_limited(got->first);
        if (!value) return;
        const bool written = static_cast<bool>(write_file_atomically(file, got->first));
        // A page script that could not be installed is fetched again next time.
        if (apply(*value, version_number(got->second)) && written) state.versions[key] = got->second;
    };
    fetch("layout/games", "games", [&](const Json& games, uint32_t version) {
        apply_layout_update(config_, paths_, state, games, version, lang, links_.announce);
        // Always true, so the list's tag depends on the file write alone.
        return true;
    });
    fetch("layout/" + game, game,
          [&](const Json& record, uint32_t version) { return apply_layout(game, record, version, lang); });

    // Saved once, after the packs and both documents have changed the tags. If the process ends
    // earlier the old tags remain and the documents are simply asked for again.
    save_sync_state(paths_.data_dir, state);
    // Set whatever the outcome, so a failed fetch waits the full hour unless a pack request, a new
    // token or a change of game or language makes it due sooner.
    due_ = next;
}

void SyncWorker::pass() {
    Config c = config_.with([](const Config& cfg) { return clone_config(cfg); });
    const std::string seen_game = active_game_id(c);
    if (!seen_game.empty() && (seen_game != last_game_ || c.target_lang != last_lang_)) restore_from_cache();
    if (first_pass_) links_.clock->sleep_for(kFirstPassPause);

    // The settings are read again because the restore and the first pause may have taken many
    // seconds.
    c = config_.with([](const Config& cfg) { return clone_config(cfg); });
    // exchange reads and clears the request in one step, so one that arrives just afterwards stays
    // set for the next pass.
    if (links_.pack_now->exchange(false)) due_ = links_.clock->now();
    // A new token makes the refresh due at once; a cleared one is only remembered, so signing out
    // causes no request.
    if (c.libre_key != token_) {
        token_ = c.libre_key;
        if (!trim(token_).empty()) due_ = links_.clock->now();
    }
    const std::string game = active_game_id(c);
    if (is_valid_game_id(game) && links_.clock->now() >= due_) full_refresh(c, game);

    links_.clock->sleep_for(kPassPause);
    first_pass_ = false;
}

// Never returns, so it needs a thread of its own; start must come before the first pass, which
// relies on the values it sets.
void SyncWorker::run() {
    start();
    for (;;) pass();
}

}  // namespace quorin
