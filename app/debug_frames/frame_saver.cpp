#include "app/debug_frames/frame_saver.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_frame_saver(AppHandle, ConfigHandle, HubHandle, FrameSaverHandle, std::filesystem::path) {
    idle_for_life();
}

}  // namespace quorin
