// The real main page in headless Chromium, through the loopback bridge, gets
// the same answers and events as in the program's own window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/commands/dispatch_command.h"
#include "app/events/emitter.h"
#include "app/shell/loopback_bridge.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quorin {
namespace {

using test::FakeShell;

// A Node script drives the browser. It gets the page's address and the screenshot path as
// arguments and prints its findings as JSON, while this thread runs the shell's loop so that the
// page's calls are answered.
TEST(BridgeBrowser, IndexPageInvokesAndListens) {
    auto shell = FakeShell::create();
    std::vector<std::thread> senders;
    shell->set_command_handler([&](CommandCall c) {
        if (c.name == "probe_ready") {
            c.responder.answer(nullptr);
            // The page calls probe_ready when it listens, so the event is sent only after that.
            // The handle is copied into the thread because the call object ends with the handler.
            senders.emplace_back([app = c.app] { EventEmitter(app).emit("ping", Json{{"from", "worker"}}); });
            return true;
        }
        return dispatch_command(std::move(c));
    });
    auto bridge = LoopbackBridge::start(shell);
    ASSERT_TRUE(bridge) << bridge.error();

    const std::string script = test::source_path("tests/shell/bridge_page.js").string();
    const std::string shot = (test::artifacts_dir() / "bridge-index-chromium.png").string();
    const std::string url = (*bridge)->page_url("index.html");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QUORIN_TOOLS_DIR=" + test::source_path("tools").string());
    // Pointers are taken only once env is complete: adding another string could move the earlier
    // ones and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy made on descriptor 1 does not
    // inherit the flag, so the child's standard output stays open.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node";
    char* argv[] = {node.data(), const_cast<char*>(script.c_str()), const_cast<char*>(url.c_str()),
                    const_cast<char*>(shot.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawnp(&pid, "node", &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string output;
    std::atomic<bool> done{false};
    // The read loop ends when no write end is left open, which is why this process closes its own
    // copy first. Reading on a separate thread also keeps the child from blocking on a full pipe.
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
        // Set before the wake-up is posted, so that the loop finds it true when it wakes.
        done = true;
        shell->post([] {});  // wakes the loop below
    });
    // The loop runs here, where the page's calls are answered.
    EXPECT_TRUE(shell->pump_until([&] { return done.load(); }, std::chrono::seconds(90)));
    reader.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    for (auto& s : senders) s.join();

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // Trailing newlines go first, then everything up to the last remaining one: "log\n{..}\n"
    // gives "{..}". With a single line rfind finds nothing, and npos + 1 is 0, which keeps the
    // whole line.
    std::string last = output.substr(0, output.find_last_not_of('\n') + 1);
    last = last.substr(last.rfind('\n') + 1);  // the report is the last line
    // Parsing without exceptions gives a discarded value for bad text, so the check below fails
    // and shows the full output.
    Json seen = Json::parse(last, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << output;
    EXPECT_EQ(seen["version"], "1.3.9");
    EXPECT_EQ(seen["shown"], "Starting…") << "the page's own texts";
    EXPECT_EQ(seen["rejected"], "Command nope not found");
    EXPECT_EQ(seen["ping"], (Json{{"from", "worker"}}));
    EXPECT_EQ(seen["errors"], Json::array());
}

}  // namespace
}  // namespace quorin
