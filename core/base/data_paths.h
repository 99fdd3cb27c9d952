#pragma once
// The three paths of the application, computed by the start-up and handed to
// the threads that keep files: the application-data folder, the translation-db
// folder and the settings file.
#include <filesystem>

namespace quorin {

struct DataPaths {
    std::filesystem::path data_dir;
    std::filesystem::path translation_db_dir;
    std::filesystem::path config_path;
};

}  // namespace quorin
