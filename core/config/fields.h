#pragma once
// The settings schema. One field table per settings record: key, member,
// written-form flags, whether it is a secret or kept from the pages, and the
// value a left-out key takes; then the table of what a key may hold (range or
// value list) and how the page offers it. The text reader, the JSON-value
// reader, the writers, the copies, the cleaners and the pages (through
// ui/facts.js, written from these tables) all read them, so no fact of a key is
// stated twice. A key's default is its record's in-class initialiser.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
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
    kSecret = 32,      // emptied in the copy that other windows and outside callers get
    kKept = 64,        // the page may not change it: a page's save keeps the program's value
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
    static constexpr bool secret = (F & kSecret) != 0;
    static constexpr bool kept = (F & kKept) != 0;
    static constexpr bool file_only = (F & kFileOnly) != 0;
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
        Field<"snap_hotkey", &C::snap_hotkey>, Field<"engine", &C::engine, kKept>,
        Field<"shared_translations", &C::shared_translations>, Field<"target_lang", &C::target_lang, kKept>,
        Field<"update_check", &C::update_check>, Field<"lan_page", &C::lan_page>, Field<"lan_port", &C::lan_port>,
        Field<"ui_lang", &C::ui_lang, kKept>, Field<"deepl_key", &C::deepl_key, kSecret>, Field<"azure_key", &C::azure_key, kSecret>,
        Field<"azure_region", &C::azure_region>, Field<"google_key", &C::google_key, kSecret>,
        Field<"libre_url", &C::libre_url, kKept>, Field<"libre_key", &C::libre_key, kSecret | kKept>,
        Field<"velkor_offline", &C::velkor_offline>, Field<"velkor_look", &C::velkor_look>,
        Field<"velkor_lite_areas", &C::velkor_lite_areas>, Field<"velkor_lite_areas2", &C::velkor_lite_areas2>,
        Field<"claude_key", &C::claude_key, kSecret>, Field<"claude_model", &C::claude_model>,
        Field<"openai_key", &C::openai_key, kSecret>, Field<"openai_model", &C::openai_model>, Field<"dialect", &C::dialect>,
        Field<"llm_notes", &C::llm_notes>, Field<"interval_ms", &C::interval_ms>, Field<"stable_ms", &C::stable_ms>,
        Field<"clear_after_ms", &C::clear_after_ms>, Field<"timing_custom", &C::timing_custom>,
        Field<"overlays_enabled", &C::overlays_enabled>, Field<"device_overlays", &C::device_overlays>,
        Field<"obs_overlays", &C::obs_overlays>, Field<"phone_text", &C::phone_text>,
        Field<"phone_bubble", &C::phone_bubble>, Field<"live_translations", &C::live_translations>,
        Field<"fps_badge", &C::fps_badge>, Field<"fps_corner", &C::fps_corner>, Field<"theme", &C::theme>,
        Field<"install_id", &C::install_id, kSecret>, Field<"server_url", &C::server_url>,
        Field<"game_profiles", &C::game_profiles>, Field<"layout_version", &C::layout_version, kKept>,
        Field<"layout_versions", &C::layout_versions, kKept>, Field<"server_games", &C::server_games, kKept>,
        Field<"games_version", &C::games_version, kKept>, Field<"obs_port", &C::obs_port>,
        Field<"obs_password", &C::obs_password, kSecret>, Field<"obs_page_port", &C::obs_page_port>,
        Field<"capture_fps", &C::capture_fps>, Field<"preview_fps", &C::preview_fps>,
        Field<"picture_4k", &C::picture_4k>, Field<"stream_stats", &C::stream_stats>,
        Field<"stream_threaded", &C::stream_threaded>, Field<"stream_read_fps", &C::stream_read_fps>,
        Field<"stream_decoder", &C::stream_decoder>, Field<"stream_codec", &C::stream_codec>,
        Field<"stream_fps", &C::stream_fps>, Field<"stream_bitrate_kbps", &C::stream_bitrate_kbps>,
        Field<"ps5_resolution", &C::ps5_resolution, kPlain, "stream_resolution">,
        Field<"xbox_resolution", &C::xbox_resolution>, Field<"stream_fast_recovery", &C::stream_fast_recovery>,
        Field<"snap_service", &C::snap_service>, Field<"snap_azure_endpoint", &C::snap_azure_endpoint>,
        Field<"snap_azure_key", &C::snap_azure_key, kSecret>, Field<"snap_gemini_model", &C::snap_gemini_model>,
        Field<"snap_gemini_key", &C::snap_gemini_key, kSecret>, Field<"snap_save", &C::snap_save>,
        Field<"shown", &C::shown>, Field<"lan_control", &C::lan_control>, Field<"snap_lan", &C::snap_lan>,
        Field<"snap_style", &C::snap_style>, Field<"debug_save_frames", &C::debug_save_frames>,
        Field<"debug_frame_interval_ms", &C::debug_frame_interval_ms>, Field<"profile", &C::profile>,
        Field<"profile_rev", &C::profile_rev>, Field<"defaults_version", &C::defaults_version>,
        Field<"profiles", &C::profiles>, Field<"builtins", &C::builtins, kKept>,
        Field<"profiles_version", &C::profiles_version>, Field<"profile_opts", &C::profile_opts>,
        Field<"areas", &C::areas>, Field<"style", &C::style>, Field<"area_fx", &C::area_fx>,
        Field<"fx_defaults", &C::fx_defaults>, Field<"fx_view", &C::fx_view, kWriteOnly>,
        Field<"seal_key_constant", &C::seal_key_constant, kKeyOnly | kFileOnly | kSecret | kKept>,
        Field<"seal_key_label", &C::seal_key_label, kKeyOnly | kFileOnly | kSecret | kKept>>;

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

// The secret texts of a record, for the copies that leave them out.
template <class Fn>
void for_each_secret(Config& c, Fn&& fn) {
    for_each_field<Config>([&](auto f) {
        if constexpr (decltype(f)::secret) fn(decltype(f)::get(c));
    });
}

// A page's save: every kept member takes the program's value.
inline void keep_program_values(Config& page, const Config& program) {
    for_each_field<Config>([&](auto f) {
        using F = decltype(f);
        if constexpr (F::kept) F::get(page) = F::get(program);
    });
}

// The page's control for a key: a slider or number field. It may offer less
// than the key may hold (the page's interval slider starts at 100 ms, reading
// goes down to 16).
struct Control {
    double lo = 0, hi = 0, step = 0;
    constexpr bool offered() const { return step > 0; }
};

// What one key may hold. A range keeps numbers in [lo, hi]; a value list
// turns anything else into `otherwise`. `when_broken` is what a number that
// is not finite becomes (unset: the record's default).
struct Limit {
    std::string_view record;  // "Config", "Style", "Area", "AreaFx"
    std::string_view key;
    double lo = 0, hi = 0;
    std::optional<double> when_broken;
    std::span<const double> numbers;
    std::span<const std::string_view> words;
    double otherwise = 0;
    std::string_view otherwise_word;
    Control control;
    constexpr bool ranged() const { return lo < hi; }
};

inline constexpr double kStreamReadFps[] = {0, 12, 20, 30};
inline constexpr double kStreamFps[] = {30, 60};
inline constexpr double kStreamBitrates[] = {0, 5000, 8000, 10000, 15000, 20000};
inline constexpr double kPs5Resolutions[] = {720, 1080};
inline constexpr double kXboxResolutions[] = {1, 720, 1080};
inline constexpr std::string_view kStreamDecoders[] = {"software", "hardware"};
inline constexpr std::string_view kStreamCodecs[] = {"h264", "h265"};
inline constexpr std::string_view kFpsCorners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
inline constexpr std::string_view kSnapStyles[] = {"blur", "solid"};

constexpr Limit ranged(std::string_view record, std::string_view key, double lo, double hi, Control control = {},
                       std::optional<double> when_broken = std::nullopt) {
    Limit l;
    l.record = record;
    l.key = key;
    l.lo = lo;
    l.hi = hi;
    l.control = control;
    l.when_broken = when_broken;
    return l;
}
constexpr Limit listed(std::string_view record, std::string_view key, std::span<const double> values, double otherwise) {
    Limit l;
    l.record = record;
    l.key = key;
    l.numbers = values;
    l.otherwise = otherwise;
    return l;
}
constexpr Limit listed(std::string_view record, std::string_view key, std::span<const std::string_view> values,
                       std::string_view otherwise) {
    Limit l;
    l.record = record;
    l.key = key;
    l.words = values;
    l.otherwise_word = otherwise;
    return l;
}

inline constexpr Limit kLimits[] = {
    // Reading rhythm: the settings' own and a profile's (where 0 means "not set").
    ranged("Config", "interval_ms", 16, 1000, {100, 1000, 50}),
    ranged("Config", "stable_ms", 0, 1500, {0, 1500, 50}),
    ranged("Config", "clear_after_ms", 50, 3000, {200, 3000, 100}),
    // A rate of 0 counts as 1.
    ranged("Config", "capture_fps", 1, 30, {1, 30, 1}),
    ranged("Config", "preview_fps", 1, 60, {5, 60, 5}),
    ranged("Config", "card_sound_volume", 0, 100, {0, 100, 5}),
    ranged("Config", "debug_frame_interval_ms", 100, 5000, {100, 5000, 100}),
    ranged("Config", "obs_port", 1, 65535, {1, 65535, 1}),
    listed("Config", "stream_read_fps", kStreamReadFps, 0),
    listed("Config", "stream_fps", kStreamFps, 60),
    listed("Config", "stream_bitrate_kbps", kStreamBitrates, 0),
    listed("Config", "ps5_resolution", kPs5Resolutions, 0),
    listed("Config", "xbox_resolution", kXboxResolutions, 0),
    listed("Config", "stream_decoder", kStreamDecoders, "software"),
    listed("Config", "stream_codec", kStreamCodecs, "h264"),
    listed("Config", "fps_corner", kFpsCorners, "top-right"),
    listed("Config", "snap_style", kSnapStyles, "blur"),
    // Sizes are pixels of a 1080-line picture.
    ranged("Style", "font_size", 10, 96, {10, 96, 1}),
    ranged("Style", "line_height", 1, 2.2, {1, 2.2, 0.05}),
    ranged("Style", "bg_opacity", 0, 1, {0, 1, 0.05}),
    ranged("Style", "padding", 0, 30, {0, 30, 1}),
    ranged("Style", "radius", 0, 30, {0, 30, 1}),
    ranged("Style", "outline_width", 0, 6, {0, 6, 0.5}),
    // Fractions of the picture.
    ranged("Area", "x", 0, 1, {}, 0),
    ranged("Area", "y", 0, 1, {}, 0),
    ranged("Area", "w", 0.005, 1, {}, 0.1),
    ranged("Area", "h", 0.005, 1, {}, 0.1),
    ranged("Area", "out_x", 0, 1, {}, 0),
    ranged("Area", "out_y", 0, 1, {}, 0),
    ranged("Area", "out_w", 0.005, 1, {}, 0.1),
    ranged("Area", "out_h", 0.005, 1, {}, 0.1),
    ranged("Area", "font_scale", 0.3, 3, {0.5, 2, 0.05}),
    ranged("AreaFx", "fade_ms", 0, 2000),
};

consteval const Limit& limit(std::string_view record, std::string_view key) {
    for (const Limit& l : kLimits)
        if (l.record == record && l.key == key) return l;
    throw "no limit for this key";  // a compile error
}

// A number held in the range; one that is not finite takes `when_broken`, else `fallback`.
inline double held(double v, const Limit& l, double fallback) {
    if (!std::isfinite(v)) return l.when_broken.value_or(fallback);
    return std::clamp(v, l.lo, l.hi);
}
template <class T>
    requires std::is_integral_v<T>
T held(T v, const Limit& l) {
    return std::clamp(v, static_cast<T>(l.lo), static_cast<T>(l.hi));
}
// 0 stays "not set"; anything else is held in the range.
template <class T>
T held_if_set(T v, const Limit& l) {
    return v == 0 ? T{0} : held(v, l);
}
template <class T>
    requires std::is_integral_v<T>
void keep_listed(T& v, const Limit& l) {
    if (std::find(l.numbers.begin(), l.numbers.end(), static_cast<double>(v)) == l.numbers.end())
        v = static_cast<T>(l.otherwise);
}
inline void keep_listed(std::string& v, const Limit& l) {
    if (std::find(l.words.begin(), l.words.end(), v) == l.words.end()) v = std::string(l.otherwise_word);
}

static_assert(Record<Config>::Fields::size == 94);
static_assert(Record<Config>::Fields::readable == 93);
static_assert(Record<Config>::Fields::positional == 91);
static_assert(Record<Area>::Fields::size == 24);
static_assert(Record<Style>::Fields::size == 13);

}  // namespace quorin::fields
