#pragma once
// JSON values (nlohmann) and the writers of the program's own number and layout form.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

using Json = nlohmann::json;                // objects keep keys in ascending byte order
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

// The nesting limit of JSON that comes from outside the program (services,
// pages, OBS, downloaded files): the settings reader's limit. Copies, dumps and
// the writers below recurse once per level; at this depth they need well under
// 1 % of a worker's stack (bench/bench_json_depth).
inline constexpr int kJsonDepthLimit = 127;

// The one way into JSON for outside text: a parse that refuses more than
// max_depth open brackets ("nesting deeper than N levels") before the value
// is built, and otherwise fails with the parser's own message.
Result<Json> parse_json_limited(std::string_view text, int max_depth = kJsonDepthLimit);
Result<OrderedJson> parse_ordered_json_limited(std::string_view text, int max_depth = kJsonDepthLimit);

// Shortest round-trip digits; "1.0" for integer values, "1e-6" / "1e+16" outside
// exponents -5..15, "null" for NaN and infinities.
std::string format_double(double v);
void append_double(std::string& out, double v);

// A JSON string literal: quote, backslash and control characters escaped,
// everything else (non-ASCII, slash, U+007F) copied as UTF-8.
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);

// Pretty layout: two-space indent, one member per line, "\n" only, no trailing
// line feed, empty containers as "{}" / "[]". Numbers in the form above.
std::string dump_pretty(const Json& v);
std::string dump_pretty(const OrderedJson& v);
// Compact: no white space. Numbers in the form above.
std::string dump_compact(const Json& v);
std::string dump_compact(const OrderedJson& v);

}  // namespace quorin
