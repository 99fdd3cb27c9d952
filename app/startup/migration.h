#pragma once
// Carrying over the data folders of the program's older identities. Runs at
// every start, before anything else: a folder moves (or is copied) to its new
// place only while nothing is there yet.
#include <array>
#include <filesystem>
#include <vector>

#include "core/base/result.h"

namespace quorin {

namespace fs = std::filesystem;

struct OlderIdentity {
    const char* app_identifier;  // its folder under the base folder
    const char* product_folder;  // its folder under Documents and Pictures
};
inline constexpr std::array<OlderIdentity, 2> kOlderIdentities = {{
    {"com.quorin.app", "Quorin"},
    {"com.velkor.app", "Velkor App"},
}};

struct FolderMove {
    fs::path from;
    fs::path to;
    bool operator==(const FolderMove&) const = default;
};

// The file-system calls of the migration; tests inject failures here.
class MigrationFs {
public:
    virtual ~MigrationFs() = default;
    // 0 or the errno of lstat.
    virtual int status(const fs::path& path);
    // renameat2 with RENAME_NOREPLACE: 0 or the errno.
    virtual int rename_noreplace(const fs::path& from, const fs::path& to);
    // Copies one regular file, replacing the target.
    virtual Status copy_file(const fs::path& from, const fs::path& to);
};
MigrationFs& real_migration_fs();

// Per older identity, in table order: its application-data folder, then its
// Documents and Pictures product folders where those known folders exist.
std::vector<FolderMove> older_data_moves();

// Copies a tree: folders (0700) and files; symbolic links as links; sockets,
// pipes and devices are left out. The first failure ends the copy.
Status copy_folder_recursively(const fs::path& source, const fs::path& target, MigrationFs& fs);

// Each move whose source is a folder and whose target is free ("not found";
// any other status error counts as taken): renamed, or across file systems
// copied into "<target>.partial" and renamed into place once complete. A failed
// copy prints "could not copy {} to {}: {}" and leaves nothing at the target,
// so the next start tries again. Old folders always stay.
void migrate_folders(const std::vector<FolderMove>& moves, MigrationFs& fs);
void migrate_older_data();

}  // namespace quorin
