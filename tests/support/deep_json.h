#pragma once
// JSON texts nested to a given depth, for the nesting limits of outside input.
#include <string>
#include <string_view>

namespace quorin::test {

// `depth` open brackets around `inner`, arrays and objects taking turns
// ([{"k":[{"k":...}]}]), closed again.
inline std::string nested_json(int depth, std::string_view inner = "1") {
    std::string open, close;
    open.reserve(static_cast<size_t>(depth) * 5);
    for (int i = 0; i < depth; ++i) open += i % 2 == 0 ? "[" : "{\"k\":";
    for (int i = depth - 1; i >= 0; --i) close += i % 2 == 0 ? "]" : "}";
    return open + std::string(inner) + close;
}

}  // namespace quorin::test
