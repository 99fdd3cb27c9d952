// The settings commands in a temp APPDATA: what the page may change, what is
// kept, the file on disk, the one "config" event, and secrets that never
// leave the main window.
#include <gtest/gtest.h>

#include "app/commands/settings_commands.h"
#include "core/config/config_file.h"
#include "core/config/copies.h"
#include "core/config/fields.h"
#include "core/config/writer.h"
#include "core/overlay/window_label.h"
#include "tests/commands/command_fixture.h"

namespace quorin {
namespace {

using test::CommandFixture;
using test::FakeShell;

// Calls the settings commands through the fake shell as different windows, then compares four
// places: the answer, the record in memory, config.json and the "config" events. Secrets start out
// as one known text, so a single search of a payload shows a leak under any key. Events are sent
// from the shell's loop, so run_pending() comes before they are counted. The keys listed here must
// be blank in what other windows and events get, install_id among them.
const std::vector<std::string> kSecretKeys = {"deepl_key",  "azure_key",      "google_key",      "libre_key",
                                              "claude_key", "openai_key",     "snap_azure_key",  "snap_gemini_key",
                                              "obs_password", "install_id"};

// The version 7 and revision 3 are the marks that the save tests go below, match or exceed.
Config with_secrets() {
    Config c = default_config();
    fields::for_each_secret(c, [](std::string& s) { s = "s3cret"; });
    c.engine = "libre";
    c.target_lang = "fa";
    c.ui_lang = "fa";
    c.libre_url = "http://127.0.0.1:5001";
    c.defaults_version = 7;
    c.profile_rev = 3;
    return c;
}

// Looks twice: by key, and through the raw text for a secret that turned up somewhere else.
void expect_no_secrets(const std::string& payload, const std::string& where) {
    Json j = Json::parse(payload);
    // A missing key reads as null, which is not "", so the keys must be present and blank. An
    // overlay window's cut-down record would not pass here.
    for (const std::string& k : kSecretKeys) EXPECT_EQ(j[k], "") << k << " in " << where;
    EXPECT_EQ(payload.find("s3cret"), std::string::npos) << where;
}

class SettingsCommands : public CommandFixture {
protected:
    // The fixture's own SetUp is not called; install() puts this record in place for each test.
    void SetUp() override { install(with_secrets()); }

    // Asked as the main window, so it carries the real secrets, and a save built from it sends
    // them back unchanged.
    Json page_record() { return Json::parse(call("get_config").text); }
};

TEST_F(SettingsCommands, GetConfigGivesSecretsToTheMainWindowOnly) {
    Json main = page_record();
    for (const std::string& k : kSecretKeys) EXPECT_EQ(main[k], "s3cret") << k;
    const std::string other = call("get_config", {}, "second").text;
    expect_no_secrets(other, "another window's answer");
    Json o = Json::parse(other);
    EXPECT_EQ(o["libre_url"], "http://127.0.0.1:5001") << "everything else is the real value";
    EXPECT_EQ(o["profile_rev"], 3);
    const Config now = state->config->copy();
    ASSERT_FALSE(now.areas.empty());
    // The label is derived from an area's id, which is how the command can tell which area the
    // asking window draws.
    Json part = Json::parse(call("get_config", {}, overlay_window_label(now.areas[0].id)).text);
    EXPECT_EQ(part.size(), 3u) << "an overlay window gets what it draws: " << part.dump();
    ASSERT_EQ(part["areas"].size(), 1u);
    EXPECT_EQ(part["areas"][0]["id"], now.areas[0].id);
    std::string expected;
    serialize_config(state->config->copy(), expected);
    // Compared as text, because comparing parsed objects would not notice a change in key order.
    EXPECT_EQ(call("get_config").text, expected) << "the bridge form, in its key order";
}

TEST_F(SettingsCommands, SaveConfigTakesThePagesValuesButKeepsTheProgramsOwn) {
    const std::string own_overlay = overlay_window_label(state->config->copy().areas.at(0).id);
    // The windows are made before the save so that they exist when its event goes out.
    for (const std::string& label : {std::string("second"), own_overlay}) {
        WindowSpec w;
        w.label = label;
        ASSERT_TRUE(shell->create_window(w));
    }
    // Starts from the real record, so only the keys set below differ from what the program holds.
    Json rec = page_record();
    rec["theme"] = "light";
    rec["obs_page_port"] = 8800;
    rec["deepl_key"] = "new-deepl";
    rec["install_id"] = "page-id";
    // From here to libre_key the values belong to the program: the save succeeds, but they are
    // dropped without an error.
    rec["engine"] = "deepl";
    rec["target_lang"] = "de";
    rec["ui_lang"] = "de";
    rec["libre_url"] = "http://example.invalid";
    rec["libre_key"] = "stolen";
    // Lower than the record's 7, so 7 stays.
    rec["defaults_version"] = 3;
    rec["profile"] = "other";
    // 2 is behind the record's 3, so the page's profile is out of date and is ignored together
    // with its revision.
    rec["profile_rev"] = 2;  // the page had not seen the program's last switch
    rec["stream_fps"] = 45;  // not one of its values: normalised before anything sees it

    FakeShell::Answer a = call("save_config", {{"config", rec}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.value(), Json(nullptr));

    const Config now = state->config->copy();
    EXPECT_EQ(now.theme, "light");
    EXPECT_EQ(now.obs_page_port, 8800);
    EXPECT_EQ(now.deepl_key, "new-deepl");
    EXPECT_EQ(now.install_id, "page-id");
    EXPECT_EQ(now.engine, "libre");
    EXPECT_EQ(now.target_lang, "fa");
    EXPECT_EQ(now.ui_lang, "fa");
    EXPECT_EQ(now.libre_url, "http://127.0.0.1:5001");
    EXPECT_EQ(now.libre_key, "s3cret");
    EXPECT_EQ(now.defaults_version, 7u) << "the larger one";
    // The profile the default record came with, as with_secrets() sets none.
    EXPECT_EQ(now.profile, "gta6");
    EXPECT_EQ(now.profile_rev, 3u);
    // 45 was turned into an allowed rate before it was stored.
    EXPECT_EQ(now.stream_fps, 60u);

    std::optional<Json> file = saved_file();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["theme"], "light");
    EXPECT_EQ((*file)["engine"], "libre");
    EXPECT_EQ((*file)["deepl_key"], "new-deepl") << "the file keeps the secrets";

    shell->run_pending();
    std::vector<std::string> events = config_events();
    ASSERT_EQ(events.size(), 1u) << "one event per change";
    expect_no_secrets(events[0], "the main window's event");
    EXPECT_EQ(Json::parse(events[0])["engine"], "libre") << "the event shows the kept values";
    ASSERT_EQ(config_events("second").size(), 1u) << "every window hears of it";
    expect_no_secrets(config_events("second")[0], "another window's event");
    ASSERT_EQ(config_events(own_overlay).size(), 1u) << "an overlay window its own part";
    // engine is in the full record but not in the part an overlay window is sent.
    EXPECT_FALSE(Json::parse(config_events(own_overlay)[0]).contains("engine"));
    EXPECT_TRUE(config_events("ov-a").empty()) << "a window of no area hears nothing";
}

// The other side of the two rules: 9 is above 7 and is taken, and profile_rev is still the 3 that
// was read, so the page's choice of profile counts.
TEST_F(SettingsCommands, AHigherDefaultsVersionAndTheSameRevisionAreTaken) {
    Json rec = page_record();
    rec["defaults_version"] = 9;
    rec["profile"] = "mine";
    rec["profiles"] = Json::array({{{"id", "mine"}, {"name", "Mine"}}});
    ASSERT_TRUE(call("save_config", {{"config", rec}}).ok);
    const Config now = state->config->copy();
    EXPECT_EQ(now.defaults_version, 9u);
    EXPECT_EQ(now.profile, "mine");
}

TEST_F(SettingsCommands, AfterAFailedLoadSavingIsRefusedYetTheRecordAndEventChange) {
    Config broken = with_secrets();
    // Marks the file on disk as unreadable; saving over it would lose whatever the user still has
    // there.
    broken.load_failed = true;
    install(std::move(broken));
    Json rec = page_record();
    rec["theme"] = "light";
    FakeShell::Answer a = call("save_config", {{"config", rec}});
    EXPECT_FALSE(a.ok);
    // The refusal is a fixed text the page can recognise, and it comes back even though the change
    // was made in memory.
    EXPECT_EQ(a.text, kSaveRefusedText);
    EXPECT_EQ(state->config->copy().theme, "light") << "the settings in memory change";
    EXPECT_FALSE(saved_file()) << "the unreadable file is not written over";
    shell->run_pending();
    ASSERT_EQ(config_events().size(), 1u);
    EXPECT_EQ(Json::parse(config_events()[0])["theme"], "light");

    // The small commands drop the refusal silently.
    EXPECT_TRUE(call("velkor_set_offline", {{"on", true}}).ok);
    // The flag outlasts the command, so later saves are refused as well.
    EXPECT_TRUE(state->config->copy().load_failed);
}

TEST_F(SettingsCommands, AWriteFailureIsTheAnswerAfterTheRecordChanged) {
    // A file where the data folder should be: nothing can be written under it.
    ASSERT_TRUE(write_file_atomically(tmp.path() / "com.velkor.pc", "not a folder"));
    Json rec = page_record();
    rec["theme"] = "light";
    // Memory changes first and the disk comes second, so a failed write is reported but neither
    // undoes the change nor holds back its event.
    FakeShell::Answer a = call("save_config", {{"config", rec}});
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(a.text.empty());
    EXPECT_EQ(state->config->copy().theme, "light");
    shell->run_pending();
    EXPECT_EQ(config_events().size(), 1u);
}

TEST_F(SettingsCommands, UseSonyAndSetOfflineChangeTheirKeysSaveAndAnnounce) {
    state->config->with([](Config& c) {
        // Already the title that velkor_use_sony sets, so the test covers the case where the
        // source does not change and the crops must still go.
        c.window_title = "PS Remote Play";
        c.source_crop = Crop{0.1, 0.1, 0.5, 0.5};
        c.overlay_crop = Crop{0.2, 0.2, 0.5, 0.5};
        c.overlay_window = "Game";
        c.overlays_enabled = false;
    });
    ASSERT_TRUE(call("velkor_use_sony").ok);
    Config now = state->config->copy();
    EXPECT_EQ(now.window_title, "PS Remote Play");
    EXPECT_FALSE(now.source_crop) << "cleared even when the source already was the same";
    EXPECT_FALSE(now.overlay_crop);
    EXPECT_EQ(now.overlay_window, "");
    EXPECT_TRUE(now.overlays_enabled);
    ASSERT_TRUE(saved_file());
    // Read back from disk, since the command has to save as well as change memory.
    EXPECT_EQ((*saved_file())["overlays_enabled"], true);

    ASSERT_TRUE(call("velkor_set_offline", {{"on", true}}).ok);
    EXPECT_TRUE(state->config->copy().velkor_offline);
    EXPECT_EQ((*saved_file())["velkor_offline"], true);

    shell->run_pending();
    std::vector<std::string> events = config_events();
    // One event for each command, in the order of the calls, so the second carries the offline
    // flag.
    ASSERT_EQ(events.size(), 2u);
    for (const std::string& e : events) expect_no_secrets(e, "a small command's event");
    EXPECT_EQ(Json::parse(events[1])["velkor_offline"], true);
}

}  // namespace
}  // namespace quorin
