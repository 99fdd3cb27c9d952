#pragma once
// Loading and saving "config.json". Loading never fails: a missing file gives
// the defaults, a file whose content does not read is kept aside as
// "broken-<secs>.json" (then "-1", "-2", ... so none is overwritten), and a file
// that cannot be read at all is left where it is while saving is refused for
// the run. Saving goes through the atomic write; the file is 0600 in a 0700 folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/base/result.h"
#include "core/config/config.h"

namespace quorin {

// The file operations of the load; tests inject failures here.
class ConfigFiles {
public:
    enum class ReadStatus { Ok, Missing, Failed };
    struct ReadOutcome {
        ReadStatus status = ReadStatus::Ok;
        std::string bytes;  // Ok
        std::string error;  // Failed: the system's text
    };
    enum class MoveStatus { Moved, Exists, Failed };
    struct MoveOutcome {
        MoveStatus status = MoveStatus::Moved;
        std::string error;
    };

    virtual ~ConfigFiles() = default;
    virtual ReadOutcome read(const std::filesystem::path& path) = 0;
    // Renames `from` to `to` unless `to` already exists.
    virtual MoveOutcome move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

ConfigFiles& real_config_files();

inline constexpr std::string_view kSaveRefusedText =
    "the settings file couldn't be read when the app started: it isn't written over (restart the app)";

Config load_config_file(const std::filesystem::path& path);
Config load_config_file(const std::filesystem::path& path, ConfigFiles& files, const Clock& clock);

// Moves an unreadable file aside, prints the "[config]" line and answers the
// default record (with `load_failed` set when the move failed).
Config keep_broken_config(const std::filesystem::path& path, std::string_view reason, ConfigFiles& files,
                          const Clock& clock);

Status save_config_file(const Config& c, const std::filesystem::path& path);
Status save_config_file(const Config& c, const std::filesystem::path& path, FileOps& ops);

// What `save_config` does with the page's record once its argument was read
// (a refused one never gets here) and the window rule passed; the command
// holds the settings lock around it and sends the "config" event after it.
// The values the page cannot change are carried over from `shared` (the
// built-in profiles, the service and language keys, the server's lists, the
// larger defaults version, the active profile unless the page saw its latest
// switch, the load-failure flag); the record is normalised, so nothing out of
// range or not finite reaches the record in force or the file; it replaces
// `shared` and is written to `path`. A failed write answers its text, with
// `shared` already replaced.
Status save_page_config(Config& shared, Config page, const std::filesystem::path& path);
Status save_page_config(Config& shared, Config page, const std::filesystem::path& path, FileOps& ops);

}  // namespace quorin
