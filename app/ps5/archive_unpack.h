#pragma once
// Unpacking a downloaded archive (zip, tar and what libarchive reads) into a
// folder, in-process. Entries and links that would land outside it are refused.
#include <filesystem>

#include "core/base/result.h"

namespace quorin {

// Fails with the entry it refused or the reader's text; the caller removes
// what was unpacked before the failure.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

}  // namespace quorin
