/*
 * Starts client processes and tracks their pids in one set behind one mutex. Every question about
 * a pid looks in that set first and then polls the child without blocking. Asking therefore
 * changes state: the call that finds a client ended also reaps it and drops its pid.
 */
#include "app/ps5/client_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

extern char** environ;

namespace quorin {

namespace {

// Never destroyed: the window fixer may still ask while the process exits.
std::mutex& list_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Touched only with list_mutex held.
std::set<int>& started() {
    static auto* pids = new std::set<int>;
    return *pids;
}

// m held. A pid stays ours until it is reaped here, so it can't be reused meanwhile.
bool running_locked(int pid) {
    // Looked up before waitpid, so other children of this program are not reaped here.
    if (!started().contains(pid)) return false;
    int status = 0;
    // Zero means the child still runs. Its pid (just reaped) or -1 (nothing to wait for) both take
    // it off the list.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    started().erase(pid);
    return false;
}

}  // namespace

// argv points into program and command.args, which must outlive the spawn call. The program path
// is also the first argument, and the null marks the end.
Result<int> start_client_process(const ClientCommand& command, int output_fd) {
    const std::string program = command.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
    }
    // Taken before the spawn, so no other thread can ask about the new pid before it is in the
    // list.
    std::lock_guard lock(list_mutex());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return make_error(std::strerror(rc));
    started().insert(pid);
    return static_cast<int>(pid);
}

bool client_process_running(int pid) {
    std::lock_guard lock(list_mutex());
    return running_locked(pid);
}

bool is_our_client_process(int pid) { return pid > 0 && client_process_running(pid); }

bool any_client_process_running() {
    std::lock_guard lock(list_mutex());
    // A copy, because running_locked erases ended pids from the set during the loop.
    const std::set<int> pids = started();
    bool any = false;
    // running_locked stands left of the || so that it is called, and reaps, even after a running
    // client was found.
    for (int pid : pids) any = running_locked(pid) || any;
    return any;
}

void end_client_process(int pid) {
    std::lock_guard lock(list_mutex());
    if (!running_locked(pid)) return;
    // A killed process ends at once; reaping it here keeps it from being seen as running.
    kill(pid, SIGKILL);
    int status = 0;
    (void)waitpid(pid, &status, 0);
    started().erase(pid);
}

// The process is asked before the clock, so a limit of zero still gets one look. A pid not in the
// list counts as ended.
bool wait_client_process(int pid, Clock& clock, Clock::Duration limit, Clock::Duration every) {
    const Clock::TimePoint end = clock.now() + limit;
    while (true) {
        if (!client_process_running(pid)) return true;
        if (clock.now() >= end) return false;
        clock.sleep_for(every);
    }
}

}  // namespace quorin
