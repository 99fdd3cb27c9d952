// Process entry.
#include <string>
#include <vector>

#include "app/startup/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    quorin::exit_process(quorin::app_main(args, quorin::default_startup_seams()));
}
