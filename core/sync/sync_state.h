#pragma once
// What the sync worker and the pack downloads last fetched (sync-state.json in
// the data folder), the servers' version tags, and the one status text the
// main window shows for a failed pack download or sync step.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quorin {

struct SyncState {
    // Document key ("layout/games", "layout/<game>", "velkor-pack/<game>", ...) -> version tag.
    std::map<std::string, std::string> versions;
    bool operator==(const SyncState&) const = default;
};

inline constexpr std::string_view kSyncStateFile = "sync-state.json";

// A missing, unreadable or malformed file (a repeated "versions" among them) is an empty record.
SyncState load_sync_state(const std::filesystem::path& data_dir);
// Pretty-printed with two-space indentation, through the atomic write; failures are ignored.
void save_sync_state(const std::filesystem::path& data_dir, const SyncState& state);

// An entity tag as stored: every leading "W/" and then the surrounding double quotes removed.
std::string version_tag_of_etag(std::string_view etag);
// A tag as a version number: an optional "+" and decimal digits that fit 32 bits, else 0.
uint32_t version_number(std::string_view tag);

// Replaces the status text (empty clears it); any thread.
void report_sync_error(std::string_view text);
std::string sync_status_text();

}  // namespace quorin
