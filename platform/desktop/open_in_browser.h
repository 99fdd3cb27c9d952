#pragma once
// Opens an address or a folder with the desktop's default handler, through
// xdg-open started with an argument vector (never a shell).
#include <chrono>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

// Fails with "could not open <address>" when xdg-open cannot be started or
// reports that nothing took the address. It waits at most `wait` for that
// report; a handler still busy by then counts as done.
Status open_in_browser(std::string_view address, std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace quorin
