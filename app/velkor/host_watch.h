#pragma once
// The watch over the maker's two web-app hosts (core/velkor/host_choice.h).

namespace quorin {

// Starts the watch thread the first time it is called in the process; later calls do nothing.
void start_host_watch();

}  // namespace quorin
