#pragma once
// The settings records for the tests: each record with its text
// reader, its keys in array order as the format fixes them (apart from
// the field tables, so that tests check those), and the record a text that
// leaves every key out reads as.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/config/builtin.h"
#include "core/config/config.h"
#include "core/config/reader.h"
#include "tests/config/config_keys.h"

namespace quorin::test {

template <class R>
struct RecordDoc;

template <>
struct RecordDoc<Style> {
    static constexpr auto read = read_style;
    static Style left_out() { return default_style(); }
    static inline const std::vector<std::string> keys = {
        "font_family", "font_size", "bold",    "text_color", "bg_color",    "bg_opacity", "outline_color",
        "outline_width", "shadow", "padding", "radius",     "line_height", "keep_colors"};
};

template <>
struct RecordDoc<Area> {
    static constexpr auto read = read_area;
    static Area left_out() { return default_area(); }
    static inline const std::vector<std::string> keys = {
        "id",    "name",  "enabled",    "x",          "y",          "w",           "h",           "placement",
        "font_scale", "match_size", "font_family", "text_pos", "background", "out_x",   "out_y",       "out_w",
        "out_h", "out_valign", "out_halign", "centered_only", "needs_box", "box_anchor", "bubbles", "style"};
};

template <>
struct RecordDoc<AreaFx> {
    static constexpr auto read = read_area_fx;
    static AreaFx left_out() { return AreaFx{}; }
    static inline const std::vector<std::string> keys = {"cover_min", "cover_early", "fade_ms",      "stack_up",
                                                         "ride",      "accent",      "reviewed_only"};
};

template <>
struct RecordDoc<FxDefaults> {
    static constexpr auto read = read_fx_defaults;
    static FxDefaults left_out() { return FxDefaults{}; }
    static inline const std::vector<std::string> keys = {"fade_ms"};
};

template <>
struct RecordDoc<Profile> {
    static constexpr auto read = read_profile;
    static Profile left_out() { return builtin_gta6_profile(); }
    static inline const std::vector<std::string> keys = {"id",    "name",  "game",   "areas",
                                                         "style", "pages", "timing", "fx"};
};

template <>
struct RecordDoc<Timing> {
    static constexpr auto read = read_timing;
    static Timing left_out() { return Timing{}; }
    static inline const std::vector<std::string> keys = {"interval_ms", "stable_ms", "clear_after_ms"};
};

template <>
struct RecordDoc<ProfileOpts> {
    static constexpr auto read = read_profile_opts;
    static ProfileOpts left_out() { return default_profile_opts(); }
    static inline const std::vector<std::string> keys = {"more", "title_font", "text_font"};
};

template <>
struct RecordDoc<Shown> {
    static constexpr auto read = read_shown;
    static Shown left_out() { return Shown{}; }
    static inline const std::vector<std::string> keys = {"areas", "pages"};
};

template <>
struct RecordDoc<VelkorLook> {
    static constexpr auto read = read_velkor_look;
    static VelkorLook left_out() { return VelkorLook{}; }
    static inline const std::vector<std::string> keys = {"size", "font", "color", "place", "bg"};
};

// The default settings but six keys at the empty value of their kind.
inline Config config_left_out() {
    Config c = default_config();
    c.velkor_offline = false;
    c.velkor_look.reset();
    c.velkor_lite_areas = false;
    c.timing_custom.reset();
    c.phone_bubble.reset();
    c.defaults_version = 0;
    return c;
}

template <>
struct RecordDoc<Config> {
    static ReadResult<Config> read(JsonTextReader& r) {
        // The whole text is one record: read it as the settings file is read.
        return read_config_json(r.text());
    }
    static Config left_out() { return config_left_out(); }
    static inline const std::vector<std::string>& keys = kPositionKeys;
};

// A settings text of the object form turned into the array form: the reading
// values in the order the file holds them.
inline bool is_position_key(const std::string& key) {
    return std::find(kPositionKeys.begin(), kPositionKeys.end(), key) != kPositionKeys.end();
}

inline std::string as_array_text(const std::string& object_text) {
    OrderedJson o = OrderedJson::parse(object_text);
    OrderedJson a = OrderedJson::array();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (is_position_key(it.key())) a.push_back(it.value());
    return dump_compact(a);
}

// What the array form of `r` reads back as: keys without a position take
// their left-out values.
template <class R>
R as_read_from_array(R r) {
    if constexpr (std::is_same_v<R, Config>) {
        r.seal_key_constant = default_seal_key_material().constant_hex;
        r.seal_key_label = default_seal_key_material().label;
    }
    return r;
}

// One record at the start of `text`, through its text reader.
template <class R>
ReadResult<R> read_record_text(std::string_view text) {
    JsonTextReader r(text);
    return RecordDoc<R>::read(r);
}

}  // namespace quorin::test
