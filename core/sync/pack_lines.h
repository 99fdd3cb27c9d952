#pragma once
// The lines of a translation pack as memory entries, and the numbered
// placeholders of server texts ("[1]" -> "{1}").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/memory/entry.h"

namespace quorin {

// Every "[" directly followed by ASCII digits and "]" becomes "{digits}"; all else is copied.
std::string placeholders_to_braces(std::string_view text);

// [English, translation, ...] -> {memory key, translation, "reviewed"}; none for
// another shape, an empty key or a translation of white space only.
std::optional<Entry> pack_line_entry(const Json& line);

// The entries of a pack document's "lines", in order; none when the bytes are
// not a JSON object with a "lines" array.
std::optional<std::vector<Entry>> lines_of_pack_json(std::string_view bytes);

}  // namespace quorin
