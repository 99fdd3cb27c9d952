/*
 * Keeps the list of paired TVs in memory and in tvs.json, and settles the pairing offers that TVs
 * send. Adding or removing a TV writes the file while the list's lock is still held, so file and
 * memory change in the same order. accept_tv_offer is where pairing meets: it remembers the offer,
 * compares its code with the confirmation the PC left, and on a match adds the TV and hands out
 * the token. Locks nest in a fixed order that new code must keep: confirmations, wrong-code
 * counts, then the paired list or the offers; last-seen times come before the paired list.
 */
#include "core/tv/tv_registry_ops.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/base/crypto.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/unicode.h"

namespace quorin {

namespace {

namespace fs = std::filesystem;

// A TV seen 5.9 seconds ago is online, one seen exactly 6 seconds ago is not.
constexpr auto kOnlineWindow = std::chrono::seconds(6);
constexpr auto kOfferLife = std::chrono::seconds(30);
// The fifth wrong code for an id is the one answered with 429.
constexpr uint32_t kTooManyWrongCodes = 5;

// Callers hold the paired-list lock, so two changes never write at once.
void save_locked(const TvRegistry& reg, const std::vector<PairedTv>& tvs) {
    // Without a path the change lives in memory only, which is how load_paired_tvs protects a file
    // it could neither read nor move.
    reg.tvs_path.with([&](const std::optional<fs::path>& path) {
        if (path) (void)write_file_atomically(*path, paired_tvs_text(tvs));  // failures wait for the next change
    });
}

bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The length counts bytes, which equal characters here because only ASCII letters, digits and
// hyphens pass.
bool valid_offer_id(std::string_view id) {
    return !id.empty() && id.size() <= kTvIdLimit && std::all_of(id.begin(), id.end(), is_id_char);
}

bool valid_offer_code(std::string_view code) {
    return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An unused name beside the file for a tvs.json that does not read.
Status move_aside(const fs::path& path) {
    // Tries ".unreadable", then ".unreadable.1" up to ".unreadable.99", so earlier kept files
    // survive.
    for (int i = 0; i < 100; ++i) {
        fs::path to = path;
        to += i == 0 ? ".unreadable" : ".unreadable." + std::to_string(i);
        std::error_code ec;
        // A name whose existence cannot be determined is skipped as if taken, because a rename may
        // replace an existing file.
        if (fs::exists(to, ec) || ec) continue;
        fs::rename(path, to, ec);
        if (ec) return make_error(ec.message());
        return {};
    }
    return make_error("every kept-aside name is taken");
}

// Takes both layouts of an entry and returns the first problem as an error. A missing "off" means
// the TV is on; one of the wrong type is an error, not a default.
Result<PairedTv> tv_from_json(const Json& e) {
    PairedTv tv;
    if (e.is_object()) {
        for (const char* key : {"id", "name", "token"})
            if (!e.contains(key) || !e[key].is_string()) return make_error(std::string("missing ") + key);
        tv.id = e["id"].get<std::string>();
        tv.name = e["name"].get<std::string>();
        tv.token = e["token"].get<std::string>();
        if (e.contains("off")) {
            if (!e["off"].is_boolean()) return make_error("off is not a boolean");
            tv.off = e["off"].get<bool>();
        }
        return tv;
    }
    if (e.is_array() && (e.size() == 3 || e.size() == 4)) {
        for (size_t i = 0; i < 3; ++i)
            if (!e[i].is_string()) return make_error("not a text");
        if (e.size() == 4 && !e[3].is_boolean()) return make_error("off is not a boolean");
        tv.id = e[0].get<std::string>();
        tv.name = e[1].get<std::string>();
        tv.token = e[2].get<std::string>();
        tv.off = e.size() == 4 && e[3].get<bool>();
        return tv;
    }
    return make_error("not a paired TV");
}

}  // namespace

std::string paired_tvs_text(const std::vector<PairedTv>& tvs) {
    if (tvs.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < tvs.size(); ++i) {
        const PairedTv& tv = tvs[i];
        out += "  {\n";
        // Json's dump supplies the quotes and escapes, so a name with a quote mark in it still
        // gives a readable file.
        out += "    \"id\": " + Json(tv.id).dump() + ",\n";
        out += "    \"name\": " + Json(tv.name).dump() + ",\n";
        out += "    \"token\": " + Json(tv.token).dump();
        if (tv.off) out += ",\n    \"off\": true";
        out += "\n  }";
        out += i + 1 < tvs.size() ? ",\n" : "\n";
    }
    out += "]";
    return out;
}

Result<std::vector<PairedTv>> parse_paired_tvs(std::string_view text) {
    Result<Json> doc = parse_json_limited(text);
    if (!doc) return make_error(doc.error());
    if (!doc->is_array()) return make_error("not a list");
    std::vector<PairedTv> out;
    for (const Json& e : *doc) {
        Result<PairedTv> tv = tv_from_json(e);
        if (!tv) return make_error(tv.error());
        // tv_token_known refuses an empty token, so such an entry could not be used to connect.
        if (!tv->token.empty()) out.push_back(std::move(*tv));
    }
    return out;
}

void load_paired_tvs(TvRegistry& reg, const fs::path& tvs_json) {
    std::vector<PairedTv> list;
    // Turns false only when an unreadable file could not be moved aside. A missing file keeps the
    // path, so the first save creates it.
    bool keep_path = true;
    std::error_code ec;
    if (fs::exists(tvs_json, ec)) {
        Result<std::string> bytes = read_file(tvs_json);
        Result<std::vector<PairedTv>> parsed =
            bytes ? parse_paired_tvs(*bytes) : Result<std::vector<PairedTv>>(make_error(bytes.error()));
        if (parsed) list = std::move(*parsed);
        else keep_path = static_cast<bool>(move_aside(tvs_json));
    }
    // The list goes in before the path: with the path set first, a change arriving in between
    // would save a list lacking the loaded TVs over the file.
    reg.tvs.with([&](std::vector<PairedTv>& tvs) { tvs = std::move(list); });
    if (keep_path) reg.tvs_path.with([&](std::optional<fs::path>& p) { p = tvs_json; });
}

// Pairing a known id again replaces its entry, so its old token stops working, and moves the TV to
// the end of the list. The erase must come before the push, which moves tv and its id away.
void add_paired_tv(TvRegistry& reg, PairedTv tv) {
    reg.tvs.with([&](std::vector<PairedTv>& tvs) {
        std::erase_if(tvs, [&](const PairedTv& t) { return t.id == tv.id; });
        tvs.push_back(std::move(tv));
        save_locked(reg, tvs);
    });
}

// Returns false for an unknown id and leaves the file unwritten.
bool remove_paired_tv(TvRegistry& reg, std::string_view id) {
    return reg.tvs.with([&](std::vector<PairedTv>& tvs) {
        if (std::erase_if(tvs, [&](const PairedTv& t) { return t.id == id; }) == 0) return false;
        save_locked(reg, tvs);
        return true;
    });
}

// Lets a TV drop itself by the token it holds, where remove_paired_tv goes by id. Returns false
// without a save when no entry matches.
bool forget_tv_by_token(TvRegistry& reg, std::string_view token) {
    return reg.tvs.with([&](std::vector<PairedTv>& tvs) {
        if (std::erase_if(tvs, [&](const PairedTv& t) { return same_secret(t.token, token); }) == 0) return false;
        save_locked(reg, tvs);
        return true;
    });
}

bool tv_token_known(const TvRegistry& reg, std::string_view token) {
    if (token.empty()) return false;
    return reg.tvs.with([&](const std::vector<PairedTv>& tvs) {
        return std::any_of(tvs.begin(), tvs.end(), [&](const PairedTv& t) { return same_secret(t.token, token); });
    });
}

void mark_tv_seen(TvRegistry& reg, std::string_view token, const Clock& clock) {
    if (token.empty()) return;
    // The id is copied out and the list's lock released before the last-seen lock is taken.
    // list_paired_tvs takes those two in the opposite nesting, so holding both here could
    // deadlock.
    std::optional<std::string> id = reg.tvs.with([&](const std::vector<PairedTv>& tvs) -> std::optional<std::string> {
        for (const PairedTv& t : tvs)
            if (same_secret(t.token, token)) return t.id;
        return std::nullopt;
    });
    if (!id) return;
    reg.seen.with([&](std::vector<std::pair<std::string, Clock::TimePoint>>& seen) {
        // Keeps one entry per TV, holding its latest time.
        std::erase_if(seen, [&](const auto& e) { return e.first == *id; });
        seen.emplace_back(std::move(*id), clock.now());
    });
}

// Reports only the TV's off switch: an empty or unknown token gives true. Whether a token may
// connect at all is for tv_token_known to decide.
bool tv_overlays_allowed(const TvRegistry& reg, std::string_view token) {
    if (token.empty()) return true;
    return reg.tvs.with([&](const std::vector<PairedTv>& tvs) {
        for (const PairedTv& t : tvs)
            if (same_secret(t.token, token)) return !t.off;
        return true;
    });
}

std::vector<PairedTvRow> list_paired_tvs(const TvRegistry& reg, const Clock& clock) {
    const Clock::TimePoint now = clock.now();
    return reg.seen.with([&](const std::vector<std::pair<std::string, Clock::TimePoint>>& seen) {
        return reg.tvs.with([&](const std::vector<PairedTv>& tvs) {
            std::vector<PairedTvRow> rows;
            for (const PairedTv& t : tvs) {
                // The stored flag is "off" while the row shows "on", hence the negation.
                PairedTvRow r{t.id, t.name, false, !t.off};
                for (const auto& [id, at] : seen)
                    if (id == t.id && now - at < kOnlineWindow) r.online = true;
                rows.push_back(std::move(r));
            }
            return rows;
        });
    });
}

// Reading also prunes, which is why the registry is not const here. An offer sent again is
// appended anew, so the order follows the latest offer of each TV.
std::vector<std::pair<std::string, std::string>> pending_tv_offers(TvRegistry& reg, const Clock& clock) {
    const Clock::TimePoint now = clock.now();
    return reg.offers.with([&](std::vector<PendingOffer>& offers) {
        std::erase_if(offers, [&](const PendingOffer& o) { return now - o.received >= kOfferLife; });
        std::vector<std::pair<std::string, std::string>> out;
        for (const PendingOffer& o : offers) out.emplace_back(o.id, o.name);
        return out;
    });
}

std::string clean_tv_name(std::string_view name) {
    std::u32string kept;
    // Drops U+0000 to U+001F and U+007F to U+009F before trimming, so spaces that stood behind a
    // control character are trimmed too. Nothing takes a dropped character's place: a line break
    // between two words joins them.
    for (char32_t c : to_u32(name))
        if (!(c < 0x20 || (c >= 0x7f && c < 0xa0))) kept += c;
    std::string trimmed = trim(to_utf8(kept));
    if (trimmed.empty()) return "TV";
    return take_chars(trimmed, kTvNameLimit);
}

std::string new_tv_token() {
    std::string token;
    // A UUID has 36 characters, 4 of them hyphens, which leaves 32 hex digits; two give 64.
    for (int i = 0; i < 2; ++i) {
        std::string u = uuid_v4();
        std::erase(u, '-');
        token += u;
    }
    return token;
}

OfferAnswer accept_tv_offer(TvRegistry& reg, std::string_view body, const Clock& clock) {
    Result<Json> doc = parse_json_limited(body);
    // A default OfferAnswer is status 400 with "{}", the reply to every malformed offer, and
    // nothing has been stored by then.
    if (!doc || !doc->is_object()) return {};
    const Json& o = *doc;
    if (!o.contains("id") || !o["id"].is_string() || !o.contains("code") || !o["code"].is_string()) return {};
    if (o.contains("name") && !o["name"].is_string()) return {};
    const std::string id = o["id"].get<std::string>();
    const std::string code = o["code"].get<std::string>();
    if (!valid_offer_id(id) || !valid_offer_code(code)) return {};
    const std::string name = clean_tv_name(o.contains("name") ? o["name"].get<std::string>() : std::string());

    const Clock::TimePoint now = clock.now();
    reg.offers.with([&](std::vector<PendingOffer>& offers) {
        // Replaces this TV's earlier offer and sweeps expired ones, so each id is listed once.
        std::erase_if(offers, [&](const PendingOffer& p) { return p.id == id || now - p.received >= kOfferLife; });
        offers.push_back({id, name, now});
    });

    return reg.confirms.with([&](std::vector<PairConfirmation>& confirms) -> OfferAnswer {
        // Only a pending confirmation matches. A settled one may still wait for offer_path to
        // collect it and must not be settled twice.
        auto c = std::find_if(confirms.begin(), confirms.end(), [&](const PairConfirmation& p) {
            return p.id == id && p.outcome.kind == PairOutcome::Kind::pending;
        });
        // The offer is kept even so; 404 tells the TV that no PC is waiting to confirm it.
        if (c == confirms.end()) return {404, "{}"};
        return reg.wrong_codes.with([&](std::vector<std::pair<std::string, uint32_t>>& counts) -> OfferAnswer {
            auto count = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == id; });
            if (same_secret(code, c->code)) {
                if (count != counts.end()) counts.erase(count);
                // The confirmation's token is the one stored and the one returned below, so the
                // TV's later requests match the list.
                add_paired_tv(reg, {id, name, c->token, false});
                // A paired TV no longer belongs among the waiting ones.
                reg.offers.with([&](std::vector<PendingOffer>& offers) {
                    std::erase_if(offers, [&](const PendingOffer& p) { return p.id == id; });
                });
                c->outcome = {PairOutcome::Kind::paired, name};
                OrderedJson answer;
                answer["pc_name"] = c->pc_name;
                answer["token"] = c->token;
                return {200, answer.dump()};
            }
            if (count == counts.end()) {
                counts.emplace_back(id, 1);
                c->outcome = {PairOutcome::Kind::wrong_code, {}};
                return {403, "{}"};
            }
            // Wrong codes one to four answer 403; the fifth answers 429 and removes the count, so
            // the next starts at one again. Counts go by TV id and outlast single attempts, until
            // a right code or the fifth wrong one clears them.
            if (++count->second >= kTooManyWrongCodes) {
                counts.erase(count);
                c->outcome = {PairOutcome::Kind::too_many, {}};
                return {429, "{}"};
            }
            c->outcome = {PairOutcome::Kind::wrong_code, {}};
            return {403, "{}"};
        });
    });
}

}  // namespace quorin
