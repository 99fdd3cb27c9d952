#pragma once
// The remote-play client's runs: started with an argument vector (never a
// shell) and kept in one process-wide list, so that only a client this
// program started is ever waited for, ended or has its window handled.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"

namespace quorin {

struct ClientCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// Starts the client; stdout and stderr go to output_fd when it is not -1.
// Fails with the system's text.
Result<int> start_client_process(const ClientCommand& command, int output_fd = -1);
// True while our client pid still runs (an ended one is reaped and forgotten).
bool client_process_running(int pid);
// True when pid is a client we started that still runs.
bool is_our_client_process(int pid);
bool any_client_process_running();
// Ends our client by force; other processes are left alone.
void end_client_process(int pid);
// Waits until the client ends, asking at once and then every `every`; true
// when it ended within the limit.
bool wait_client_process(int pid, Clock& clock, Clock::Duration limit,
                         Clock::Duration every = std::chrono::milliseconds(200));

}  // namespace quorin
