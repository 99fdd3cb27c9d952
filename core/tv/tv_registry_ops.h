#pragma once
// What the home-network server, the pairing and the commands do with the TV
// registry: the paired list and its tvs.json, tokens, last-seen times, and the
// offers that waiting TVs send.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/live/tv_registry.h"

namespace quorin {

inline constexpr size_t kTvNameLimit = 60;
inline constexpr size_t kTvIdLimit = 64;

// One row of the paired list as the main window shows it.
struct PairedTvRow {
    std::string id, name;
    bool online = false;
    bool on = true;
};

// tvs.json's layout: a two-space pretty array, "off" only when true, "[]" when empty.
std::string paired_tvs_text(const std::vector<PairedTv>& tvs);
// Objects {id, name, token[, off]} or arrays [id, name, token(, off)]; any bad
// element fails the whole file. Elements with an empty token are dropped.
Result<std::vector<PairedTv>> parse_paired_tvs(std::string_view text);

// Reads tvs.json into the registry and sets its path. A file that exists but
// does not read is moved aside first, so no save writes over it; when it cannot
// be moved the path stays unset and nothing is ever saved.
void load_paired_tvs(TvRegistry& reg, const std::filesystem::path& tvs_json);

void add_paired_tv(TvRegistry& reg, PairedTv tv);
bool remove_paired_tv(TvRegistry& reg, std::string_view id);
bool forget_tv_by_token(TvRegistry& reg, std::string_view token);
bool tv_token_known(const TvRegistry& reg, std::string_view token);
void mark_tv_seen(TvRegistry& reg, std::string_view token, const Clock& clock = system_clock());
bool tv_overlays_allowed(const TvRegistry& reg, std::string_view token);
std::vector<PairedTvRow> list_paired_tvs(const TvRegistry& reg, const Clock& clock = system_clock());

// Drops offers 30 s old or older; (id, name) of the rest, oldest first.
std::vector<std::pair<std::string, std::string>> pending_tv_offers(TvRegistry& reg,
                                                                   const Clock& clock = system_clock());

struct OfferAnswer {
    int status = 400;
    std::string body = "{}";
};
// A waiting TV's offer {id, name, code}: kept as pending, and settles the
// confirmation the PC left for its id.
OfferAnswer accept_tv_offer(TvRegistry& reg, std::string_view body, const Clock& clock = system_clock());

// Trimmed, at most 60 characters, control characters removed; "TV" when blank.
std::string clean_tv_name(std::string_view name);

// 64 lower-case hex digits from two random version-4 UUIDs.
std::string new_tv_token();

}  // namespace quorin
