#pragma once
// The real program on a desktop, for the end-to-end tests and the latency
// benchmark: quorin-app as a child process under the display of
// tests/support/with-display, its data in a temp APPDATA, every outside
// service pointed at one loopback fake (a LibreTranslate stand-in), and a
// stand-in game window (tests/e2e/subtitle_window) as the picture source.
//   DesktopRig rig;
//   rig.start();                          // fake, settings, program, windows
//   rig.game().show("Hello");             // the subtitle is on screen
//   rig.bridge().wait_event("translation", ...);
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

using SteadyTime = std::chrono::steady_clock::time_point;

// A process started by a test. Ended (SIGTERM, then SIGKILL) when dropped.
class ChildProcess {
public:
    struct Launch {
        std::vector<std::string> argv;     // argv[0] is the program's path
        std::vector<std::string> env;      // NAME=value, over this process's environment
        std::vector<std::string> env_drop;  // names left out of it
        bool talk = false;                 // stdin and stdout as pipes to this process
        std::filesystem::path output;      // stderr (and stdout unless talked to); empty: inherited
    };
    static Result<std::unique_ptr<ChildProcess>> start(const Launch& launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code (128 + signal when killed), or -1 when it is still running after limit.
    int wait_exit(std::chrono::milliseconds limit);
    bool send_line(std::string_view line);
    // The next line of its output without the newline; none after limit or at its end.
    std::optional<std::string> read_line(std::chrono::milliseconds limit);

private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::optional<int> exit_;
    std::string pending_;
};

// The stand-in game window (tests/e2e/subtitle_window) in its own process.
class GameWindow {
public:
    static std::filesystem::path program();
    static Result<std::unique_ptr<GameWindow>> open(const std::string& title, const std::filesystem::path& log);

    // Each answers the moment the X server had drawn the change.
    Result<SteadyTime> show(const std::string& text);
    Result<SteadyTime> clear();
    Status raise();
    const std::string& title() const { return title_; }

private:
    Result<SteadyTime> command(const std::string& line, std::string_view answer);
    std::unique_ptr<ChildProcess> process_;
    std::string title_;
};

// One event as the loopback bridge delivered it.
struct BridgeEvent {
    std::string name;
    Json payload;
    SteadyTime received;
};

// A client of the program's loopback bridge, standing for one window label.
// A reader thread collects every event; calls wait for their answers.
class BridgeClient {
public:
    // url as the program leaves it in QUORIN_APP_BRIDGE_FILE: http://127.0.0.1:<port>/index.html?token=..
    static Result<std::unique_ptr<BridgeClient>> connect(const std::string& page_url, const std::string& label);
    ~BridgeClient();

    // The answer's value, or its failure text.
    Result<Json> call(const std::string& command, const Json& args, std::chrono::milliseconds limit);
    // The first event from index `from` on (0: since the connection) that is
    // named name and passes match; its index goes to *index.
    std::optional<BridgeEvent> wait_event(const std::string& name, const std::function<bool(const Json&)>& match,
                                          std::chrono::milliseconds limit, size_t from = 0, size_t* index = nullptr);
    size_t event_count() const;
    std::vector<BridgeEvent> events() const;
    // Empty while connected; else why the connection ended.
    std::string closed_why() const;

    struct Impl;

private:
    explicit BridgeClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// CPU time of a process in clock ticks (utime + stime of /proc/<pid>/stat), and
// of it with every descendant (the web content processes of the program).
std::optional<uint64_t> cpu_ticks(pid_t pid);
uint64_t cpu_ticks_with_descendants(pid_t pid);
double ticks_per_second();
// Every process below pid (children, their children, ...), pid itself left out.
std::vector<pid_t> descendants_of(pid_t pid);
// Proportional set size of a process in KiB (Pss of /proc/<pid>/smaps_rollup).
std::optional<uint64_t> pss_kib(pid_t pid);
// The process's short name (comm), empty when it is gone.
std::string process_name(pid_t pid);

// A LibreTranslate stand-in: POST /translate with {q: [texts], source, target}
// answers {translatedText: [...]} from its table. A text it does not know comes
// back as "؟" + the text, so a misread line shows in the event as what was read.
class FakeTranslator {
public:
    explicit FakeTranslator(std::map<std::string, std::string> table);
    std::string url() const { return server_.url(); }
    // Every text asked for, in order, with the moment the request came in.
    std::vector<std::pair<std::string, SteadyTime>> asked() const;
    FakeHttpServer& server() { return server_; }

private:
    std::map<std::string, std::string> table_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, SteadyTime>> asked_;
    FakeHttpServer server_;
};

// The settings of the run: the game window as the source, one read area
// "subtitles" over its subtitle line and a plain, opaque box colour for the
// overlay, so a screenshot tells the overlay from the game.
inline constexpr Rgba kOverlayBox{0x1e, 0x90, 0xff, 255};
Config desktop_config(const std::string& window_title, uint16_t obs_page_port);

struct DesktopRigOptions {
    std::string window_title = "Quorin Test Game";
    std::map<std::string, std::string> phrases;  // English → Persian, for the fake translator
    std::vector<std::string> extra_env;          // NAME=value for the program
    std::function<void(Config&)> adjust;         // changes to desktop_config before it is written
    std::filesystem::path program;               // empty: this build's quorin-app (another build's, to compare)
};

class DesktopRig {
public:
    explicit DesktopRig(DesktopRigOptions options);
    ~DesktopRig();

    // Fake translator, settings and endpoint overrides, the program until its
    // main window and bridge are up.
    Status start();
    // The game window, brought to the front (the overlays show only then).
    Status open_game();
    // Asks the main window to close; the program's exit code (-1 when it did not end).
    int close_main_window(std::chrono::milliseconds limit);

    ChildProcess& app() { return *app_; }
    GameWindow& game() { return *game_; }
    BridgeClient& bridge() { return *bridge_; }
    FakeTranslator& translator() { return *translator_; }
    const std::string& bridge_page_url() const { return page_url_; }
    uint16_t obs_page_port() const { return obs_port_; }
    const std::filesystem::path& app_data() const { return app_data_; }
    // What the program wrote on its error stream so far.
    std::string app_output() const;

    // GET /state of the OBS page server (none while it does not answer).
    std::optional<Json> obs_state();
    // The overlay window of the area on the screen, while it is shown.
    std::optional<PixelRect> overlay_rect();
    // Points of the overlay's box colour on a 4-pixel grid of the screen's rect.
    static size_t box_points(const RgbaImage& shot, const PixelRect& where);

private:
    DesktopRigOptions options_;
    TempDir dir_;
    std::filesystem::path app_data_;
    uint16_t obs_port_ = 0;
    std::string page_url_;
    std::unique_ptr<FakeTranslator> translator_;
    std::unique_ptr<ChildProcess> app_;
    std::unique_ptr<BridgeClient> bridge_;
    std::unique_ptr<GameWindow> game_;
    std::optional<unsigned long> main_window_;
};

// The translated text of a "translation" payload: its segments' texts joined.
std::string translated_text(const Json& payload);
// A free TCP port of 127.0.0.1 at the moment of asking.
uint16_t free_loopback_port();

}  // namespace quorin::test
