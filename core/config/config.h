#pragma once
// The settings record and its nested records, member for member in the order
// in which they are declared, read and written. In-class initialisers hold each
// record's default; `default_config()` is the complete default settings record
// (it also holds the built-in profile, its areas and page options).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secure/sealed.h"

namespace quorin {

// Maps of the settings: keyed by text, each key once, ascending byte order.
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

// A part of a picture: fractions of its width (x, w) and height (y, h).
struct Crop {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const Crop&) const = default;
};

// A text style; sizes are pixels of a 1080-line picture.
struct Style {
    std::string font_family = "Segoe UI";
    double font_size = 26.0;
    bool bold = true;
    std::string text_color = "#ffffff";
    std::string bg_color = "#000000";
    double bg_opacity = 0.65;
    std::string outline_color = "#000000";
    double outline_width = 0.0;
    bool shadow = true;
    double padding = 10.0;
    double radius = 10.0;
    double line_height = 1.5;
    bool keep_colors = true;
    bool operator==(const Style&) const = default;
};

// One read area of a profile; rectangles are fractions of the picture.
struct Area {
    std::string id = "area";
    std::string name = "Area";
    bool enabled = true;
    double x = 0.1;
    double y = 0.1;
    double w = 0.3;
    double h = 0.1;
    std::string placement = "above";  // under_text, above_text, above, below, right, left, over, custom
    double font_scale = 1.0;
    bool match_size = true;
    std::string font_family;
    std::string text_pos;    // empty, or "top|middle|bottom" "-" "left|center|right"
    std::string background;  // empty, "none" or "game"
    double out_x = 0.1;
    double out_y = 0.6;
    double out_w = 0.8;
    double out_h = 0.15;
    std::string out_valign = "bottom";
    std::string out_halign = "center";
    bool centered_only = false;
    bool needs_box = false;
    // x and y of a point inside the game's text box, and a search distance (fraction of the width).
    std::optional<std::array<double, 3>> box_anchor;
    bool bubbles = false;
    std::optional<Style> style;  // unset: the profile's style
    bool operator==(const Area&) const = default;
};

// Effect switches of one area (value of `area_fx` and `fx_view`).
struct AreaFx {
    bool cover_min = true;
    bool cover_early = true;
    std::optional<uint32_t> fade_ms;
    std::optional<bool> stack_up;
    std::optional<bool> ride;
    std::optional<bool> accent;
    std::optional<bool> reviewed_only;
    bool operator==(const AreaFx&) const = default;
};

// Effect defaults of one area (value of `fx_defaults` and of a profile's `fx`).
struct FxDefaults {
    std::optional<uint32_t> fade_ms;
    bool operator==(const FxDefaults&) const = default;
};

// Reading rhythm of a profile, milliseconds; 0 means the profile does not set it.
struct Timing {
    uint64_t interval_ms = 0;
    uint64_t stable_ms = 0;
    uint64_t clear_after_ms = 0;
    bool operator==(const Timing&) const = default;
};

// Options of a profile's translated game pages.
struct ProfileOpts {
    TextMap<bool> more;  // named switches, e.g. "translation_cover"
    std::string title_font = "Lalezar";
    std::string text_font = "Tajawal";
    bool operator==(const ProfileOpts&) const = default;
};

// A game profile. A member absent when a profile is read takes the member of
// the built-in profile "gta6", so `Profile{}` is not the default profile:
// `builtin_gta6_profile()` is.
struct Profile {
    std::string id;
    std::string name;
    std::string game;
    std::vector<Area> areas;
    Style style;
    ProfileOpts pages;
    Timing timing;
    TextMap<FxDefaults> fx;
    bool operator==(const Profile&) const = default;
};

// The subtitle look the player chose; all words, empty when not chosen.
struct VelkorLook {
    std::string size;
    std::string font;
    std::string color;
    std::string place;
    std::string bg;
    bool operator==(const VelkorLook&) const = default;
};

// The player's show and hide choices for one profile.
struct Shown {
    TextMap<bool> areas;
    TextMap<bool> pages;
    bool operator==(const Shown&) const = default;
};

// One named switch of a game (fixed data of the built-in game).
struct SwitchGroup {
    std::string id;
    std::string group;  // "phone", "menus", "notices" or "screens"
    std::vector<std::string> areas;
    std::vector<std::string> pages;
    std::string setting;  // boolean settings key holding the switch, or empty
    bool operator==(const SwitchGroup&) const = default;
};

// The part of the main window's page that its preview picture takes (the
// `area` argument of `save_preview`, not a setting): page pixels, and the
// page's inner width to scale them by. Every member must be given.
struct PreviewArea {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double page_w = 0.0;
    bool operator==(const PreviewArea&) const = default;
};

// The settings record: 92 keys in their written order, then two run-time flags
// that are never written or read.
struct Config {
    std::string window_title = "PS Remote Play";
    std::optional<Crop> source_crop;
    std::string overlay_window;
    std::optional<Crop> overlay_crop;
    bool virtual_camera = false;
    bool card_sound = true;
    std::string card_sound_input;
    uint32_t card_sound_volume = 100;
    std::string snap_hotkey;
    std::string engine = "local";
    bool shared_translations = true;
    std::string target_lang = "ar";
    bool update_check = true;
    bool lan_page = false;
    uint16_t lan_port = 8791;
    std::string ui_lang = "en";
    std::string deepl_key;
    std::string azure_key;
    std::string azure_region;
    std::string google_key;
    std::string libre_url = "http://127.0.0.1:5000";
    std::string libre_key;
    bool velkor_offline = false;
    std::optional<VelkorLook> velkor_look;
    bool velkor_lite_areas = false;
    bool velkor_lite_areas2 = false;
    std::string claude_key;
    std::string claude_model = "claude-haiku-5-5";
    std::string openai_key;
    std::string openai_model = "gpt-6-luna";
    std::string dialect = "msa";
    std::string llm_notes;
    uint64_t interval_ms = 16;
    uint64_t stable_ms = 80;
    uint64_t clear_after_ms = 300;
    std::optional<bool> timing_custom = false;
    bool overlays_enabled = true;
    bool device_overlays = true;
    bool obs_overlays = true;
    bool phone_text = true;
    std::optional<bool> phone_bubble;
    bool live_translations = true;
    bool fps_badge = false;
    std::string fps_corner = "top-right";
    std::string theme = "dark";
    std::string install_id;
    std::string server_url;
    TextMap<std::string> game_profiles;
    uint32_t layout_version = 0;
    TextMap<uint32_t> layout_versions;
    std::vector<std::string> server_games;
    uint32_t games_version = 0;
    uint16_t obs_port = 4455;
    std::string obs_password;
    uint16_t obs_page_port = 8790;
    uint32_t capture_fps = 60;
    uint32_t preview_fps = 60;
    bool picture_4k = false;
    bool stream_stats = false;
    bool stream_threaded = false;
    uint32_t stream_read_fps = 0;
    std::string stream_decoder;
    std::string stream_codec = "h264";
    uint32_t stream_fps = 0;
    uint32_t stream_bitrate_kbps = 0;
    uint32_t ps5_resolution = 0;  // also read under "stream_resolution"
    uint32_t xbox_resolution = 0;
    bool stream_fast_recovery = false;
    std::string snap_service;
    std::string snap_azure_endpoint;
    std::string snap_azure_key;
    std::string snap_gemini_model = "gemini-nano-banana-2.1";
    std::string snap_gemini_key;
    bool snap_save = true;
    TextMap<Shown> shown;
    bool lan_control = true;
    bool snap_lan = true;
    std::string snap_style = "blur";
    bool debug_save_frames = false;
    uint64_t debug_frame_interval_ms = 1000;
    std::string profile = "gta6";
    uint64_t profile_rev = 0;
    uint32_t defaults_version = 7;
    std::vector<Profile> profiles;
    std::vector<Profile> builtins;
    uint32_t profiles_version = 0;
    ProfileOpts profile_opts;
    std::vector<Area> areas;
    Style style;
    TextMap<AreaFx> area_fx;
    TextMap<FxDefaults> fx_defaults;
    TextMap<AreaFx> fx_view;  // effects in force per area; written, never read
    // What the memory store's seal key is derived from (the built-in material by
    // default). Read once at start-up, before the store is opened.
    std::string seal_key_constant{kDefaultSealKeyConstant};
    std::string seal_key_label{kDefaultSealKeyLabel};

    // Run-time flags.
    bool load_failed = false;  // the file could not be read nor kept aside: saving is refused
    bool needs_save = false;   // migration raised the defaults version: start-up saves

    bool operator==(const Config&) const = default;
};

// Version of the defaults that `default_config` carries and migration reaches.
inline constexpr uint32_t kDefaultsVersion = 7;

// Defaults, built afresh on every call.
Style default_style();
Area default_area();
ProfileOpts default_profile_opts();
Config default_config();

}  // namespace quorin
