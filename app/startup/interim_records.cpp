/*
 * Turns the settings file into a Config and back without dropping keys this code doesn't know.
 * Loading keeps the whole parsed object in `other`; saving starts from a copy of it and overwrites
 * the known keys, so the rest survive the round trip. A Config whose load failed carries a mark,
 * and saving it is refused.
 */
#include "app/startup/interim_records.h"

#include <cerrno>

#include "core/base/files.h"

namespace quorin::interim {

namespace {

void take(const Json& o, const char* key, std::string& out) {
    // A missing key or a value of another type leaves `out` untouched, so the default set in
    // Config stays.
    auto it = o.find(key);
    if (it != o.end() && it->is_string()) out = it->get<std::string>();
}

}  // namespace

Config load_config_file(const fs::path& path) {
    Config c;
    std::error_code ec;
    // Only a file known to be absent gives plain defaults. If the check itself fails, the read
    // below decides, so an existing file isn't mistaken for a missing one.
    if (!fs::exists(path, ec) && !ec) return c;
    Result<std::string> text = read_file(path);
    // With exceptions off, malformed text parses to a discarded value, which is not an object.
    // Unreadable, malformed and non-object files therefore all end in load_failed.
    Json j = text ? Json::parse(*text, nullptr, false) : Json();
    if (!j.is_object()) {
        c.load_failed = true;
        return c;
    }
    take(j, "snap_hotkey", c.snap_hotkey);
    take(j, "engine", c.engine);
    take(j, "target_lang", c.target_lang);
    take(j, "ui_lang", c.ui_lang);
    take(j, "libre_url", c.libre_url);
    take(j, "install_id", c.install_id);
    if (auto it = j.find("debug_save_frames"); it != j.end() && it->is_boolean()) c.debug_save_frames = *it;
    c.other = std::move(j);
    return c;
}

Status save_config_file(const Config& c, const fs::path& path) {
    if (c.load_failed)
        return make_error("the settings file couldn't be read when the app started: it isn't written over (restart the app)");
    Json j = c.other;
    j["snap_hotkey"] = c.snap_hotkey;
    j["engine"] = c.engine;
    j["target_lang"] = c.target_lang;
    j["ui_lang"] = c.ui_lang;
    j["libre_url"] = c.libre_url;
    j["install_id"] = c.install_id;
    j["debug_save_frames"] = c.debug_save_frames;
    return write_file_atomically(path, dump_pretty(j));
}

TranslationMemory load_memory(const fs::path& folder, std::string_view lang) { return {folder, std::string(lang)}; }

void load_paired_tvs(LiveState&, const fs::path&) {}

}  // namespace quorin::interim
