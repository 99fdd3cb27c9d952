#include "tests/support/node_script.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorin::test {

bool NodeRun::exited_ok() const { return started && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

Json NodeRun::last_line() const {
    std::string last = out.substr(0, out.find_last_not_of('\n') + 1);
    last = last.substr(last.rfind('\n') + 1);
    return Json::parse(last, nullptr, false);
}

NodeRun run_node_script(const std::filesystem::path& script, std::vector<std::string> args,
                        const std::function<void(const std::atomic<bool>& done)>& wait) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QUORIN_TOOLS_DIR=" + source_path("tools").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), {"node", script.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    NodeRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    run.started = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; run.started && (n = ::read(out[0], buf, sizeof buf)) > 0;)
            run.out.append(buf, static_cast<size_t>(n));
        done = true;
    });
    if (wait) wait(done);
    reader.join();
    ::close(out[0]);
    if (run.started) ::waitpid(pid, &run.status, 0);
    return run;
}

}  // namespace quorin::test
