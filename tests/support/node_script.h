#pragma once
// Runs a test script with node (the browser tests drive headless Chromium that way),
// with QUORIN_TOOLS_DIR pointing at the shared npm tools.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace quorin::test {

struct NodeRun {
    bool started = false;
    int status = -1;  // as waitpid gives it
    std::string out;  // everything the script printed on its standard output

    bool exited_ok() const;
    // The script's report: its last line of output as JSON (discarded when it is none).
    Json last_line() const;
};

// While the script runs, wait(done) is called on this thread (tests run their
// loop there); it should return once done is true. Without it the call just waits.
NodeRun run_node_script(const std::filesystem::path& script, std::vector<std::string> args,
                        const std::function<void(const std::atomic<bool>& done)>& wait = {});

}  // namespace quorin::test
