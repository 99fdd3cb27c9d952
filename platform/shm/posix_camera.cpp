/*
 * Provides the shared memory a camera writer fills and tells whether OBS Studio is installed. An
 * exclusive flock, held through the open descriptor for as long as a PosixSharedMemory lives,
 * marks its name as in use. memory_in_use probes that lock and clears away a leftover, which lets
 * create_memory, which insists on a new name, succeed afterwards. The object owns name, descriptor
 * and mapping, and gives up all three when destroyed.
 */
#include "platform/shm/posix_camera.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace quorin {
namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

class PosixSharedMemory final : public SharedMemory {
public:
    PosixSharedMemory(std::string name, int fd, uint8_t* data, size_t size)
        : name_(std::move(name)), fd_(fd), data_(data), size_(size) {}
    ~PosixSharedMemory() override {
        ::munmap(data_, size_);
        // The name goes before the lock does, so no one takes the memory for a leftover.
        ::shm_unlink(name_.c_str());
        ::close(fd_);
    }
    uint8_t* data() override { return data_; }
    size_t size() const override { return size_; }

private:
    std::string name_;
    // Kept open though the mapping would work without it: closing it would drop the lock that
    // marks the memory as in use.
    int fd_;
    uint8_t* data_;
    size_t size_;
};

class PosixCameraSystem final : public CameraSystem {
public:
    bool camera_installed() override {
        std::vector<std::filesystem::path> flatpak{"/var/lib/flatpak"};
        // An empty variable counts as unset; HOME is asked only when XDG_DATA_HOME gives nothing.
        if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
            flatpak.emplace_back(std::filesystem::path(data) / "flatpak");
        else if (const char* home = std::getenv("HOME"); home && *home)
            flatpak.emplace_back(std::filesystem::path(home) / ".local/share/flatpak");
        const char* path = std::getenv("PATH");
        return obs_studio_installed(path ? path : "", flatpak);
    }

    bool memory_in_use(const std::string& name) override {
        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        if (fd < 0) return false;  // none, or not ours to open: creating it will say why
        // A shared lock without waiting is refused only while someone holds the exclusive one, so
        // success means that no writer is alive.
        const bool unlocked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        // errno is read before close can change it. Any other lock error counts as not in use, but
        // then the name is left alone.
        const bool held = !unlocked && errno == EWOULDBLOCK;
        ::close(fd);
        if (unlocked) ::shm_unlink(name.c_str());  // its writer is gone
        return held;
    }

    CreatedMemory create_memory(const std::string& name, size_t size) override {
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        // Does not go through fail: the name may belong to another writer (EEXIST), and fail would
        // unlink it.
        if (fd < 0) return MemoryFailure{MemoryFailure::Kind::create, system_text(errno)};
        // Takes the error as an argument, so that it is read before unlink and close can overwrite
        // errno.
        auto fail = [&](MemoryFailure::Kind kind, int err) -> CreatedMemory {
            ::shm_unlink(name.c_str());
            ::close(fd);
            return MemoryFailure{kind, system_text(err)};
        };
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(MemoryFailure::Kind::create, errno);
        // New shared memory has size 0 and needs its length before it is mapped.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(MemoryFailure::Kind::create, errno);
        // Pages reserved now: a full /dev/shm would otherwise end the program with SIGBUS at a later write.
        if (int err = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); err != 0 && err != EOPNOTSUPP && err != EINVAL)
            return fail(MemoryFailure::Kind::create, err);
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) return fail(MemoryFailure::Kind::map, errno);
        return std::make_unique<PosixSharedMemory>(name, fd, static_cast<uint8_t*>(data), size);
    }
};

bool is_executable_file(const std::filesystem::path& p) {
    struct stat st {};
    // The regular file test is needed because a folder can pass X_OK too; stat follows links, so a
    // link to a program counts.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::shared_ptr<CameraSystem> posix_camera_system() { return std::make_shared<PosixCameraSystem>(); }

bool obs_studio_installed(std::string_view path_list, const std::vector<std::filesystem::path>& flatpak_dirs) {
    size_t at = 0;
    // For "/usr/bin:/bin" (13 characters) the entries start at 0 and 9, and at becomes 14, which
    // ends the loop.
    while (at <= path_list.size()) {
        size_t end = path_list.find(':', at);
        if (end == std::string_view::npos) end = path_list.size();
        const std::string_view dir = path_list.substr(at, end - at);
        // An empty entry is the current folder, which says nothing about what is installed.
        if (!dir.empty() && is_executable_file(std::filesystem::path(dir) / "obs")) return true;
        at = end + 1;
    }
    // With an error code is_directory doesn't throw, so a folder that is missing or unreadable
    // just counts as no installation.
    std::error_code ec;
    for (const auto& dir : flatpak_dirs)
        if (std::filesystem::is_directory(dir / "app/com.obsproject.Studio", ec)) return true;
    return false;
}

}  // namespace quorin
