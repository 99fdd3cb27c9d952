/*
 * Starts the built program with posix_spawn, polls until it ends or a deadline passes, and hands
 * back its exit code and output. Callers filter the current environment first, append their own
 * entries and pass the result on to the run. Output goes to files instead of pipes, so the child
 * never blocks on a full pipe while the parent waits. The file names are fixed, so runs sharing a
 * scratch folder must follow one another.
 */
#pragma once
// Runs the built program as a subprocess with a given environment, its output
// streams caught in files of a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.h"

extern char** environ;

namespace quorin::test {

struct ToolRun {
    // Stays -1 when the program could not be started; a normal exit gives 0 to 255.
    int code = -1;
    std::string out, err;
};

// The process environment without the variables whose names start with one of `drop`.
inline std::vector<std::string> environment_without(const std::vector<std::string>& drop) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool skip = false;
        // The prefix is matched against the whole "NAME=value" entry, so "HOME=" spares a variable
        // such as HOMEPATH.
        for (const std::string& d : drop) skip |= kv.starts_with(d);
        if (!skip) env.emplace_back(kv);
    }
    return env;
}

inline ToolRun run_tool(const std::vector<std::string>& args, std::vector<std::string> env,
                        const std::filesystem::path& scratch) {
    std::vector<char*> envp;
    // These pointers refer to the strings' own buffers, so neither env nor full may change until
    // the spawn is done.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = std::string(QUORIN_BINARY_DIR) + "/quorin-app";
    std::vector<std::string> full{bin};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out_file = (scratch / "stdout").string(), err_file = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once, so the program cannot wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ToolRun r;
    int rc = ::posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << bin;
        return r;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the tool did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by signal is reported as the shell does: SIGKILL (9) gives 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_file).value_or("");
    r.err = read_file(err_file).value_or("");
    return r;
}

}  // namespace quorin::test
