// The picture-source commands over a scripted display, scripted grabs and a
// stand-in OBS Studio on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/commands/source_commands.h"
#include "core/base/base64.h"
#include "tests/capture/fake_display.h"
#include "tests/commands/command_fixture.h"
#include "tests/obs/fake_obs_server.h"
#include "tests/support/frames.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeDisplay;
using test::FakeObsServer;
using test::closed_port;
using test::FakeShell;
using test::FakeWindow;

using test::grey_frame;

// Sets the three colour bytes of columns x0 to x0 + w - 1 on every row and leaves the fourth byte
// alone. Nothing checks the range: x0 + w must not pass f.width, or the strip runs on into the
// next row and, on the last row, past the end of the pixels.
void paint(Frame& f, uint32_t x0, uint32_t w, uint8_t grey) {
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
            // Rows follow each other without padding, four bytes a pixel: in a frame 320 wide,
            // column 40 of row 1 starts at byte (1 * 320 + 40) * 4 = 1440.
            uint8_t* p = &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4];
            p[0] = p[1] = p[2] = grey;
        }
}

// Answers the scripted grabs in order; past the script, the last one again.
struct ScriptedGrabs {
    // Held for the whole of grab, so picking the answer and noting the call are one step even when
    // commands grab from other threads.
    std::mutex m;
    // Must hold at least one answer before the first grab: with an empty script, size() - 1 wraps
    // round to a huge number and script[i] reads outside the vector.
    std::vector<Result<std::shared_ptr<const Frame>>> script;
    // Both the log of what was asked for and the position in the script: its length is the number
    // of grabs so far.
    std::vector<std::string> sources;

    Result<std::shared_ptr<const Frame>> grab(const std::string& source) {
        std::lock_guard lock(m);
        // Taken before the push, so the first call gets index 0. With a script of one answer,
        // calls one, two and three all get index 0; with three answers, a fourth call stays at
        // index 2.
        const size_t i = std::min(sources.size(), script.size() - 1);
        sources.push_back(source);
        return script[i];
    }
};

// Puts a fake display, a fake clock, a device list and, on demand, scripted grabs behind the
// platform layers that the commands use. The layer functions capture this and read the members at
// call time, so a test can change a member between two calls without installing the layers again.
class SourceCommands : public test::CommandFixture {
protected:
    std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
    // Read at each opening of the display: setting it to false makes the next command fail to open
    // one, and the windows already added are still there when it is true again.
    std::atomic<bool> display_opens{true};
    ScriptedGrabs grabs;
    FakeClock clock;
    // Either the list or the error that the device listing answers with; a test assigns an error
    // to play a listing that fails.
    Result<std::vector<std::string>> devices = std::vector<std::string>{"Cam Link 4K", "USB Video"};

    void SetUp() override {
        CommandFixture::SetUp();
        // add_window sets no process on its windows, and the lists below expect game.exe for them,
        // the name given here.
        display->set_process(500, "game.exe");
        display->set_own_pid(1);
        set_seams(false);
    }
    // scripted_grabs false: grabs go through the fake display.
    void set_seams(bool scripted_grabs) {
        change_layers([&](PlatformLayers& l) {
            l.shared_display = [this]() -> Result<std::shared_ptr<Display>> {
                if (!display_opens) return make_error("no display");
                return std::shared_ptr<Display>(display);
            };
            // Cleared first, so that a call with false also undoes an earlier call with true; with
            // no function here the grab goes to the shared display above.
            l.grab_still = nullptr;
            if (scripted_grabs) l.grab_still = [this](const std::string& source) { return grabs.grab(source); };
            l.capture_devices = [this] { return devices; };
            l.clock = &clock;
        });
    }
    // Replaces the answers but not grabs.sources, and the position is counted from that list. A
    // one-answer script works at any time, since the index is held at 0; a longer one needs
    // grabs.sources cleared first, or it starts part of the way through.
    void script(std::vector<Result<std::shared_ptr<const Frame>>> answers) {
        grabs.script = std::move(answers);
        set_seams(true);
    }
    // Writes into the live settings, so the next list_sources call already uses the new port and
    // password.
    void set_obs(uint16_t port, std::string password) {
        state->config->with([&](Config& c) {
            c.obs_port = port;
            c.obs_password = std::move(password);
        });
    }
    void add_window(WindowHandle id, std::string title) {
        FakeWindow w;
        w.id = id;
        w.title = std::move(title);
        display->add_window(std::move(w));
    }
};

std::shared_ptr<const Frame> shared(Frame f) { return std::make_shared<const Frame>(std::move(f)); }

// The windows come sorted without regard to case, so "alpha game" stands before "Velkor 1.3.9",
// and with the outer spaces of the title trimmed.
TEST_F(SourceCommands, WindowAndScreenListsInTheirOrderAndForm) {
    add_window(1, "Zeta Player");
    add_window(2, "Velkor");          // the program's own title: never offered
    add_window(3, "  Velkor 1.3.9 ");  // another program that only starts with it
    add_window(4, "alpha game");
    // The expected order follows the number taken from the id: VIRTUAL has none and gets 0, HDMI-1
    // gives 1 and DISPLAY2 gives 2. The size in the answer is the last pair, not the rectangle:
    // HDMI-1 is 1920 x 1080 on the desktop but is listed as 3840 x 2160.
    display->set_monitors({{"HDMI-1", {0, 0, 1920, 1080}, "DELL U2720Q", 3840, 2160},
                           {"VIRTUAL", {1920, 0, 800, 600}, "", 0, 0},
                           {"\\\\.\\DISPLAY2", {2720, 0, 1280, 1024}, "", 1280, 1024}});
    EXPECT_EQ(call("list_windows").text,
              R"([{"title":"alpha game","process":"game.exe"},{"title":"Velkor 1.3.9","process":"game.exe"},)"
              R"({"title":"Zeta Player","process":"game.exe"}])");
    EXPECT_EQ(call("list_screens").text,
              R"([{"id":"VIRTUAL","number":0,"name":"","w":0,"h":0},)"
              R"({"id":"HDMI-1","number":1,"name":"DELL U2720Q","w":3840,"h":2160},)"
              R"({"id":"\\\\.\\DISPLAY2","number":2,"name":"","w":1280,"h":1024}])");

    // A display that can't be opened is an empty list to the page, not a failed command.
    display_opens = false;
    EXPECT_EQ(call("list_windows").text, "[]");
    EXPECT_EQ(call("list_screens").text, "[]");
}

TEST_F(SourceCommands, OnlyTheMainWindowMayAsk) {
    // The script holds a good picture, so a command that got past the window check would leave a
    // trace in grabs.sources.
    script({shared(grey_frame(64, 64))});
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{{"list_screens", Json::object()},
                                                                              {"list_windows", Json::object()},
                                                                              {"list_sources", Json::object()},
                                                                              {"window_still", {{"title", "Game"}}},
                                                                              {"find_picture", {{"title", "Game"}}}}) {
        FakeShell::Answer a = call(name, args, "ov-a");
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.text, "not allowed in this window") << name;
    }
    EXPECT_TRUE(grabs.sources.empty()) << "nothing was grabbed";
}

TEST_F(SourceCommands, SourceListWithOpenObs) {
    FakeObsServer obs("letmein");
    // Given out of order on purpose: the answer sorts the sources by name, Card before Title.
    obs.set_inputs({{{"inputName", "Title"}, {"inputKind", "text_ft2_source"}},
                    {{"inputName", "Card"}, {"inputKind", "dshow_input"}}});
    set_obs(obs.port(), "letmein");
    add_window(4, "Game");
    display->set_monitors({{"HDMI-1", {0, 0, 1920, 1080}, "", 1920, 1080}});
    // Compared as text and not as parsed JSON, so the order of the keys is checked too.
    EXPECT_EQ(call("list_sources").text,
              R"({"windows":[{"title":"Game","process":"game.exe"}],"devices":["Cam Link 4K","USB Video"],)"
              R"("obs":{"ok":true,"sources":[{"name":"Card","kind":"dshow_input"},)"
              R"({"name":"Title","kind":"text_ft2_source"}],"canvas":{"w":1920,"h":1080}},)"
              R"("screens":[{"id":"HDMI-1","number":1,"name":"","w":1920,"h":1080}]})");

    // No canvas size is no failure; devices that can't be listed are left out.
    obs.set_video_settings(nullptr);
    devices = make_error("cannot list /dev: Permission denied");
    Json j = call("list_sources").value();
    EXPECT_EQ(j["obs"]["ok"], true);
    EXPECT_TRUE(j["obs"]["canvas"].is_null());
    EXPECT_EQ(j["obs"]["sources"].size(), 2u);
    EXPECT_EQ(j["devices"], Json::array());

    // The password comes from the settings.
    set_obs(obs.port(), "wrong");
    j = call("list_sources").value();
    EXPECT_EQ(j["obs"], Json({{"ok", false}, {"error", "OBS refused the password (check Tools → WebSocket Server Settings)"}}));
}

TEST_F(SourceCommands, SourceListWithoutObsIsStillComplete) {
    const uint16_t port = closed_port();
    set_obs(port, "");
    add_window(4, "Game");
    display->set_monitors({{"HDMI-1", {0, 0, 1920, 1080}, "", 1920, 1080}});
    FakeShell::Answer a = call("list_sources");
    ASSERT_TRUE(a.ok) << a.text;
    // Only the part before the obs entry is compared to the letter; the error's wording is left
    // open below, apart from the port it must name.
    EXPECT_EQ(a.text.substr(0, a.text.find(R"("obs":)")),
              R"({"windows":[{"title":"Game","process":"game.exe"}],"devices":["Cam Link 4K","USB Video"],)");
    Json j = a.value();
    // Just ok and error: without a connection there are no sources and canvas keys, not even empty
    // ones.
    ASSERT_EQ(j["obs"].size(), 2u) << j["obs"].dump();
    EXPECT_EQ(j["obs"]["ok"], false);
    EXPECT_NE(j["obs"]["error"].get<std::string>().find(std::to_string(port)), std::string::npos) << j["obs"].dump();
    EXPECT_EQ(j["screens"].size(), 1u);

    display_opens = false;
    j = call("list_sources").value();
    EXPECT_EQ(j["windows"], Json::array());
    EXPECT_EQ(j["screens"], Json::array());
}

TEST_F(SourceCommands, StillIsAtMostSixteenHundredWideAndCarriesTheGrabbedSize) {
    struct Case {
        uint32_t w, h;
        int jpeg_w, jpeg_h;
    };
    // The height follows the width: 3840 x 2160 shrinks to 1600 x 900, and pictures up to 1600
    // wide keep their size. For 3201 x 2 the height comes to 2 * 1600 / 3201, just under 1, where
    // cutting off the fraction would leave a picture with no rows; the answer must be 1.
    for (const Case& c : std::vector<Case>{{3840, 2160, 1600, 900}, {1280, 720, 1280, 720}, {1600, 900, 1600, 900},
                                           {3201, 2, 1600, 1}}) {
        Frame f = grey_frame(c.w, c.h, 40);
        // The width is what remains after the left half, so an odd width is covered to its last
        // column: 3201 gives 1600 dark and 1601 light columns.
        paint(f, c.w / 2, c.w - c.w / 2, 220);  // dark left half, light right half
        script({shared(std::move(f))});
        FakeShell::Answer a = call("window_still", {{"title", "screen:HDMI-1"}});
        ASSERT_TRUE(a.ok) << a.text;
        // w and h are the size before shrinking, so the 3840 case says 3840 here although its JPEG
        // is 1600 wide.
        EXPECT_EQ(a.text.substr(0, a.text.find(",\"img\"")), "{\"w\":" + std::to_string(c.w) + ",\"h\":" + std::to_string(c.h));
        const std::string img = a.value()["img"];
        const std::string prefix = "data:image/jpeg;base64,";
        ASSERT_EQ(img.substr(0, prefix.size()), prefix);
        std::optional<std::string> bytes = base64_decode(img.substr(prefix.size()));
        ASSERT_TRUE(bytes);
        Result<RgbaImage> jpeg = decode_jpeg(*bytes);
        ASSERT_TRUE(jpeg) << jpeg.error();
        EXPECT_EQ(jpeg->width(), c.jpeg_w) << c.w;
        EXPECT_EQ(jpeg->height(), c.jpeg_h) << c.w;
        // The limits leave room for JPEG loss around the painted 40 and 220, yet still catch a
        // picture that is mirrored or blank.
        EXPECT_LT(jpeg->at(0, 0).r, 60) << c.w;
        EXPECT_GT(jpeg->at(c.jpeg_w - 1, 0).r, 200) << c.w;
    }
    // One grab for each of the four cases, with the title handed on unchanged.
    EXPECT_EQ(grabs.sources, (std::vector<std::string>(4, "screen:HDMI-1")));
}

TEST_F(SourceCommands, GrabFailuresAreTheCommandsFailure) {
    // Through the real one-shot grab on the fake display.
    FakeShell::Answer a = call("window_still", {{"title", "Gone Game"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Window \"Gone Game\" not found. Open it, or pick another window.");
    display_opens = false;
    EXPECT_EQ(call("find_picture", {{"title", "Game"}}).text, "no display");

    FakeWindow game;
    game.id = 9;
    game.title = "Game";
    game.content = test::pattern_picture(200, 100, 5);
    display->add_window(game);
    display_opens = true;
    a = call("window_still", {{"title", "Game"}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text.substr(0, a.text.find(",\"img\"")), R"({"w":200,"h":100)");

    // From here on the answers are scripted, so the window added above no longer matters.
    script({make_error("no frame within 5 s (is the window minimised?)")});
    EXPECT_EQ(call("window_still", {{"title", "Game"}}).text, "no frame within 5 s (is the window minimised?)");
    // The grab itself succeeds but holds no pixels, so the failure comes from the encoding step.
    script({shared(Frame{})});
    EXPECT_EQ(call("window_still", {{"title", "Game"}}).text, "cannot encode an empty picture") << "the encoder's own text";
}

TEST_F(SourceCommands, FindPictureGrabsThreeTimesAndAnswersThePartThatMoves) {
    // A 320 x 160 window: black bars of 40 px, the picture between them changes.
    auto barred = [](uint8_t grey) {
        Frame f = grey_frame(320, 160, 0);
        paint(f, 40, 240, grey);
        return shared(std::move(f));
    };
    Result<std::shared_ptr<const Frame>> lost = make_error("no picture from the screen within 5 s");
    struct Case {
        const char* name;
        std::vector<Result<std::shared_ptr<const Frame>>> grabs;
        bool ok;
        std::string answer;
        size_t grabbed;
        std::chrono::milliseconds waited;
    };
    // The part is given as fractions of the frame: left 40 / 320 = 0.125, width 240 / 320 = 0.75,
    // full height. A still picture and one that changes all over both answer null, with ok true.
    // The commands wait 600 ms between grabs: three grabs have two gaps, 1200 ms, and a failure
    // ends the run at once, so a lost second grab costs 600 ms and a lost first one nothing.
    const std::vector<Case> cases = {
        {"moving between bars", {barred(60), barred(120), barred(180)}, true, "[0.125,0.0,0.75,1.0]", 3, 1200ms},
        {"still", {barred(60)}, true, "null", 3, 1200ms},
        {"the whole picture moves",
         {shared(grey_frame(320, 160, 60)), shared(grey_frame(320, 160, 120)), shared(grey_frame(320, 160, 180))},
         true, "null", 3, 1200ms},
        {"second grab fails", {barred(60), lost, barred(180)}, false, "no picture from the screen within 5 s", 2, 600ms},
        {"first grab fails", {lost}, false, "no picture from the screen within 5 s", 1, 0ms},
    };
    for (const Case& c : cases) {
        // Without this the position would carry over: the fourth case would begin after nine
        // grabs, at index 2, and never meet its failing answer.
        grabs.sources.clear();
        script(c.grabs);
        const auto start = clock.now();
        FakeShell::Answer a = call("find_picture", {{"title", "Game"}});
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.text, c.answer) << c.name;
        EXPECT_EQ(grabs.sources.size(), c.grabbed) << c.name;
        // An exact comparison works because the time is read from the fake clock, the same one
        // given to the commands.
        EXPECT_EQ(clock.now() - start, c.waited) << c.name;
    }
}

}  // namespace
}  // namespace quorin
