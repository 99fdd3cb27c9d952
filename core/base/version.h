#pragma once
// The product version: the window title, the pages, the user agents of the
// maker's services and every version comparison use this one constant. Its
// value is the project VERSION in CMakeLists.txt.
#include <string>
#include <string_view>

namespace quorin {

inline constexpr std::string_view kProductVersion = QUORIN_VERSION;

// The user agents the maker's services know this program by.
inline constexpr std::string_view kVelkorUserAgentName = "velkor-pc";
inline constexpr std::string_view kQuorinUserAgentName = "quorin-app";
// "velkor-pc/<version>" (updater, account sign-in) and "quorin-app/<version>" (sync).
std::string velkor_user_agent();
std::string quorin_user_agent();

// The version text of this build with the white space at both ends removed.
std::string product_version();
std::string trimmed_version(std::string_view raw);
// "Velkor <version>".
std::string main_window_title(std::string_view version);

}  // namespace quorin
