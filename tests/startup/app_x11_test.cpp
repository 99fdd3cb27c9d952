// The real program under Xvfb: it opens its main window, stays up, answers its
// pages (also over the loopback bridge when asked) and ends with exit code 0
// when the main window is closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"

extern char** environ;

namespace quorin {
namespace {

struct Child {
    pid_t pid = -1;
    // Exit code, or -1 when it did not end within the time given.
    int wait_exit(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    bool running() { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
    // How it ended, when it has: the exit code, or 128 + the signal.
    std::optional<int> ended() {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Child() {
        if (pid > 0 && running()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

Child start_app(const std::vector<std::string>& extra_env, const std::vector<std::string>& drop_env = {},
                int stderr_fd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool drop = false;
        for (const auto& d : drop_env) drop |= kv.substr(0, d.size() + 1) == d + "=";
        if (!drop) env.emplace_back(kv);
    }
    for (auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = std::string(QUORIN_BINARY_DIR) + "/quorin-app";
    char* argv[] = {bin.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    Child c;
    EXPECT_EQ(::posix_spawn(&c.pid, bin.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

TEST(AppX11, MainWindowLivesUntilClosedAndEndsWithZero) {
    test::TempDir tmp;
    const auto bridge_file = tmp.path() / "bridge.json";
    const auto err_path = tmp.path() / "stderr.txt";
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    Child app = start_app({"APPDATA=" + (tmp.path() / "appdata").string(), "HOME=" + (tmp.path() / "home").string(),
                           "QUORIN_APP_BRIDGE_FILE=" + bridge_file.string()},
                          {}, err);
    ::close(err);
    std::optional<unsigned long> window = test::wait_for_window("Velkor 1.3.9");
    if (!window) {
        const std::optional<int> code = app.ended();
        FAIL() << "no window titled \"Velkor 1.3.9\"; the program "
               << (code ? "ended with " + std::to_string(*code) : std::string("still runs")) << "; its error stream:\n"
               << read_file(err_path).value_or("");
    }

    // The first start wrote the forced settings and a new identifier.
    Json config = Json::parse(read_file(tmp.path() / "appdata" / "com.velkor.pc" / "config.json").value_or("{}"));
    EXPECT_EQ(config.value("engine", ""), "libre");
    EXPECT_EQ(config.value("install_id", "").size(), 36u);

    // The same pages through the loopback bridge.
    Json where = Json::parse(read_file(bridge_file).value_or("{}"));
    ASSERT_TRUE(where.contains("port")) << where.dump();
    EXPECT_EQ(fs::status(bridge_file).permissions() & fs::perms::all, fs::perms(0600));
    httplib::Client http("127.0.0.1", where["port"].get<int>());
    auto page = http.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("__quorin_deliver"), std::string::npos);

    // Until the page has painted its header (the dark theme's panel colour, a 60 px strip at the
    // top, shown whatever the settings) the shot would show an empty window.
    Result<RgbaImage> screen = make_error("no screen yet");
    for (int tries = 0; tries < 100; ++tries) {
        screen = test::grab_screen();
        ASSERT_TRUE(screen) << screen.error();
        if (test::grid_points_of(*screen, {0x17, 0x11, 0x1f, 255}) > 1280 * 800 / 64 / 40) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto png = encode_png(*screen);
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file_atomically(test::artifacts_dir() / "app-main-window.png", *png));
    EXPECT_GT(test::colour_count(*screen), 3u) << "the screen is blank";

    EXPECT_TRUE(app.running()) << "the program stays up while its window is open";
    ASSERT_TRUE(test::send_close_request(*window));
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(20)), 0);
}

TEST(AppX11, WithoutADisplayTheStartFailsWith101) {
    test::TempDir tmp;
    const auto err_path = tmp.path() / "stderr.txt";
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    Child app = start_app({"APPDATA=" + (tmp.path() / "appdata").string(), "HOME=" + (tmp.path() / "home").string()},
                          {"DISPLAY", "WAYLAND_DISPLAY"}, err);
    ::close(err);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(30)), 101);
    EXPECT_EQ(read_file(err_path).value_or(""),
              "error while running Quorin App: cannot open the X display (is DISPLAY set?)\n");
}

}  // namespace
}  // namespace quorin
