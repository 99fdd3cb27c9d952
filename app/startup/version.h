#pragma once
// The product version as the pages and the window title show it.
#include <string>
#include <string_view>

namespace quorin {

// The version text of this build with the white space at both ends removed.
std::string product_version();
std::string trimmed_version(std::string_view raw);
// "Velkor <version>".
std::string main_window_title(std::string_view version);

}  // namespace quorin
