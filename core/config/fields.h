#pragma once
// One field table per settings record: key, member, written-form flags, and
// the value a left-out key takes. The text reader, the JSON-value reader and
// the writers all walk these tables, so no record lists its fields twice.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/builtin.h"
#include "core/config/config.h"

namespace quorin::fields {

template <size_t N>
struct Name {
    char s[N]{};
    constexpr Name(const char (&v)[N]) {
        for (size_t i = 0; i < N; ++i) s[i] = v[i];
    }
    constexpr std::string_view view() const { return {s, N - 1}; }
};

enum Flags : unsigned {
    kPlain = 0,
    kOmitIfUnset = 1,  // an unset optional is left out of every written form
    kOmitIfEmpty = 2,  // an empty map is left out of the file and the value form (the bridge writes it)
    kWriteOnly = 4,    // written, never read: no key, no array position
    kKeyOnly = 8,      // read by its key alone, no array position; such fields close the list
    kFileOnly = 16,    // never in the bridge form: a secret of the program, not of its pages
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <Name Key, auto Member, unsigned F = kPlain, Name Alias = "">
struct Field {
    using Record = typename MemberOf<decltype(Member)>::Record;
    using Type = typename MemberOf<decltype(Member)>::Type;
    static constexpr std::string_view key = Key.view();
    static constexpr std::string_view alias = Alias.view();  // a second reading name
    static constexpr bool readable = !(F & kWriteOnly);
    static constexpr bool positional = readable && !(F & kKeyOnly);
    static Type& get(Record& r) { return r.*Member; }
    static const Type& get(const Record& r) { return r.*Member; }
    // `every_key`: the bridge form, which leaves out only an unset optional.
    static bool omitted(const Record& r, bool every_key = false) {
        if constexpr ((F & kFileOnly) != 0) return every_key;
        else if constexpr ((F & kOmitIfUnset) != 0) return !get(r).has_value();
        else if constexpr ((F & kOmitIfEmpty) != 0) return !every_key && get(r).empty();
        else return false;
    }
};

template <class... Fs>
struct List {
    static constexpr size_t size = sizeof...(Fs);
    static constexpr size_t readable = (size_t{Fs::readable} + ... + 0);
    static constexpr size_t positional = (size_t{Fs::positional} + ... + 0);
    template <class Fn>
    static void each(Fn&& fn) {
        (fn(Fs{}), ...);
    }
};

// Specialised per record: `name` (as in "struct Style"), `Fields`, and
// `left_out()`, the record whose members fill the keys a text leaves out.
template <class R>
struct Record;

template <class R>
inline constexpr bool is_record = requires { Record<R>::name; };

// A record without left-out values: every member must be given, and a short
// array names `too_few` as what it expected.
template <class R>
inline constexpr bool all_required = requires { Record<R>::too_few; };

template <class R, class Fn>
void for_each_field(Fn&& fn) {
    Record<R>::Fields::each(fn);
}

template <>
struct Record<Style> {
    static constexpr std::string_view name = "Style";
    using Fields = List<Field<"font_family", &Style::font_family>, Field<"font_size", &Style::font_size>,
                        Field<"bold", &Style::bold>, Field<"text_color", &Style::text_color>,
                        Field<"bg_color", &Style::bg_color>, Field<"bg_opacity", &Style::bg_opacity>,
                        Field<"outline_color", &Style::outline_color>,
                        Field<"outline_width", &Style::outline_width>, Field<"shadow", &Style::shadow>,
                        Field<"padding", &Style::padding>, Field<"radius", &Style::radius>,
                        Field<"line_height", &Style::line_height>, Field<"keep_colors", &Style::keep_colors>>;
    static Style left_out() { return default_style(); }
};

template <>
struct Record<Area> {
    static constexpr std::string_view name = "Area";
    using Fields = List<
        Field<"id", &Area::id>, Field<"name", &Area::name>, Field<"enabled", &Area::enabled>, Field<"x", &Area::x>,
        Field<"y", &Area::y>, Field<"w", &Area::w>, Field<"h", &Area::h>, Field<"placement", &Area::placement>,
        Field<"font_scale", &Area::font_scale>, Field<"match_size", &Area::match_size>,
        Field<"font_family", &Area::font_family>, Field<"text_pos", &Area::text_pos>,
        Field<"background", &Area::background>, Field<"out_x", &Area::out_x>, Field<"out_y", &Area::out_y>,
        Field<"out_w", &Area::out_w>, Field<"out_h", &Area::out_h>, Field<"out_valign", &Area::out_valign>,
        Field<"out_halign", &Area::out_halign>, Field<"centered_only", &Area::centered_only>,
        Field<"needs_box", &Area::needs_box>, Field<"box_anchor", &Area::box_anchor>,
        Field<"bubbles", &Area::bubbles>, Field<"style", &Area::style>>;
    static Area left_out() { return default_area(); }
};

template <>
struct Record<AreaFx> {
    static constexpr std::string_view name = "AreaFx";
    using Fields = List<Field<"cover_min", &AreaFx::cover_min>, Field<"cover_early", &AreaFx::cover_early>,
                        Field<"fade_ms", &AreaFx::fade_ms, kOmitIfUnset>, Field<"stack_up", &AreaFx::stack_up>,
                        Field<"ride", &AreaFx::ride>, Field<"accent", &AreaFx::accent>,
                        Field<"reviewed_only", &AreaFx::reviewed_only>>;
    static AreaFx left_out() { return AreaFx{}; }
};

template <>
struct Record<FxDefaults> {
    static constexpr std::string_view name = "FxDefaults";
    using Fields = List<Field<"fade_ms", &FxDefaults::fade_ms, kOmitIfUnset>>;
    static FxDefaults left_out() { return FxDefaults{}; }
};

template <>
struct Record<Timing> {
    static constexpr std::string_view name = "Timing";
    using Fields = List<Field<"interval_ms", &Timing::interval_ms>, Field<"stable_ms", &Timing::stable_ms>,
                        Field<"clear_after_ms", &Timing::clear_after_ms>>;
    static Timing left_out() { return Timing{}; }
};

template <>
struct Record<ProfileOpts> {
    static constexpr std::string_view name = "ProfileOpts";
    using Fields = List<Field<"more", &ProfileOpts::more>, Field<"title_font", &ProfileOpts::title_font>,
                        Field<"text_font", &ProfileOpts::text_font>>;
    static ProfileOpts left_out() { return default_profile_opts(); }
};

template <>
struct Record<Profile> {
    static constexpr std::string_view name = "Profile";
    using Fields = List<Field<"id", &Profile::id>, Field<"name", &Profile::name>, Field<"game", &Profile::game>,
                        Field<"areas", &Profile::areas>, Field<"style", &Profile::style>,
                        Field<"pages", &Profile::pages>, Field<"timing", &Profile::timing>,
                        Field<"fx", &Profile::fx, kOmitIfEmpty>>;
    static Profile left_out() { return builtin_gta6_profile(); }
};

template <>
struct Record<VelkorLook> {
    static constexpr std::string_view name = "VelkorLook";
    using Fields = List<Field<"size", &VelkorLook::size>, Field<"font", &VelkorLook::font>,
                        Field<"color", &VelkorLook::color>, Field<"place", &VelkorLook::place>,
                        Field<"bg", &VelkorLook::bg>>;
    static VelkorLook left_out() { return VelkorLook{}; }
};

template <>
struct Record<Shown> {
    static constexpr std::string_view name = "Shown";
    using Fields = List<Field<"areas", &Shown::areas>, Field<"pages", &Shown::pages>>;
    static Shown left_out() { return Shown{}; }
};

// Written in the value form only (the page-options answer).
template <>
struct Record<SwitchGroup> {
    static constexpr std::string_view name = "SwitchGroup";
    using Fields = List<Field<"id", &SwitchGroup::id>, Field<"group", &SwitchGroup::group>,
                        Field<"areas", &SwitchGroup::areas>, Field<"pages", &SwitchGroup::pages>,
                        Field<"setting", &SwitchGroup::setting>>;
    static SwitchGroup left_out() { return SwitchGroup{}; }
};

template <>
struct Record<PreviewArea> {
    static constexpr std::string_view name = "PreviewArea";
    static constexpr std::string_view too_few = "struct Area with 5 elements";
    using Fields = List<Field<"x", &PreviewArea::x>, Field<"y", &PreviewArea::y>, Field<"w", &PreviewArea::w>,
                        Field<"h", &PreviewArea::h>, Field<"page_w", &PreviewArea::page_w>>;
};

template <>
struct Record<Config> {
    static constexpr std::string_view name = "Config";
    using C = Config;
    using Fields = List<
        Field<"window_title", &C::window_title>, Field<"source_crop", &C::source_crop>,
        Field<"overlay_window", &C::overlay_window>, Field<"overlay_crop", &C::overlay_crop>,
        Field<"virtual_camera", &C::virtual_camera>, Field<"card_sound", &C::card_sound>,
        Field<"card_sound_input", &C::card_sound_input>, Field<"card_sound_volume", &C::card_sound_volume>,
        Field<"snap_hotkey", &C::snap_hotkey>, Field<"engine", &C::engine>,
        Field<"shared_translations", &C::shared_translations>, Field<"target_lang", &C::target_lang>,
        Field<"update_check", &C::update_check>, Field<"lan_page", &C::lan_page>, Field<"lan_port", &C::lan_port>,
        Field<"ui_lang", &C::ui_lang>, Field<"deepl_key", &C::deepl_key>, Field<"azure_key", &C::azure_key>,
        Field<"azure_region", &C::azure_region>, Field<"google_key", &C::google_key>,
        Field<"libre_url", &C::libre_url>, Field<"libre_key", &C::libre_key>,
        Field<"velkor_offline", &C::velkor_offline>, Field<"velkor_look", &C::velkor_look>,
        Field<"velkor_lite_areas", &C::velkor_lite_areas>, Field<"velkor_lite_areas2", &C::velkor_lite_areas2>,
        Field<"claude_key", &C::claude_key>, Field<"claude_model", &C::claude_model>,
        Field<"openai_key", &C::openai_key>, Field<"openai_model", &C::openai_model>, Field<"dialect", &C::dialect>,
        Field<"llm_notes", &C::llm_notes>, Field<"interval_ms", &C::interval_ms>, Field<"stable_ms", &C::stable_ms>,
        Field<"clear_after_ms", &C::clear_after_ms>, Field<"timing_custom", &C::timing_custom>,
        Field<"overlays_enabled", &C::overlays_enabled>, Field<"device_overlays", &C::device_overlays>,
        Field<"obs_overlays", &C::obs_overlays>, Field<"phone_text", &C::phone_text>,
        Field<"phone_bubble", &C::phone_bubble>, Field<"live_translations", &C::live_translations>,
        Field<"fps_badge", &C::fps_badge>, Field<"fps_corner", &C::fps_corner>, Field<"theme", &C::theme>,
        Field<"install_id", &C::install_id>, Field<"server_url", &C::server_url>,
        Field<"game_profiles", &C::game_profiles>, Field<"layout_version", &C::layout_version>,
        Field<"layout_versions", &C::layout_versions>, Field<"server_games", &C::server_games>,
        Field<"games_version", &C::games_version>, Field<"obs_port", &C::obs_port>,
        Field<"obs_password", &C::obs_password>, Field<"obs_page_port", &C::obs_page_port>,
        Field<"capture_fps", &C::capture_fps>, Field<"preview_fps", &C::preview_fps>,
        Field<"picture_4k", &C::picture_4k>, Field<"stream_stats", &C::stream_stats>,
        Field<"stream_threaded", &C::stream_threaded>, Field<"stream_read_fps", &C::stream_read_fps>,
        Field<"stream_decoder", &C::stream_decoder>, Field<"stream_codec", &C::stream_codec>,
        Field<"stream_fps", &C::stream_fps>, Field<"stream_bitrate_kbps", &C::stream_bitrate_kbps>,
        Field<"ps5_resolution", &C::ps5_resolution, kPlain, "stream_resolution">,
        Field<"xbox_resolution", &C::xbox_resolution>, Field<"stream_fast_recovery", &C::stream_fast_recovery>,
        Field<"snap_service", &C::snap_service>, Field<"snap_azure_endpoint", &C::snap_azure_endpoint>,
        Field<"snap_azure_key", &C::snap_azure_key>, Field<"snap_gemini_model", &C::snap_gemini_model>,
        Field<"snap_gemini_key", &C::snap_gemini_key>, Field<"snap_save", &C::snap_save>,
        Field<"shown", &C::shown>, Field<"lan_control", &C::lan_control>, Field<"snap_lan", &C::snap_lan>,
        Field<"snap_style", &C::snap_style>, Field<"debug_save_frames", &C::debug_save_frames>,
        Field<"debug_frame_interval_ms", &C::debug_frame_interval_ms>, Field<"profile", &C::profile>,
        Field<"profile_rev", &C::profile_rev>, Field<"defaults_version", &C::defaults_version>,
        Field<"profiles", &C::profiles>, Field<"builtins", &C::builtins>,
        Field<"profiles_version", &C::profiles_version>, Field<"profile_opts", &C::profile_opts>,
        Field<"areas", &C::areas>, Field<"style", &C::style>, Field<"area_fx", &C::area_fx>,
        Field<"fx_defaults", &C::fx_defaults>, Field<"fx_view", &C::fx_view, kWriteOnly>,
        Field<"seal_key_constant", &C::seal_key_constant, kKeyOnly | kFileOnly>,
        Field<"seal_key_label", &C::seal_key_label, kKeyOnly | kFileOnly>>;

    // The default record, but six keys take the empty value of their kind: a
    // file without `defaults_version` goes through every migration step, and
    // loading completes `timing_custom` and `phone_bubble` itself.
    static Config left_out() {
        Config c = default_config();
        c.velkor_offline = false;
        c.velkor_look.reset();
        c.velkor_lite_areas = false;
        c.timing_custom.reset();
        c.phone_bubble.reset();
        c.defaults_version = 0;
        return c;
    }
};

// Reading keys by position (write-only fields have none) and a sorted name
// index that also holds the second names.
template <class R>
struct KeyIndex {
    std::vector<std::string_view> keys;
    std::vector<std::pair<std::string_view, int>> names;

    int find(std::string_view key) const {
        auto it = std::lower_bound(names.begin(), names.end(), key,
                                   [](const auto& e, std::string_view k) { return e.first < k; });
        return it != names.end() && it->first == key ? it->second : -1;
    }
};

template <class R>
const KeyIndex<R>& key_index() {
    static const KeyIndex<R> index = [] {
        KeyIndex<R> k;
        for_each_field<R>([&](auto f) {
            using F = decltype(f);
            if constexpr (F::readable) {
                const int pos = static_cast<int>(k.keys.size());
                k.keys.push_back(F::key);
                k.names.emplace_back(F::key, pos);
                if (!F::alias.empty()) k.names.emplace_back(F::alias, pos);
            }
        });
        std::sort(k.names.begin(), k.names.end());
        return k;
    }();
    return index;
}

// One function per readable field, in position order: `make(F{})` gives it.
template <class R, class Fn, class Make>
std::vector<Fn> readable_functions(Make make) {
    std::vector<Fn> out;
    for_each_field<R>([&](auto f) {
        if constexpr (decltype(f)::readable) out.push_back(make(f));
    });
    return out;
}

// The end of an object form read into a value-initialised record: each
// readable field that was not seen takes the left-out record's value. That
// record is built only once the object has been read whole, and only when a
// key was left out. A write-only field keeps its in-class default, which is
// the left-out record's too (an empty map).
template <class R, size_t N>
void take_left_out(R& r, const std::array<bool, N>& seen) {
    if (std::all_of(seen.begin(), seen.end(), [](bool s) { return s; })) return;
    R d = Record<R>::left_out();
    size_t pos = 0;
    for_each_field<R>([&](auto f) {
        using F = decltype(f);
        if constexpr (F::readable) {
            if (!seen[pos++]) F::get(r) = std::move(F::get(d));
        }
    });
}

// "struct Style", the expected text of a record's place.
template <class R>
const std::string& struct_name() {
    static const std::string s = "struct " + std::string(Record<R>::name);
    return s;
}

static_assert(Record<Config>::Fields::size == 94);
static_assert(Record<Config>::Fields::readable == 93);
static_assert(Record<Config>::Fields::positional == 91);
static_assert(Record<Area>::Fields::size == 24);
static_assert(Record<Style>::Fields::size == 13);

}  // namespace quorin::fields
