// The one way into outside JSON: any text parses within the nesting limit or
// fails with a text, and what parses writes and reads back the same.
#include "core/base/json.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    Result<Json> value = parse_json_limited(text);
    Result<OrderedJson> ordered = parse_ordered_json_limited(text);
    fuzz::require(value.ok() == ordered.ok(), "both forms agree on what parses");
    if (!value) {
        fuzz::require(!value.error().empty(), "a failure has a text");
        return 0;
    }
    const Json copy = *value;
    for (const std::string& written : {dump_compact(copy), dump_pretty(copy), copy.dump()}) {
        Result<Json> back = parse_json_limited(written);
        fuzz::require(back.ok() && *back == copy, "the written form reads back the same");
    }
    Result<OrderedJson> back = parse_ordered_json_limited(dump_compact(*ordered));
    fuzz::require(back.ok() && *back == *ordered, "the ordered form keeps its order");
    return 0;
}
