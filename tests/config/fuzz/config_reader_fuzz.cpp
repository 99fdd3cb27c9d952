// libFuzzer target over the settings text reader. Build with clang, the library
// instrumented too:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
//     -DQUORIN_FUZZ=ON -DQUORIN_TESTS=ON -DQUORIN_BENCH=OFF \
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined
//   ninja -C build-fuzz fuzz_config_reader
//   mkdir -p /tmp/config-corpus   # new finds go to the first folder, not to the goldens
//   build-fuzz/tests/config/fuzz_config_reader -max_total_time=120 /tmp/config-corpus tests/config/golden
// Every input must give a record or one error, and a record must write and
// read back the same. The same text parsed as the pages' JSON goes through the
// settings argument reader, which must take what the text reader took as the
// same record, and whose records must come back the same from the pages.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/bridge_reader.h"
#include "core/config/reader.h"
#include "core/config/writer.h"

namespace {

quorin::Result<quorin::Config> read_argument(const quorin::Json& config) {
    const quorin::Json args = {{"config", config}};
    return quorin::deserialize_config_arg("save_config", "config", quorin::ArgPayload::of(args));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quorin::ReadResult<quorin::Config> r = quorin::read_config_json(text);
    const quorin::Json parsed = quorin::Json::parse(text, nullptr, false);
    quorin::Result<quorin::Config> arg = parsed.is_discarded() ? quorin::Result<quorin::Config>(quorin::make_error(""))
                                                                : read_argument(parsed);
    if (arg.ok()) {
        std::string sent;
        quorin::serialize_config(arg.value(), sent);
        quorin::Result<quorin::Config> back = read_argument(quorin::Json::parse(sent, nullptr, false));
        // A record from the argument holds finite numbers only: JSON text has no others.
        if (!back.ok() || !(back.value() == arg.value())) std::abort();
    } else if (!parsed.is_discarded() && arg.error().rfind("invalid args `config` for command `save_config`: ", 0) != 0) {
        std::abort();
    }
    if (!r.ok()) {
        if (r.error().line == 0 || r.error().column > size || r.error().message.empty()) std::abort();
        return 0;
    }
    quorin::ReadResult<quorin::Config> again = quorin::read_config_json(quorin::write_config_json(r.value()));
    if (!again.ok() || !(again.value() == r.value())) std::abort();
    if (!parsed.is_discarded() && (!arg.ok() || !(arg.value() == r.value()))) std::abort();
    return 0;
}
