#pragma once
// A call as a page sends it, over the shell's own bridge or the loopback one:
// {"cmd": name, "args": {...}, "id": any}. Page messages are outside input:
// they are read with the nesting limit of all outside JSON.
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace quorin {

inline constexpr std::string_view kMalformedCallText = "malformed call";

struct PageCall {
    std::string cmd;
    Json args = Json::object();  // an object when the message has no "args"
    Json id;                     // null when the message has none
    // Not an object with a text "cmd" (or not JSON within the limit): answered
    // with kMalformedCallText and the id when there is one.
    bool malformed = false;
};

PageCall read_page_call(std::string_view text);

}  // namespace quorin
