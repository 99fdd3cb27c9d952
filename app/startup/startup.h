#pragma once
// The executable's main line: older data carried over, tool switches, settings
// with the values forced at every start, the shared handles, the shell with
// its hooks, and the event loop until the main window closes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "app/startup/platform_layers.h"
#include "app/startup/setup.h"
#include "app/tools/tool_switches.h"
#include "app/tools/tool_modes.h"

namespace quorin {

// The maker's translation service that every start selects.
std::string forced_translation_url();

// Switches frame saving off, forces the translation service ("libre" at url,
// "fa" as target and interface language: all four when any one differs) and
// makes an installation identifier when there is none. True when the settings
// are to be saved (also when the load asked for it); the load's mark is cleared.
bool apply_start_values(records::Config& config, const std::string& url);

// The handles, in order: settings, frame-saver status, translation memory of
// the target language (loaded under the settings lock), live state, frame hub
// (holding the live state) with the paired televisions, pending update; and
// the layers the program runs on.
AppState build_app_state(records::Config config, PlatformLayers layers = linux_platform_layers());

// What the shell is built from: the windows to open at start.
struct ShellContext {
    std::vector<WindowSpec> windows;
};
WindowSpec main_window_spec();
// Builds the context on a thread with an 8 MiB stack and waits for it.
Result<ShellContext> run_context_thread(std::function<Result<ShellContext>()> build);
Result<ShellContext> build_shell_context();

struct StartupSeams {
    PlatformLayers layers = linux_platform_layers();  // the shell is layers.make_shell
    std::optional<ToolRunners> tools;                 // none: cli_tool_runners(layers)
    SetupSeams setup;
};
StartupSeams default_startup_seams();

// The whole start; gives the process exit code (101 after a fatal error,
// whose message is on the error stream).
int app_main(const std::vector<std::string>& args, StartupSeams seams);

// Flushes the standard streams and ends the process without running static
// destructors under live worker threads.
[[noreturn]] void exit_process(int code);

}  // namespace quorin
