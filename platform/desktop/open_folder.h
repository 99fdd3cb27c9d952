#pragma once
// Shows a folder in the desktop's file manager: xdg-open with the folder as its
// one argument (an argument vector, never a shell), not waited for.
#include <filesystem>

#include "core/base/result.h"

namespace quorin {

// Fails with the text of starting the program; what the file manager does
// afterwards is its own affair (the child is reaped in the background).
Status open_in_explorer(const std::filesystem::path& folder);

}  // namespace quorin
