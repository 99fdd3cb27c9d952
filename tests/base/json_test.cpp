/*
 * Checks the JSON layer from single numbers and strings up to whole documents: how values are
 * written, how compact and indented output is laid out, and how parsing stops at a nesting limit.
 * Written forms are compared exactly, so a change in number form, escaping or key order shows up
 * here. The parsing tests dump what they parsed and compare it with the source text, which ties
 * reader and writer together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/json.h"
#include "tests/support/deep_json.h"

namespace quorin {
namespace {

TEST(FormatDouble, WrittenForms) {
    // In these cases fixed notation reaches from 0.00001 up to 1e15, and exponents take over at
    // 0.000001 and 1e16. Whole values keep ".0", so they still read as floating point, and values
    // that JSON cannot express become null. The last two rows are the smallest and the largest
    // positive double.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1, "1.0"},
        {26, "26.0"},
        {0.65, "0.65"},
        {0.05, "0.05"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.00000015, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1.5e300, "1.5e+300"},
        {-1e-7, "-1e-7"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_double(c.v), c.text) << c.v;
}

TEST(FormatDouble, ReadsBackToTheSameValue) {
    // The xorshift steps need a nonzero start, since zero would map to itself for good.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        double v;
        // Copying raw bits reaches extreme exponents and subnormals, which random decimal values
        // would hardly hit.
        std::memcpy(&v, &x, sizeof v);
        // Infinities and NaN are written as null and so cannot be read back.
        if (!std::isfinite(v)) continue;
        std::string s = format_double(v);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    }
}

TEST(JsonString, Escapes) {
    EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json_string("\b\t\n\f\r"), R"("\b\t\n\f\r")");
    EXPECT_EQ(json_string(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
    // The slash and byte 0x7f pass through unescaped, unlike the control bytes below 0x20 above.
    EXPECT_EQ(json_string("/\x7f"), "\"/\x7f\"");
    EXPECT_EQ(json_string("پیام"), "\"پیام\"");
}

TEST(DumpPretty, Layout) {
    OrderedJson j;
    // The keys are out of alphabetical order on purpose: the output must follow insertion.
    j["b"] = 1;
    j["a"] = OrderedJson::array({1.0, "x"});
    j["e"] = OrderedJson::object();
    j["f"] = OrderedJson::array();
    j["n"] = nullptr;
    EXPECT_EQ(dump_pretty(j), "{\n  \"b\": 1,\n  \"a\": [\n    1.0,\n    \"x\"\n  ],\n  \"e\": {},\n  \"f\": [],\n  \"n\": null\n}");
    EXPECT_EQ(dump_compact(j), R"({"b":1,"a":[1.0,"x"],"e":{},"f":[],"n":null})");
    // Plain Json objects print their keys in byte order.
    Json k = {{"z", 1}, {"ab", 2}, {"a", 3}};
    EXPECT_EQ(dump_compact(k), R"({"a":3,"ab":2,"z":1})");
    Json nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(dump_compact(nan), "null");
}

TEST(ParseJsonLimited, NestingUpToTheLimitParsesAndPastItFails) {
    using test::nested_json;
    // A depth equal to the limit parses and one more fails: 3 of 3 passes, 4 of 3 does not, and
    // limit 0 refuses even a single level.
    struct Case {
        int depth;
        int limit;
        bool parses;
    } cases[] = {
        {0, kJsonDepthLimit, true},        {1, kJsonDepthLimit, true},      {kJsonDepthLimit, kJsonDepthLimit, true},
        {kJsonDepthLimit + 1, kJsonDepthLimit, false}, {30000, kJsonDepthLimit, false}, {3, 3, true},
        {4, 3, false},                     {1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " limit " + std::to_string(c.limit));
        const std::string text = nested_json(c.depth);
        Result<Json> plain = parse_json_limited(text, c.limit);
        Result<OrderedJson> ordered = parse_ordered_json_limited(text, c.limit);
        ASSERT_EQ(plain.ok(), c.parses);
        ASSERT_EQ(ordered.ok(), c.parses);
        if (!c.parses) {
            const std::string expected = "nesting deeper than " + std::to_string(c.limit) + " levels";
            EXPECT_EQ(plain.error(), expected);
            EXPECT_EQ(ordered.error(), expected);
            continue;
        }
        // Copies and both writers are safe at any depth the limit lets through.
        Json copy = *plain;
        EXPECT_EQ(dump_compact(copy), text);
        EXPECT_EQ(dump_compact(*ordered), text);
        // Indenting adds white space but no nesting, so the same limit must let the text through
        // again.
        EXPECT_EQ(parse_json_limited(dump_pretty(copy), c.limit).value(), copy);
    }
}

TEST(ParseJsonLimited, KeepsValuesAndNamesSyntaxErrors) {
    // Key z comes before a to show that source order survives, and 1 must not come back as 1.0.
    Result<OrderedJson> doc = parse_ordered_json_limited(R"({"z":[1,-2,3.5,"t"],"a":{"n":null,"b":true}})");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(dump_compact(*doc), R"({"z":[1,-2,3.5,"t"],"a":{"n":null,"b":true}})");

    for (const char* bad : {"", "[1,", "{\"a\" 1}", "[1] [2]", "nul", "[1]x"}) {
        Result<Json> r = parse_json_limited(bad);
        ASSERT_FALSE(r) << bad;
        // Just the phrase "parse error" is required; the position and detail may vary.
        EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
    }
    // A syntax error past the limit is a nesting error: the parse stops at the bracket.
    EXPECT_EQ(parse_json_limited("[[[x", 2).error(), "nesting deeper than 2 levels");
}

}  // namespace
}  // namespace quorin
