// The account and voice scripts of the real main window (index.html) in
// headless Chromium over the loopback bridge, with the real commands and a fake
// Velkor service on 127.0.0.1: the login screen and the sign-in screens, the
// update bar, the support chat, the remote-play box, the translation source
// with the offline pack and the service notice, and the voice player. Persian
// screenshots of each.
//
// Besides the machine-dependent answers of the main window's rig, the test
// scripts the answers that need hardware or a long download: the console
// search, pairing and stream start (which change the settings as the real
// ones do), the update download's meter and the voices.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>

#include "app/commands/dispatch_command.h"
#include "app/commands/settings_commands.h"
#include "app/ps5/ps5_console.h"
#include "app/ps5/remote_play_client.h"
#include "app/shell/loopback_bridge.h"
#include "app/startup/startup.h"
#include "app/state/data_folders.h"
#include "core/sync/packs.h"
#include "core/velkor/account_files.h"
#include "core/translate/services.h"
#include "tests/mainwin/main_window_rig.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fake_velkor.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FakeShell;

// The site's native sign-in route: numbers that lead where the page must go;
// the right code signs in with `token`.
test::FakeReply native_step(const test::RecordedRequest& req, const std::string& token) {
    Json body = Json::parse(req.body, nullptr, false);
    const std::string step = body.value("step", "");
    const std::string phone = body.value("phone", "");
    if (step == "phone" && phone == "09129999999")
        return test::FakeReply::json(404, R"({"code":"rest_no_route","message":"No route was found"})");
    if (step == "phone")
        return test::FakeReply::json(200, R"({"step":"code","phone":"+989120000000","local":"0912 000 0000","ticket":"t1","purpose":"otp"})");
    if (step == "code") return test::FakeReply::json(429, R"({"message":"کمی صبر کنید","wait":30})");
    if (step == "verify" && body.value("code", "") == "1234")
        return test::FakeReply::json(200, dump_compact(Json{{"step", "done"}, {"name", "سارا"}, {"token", token}}));
    return test::FakeReply::json(422, R"({"fields":{"code":"کد درست نیست"}})");
}

class VelkorBoxesBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        set_endpoints_for_tests(velkor_.endpoints());
        velkor_.web().on("POST", "/wp-json/vkapp/v1/native",
                         [token = velkor_.add_account("سارا")](const test::RecordedRequest& req) { return native_step(req, token); });
        velkor_.web().on("POST", "/wp-json/vkapp/v1/msg/psn",
                         test::FakeReply::json(200, R"({"online_id":"Sara_K","account_id":"1234567890123"})"));
        for (int64_t id = 1000; id < 1003; ++id) velkor_.add_reply(id, "q" + std::to_string(id), "a" + std::to_string(id));
        velkor_.add_reply(5, "q5", "a5");  // one the page already keeps as read

        Config cfg = default_config();
        cfg.target_lang = "fa";
        cfg.ui_lang = "fa";
        cfg.libre_key.clear();  // signed out: the login screen shows
        user_ = mainwin::user_folders(dir_.path(), cfg);
        data_ = user_.data;
        // The remote-play client is installed.
        const fs::path client = find_remote_play_client(data_);
        fs::create_directories(client.parent_path());
        std::ofstream(client) << "#!/bin/sh\n";

        pack_status().busy = false;
        pack_status().version = 0;
        set_service_notice("");

        shell_ = FakeShell::create();
        auto state = std::make_shared<AppState>(build_app_state(load_config_file(config_file_path())));
        shell_->manage_state(state);
        WindowSpec main_window;
        main_window.label = "main";
        ASSERT_TRUE(shell_->create_window(main_window));
        stand_in_ = std::make_unique<mainwin::StandIn>(config_file_path());
        stand_in_->probe_real(shell_, mainwin::kStandInNames);
        shell_->set_command_handler([this](CommandCall c) { return handle(std::move(c)); });
        auto bridge = LoopbackBridge::start(shell_);
        ASSERT_TRUE(bridge) << bridge.error();
        bridge_ = *bridge;
    }

    void TearDown() override {
        held_.clear();
        set_endpoints_for_tests(Endpoints());
        pack_status().busy = false;
        set_service_notice("");
    }

    bool handle(CommandCall c) {
        const std::string n = c.name;
        if (n.starts_with("test_")) return test_command(c), true;
        calls_.push_back({n, c.args});
        if (auto it = scripted_.find(n); it != scripted_.end() && !it->second.empty()) {
            Json a = it->second.front();
            if (it->second.size() > 1) it->second.pop_front();  // the last one stays
            if (a.contains("hold")) return held_[n].push_back(std::move(c.responder)), true;
            if (a.contains("fail")) return c.responder.fail(a["fail"].get<std::string>()), true;
            if (n == "velkor_ps5_pair")  // what a registration leaves behind
                (void)save_ps5_consoles(data_, Ps5Console{c.args.value("host", ""), "Den", "", "Sara_K", "00ff", "mm", "acc"});
            if (n == "velkor_ps5_start")  // the stream's window becomes the source, as the real start does
                c.app->state()->config->with(
                    [&](Config& shared) { capture_window_with_overlays(*c.app, shared, "chiaki-ng:velkor"); });
            c.responder.answer(a["value"]);
            return true;
        }
        if (!stand_in_->real(n) && stand_in_->handle(c)) return true;
        return dispatch_command(std::move(c));
    }

    // The script's own commands: events, scripted answers, the pack meter, the calls seen.
    void test_command(CommandCall& c) {
        const std::string& n = c.name;
        const Json& a = c.args;
        if (n == "test_emit") {
            emit_engine_event(*c.app, a.value("name", ""), a["payload"]);
        } else if (n == "test_script") {
            auto& q = scripted_[a.value("name", "")];
            q.clear();
            for (const Json& x : a["answers"]) q.push_back(x);
        } else if (n == "test_release") {
            auto& q = held_[a.value("name", "")];
            if (!q.empty()) {
                q.front().answer(a["value"]);
                q.pop_front();
            }
        } else if (n == "test_pack") {
            PackStatus& p = pack_status();
            p.busy = a.value("busy", false);
            p.got = a.value("got", uint64_t{0});
            p.total = a.value("total", uint64_t{0});
            p.lines = a.value("lines", uint64_t{0});
            p.version = a.value("version", uint32_t{0});
            if (a.contains("notice")) set_service_notice(a["notice"].get<std::string>());
        } else if (n == "test_calls") {
            Json out = Json::array();
            for (const auto& [name, args] : calls_)
                if (name == a.value("name", "")) out.push_back(args);
            return c.responder.answer(out);
        } else if (n == "test_service") {
            Json out;
            out["seen"] = velkor_.seen_ids();
            int psn = 0, native = 0;
            Json verify = nullptr;
            for (const auto& r : velkor_.web().requests()) {
                if (r.path == "/wp-json/vkapp/v1/msg/psn") ++psn;
                if (r.path != "/wp-json/vkapp/v1/native") continue;
                ++native;
                Json body = Json::parse(r.body, nullptr, false);
                if (body.value("step", "") == "verify") verify = body;
            }
            out["psn"] = psn;
            out["native"] = native;
            out["verify"] = verify;
            out["prefs_fps"] = load_prefs(data_).ps5_fps;
            return c.responder.answer(out);
        }
        c.responder.answer(nullptr);
    }

    test::NodeRun run() {
        return test::run_node_script(test::source_path("tests/mainwin/velkor_boxes.js"),
                                     {bridge_->page_url("index.html"), test::artifacts_dir().string()},
                                     [&](const std::atomic<bool>& done) {
                                         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(280);
                                         while (!done && std::chrono::steady_clock::now() < end)
                                             shell_->pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
                                     });
    }

    test::FakeVelkor velkor_;
    test::TempDir dir_;
    mainwin::UserFolders user_;
    fs::path data_;
    std::shared_ptr<FakeShell> shell_;
    std::unique_ptr<mainwin::StandIn> stand_in_;
    std::shared_ptr<LoopbackBridge> bridge_;
    std::vector<std::pair<std::string, Json>> calls_;
    std::map<std::string, std::deque<Json>> scripted_;
    std::map<std::string, std::deque<Responder>> held_;
};

TEST_F(VelkorBoxesBrowser, DrivesTheAccountAndVoiceScripts) {
    test::NodeRun r = run();
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_TRUE(r.exited_ok()) << r.out;
    ASSERT_TRUE(seen["cases"].is_array()) << r.out;
    EXPECT_GT(seen["cases"].size(), 30u) << r.out;
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
    EXPECT_EQ(seen["errors"], Json::array()) << "page errors";

    // What the page saved after the program changed the source itself.
    Config saved = load_config_file(data_ / "config.json");
    EXPECT_EQ(saved.window_title, "PS Remote Play");
    EXPECT_FALSE(saved.libre_key.empty()) << "the native sign-in's token";
    for (const char* f : {"velkor-gate-fa.png", "velkor-native-code-fa.png", "velkor-update-bar-fa.png",
                          "velkor-support-fa.png", "velkor-source-boxes-fa.png", "velkor-pack-bar-fa.png",
                          "velkor-voice-box-fa.png"})
        EXPECT_TRUE(fs::exists(test::artifacts_dir() / f)) << f;
}

}  // namespace
}  // namespace quorin
