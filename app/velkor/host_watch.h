#pragma once
// The watch over the maker's server hosts.
// Until the subsystem is in, the thread idles for the life of the process.

namespace quorin {

// Starts the watch thread the first time it is called in the process; later calls do nothing.
void start_host_watch();

}  // namespace quorin
