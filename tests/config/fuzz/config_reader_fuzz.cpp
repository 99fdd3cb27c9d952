// libFuzzer target over the settings text reader. Build with clang, the library
// instrumented too:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
//     -DQUORIN_FUZZ=ON -DQUORIN_TESTS=ON -DQUORIN_BENCH=OFF \
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined
//   ninja -C build-fuzz fuzz_config_reader
//   build-fuzz/tests/config/fuzz_config_reader -max_total_time=120 tests/config/golden
// Every input must give a record or one error, and a record must write and
// read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/reader.h"
#include "core/config/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quorin::ReadResult<quorin::Config> r = quorin::read_config_json(text);
    if (!r.ok()) {
        if (r.error().line == 0 || r.error().column > size || r.error().message.empty()) std::abort();
        return 0;
    }
    quorin::ReadResult<quorin::Config> again = quorin::read_config_json(quorin::write_config_json(r.value()));
    if (!again.ok() || !(again.value() == r.value())) std::abort();
    return 0;
}
