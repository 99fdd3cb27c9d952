/*
 * Answers requests from the home-network page: route_lan_page_request matches the path, hands
 * built-in files to the asset sender and gives the polled state, settings changes and snapshots to
 * their own code. The polled answer joins values read afresh with two texts kept between requests,
 * the line list and the control member, each rewritten when what it was built from differs. A
 * settings change runs from permission check to reply under the settings lock. The settings lock
 * or the line-list lock is taken before the mutex of the kept text, an order that has to stay.
 */
#include "core/lan_page/lan_routes.h"

#include <algorithm>

#include "core/config/config_file.h"
#include "core/config/copies.h"
#include "core/config/derived.h"
#include "core/config/writer.h"
#include "core/live/live_document.h"
#include "core/pagescript/page_switches.h"
#include "core/perf/timing.h"
#include "core/translate/languages.h"

namespace quorin {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kChangesOff = "Changes from this page are switched off in Quorin App.";
constexpr std::string_view kSnapshotsOff = "Snapshots from this page are switched off in Quorin App.";

// An id counts only when stored as an unsigned integer; a missing, negative, fractional or textual
// one gives nothing.
std::optional<uint64_t> line_id(const Json& line) {
    if (!line.is_object()) return std::nullopt;
    auto it = line.find("id");
    if (it == line.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint64_t>();
}

void not_found(Socket& s) { send_http_reply(s, "404 Not Found", "text/plain", "not found"); }
void bad_request(Socket& s) { send_http_reply(s, "400 Bad Request", "text/plain", "bad request"); }

// "/i18n/pt-BR.js" has 14 characters, so the code is the 14 - 9 = 5 from offset 6. The limit of 20
// leaves at most 11 for the code, and no dot or slash may occur in it, so it cannot name another
// folder.
bool is_dictionary_path(std::string_view path) {
    if (path.size() > 20 || !path.starts_with("/i18n/") || !path.ends_with(".js")) return false;
    const std::string_view code = path.substr(6, path.size() - 9);
    if (path.size() < 9) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

Json shown_value(const Config& c) {
    Json out = Json::object();
    for (const auto& [profile, shown] : c.shown) out[profile] = shown_to_json_value(shown);
    return out;
}

Json lan_control_event(const Config& c) {
    Json areas = Json::object();
    for (const Area& a : c.areas) areas[a.id] = a.enabled;
    Json more = Json::object();
    for (const auto& [id, on] : c.profile_opts.more) more[id] = on;
    return Json{{"areas", std::move(areas)},
                {"live_translations", c.live_translations},
                {"more", std::move(more)},
                {"overlays_enabled", c.overlays_enabled},
                {"profile", c.profile},
                {"shown", shown_value(c)},
                {"target_lang", c.target_lang}};
}

// The body's shape is checked before the lock is taken, the permission and the named target under
// it. An unknown target returns before anything is set, saved or emitted, so a refused request
// changes nothing.
void serve_control(const LanPageContext& ctx, const HttpServerRequest& req, Socket& s) {
    Result<Json> body = parse_json_limited(req.body);
    if (!body || !body->is_object()) return bad_request(s);
    auto text_member = [&](const char* key) {
        auto it = body->find(key);
        return it != body->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string what = text_member("what");
    const std::string id = text_member("id");
    // Required for each kind of change, even "lang", whose branch takes the language from id and
    // leaves this value unused.
    auto on_it = body->find("on");
    if (on_it == body->end() || !on_it->is_boolean()) return bad_request(s);
    const bool on = on_it->get<bool>();

    // Held to the end: two changes, or a change and a main-window command, apply one after the other.
    ctx.config->with([&](Config& c) {
        // Tested under the same lock as the change, so the permission cannot be withdrawn between
        // the test and the save.
        if (!c.lan_control) return send_http_reply(s, "403 Forbidden", kTextType, kChangesOff);
        if (what == "overlays") {
            c.overlays_enabled = on;
        } else if (what == "live") {
            c.live_translations = on;
            // push_live_line and the "live" member of the polled answer read this flag, not the
            // setting, so the two are set together.
            ctx.live->live_paused = !on;
        } else if (what == "lang") {
            bool known = false;
            for (const LanguageInfo& l : all_languages()) known = known || l.code == id;
            if (!known) return not_found(s);
            c.target_lang = id;
        } else if (what == "area") {
            bool known = false;
            for (const Area& a : c.areas) known = known || a.id == id;
            if (!known) return not_found(s);
            set_shown_flag(c, "area", id, on);
        } else if (what == "page") {
            bool known = false;
            const auto switches = shared_page_switches(active_game_id(c), ctx.data_dir);
            for (const OptionInfo& o : *switches) known = known || o.id == id;
            if (!known) return not_found(s);
            set_shown_flag(c, "page", id, on);
        } else {
            return not_found(s);
        }
        (void)save_config_file(c, ctx.config_path);  // a failed save keeps the change in memory
        if (ctx.emit) ctx.emit("lan-control", lan_control_event(c));
        if (ctx.announce_config) ctx.announce_config(c);
        send_http_reply(s, "200 OK", kJsonType, dump_compact(lan_control_json(ctx, c)));
    });
}

// The permission is read under a short lock, released before the callback runs, because the
// callback has to be called outside every lock. A refusal answers 403; a failed or unset callback
// answers 500 with the error's text.
void serve_snapshot(const LanPageContext& ctx, Socket& s) {
    if (!ctx.config->with([](const Config& c) { return c.snap_lan; }))
        return send_http_reply(s, "403 Forbidden", kTextType, kSnapshotsOff);
    Result<SnapshotResult> r = ctx.snapshot_callback ? ctx.snapshot_callback()
                                                     : Result<SnapshotResult>(make_error("snapshots are not available"));
    if (!r) return send_http_reply(s, "500 Internal Server Error", kTextType, r.error());
    if (ctx.emit) ctx.emit("snapshot", snapshot_result_value(*r));
    send_http_reply(s, "200 OK", kJsonType, write_snapshot_result_json(*r));
}

}  // namespace

// Walks the pieces between ampersands. In "x=1&after=5" the first piece ends at 3, the next starts
// at 4, and its text past the six-character prefix is 5. The first "after=" piece decides even
// when unusable, so "after=x&after=5" gives 0.
uint64_t live_after_parameter(std::string_view query) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        if (piece.starts_with("after=")) return parse_decimal_u64(piece.substr(6)).value_or(0);
        start = end + 1;
    }
    return 0;
}

// push_live_line numbers from 1, so after = 0 gives each line with a usable id; a line without one
// is left out whatever the value.
std::vector<Json> live_lines_after(const std::deque<Json>& lines, uint64_t after) {
    std::vector<Json> out;
    for (const Json& line : lines)
        if (std::optional<uint64_t> id = line_id(line); id && *id > after) out.push_back(line);
    return out;
}

namespace {

// A setting newly shown here must also go into LanControlText::Inputs, or written_control would
// keep serving the old text after it changes.
Json control_json(const Config& c, const std::vector<OptionInfo>& switches) {
    Json areas = Json::array();
    for (const Area& a : c.areas) areas.push_back({{"id", a.id}, {"name", a.name}, {"on", a.enabled}});
    Json langs = Json::array();
    for (const LanguageInfo& l : all_languages())
        langs.push_back({{"code", l.code}, {"name", l.name}, {"native", l.native}});
    Json pages = Json::array();
    for (const OptionInfo& o : switches)
        pages.push_back({{"id", o.id}, {"name", o.name}, {"on", switch_is_on(switches, c.profile_opts.more, o.id)}});
    return Json{{"areas", std::move(areas)},   {"lang", c.target_lang},          {"langs", std::move(langs)},
                {"live", c.live_translations}, {"overlays", c.overlays_enabled}, {"pages", std::move(pages)}};
}

// The control member's text, written again only when what it shows changed;
// the caller holds the settings lock.
std::shared_ptr<const std::string> written_control(const LanPageContext& ctx, const Config& c) {
    LanControlText::Inputs in;
    in.areas.reserve(c.areas.size());
    for (const Area& a : c.areas) in.areas.emplace_back(a.id, a.name, a.enabled);
    in.target_lang = c.target_lang;
    in.live = c.live_translations;
    in.overlays = c.overlays_enabled;
    in.switch_values = c.profile_opts.more;
    // Compared by pointer, so a newly built list counts as a change even with equal content. The
    // handle kept in the cache also stops a later list from getting the same address and passing
    // for the old one.
    in.switches = shared_page_switches(active_game_id(c), ctx.data_dir);
    LanControlText& cache = *ctx.control_text;
    std::lock_guard hold(cache.m);
    if (cache.inputs != in || !cache.text) {
        // Comes before the move below because it reads in.switches; if writing throws, the old
        // text and its inputs still belong together.
        cache.text = std::make_shared<const std::string>(dump_compact(control_json(c, *in.switches)));
        cache.inputs = std::move(in);
    }
    return cache.text;
}

}  // namespace

Json lan_control_json(const LanPageContext& ctx, const Config& c) {
    return control_json(c, *shared_page_switches(active_game_id(c), ctx.data_dir));
}

namespace {

// The list written out once; the caller holds the list's lock.
std::shared_ptr<const LiveLinesText::Written> write_lines(const std::deque<Json>& lines) {
    auto w = std::make_shared<LiveLinesText::Written>();
    w->count = lines.size();
    w->starts.reserve(lines.size());
    w->text.push_back('[');
    uint64_t previous = 0;
    for (const Json& line : lines) {
        const std::optional<uint64_t> id = line_id(line);
        // Once false it stays false. previous starts at 0, so an id of 0 breaks the order just as
        // a missing or repeated one does.
        w->ordered = w->ordered && id && *id > previous;
        previous = id.value_or(0);
        if (w->text.size() > 1) w->text += ',';
        // Recorded after the comma, so a slice starts at the line itself: {"id":5} and {"id":7}
        // give [{"id":5},{"id":7}] with offsets 1 and 10.
        w->starts.emplace_back(id.value_or(0), w->text.size());
        w->text += dump_compact(line);
    }
    w->text += ']';
    if (!lines.empty()) {
        w->first_id = line_id(lines.front()).value_or(0);
        w->last_id = line_id(lines.back()).value_or(0);
    }
    return w;
}

// Every change of the list goes through push_live_line, which gives the line
// it appends a new, higher id: length and end ids tell a changed list.
bool written_from(const LiveLinesText::Written& w, const std::deque<Json>& lines) {
    if (w.count != lines.size()) return false;
    if (lines.empty()) return true;
    // With the list at its limit a push can leave the length at 200, but ids 1 to 200 then become
    // 2 to 201, so the ends still show the change.
    return w.first_id == line_id(lines.front()).value_or(0) && w.last_id == line_id(lines.back()).value_or(0);
}

// The JSON text of the lines after `after`, as dump_compact of live_lines_after writes it.
std::string lines_after_text(const LiveState& live, LiveLinesText& cache, uint64_t after) {
    // This handle outlives both locks: the slice is cut after their release, and the text stays
    // alive even if another request replaces the kept one.
    std::shared_ptr<const LiveLinesText::Written> w;
    std::vector<Json> unordered;
    live.live_lines.with([&](const std::deque<Json>& lines) {
        std::lock_guard hold(cache.m);
        if (!cache.last || !written_from(*cache.last, lines)) cache.last = write_lines(lines);
        w = cache.last;
        if (!w->ordered) unordered = live_lines_after(lines, after);
    });
    if (!w->ordered) return dump_compact(Json(std::move(unordered)));
    // Finds the first id above after, which needs the ascending ids that ordered vouches for. With
    // ids 5 and 7 at offsets 1 and 10, after = 5 finds 10, and "[" plus the text from there is
    // [{"id":7}], closing bracket included.
    const auto first = std::upper_bound(w->starts.begin(), w->starts.end(), after,
                                        [](uint64_t a, const std::pair<uint64_t, size_t>& s) { return a < s.first; });
    if (first == w->starts.end()) return "[]";
    std::string out;
    out.reserve(w->text.size() - first->second + 1);
    out += '[';
    out.append(w->text, first->second);
    return out;
}

// The compact text of `doc` with more members whose values are already
// written (`extra` in ascending order of their names); every member in the
// writer's (ascending) order.
std::string dump_compact_with(const Json& doc, const std::vector<std::pair<std::string_view, std::string_view>>& extra) {
    std::string out = "{";
    auto member = [&](std::string_view name, std::string_view text) {
        if (out.size() > 1) out += ',';
        out += json_string(name);
        out += ':';
        out += text;
    };
    auto next = extra.begin();
    // Merges two sorted runs: control and lines already written, lang and live in doc, come out as
    // control, lang, lines, live. A name must not be in both, or it would be written twice.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        for (; next != extra.end() && next->first < it.key(); ++next) member(next->first, next->second);
        member(it.key(), dump_compact(it.value()));
    }
    for (; next != extra.end(); ++next) member(next->first, next->second);
    out += '}';
    return out;
}

}  // namespace

std::string lan_live_json(const LanPageContext& ctx, uint64_t after) {
    Json doc = Json::object();
    std::vector<std::pair<std::string_view, std::string_view>> written;  // members already written, by name
    std::shared_ptr<const std::string> control;
    std::string lines;
    if (ctx.lines_text)
        lines = lines_after_text(*ctx.live, *ctx.lines_text, after);
    else
        doc["lines"] = ctx.live->live_lines.with([&](const std::deque<Json>& l) { return live_lines_after(l, after); });
    doc["live"] = !ctx.live->live_paused.load();
    ctx.config->with([&](const Config& c) {
        doc["snap"] = c.snap_lan;
        // Null tells the page that changes are switched off. The kept text is taken as a handle,
        // so it can be used after the settings lock is released.
        if (!c.lan_control)
            doc["control"] = nullptr;
        else if (ctx.control_text)
            control = written_control(ctx, c);
        else
            doc["control"] = lan_control_json(ctx, c);
        doc["ui"] = c.ui_lang;
    });
    doc["run"] = run_stamp();
    doc["lang"] = ctx.live->page_lang.copy();
    doc["perf"] = perf_status();
    // Missing from doc only when the kept text was used, so control is set here. The views in
    // written point into control and lines, which both live until the return.
    if (!doc.contains("control")) written.emplace_back("control", *control);
    if (!doc.contains("lines")) written.emplace_back("lines", lines);
    return dump_compact_with(doc, written);
}

bool route_lan_page_request(const LanPageContext& ctx, const HttpServerRequest& req, Socket& s,
                            const LanAssetSender& asset) {
    const std::string& path = req.path;
    if (path == "/" || path == "/live") return asset(s, "live.html"), true;
    if (path == "/i18n.js" || path == "/common.js" || path == "/snapshot.js")
        return asset(s, std::string_view(path).substr(1)), true;
    if (path == "/live.json") {
        send_http_reply(s, "200 OK", kJsonType, lan_live_json(ctx, live_after_parameter(req.query)));
        return true;
    }
    if (is_dictionary_path(path)) return asset(s, std::string_view(path).substr(1)), true;
    // A request for these paths with another method, or with an Origin that does not match, fits
    // no later test and ends in false, leaving the connection to the caller.
    if (req.method == "POST" && (path == "/control" || path == "/snapshot") && req.origin == "http://" + req.host) {
        if (path == "/control") serve_control(ctx, req, s);
        else serve_snapshot(ctx, s);
        return true;
    }
    if (path.starts_with("/fonts/") && path.find("..") == std::string::npos)
        return asset(s, std::string_view(path).substr(1)), true;
    if (path == "/fonts.css") return asset(s, "fonts.css"), true;
    return false;
}

}  // namespace quorin
