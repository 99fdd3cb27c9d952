// The snapshot commands over a fake shell: the newest picture translated and
// kept, the pictures a page draws, the folder, the shortcut, and the hotkey's
// round trip to the game and back.
#include <gtest/gtest.h>

#include <regex>

#include "app/commands/snapshot_commands.h"
#include "app/commands/status_commands.h"
#include "core/base/base64.h"
#include "core/base/image.h"
#include "core/memory/lookup.h"
#include "app/startup/platform_layers.h"
#include "tests/capture/fake_display.h"
#include "tests/commands/command_fixture.h"
#include "tests/snapshot/snapshot_env.h"

namespace quorin {
namespace {

using test::engine_word;
using test::FakeShell;

// Runs the snapshot commands with scripted platform layers: a recogniser that reads fixed words, a
// folder opener and window raiser that only take notes, and a fake display. A published picture
// goes through recognition and a local translation memory, and comes out as a JSON answer and
// files under a temporary home. Tests then look at the answer, the files and the messages to the
// main window. The hotkey test adds a process-wide handle of the window to return to, which it has
// to reset itself.
class SnapshotCommands : public test::CommandFixture {
protected:
    // Points the place where Linux desktops keep their user folder settings at the temporary
    // folder, so a moved Pictures folder on the machine running the tests cannot change the path
    // in snapshots(). As a member it is set before SetUp runs.
    test::ScopedEnv no_user_dirs{"XDG_CONFIG_HOME", (tmp.path() / "config").string()};

    void SetUp() override {
        Config c = default_config();
        c.snap_service = "local";
        c.target_lang = "fa";
        install(std::move(c));
        state->memory->with([](TranslationMemory& m) {
            // The memory is in the same language as target_lang, so the local service can answer
            // "Resume game" from it without a network.
            m.lang = "fa";
            memory_put(m, memory_key("Resume game"), Entry{memory_key("Resume game"), "ادامهٔ بازی", "reviewed"});
        });
        // The first word ends at 40 + 79 = 119, 11 pixels before the second starts at 130, and
        // both sit at the same height. They are therefore read as one line that matches the key
        // "Resume game".
        reading({engine_word("Resume", 40, 40, 79, 19), engine_word("game", 130, 40, 59, 19)});
    }
    // Tests may call this again to change what is read; the other layers are set anew with it.
    void reading(std::vector<EngineWord> words) {
        change_layers([&](PlatformLayers& l) {
            l.make_recognizer = test::scripted_factory(test::reading(std::move(words)));
            l.open_folder = [this](const fs::path& folder) {
                opened.push_back(folder);
                // Read when the folder is opened, so a test can set a failure after SetUp.
                return open_result;
            };
            // The real check, because the shortcut test expects the parser's own error text.
            l.check_shortcut = linux_platform_layers().check_shortcut;
            l.shared_display = [this]() -> Result<std::shared_ptr<Display>> { return std::shared_ptr<Display>(display); };
            l.raise_window = [this](WindowHandle w) { raised.push_back(w); };
        });
    }
    void publish_picture() {
        Frame f = test::grey_frame(320, 200, 200);
        publish_frame(*state->hub, f.width, f.height, std::move(f.pixels));
    }
    fs::path snapshots() const { return tmp.path() / "home" / "Pictures" / "Velkor" / "snapshots"; }
    // Covers the whole test so far; a message sent from the loop shows up only after
    // run_pending().
    std::vector<std::string> status_messages() const {
        std::vector<std::string> out;
        for (const auto& d : shell->delivered_to("main"))
            if (d.name == "status-msg") out.push_back(d.payload.get<std::string>());
        return out;
    }

    std::vector<fs::path> opened;
    Status open_result;
    std::shared_ptr<test::FakeDisplay> display = std::make_shared<test::FakeDisplay>();
    std::vector<WindowHandle> raised;
};

TEST(SnapshotId, LocalTimeWithZeroPaddedFields) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // Months count from 0 in std::tm, so 2 is March and must come out as 03. Years count from
    // 1900.
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(snapshot_id(t), "2026-03-04_09-05-03");
    // Gives the year 12, which checks that the year is padded to four digits.
    t.tm_year = 12 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    // The fields are printed as they stand: 60 is not carried over into the next minute.
    t.tm_sec = 60;  // a leap second
    EXPECT_EQ(snapshot_id(t), "0012-12-31_23-59-60");
}

TEST_F(SnapshotCommands, NoPictureYet) {
    FakeShell::Answer a = call("take_snapshot");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "no picture yet: pick a source first");
    // A refused snapshot must not leave an empty folder behind.
    EXPECT_FALSE(fs::exists(snapshots()));
}

TEST_F(SnapshotCommands, TakesTheNewestPictureAndKeepsItCovered) {
    publish_picture();
    // Boxes are fractions of the picture: 0.5 of 320 by 200 is the point 160, 100. The pixel 180,
    // 110 checked below is covered, while 20, 20 keeps its grey.
    state->hub->live->mask_boxes.with([](std::vector<FrameBox>& b) { b = {{0.5, 0.5, 0.25, 0.25}}; });
    FakeShell::Answer a = call("take_snapshot");
    ASSERT_TRUE(a.ok) << a.text;
    const Json r = Json::parse(a.text);
    const std::string id = r["id"];
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << id;
    // Checks the start of the raw text, which fixes the key order as well. The page gets a JPEG,
    // while the file kept on disk is a PNG.
    EXPECT_TRUE(a.text.starts_with("{\"id\":\"" + id + "\",\"w\":320,\"h\":200,\"image\":\"data:image/jpeg;base64,"));
    EXPECT_EQ(r["service"], "local");
    ASSERT_EQ(r["blocks"].size(), 1u);
    EXPECT_EQ(r["blocks"][0]["segs"], Json::parse(R"([["ادامهٔ بازی",null]])"));

    Result<std::string> png = read_file(snapshots() / (id + "_original.png"));
    ASSERT_TRUE(png.ok()) << "kept, snap_save being on by default";
    Result<RgbaImage> kept = decode_png(*png);
    ASSERT_TRUE(kept.ok());
    // The cover is a solid colour and not a blur, so nothing of the private part can be read back
    // from the file.
    EXPECT_EQ(kept->at(180, 110), (Rgba{18, 18, 24, 255})) << "the private part is covered in the file too";
    EXPECT_EQ(kept->at(20, 20), (Rgba{200, 200, 200, 255}));
    EXPECT_TRUE(status_messages().empty());
}

TEST_F(SnapshotCommands, NothingIsWrittenWithSavingOff) {
    state->config->with([](Config& c) { c.snap_save = false; });
    publish_picture();
    ASSERT_TRUE(call("take_snapshot").ok);
    EXPECT_FALSE(fs::exists(snapshots()));
    // The folder above is not made either, so with saving off the disk is left alone.
    EXPECT_FALSE(fs::exists(snapshots().parent_path()));
}

TEST_F(SnapshotCommands, AFailedSaveStillAnswersTheTranslation) {
    fs::create_directories(snapshots().parent_path());
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    ASSERT_TRUE(write_file_atomically(snapshots(), "a file where the folder goes").ok());
    publish_picture();
    FakeShell::Answer a = call("take_snapshot");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(Json::parse(a.text)["blocks"].size(), 1u);
    // The failure is not part of the answer; it reaches the main window as a status message when
    // the loop runs.
    shell->run_pending();
    const std::vector<std::string> told = status_messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("The snapshot's pictures could not be saved: ")) << told[0];
}

TEST_F(SnapshotCommands, TranslationFailuresAreTheAnswer) {
    change_layers([](PlatformLayers& l) { l.make_recognizer = nullptr; });
    publish_picture();
    EXPECT_EQ(call("take_snapshot").text, "no text recogniser");
    // Puts a recogniser back after the null one, this time one that reads no words.
    reading({});
    state->config->with([](Config& c) {
        c.snap_service = "velkor";
        // Without a key this service could not translate, but with no text there is nothing to ask
        // it for, so the command must succeed.
        c.libre_key = "";
    });
    FakeShell::Answer a = call("take_snapshot");
    EXPECT_TRUE(a.ok) << "no text read: nothing to send, no key needed";
}

TEST_F(SnapshotCommands, SaveRenderNamesAndPictures) {
    const std::string png = png_data_url(*encode_png(RgbaImage(4, 4)));
    // Id and language become part of a file name, so the cases try length, blanks, dots and path
    // parts. An id of 40 characters passes and 41 fails; a language of 11 fails. The data must be
    // a base64 data address of an accepted picture type.
    struct Case {
        std::string id, lang, data;
        std::string error;  // empty: saved
    } cases[] = {
        {"2026-03-04_09-05-03", "fa", png, ""},
        {"2026-03-04_09-05-03", "original", png, ""},
        {std::string(40, 'a'), "ar", png, ""},
        {std::string(41, 'a'), "ar", png, "bad name"},
        {"a", std::string(11, 'x'), png, "bad name"},
        {"a", "f.a", png, "bad name"},
        {"a", "../x", png, "bad name"},
        {"../a", "fa", png, "bad name"},
        {"", "fa", png, "bad name"},
        {"a", "", png, "bad name"},
        {"a b", "fa", png, "bad name"},
        {"a", "fa", "data:image/gif;base64,R0lG", "not a picture"},
        {"a", "fa", "data:image/png;base64,@@@", "not a picture"},
        {"a", "fa", "image/png QUJD", "not a picture"},
    };
    for (const Case& c : cases) {
        FakeShell::Answer a = call("save_snapshot_render", {{"id", c.id}, {"lang", c.lang}, {"data", c.data}});
        if (!c.error.empty()) {
            EXPECT_FALSE(a.ok) << c.id << " " << c.lang;
            EXPECT_EQ(a.text, c.error) << c.id << " " << c.lang;
            continue;
        }
        ASSERT_TRUE(a.ok) << a.text;
        const fs::path path = snapshots() / (c.id + "_" + c.lang + ".png");
        EXPECT_EQ(Json::parse(a.text), Json(path.string()));
        // The file holds the decoded bytes as sent; the picture is not encoded again.
        EXPECT_EQ(*read_file(path), *encode_png(RgbaImage(4, 4)));
    }
    // The same name again replaces the file.
    const std::string jpeg_url = "data:image/jpeg;base64," + base64_encode("not really a jpeg");
    // The bytes are no real JPEG and are still accepted: the stated type decides, and the content
    // is not examined.
    ASSERT_TRUE(call("save_snapshot_render", {{"id", "s"}, {"lang", "fa"}, {"data", jpeg_url}}).ok);
    // The type also picks the ending, so this writes s_fa.png beside s_fa.jpg.
    ASSERT_TRUE(call("save_snapshot_render", {{"id", "s"}, {"lang", "fa"}, {"data", png}}).ok);
    EXPECT_EQ(*read_file(snapshots() / "s_fa.jpg"), "not really a jpeg");
    EXPECT_EQ(*read_file(snapshots() / "s_fa.png"), *encode_png(RgbaImage(4, 4)));
    // The same valid request from an overlay window is turned down.
    EXPECT_EQ(call("save_snapshot_render", {{"id", "s"}, {"lang", "fa"}, {"data", png}}, "ov-a").text,
              kNotAllowedText);
}

TEST_F(SnapshotCommands, OpenTheFolder) {
    FakeShell::Answer a = call("open_snapshots_folder");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(Json::parse(a.text), Json(snapshots().string()));
    // The folder has to exist before the opener is called, as no snapshot may have been saved yet.
    EXPECT_TRUE(fs::is_directory(snapshots())) << "made first";
    EXPECT_EQ(opened, std::vector<fs::path>{snapshots()});
    open_result = make_error("xdg-open: No such file or directory");
    // The opener's error is passed on word for word.
    EXPECT_EQ(call("open_snapshots_folder").text, "xdg-open: No such file or directory");
}

TEST_F(SnapshotCommands, ShortcutChanges) {
    auto stored = [&] { return state->config->with([](const Config& c) { return c.snap_hotkey; }); };
    // Blanks around the keys are trimmed before they are registered and stored.
    ASSERT_TRUE(call("set_snap_hotkey", {{"keys", "  Control+Shift+KeyS "}}).ok);
    EXPECT_EQ(stored(), "Control+Shift+KeyS");
    EXPECT_EQ(shell->shortcuts(), std::vector<std::string>{"Control+Shift+KeyS"});
    EXPECT_EQ((*saved_file())["snap_hotkey"], "Control+Shift+KeyS");
    EXPECT_TRUE(config_events().empty()) << "the page keeps its own copy";

    shell->refuse_shortcuts("the keys <Control><Alt>k could not be grabbed");
    FakeShell::Answer taken = call("set_snap_hotkey", {{"keys", "Control+Alt+KeyK"}});
    // The hint about another app is added only when registering fails, not when the keys cannot be
    // read.
    EXPECT_EQ(taken.text, "the keys <Control><Alt>k could not be grabbed! (another app may use these keys)");
    // Registering works again, so the next failure can come only from reading the keys.
    shell->refuse_shortcuts("");
    FakeShell::Answer unread = call("set_snap_hotkey", {{"keys", "Control+Shift+Nothing"}});
    EXPECT_FALSE(unread.ok);
    EXPECT_FALSE(unread.text.ends_with("! (another app may use these keys)")) << "the parser's own text";
    EXPECT_EQ(stored(), "Control+Shift+KeyS");
    // Two failed changes later the old shortcut is still active and still stored: a failure must
    // not leave the user without one.
    EXPECT_EQ(shell->shortcuts(), std::vector<std::string>{"Control+Shift+KeyS"}) << "the old one registered again";

    // Empty keys are a valid choice that turns the shortcut off.
    ASSERT_TRUE(call("set_snap_hotkey", {{"keys", ""}}).ok);
    EXPECT_EQ(stored(), "");
    EXPECT_TRUE(shell->shortcuts().empty());

    // A settings file that cannot be written: the shortcut is in, the text answers.
    fs::remove(config_file_path());
    // The file from the earlier saves is removed first, then a folder takes its name, so the next
    // write fails.
    fs::create_directories(config_file_path());
    // Registering and storing come before the write, so both hold even though the command reports
    // an error.
    FakeShell::Answer unsaved = call("set_snap_hotkey", {{"keys", "Control+KeyJ"}});
    EXPECT_FALSE(unsaved.ok);
    EXPECT_EQ(stored(), "Control+KeyJ");
    EXPECT_EQ(shell->shortcuts(), std::vector<std::string>{"Control+KeyJ"});
}

TEST_F(SnapshotCommands, HotkeyRoundTrip) {
    // The handle is shared by the whole process, so a value left by another test has to be
    // cleared.
    snap_return_window().store(0);
    auto window = [](WindowHandle id, std::string title, uint32_t pid) {
        test::FakeWindow w;
        w.id = id;
        w.title = std::move(title);
        w.pid = pid;
        return w;
    };
    display->add_window(window(0x3c00005, "Game", 4242));
    display->add_window(window(0x3c00009, "Quorin overlay", 77));
    // The overlay above has the same process id, 77, which marks it as one of our own windows; the
    // game's 4242 does not match.
    display->set_own_pid(77);
    display->set_foreground(0x3c00005);
    std::vector<Json> payloads;
    auto hotkey_events = [&] {
        // Refilled on each call because the delivered list keeps growing, so the comparisons below
        // name all the events so far.
        payloads.clear();
        for (const auto& d : shell->delivered())
            if (d.name == "snap-hotkey") payloads.push_back(d.payload);
        for (const auto& d : shell->delivered_to("ov-a")) EXPECT_NE(d.name, "snap-hotkey") << "for main only";
        return payloads;
    };

    // The game is in front: it is kept, and main comes forward.
    shell->set_focus("main", false);
    on_snap_hotkey(*shell, *state->layers);
    shell->run_pending();
    EXPECT_EQ(snap_return_window().load(), 0x3c00005u);
    // The payload tells whether main already had the focus when the keys were pressed: false here,
    // true on the second press.
    EXPECT_EQ(hotkey_events(), std::vector<Json>{Json(false)});
    EXPECT_TRUE(shell->has_focus("main"));
    const std::vector<std::string> log = shell->log();
    EXPECT_NE(std::find(log.begin(), log.end(), "present main"), log.end());

    // Pressed again with main in front: true, and the game stays the one to go back to.
    display->set_foreground(0x3c00009);
    on_snap_hotkey(*shell, *state->layers);
    shell->run_pending();
    EXPECT_EQ(hotkey_events(), (std::vector<Json>{Json(false), Json(true)}));
    EXPECT_EQ(snap_return_window().load(), 0x3c00005u);
    // Over a window of our own that is not main: nothing of ours is a game to go back to.
    shell->set_focus("main", false);
    on_snap_hotkey(*shell, *state->layers);
    shell->run_pending();
    EXPECT_EQ(snap_return_window().load(), 0x3c00005u);

    // Closing the snapshot goes back once.
    EXPECT_TRUE(call("back_to_game").ok);
    EXPECT_TRUE(call("back_to_game").ok);
    // Raised once for two calls: the first uses up the kept handle, and the second finds none and
    // still answers ok.
    EXPECT_EQ(raised, std::vector<WindowHandle>{0x3c00005});
}

}  // namespace
}  // namespace quorin
