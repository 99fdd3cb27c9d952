/*
 * Builds the user agents, the version text and the window title, passing the version through
 * trim() so that white space around the build's value does not reach them.
 */
#include "core/base/version.h"

#include "core/base/unicode.h"

namespace quorin {

std::string velkor_user_agent() { return std::string(kVelkorUserAgentName) + "/" + product_version(); }

std::string quorin_user_agent() { return std::string(kQuorinUserAgentName) + "/" + product_version(); }

std::string trimmed_version(std::string_view raw) { return trim(raw); }

std::string product_version() { return trimmed_version(kProductVersion); }

std::string main_window_title(std::string_view version) { return "Velkor " + trimmed_version(version); }

}  // namespace quorin
