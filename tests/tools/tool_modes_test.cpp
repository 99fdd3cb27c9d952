// The built program run as a subprocess over argument tables, with the real
// Tesseract, a fake LibreTranslate on loopback, a fake ffmpeg/ffprobe first on
// PATH (their argument vectors recorded) and the real ffmpeg on a made video.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/base/endpoints.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/memory/lookup.h"
#include "core/memory/memory.h"
#include "core/secure/sealed.h"
#include "platform/v4l2/v4l2_devices.h"
#include "tests/obs/fake_obs_server.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::FakeHttpServer;
using test::FakeReply;
using test::ToolRun;

std::string fixture(const char* name) { return std::string(QUORIN_SOURCE_DIR) + "/tests/fixtures/tools/" + name; }

// Translations the fake service knows; anything else comes back as one Arabic word.
std::string fake_arabic(const std::string& en) {
    // The match is on the exact text. The real video shows the question without its question mark,
    // so it falls through to the last word, and that test expects it.
    if (en == "Press start") return "اضغط ابدأ";
    if (en == "Where are you going tonight?") return "إلى أين أنت ذاهب الليلة؟";
    if (en == "Press start to continue") return "اضغط ابدأ للمتابعة";
    return "ترجمة";
}

// Gives each test a folder, a fake translation service and a settings file of its own, and runs
// the built program against them. The constructor prepares a working default. A test may then call
// write_settings() again, set other answers on `libre`, or call fake_ffmpeg(). run() builds the
// environment from the state at the time of the call, so such changes must come before it.
class ToolModes : public ::testing::Test {
protected:
    ToolModes() {
        libre.on("POST", "/translate", [](const test::RecordedRequest& r) {
            Json body = Json::parse(r.body);
            Json out = Json::array();
            // One answer for each entry of "q", in the same order, because the reply carries no
            // other link between a text and its translation.
            for (const Json& q : body["q"]) out.push_back(fake_arabic(q.get<std::string>()));
            return FakeReply::json(200, dump_compact(Json{{"translatedText", out}}));
        });
        Json urls = Json::object();
        const Endpoints defaults;
        // Each address the program knows by default is turned to the fake server, so a run does
        // not reach the real service behind it. The list comes from Endpoints itself, so an
        // address added there is covered too. A test that needs one answered registers its path
        // under "/unused".
        for (const auto& [name, url] : defaults.all()) urls[name] = libre.url() + "/unused";
        fs::create_directories(tmp.path() / "appdata" / "com.velkor.pc");
        // An ASSERT macro returns from the function, which a constructor does not permit, so
        // EXPECT is used here.
        EXPECT_TRUE(write_file_atomically(tmp.path() / "endpoints.json", dump_compact(urls)).ok());
        write_settings();
    }

    Json area_json(double x, double y, double w, double h, bool centred, std::string id) {
        return Json{{"id", id}, {"name", id}, {"enabled", true}, {"x", x}, {"y", y}, {"w", w}, {"h", h},
                    {"centered_only", centred}};
    }

    // The built-in profile with only its "subtitles" area on (x 0.1, y 0.8, w 0.8,
    // h 0.118, centred only); or a profile of our own with only `own_areas` on.
    void write_settings(Json own_areas = nullptr, Json more = Json::object()) {
        Json c = {{"engine", "libre"}, {"libre_url", libre.url()}, {"target_lang", "ar"}, {"ui_lang", "ar"},
                  {"defaults_version", 7}};
        // `more` is laid over the base values, so a test can replace one of them or add a key.
        // "profile", "profiles" and "shown" are set after it and depend on `own_areas`, so passing
        // them in `more` has no lasting effect where the branch below writes them.
        for (auto& [k, v] : more.items()) c[k] = v;
        const Json builtin_off = {{"help", false}, {"instructions", false}};
        if (own_areas.is_null()) {
            c["profile"] = "gta6";
            c["shown"] = Json{{"gta6", Json{{"areas", builtin_off}}}};
        } else {
            c["profile"] = "mine";
            c["profiles"] = Json::array({Json{{"id", "mine"}, {"name", "Mine"}, {"game", "gta6"}, {"areas", own_areas}}});
            c["shown"] = Json{{"mine", Json{{"areas", builtin_off}}}};
        }
        // The exact text is kept so that tests can compare the file byte for byte after the
        // program has run.
        config_text = dump_pretty(c);
        ASSERT_TRUE(write_file_atomically(config_path(), config_text).ok());
    }

    fs::path config_path() const { return tmp.path() / "appdata" / "com.velkor.pc" / "config.json"; }

    ToolRun run(const Args& args, const std::vector<std::string>& extra_env = {}) {
        // Inherited settings are taken out before the test's own are added, so the developer's
        // home folder and configuration play no part. DISPLAY goes without a replacement, which is
        // why the modes that copy a window or the screen fail in the same way on a desktop and on
        // a build machine.
        std::vector<std::string> drop{"DISPLAY=", "APPDATA=", "HOME=", "XDG_", "QUORIN_APP_"};
        if (path_dir) drop.push_back("PATH=");
        std::vector<std::string> env = test::environment_without(drop);
        env.push_back("APPDATA=" + (tmp.path() / "appdata").string());
        env.push_back("HOME=" + (tmp.path() / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (tmp.path() / "config").string());
        env.push_back("QUORIN_APP_ENDPOINTS=" + (tmp.path() / "endpoints.json").string());
        // The fake folder comes first, so its ffmpeg and ffprobe win. The old PATH must follow it,
        // since the fake scripts themselves call `cat`.
        if (path_dir) env.push_back("PATH=" + path_dir->string() + ":" + std::getenv("PATH"));
        for (const auto& e : extra_env) env.push_back(e);
        return test::run_tool(args, env, tmp.path());
    }

    // Writes fake ffprobe and ffmpeg scripts into a folder put first on PATH.
    // ffprobe prints `probe`; ffmpeg writes the file `frames` to its output and exits with `code`.
    void fake_ffmpeg(const std::string& probe, const std::string& frames_file, int code = 0) {
        // Setting path_dir is also what makes run() put the folder on PATH, and it stays set for
        // the rest of the test. A later call overwrites both scripts.
        path_dir = tmp.path() / "bin";
        fs::create_directories(*path_dir);
        const std::string log = (tmp.path() / "log").string();
        // The script writes one argument to a line, so blanks inside an argument, as in "game
        // video.mkv", stay visible. The log is truncated at each start and so shows the latest
        // run. `probe` is placed between single quotes and must not contain one.
        std::string probe_script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log +
                                   ".ffprobe'\nprintf '%s' '" + probe + "'\n";
        // The frames are written before the exit code is returned, so a failing ffmpeg can still
        // have delivered pictures.
        std::string ffmpeg_script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log +
                                    ".ffmpeg'\ncat '" + frames_file + "'\nexit " + std::to_string(code) + "\n";
        ASSERT_TRUE(write_file_atomically(*path_dir / "ffprobe", probe_script).ok());
        ASSERT_TRUE(write_file_atomically(*path_dir / "ffmpeg", ffmpeg_script).ok());
        // The shell scripts need the execute permission to be started by name from PATH.
        fs::permissions(*path_dir / "ffprobe", fs::perms::owner_all);
        fs::permissions(*path_dir / "ffmpeg", fs::perms::owner_all);
    }

    Args logged(const char* program) {
        // A program that was never started has no log and gives an empty list, which then fails
        // the comparison with the wanted arguments.
        std::string text = read_file(tmp.path() / (std::string("log.") + program)).value_or("");
        Args lines;
        size_t start = 0;
        while (start < text.size()) {
            // The text has to end with a newline, as it does here because the script prints one
            // after each argument.
            size_t nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        return lines;
    }

    // Raw RGBA frames: each picture's bytes in turn, then `tail` stray bytes.
    std::string raw_frames(const std::vector<RgbaImage>& pictures, size_t tail = 0) {
        std::string bytes;
        // The pictures follow each other without a header or a gap, as in ffmpeg's rawvideo
        // output, so the reader can split them by size alone. The file name is fixed: a second
        // call replaces the bytes that an earlier fake script would print.
        for (const RgbaImage& p : pictures) bytes.append(reinterpret_cast<const char*>(p.data()), p.bytes().size());
        bytes.append(tail, '\0');
        const fs::path file = tmp.path() / "frames.raw";
        EXPECT_TRUE(write_file_atomically(file, bytes).ok());
        return file.string();
    }

    test::TempDir tmp;
    FakeHttpServer libre;
    std::string config_text;
    std::optional<fs::path> path_dir;
};

// Milliseconds vary from run to run.
std::string without_times(std::string text) {
    // The closing bracket is not part of the pattern, so that times followed by more text are
    // caught as well: "(87 ms, libre)" becomes "(N ms, libre)".
    return std::regex_replace(text, std::regex(R"(\(\d+ ms)"), "(N ms");
}

std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        out.push_back(Json::parse(text.substr(start, nl - start)));
        start = nl + 1;
    }
    return out;
}

// Exit code 2 stands for wrong usage, 1 for a run that failed and 0 for success. "--translate"
// without a text and "--test-recolor" with a line but nothing more count as success and print
// nothing.
TEST_F(ToolModes, SwitchesUsageAndExitCodes) {
    // The capture devices of this machine, as the lister sees them (usually none).
    std::string devices;
    // The list is made by the same function the program is expected to agree with, so the test
    // also passes on a machine that has a camera. A failed listing counts as an empty one.
    for (const std::string& n : list_capture_devices().value_or(std::vector<std::string>{})) devices += n + "\n";
    const std::string video_usage =
        "usage: --read-video <video> [--fps <frames per second>] [--from <seconds>] [--to <seconds>]\n";
    struct Case {
        Args args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"--screen-copy", "Game"}, 2, "", ""},
        {{"--screen-copy", "Game", (tmp.path() / "s.png").string()}, 1, "", "screen copy failed\n"},  // no display
        {{"--grab-device", "Cam"}, 2, "", "usage: --grab-device \"Device name\" out.png\n"},
        {{"--grab-obs"}, 2, "", "usage: --grab-obs \"OBS source name\" out.png\n"},
        {{"--grab", "Game"}, 2, "", "usage: --grab \"Window title\" out.png\n"},
        {{"--translate-frames", "v.mkv", "t.txt"}, 2, "", "usage: --translate-frames <video> <times file> <out dir>\n"},
        {{"--test-image"}, 2, "", "usage: --test-image <picture.png> [--area <id>]\n"},
        {{"--test-recolor", "only a line"}, 0, "", ""},
        {{"--translate"}, 0, "", ""},
        {{"--list-devices"}, 0, devices, ""},
        {{"--grab", "x", "out.png", "--list-devices"}, 0, devices, ""},  // earlier in the table
        {{"--grab-obs", "Cam", "o.png"}, 1, "", ""},  // no OBS on its port: an error line
        {{"--read-pages", "pages", "--game", "zz"}, 1, "", "read-pages: no pages script for zz: give one with --script\n"},
        {{"--grab", "Game", "o.png"}, 1, "", ""},  // no display: an error line (checked below)
        {{"--read-video", "v.mkv", "--fps", "0"}, 2, "", video_usage},
        {{"--read-video", "v.mkv", "--fps", "nan"}, 2, "", video_usage},
        {{"--read-video", "v.mkv", "--from", "-1"}, 2, "", video_usage},
        {{"--read-video", "v.mkv", "--to", "inf"}, 2, "", video_usage},
        {{"--test-image", "p.png", "--area", "nope"}, 1, "", "error: no area nope\n"},
    };
    // The "nan" and "inf" rows matter because parse_decimal_number accepts both words. The mode
    // itself has to refuse them, together with a rate of 0 and a negative start.
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        // The rest of these messages depends on the machine, so the beginning is enough, and
        // `continue` skips the exact comparison below.
        if ((c.args[0] == "--grab" || c.args[0] == "--grab-obs") && c.code == 1) {
            EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
            continue;
        }
        EXPECT_EQ(r.err, c.err) << shown;
    }
    // No tool mode moved or rewrote the settings file.
    EXPECT_EQ(read_file(config_path()).value_or(""), config_text);
}

// A script whose pages answer by the picture's width: "big" reads a layout on
// 64-pixel pictures, "wide" is present on anything over 30 pixels and reads nothing.
constexpr std::string_view kPagesScript = R"JS(// pages-version: 4
pages.option({id: "notices", name: {en: "Notices", fa: "اعلان"}});
pages.option({id: "hints", name: "Hints", on: false});
pages.add({id: "big", option: "notices",
  present(f) { return f.w === 64 ? {w: f.w} : null; },
  read(f, a) {
    return {title: {x: 0.25, y: 0.5, w: 0.5, h: 0.1}, title_en: "T", reason_en: 'Say "hi"',
            buttons: [{en: "Back"}], labels: [{en: "Map", selected: true}],
            menu: Array.from({length: 13}, (_, i) => ({en: "t" + i, private: i === 1}))};
  }});
pages.add({id: "wide", present(f) { return f.w > 30; }, read() { return null; }});
)JS";

// The width of a picture decides its pages: 64 pixels match both, 32 match "wide" alone and 16
// match none. That makes 3 pages on 3 frames, with the game recognised on 2 of them. Files are
// taken in text order, so "10.png" comes before "2.png".
TEST_F(ToolModes, ReadPagesPrintsWhatEveryPictureShows) {
    const fs::path shots = tmp.path() / "shots";
    fs::create_directories(shots / "sub");
    auto picture = [&](const fs::path& p, int w, int h) {
        ASSERT_TRUE(write_file_atomically(p, *encode_png(RgbaView(RgbaImage(w, h, {200, 200, 200, 255})))).ok());
    };
    picture(shots / "2.png", 64, 40);
    picture(shots / "10.png", 32, 20);
    picture(shots / "3.png", 16, 16);
    picture(shots / "frame.PNG", 64, 40);      // not "png"
    picture(shots / "1_overlay.png", 64, 40);  // the frame saver's screen copy
    picture(shots / "sub" / "4.png", 64, 40);  // subfolders are not searched
    // A file with the right ending that cannot be decoded is passed over: it has no line in the
    // output, is missing from the count of 3 frames, and leaves the exit code at 0.
    ASSERT_TRUE(write_file_atomically(shots / "bad.png", "not a picture").ok());
    const std::string script = (tmp.path() / "s.js").string();
    ASSERT_TRUE(write_file_atomically(script, kPagesScript).ok());

    // Two kinds of time vary between runs: the milliseconds in brackets on standard output, and
    // the microseconds after "present" in the timing lines.
    auto times_out = [](std::string text) {
        return std::regex_replace(std::regex_replace(text, std::regex("\\(\\d+ ms\\)"), "(N ms)"),
                                  std::regex("present \\d+ "), "present N ");
    };
    ToolRun r = run({"--read-pages", shots.string(), "--script", script}, {"QUORIN_APP_TIMING=1"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The script returns 13 menu entries. The short form lists the first 12 and ends with an
    // ellipsis, while the count still says 13. The entry marked private, t1, keeps its place in
    // the list but its text is hidden.
    EXPECT_EQ(times_out(r.out),
              "script: " + script + ", version 4 \u00B7 pages: big, wide\n"
              "switch: notices ({\"en\":\"Notices\",\"fa\":\"اعلان\"}), on by default: true\n"
              "switch: hints (\"Hints\"), on by default: false\n"
              "10.png wide: on screen, but read() found nothing (N ms)\n"
              "2.png big (N ms): title at 0.250,0.500 \u00B7 reason \"Say \\\"hi\\\"\" \u00B7 buttons [\"Back\"] \u00B7 "
              "labels [\"Map\"] \u00B7 13 text box(es) [\"t0\", \"(private)\", \"t2\", \"t3\", \"t4\", \"t5\", \"t6\", "
              "\"t7\", \"t8\", \"t9\", \"t10\", \"t11\"] \u2026\n"
              "2.png wide: on screen, but read() found nothing (N ms)\n"
              "3.png: no page\n"
              "3 frames, 3 pages on screen, the game recognised on 2\n");
    std::string timing;
    // A timing line is expected for each pair of picture and page, also where the page turns out
    // not to be on screen, so this loop must run in the program's order: pictures outside, pages
    // inside.
    for (const char* name : {"10.png", "2.png", "3.png"})
        for (const char* page : {"big", "wide"})
            timing += std::string("[timing] ") + name + " " + page + " present N \u00B5s\n";
    EXPECT_EQ(times_out(r.err), timing);

    // The whole layout with --full; the game's own script unless one is given.
    r = run({"--read-pages", shots.string(), "--full", "--script", script});
    EXPECT_NE(times_out(r.out).find("2.png big (N ms): {"), std::string::npos);
    EXPECT_NE(times_out(r.out).find("\n  \"reason_en\": \"Say \\\"hi\\\"\""), std::string::npos) << r.out;
    // Without QUORIN_APP_TIMING the same folder leaves standard error empty, which shows that the
    // undecodable picture causes no message either.
    EXPECT_TRUE(r.err.empty()) << r.err;

    // An empty folder: the closing line with three zeros. A missing one fails after the script lines.
    fs::create_directories(tmp.path() / "empty");
    r = run({"--read-pages", (tmp.path() / "empty").string(), "--script", script});
    EXPECT_TRUE(r.out.ends_with("switch: hints (\"Hints\"), on by default: false\n0 frames, 0 pages on screen, the game recognised on 0\n"))
        << r.out;
    r = run({"--read-pages", (tmp.path() / "nowhere").string(), "--script", script});
    EXPECT_EQ(r.code, 1);
    // The script is loaded and described before the folder is opened, so its lines are already
    // printed when the folder turns out to be missing. With a missing script, further down,
    // nothing is printed at all.
    EXPECT_TRUE(r.out.starts_with("script: ")) << r.out;
    EXPECT_TRUE(r.err.starts_with("read-pages: ")) << r.err;
    r = run({"--read-pages", shots.string(), "--script", (tmp.path() / "missing.js").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty());
    ASSERT_TRUE(write_file_atomically(tmp.path() / "throws.js", "throw new Error('no');").ok());
    r = run({"--read-pages", shots.string(), "--script", (tmp.path() / "throws.js").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("read-pages: script error")) << r.err;
    // The built-in script of the settings' game.
    r = run({"--read-pages", (tmp.path() / "empty").string(), "--game"});
    EXPECT_EQ(r.code, 0) << r.err;
    // "--game" stands last and has no value, so the game is taken from the settings, and with no
    // "--script" its built-in pages are used. The version is left open so that a new script does
    // not break the test.
    EXPECT_TRUE(r.out.starts_with("script: built in, version ")) << r.out;
}

TEST_F(ToolModes, GrabObsSavesTheSourcePictureAndTellsTheTimes) {
    test::FakeObsServer obs;
    // "Chat" is handed over before "Card", but the output names "Card" first, so the program sorts
    // the list. "Game" is not among these inputs and is still grabbed, because the list is
    // information and not a filter.
    obs.set_inputs(Json::array({Json{{"inputName", "Chat"}, {"inputKind", "browser_source"}},
                                Json{{"inputName", "Card"}, {"inputKind", "dshow_input"}}}));
    obs.set_screenshot("Game", test::test_jpeg(64, 48));
    // The fake server picks its own port, and the settings file is how the program learns of it.
    write_settings(nullptr, Json{{"obs_port", obs.port()}});
    const fs::path out = tmp.path() / "obs.png";

    ToolRun r = run({"--grab-obs", "Game", out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // Times and the size of the preview differ from run to run, so they are matched as numbers;
    // the picture size is fixed by the 64 x 48 test image.
    const std::regex shape("OBS sources: Card \\(dshow_input\\), Chat \\(browser_source\\)\n"
                           "full frame 64x48 in [0-9]+ ms; preview JPEG [0-9]+ KB in [0-9]+ ms\n"
                           "saved to " + out.string() + " \\([0-9]+ ms total\\)\n");
    EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
    Result<RgbaImage> saved = decode_png(read_file(out).value_or(""));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->width(), 64);
    EXPECT_EQ(saved->height(), 48);

    // A source without a picture: the error in full, nothing written.
    const fs::path none = tmp.path() / "none.png";
    r = run({"--grab-obs", "Hidden", none.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    // The output file must not be left behind empty or half written when the source gives no
    // picture.
    EXPECT_FALSE(fs::exists(none));
    EXPECT_EQ(read_file(config_path()).value_or(""), config_text) << "the settings file is left as it was";
}

TEST_F(ToolModes, TranslateEachTextThroughTheService) {
    ToolRun r = run({"--translate", "Press start", "Where are you going tonight?"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Press start\n  -> اضغط ابدأ\nWhere are you going tonight?\n  -> إلى أين أنت ذاهب الليلة؟\n");
    // Two texts make two requests with one entry in "q" each; they are not gathered into one.
    ASSERT_EQ(libre.request_count(), 2u);
    Json body = Json::parse(libre.requests()[0].body);
    EXPECT_EQ(body["q"], Json::array({"Press start"}));
    EXPECT_EQ(body["target"], "ar");

    // Registering the path again replaces the fixture's answer. Each text then gets its own error
    // line and the exit code stays 0, so a failure on the first text does not stop the second.
    libre.on("POST", "/translate", FakeReply::json(500, R"({"error":"down"})"));
    r = run({"--translate", "Press start", "Again"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Press start\n  !! .+\nAgain\n  !! .+\n"))) << r.out;
}

TEST_F(ToolModes, TestImagePrintsTheTrace) {
    ToolRun r = run({"--test-image", fixture("speaker_line.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string trace = without_times(r.out);
    // The speaker's name takes another way than the line. The service is asked for the words after
    // "JASON:" alone, and its Arabic form is none of the fake service's answers. The name's colour
    // goes into the style of the first segment, which is printed in brackets at the end.
    EXPECT_TRUE(std::regex_match(trace, std::regex(
        "OCR \\(N ms\\): \"JASON: Where are you going tonight\\?\"\n"
        "Text block \\(crop px\\): Some\\(\\(\\d+, \\d+, \\d+, \\d+\\)\\)\n"
        "Game box \\(frame px\\): (None|Some\\(\\(\\d+, \\d+, \\d+, \\d+\\)\\))\n"
        "With icons \\(N ms, 0 icon\\(s\\)\\): \"JASON: Where are you going tonight\\?\"\n"
        "Speaker: JASON \\(#f2f2f2\\)\n"
        "Segments: \\[\\[\"جيسون:\",\"name:#f2f2f2\"\\],\\[\" \",null\\],\\[\"إلى أين أنت ذاهب الليلة؟\",null\\]\\]\n"
        "Translation \\(N ms, libre\\): \\[جيسون:\\] إلى أين أنت ذاهب الليلة؟\n"))) << trace;
    ASSERT_GE(libre.request_count(), 1u);
    EXPECT_EQ(Json::parse(libre.requests()[0].body)["q"], Json::array({"Where are you going tonight?"}));

    // The area's rectangle from --region, a line the memory knows (noted), and the debug words.
    const fs::path db = tmp.path() / "home" / "Documents" / "Velkor" / "translation-db";
    // The program finds its memory below HOME, which run() points at the test folder, so the
    // reviewed line has to be placed at this path before the run.
    fs::create_directories(db);
    ASSERT_TRUE(write_file_atomically(db / "reviewed.jsonl",
                                      R"({"en":"Press start to continue","ar":"اضغط للبدء","source":"x"})" "\n").ok());
    // The first run has already asked the service. Clearing its requests lets the count of 0 below
    // speak for the second run alone.
    libre.clear_requests();
    r = run({"--test-image", fixture("plain_line.png"), "--region", "0,0.8,1,0.2"}, {"QUORIN_APP_DEBUG=1"});
    ASSERT_EQ(r.code, 0) << r.err;
    trace = without_times(r.out);
    EXPECT_NE(trace.find("OCR (N ms): \"Press start to continue\"\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("From memory (reviewed)\nSegments: [[\"اضغط للبدء\",null]]\n"), std::string::npos) << trace;
    // The line still names the chosen service although the text came from memory; the "From
    // memory" line and the request count show where it really came from.
    EXPECT_NE(trace.find("Translation (N ms, libre): اضغط للبدء\n"), std::string::npos) << trace;
    EXPECT_EQ(libre.request_count(), 0u);
    EXPECT_NE(r.err.find("[ocr] words: [(\"Press\", ("), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(db / "reviewed.jsonl"));
    EXPECT_FALSE(fs::exists(db / "memory-ar.dat"));  // nothing was written to the store
}

TEST_F(ToolModes, TestImageOpensTheMemoryUnderTheSettingsSealKey) {
    const std::string constant(64, 'a'), label = "Quorin tool test label 00001";
    ASSERT_EQ(label.size(), 28u);
    // The store is sealed by this process and opened by the program, so both must work from the
    // same constant and label. They are set here before load_memory() and written to the settings
    // for the program. The key material belongs to the whole process, so another test that seals
    // something would be affected.
    ASSERT_TRUE(set_seal_key_material({constant, label}).ok());  // this process seals nothing else
    const fs::path db = tmp.path() / "home" / "Documents" / "Velkor" / "translation-db";
    {
        // The inner scope destroys the writing memory before the store's bytes are read and the
        // program opens the file.
        TranslationMemory m = load_memory(db, "ar");
        memory_store(m, "Press start to continue", {{"ابدأ من فضلك", std::nullopt}}, "libre");
    }
    const std::string store = *read_file(memory_store_path(db, "ar"));
    write_settings(nullptr, {{"seal_key_constant", constant}, {"seal_key_label", label}});
    ToolRun r = run({"--test-image", fixture("plain_line.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    // An answer saved from the service is good enough for this mode, unlike for
    // lookup_memory_reviewed. Finding it also proves that the program could open the sealed store.
    EXPECT_NE(r.out.find("From memory (libre)\nSegments: [[\"ابدأ من فضلك\",null]]\n"), std::string::npos) << r.out;
    EXPECT_EQ(libre.request_count(), 0u);
    EXPECT_EQ(*read_file(memory_store_path(db, "ar")), store);
}

TEST_F(ToolModes, TestImageFailures) {
    ASSERT_TRUE(write_file_atomically(tmp.path() / "note.txt", "not a picture").ok());
    struct Case {
        Args args;
        std::string err_start;
    } cases[] = {
        {{"--test-image", fixture("plain_line.png"), "--region", "0,0,0.005,0.5"}, "error: empty crop\n"},
        {{"--test-image", (tmp.path() / "note.txt").string()}, "error: "},
        {{"--test-image", (tmp.path() / "missing.png").string()}, "error: "},
    };
    // The first case is a strip 0.005 of the window wide, which is too thin to read. Its message
    // is compared whole, while for the two unusable files the beginning is enough. Standard output
    // must be empty in all three, so nothing may be printed before the picture and the crop are
    // accepted.
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    }
}

// The pause menu's blocks, the rectangle left out (it is the recogniser's).
std::vector<std::string> block_lines_without_rects(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        const size_t nl = out.find('\n', start);
        // Only a bracket at the start of a line that holds digits, dots and blanks is replaced, so
        // brackets in the translated text would stay. The header line has none and passes through
        // unchanged.
        lines.push_back(std::regex_replace(out.substr(start, nl - start), std::regex(R"(^\[[0-9. ]+\] )"), "[…] "));
        start = nl + 1;
    }
    return lines;
}

TEST_F(ToolModes, TestSnapshotPrintsTheTranslatedBlocks) {
    const fs::path db = tmp.path() / "home" / "Documents" / "Velkor" / "translation-db";
    fs::create_directories(db);
    ASSERT_TRUE(write_file_atomically(db / "reviewed.jsonl",
                                      "{\"en\":\"Resume Game\",\"ar\":\"استئناف اللعبة\",\"source\":\"x\"}\n"
                                      "{\"en\":\"Game paused\",\"ar\":\"اللعبة متوقفة\",\"source\":\"x\"}\n")
                    .ok());
    // With the local service a block is shown only if the memory knows its text, so two of the
    // menu's five blocks appear. The recognised "GAME PAUSED" is found under "Game paused", so
    // upper and lower case do not matter.
    write_settings(nullptr, {{"snap_service", "local"}});
    const std::string json_path = (tmp.path() / "snap.json").string();
    ToolRun r = run({"--test-snapshot", fixture("pause_menu.png"), "--json", json_path});
    ASSERT_EQ(r.code, 0) << r.err;
    // The header writes its time between commas instead of brackets, so without_times() would not
    // match it.
    std::vector<std::string> lines = block_lines_without_rects(std::regex_replace(r.out, std::regex(R"(, \d+ ms,)"), ", N ms,"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2 block(s), N ms, service local",
                         "[…] 1 line(s) left fg #ffffff bg #202a36 | GAME PAUSED -> اللعبة متوقفة",
                         "[…] 1 line(s) left fg #ffffff bg #1b232c | Resume Game -> استئناف اللعبة",
                     }))
        << r.out;
    // The rectangle is given in fractions of the picture and checked loosely, as its last digits
    // depend on the recogniser. One block within these ranges is enough for the search to succeed.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n\[0\.3\d\d 0\.4[78]\d 0\.2\d\d 0\.0[34]\d\] )"))) << r.out;
    const Json written = Json::parse(*read_file(json_path));
    EXPECT_EQ(written["id"], "test");
    EXPECT_EQ(written["w"], 1280);
    EXPECT_TRUE(written["translated_image"].is_null());
    EXPECT_EQ(written["blocks"].size(), 2u);
    EXPECT_EQ(libre.request_count(), 0u) << "the local path sends nothing";
}

TEST_F(ToolModes, TestSnapshotThroughTheVelkorRoute) {
    // This path is where the constructor's endpoint list sends the snapshot service. A request
    // holds pairs of number and text, and the reply is an object keyed by the number: [1,"GAME
    // PAUSED"] is answered under "1".
    libre.on("POST", "/unused/snap", [](const test::RecordedRequest& req) {
        const Json body = Json::parse(req.body);
        Json lines = Json::object();
        for (const Json& l : body["lines"]) lines[std::to_string(l[0].get<int>())] = "ترجمة " + l[1].get<std::string>();
        return FakeReply::json(200, dump_compact(Json{{"lines", lines}}));
    });
    write_settings(nullptr, {{"snap_service", "local"}, {"libre_key", "tok-1"}});
    // The settings say "local", so this shows that the service named on the command line wins.
    ToolRun r = run({"--test-snapshot", fixture("pause_menu.png"), "--service", "velkor"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("5 block(s), ")) << r.out;
    EXPECT_NE(r.out.find("| Quit to Desktop -> ترجمة Quit to Desktop\n"), std::string::npos) << r.out;
    // All lines of the menu travel in one request. With an answer for each of them, all five
    // blocks are printed, not just the two known ones of the test above.
    ASSERT_EQ(libre.request_count(), 1u);
    const Json body = Json::parse(libre.requests()[0].body);
    EXPECT_EQ(body["key"], "tok-1");
    EXPECT_EQ(body["lines"][0], Json::parse(R"([1,"GAME PAUSED"])"));

    // "--service" without a value: the settings' service (local: nothing is sent).
    r = run({"--test-snapshot", fixture("pause_menu.png"), "--service"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("0 block(s), ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(" ms, service local\n")) << r.out;
    // The count has not moved since the first run. This test writes no reviewed lines, so the
    // local service also has no block to show.
    EXPECT_EQ(libre.request_count(), 1u);
}

TEST_F(ToolModes, TestSnapshotFailures) {
    write_settings(nullptr, {{"snap_service", "velkor"}, {"libre_key", ""}});
    ToolRun r = run({"--test-snapshot", fixture("pause_menu.png")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "") << "a failed translation prints no result";
    EXPECT_EQ(r.err, "error: اول با حساب ولکور وارد شوید.\n");

    r = run({"--test-snapshot", (tmp.path() / "missing.png").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;

    // The result is printed before the file that cannot be written.
    write_settings(nullptr, {{"snap_service", "local"}});
    // The folders above the JSON file are not created for the caller. The result has already been
    // printed by then, and the exit code still reports the failure.
    r = run({"--test-snapshot", fixture("pause_menu.png"), "--json", (tmp.path() / "no" / "such" / "x.json").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.starts_with("0 block(s), ")) << r.out;
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

TEST_F(ToolModes, ReadVideoWithFakeFfmpeg) {
    Result<RgbaImage> text = decode_png(*read_file(fixture("plain_line.png")));
    ASSERT_TRUE(text.ok());
    // The blank picture must have the same size as the fixture, since the reader cuts the stream
    // into frames by the one size that ffprobe reports.
    RgbaImage blank(text->width(), text->height(), Rgba{20, 20, 20, 255});
    // A frame with the line, a blank one, the line again, then a short last frame.
    fake_ffmpeg("1280,720\n", raw_frames({*text, blank, *text}, 1000));
    // The end time is turned into a length for ffmpeg: 4 - 1.5 = 2.5 after "-t". At 2 frames a
    // second, the frames stand for 1.5, 2.0 and 2.5 seconds.
    ToolRun r = run({"--read-video", "game video.mkv", "--from", "1.5", "--to", "4", "--fps", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(logged("ffprobe"), (Args{"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                       "-of", "csv=p=0", "game video.mkv"}));
    EXPECT_EQ(logged("ffmpeg"), (Args{"-v", "error", "-ss", "1.5", "-i", "game video.mkv", "-t", "2.5", "-an", "-vf",
                                      "fps=2", "-f", "rawvideo", "-pix_fmt", "rgba", "-"}));
    std::vector<Json> records = json_lines(r.out);
    // Three whole frames were sent and the middle one has no text, so two records remain. The 1000
    // stray bytes are far less than the 1280 x 720 x 4 = 3,686,400 of a frame and are dropped
    // without an error.
    ASSERT_EQ(records.size(), 2u) << r.out;
    EXPECT_EQ(records[0]["area"], "subtitles");
    EXPECT_EQ(records[0]["en"], "Press start to continue");
    EXPECT_EQ(records[0]["t"], 1.5);
    EXPECT_EQ(records[1]["t"], 2.5);  // the blank frame counts but writes nothing
    EXPECT_EQ(records[0]["icons"], 0);
    EXPECT_TRUE(records[0]["cx"].is_number());
    // The keys come out in alphabetical order; a reader of this output may compare lines as text.
    EXPECT_TRUE(r.out.starts_with("{\"area\":\"subtitles\",\"cx\":")) << r.out;
    EXPECT_EQ(r.err, "read-video: 3 frames\n");

    // Defaults: no -ss, no -t, fps=2.
    fake_ffmpeg("1280,720", raw_frames({}));
    r = run({"--read-video", "v.mkv"});
    EXPECT_EQ(r.code, 0);
    // The two time options must be missing altogether when not asked for. This probe text has no
    // newline at its end and is accepted just like the one above.
    EXPECT_EQ(logged("ffmpeg"), (Args{"-v", "error", "-i", "v.mkv", "-an", "-vf", "fps=2", "-f", "rawvideo", "-pix_fmt",
                                      "rgba", "-"}));
    EXPECT_EQ(r.err, "read-video: 0 frames\n");

    struct Failure {
        std::string probe;
        int ffmpeg_exit;
        std::string err;
    } failures[] = {
        {"", 0, "read-video: no video size in \n"},
        {"0,0", 0, "read-video: the video reports no picture (size 0,0)\n"},
        {"70000,70000", 0, "read-video: the video's frames are too large (70000x70000)\n"},
        {"1280,720", 3, "read-video: ffmpeg failed (exit 3)\n"},
    };
    // The first three cases fail on the reported size, and their messages quote it. In the last
    // one the size is fine and ffmpeg's own exit code is passed on in the message, while the
    // program itself still exits with 1.
    for (const Failure& f : failures) {
        fake_ffmpeg(f.probe, raw_frames({}), f.ffmpeg_exit);
        r = run({"--read-video", "v.mkv"});
        EXPECT_EQ(r.code, 1) << f.probe;
        EXPECT_EQ(r.err, f.err);
    }
}

TEST_F(ToolModes, TranslateFramesWithFakeFfmpeg) {
    Result<RgbaImage> text = decode_png(*read_file(fixture("plain_line.png")));
    ASSERT_TRUE(text.ok());
    RgbaImage blank(text->width(), text->height(), Rgba{20, 20, 20, 255});
    // Frames at 3.0, 3.5, 4.0, 4.5, 5.0 (the grid starts at floor(2 × 3.3) / 2).
    fake_ffmpeg("1280,720", raw_frames({blank, blank, *text, blank, *text}));
    // The list is deliberately untidy: out of order, with a comment, two unusable times and 4
    // written in two ways. Of the rest, 4 and 5 fall on the half-second grid and 3.3 does not.
    ASSERT_TRUE(write_file_atomically(tmp.path() / "times.txt", "5\n3.3\n# comment\n-2\nnan\n4.0\n4").ok());
    const fs::path out = tmp.path() / "out" / "frames";
    ToolRun r = run({"--translate-frames", "v.mkv", (tmp.path() / "times.txt").string(), out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(logged("ffmpeg"), (Args{"-v", "error", "-ss", "3", "-i", "v.mkv", "-an", "-vf", "fps=2", "-f", "rawvideo",
                                      "-pix_fmt", "rgba", "-"}));
    std::vector<Json> records = json_lines(r.out);
    // The records follow the video and not the list, so 4 comes before 5 although 5 was written
    // first. The frame at 3.0 is read but not saved for 3.3, as the check for 00003.0.jpg shows.
    ASSERT_EQ(records.size(), 2u) << r.out;  // 3.3 is off the grid but does not block 4 and 5
    EXPECT_EQ(records[0]["file"], "00004.0.jpg");
    EXPECT_EQ(records[0]["t"], 4.0);
    EXPECT_EQ(records[0]["w"], 1280);
    EXPECT_EQ(records[0]["h"], 720);
    ASSERT_EQ(records[0]["areas"].size(), 1u);
    const Json& area = records[0]["areas"][0];
    EXPECT_EQ(area["id"], "subtitles");
    EXPECT_EQ(area["en"], "Press start to continue");
    EXPECT_EQ(area["segs"], Json::parse(R"([["اضغط ابدأ للمتابعة",null]])"));
    EXPECT_TRUE(area["game_box"].is_null());  // placement is not under_text
    EXPECT_EQ(area["text_box"].size(), 4u);
    EXPECT_EQ(records[1]["file"], "00005.0.jpg");
    EXPECT_TRUE(r.out.starts_with("{\"areas\":[{\"en\":")) << r.out;
    EXPECT_TRUE(decode_jpeg(*read_file(out / "00004.0.jpg")).ok());
    EXPECT_TRUE(fs::exists(out / "00005.0.jpg"));
    EXPECT_FALSE(fs::exists(out / "00003.0.jpg"));
    // Warnings for the unusable times and the one off the grid, the duplicate given up, then the count.
    EXPECT_NE(r.err.find("time -2.0 skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("time nan skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("time 4.0 repeated"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no frame at 3.3 s"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("translate-frames: 2 frames\n")) << r.err;

    // An area other than "subtitles" keeps only lines the memory knows.
    write_settings(Json::array({area_json(0.0, 0.75, 1.0, 0.25, false, "notes")}));
    fake_ffmpeg("1280,720", raw_frames({*text}));
    ASSERT_TRUE(write_file_atomically(tmp.path() / "times.txt", "0").ok());
    r = run({"--translate-frames", "v.mkv", (tmp.path() / "times.txt").string(), out.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    records = json_lines(r.out);
    ASSERT_EQ(records.size(), 1u);
    // The fixture's line was read, but no reviewed or saved translation exists for it here. The
    // frame still gets a record, with an empty list of areas.
    EXPECT_EQ(records[0]["areas"], Json::array());

    // The stream ends before a wanted time; ffmpeg's failure is reported.
    fake_ffmpeg("1280,720", raw_frames({}), 1);
    r = run({"--translate-frames", "v.mkv", (tmp.path() / "times.txt").string(), out.string()});
    EXPECT_EQ(r.code, 1);
    // The comparison is exact, so a failing ffmpeg is the one thing reported: there is no
    // additional warning about the time 0 that was never reached, and no frame count.
    EXPECT_EQ(r.err, "translate-frames: ffmpeg failed (exit 1)\n");
    r = run({"--translate-frames", "v.mkv", (tmp.path() / "no-times.txt").string(), out.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("translate-frames: ")) << r.err;
}

TEST_F(ToolModes, RealVideoIsReadBack) {
    const fs::path video = tmp.path() / "game.mkv";
    const std::string draw =
        "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='Where are you going tonight':"
        "fontcolor=white:fontsize=30:borderw=3:bordercolor=black:x=(w-text_w)/2:y=h-70";
    // No fake folder is set in this test, so both this command and the program use the real
    // ffmpeg. The ffv1 codec is lossless, which keeps the letters sharp for the recogniser. The
    // text starts at 360 - 70 = 290 pixels, or 0.81 of the height, inside the subtitles area that
    // begins at 0.8, and it is centred because that area takes centred text only.
    std::string cmd = "ffmpeg -v error -y -f lavfi -i color=c=0x203040:s=640x360:d=2:r=10 -vf \"" + draw +
                      "\" -c:v ffv1 '" + video.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;  // the test's own fixture, made before the tool runs

    ToolRun r = run({"--read-video", video.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Json> records = json_lines(r.out);
    // Two seconds read at the default 2 frames a second give four frames, at 0, 0.5, 1 and 1.5
    // seconds, although the video itself has 10 a second.
    ASSERT_EQ(records.size(), 4u) << r.out;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["en"], "Where are you going tonight") << i;
        EXPECT_EQ(records[i]["t"], 0.5 * static_cast<double>(i));
        EXPECT_NEAR(records[i]["cx"].get<double>(), 0.5, 0.05);
    }
    EXPECT_EQ(r.err, "read-video: 4 frames\n");

    ASSERT_TRUE(write_file_atomically(tmp.path() / "times.txt", "1.5\n0.5\n").ok());
    r = run({"--translate-frames", video.string(), (tmp.path() / "times.txt").string(), (tmp.path() / "out").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    records = json_lines(r.out);
    ASSERT_EQ(records.size(), 2u) << r.out;
    // The times were listed with 1.5 first, and the files still come in the order of the video.
    // The name is the time padded with zeros to a fixed width, so sorting by name is sorting by
    // time.
    EXPECT_EQ(records[0]["file"], "00000.5.jpg");
    EXPECT_EQ(records[1]["file"], "00001.5.jpg");
    EXPECT_EQ(records[1]["areas"][0]["en"], "Where are you going tonight");
    EXPECT_EQ(records[1]["areas"][0]["segs"], Json::parse(R"([["ترجمة",null]])"));
    Result<RgbaImage> saved = decode_jpeg(*read_file(tmp.path() / "out" / "00001.5.jpg"));
    ASSERT_TRUE(saved.ok());
    // The saved picture has the width of the video, so it is the whole frame and not just the area
    // that was read.
    EXPECT_EQ(saved->width(), 640);
    EXPECT_TRUE(r.err.ends_with("translate-frames: 2 frames\n")) << r.err;
}

}  // namespace
}  // namespace quorin
