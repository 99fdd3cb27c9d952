#pragma once
// Where the program keeps its state. Only computed here; nothing is created.
//   base folder               $APPDATA when set, else ${XDG_DATA_HOME:-~/.local/share}
//   application-data folder   base + "com.velkor.pc"          settings and state files
//   Documents product folder  Documents + "Velkor"            translation-db
//   Pictures product folder   Pictures + "Velkor"             previews, snapshots, debug-frames
// Documents and Pictures come from user-dirs.dirs, else ~/Documents and ~/Pictures.
#include <filesystem>
#include <optional>

#include "core/base/data_paths.h"

namespace quorin {

namespace fs = std::filesystem;

inline constexpr const char* kAppIdentifier = "com.velkor.pc";
inline constexpr const char* kProductFolderName = "Velkor";

// The base folder ("." when neither APPDATA nor a home folder is known).
fs::path appdata_folder();
fs::path app_data_folder();
fs::path config_file_path();

enum class KnownFolder { Documents, Pictures };
// None when the system names no such folder (no user-dirs entry and no home folder).
std::optional<fs::path> known_folder_path(KnownFolder folder);

// Documents product folder + "translation-db", else the application-data folder + "translation-db".
fs::path translation_db_folder();

// Pictures product folder + "debug-frames", else the application-data folder + "debug-frames".
fs::path debug_frames_folder();
// Pictures product folder + "snapshots", else the application-data folder + "snapshots".
fs::path snapshots_dir();
// Pictures product folder + "previews", else the application-data folder + "previews".
fs::path previews_folder();

// Computed afresh on every call.
DataPaths data_paths();

}  // namespace quorin
