// Process entry.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup/startup.h"

int main(int argc, char** argv) {
    // Before any thread runs: ONNX Runtime would otherwise report usage to its maker.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 0);
    std::vector<std::string> args(argv, argv + argc);
    quorin::exit_process(quorin::app_main(args, quorin::default_startup_seams()));
}
