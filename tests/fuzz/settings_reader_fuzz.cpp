// The settings file reader and the pages' settings argument: any text gives a
// record or an error, and a record writes and reads back the same.
#include "core/config/bridge_reader.h"
#include "core/config/reader.h"
#include "core/config/writer.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    ReadResult<Config> read = read_config_json(text);
    if (read) {
        ReadResult<Config> again = read_config_json(write_config_json(read.value()));
        fuzz::require(again.ok() && again.value() == read.value(), "a read record writes and reads back the same");
        std::string sent;
        serialize_config(read.value(), sent);
        fuzz::require(parse_json_limited(sent).ok(), "the pages' form is JSON");
    } else {
        fuzz::require(!read.error().message.empty(), "a failure has a text");
    }
    if (Result<Json> parsed = parse_json_limited(text)) {
        const Json args = {{"config", std::move(parsed).value()}};
        (void)deserialize_config_arg("save_config", "config", ArgPayload::of(args));
    }
    return 0;
}
