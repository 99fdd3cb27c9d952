/*
 * Checks how JSON values become config records: which inputs are refused and with what message,
 * what fills the gaps, and how a partial object is laid over an existing area or style. Small
 * literals go through j() into a reader, and the result is compared as a value or, through
 * error_of(), as text. One test sends a profile through the writer's value form and back, so
 * reader and writer have to change together.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include <cmath>

#include "core/config/builtin.h"
#include "core/config/value_reader.h"
#include "core/config/writer.h"

namespace quorin {
namespace {

Json j(const char* text) { return Json::parse(text); }

// When a reader unexpectedly succeeds, the check fails the test and an empty string comes back, so
// error() is only asked of a failed result.
template <class R>
std::string error_of(Result<R> r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error();
}

TEST(ValueReaders, FailureMessagesTable) {
    // Messages are compared in full, so wording and number format are fixed here. A record may
    // also be an array filled by position: [1] fails on a profile's first member, the id. 16.0 is
    // refused for u64 although it is whole. In the last row both keys fill one member, hence the
    // duplicate.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {error_of(area_from_value(j(R"({"x": "a", "name": 5})"))), "invalid type: integer `5`, expected a string"},
        {error_of(area_from_value(j(R"({"style": 5})"))), "invalid type: integer `5`, expected struct Style"},
        {error_of(area_from_value(j(R"({"box_anchor": [0.5, 0.8]})"))),
         "invalid length 2, expected an array of length 3"},
        {error_of(area_from_value(j(R"({"box_anchor": [0.5, 0.8, 0.1, 0]})"))),
         "invalid length 4, expected fewer elements in array"},
        {error_of(timing_from_value(j(R"({"interval_ms": -5})"))), "invalid value: integer `-5`, expected u64"},
        {error_of(timing_from_value(j(R"({"interval_ms": 16.0})"))),
         "invalid type: floating point `16.0`, expected u64"},
        {error_of(fx_defaults_from_value(j(R"({"fade_ms": 5000000000})"))),
         "invalid value: integer `5000000000`, expected u32"},
        {error_of(fx_defaults_from_value(j("[300, 1]"))), "invalid length 2, expected fewer elements in array"},
        {error_of(profile_from_value(j(R"({"id": "x", "style": null})"))), "invalid type: null, expected struct Style"},
        {error_of(profile_opts_from_value(j(R"({"more": {"translation_cover": 1}})"))),
         "invalid type: integer `1`, expected a boolean"},
        {error_of(style_from_value(j(R"("12")"))), "invalid type: string \"12\", expected struct Style"},
        {error_of(style_from_value(j(R"({"font_size": "12"})"))), "invalid type: string \"12\", expected f64"},
        {error_of(profile_from_value(j("[1]"))), "invalid type: integer `1`, expected a string"},
        {error_of(area_from_value(j(R"({"enabled": null})"))), "invalid type: null, expected a boolean"},
        {error_of(record_from_value<Config>(j(R"({"lan_port": 70000})"))),
         "invalid value: integer `70000`, expected u16"},
        {error_of(record_from_value<Config>(j(R"({"ps5_resolution": 1, "stream_resolution": 2})"))),
         "duplicate field `ps5_resolution`"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(ValueReaders, LeftOutMembersTakeTheirDefaults) {
    EXPECT_EQ(area_from_value(j("{}")).value(), default_area());
    EXPECT_EQ(area_from_value(j("[]")).value(), default_area());
    Area named = default_area();
    named.name = "Help";
    EXPECT_EQ(area_from_value(j(R"({"name": "Help", "colour": "red"})")).value(), named);
    // Null unsets an area's optional style, while the table above shows a profile refusing null
    // for its own.
    EXPECT_FALSE(area_from_value(j(R"({"style": null})")).value().style);
    // A style given in part is completed from default_style().
    Style unbold = default_style();
    unbold.bold = false;
    EXPECT_EQ(area_from_value(j(R"({"style": {"bold": false}})")).value().style, unbold);
    EXPECT_EQ(area_from_value(j(R"({"box_anchor": [1, 2, 3]})")).value().box_anchor,
              (std::array<double, 3>{1.0, 2.0, 3.0}));
    EXPECT_EQ(timing_from_value(j("{}")).value(), Timing{});
    EXPECT_FALSE(fx_defaults_from_value(j(R"({"fade_ms": null})")).value().fade_ms);
    EXPECT_EQ(fx_defaults_from_value(j("[300]")).value().fade_ms, 300u);

    // A profile's missing members come from the built-in profile, not from empty values.
    Profile p = profile_from_value(j(R"({"id": "x", "name": "X"})")).value();
    Profile expected = builtin_gta6_profile();
    expected.id = "x";
    expected.name = "X";
    EXPECT_EQ(p, expected);
    EXPECT_EQ(profile_from_value(j(R"(["x", "X"])")).value(), expected);
}

TEST(ValueReaders, RoundTripOfTheValueForm) {
    Profile p = builtin_gta6_profile();
    // An empty fx map is left out of the written value, so an entry is added to make it take part
    // in the trip.
    p.fx["a"] = FxDefaults{7};
    p.areas[0].box_anchor = std::array<double, 3>{0.1, 0.2, 0.3};
    EXPECT_EQ(profile_from_value(profile_to_json_value(p)).value(), p);
}

TEST(AreaPatches, LayMembersOverTheArea) {
    Area a = builtin_gta6_profile().areas[0];
    Area moved = a;
    moved.x = 0.25;
    EXPECT_EQ(patch_area_with_json(a, j(R"({"x": 0.25, "colour": 1})")), moved);
    // One member of the wrong type refuses the whole patch; unknown keys, as above, are passed
    // over.
    EXPECT_FALSE(patch_area_with_json(a, j(R"({"x": "left"})")));
    // A patch has to be an object, though area_from_value accepts an array.
    EXPECT_FALSE(patch_area_with_json(a, j("[1, 2]")));
    EXPECT_EQ(patch_area_with_json(a, j("{}")), a);

    // A style is replaced whole, not merged.
    Style big = default_style();
    big.font_size = 30;
    EXPECT_EQ(patch_area_with_json(a, j(R"({"style": {"font_size": 30}})"))->style, big);

    Area broken = a;
    // NaN has no JSON form and is written as null, so such an area cannot be patched even when the
    // patch is empty.
    broken.font_scale = std::nan("");
    EXPECT_FALSE(patch_area_with_json(broken, j("{}")));

    Style s = default_style();
    Style red = s;
    red.text_color = "#ff0000";
    EXPECT_EQ(patch_style_with_json(s, j(R"({"text_color": "#ff0000"})")), red);
    EXPECT_FALSE(patch_style_with_json(s, j(R"({"bold": 1})")));
}

}  // namespace
}  // namespace quorin
