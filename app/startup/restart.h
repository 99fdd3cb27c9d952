#pragma once
// The program's own file and its restart into it, for the update's swap.
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace quorin {

// The arguments the program was started with, kept for the restart.
void keep_program_arguments(const std::vector<std::string>& args);

// The file the running program was started from (/proc/self/exe); the system's text on failure.
Result<std::filesystem::path> own_program_file();

// Replaces this process with the program's file, started with the kept
// arguments. Every open file is closed on the way (none outlives the old
// program). Returns only when the start failed.
Status restart_program();

}  // namespace quorin
