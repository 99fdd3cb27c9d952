#pragma once
// JSON values (nlohmann) and the writers of the program's own number and layout form.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorin {

using Json = nlohmann::json;                // objects keep keys in ascending byte order
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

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
