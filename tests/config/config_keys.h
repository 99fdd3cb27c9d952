#pragma once
// The settings keys as the file format fixes them, written down apart from
// the field tables so that tests check those tables: the 91 reading positions
// of the array form in order, the keys of the file (the same, then "fx_view"
// and the seal key material) and those of the pages' form (without that material).
#include <string>
#include <vector>

namespace quorin::test {

inline const std::vector<std::string> kPositionKeys = {
    "window_title", "source_crop", "overlay_window", "overlay_crop", "virtual_camera", "card_sound",
    "card_sound_input", "card_sound_volume", "snap_hotkey", "engine", "shared_translations", "target_lang",
    "update_check", "lan_page", "lan_port", "ui_lang", "deepl_key", "azure_key", "azure_region", "google_key",
    "libre_url", "libre_key", "velkor_offline", "velkor_look", "velkor_lite_areas", "velkor_lite_areas2",
    "claude_key", "claude_model", "openai_key", "openai_model", "dialect", "llm_notes", "interval_ms", "stable_ms",
    "clear_after_ms", "timing_custom", "overlays_enabled", "device_overlays", "obs_overlays", "phone_text",
    "phone_bubble", "live_translations", "fps_badge", "fps_corner", "theme", "install_id", "server_url",
    "game_profiles", "layout_version", "layout_versions", "server_games", "games_version", "obs_port",
    "obs_password", "obs_page_port", "capture_fps", "preview_fps", "picture_4k", "stream_stats", "stream_threaded",
    "stream_read_fps", "stream_decoder", "stream_codec", "stream_fps", "stream_bitrate_kbps", "ps5_resolution",
    "xbox_resolution", "stream_fast_recovery", "snap_service", "snap_azure_endpoint", "snap_azure_key",
    "snap_gemini_model", "snap_gemini_key", "snap_save", "shown", "lan_control", "snap_lan", "snap_style",
    "debug_save_frames", "debug_frame_interval_ms", "profile", "profile_rev", "defaults_version", "profiles",
    "builtins", "profiles_version", "profile_opts", "areas", "style", "area_fx", "fx_defaults"};

inline const std::vector<std::string> kBridgeKeys = [] {
    std::vector<std::string> keys = kPositionKeys;
    keys.push_back("fx_view");
    return keys;
}();

inline const std::vector<std::string> kFileKeys = [] {
    std::vector<std::string> keys = kBridgeKeys;
    // Read by key alone: the array form has no position for them.
    keys.push_back("seal_key_constant");
    keys.push_back("seal_key_label");
    return keys;
}();

}  // namespace quorin::test
