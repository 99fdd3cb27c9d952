#pragma once
// The command-line tool switches. They are looked for anywhere among the
// arguments, by exact equality, in the fixed order of the table: the first one
// present (and not passed over for a missing argument) runs its tool, and the
// process ends with the tool's exit code. Without one the desktop application starts.
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// What happens when the arguments a switch needs are missing.
enum class MissingArgs {
    None,         // it needs none, or takes what there is
    ExitQuietly,  // exit code 2, no message
    Usage,        // its usage line on the error stream, exit code 2
    PassOver,     // the switch counts as absent; the next ones are tried
    ExitZero,     // exit code 0 at once, no output
};

struct ToolSwitch {
    std::string_view name;
    size_t needed = 0;  // arguments right after the switch
    MissingArgs missing = MissingArgs::None;
    std::string_view usage;
};

inline constexpr std::array<ToolSwitch, 14> kToolSwitches = {{
    {"--screen-copy", 2, MissingArgs::ExitQuietly, ""},
    {"--list-devices", 0, MissingArgs::None, ""},
    {"--grab-device", 2, MissingArgs::Usage, "usage: --grab-device \"Device name\" out.png"},
    {"--translate", 0, MissingArgs::None, ""},
    {"--grab-obs", 2, MissingArgs::Usage, "usage: --grab-obs \"OBS source name\" out.png"},
    {"--test-sound", 0, MissingArgs::None, ""},
    {"--find-picture", 1, MissingArgs::PassOver, ""},
    {"--grab", 2, MissingArgs::Usage, "usage: --grab \"Window title\" out.png"},
    {"--test-recolor", 2, MissingArgs::ExitZero, ""},
    {"--read-pages", 1, MissingArgs::PassOver, ""},
    {"--read-video", 1, MissingArgs::PassOver, ""},
    {"--translate-frames", 3, MissingArgs::Usage, "usage: --translate-frames <video> <times file> <out dir>"},
    {"--test-snapshot", 1, MissingArgs::PassOver, ""},
    {"--test-image", 1, MissingArgs::Usage, "usage: --test-image <picture.png> [--area <id>]"},
}};

// One tool to run: which switch, the whole argument list (program path first)
// and where the switch stands in it.
struct ToolCall {
    size_t index = 0;
    std::vector<std::string> args;
    size_t position = 0;
    // The elements after the switch.
    std::vector<std::string> after() const;
};

// A tool's body; gives the process exit code. Index by table position.
using ToolRunner = std::function<int(const ToolCall&)>;
using ToolRunners = std::array<ToolRunner, kToolSwitches.size()>;

// Runners for the tools that are not built yet: each says so on the error
// stream and ends with exit code 1.
ToolRunners default_tool_runners();

struct SwitchDecision {
    enum class Kind { Desktop, Tool, Exit } kind = Kind::Desktop;
    size_t index = 0;     // Tool and Exit: the switch
    size_t position = 0;  // Tool: where it stands
    int exit_code = 0;    // Exit
    std::string message;  // Exit: the line for the error stream, or empty
};

SwitchDecision recognise_tool_switch(const std::vector<std::string>& args);

// The exit code of the tool that ran (or of its missing arguments), or none
// when the desktop application is to start. Messages go to err.
std::optional<int> run_tool_switch(const std::vector<std::string>& args, const ToolRunners& runners,
                                   std::FILE* err = stderr);

}  // namespace quorin
