#pragma once
// The remote-play client check: keeps the installed client in step with its
// download manifest.
// Until the subsystem is in, the thread idles for the life of the process.

namespace quorin {

void run_remote_play_client_check();

}  // namespace quorin
