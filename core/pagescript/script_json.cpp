/*
 * Reads the text twice: the strict reader must find exactly one value filling it before the Json
 * is built, and failure in either pass gives none.
 */
#include "core/pagescript/script_json.h"

#include "core/config/json_text.h"

namespace quorin {

std::optional<Json> parse_script_json(std::string_view text) {
    try {
        JsonTextReader r(text);
        r.next("a value");
        r.skip_value();
        r.skip_ws();
        if (!r.at_end()) return std::nullopt;
    } catch (const ReadFailure&) {
        return std::nullopt;
    }
    Result<Json> v = parse_json_limited(text);
    if (!v) return std::nullopt;
    return std::move(v).value();
}

}  // namespace quorin
