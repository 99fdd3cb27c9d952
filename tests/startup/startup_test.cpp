/*
 * Runs the start of the program from app_main() with its outer parts replaced, and tests the steps
 * it is built from on their own. The AppMainTest fixture supplies a temporary home, a fake shell
 * in place of real windows, and a spawn function that notes thread names without running anything.
 * A test usually writes a config file, calls start(), and then compares the saved file, the
 * shell's log and the list of threads. The fake shell outlives app_main(), so a test can go on to
 * press keys or close windows.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "app/startup/startup.h"
#include "core/base/version.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "tests/startup/test_env.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeShell;
using test::ScopedEnv;
using test::ScopedUnset;
using test::StderrCapture;
using test::TempDir;

const std::string kServiceUrl = "https://app.velkor.app";

// Version 4 shows in the digit 4 that opens the third group, and the variant in the 8, 9, a or b
// that opens the fourth. The whole string has to match, in lower case.
bool is_uuid_v4(const std::string& s) {
    static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(s, re);
}

TEST(StartValues, ForcedServiceAndIdentifier) {
    // A config in which nothing is left to force. Each case changes it in one respect, so the
    // expected answer hangs on that change alone.
    auto forced = [] {
        records::Config c;
        c.engine = "libre";
        c.libre_url = kServiceUrl;
        c.target_lang = "fa";
        c.ui_lang = "fa";
        c.install_id = "keep-me";
        return c;
    };
    struct Case {
        const char* what;
        std::function<void(records::Config&)> change;
        // Whether the file has to be written. Turning frame saving off does not count as a reason,
        // while a forced value, a missing identifier or the load's own request does.
        bool save;
    } cases[] = {
        {"all in place", [](records::Config&) {}, false},
        {"frame saving on", [](records::Config& c) { c.debug_save_frames = true; }, false},
        {"deepl and ar", [](records::Config& c) { c.engine = "deepl"; c.target_lang = "ar"; }, true},
        {"only ui_lang", [](records::Config& c) { c.ui_lang = "en"; }, true},
        {"url with a slash more", [](records::Config& c) { c.libre_url = kServiceUrl + "/"; }, true},
        {"no identifier", [](records::Config& c) { c.install_id.clear(); }, true},
        {"the load asked", [](records::Config& c) { c.needs_save = true; }, true},
    };
    for (const Case& k : cases) {
        records::Config c = forced();
        k.change(c);
        // Must be read before the call, which fills in an empty identifier.
        const bool had_id = !c.install_id.empty();
        EXPECT_EQ(apply_start_values(c, kServiceUrl), k.save) << k.what;
        EXPECT_FALSE(c.debug_save_frames) << k.what;
        // The request is used up: it goes into the return value and is cleared in the config.
        EXPECT_FALSE(c.needs_save) << k.what;
        EXPECT_EQ(c.engine, "libre");
        EXPECT_EQ(c.libre_url, kServiceUrl);
        EXPECT_EQ(c.target_lang, "fa");
        EXPECT_EQ(c.ui_lang, "fa");
        if (had_id) EXPECT_EQ(c.install_id, "keep-me") << "an identifier of any form stays";
        else EXPECT_TRUE(is_uuid_v4(c.install_id)) << c.install_id;
    }
}

TEST(StartValues, TheServiceIsTheMakersWebAppHost) {
    EXPECT_EQ(forced_translation_url(), kServiceUrl);
    EXPECT_EQ(forced_translation_url().size(), 22u);
}

TEST(Version, TitleWithoutLineBreaks) {
    EXPECT_EQ(product_version(), "1.3.9");
    // A line end that comes along with the version text must not reach the window title.
    EXPECT_EQ(main_window_title("1.3.9\r\n"), "Velkor 1.3.9");
}

TEST(Version, TheMakersServicesSeeTheSameVersion) {
    EXPECT_EQ(velkor_user_agent(), "velkor-pc/1.3.9");
    EXPECT_EQ(quorin_user_agent(), "quorin-app/1.3.9");
}

TEST(ContextThread, RunsOnAnEightMebibyteStack) {
    size_t stack = 0;
    // The stack size is asked for inside the callback because only there is the new thread the
    // current one. The variable is read after the result has come back.
    Result<ShellContext> ctx = run_context_thread([&]() -> Result<ShellContext> {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return build_shell_context();
    });
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    ASSERT_EQ(ctx->windows.size(), 1u);
    EXPECT_EQ(ctx->windows[0].label, "main");
    EXPECT_EQ(ctx->windows[0].page, "index.html");

    // An exception that leaves a thread's function ends the whole process, so it has to be caught
    // on that thread and handed back as an error.
    Result<ShellContext> failed = run_context_thread([]() -> Result<ShellContext> { throw std::runtime_error("x"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the shell context failed: x");
}

// The whole start with a fake shell in a temporary home.
class AppMainTest : public ::testing::Test {
protected:
    fs::path data_dir() const { return tmp.path() / "appdata" / "com.velkor.pc"; }
    fs::path config_path() const { return data_dir() / "config.json"; }

    void write_config(const Json& j) {
        fs::create_directories(data_dir());
        ASSERT_TRUE(write_file_atomically(config_path(), dump_pretty(j)));
    }
    // A missing file reads as JSON null, so the comparisons in a test fail instead of the parser.
    Json read_config() { return Json::parse(read_file(config_path()).value_or("null")); }

    int start(std::vector<std::string> args = {"quorin-app"}) {
        StartupSeams seams;
        // Every call hands out the one shell the fixture owns, and the count tells whether the
        // start got as far as asking for it.
        seams.layers.make_shell = [this] {
            ++shells_made;
            return AppHandle(shell);
        };
        // The function passed in is dropped, so no thread's work runs in these tests. The name is
        // noted before the answer is given, which makes a refused thread the last entry in the
        // list.
        seams.setup.spawn = [this](const char* name, std::function<void()>) {
            threads.push_back(name);
            return refuse_thread.empty() || refuse_thread != name;
        };
        // Does not come through spawn, but goes into the same list so that its place in the order
        // is checked too.
        seams.setup.start_host_watch = [this] { threads.push_back("host-watch"); };
        return app_main(args, seams);
    }

    // Declared before the guards because their values are built from its path.
    TempDir tmp;
    ScopedEnv home{"HOME", (tmp.path() / "home").string()};
    ScopedEnv appdata{"APPDATA", (tmp.path() / "appdata").string()};
    ScopedUnset no_config_home{"XDG_CONFIG_HOME"};
    // Set in the tester's own session, these two would change what the start does.
    ScopedUnset no_endpoints{"QUORIN_APP_ENDPOINTS"};
    ScopedUnset no_bridge{"QUORIN_APP_BRIDGE_FILE"};
    std::shared_ptr<FakeShell> shell = FakeShell::create();
    int shells_made = 0;
    std::vector<std::string> threads;
    std::string refuse_thread;
};

TEST_F(AppMainTest, FirstStartOrderAndState) {
    EXPECT_EQ(start(), FakeShell::kStillRunning);
    EXPECT_EQ(shell->log(), (std::vector<std::string>{"window main", "title main Velkor 1.3.9", "unshortcut"}));
    // Sixteen entries, fifteen through spawn and one from the host watch. Other tests compare
    // against that number to show that a start went all the way.
    EXPECT_EQ(threads, (std::vector<std::string>{"obs-page", "lan-page", "updater", "capture", "card-sound", "vcam",
                                                 "preview", "engine", "overlays", "frame-saver", "host-watch",
                                                 "account", "ps5-client", "offline-seen", "sync", "dub-ahead"}));

    Json saved = read_config();
    EXPECT_EQ(saved["engine"], "libre");
    EXPECT_EQ(saved["libre_url"], kServiceUrl);
    EXPECT_EQ(saved["target_lang"], "fa");
    EXPECT_EQ(saved["ui_lang"], "fa");
    EXPECT_TRUE(is_uuid_v4(saved["install_id"]));
    EXPECT_EQ(fs::status(config_path()).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::status(data_dir()).permissions() & fs::perms::all, fs::perms(0700));

    std::shared_ptr<AppState> state = shell->state();
    ASSERT_TRUE(state);
    // Checked with an ASSERT because the lines below follow these pointers.
    ASSERT_TRUE(state->config && state->hub && state->frame_saver && state->memory && state->update);
    EXPECT_EQ(state->config->copy().install_id, saved["install_id"]);
    EXPECT_TRUE(state->hub->live);
    // The updater thread was only noted and never ran, so there is no result yet.
    EXPECT_FALSE(state->update->copy().has_value());
    EXPECT_EQ(state->frame_saver->count, 0u);
    state->memory->with([&](const records::TranslationMemory& memory) {
        EXPECT_EQ(memory.lang, "fa") << "the memory of the forced target language";
        EXPECT_EQ(memory.folder, tmp.path() / "home" / "Documents" / "Velkor" / "translation-db");
    });

    EXPECT_EQ(shell->call("app_version", Json::object()).value(), Json("1.3.9"));
}

// A save killed halfway left its temporary copy (with the keys in it); the
// next start removes it, but not the copy of a save still running elsewhere.
TEST_F(AppMainTest, StaleTemporaryCopiesGoAtStart) {
    // The child ends at once and is waited for. Without the wait it would stay as a zombie, whose
    // process number still counts as taken.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const fs::path stale = data_dir() / ("config.json." + std::to_string(dead) + "-3.tmp");
    // The parent of the test is a process that is surely alive. The names have the form
    // config.json.<pid>-<number>.tmp, and the process number in them is what sets this file apart
    // from the stale one.
    const fs::path running = data_dir() / ("config.json." + std::to_string(getppid()) + "-0.tmp");
    const fs::path memory = tmp.path() / "home" / "Documents" / "Velkor" / "translation-db" /
                            ("memory-fa.dat." + std::to_string(dead) + "-0.tmp");
    for (const fs::path& p : {stale, running, memory}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "{\"deepl_key\": \"secret\"}";
    }
    EXPECT_EQ(start(), FakeShell::kStillRunning);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(memory));
    EXPECT_TRUE(fs::exists(running));
}

TEST_F(AppMainTest, SettledSettingsAreNotWritten) {
    // All the forced values are in place and the identifier is kept although it is no UUID. Frame
    // saving is on deliberately: it is switched off in memory, which alone must not lead to a
    // write.
    Json settled = {{"engine", "libre"},    {"libre_url", kServiceUrl},  {"target_lang", "fa"},
                    {"ui_lang", "fa"},       {"install_id", "0000"},      {"debug_save_frames", true},
                    {"snap_hotkey", ""},     {"theme", "light"},          {"defaults_version", 7}};
    write_config(settled);
    const std::string before = *read_file(config_path());
    start();
    EXPECT_EQ(*read_file(config_path()), before) << "nothing to save: the file stays as it was";
    EXPECT_FALSE(shell->state()->config->copy().debug_save_frames) << "frame saving is off in memory";
}

TEST_F(AppMainTest, ForcedValuesRewriteTheFileKeepingOtherKeys) {
    // libre_url and ui_lang are absent and two values differ, so a save is due. The theme is not
    // forced and has to survive it.
    write_config({{"engine", "deepl"}, {"target_lang", "ar"}, {"install_id", "id-1"}, {"theme", "light"}});
    start();
    Json saved = read_config();
    EXPECT_EQ(saved["engine"], "libre");
    EXPECT_EQ(saved["target_lang"], "fa");
    EXPECT_EQ(saved["install_id"], "id-1");
    EXPECT_EQ(saved["theme"], "light");
}

TEST_F(AppMainTest, AFileThatCannotBeWrittenDoesNotStopTheStart) {
    // A folder under this name can neither be read as a file nor replaced by one, so both the load
    // and the save go wrong.
    fs::create_directories(config_path());  // a folder where the file should be
    EXPECT_EQ(start(), FakeShell::kStillRunning);
    EXPECT_EQ(threads.size(), 16u);
    EXPECT_TRUE(fs::is_directory(config_path()));
}

TEST_F(AppMainTest, HotkeyFailurePrintsOneLineAndEveryThreadStarts) {
    write_config({{"snap_hotkey", "Control+Shift+KeyS"}});
    shell->refuse_shortcuts("the keys <Control><Shift>s could not be grabbed");
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    start();
    // The sink refers to the local vector, so it has to be taken off before the test returns.
    set_diag_sink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[hotkey] \"Control+Shift+KeyS\": the keys <Control><Shift>s could not be grabbed! "
                         "(another app may use these keys)"}));
    EXPECT_EQ(threads.size(), 16u);
}

TEST_F(AppMainTest, HotkeyIsRegisteredAndAPressTellsTheMainWindow) {
    write_config({{"snap_hotkey", "Alt+F9"}});
    start();
    EXPECT_EQ(shell->shortcuts(), std::vector<std::string>{"Alt+F9"});
    shell->set_focus("main", true);
    shell->press_shortcut();
    shell->run_pending();
    // The second round picks up work that the first one may have queued.
    shell->run_pending();
    auto got = shell->delivered_to("main");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "snap-hotkey");
    EXPECT_EQ(got[0].payload, Json(true));
}

TEST_F(AppMainTest, UnparsableHotkeyGivesTheParsersText) {
    write_config({{"snap_hotkey", "Control+Banana"}});
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    start();
    set_diag_sink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // The parser's own text follows the prefix, without the hint about other apps, because the
    // keys never got as far as the shell.
    EXPECT_EQ(lines[0], "[hotkey] \"Control+Banana\": shortcut \"Control+Banana\": unknown key \"Banana\"");
    EXPECT_TRUE(shell->shortcuts().empty());
}

// The overlay is closed first, while the main window is still open, so an exit code at that point
// could only come from the wrong window.
TEST_F(AppMainTest, OnlyClosingTheMainWindowEndsTheProgram) {
    WindowSpec overlay;
    overlay.label = "subtitles";
    start();
    ASSERT_TRUE(shell->create_window(overlay));
    shell->close_window("subtitles");
    EXPECT_EQ(shell->exit_code(), std::nullopt);
    shell->close_window("main");
    EXPECT_EQ(shell->exit_code(), 0);
}

TEST_F(AppMainTest, ARefusedThreadIsFatal) {
    refuse_thread = "vcam";
    StderrCapture err;
    EXPECT_EQ(start(), 101);
    EXPECT_EQ(err.text(), "failed to spawn thread\n");
    EXPECT_EQ(threads.back(), "vcam") << "nothing after the refused thread is started";
}

TEST_F(AppMainTest, AToolSwitchRunsBeforeAnyOfTheApplication) {
    fs::path old = tmp.path() / "appdata" / "com.quorin.app";
    fs::create_directories(old);
    StderrCapture err;
    // The switch needs a source name and an output file. Only the name is given, so the usage line
    // and code 2 come back.
    EXPECT_EQ(start({"quorin-app", "--grab-obs", "Game"}), 2);
    EXPECT_EQ(err.text(), "usage: --grab-obs \"OBS source name\" out.png\n");
    EXPECT_EQ(shells_made, 0);
    EXPECT_TRUE(fs::is_directory(data_dir())) << "older data was carried over first";
    EXPECT_FALSE(fs::exists(config_path())) << "tools force nothing and save nothing";
}

TEST_F(AppMainTest, OtherArgumentsAreIgnored) {
    // "save.png" is no switch, and --find-picture has nothing after it and is passed over, so the
    // desktop application starts.
    EXPECT_EQ(start({"quorin-app", "save.png", "--find-picture"}), FakeShell::kStillRunning);
    EXPECT_EQ(shells_made, 1);
}

TEST_F(AppMainTest, ARefusedEndpointsFileIsFatal) {
    fs::create_directories(tmp.path());
    ASSERT_TRUE(write_file_atomically(tmp.path() / "endpoints.json", "{\"deepl\":\"https://example.com\"}"));
    ScopedEnv endpoints("QUORIN_APP_ENDPOINTS", (tmp.path() / "endpoints.json").string());
    StderrCapture err;
    EXPECT_EQ(start(), 101);
    EXPECT_NE(err.text(), "");
    // The refusal comes before a shell is asked for, so no window can appear.
    EXPECT_EQ(shells_made, 0);
}

}  // namespace
}  // namespace quorin
