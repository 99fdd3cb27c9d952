/*
 * Strips the white space around version texts, whether from the build's QUORIN_VERSION or passed
 * in by a caller.
 */
#include "app/startup/version.h"

#include "core/base/unicode.h"

namespace quorin {

std::string trimmed_version(std::string_view raw) { return trim(raw); }

std::string product_version() { return trimmed_version(QUORIN_VERSION); }

std::string main_window_title(std::string_view version) { return "Velkor " + trimmed_version(version); }

}  // namespace quorin
