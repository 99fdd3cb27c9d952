#pragma once
// What the virtual camera needs of the system: whether OBS Studio's camera is
// installed, and the named shared memory that camera reads its frames from.
// The POSIX layer is platform/shm; the tests use a fake.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace quorin {

// A mapped, writable region that lives as long as the object. Releasing it
// unmaps it and gives up the name; failures on the way are ignored.
class SharedMemory {
public:
    virtual ~SharedMemory() = default;
    virtual uint8_t* data() = 0;
    virtual size_t size() const = 0;
};

struct MemoryFailure {
    enum class Kind {
        create,  // the memory could not be made; text is the system's reason
        map,     // it was made but could not be mapped
    };
    Kind kind = Kind::create;
    std::string text;
};

using CreatedMemory = std::variant<std::unique_ptr<SharedMemory>, MemoryFailure>;

class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    // OBS Studio, whose camera reads the memory, is on this computer.
    virtual bool camera_installed() = 0;
    // A live writer (another program) already owns memory of this name.
    virtual bool memory_in_use(const std::string& name) = 0;
    // New memory of this name and size, zero-filled, mapped read-write.
    virtual CreatedMemory create_memory(const std::string& name, size_t size) = 0;
};

}  // namespace quorin
