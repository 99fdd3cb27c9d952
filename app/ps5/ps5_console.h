#pragma once
// The paired console of remote play, velkor-ps5.json in the data folder: a
// JSON object of seven texts in this order.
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
    std::string regist_key_hex;
    std::string morning;
    std::string account;
};

// Seven empty texts for a missing or unreadable file; a member that is missing
// or no text stays empty.
Ps5Console load_ps5_consoles(const std::filesystem::path& data_folder);
Status save_ps5_consoles(const std::filesystem::path& data_folder, const Ps5Console& console);

}  // namespace quorin
