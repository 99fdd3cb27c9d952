/*
 * Builds a JSON document of the overlay state from the settings and the live state. The settings
 * are copied out under their lock, and the live parts are then read one by one through small
 * helpers that copy under each part's own lock. The run stamp goes in as "build", so a page can
 * notice a restart.
 */
#include "core/live/live_document.h"

#include <string>
#include <utility>
#include <vector>

#include "core/config/derived.h"
#include "core/config/writer.h"

namespace quorin {

namespace {

// Carries the settings parts out of a single locked read, so that these members agree with each
// other; area_fx comes from a second read and may be newer.
struct DocumentSettings {
    Json areas = Json::array();
    Json style;
    Json profile_opts;
    bool overlays = false;
    std::string lang;
};

template <class T>
Json part_or_null(const Guarded<std::optional<T>>& part) {
    return part.with([](const std::optional<T>& v) { return v ? Json(*v) : Json(nullptr); });
}

Json map_json(const Guarded<AreaMap<Json>>& part) {
    return part.with([](const AreaMap<Json>& m) {
        Json out = Json::object();
        for (const auto& [id, v] : m) out[id] = v;
        return out;
    });
}

}  // namespace

uint64_t run_stamp(const Clock& clock) {
    // Initialised once, even with several threads calling; the clock passed to a later call is not
    // read.
    static const uint64_t stamp = [&] {
        int64_t ms = clock.unix_ms();
        return ms > 0 ? static_cast<uint64_t>(ms) : uint64_t{0};
    }();
    return stamp;
}

Json live_state_json(const Guarded<Config>& settings, const LiveState& live) {
    DocumentSettings s = settings.with([](const Config& c) {
        DocumentSettings out;
        for (const Area& a : c.areas) out.areas.push_back(area_to_json_value(a));
        out.style = style_to_json_value(c.style);
        out.profile_opts = profile_opts_to_json_value(c.profile_opts);
        out.overlays = c.overlays_enabled;
        out.lang = c.target_lang;
        return out;
    });
    Json area_fx = settings.with([](const Config& c) {
        Json out = Json::object();
        // An id can occur among the areas, in area_fx and in fx_defaults. The effective value
        // depends only on the settings and the id, so the first entry stands and repeats are
        // skipped.
        auto add = [&](const std::string& id) {
            if (!out.contains(id)) out[id] = area_fx_to_json_value(effective_area_fx(c, id));
        };
        for (const Area& a : c.areas) add(a.id);
        for (const auto& [id, fx] : c.area_fx) add(id);
        for (const auto& [id, fx] : c.fx_defaults) add(id);
        return out;
    });

    Json doc = Json::object();
    doc["build"] = run_stamp();
    doc["areas"] = std::move(s.areas);
    doc["style"] = std::move(s.style);
    doc["profile_opts"] = std::move(s.profile_opts);
    doc["overlays"] = s.overlays;
    doc["lang"] = std::move(s.lang);
    doc["shown"] = map_json(live.shown);
    doc["covers"] = map_json(live.covers);
    doc["phone"] = part_or_null(live.phone);
    doc["area_fx"] = std::move(area_fx);
    doc["screen"] = live_screen_value(live);
    doc["reason"] = live.reason.copy();
    doc["legacy_page"] = true;
    return doc;
}

}  // namespace quorin
