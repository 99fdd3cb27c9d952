/*
 * Brings layout updates into the live config. The profile list is merged first, which yields the
 * games it took; each game's record is then read from the data directory and applied on its own.
 * Applying a record refreshes the word tables, phrases and OCR lists when it belongs to the active
 * game and target language, and patches the built-in profile only when its version is newer.
 * Unusable parts of a record are skipped, so the profile keeps its current values there.
 */
#include "core/sync/layout_update.h"

#include "core/base/files.h"
#include "core/config/cleaning.h"
#include "core/config/config_file.h"
#include "core/config/derived.h"
#include "core/config/normalize.h"
#include "core/config/value_reader.h"
#include "core/config/writer.h"
#include "core/ocr/word_lists.h"
#include "core/phrasebook/phrasebook.h"
#include "core/screens/word_tables.h"

namespace quorin {
namespace {

// Returns nullptr both for a missing key and for a value that is not an object, so lookups can be
// chained without type checks. The result points into v and must not outlive it.
const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

void store_word_material(const Json& record, std::string_view lang, std::string_view game) {
    const Json* words = member(record, "words");
    const Json* of_lang = words ? member(*words, lang) : nullptr;
    // A missing language or table becomes an empty list, and the setter is called all the same.
    auto table = [&](std::string_view key) {
        const Json* t = of_lang ? member(*of_lang, key) : nullptr;
        return t ? layout_word_list_from_value(*t) : std::vector<LayoutWord>{};
    };
    set_layout_word_tables(game, lang, table("menu"), table("buttons"), table("tabs"));

    PhraseBook::Pairs pairs;
    const Json* phrases = member(record, "phrases");
    if (const Json* p = phrases ? member(*phrases, lang) : nullptr; p && p->is_object())
        for (const auto& [en, tr] : p->items())
            if (tr.is_string()) pairs.emplace_back(en, tr.get<std::string>());
    phrasebook_replace(std::string(game), std::string(lang), std::move(pairs));

    set_ocr_word_lists(ocr_word_lists_from_layout(record));
}

// Both ends are allowed, so 0 and 1 pass. A value that is not a number does not count as outside;
// it is left to the area patch.
bool outside_unit(const Json& v) { return v.is_number() && (v.get<double>() < 0 || v.get<double>() > 1); }

bool has_number(const Json& element, std::string_view key) {
    const Json* v = member(element, key);
    return v && v->is_number();
}

void apply_areas(Profile& p, const Json& areas) {
    if (!areas.is_array()) return;
    // Taken by value because keys are erased below, while the record itself is const.
    for (Json element : areas) {
        const Json* id = member(element, "id");
        if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
        const std::string area_id = id->get<std::string>();
        // One bad coordinate discards all four, so old and new values never mix in one rectangle.
        // With w = 1.2, a known area keeps its rectangle, and an unknown one fails the has_number
        // tests and is not added.
        bool rect_off = false;
        for (const char* k : {"x", "y", "w", "h"})
            if (const Json* v = member(element, k); v && outside_unit(*v)) rect_off = true;
        if (rect_off)
            for (const char* k : {"x", "y", "w", "h"}) element.erase(k);
        // The style is taken out of the element and applied separately, because a partial style
        // needs a base to fill in the fields it leaves out.
        std::optional<Json> style_patch;
        if (auto it = element.find("style"); it != element.end()) {
            if (it->is_object()) style_patch = *it;
            element.erase(it);
        }
        auto restyle = [&](Area& a) {
            if (!style_patch) return;
            // An area without its own style starts from the profile's style and from then on
            // carries a full style of its own.
            const Style& base = a.style ? *a.style : p.style;
            if (std::optional<Style> s = patch_style_with_json(base, *style_patch)) {
                normalize_style(*s);
                a.style = std::move(*s);
            }
        };
        // Searched anew for each element, so an id repeated in the record patches the area that
        // its first entry added.
        auto own = std::find_if(p.areas.begin(), p.areas.end(), [&](const Area& a) { return a.id == area_id; });
        if (own != p.areas.end()) {
            if (std::optional<Area> patched = patch_area_with_json(*own, element)) *own = std::move(*patched);
            restyle(*own);
        } else if (has_number(element, "x") && has_number(element, "y") && has_number(element, "w") &&
                   has_number(element, "h")) {
            if (std::optional<Area> fresh = patch_area_with_json(Area{}, element)) {
                restyle(*fresh);
                p.areas.push_back(std::move(*fresh));
            }
        }
    }
}

// Areas come first, so an area without its own style builds on the profile style as it was before
// this record's style is applied.
void apply_profile_parts(Profile& p, const Json& record) {
    if (const Json* areas = member(record, "areas")) apply_areas(p, *areas);
    if (const Json* style = member(record, "style"); style && style->is_object())
        if (std::optional<Style> s = patch_style_with_json(p.style, *style)) p.style = std::move(*s);
    if (const Json* timing = member(record, "timing"); timing && timing->is_object()) {
        // The record's keys are laid over the current timing and the whole is read back, so keys
        // it omits keep their values. If the merged object cannot be read, the old timing stays
        // untouched.
        Json t = timing_to_json_value(p.timing);
        for (const auto& [k, v] : timing->items()) t[k] = v;
        if (Result<Timing> read = timing_from_value(t)) p.timing = *read;
    }
    if (const Json* fx = member(record, "fx"); fx && fx->is_object())
        for (const auto& [k, v] : fx->items()) {
            // Unlike timing, each entry is built from the record alone and replaces the old one
            // whole; an unreadable entry leaves the old one in place.
            if (k.empty()) continue;
            if (Result<FxDefaults> d = fx_defaults_from_value(v)) p.fx[k] = *d;
        }
    if (const Json* fonts = member(record, "fonts"); fonts && fonts->is_object()) {
        if (const Json* t = member(*fonts, "title_font"); t && t->is_string()) p.pages.title_font = t->get<std::string>();
        if (const Json* t = member(*fonts, "text_font"); t && t->is_string()) p.pages.text_font = t->get<std::string>();
    }
}

}  // namespace

std::string layout_file_name(std::string_view doc) { return "layout-" + std::string(doc) + ".json"; }

void apply_layout_update(Guarded<Config>& config, const DataPaths& paths, const SyncState& state, const Json& games,
                         uint32_t version, std::string_view lang, const ConfigAnnounce& announce) {
    // Only the merge, save and announcement run inside this call. The loop below stays outside
    // because apply_layout_record enters config.with itself. When no profile was taken, nothing is
    // saved or announced and the loop has no work.
    const std::vector<std::string> taken = config.with([&](Config& c) {
        std::vector<std::string> ids = parse_server_profiles(c, games, version);
        if (ids.empty()) return ids;
        (void)save_config_file(c, paths.config_path);
        if (announce) announce(c);
        return ids;
    });
    for (const std::string& game : taken) {
        // The id becomes part of a file name, so it is checked before the path is built. From here
        // on, a failure skips just this game.
        if (!is_valid_game_id(game)) continue;
        auto tag = state.versions.find("layout/" + game);
        if (tag == state.versions.end()) continue;
        Result<std::string> text = read_file(paths.data_dir / layout_file_name(game));
        if (!text) continue;
        Result<Json> record = parse_json_limited(*text);
        if (!record) continue;
        apply_layout_record(config, paths.config_path, *record, version_number(tag->second), lang, game, announce);
    }
}

void apply_layout_record(Guarded<Config>& config, const std::filesystem::path& config_path, const Json& record,
                         uint32_t version, std::string_view lang, std::string_view game,
                         const ConfigAnnounce& announce) {
    config.with([&](Config& c) {
        // Comes before the version check, so a record already applied to the profile still fills
        // the word tables, which are kept outside the config.
        if (active_game_id(c) == game && c.target_lang == lang) store_word_material(record, lang, game);

        auto stored = c.layout_versions.find(game);
        // With 5 stored, versions 4 and 5 stop here and 6 goes on. With nothing stored, any
        // version but 0 goes on.
        if (stored != c.layout_versions.end() ? version <= stored->second : version == 0) return;
        auto profile = std::find_if(c.builtins.begin(), c.builtins.end(), [&](const Profile& p) { return p.id == game; });
        // Leaves without noting the version, so the same record can still be applied once the
        // profile exists.
        if (profile == c.builtins.end()) return;

        apply_profile_parts(*profile, record);
        normalize_profile(*profile);
        // Set before the save, so the file holds the patched profile together with its version.
        c.layout_versions[std::string(game)] = version;
        normalize_config(c);
        (void)save_config_file(c, config_path);
        if (announce) announce(c);
    });
}

}  // namespace quorin
