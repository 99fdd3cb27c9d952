/*
 * Copies an archive entry by entry from a libarchive reader to a libarchive disk writer. The name
 * and link targets of each entry are tested before any of it is written; then the name is moved
 * under the target folder and the data follows block by block. The first error ends the run and
 * leaves the entries already written on disk.
 */
#include "app/ps5/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace quorin {

namespace {

// Relative and without ".." parts: it stays inside the folder.
bool stays_inside(std::string_view path) {
    // Compares whole parts between slashes, so "a..b" passes while "a/../b" is refused, even
    // though it would resolve to a place inside.
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into) {
    // The deleters free both handles on every early return below.
    std::unique_ptr<struct archive, int (*)(struct archive*)> in(archive_read_new(), archive_read_free);
    std::unique_ptr<struct archive, int (*)(struct archive*)> out(archive_write_disk_new(), archive_write_free);
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    // Entries are checked here and then given their full path under `into`,
    // so the writer's own absolute-path refusal can't be used.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(in.get(), archive.c_str(), 65536) != ARCHIVE_OK)
        return make_error(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable archive");
    archive_entry* entry = nullptr;
    while (true) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // libarchive's codes fall as they get worse, so this test lets a warning through and stops
        // only on a real failure.
        if (r < ARCHIVE_WARN) return make_error(archive_error_string(in.get()));
        const char* name = archive_entry_pathname(entry);
        if (!name || !stays_inside(name)) return make_error(std::string("refused entry ") + (name ? name : ""));
        // Each call gives null when the entry is not that kind of link. The target is judged as
        // text, so a symlink to "../x" is refused wherever the link itself lies.
        for (const char* link : {archive_entry_symlink(entry), archive_entry_hardlink(entry)})
            if (link && !stays_inside(link)) return make_error(std::string("refused link ") + name);
        // A hard link names another entry of the archive, which was unpacked under the target
        // folder, so it needs the same prefix. A symlink's target stays as written.
        if (const char* hard = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (into / hard).c_str());
        archive_entry_set_pathname(entry, (into / name).c_str());
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return make_error(archive_error_string(out.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            // Each block brings its own offset, which is passed on so that gaps in a sparse file
            // stay in place.
            const int d = archive_read_data_block(in.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d < ARCHIVE_WARN) return make_error(archive_error_string(in.get()));
            if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                return make_error(archive_error_string(out.get()));
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return make_error(archive_error_string(out.get()));
    }
    // Closing also applies attributes libarchive had put off, such as folder times, so an error
    // can first appear here. Unlike the steps above, a warning counts as failure.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return make_error(archive_error_string(out.get()));
    return {};
}

}  // namespace quorin
