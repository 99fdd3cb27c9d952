/*
 * Brings data folders from older places to the present ones, trying a rename first and a full copy
 * second. older_data_moves lists the pairs and migrate_folders takes them in order, so once one
 * source has landed at a target, a later pair with the same target is skipped. The copy is built
 * beside the target and renamed into place at the end, so a half-filled folder never stands under
 * the final name. Failures go to stderr and don't stop the remaining moves.
 */
#include "app/startup/migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/state/data_folders.h"
#include "core/base/diag.h"
#include "core/base/files.h"

namespace quorin {

namespace {

Error sys_error(const char* what, const fs::path& p, int err) {
    return make_error(std::string(what) + " " + p.string() + ": " + std::strerror(err));
}

Status copy_regular(const fs::path& from, const fs::path& to) {
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link since the caller
    // looked at it.
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return sys_error("cannot read", from, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        // close may change errno, so it is saved first.
        int err = errno;
        ::close(in);
        return sys_error("cannot read", from, err);
    }
    // The source's permission bits, less the umask, apply only when this call creates the file; an
    // existing one is emptied and keeps its mode.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return sys_error("cannot create", to, err);
    }
    Status result;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            result = sys_error("cannot read", from, errno);
            break;
        }
        // write may take less than it was given. With 65536 bytes read and 40000 written, the next
        // round starts at buf + 40000 with 25536 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of 0 bytes sets no errno, so it is reported as a full disk; going round
                // again could loop forever.
                result = sys_error("cannot write", to, w < 0 ? errno : ENOSPC);
                break;
            }
            done += w;
        }
        // The break above leaves only the write loop; this one stops reading as well.
        if (!result) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so this counts as a copy failure too.
    // An earlier error is kept, as it names the first cause.
    if (::close(out) != 0 && result) result = sys_error("cannot write", to, errno);
    return result;
}

void say_copy_failed(const FolderMove& m, const std::string& why) {
    std::string line = "could not copy " + m.from.string() + " to " + m.to.string() + ": " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

int MigrationFs::status(const fs::path& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling symbolic link at the target counts as present.
    return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int MigrationFs::rename_noreplace(const fs::path& from, const fs::path& to) {
    // A plain rename would silently replace an empty folder at the target; with this flag it gives
    // EEXIST.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

Status MigrationFs::copy_file(const fs::path& from, const fs::path& to) { return copy_regular(from, to); }

MigrationFs& real_migration_fs() {
    static MigrationFs real;
    return real;
}

std::vector<FolderMove> older_data_moves() {
    const fs::path base = appdata_folder();
    std::vector<FolderMove> moves;
    for (const OlderIdentity& old : kOlderIdentities) {
        // Every row has the same target here, so the order of kOlderIdentities decides which
        // identity's data wins when several are present.
        moves.push_back({base / old.app_identifier, base / kAppIdentifier});
        // Asked afresh for each row.
        if (auto docs = known_folder_path(KnownFolder::Documents))
            moves.push_back({*docs / old.product_folder, *docs / kProductFolderName});
        if (auto pics = known_folder_path(KnownFolder::Pictures))
            moves.push_back({*pics / old.product_folder, *pics / kProductFolderName});
    }
    return moves;
}

Status copy_folder_recursively(const fs::path& source, const fs::path& target, MigrationFs& ops) {
    if (Status s = make_private_dirs(target); !s) return s;
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return make_error("cannot list " + source.string() + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return make_error("cannot list " + source.string() + ": " + ec.message());
        const fs::path from = it->path();
        const fs::path to = target / from.filename();
        // symlink_status doesn't follow links, so a link to a folder is copied as a link and never
        // descended into, which also rules out endless loops.
        fs::file_status st = it->symlink_status(ec);
        if (ec) return make_error("cannot read " + from.string() + ": " + ec.message());
        if (fs::is_directory(st)) {
            if (Status s = copy_folder_recursively(from, to, ops); !s) return s;
        } else if (fs::is_symlink(st)) {
            // Creating a link fails if the name exists, so it is cleared first. The error of this
            // removal is overwritten by the next call, which fails itself if something is still in
            // the way.
            fs::remove(to, ec);
            fs::copy_symlink(from, to, ec);
            if (ec) return make_error("cannot copy " + from.string() + ": " + ec.message());
        } else if (fs::is_regular_file(st)) {
            if (Status s = ops.copy_file(from, to); !s) return s;
        }
        // Sockets, pipes and devices mean nothing in a new place (and opening a pipe would wait).
    }
    return {};
}

void migrate_folders(const std::vector<FolderMove>& moves, MigrationFs& ops) {
    for (const FolderMove& m : moves) {
        std::error_code ec;
        if (!fs::is_directory(m.from, ec)) continue;
        if (ops.status(m.to) != ENOENT) continue;  // taken, or its state cannot be read

        int rc = ops.rename_noreplace(m.from, m.to);
        // EEXIST means something appeared at the target after the status check, so it is left
        // alone. Any other error leads to the copy, not just a rename across file systems.
        if (rc == 0 || rc == EEXIST) continue;

        fs::path partial = m.to;
        // += appends to the name itself, giving "Quorin.partial" beside "Quorin", where / would
        // make a child folder. As a sibling it can normally be renamed into place in one step.
        partial += ".partial";
        fs::remove_all(partial, ec);  // what an interrupted copy left
        if (ec) {
            say_copy_failed(m, "cannot clear " + partial.string() + ": " + ec.message());
            continue;
        }
        Status copied = copy_folder_recursively(m.from, partial, ops);
        if (copied) {
            rc = ops.rename_noreplace(partial, m.to);
            if (rc == 0) continue;
            copied = sys_error("cannot move into place", m.to, rc);
        }
        say_copy_failed(m, copied.error());
        // The result is ignored: leftovers here are cleared by the removal above on the next run.
        fs::remove_all(partial, ec);
    }
}

void migrate_older_data() { migrate_folders(older_data_moves(), real_migration_fs()); }

}  // namespace quorin
