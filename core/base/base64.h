#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

std::string base64_encode(std::string_view bytes);
// Strict: standard alphabet, canonical padding (required where the length
// needs it, none elsewhere), no white space, unused trailing bits zero.
// The error names what was wrong and where.
Result<std::string> base64_decode_checked(std::string_view text);
// The same, nullopt on any error.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quorin
