#include "core/events/event_name.h"

#include "core/base/unicode.h"

namespace quorin {

Status check_event_name(std::string_view name) {
    // Broken UTF-8 decodes to U+FFFD, which is neither letter nor digit.
    for (char32_t c : to_u32(name)) {
        if (c == U'-' || c == U'/' || c == U':' || c == U'_' || is_alphanumeric(c)) continue;
        return make_error("illegal event name \"" + std::string(name) + "\"");
    }
    return {};
}

}  // namespace quorin
