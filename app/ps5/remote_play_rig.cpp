/*
 * Works out from environment variables where the remote-play client keeps its logs and settings,
 * then hands a rig's values on as the record a stream start takes. The second function reads no
 * environment, so a rig filled in by hand decides the places alone.
 */
#include "app/ps5/remote_play_rig.h"

#include <cstdlib>

namespace quorin {

namespace fs = std::filesystem;

namespace {

fs::path env_path(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? fs::path(v) : fallback;
}

}  // namespace

RemotePlayRig default_remote_play_rig() {
    RemotePlayRig rig;
    rig.site = client_download_site();
    // The client keeps its logs in its data folder and its settings in an INI
    // file of its configuration folder.
    const fs::path home = env_path("HOME", ".");
    // An addition to the folder below, not a replacement: with APPDATA set, the list holds two
    // folders, this one first.
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata)
        rig.log_folders.push_back(fs::path(appdata) / "Chiaki" / "Chiaki" / "log");
    rig.log_folders.push_back(env_path("XDG_DATA_HOME", home / ".local" / "share") / "Chiaki" / "Chiaki" / "log");
    rig.client_settings_file = env_path("XDG_CONFIG_HOME", home / ".config") / "Chiaki" / "Chiaki-velkor.conf";
    return rig;
}

StreamPlaces stream_places(const RemotePlayRig& rig, const fs::path& data_folder, DisplayOpener open_display) {
    StreamPlaces p;
    p.data_folder = data_folder;
    p.log_folders = rig.log_folders;
    p.client_settings_file = rig.client_settings_file;
    // The target is copied into the closure, which may run after the rig is gone.
    p.discover = [target = rig.discovery](const std::optional<std::string>& host, std::chrono::milliseconds window) {
        return discover_ps5_consoles(host, window, target);
    };
    p.open_display = std::move(open_display);
    p.clock = rig.clock;
    return p;
}

}  // namespace quorin
