#pragma once
// The account's own small files in the application-data folder: the display
// name of the signed-in user and the account preferences. The token itself
// lives in the settings (`libre_key`). Both files go through the atomic write;
// reading never fails: a missing or broken file gives the defaults.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

inline constexpr std::string_view kAccountFileName = "velkor-account.json";
inline constexpr std::string_view kPrefsFileName = "velkor-prefs.json";

struct Account {
    std::string name;  // may be empty
};

struct Prefs {
    bool auto_update = true;
    uint32_t ps5_resolution = 1080;
    uint32_t ps5_fps = 30;
    bool fps30_done = true;  // the one-time move to 1080p at 30 fps was made
    std::string ps5_app = "velkor";

    bool operator==(const Prefs&) const = default;
};

// Compact, keys in this order: auto_update, ps5_resolution, ps5_fps, fps30_done, ps5_app.
std::string write_prefs_json(const Prefs& prefs);
// The object form (unknown keys skipped, missing keys at their defaults) or the
// array of the five values in order (missing trailing values at their
// defaults). A repeated key, a value of the wrong type or anything that is not
// JSON gives nothing.
std::optional<Prefs> read_prefs_json(std::string_view text);

// The defaults when the file is missing or broken (nothing is written then). A
// file that says fps30_done false is moved to 1080p at 30 fps once and saved.
Prefs load_prefs(const std::filesystem::path& data_folder);
Status save_prefs(const std::filesystem::path& data_folder, const Prefs& prefs);

// An empty name for a missing, unreadable or broken file, or one without "name".
Account load_account(const std::filesystem::path& data_folder);
// {"name": name}.
Status save_account(const std::filesystem::path& data_folder, std::string_view name);
// A missing file is no failure.
Status remove_account(const std::filesystem::path& data_folder);

}  // namespace quorin
