/*
 * Forwards to the real POSIX camera system but answers that the camera is installed, so tests can
 * open real shared memory on a machine that has no OBS Studio.
 */
#pragma once
// The POSIX memory with OBS Studio taken as installed.
#include <memory>
#include <string>

#include "platform/shm/posix_camera.h"

namespace quorin::test {

class InstalledPosixCamera final : public CameraSystem {
public:
    bool camera_installed() override { return true; }
    bool memory_in_use(const std::string& name) override { return posix_->memory_in_use(name); }
    CreatedMemory create_memory(const std::string& name, size_t size) override {
        return posix_->create_memory(name, size);
    }

private:
    std::shared_ptr<CameraSystem> posix_ = posix_camera_system();
};

}  // namespace quorin::test
