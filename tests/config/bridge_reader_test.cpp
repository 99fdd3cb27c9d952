// The settings argument of `save_config` and the preview area of
// `save_preview`, as the pages send them: what is taken, and the failure texts
// that the pages show word for word.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/config/printers.h"
#include "core/config/bridge_reader.h"
#include "core/config/builtin.h"
#include "core/config/writer.h"
#include "tests/config/record_docs.h"

namespace quorin {
namespace {

// The pages show the whole message, so the tests compare prefix and reader's text together. The
// command and argument names in it must match those passed in read_args.
const std::string kPrefix = "invalid args `config` for command `save_config`: ";

// Takes the complete argument object as text. It is parsed to a Json value before the reader sees
// it, so the case must be well-formed JSON, or the parse throws instead of giving a Result. A name
// repeated in the text has also been reduced to one entry by then, which is why these tests do not
// expect the duplicate errors that the settings text gives.
Result<Config> read_args(const std::string& args_text) {
    const Json args = Json::parse(args_text);
    return deserialize_config_arg("save_config", "config", ArgPayload::of(args));
}

// Returns the message of a read that must fail. If the text is accepted after all, the empty
// string returned cannot equal a prefixed message, so the caller's comparison fails too and names
// the case.
std::string failure(const std::string& args_text) {
    Result<Config> r = read_args(args_text);
    EXPECT_FALSE(r.ok()) << args_text;
    return r.ok() ? std::string() : r.error();
}

// The counterpart of failure(). On an unexpected error it reports the text and returns a default
// Config, so the remaining checks of the test still run.
Config accepted(const std::string& args_text) {
    Result<Config> r = read_args(args_text);
    EXPECT_TRUE(r.ok()) << args_text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r).value() : Config{};
}

// Positions 0 .. n-1 at their left-out values, then the elements of `tail`.
std::string array_args(size_t n, const std::string& tail) {
    // Builds the whole argument text. array_args(65, "[720, 1080]") gives 65 left-out values, then
    // 720 at position 65 and 1080 at 66, 67 elements in all. `tail` must be a JSON list, because
    // its elements are appended one by one. n may go up to the number of position keys; with 91,
    // the tail starts just past the last one.
    const Json left = config_to_json_value(test::config_left_out());
    Json a = Json::array();
    for (size_t i = 0; i < n; ++i) a.push_back(left.at(test::kPositionKeys[i]));
    for (const Json& e : Json::parse(tail)) a.push_back(e);
    return dump_compact(Json{{"config", a}});
}

struct TextCase {
    std::string args;
    std::string inner;  // the reader's error, after the common prefix
};

TEST(ConfigArgument, FailureTextsOfTheObjectForm) {
    // An argument list such as [{}] has no keys, so it is reported like a missing one. The first
    // of two bad keys in the text need not be the one reported: with window_title and area_fx both
    // 5, the error is about the map, that is area_fx. ps5_resolution and stream_resolution are two
    // names of one field, so giving both is a duplicate, reported under the first name.
    // 18446744073709551616 is one past the largest u64; it no longer parses as an integer and so
    // gives a type error, where 65536 for a u16 gives a value error.
    const std::vector<TextCase> cases = {
        {"{}", "command save_config missing required key config"},
        {"{\"Config\": {}}", "command save_config missing required key config"},
        {"[{}]", "command save_config missing required key config"},
        {"{\"config\": null}", "invalid type: null, expected struct Config"},
        {"{\"config\": true}", "invalid type: boolean `true`, expected struct Config"},
        {"{\"config\": -5}", "invalid type: integer `-5`, expected struct Config"},
        {"{\"config\": 2.5}", "invalid type: floating point `2.5`, expected struct Config"},
        {"{\"config\": \"a \\\"b\\\" \\\\ \\n\"}", "invalid type: string \"a \\\"b\\\" \\\\ \\n\", expected struct Config"},
        {"{\"config\": {\"ps5_resolution\": 720, \"stream_resolution\": 1080}}", "duplicate field `ps5_resolution`"},
        {"{\"config\": {\"lan_port\": 65536}}", "invalid value: integer `65536`, expected u16"},
        {"{\"config\": {\"lan_port\": -1}}", "invalid value: integer `-1`, expected u16"},
        {"{\"config\": {\"interval_ms\": 16.5}}", "invalid type: floating point `16.5`, expected u64"},
        {"{\"config\": {\"preview_fps\": 60.0}}", "invalid type: floating point `60.0`, expected u32"},
        {"{\"config\": {\"profile_rev\": 1e20}}", "invalid type: floating point `1e20`, expected u64"},
        {"{\"config\": {\"profile_rev\": -10000000000000000000}}", "invalid type: floating point `-1e19`, expected u64"},
        {"{\"config\": {\"profile_rev\": 18446744073709551616}}",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"{\"config\": {\"window_title\": null}}", "invalid type: null, expected a string"},
        {"{\"config\": {\"card_sound\": \"true\"}}", "invalid type: string \"true\", expected a boolean"},
        {"{\"config\": {\"timing_custom\": 0}}", "invalid type: integer `0`, expected a boolean"},
        {"{\"config\": {\"source_crop\": [0, 0, 1]}}", "invalid length 3, expected an array of length 4"},
        {"{\"config\": {\"source_crop\": [0, 0, 1, 1, 1]}}", "invalid length 5, expected fewer elements in array"},
        {"{\"config\": {\"overlay_crop\": [0, \"a\", 1, 1]}}", "invalid type: string \"a\", expected f64"},
        {"{\"config\": {\"overlay_crop\": {}}}", "invalid type: map, expected an array of length 4"},
        {"{\"config\": {\"style\": \"big\"}}", "invalid type: string \"big\", expected struct Style"},
        {"{\"config\": {\"area_fx\": []}}", "invalid type: sequence, expected a map"},
        {"{\"config\": {\"areas\": {}}}", "invalid type: map, expected a sequence"},
        {"{\"config\": {\"window_title\": 5, \"area_fx\": 5}}", "invalid type: integer `5`, expected a map"},
        {"{\"config\": {\"game_profiles\": {\"gta6\": 1}}}", "invalid type: integer `1`, expected a string"},
        {"{\"config\": {\"layout_versions\": {\"a\": -1}}}", "invalid value: integer `-1`, expected u32"},
        {"{\"config\": {\"server_games\": [false]}}", "invalid type: boolean `false`, expected a string"},
        {"{\"config\": {\"profile_opts\": null}}", "invalid type: null, expected struct ProfileOpts"},
        {"{\"config\": {\"velkor_look\": 5}}", "invalid type: integer `5`, expected struct VelkorLook"},
        {"{\"config\": {\"velkor_look\": {\"size\": null}}}", "invalid type: null, expected a string"},
        {"{\"config\": {\"shown\": {\"gta6\": true}}}", "invalid type: boolean `true`, expected struct Shown"},
        {"{\"config\": {\"shown\": {\"gta6\": {\"areas\": {\"a\": \"x\"}}}}}",
         "invalid type: string \"x\", expected a boolean"},
        {"{\"config\": {\"profiles\": [[]], \"builtins\": [5]}}", "invalid type: integer `5`, expected struct Profile"},
        {"{\"config\": {\"areas\": [{}, null]}}", "invalid type: null, expected struct Area"},
        {"{\"config\": {\"area_fx\": {\"a\": \"on\"}}}", "invalid type: string \"on\", expected struct AreaFx"},
        {"{\"config\": {\"fx_defaults\": {\"a\": 300}}}", "invalid type: integer `300`, expected struct FxDefaults"},
        {"{\"config\": {\"profiles\": [{\"timing\": \"fast\"}]}}", "invalid type: string \"fast\", expected struct Timing"},
        // One bad area deep inside a profile refuses the whole record.
        {"{\"config\": {\"profiles\": [{\"id\": \"p\"}, [\"q\", \"Q\", \"gta6\", [{}, [\"a\", \"A\", 1]]]]}}",
         "invalid type: integer `1`, expected a boolean"},
    };
    // Whole messages are compared, so a change in quoting, number format or wording shows here
    // before it reaches the pages.
    for (const TextCase& c : cases) EXPECT_EQ(failure(c.args), kPrefix + c.inner) << c.args;

    // A call may also carry raw bytes, which have no keys to look in. That case has its own
    // message behind the same prefix.
    Result<Config> bytes = deserialize_config_arg("save_config", "config", ArgPayload::bytes());
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), kPrefix + "command save_config expected a value for key config but the IPC call used a "
                                       "bytes payload");
}

TEST(ConfigArgument, FailureTextsOfTheArrayForm) {
    // Unlike the settings text, where one element too many is a trailing element, a parsed array
    // has a known length, so the message gives it: 91 positions and one more make 92. Null is
    // refused even there. In the last row the elements at 5 and 10 are both wrong, and 5 is the
    // one reported.
    const std::vector<TextCase> cases = {
        {array_args(91, "[null]"), "invalid length 92, expected fewer elements in array"},
        {array_args(3, "[\"x\"]") , "invalid type: string \"x\", expected an array of length 4"},
        {array_args(0, "[null]"), "invalid type: null, expected a string"},
        {array_args(14, "[65536]"), "invalid value: integer `65536`, expected u16"},
        {array_args(14, "[-1]"), "invalid value: integer `-1`, expected u16"},
        {array_args(14, "[8791.0]"), "invalid type: floating point `8791.0`, expected u16"},
        {array_args(22, "[null]"), "invalid type: null, expected a boolean"},
        {array_args(47, "[[]]"), "invalid type: sequence, expected a map"},
        {array_args(50, "[{}]"), "invalid type: map, expected a sequence"},
        {array_args(88, "[\"big\"]"), "invalid type: string \"big\", expected struct Style"},
        {array_args(86, "[5]"), "invalid type: integer `5`, expected struct ProfileOpts"},
        {array_args(23, "[true]"), "invalid type: boolean `true`, expected struct VelkorLook"},
        // The lowest refused position is the one reported.
        {array_args(5, "[1, \"a\", \"b\", \"c\", \"d\", 2]"), "invalid type: integer `1`, expected a boolean"},
    };
    // The array texts hold many left-out values, so only the first 80 characters go into the
    // failure output.
    for (const TextCase& c : cases) EXPECT_EQ(failure(c.args), kPrefix + c.inner) << c.args.substr(0, 80);
    // Positions are read before the length is looked at.
    std::string long_and_bad = array_args(3, "[\"x\"]");
    // The argument starts with four elements, the bad one at index 3, and is padded with nulls to
    // 92, one more than there are positions. Both errors are now present, which shows which of
    // them wins.
    Json a = Json::parse(long_and_bad).at("config");
    while (a.size() < 92) a.push_back(nullptr);
    EXPECT_EQ(failure(dump_compact(Json{{"config", a}})),
              kPrefix + "invalid type: string \"x\", expected an array of length 4");
}

TEST(ConfigArgument, FailureTextsOfNestedRecords) {
    // The same rules apply inside records at depth. Fourteen elements are one too many for a
    // style, nine for a profile, six for a look and three for a Shown. box_anchor has separate
    // texts for too short and too long. In the area with a bad x and a bad name, the error is
    // about the name, although x is written first. Optional numbers stay strict about kind: 500.0
    // is no u32.
    const std::vector<TextCase> cases = {
        {"{\"config\": {\"style\": [\"a\", 1, true, \"b\", \"c\", 1, \"d\", 1, true, 1, 1, 1, true, null]}}",
         "invalid length 14, expected fewer elements in array"},
        {"{\"config\": {\"style\": {\"font_size\": \"30\"}}}", "invalid type: string \"30\", expected f64"},
        {"{\"config\": {\"style\": {\"font_size\": null}}}", "invalid type: null, expected f64"},
        {"{\"config\": {\"area_fx\": {\"a\": [false, true, 500.0]}}}",
         "invalid type: floating point `500.0`, expected u32"},
        {"{\"config\": {\"area_fx\": {\"a\": {\"fade_ms\": -1}}}}", "invalid value: integer `-1`, expected u32"},
        {"{\"config\": {\"area_fx\": {\"a\": {\"fade_ms\": 1.5}}}}", "invalid type: floating point `1.5`, expected u32"},
        {"{\"config\": {\"fx_defaults\": {\"a\": [4294967296]}}}", "invalid value: integer `4294967296`, expected u32"},
        {"{\"config\": {\"fx_defaults\": {\"a\": [1, 2]}}}", "invalid length 2, expected fewer elements in array"},
        {"{\"config\": {\"profiles\": [{\"timing\": [16, -1]}]}}", "invalid value: integer `-1`, expected u64"},
        {"{\"config\": {\"profiles\": [{\"timing\": {\"interval_ms\": 16.0}}]}}",
         "invalid type: floating point `16.0`, expected u64"},
        {"{\"config\": {\"profiles\": [{\"style\": null}]}}", "invalid type: null, expected struct Style"},
        {"{\"config\": {\"profiles\": [{\"pages\": [\"Cairo\"]}]}}", "invalid type: string \"Cairo\", expected a map"},
        {"{\"config\": {\"profiles\": [{\"fx\": []}]}}", "invalid type: sequence, expected a map"},
        {"{\"config\": {\"profiles\": [[\"a\", \"b\", \"c\", [], {}, {}, {}, {}, 1]]}}",
         "invalid length 9, expected fewer elements in array"},
        {"{\"config\": {\"areas\": [{\"box_anchor\": [1, 2]}]}}", "invalid length 2, expected an array of length 3"},
        {"{\"config\": {\"areas\": [{\"box_anchor\": [1, 2, 3, 4]}]}}",
         "invalid length 4, expected fewer elements in array"},
        {"{\"config\": {\"areas\": [{\"box_anchor\": [1, null, 3]}]}}", "invalid type: null, expected f64"},
        {"{\"config\": {\"areas\": [{\"x\": \"left\", \"name\": 5}]}}", "invalid type: integer `5`, expected a string"},
        {"{\"config\": {\"areas\": [{\"style\": 5}]}}", "invalid type: integer `5`, expected struct Style"},
        {"{\"config\": {\"velkor_look\": [\"l\", \"a\", \"b\", \"c\", \"d\", \"e\"]}}",
         "invalid length 6, expected fewer elements in array"},
        {"{\"config\": {\"shown\": {\"p\": [{}, {}, {}]}}}", "invalid length 3, expected fewer elements in array"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(failure(c.args), kPrefix + c.inner) << c.args;
}

TEST(ConfigArgument, WhatTheObjectFormTakes) {
    // An empty object: the defaults, but six keys at the empty value of their kind.
    Config c = accepted("{\"config\": {}}");
    // config_left_out() is the shared reference for missing keys, and the empty array in the next
    // test must give the same record.
    EXPECT_EQ(c, test::config_left_out());
    EXPECT_FALSE(c.timing_custom);
    EXPECT_EQ(c.defaults_version, 0u);

    // The second name on its own is accepted and fills ps5_resolution; only both together are
    // refused.
    EXPECT_EQ(accepted("{\"config\": {\"stream_resolution\": 1080}}").ps5_resolution, 1080u);
    // The largest value of a u16; one more is refused in the failure table.
    EXPECT_EQ(accepted("{\"config\": {\"lan_port\": 65535}}").lan_port, 65535);
    // Skipped whatever they hold: keys of no field, `fx_view`, other spellings.
    c = accepted("{\"config\": {\"fx_view\": {\"a\": {}}, \"zz\": [{\"a\": null}], \"Theme\": 1, \"theme \": 2}}");
    // The skipped values are of kinds that the real keys would refuse, such as a number under
    // "Theme". Equality with the left-out record shows that they were neither stored nor checked.
    EXPECT_EQ(c, test::config_left_out());
    // A key written twice in the page's text: the last one.
    EXPECT_EQ(accepted("{\"config\": {\"theme\": \"a\", \"theme\": \"light\"}}").theme, "light");
    // These three settings may be none, so null is taken for each. A plain string such as
    // window_title refuses null.
    c = accepted("{\"config\": {\"timing_custom\": null, \"velkor_look\": null, \"phone_bubble\": null}}");
    EXPECT_FALSE(c.timing_custom);
    EXPECT_FALSE(c.velkor_look);
    EXPECT_FALSE(c.phone_bubble);
    // Crops of integers and of negative numbers: range checks come with normalisation.
    c = accepted("{\"config\": {\"source_crop\": [0, 0, 1, 1], \"overlay_crop\": [-0.5, 0.1, 2, 0.3]}}");
    EXPECT_EQ(c.source_crop, (Crop{0.0, 0.0, 1.0, 1.0}));
    // -0.5 and 2 lie outside a picture's 0 to 1 and are kept as they are. Code that takes a Config
    // straight from this reader cannot rely on crops being in range.
    EXPECT_EQ(c.overlay_crop, (Crop{-0.5, 0.1, 2.0, 0.3}));
    // "-0" and integers of a value built in memory are integers like any other.
    EXPECT_EQ(accepted("{\"config\": {\"capture_fps\": -0}}").capture_fps, 0u);
    // JSON text has no spelling for NaN, so the value has to be built in memory. It counts as
    // floating point and fails by type, like 60.0 does.
    const Json not_finite = {{"config", {{"capture_fps", std::nan("")}}}};
    EXPECT_EQ(deserialize_config_arg("save_config", "config", ArgPayload::of(not_finite)).error(),
              kPrefix + "invalid type: floating point `NaN`, expected u32");
    // The numbers are made from signed C++ integers instead of being parsed from text. The
    // unsigned fields must accept them as long as the value fits.
    const Json built = {{"config", {{"capture_fps", 30}, {"lan_port", static_cast<int64_t>(9000)}}}};
    Result<Config> from_ints = deserialize_config_arg("save_config", "config", ArgPayload::of(built));
    ASSERT_TRUE(from_ints.ok()) << from_ints.error();
    EXPECT_EQ(from_ints.value().capture_fps, 30u);
    EXPECT_EQ(from_ints.value().lan_port, 9000);
}

TEST(ConfigArgument, WhatTheArrayFormTakes) {
    EXPECT_EQ(accepted("{\"config\": []}"), test::config_left_out());
    // 67 elements: the last is the Xbox resolution; no position stands for the second name.
    Config c = accepted(array_args(65, "[720, 1080]"));
    EXPECT_EQ(c.ps5_resolution, 720u);
    EXPECT_EQ(c.xbox_resolution, 1080u);
    // The array ended before this key, so it is left out, as is the defaults version below.
    EXPECT_FALSE(c.stream_fast_recovery);
    EXPECT_EQ(c.defaults_version, 0u);
    // Each of these positions holds a setting that may be none, so null is a valid element there.
    // Null at 0, 22 or 88 is an error.
    for (size_t at : {1, 3, 23, 35, 40}) EXPECT_TRUE(read_args(array_args(at, "[null]")).ok()) << at;
    EXPECT_EQ(accepted(array_args(14, "[65535]")).lan_port, 65535);
    // The style in either form.
    EXPECT_EQ(accepted(array_args(88, "[{\"font_size\": 30}]")).style.font_size, 30.0);
    // The outer brackets are the list that array_args spreads; the inner ones are the style
    // itself. Position 88 thus receives ["Cairo", 30].
    EXPECT_EQ(accepted(array_args(88, "[[\"Cairo\", 30]]")).style.font_family, "Cairo");
}

TEST(ConfigArgument, WhatNestedRecordsTake) {
    // The lambdas in this test wrap a fragment in a complete argument and return the record read
    // from it. Their plain auto return type makes a copy, which is needed: the Config from
    // accepted() is a temporary and is gone when the lambda returns.
    auto style = [](const char* v) { return accepted(std::string("{\"config\": {\"style\": ") + v + "}}").style; };
    EXPECT_EQ(style("[]"), default_style());
    Style s = style("[\"Noto\", 30]");
    EXPECT_EQ(s.font_family, "Noto");
    EXPECT_EQ(s.font_size, 30.0);
    // Neither "Bold" nor "fontSize" is a key of the style, so both are skipped and the default
    // style remains.
    EXPECT_EQ(style("{\"Bold\": false, \"fontSize\": 3}"), default_style());

    auto fx = [](const char* v) {
        return accepted(std::string("{\"config\": {\"area_fx\": {\"a\": ") + v + "}}}").area_fx.at("a");
    };
    EXPECT_EQ(fx("[]"), AreaFx{});
    EXPECT_EQ(fx("[false, true, 500]").fade_ms, 500u);
    // The nulls keep the third and fourth places, so that false lands on the fifth member.
    // stack_up stays none, while ride holds a real false.
    AreaFx ridden = fx("[true, true, null, null, false]");
    EXPECT_FALSE(ridden.stack_up);
    EXPECT_EQ(ridden.ride, false);
    EXPECT_EQ(fx("{\"fade_ms\": 2500}").fade_ms, 2500u);
    // Null gives none, not 0; the check is on the optional and not on the number in it.
    EXPECT_FALSE(fx("{\"fade_ms\": null}").fade_ms);

    auto profile = [](const char* v) {
        return accepted(std::string("{\"config\": {\"profiles\": [") + v + "]}}").profiles.at(0);
    };
    // As in the settings text, what a profile leaves out comes from the built-in one, so the
    // expected value is that profile under another id and name.
    Profile expected = builtin_gta6_profile();
    expected.id = "a";
    expected.name = "A";
    EXPECT_EQ(profile("[\"a\", \"A\"]"), expected);
    Profile bare = profile("{\"id\": \"x\", \"areas\": []}");
    // The empty list is kept, yet name and game, which were not given, still come from the
    // built-in profile. An empty list of areas does not make the rest of the profile empty.
    EXPECT_TRUE(bare.areas.empty());
    EXPECT_EQ(bare.name, "Grand Theft Auto VI");
    EXPECT_EQ(bare.game, "gta6");
    EXPECT_EQ(profile("{}"), builtin_gta6_profile());
    // Members of the timing that are not given are 0, in either form.
    EXPECT_EQ(profile("{\"timing\": [16]}").timing, (Timing{16, 0, 0}));
    EXPECT_EQ(profile("{\"timing\": {\"interval_ms\": 16}}").timing, (Timing{16, 0, 0}));
    // Forms mixed at any depth: an object area in an array profile with an array style.
    Profile mixed = profile("[\"m\", \"M\", \"gta6\", [{\"id\": \"s\", \"style\": [\"Cairo\"]}]]");
    // Must hold before areas[0] is touched. The reader picks the form anew at each level, so the
    // style inside the object area may be an array again.
    ASSERT_EQ(mixed.areas.size(), 1u);
    EXPECT_EQ(mixed.areas[0].style->font_family, "Cairo");

    auto area = [](const char* v) {
        return accepted(std::string("{\"config\": {\"areas\": [") + v + "]}}").areas.at(0);
    };
    EXPECT_EQ(area("{}"), default_area());
    EXPECT_EQ(area("{\"box_anchor\": [1, 2, 3]}").box_anchor, (std::array<double, 3>{1.0, 2.0, 3.0}));
    // EXPECT_FALSE looks at whether an anchor is present, so it passes for none only, not for an
    // anchor of zeros.
    EXPECT_FALSE(area("{\"box_anchor\": null, \"style\": null}").box_anchor);
    EXPECT_EQ(area("{\"X\": 0.5}").x, default_area().x);

    // Both records come from one argument: an object for `shown`, an array for the look. ["xl"]
    // fills the first text, the size, and leaves the other four empty.
    Config c = accepted("{\"config\": {\"shown\": {\"p\": {\"areas\": {\"s\": false}}}, \"velkor_look\": [\"xl\"]}}");
    EXPECT_EQ(c.shown.at("p"), (Shown{{{"s", false}}, {}}));
    EXPECT_EQ(c.velkor_look, (VelkorLook{"xl", "", "", "", ""}));
}

// This record has no defaults. Where a Config takes a short array or a missing key, a preview area
// with fewer than five numbers is an error.
TEST(PreviewAreaArgument, BothFormsAndEveryMemberRequired) {
    const std::string prefix = "invalid args `area` for command `save_preview`: ";
    auto read = [](const char* args) {
        const Json j = Json::parse(args);
        return deserialize_preview_area_arg("save_preview", "area", ArgPayload::of(j));
    };
    // The elements are read first: [1, "2"] is short as well, but the bad second element is what
    // gets reported. When y and page_w are both missing, y is named, the earlier of the two. An
    // unknown key is no error, as the last check of the test shows with `zoom`.
    const std::vector<TextCase> refused = {
        {"{\"area\": [0.1, 0.2, 0.3, 0.4]}", "invalid length 4, expected struct Area with 5 elements"},
        {"{\"area\": []}", "invalid length 0, expected struct Area with 5 elements"},
        {"{\"area\": [1, 2, 3, 4, 5, 6]}", "invalid length 6, expected fewer elements in array"},
        {"{\"area\": [1, \"2\"]}", "invalid type: string \"2\", expected f64"},
        {"{\"area\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}}", "missing field `page_w`"},
        {"{\"area\": {\"x\": 1, \"w\": 3, \"h\": 4}}", "missing field `y`"},
        {"{\"area\": {\"x\": null, \"y\": 2, \"w\": 3, \"h\": 4, \"page_w\": 5}}", "invalid type: null, expected f64"},
        {"{\"area\": 5}", "invalid type: integer `5`, expected struct PreviewArea"},
        {"{}", "command save_preview missing required key area"},
    };
    for (const TextCase& c : refused) {
        Result<PreviewArea> r = read(c.args.c_str());
        // Stops before error() is asked of a result that has none.
        ASSERT_FALSE(r.ok()) << c.args;
        EXPECT_EQ(r.error(), prefix + c.inner) << c.args;
    }
    // Five different numbers, so that two swapped members would not compare equal. The object
    // below lists its keys in reverse and mixes 4.0 with integers, and must still give the same
    // area.
    const PreviewArea whole{1.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_EQ(read("{\"area\": [1, 2, 3, 4, 5]}").value(), whole);
    EXPECT_EQ(read("{\"area\": {\"page_w\": 5, \"h\": 4.0, \"w\": 3, \"y\": 2, \"x\": 1, \"zoom\": 9}}").value(), whole);
}

}  // namespace
}  // namespace quorin
