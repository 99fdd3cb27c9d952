#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

std::string base64_encode(std::string_view bytes);
// Strict: standard alphabet, padding required, no white space; nullopt otherwise.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quorin
