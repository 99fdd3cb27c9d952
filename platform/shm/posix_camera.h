#pragma once
// The virtual camera's system side on Linux: the frame queue in POSIX shared
// memory, and OBS Studio looked for on PATH and as a Flatpak.
//
// POSIX shared memory outlives its writer (a Windows mapping goes with its last
// handle), so the writer holds an exclusive flock on it: memory of the name that
// nobody holds locked is a leftover of a writer that ended, and is replaced.
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/vcam/camera_system.h"

namespace quorin {

std::shared_ptr<CameraSystem> posix_camera_system();

// An executable "obs" in one of the folders of path_list (PATH's form), or OBS
// Studio's Flatpak ("com.obsproject.Studio") under one of the Flatpak folders.
bool obs_studio_installed(std::string_view path_list, const std::vector<std::filesystem::path>& flatpak_dirs);

}  // namespace quorin
