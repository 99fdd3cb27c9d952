#pragma once
// Writes one piece of a Latin name in Arabic letters by its sound, for names that no
// built-in table knows.
#include <string>
#include <string_view>

namespace quorin {

// Only the ASCII letters of the piece take part; empty when it has none.
std::string transliterate_to_arabic(std::string_view piece);

}  // namespace quorin
