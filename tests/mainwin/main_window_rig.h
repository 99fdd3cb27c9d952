#pragma once
// What the browser tests of the real main window answer themselves: the
// commands whose answers depend on this machine (windows, screens, capture
// devices, installed fonts, TVs, page scripts, memory figures) get fixed
// answers, and the ones the dispatcher does not serve yet are answered over
// the same records (the settings file, the languages table, the bridge reader
// and writers).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/commands/dispatch_command.h"
#include "app/events/emitter.h"
#include "app/state/app_state.h"
#include "core/config/bridge_reader.h"
#include "core/config/config_file.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/translate/languages.h"
#include "tests/support/temp_dir.h"

namespace quorin::mainwin {

// A user's folders for one test: APPDATA and HOME inside `dir`, and the data
// folder with the settings file written from `cfg`. The variables are put back
// when it goes.
struct UserFolders {
    std::unique_ptr<test::ScopedEnv> appdata, home;
    std::filesystem::path data;
};
inline UserFolders user_folders(const std::filesystem::path& dir, const Config& cfg) {
    UserFolders f;
    f.appdata = std::make_unique<test::ScopedEnv>("APPDATA", dir.string());
    f.home = std::make_unique<test::ScopedEnv>("HOME", (dir / "home").string());
    f.data = dir / "com.velkor.pc";
    std::filesystem::create_directories(f.data);
    if (Status s = save_config_file(cfg, f.data / "config.json"); !s) ADD_FAILURE() << s.error();
    return f;
}


inline std::string bridge_config_text(const Config& c) {
    std::string out;
    serialize_config(c, out);
    return out;
}

// Always answered here: what the page shows depends on them.
inline const std::set<std::string> kFixtureNames = {
    "list_fonts", "dev_build", "page_options", "list_sources", "list_windows", "list_screens", "vcam_status",
    "sound_status", "sound_inputs", "lan_info", "list_tvs", "find_tvs", "memory_status"};
// Answered here only while the dispatcher does not serve them.
inline const std::vector<std::string> kStandInNames = {"get_config", "save_config", "list_langs", "frame_saver_status",
                                                "get_screen", "update_status", "perf_status", "memory_clear"};

// The main window's commands answered by the test (above).
class StandIn {
public:
    explicit StandIn(std::filesystem::path config_path) : path_(std::move(config_path)) {}

    // Names the real dispatcher answers (a call from another window changes nothing).
    void probe_real(const AppHandle& app, const std::vector<std::string>& names) {
        for (const auto& n : names) {
            auto slot = std::make_shared<ReplySlot>(n, [](bool, std::string) {});
            if (dispatch_command(CommandCall{n, Json::object(), "probe-window", app, Responder(slot)})) real_.insert(n);
        }
    }
    bool real(const std::string& name) const { return !kFixtureNames.count(name) && real_.count(name) > 0; }
    std::vector<std::string> real_names() const { return {real_.begin(), real_.end()}; }

    // The desktop's windows; a test opens one with "test_windows".
    Json windows = Json::array({{{"title", "Game window"}, {"process", "game"}}});

    bool handle(CommandCall& c) {
        ConfigHandle config = c.app->state()->config;
        const std::string& n = c.name;
        if (n == "get_config") {
            Config copy = config->copy();
            if (c.window != "main") copy = config_without_secrets(copy);
            c.responder.answer(Json::parse(bridge_config_text(copy)));
        } else if (n == "save_config") {
            if (c.window != "main") return c.responder.fail("not allowed in this window"), true;
            auto page = deserialize_config_arg("save_config", "config", ArgPayload::of(c.args));
            if (!page) return c.responder.fail(page.error()), true;
            Status st = config->with([&](Config& shared) {
                Status s = save_page_config(shared, std::move(*page), path_);
                (void)send_written_event(*c.app, EventTarget::everyone(), "config",
                                         bridge_config_text(config_without_secrets(shared)));
                return s;
            });
            if (!st) return c.responder.fail(st.error()), true;
            c.responder.answer(nullptr);
        } else if (n == "list_langs") {
            c.responder.answer(Json::parse(languages_to_json().dump()));
        } else if (n == "list_fonts") {
            c.responder.answer(Json::array({{{"name", "DejaVu Sans"}, {"covers", {"ar", "fa"}}},
                                            {{"name", "Courier Ten"}, {"covers", Json::array()}}}));
        } else if (n == "frame_saver_status") {
            c.responder.answer(Json{{"on", false}, {"count", 0}, {"folder", nullptr}});
        } else if (n == "get_screen") {
            c.responder.answer(Json{{"layout", nullptr}, {"reason", Json::array()}});
        } else if (n == "dev_build") {
            c.responder.answer(true);
        } else if (n == "update_status" || n == "perf_status") {
            c.responder.answer(nullptr);
        } else if (n == "page_options") {
            if (c.args.value("game", "") == "gta6")
                c.responder.answer(Json{{"pages", Json::array({{{"id", "pause"}}})},
                                        {"options", Json::array({{{"id", "cards"},
                                                                  {"name", {{"en", "Mission cards"}, {"fa", "کارت مأموریت"}}},
                                                                  {"about", "Cards on the pause menu"},
                                                                  {"on", true}}})}});
            else
                c.responder.answer(Json{{"pages", Json::array()}, {"options", Json::array()}});
        } else if (n == "list_sources") {
            c.responder.answer(Json{{"windows", windows},
                                    {"devices", Json::array({"USB Capture"})},
                                    {"obs", {{"ok", false}, {"sources", Json::array()}, {"error", "connection refused"}}},
                                    {"screens", Json::array({{{"id", "0"}, {"number", 1}, {"name", "Main"}, {"w", 1920}, {"h", 1080}}})}});
        } else if (n == "list_windows") {
            c.responder.answer(Json::array({{{"title", "Game window"}, {"process", "game"}}}));
        } else if (n == "list_screens") {
            c.responder.answer(Json::array({{{"id", "0"}, {"number", 1}, {"name", "Main"}, {"w", 1920}, {"h", 1080}}}));
        } else if (n == "vcam_status" || n == "sound_status") {
            c.responder.answer("");
        } else if (n == "sound_inputs") {
            c.responder.answer(Json{{"inputs", Json::array()}});
        } else if (n == "lan_info") {
            c.responder.answer(Json{{"url", nullptr}, {"error", nullptr}});
        } else if (n == "list_tvs" || n == "find_tvs") {
            c.responder.answer(Json::array());
        } else if (n == "memory_status") {
            c.responder.answer(Json{{"entries", 12}, {"hits", 3}, {"misses", 1}, {"avg_hit_ms", 4.2}, {"avg_miss_ms", 310.0}});
        } else if (n == "memory_clear") {
            c.responder.answer(nullptr);
        } else {
            return false;
        }
        return true;
    }


private:
    std::filesystem::path path_;
    std::set<std::string> real_;
};

}  // namespace quorin::mainwin
