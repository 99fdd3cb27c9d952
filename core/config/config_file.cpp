/*
 * Turns the settings file into a usable record and writes it back. A load reads the bytes, checks
 * them as UTF-8 and parses them, then fills in unset options, migrates and normalises, in that
 * order. Content that does not read is moved aside and the defaults take its place. The
 * load_failed flag links the two directions: a load that left the file in place sets it, and a
 * save then stops before touching the disk. A page's record is first merged with the shared one
 * and then takes the same save path.
 */
#include "core/config/config_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/base/diag.h"
#include "core/config/fields.h"
#include "core/config/migrate.h"
#include "core/config/normalize.h"
#include "core/config/reader.h"
#include "core/config/writer.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class RealConfigFiles final : public ConfigFiles {
public:
    ReadOutcome read(const fs::path& path) override {
        Result<std::string> r = read_file(path);
        if (r) return {ReadStatus::Ok, std::move(r).value(), {}};
        std::error_code ec;
        // Asked only after a failed read, to tell an absent file from one that is there but does
        // not open. The first gives defaults that may be saved, the second blocks saving.
        if (fs::status(path, ec).type() == fs::file_type::not_found) return {ReadStatus::Missing, {}, {}};
        return {ReadStatus::Failed, {}, r.error()};
    }

    MoveOutcome move_no_replace(const fs::path& from, const fs::path& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            ::chmod(to.c_str(), 0600);  // a kept-aside file still holds the keys
            return {};
        }
        if (errno == EEXIST) return {MoveStatus::Exists, {}};
        // EINVAL and ENOSYS go on to the fallback below; other errors end the move here.
        if (errno != EINVAL && errno != ENOSYS) return {MoveStatus::Failed, std::strerror(errno)};
        // A file system without the no-replace rename.
        std::error_code ec;
        // A plain rename replaces its target, so the name is looked up first and a taken one is
        // reported as Exists, which makes the caller try the next name.
        if (fs::exists(to, ec)) return {MoveStatus::Exists, {}};
        if (::rename(from.c_str(), to.c_str()) != 0) return {MoveStatus::Failed, std::strerror(errno)};
        ::chmod(to.c_str(), 0600);
        return {};
    }
};

// Index of the first byte that does not start a valid UTF-8 sequence.
std::optional<size_t> invalid_utf8_at(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // The narrower bounds refuse overlong forms (E0, F0), surrogates (ED) and values above
        // U+10FFFF (F4). Lead bytes 80 to C1 and F5 to FF match no branch. For the bytes 61 C3 28
        // the answer is 1: 61 passes, C3 wants a second byte from 80 to BF, and 28 is below that.
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
        else if (c >= 0xE1 && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        else return i;
        if (i + 1 >= n) return i;
        const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return i;
        // Bytes after the second have the plain range 80 to BF. A sequence cut off by the end of
        // the text also fails here, and the index given is that of its lead byte.
        for (size_t k = 2; k < len; ++k)
            if (!cont(i + k)) return i;
        i += len;
    }
    return std::nullopt;
}

std::string_view skip_byte_order_marks(std::string_view s) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (s.starts_with(bom)) s.remove_prefix(bom.size());
    return s;
}

Config read_or_keep_aside(const fs::path& path, ConfigFiles& files, const Clock& clock) {
    ConfigFiles::ReadOutcome in = files.read(path);
    switch (in.status) {
        case ConfigFiles::ReadStatus::Missing: return default_config();
        case ConfigFiles::ReadStatus::Failed: {
            // Not about the content: the file may well be valid, so it stays
            // where it is and nothing of this run writes over it.
            diag_line("config", path.string() + " could not be read (" + in.error + "): not saved over this time");
            Config c = default_config();
            c.load_failed = true;
            return c;
        }
        case ConfigFiles::ReadStatus::Ok: break;
    }
    // Checked before the byte order marks are dropped, so the reported index counts from the start
    // of the file.
    if (auto bad = invalid_utf8_at(in.bytes))
        return keep_broken_config(path, "invalid UTF-8 at byte " + std::to_string(*bad), files, clock);
    ReadResult<Config> r = read_config_json(skip_byte_order_marks(in.bytes));
    if (!r) return keep_broken_config(path, r.error().log_text(), files, clock);
    return std::move(r).value();
}

// A folder that others may enter is closed to them: it holds the keys.
void make_folder_private(const fs::path& dir) {
    if (dir.empty()) return;
    struct stat st {};
    // Any group or other permission bit triggers the change: 0755 leaves 055 under the mask and
    // becomes 0700, while 0700 leaves 0 and is not touched.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(dir.c_str(), 0700);
}

}  // namespace

ConfigFiles& real_config_files() {
    static RealConfigFiles files;
    return files;
}

Config keep_broken_config(const fs::path& path, std::string_view reason, ConfigFiles& files, const Clock& clock) {
    // A clock before 1970 counts as 0, which keeps a minus sign out of the name.
    const int64_t secs = std::max<int64_t>(0, clock.unix_secs());
    const std::string stem = "broken-" + std::to_string(secs);
    Config c = default_config();
    ConfigFiles::MoveOutcome moved;
    fs::path target;
    // Only Exists leads to another try, from the plain name up to "-999". If all 1000 are taken,
    // the status is still Exists after the loop, and the message below relies on that.
    for (int n = 0; n < 1000; ++n) {
        target = path.parent_path() / (n == 0 ? stem + ".json" : stem + "-" + std::to_string(n) + ".json");
        moved = files.move_no_replace(path, target);
        if (moved.status != ConfigFiles::MoveStatus::Exists) break;
    }
    if (moved.status == ConfigFiles::MoveStatus::Moved) {
        diag_line("config", path.string() + " could not be read (" + std::string(reason) + "); kept as " +
                                target.string());
    } else {
        const std::string why = moved.status == ConfigFiles::MoveStatus::Exists ? "every kept-aside name is taken"
                                                                                 : moved.error;
        diag_line("config", path.string() + " could not be read (" + std::string(reason) + ") nor kept aside (" +
                                why + "): not saved over this time");
        // The file is still in its old place, so the defaults returned here must not be saved over
        // it.
        c.load_failed = true;
    }
    return c;
}

Config load_config_file(const fs::path& path) { return load_config_file(path, real_config_files(), system_clock()); }

Config load_config_file(const fs::path& path, ConfigFiles& files, const Clock& clock) {
    Config c = read_or_keep_aside(path, files, clock);
    // An unset flag is worked out from the times as read, before migration and normalisation can
    // touch them. One difference from the record's defaults of 16, 80 and 300 is enough: an
    // interval of 20 gives true.
    if (!c.timing_custom) {
        const Config d;
        c.timing_custom =
            c.interval_ms != d.interval_ms || c.stable_ms != d.stable_ms || c.clear_after_ms != d.clear_after_ms;
    }
    if (!c.phone_bubble) c.phone_bubble = c.phone_text;
    // After a failed load the record holds plain defaults, so it is not migrated and start-up is
    // not asked to save it.
    if (!c.load_failed) c.needs_save = migrate_config_by_version(c);
    normalize_config(c);
    return c;
}

Status save_config_file(const Config& c, const fs::path& path) { return save_config_file(c, path, real_file_ops()); }

Status save_config_file(const Config& c, const fs::path& path, FileOps& ops) {
    if (c.load_failed) return make_error(std::string(kSaveRefusedText));
    const std::string text = write_config_json(c);
    // Done before the write, so the keys do not land in a folder that is still open to others.
    make_folder_private(path.parent_path());
    return write_file_atomically(path, text, ops);
}

Status save_page_config(Config& shared, Config page, const fs::path& path) {
    return save_page_config(shared, std::move(page), path, real_file_ops());
}

Status save_page_config(Config& shared, Config page, const fs::path& path, FileOps& ops) {
    // The seal material among the kept keys is changed only in the file: a new
    // one would leave the stored memory unreadable.
    fields::keep_program_values(page, shared);
    page.defaults_version = std::max(page.defaults_version, shared.defaults_version);
    // Unequal revisions mean the page's record does not match the latest switch. With 4 in the
    // page and 5 in the shared record, the shared profile and its 5 are kept, and the page's other
    // changes still go through.
    if (page.profile_rev != shared.profile_rev) {
        page.profile = shared.profile;
        page.profile_rev = shared.profile_rev;
    }
    // Carried over so that a page cannot lift the refusal to save.
    page.load_failed = shared.load_failed;
    normalize_config(page);
    shared = std::move(page);
    return save_config_file(shared, path, ops);
}

}  // namespace quorin
