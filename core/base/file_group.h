#pragma once
// Several files written as one (a file and its signature): each goes to its
// temporary name first (as `write_file_atomically` names it), and the renames
// start only when every write succeeded. On a failed write no target is
// touched; a failed rename leaves the files renamed before it in place.
#include <span>
#include <string_view>

#include "core/base/files.h"

namespace quorin {

struct FileWrite {
    fs::path target;
    std::string_view bytes;
};

Status write_files_atomically(std::span<const FileWrite> files);
Status write_files_atomically(std::span<const FileWrite> files, FileOps& ops);

}  // namespace quorin
