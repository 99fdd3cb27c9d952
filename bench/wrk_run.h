#pragma once
// wrk against a local page server: the program run with an argument vector,
// and the figures read from its --latency report.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace quorin::bench {

// Runs a program with an argument vector and gives its standard output.
inline std::string run_program(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    if (rc == 0) ::waitpid(pid, nullptr, 0);
    return text;
}

inline double wrk_ms(const std::string& value, const std::string& unit) {
    double v = std::stod(value);
    if (unit == "us") return v / 1000;
    if (unit == "s") return v * 1000;
    return v;
}

// Runs wrk and puts req_per_s, p50_ms, p99_ms and non_2xx into the counters
// (the socket errors line as the label).
inline void run_wrk(benchmark::State& state, const std::vector<std::string>& argv) {
    const std::string out = run_program(argv);
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        state.counters["req_per_s"] = std::stod(m[1]);
    else
        state.SkipWithError(("wrk gave no figures: " + out).c_str());
    if (std::regex_search(out, m, std::regex(R"(\n\s+99%\s+([0-9.]+)(us|ms|s))")))
        state.counters["p99_ms"] = wrk_ms(m[1], m[2]);
    if (std::regex_search(out, m, std::regex(R"(\n\s+50%\s+([0-9.]+)(us|ms|s))")))
        state.counters["p50_ms"] = wrk_ms(m[1], m[2]);
    if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))")))
        state.counters["non_2xx"] = std::stod(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Socket errors:.*)"))) state.SetLabel(m[0]);
}

}  // namespace quorin::bench
