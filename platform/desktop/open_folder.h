#pragma once
// Shows a folder in the desktop's file manager: xdg-open with the folder as its
// one argument (an argument vector, never a shell), not waited for.
#include <filesystem>

#include "core/base/result.h"

namespace quorin {

// Fails with "could not open <folder>" when xdg-open cannot be started; what
// the file manager does afterwards is its own affair (reaped in the background).
Status open_in_explorer(const std::filesystem::path& folder);

}  // namespace quorin
