/*
 * Replaces files so that a reader of one sees its old or its new content, never a mixture, and
 * clears up leftovers of interrupted writes. Each file is written and synced under a temporary
 * name, and the renames follow once all are ready. Process id and a shared counter make the names
 * distinct, and remove_stale_atomic_write_files reads both back to tell a leftover from a write in
 * progress. Writing goes through FileOps, which a caller can supply; reading and clean-up call the
 * system directly.
 */
#include "core/base/files.h"

#include "core/base/file_group.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorin {
namespace {

std::atomic<uint64_t> g_counter{0};

Error sys_error(std::string_view what, const fs::path& p, int err) {
    return make_error(std::string(what) + " " + p.string() + ": " + std::strerror(err));
}

class PosixFileOps final : public FileOps {
public:
    Status create_dirs(const fs::path& dir) override { return make_private_dirs(dir); }

    Result<int> open_for_write(const fs::path& path) override {
        // Mode 0600 applies when the file is created. The rename then carries it over to the
        // target, whose earlier mode isn't kept.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return sys_error("cannot create", path, errno);
        return fd;
    }

    Result<size_t> write(int fd, const char* data, size_t size) override {
        for (;;) {
            ssize_t n = ::write(fd, data, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return make_error(std::string("write failed: ") + std::strerror(errno));
        }
    }

    Status sync(int fd) override {
        if (::fsync(fd) != 0) return make_error(std::string("fsync failed: ") + std::strerror(errno));
        return {};
    }

    Status close(int fd) override {
        if (::close(fd) != 0) return make_error(std::string("close failed: ") + std::strerror(errno));
        return {};
    }

    Status rename(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return sys_error("cannot replace", to, errno);
        return {};
    }

    Status remove(const fs::path& path) override {
        if (::unlink(path.c_str()) != 0) return sys_error("cannot remove", path, errno);
        return {};
    }

    Status sync_dir(const fs::path& dir) override {
        // A bare file name has an empty parent path, which stands for the current folder.
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return sys_error("cannot open folder", dir, errno);
        int rc = ::fsync(fd);
        // Saved here because close may overwrite errno.
        int err = errno;
        ::close(fd);
        if (rc != 0) return sys_error("cannot sync folder", dir, err);
        return {};
    }
};

}  // namespace

FileOps& real_file_ops() {
    static PosixFileOps ops;
    return ops;
}

uint64_t atomic_write_counter() { return g_counter.load(); }

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
    return write_file_atomically(target, bytes, real_file_ops());
}

Status write_file_atomically(const fs::path& target, std::string_view bytes, FileOps& ops) {
    const FileWrite one{target, bytes};
    return write_files_atomically(std::span(&one, 1), ops);
}

namespace {

// Writes the bytes to a temporary name beside the target: its path, or an
// error with nothing left behind.
Result<fs::path> write_temp_file(const FileWrite& file, FileOps& ops) {
    fs::path dir = file.target.parent_path();
    if (!dir.empty()) {
        if (Status s = ops.create_dirs(dir); !s) return Error{s.error()};
    }
    const long pid = static_cast<long>(::getpid());
    const uint64_t n = g_counter.fetch_add(1);
    // For settings.json, process 4242 and counter 7 this gives settings.json.4242-7.tmp.
    // temp_name_parts depends on this form, so change both together. Using the target's folder
    // keeps the rename within one file system, which rename requires.
    fs::path tmp =
        dir / (file.target.filename().string() + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp");

    Result<int> fd = ops.open_for_write(tmp);
    if (!fd) {
        (void)ops.remove(tmp);
        return Error{fd.error()};
    }
    // The open flag is false after a failed close, since the descriptor must not be closed a
    // second time.
    auto fail = [&](const std::string& err, bool open) -> Result<fs::path> {
        if (open) (void)ops.close(*fd);
        (void)ops.remove(tmp);
        return Error{err};
    };
    const char* p = file.bytes.data();
    size_t left = file.bytes.size();
    while (left > 0) {
        Result<size_t> w = ops.write(*fd, p, left);
        if (!w) return fail(w.error(), true);
        // Zero bytes accepted would leave the remainder unchanged and loop forever.
        if (*w == 0) return fail("failed to write whole buffer", true);
        p += *w;
        left -= *w;
    }
    // Synced before the rename; otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (Status s = ops.sync(*fd); !s) return fail(s.error(), true);
    if (Status s = ops.close(*fd); !s) return fail(s.error(), false);
    return tmp;
}

}  // namespace

Status write_files_atomically(std::span<const FileWrite> files) { return write_files_atomically(files, real_file_ops()); }

Status write_files_atomically(std::span<const FileWrite> files, FileOps& ops) {
    std::vector<fs::path> temps;
    auto drop_temps = [&](size_t from) {
        for (size_t i = from; i < temps.size(); ++i) (void)ops.remove(temps[i]);
    };
    for (const FileWrite& f : files) {
        Result<fs::path> tmp = write_temp_file(f, ops);
        if (!tmp) {
            drop_temps(0);
            return Error{tmp.error()};
        }
        temps.push_back(std::move(*tmp));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (Status s = ops.rename(temps[i], files[i].target); !s) {
            // If the second of three renames fails, i is 1: temporaries 1 and 2 are removed, while
            // file 0 already has its new content.
            drop_temps(i);
            return s;
        }
    }
    // The renames are done; a folder that cannot be synced still holds the new files.
    for (const FileWrite& f : files) (void)ops.sync_dir(f.target.parent_path());
    return {};
}

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<name>.<pid>-<n>.tmp": the pid and the counter, when the name is one of ours.
std::optional<std::pair<long, uint64_t>> temp_name_parts(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    const size_t dash = name.rfind('-');
    // In a.json.4242-7 the last dash is at 11 and the last dot before it at 6, giving 4242 and 7.
    // A dot at 0 would mean an empty target name.
    const size_t dot = name.rfind('.', dash == std::string_view::npos ? 0 : dash);
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view pid = name.substr(dot + 1, dash - dot - 1), n = name.substr(dash + 1);
    // The length limits keep both conversions from overflowing: 19 nines still fit in 64 unsigned
    // bits.
    if (!all_digits(pid) || !all_digits(n) || pid.size() > 9 || n.size() > 19) return std::nullopt;
    return std::make_pair(std::stol(std::string(pid)), std::stoull(std::string(n)));
}

bool stale(long pid, uint64_t n) {
    // kill with 0 would address the whole process group instead of one process.
    if (pid <= 0) return false;
    // An earlier process may have had our id. Numbers we haven't handed out yet must come from it;
    // lower ones may be in use now.
    if (pid == static_cast<long>(::getpid())) return n >= g_counter.load();
    // EPERM: a running process of another user; only ESRCH says it is gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

size_t remove_stale_atomic_write_files(const fs::path& root, std::initializer_list<std::string_view> skip) {
    size_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() == 0 && it->is_directory(ec) &&
            std::find(skip.begin(), skip.end(), it->path().filename().string()) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so links have to be ruled out separately.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::optional<std::pair<long, uint64_t>> parts = temp_name_parts(it->path().filename().string());
        if (!parts || !stale(parts->first, parts->second)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sys_error("cannot open", path, errno);
    struct stat st {};
    // Opening a folder for reading succeeds, so it's caught here and reported as EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return sys_error("cannot read", path, EISDIR);
    }
    std::string out;
    // The size just saves reallocations; the loop reads to the end of the file, so one that has
    // grown or reports 0 is still read whole.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) { out.append(buf, static_cast<size_t>(n)); continue; }
        if (n == 0) break;
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return sys_error("cannot read", path, err);
    }
    ::close(fd);
    return out;
}

Status make_private_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    // An existing folder is accepted with the mode it has; 0700 goes to newly made ones.
    if (fs::is_directory(dir, ec)) return {};
    fs::path acc;
    for (const auto& part : dir) {
        acc /= part;
        if (acc == acc.root_path()) continue;
        // EEXIST is accepted, as upper levels usually exist and another process may create one
        // meanwhile. It also covers a plain file at the last level, which the check after the loop
        // catches.
        if (::mkdir(acc.c_str(), 0700) != 0 && errno != EEXIST) return sys_error("cannot create folder", acc, errno);
    }
    if (!fs::is_directory(dir, ec)) return sys_error("cannot create folder", dir, ENOTDIR);
    return {};
}

}  // namespace quorin
