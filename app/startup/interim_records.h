#pragma once
// Stand-ins for records that other modules own (settings, frame hub, live
// state, translation memory, pending update), with only what start-up touches.
// records.h decides which one start-up uses; each goes when its module is in.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin::interim {

namespace fs = std::filesystem;

// The keys start-up reads and forces; every other key of the file is kept as read.
struct Config {
    std::string snap_hotkey;
    std::string engine = "local";
    std::string target_lang = "ar";
    std::string ui_lang = "en";
    std::string libre_url = "http://127.0.0.1:5000";
    std::string install_id;
    bool debug_save_frames = false;
    bool load_failed = false;  // the file could not be read: saving is refused
    bool needs_save = false;
    Json other = Json::object();
};

// Missing file: defaults. A file it cannot read keeps the defaults with saving
// refused, so the file is never written over.
Config load_config_file(const fs::path& path);
Status save_config_file(const Config& config, const fs::path& path);

struct TranslationMemory {
    fs::path folder;
    std::string lang;
};
TranslationMemory load_memory(const fs::path& folder, std::string_view lang);

struct LiveState {};
void load_paired_tvs(LiveState& live, const fs::path& tvs_json);

struct FrameHub {
    explicit FrameHub(std::shared_ptr<LiveState> live_state) : live(std::move(live_state)) {}
    const std::shared_ptr<LiveState> live;
};

struct UpdateInfo {
    std::string version, notes, page, app_bundle;
};

}  // namespace quorin::interim
