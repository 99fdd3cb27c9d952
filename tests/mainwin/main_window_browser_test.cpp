// The real main window (index.html and its scripts) in headless Chromium over
// the loopback bridge, with the settings in a temporary APPDATA: start-up order,
// saving, merged events, the translation log, profiles, the read-area editor
// and the panels. Screenshots in Persian and English, dark and light.
//
// Commands go to the real dispatcher, except two kinds answered here: the ones
// whose answers depend on this machine (windows, screens, capture devices,
// installed fonts, TVs, page scripts, memory figures) get fixed answers, and
// the ones the dispatcher does not serve yet are answered over the same records
// (the settings file, the languages table, the bridge reader and writers).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "app/commands/dispatch_command.h"
#include "app/events/emitter.h"
#include "app/shell/loopback_bridge.h"
#include "app/state/app_state.h"
#include "app/state/data_folders.h"
#include "app/startup/startup.h"
#include "core/config/bridge_reader.h"
#include "core/config/config_file.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/base/endpoints.h"
#include "core/base/image.h"
#include "core/translate/languages.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_shell.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"
#include "tests/mainwin/main_window_rig.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FakeShell;
using mainwin::StandIn;
using mainwin::kStandInNames;

class MainWindowBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        // The account script asks the Velkor service: nothing answers, nothing leaves the machine.
        Endpoints nowhere;
        const std::string closed = test::refusing_url();
        const Endpoints table;
    for (const auto& [name, url] : table.all()) nowhere.set(name, closed);
        set_endpoints_for_tests(nowhere);
        Config cfg = default_config();
        cfg.target_lang = "fa";
        cfg.ui_lang = "en";
        cfg.libre_key = "account-token";  // a secret the main window keeps
        user_ = mainwin::user_folders(dir_.path(), cfg);
        data_ = user_.data;

        shell_ = FakeShell::create();
        auto state = std::make_shared<AppState>(build_app_state(load_config_file(config_file_path())));
        shell_->manage_state(state);
        ASSERT_EQ(config_file_path(), data_ / "config.json");
        WindowSpec main_window;
        main_window.label = "main";
        ASSERT_TRUE(shell_->create_window(main_window));
        stand_in_ = std::make_unique<StandIn>(config_file_path());
        stand_in_->probe_real(shell_, kStandInNames);
        shell_->set_command_handler([this](CommandCall c) {
            calls_.push_back(c.name);  // the loop thread only
            if (c.name == "test_emit") return emit(c), true;
            if (c.name == "test_patch") return patch(c), true;
            if (c.name == "test_windows") return stand_in_->windows = c.args["windows"], c.responder.answer(nullptr), true;
            if (c.name == "test_saves")
                return c.responder.answer(std::count(calls_.begin(), calls_.end(), "save_config")), true;
            if (!stand_in_->real(c.name) && stand_in_->handle(c)) return true;  // a fixture or not served yet
            return dispatch_command(std::move(c));
        });
        auto bridge = LoopbackBridge::start(shell_);
        ASSERT_TRUE(bridge) << bridge.error();
        bridge_ = *bridge;
    }

    void TearDown() override { set_endpoints_for_tests(Endpoints()); }

    // Events as the program sends them: "lan-control" and "snapshot" to the main window only.
    void emit(CommandCall& c) {
        const std::string name = c.args.value("name", "");
        if (name == "config") {
            (void)send_written_event(*c.app, EventTarget::everyone(), "config", c.args["payload"].dump());
        } else {
            emit_engine_event(*c.app, name, c.args["payload"]);
        }
        c.responder.answer(nullptr);
    }
    // Settings the page itself cannot change (the interface language), set as the program would.
    void patch(CommandCall& c) {
        c.app->state()->config->with([&](Config& cfg) {
            if (c.args.contains("ui_lang")) cfg.ui_lang = c.args["ui_lang"].get<std::string>();
            if (c.args.contains("theme")) cfg.theme = c.args["theme"].get<std::string>();
            if (c.args.contains("profile_rev")) cfg.profile_rev = c.args["profile_rev"].get<uint32_t>();
        });
        c.responder.answer(nullptr);
    }

    test::NodeRun run(const std::string& mode, std::vector<std::string> more = {}) {
        std::vector<std::string> args{mode, bridge_->page_url("index.html"), test::artifacts_dir().string()};
        args.insert(args.end(), more.begin(), more.end());
        return test::run_node_script(test::source_path("tests/mainwin/main_window.js"), std::move(args),
                                     [&](const std::atomic<bool>& done) {
                                         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(280);
                                         while (!done && std::chrono::steady_clock::now() < end)
                                             shell_->pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
                                     });
    }

    test::TempDir dir_;
    mainwin::UserFolders user_;
    fs::path data_;
    std::shared_ptr<FakeShell> shell_;
    std::unique_ptr<StandIn> stand_in_;
    std::shared_ptr<LoopbackBridge> bridge_;
    std::vector<std::string> calls_;
};

void expect_cases(const test::NodeRun& r) {
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_TRUE(r.exited_ok()) << r.out;
    ASSERT_TRUE(seen["cases"].is_array()) << r.out;
    EXPECT_FALSE(seen["cases"].empty());
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
    EXPECT_EQ(seen["errors"], Json::array()) << "page errors";
}

TEST_F(MainWindowBrowser, DrivesThePages) {
    test::NodeRun r = run("pages");
    expect_cases(r);

    // Start-up asks in its fixed order, get_config first.
    auto at = [&](const std::string& n) {
        auto it = std::find(calls_.begin(), calls_.end(), n);
        return it == calls_.end() ? calls_.size() : static_cast<size_t>(it - calls_.begin());
    };
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.front(), "get_config");
    for (auto [before, after] : std::vector<std::pair<const char*, const char*>>{{"get_config", "list_langs"},
                                                                              {"list_langs", "list_fonts"},
                                                                              {"list_fonts", "frame_saver_status"},
                                                                              {"frame_saver_status", "get_screen"},
                                                                              {"get_screen", "list_sources"},
                                                                              {"list_sources", "list_windows"}})
        EXPECT_LT(at(before), at(after)) << before << " before " << after;

    // What the page saved is in the file, and the secret it holds survived.
    Config saved = load_config_file(data_ / "config.json");
    EXPECT_EQ(saved.libre_key, "account-token");
    EXPECT_EQ(saved.profile, "gta6") << "the built-in profile the page chose last";
    auto copied = std::find_if(saved.profiles.begin(), saved.profiles.end(),
                               [](const Profile& p) { return p.id.starts_with("custom-") && p.id != "custom-mine"; });
    ASSERT_NE(copied, saved.profiles.end()) << "the copy made in the page";
    EXPECT_EQ(copied->name, "Mine") << "and its new name";
    EXPECT_TRUE(std::none_of(saved.profiles.begin(), saved.profiles.end(),
                             [](const Profile& p) { return p.id == "custom-zz"; }))
        << "the deleted profile";
}

TEST_F(MainWindowBrowser, Screenshots) {
    test::NodeRun r = run("shots");
    expect_cases(r);
    for (const char* f : {"main-window-en-dark.png", "main-window-en-light.png", "main-window-fa-dark.png", "main-window-fa-light.png"})
        EXPECT_TRUE(fs::exists(test::artifacts_dir() / f)) << f;
}

// A game picture with every read area of the settings in orange on dark blue,
// and a corner mark that tells two pictures apart.
std::string preview_picture(const Config& cfg, bool mark) {
    constexpr int W = 1920, H = 1080;
    RgbaImage img(W, H);
    auto fill = [&](int x0, int y0, int w, int h, Rgba c) {
        for (int y = std::max(0, y0); y < std::min(H, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(W, x0 + w); ++x) img.set(x, y, c);
    };
    fill(0, 0, W, H, {20, 40, 90, 255});
    for (const Area& a : cfg.areas)
        fill(static_cast<int>(a.x * W), static_cast<int>(a.y * H), static_cast<int>(a.w * W), static_cast<int>(a.h * H),
             {250, 140, 0, 255});
    if (mark) fill(0, 0, 64, 64, {255, 255, 255, 255});
    return encode_jpeg(img, 85).value();
}

// The live preview against a stand-in of the page server that always has a new picture.
TEST_F(MainWindowBrowser, PreviewFillsItsBoxAndAsksOnlyWhileSeen) {
    const Config cfg = load_config_file(data_ / "config.json");
    std::vector<std::string> files;
    for (bool mark : {false, true}) {
        const fs::path f = dir_.path() / (mark ? "b.jpg" : "a.jpg");
        std::ofstream(f, std::ios::binary) << preview_picture(cfg, mark);
        files.push_back(f.string());
    }
    test::NodeRun r = run("preview", files);
    expect_cases(r);
    for (const char* f : {"main-window-preview-setup-read-areas.png", "main-window-preview-play.png",
                          "main-window-preview-full-screen.png"})
        EXPECT_TRUE(fs::exists(test::artifacts_dir() / f)) << f;
}

}  // namespace
}  // namespace quorin
