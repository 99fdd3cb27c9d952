#pragma once
// Starting a stream from the paired console: the console found (and woken
// when it rests), the client's stream started, its session log watched until
// the stream is up, the connection failed or 40 s passed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ps5/ps5_discovery.h"
#include "app/state/platform_layers.h"
#include "core/base/clock.h"
#include "core/base/result.h"

namespace quorin {

using ConsoleSearch =
    std::function<std::vector<FoundConsole>(const std::optional<std::string>& host, std::chrono::milliseconds window)>;

// What a start touches besides the data folder; tests build their own.
struct StreamPlaces {
    std::filesystem::path data_folder;
    std::vector<std::filesystem::path> log_folders;  // where the client writes its session logs
    std::filesystem::path client_settings_file;      // the client's settings of the profile "velkor"
    ConsoleSearch discover;
    DisplayOpener open_display;  // empty: no window is closed or fitted
    Clock* clock = &system_clock();
};
// The console's address, or the text for the player.
Result<std::string> start_ps5_stream(const StreamPlaces& places, uint32_t resolution, uint32_t fps);

// The explanation of the first known error in a client log (ASCII case
// ignored); empty when none is known.
std::string explain_remote_play_log_error(std::string_view log);
std::string ps5_not_found_message(std::string_view detail, bool found);

// Sets key=value in the [settings] group of an INI file, keeping the rest.
std::string with_ini_setting(std::string_view ini, std::string_view key, std::string_view value);

}  // namespace quorin
