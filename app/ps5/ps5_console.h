#pragma once
// The paired console of remote play, velkor-ps5.json in the data folder: a
// JSON object of seven texts in this order, the two keys sealed.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

inline constexpr std::string_view kPs5ConsoleFileName = "velkor-ps5.json";

struct Ps5Console {
    std::string host;
    std::string nickname;
    std::string mac;
    std::string online_id;
    std::string regist_key_hex;  // secret
    std::string morning;         // secret
    std::string account;

    bool paired() const { return !regist_key_hex.empty(); }
    bool operator==(const Ps5Console&) const = default;
};

// Seven empty texts for a missing or unreadable file: not JSON (or nested too
// deep), not an object, one of the seven members twice or not a text. Other
// members are ignored. A key that does not open as a sealed value is taken as
// it stands (older files hold them plain).
Ps5Console load_ps5_consoles(const std::filesystem::path& data_folder);
// Through the atomic write, the keys sealed; fails with the file system's text.
Status save_ps5_consoles(const std::filesystem::path& data_folder, const Ps5Console& console);
// Removes the file; a missing file or a failed removal is ignored.
void forget_ps5_console(const std::filesystem::path& data_folder);

}  // namespace quorin
