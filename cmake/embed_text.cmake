# Script mode: writes OUT, a C++ file whose FUNCTION returns the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT}.tmp
"// Generated from ${IN}; edit that file, not this one.
#include <string_view>

namespace quorin {
namespace {
const char bytes[] = {
${bytes}'\\0'};
}  // namespace

std::string_view ${FUNCTION}() { return std::string_view(bytes, ${size}); }

}  // namespace quorin
")
file(RENAME ${OUT}.tmp ${OUT})
