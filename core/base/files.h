#pragma once
// File-system seam and the one atomic write that every settings and state file goes through.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

namespace fs = std::filesystem;

// The few system calls the atomic write makes; tests inject failures here.
class FileOps {
public:
    virtual ~FileOps() = default;
    virtual Status create_dirs(const fs::path& dir) = 0;            // 0700 for new folders
    virtual Result<int> open_for_write(const fs::path& path) = 0;   // create/truncate, 0600
    // Returns bytes written (0 means the call accepted nothing).
    virtual Result<size_t> write(int fd, const char* data, size_t size) = 0;
    virtual Status sync(int fd) = 0;
    virtual Status close(int fd) = 0;
    virtual Status rename(const fs::path& from, const fs::path& to) = 0;
    virtual Status remove(const fs::path& path) = 0;
    virtual Status sync_dir(const fs::path& dir) = 0;
};

FileOps& real_file_ops();

// Temporary name "<name>.<pid>-<counter>.tmp" beside the target; write, flush,
// fsync, close, rename over the target, fsync the folder. On failure the
// temporary file is removed and the target is untouched.
Status write_file_atomically(const fs::path& target, std::string_view bytes);
Status write_file_atomically(const fs::path& target, std::string_view bytes, FileOps& ops);

// The counter value the next call will use (tests).
uint64_t atomic_write_counter();

// Removes the temporary files that atomic writes of ended processes left
// (kill -9, power loss) in the folder and its sub-folders: names of our
// pattern whose pid is no running process, or this process's own pid with a
// counter it has not reached (a pid reused after a restart). Symbolic links are
// not followed, and the sub-folders named in `skip` (other programs' data) are
// not entered. Answers how many went.
size_t remove_stale_atomic_write_files(const fs::path& root, std::initializer_list<std::string_view> skip = {});

// Reads a whole file. Errors carry the system's text.
Result<std::string> read_file(const fs::path& path);

// Creates a folder and its parents with mode 0700 (existing folders keep their mode).
Status make_private_dirs(const fs::path& dir);

}  // namespace quorin
