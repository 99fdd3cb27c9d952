/*
 * Pins down how settings text becomes records: which error comes back and where, what a left-out
 * key reads as, and how the object and array forms match. Most tests pass a literal text through
 * read_ok or error_of, which run the whole settings reader and hand back the record or the error
 * for closer checks. The nested-reader test instead gives a JsonTextReader to the reader of one
 * record type. Expected records start from the built-in defaults, so a changed default moves the
 * expectation with it, except where a test spells the value out.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include "core/config/builtin.h"
#include "core/config/fields.h"
#include "core/config/reader.h"
#include "core/config/writer.h"
#include "tests/config/record_docs.h"

namespace quorin {
namespace {

using K = ReadErrorKind;

// A text that reads without error fails the test here and gives an empty ReadError, so error() is
// not called on a good result. EXPECT is used because GoogleTest's ASSERT macros need a function
// returning void.
ReadError error_of(std::string_view text) {
    ReadResult<Config> r = read_config_json(text);
    EXPECT_FALSE(r.ok()) << text;
    return r.ok() ? ReadError{} : r.error();
}

// On failure the error text is reported and a plain Config is returned, so the caller's remaining
// checks still run.
Config read_ok(std::string_view text) {
    ReadResult<Config> r = read_config_json(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text());
    return r.ok() ? std::move(r).value() : Config{};
}

// The record a text that leaves every key out reads as.
Config all_left_out() {
    Config c = default_config();
    c.defaults_version = 0;
    c.timing_custom.reset();
    c.phone_bubble.reset();
    return c;
}

// Lines count from 1. Columns count bytes within the line, and 0 means nothing was read on it, as
// for the empty text.
struct ErrorCase {
    std::string text;
    ReadErrorKind kind;
    size_t line;
    size_t column;
};

// The column is that of the byte at which the reader gave up: the last digit of a number out of
// range, the closing quote of a repeated key, the opening bracket of a container of the wrong
// kind, or the last byte of a text that ends too soon.
TEST(ConfigReader, EveryErrorKindWithItsPosition) {
    // The settings brace is level 1, so the 127 brackets reach level 128, one too many. The error
    // falls on the last bracket, column 6 + 127 = 133.
    const std::string deep_skip = "{\"x\": " + std::string(127, '[');
    const std::vector<ErrorCase> cases = {
        {"", K::EndOfText, 1, 0},
        {"  \n ", K::EndOfText, 2, 1},
        {"{\"window_title\": \"abc", K::EndOfText, 1, 21},
        {"{\"window_title\": \"abc\"", K::EndOfText, 1, 22},
        {"[\"a\", ", K::EndOfText, 1, 6},
        {"\"text\"", K::InvalidType, 1, 6},
        {"12", K::InvalidType, 1, 2},
        {"true", K::InvalidType, 1, 4},
        {"null", K::InvalidType, 1, 4},
        {"{\"lan_port\": 8791.0}", K::InvalidType, 1, 19},
        {"{\"lan_port\": null}", K::InvalidType, 1, 17},
        {"{\"style\": [1]}", K::InvalidType, 1, 12},
        {"{\"areas\": {}}", K::InvalidType, 1, 11},
        {"{\"lan_port\": 70000}", K::InvalidValue, 1, 18},
        {"{\n  \"capture_fps\": -1\n}", K::InvalidValue, 2, 19},
        {"{\"theme\": \"a\", \"theme\": \"b\"}", K::DuplicateKey, 1, 22},
        {"{\"ps5_resolution\": 1, \"stream_resolution\": 2}", K::DuplicateKey, 1, 41},
        {"{} {}", K::TrailingElement, 1, 4},
        {"{\"source_crop\": [1, 2, 3, 4, 5]}", K::TrailingElement, 1, 30},
        {"{\"style\": [\"a\", 1, true, \"b\", \"c\", 1, \"d\", 1, true, 1, 1, 1, true, null]}", K::TrailingElement, 1,
         68},
        {"[\"a\",]", K::TrailingComma, 1, 6},
        {"{\"theme\": \"a\",}", K::TrailingComma, 1, 15},
        {"{\"x\": [1, 2,]}", K::TrailingComma, 1, 13},
        {"{\"source_crop\": [0.1, 0.2]}", K::Length, 1, 26},
        {deep_skip, K::Nesting, 1, deep_skip.size()},
        {"{\"a\" 1}", K::Syntax, 1, 6},
        {"{1: 2}", K::Syntax, 1, 2},
        {"[tru]", K::Syntax, 1, 5},
        {"{\"theme\": \"a\" \"b\"}", K::Syntax, 1, 15},
        {"{\"window_title\": \"\\q\"}", K::Syntax, 1, 20},
        {"{\"window_title\": \"\\ud800x\"}", K::Syntax, 1, 25},
        {"{\"window_title\": \"a\tb\"}", K::Syntax, 1, 20},
        {"{\"lan_port\": 01}", K::Syntax, 1, 15},
        {"{\"style\": {\"font_size\": 1e400}}", K::Syntax, 1, 29},
        {"{\"x\": [1 2]}", K::Syntax, 1, 10},
        {"\xEF\xBB\xBF{}", K::Syntax, 1, 1},
        {"{\xC2\xA0}", K::Syntax, 1, 2},
    };
    for (const ErrorCase& c : cases) {
        ReadError e = error_of(c.text);
        EXPECT_EQ(e.kind, c.kind) << c.text << " -> " << e.text();
        EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.text();
        EXPECT_EQ(e.column, c.column) << c.text << " -> " << e.text();
    }
}

// The whole wording is compared, position included. A repeated ps5_resolution is reported under
// that name whichever of its two names came first.
TEST(ConfigReader, FixedMessages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"theme\": \"light\", \"theme\": \"dark\"}", "duplicate field `theme` at line 1 column 26"},
        {"{\"stream_resolution\": 1, \"ps5_resolution\": 2}", "duplicate field `ps5_resolution` at line 1 column 41"},
        {"{\"lan_port\": 70000}", "invalid value: integer `70000`, expected u16 at line 1 column 18"},
        {"{\"lan_port\": 8791.0}", "invalid type: floating point `8791.0`, expected u16 at line 1 column 19"},
        {"{\"lan_port\": null}", "invalid type: null, expected u16 at line 1 column 17"},
        {"{\"source_crop\": [0.1, 0.2]}", "invalid length 2, expected an array of length 4 at line 1 column 26"},
        {"{\"style\": {\"font_size\": \"12\"}}", "invalid type: string \"12\", expected f64 at line 1 column 28"},
        {"{\"velkor_look\": \"big\"}", "invalid type: string \"big\", expected struct VelkorLook at line 1 column 21"},
        {"{\"server_games\": {}}", "invalid type: map, expected a sequence at line 1 column 18"},
        {"{\"shown\": []}", "invalid type: sequence, expected a map at line 1 column 11"},
        {"{\"dialect\": true}", "invalid type: boolean `true`, expected a string at line 1 column 16"},
        {"{\"card_sound\": 1}", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
        {"5", "invalid type: integer `5`, expected struct Config at line 1 column 1"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text).text(), message) << text;
}

// The value found may be private: text() quotes it, while log_text() gives just its length, 12
// bytes here, with the same position.
TEST(ConfigReader, FoundTextIsKeptOutOfTheLogText) {
    ReadError e = error_of("{\"lan_port\": \"sk-live-1234\"}");
    EXPECT_NE(e.text().find("sk-live-1234"), std::string::npos);
    EXPECT_EQ(e.log_text().find("sk-live-1234"), std::string::npos);
    EXPECT_EQ(e.log_text(), "invalid type: a string of 12 bytes, expected u16 at line 1 column 27");
}

// Both forms start from the same left-out values, which are not the plain defaults: all_left_out
// zeroes defaults_version and empties two optionals.
TEST(ConfigReader, EmptyObjectAndEmptyArrayLeaveEveryKeyOut) {
    EXPECT_EQ(read_ok("{}"), all_left_out());
    EXPECT_EQ(read_ok("[]"), all_left_out());
    EXPECT_EQ(read_ok(" \r\n\t{}\n\n  "), all_left_out());
}

TEST(ConfigReader, KeysAreMatchedExactly) {
    // Each of these keys is skipped as unknown, so the numbers under fx_view and \"theme \" raise
    // no type error and theme keeps its default.
    Config c = read_ok("{\"Theme\": \"light\", \"fx_view\": 5, \"theme \": 1}");
    EXPECT_EQ(c.theme, "dark");
    EXPECT_TRUE(c.fx_view.empty());
    // Unknown keys may repeat and hold anything well-formed, however deep.
    EXPECT_EQ(read_ok("{\"zz\": [{\"a\": [[[1, {\"b\": null}]]]}], \"zz\": null}"), all_left_out());
    // An escaped key names the same member.
    EXPECT_EQ(read_ok("{\"th\\u0065me\": \"light\"}").theme, "light");
}

// Both names fill one member, so using the two together counts as a repeat even though the keys
// differ.
TEST(ConfigReader, SecondNameOfPs5Resolution) {
    EXPECT_EQ(read_ok("{\"stream_resolution\": 1080}").ps5_resolution, 1080u);
    EXPECT_EQ(error_of("{\"ps5_resolution\": 720, \"stream_resolution\": 1080}").message,
              "duplicate field `ps5_resolution`");
}

TEST(ConfigReader, OptionalAndNullValues) {
    // Null empties an optional member, while an empty object makes one that is present and holds
    // its own defaults.
    Config c = read_ok("{\"source_crop\": null, \"timing_custom\": null, \"velkor_look\": null, \"phone_bubble\": null}");
    EXPECT_FALSE(c.source_crop);
    EXPECT_FALSE(c.timing_custom);
    EXPECT_FALSE(c.velkor_look);
    c = read_ok("{\"source_crop\": [0, 0, 1, 1], \"velkor_look\": {}}");
    EXPECT_EQ(c.source_crop, (Crop{0.0, 0.0, 1.0, 1.0}));
    EXPECT_EQ(c.velkor_look, VelkorLook{});
    EXPECT_EQ(read_ok("{\"velkor_look\": [\"l\", \"cairo\", \"#ffd25a\", \"top\", \"soft\"]}").velkor_look,
              (VelkorLook{"l", "cairo", "#ffd25a", "top", "soft"}));
}

// Repeated keys are an error among a record's members, but in a map the later entry replaces the
// earlier one: \"a\" ends with cover_min false and the map has one entry.
TEST(ConfigReader, MapsTakeTheLaterOfRepeatedKeys) {
    Config c = read_ok("{\"area_fx\": {\"a\": {}, \"a\": {\"cover_min\": false}}, "
                       "\"shown\": {\"p\": {\"areas\": {\"s\": true, \"s\": false}}}}");
    ASSERT_EQ(c.area_fx.size(), 1u);
    EXPECT_FALSE(c.area_fx.at("a").cover_min);
    EXPECT_FALSE(c.shown.at("p").areas.at("s"));
    // A map read replaces the default map whole.
    EXPECT_EQ(c.shown.size(), 1u);
}

TEST(ConfigReader, NumbersByKind) {
    // An integer member refuses any number written with a point or exponent, even a whole one such
    // as 5.0, while a double member accepts a plain 5.
    EXPECT_EQ(error_of("{\"interval_ms\": 5.0}").kind, K::InvalidType);
    EXPECT_EQ(error_of("{\"interval_ms\": 5e1}").kind, K::InvalidType);
    EXPECT_EQ(read_ok("{\"style\": {\"font_size\": 5}}").style.font_size, 5.0);
    EXPECT_EQ(read_ok("{\"lan_port\": 65535}").lan_port, 65535);
    EXPECT_EQ(error_of("{\"lan_port\": 65536}").kind, K::InvalidValue);
    // The largest 64-bit value must survive exactly, which a detour through double would not
    // allow. One more is out of range, and the message still shows its digits unrounded.
    EXPECT_EQ(read_ok("{\"profile_rev\": 18446744073709551615}").profile_rev, 18446744073709551615ull);
    EXPECT_EQ(error_of("{\"profile_rev\": 18446744073709551616}").message,
              "invalid value: integer `18446744073709551616`, expected u64");
    EXPECT_EQ(read_ok("{\"style\": {\"font_size\": -1.5e-3}}").style.font_size, -1.5e-3);
    // Too small a number rounds to zero without error, unlike 1e400, which is refused as a syntax
    // error.
    EXPECT_EQ(read_ok("{\"style\": {\"font_size\": 1e-400}}").style.font_size, 0.0);
}

TEST(ConfigReader, StringsDecodeTheirEscapes) {
    Config c = read_ok("{\"llm_notes\": \"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\u0000\"}");
    EXPECT_EQ(c.llm_notes, std::string("a\"b\\c/d\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 19));
    // Refused in turn: a low surrogate on its own, a high one followed by an ordinary escape, and
    // an escape with too few hex digits.
    EXPECT_EQ(error_of("{\"llm_notes\": \"\\ude00\"}").kind, K::Syntax);
    EXPECT_EQ(error_of("{\"llm_notes\": \"\\ud83d\\u0041\"}").kind, K::Syntax);
    EXPECT_EQ(error_of("{\"llm_notes\": \"\\u12\"}").kind, K::Syntax);
}

// The default record as an array of its 91 reading values, from its object text.
std::vector<OrderedJson> default_positions() {
    // OrderedJson keeps the order in which the writer put the keys, so once the keys without a
    // position are dropped, an element's index is its position in the array form.
    OrderedJson o = OrderedJson::parse(write_config_json(default_config()));
    std::vector<OrderedJson> out;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (test::is_position_key(it.key())) out.push_back(it.value());
    return out;
}

// dump() without an indent adds no whitespace, so the closing bracket is the last character; the
// trailing comma case relies on that.
std::string array_text(const std::vector<OrderedJson>& elements) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : elements) a.push_back(e);
    return a.dump();
}

TEST(ConfigReader, ArrayFormByPosition) {
    std::vector<OrderedJson> all = default_positions();
    ASSERT_EQ(all.size(), 91u);
    EXPECT_EQ(read_ok(array_text(all)), default_config());

    // Indexes count from 0. Two different numbers in neighbouring places show that neither value
    // slips into the other member.
    all[65] = 720;
    all[66] = 1080;
    Config c = read_ok(array_text(all));
    EXPECT_EQ(c.ps5_resolution, 720u);
    EXPECT_EQ(c.xbox_resolution, 1080u);

    // An array may stop early. Its missing tail is treated like left-out keys, so defaults_version
    // reads as 0 and not as the current default.
    std::vector<OrderedJson> short_list(all.begin(), all.begin() + 82);
    c = read_ok(array_text(short_list));
    EXPECT_EQ(c.defaults_version, 0u);
    EXPECT_EQ(c.profiles_version, default_config().profiles_version);

    std::vector<OrderedJson> long_list = all;
    // A 92nd element is refused even when it is null, while a bare comma after the 91st gives the
    // trailing comma error instead.
    long_list.push_back(nullptr);
    EXPECT_EQ(error_of(array_text(long_list)).kind, K::TrailingElement);
    std::string comma = array_text(all);
    comma.insert(comma.size() - 1, ",");
    EXPECT_EQ(error_of(comma).kind, K::TrailingComma);

    // Null is accepted in the second place, but in the first, window_title, it is a type error, as
    // the check further down shows.
    c = read_ok("[\"Win\", null, \"\", [0.1, 0.2, 0.3, 0.4]]");
    EXPECT_EQ(c.window_title, "Win");
    EXPECT_EQ(c.overlay_crop, (Crop{0.1, 0.2, 0.3, 0.4}));
    EXPECT_TRUE(c.card_sound);  // left out: the default
    EXPECT_EQ(c.defaults_version, 0u);
    EXPECT_EQ(error_of("[null]").message, "invalid type: null, expected a string");
    // Forms mix at any depth: a style by position inside a profile by name.
    c = read_ok("{\"builtins\": [{\"id\": \"gta6\", \"style\": [\"Cairo\"]}], \"areas\": [[\"a\"], {\"id\": \"b\"}]}");
    EXPECT_EQ(c.builtins.at(0).style.font_family, "Cairo");
    EXPECT_EQ(c.areas.at(0).id, "a");
    EXPECT_EQ(c.areas.at(1).id, "b");
}

// Calls the record readers directly, each text with a JsonTextReader of its own.
TEST(NestedReaders, RecordsFillLeftOutKeys) {
    auto style = [](std::string_view t) {
        JsonTextReader r(t);
        return read_style(r);
    };
    EXPECT_EQ(style("{}").value(), default_style());
    EXPECT_EQ(style("[]").value(), default_style());
    Style s = style("[\"Cairo\", 30]").value();
    EXPECT_EQ(s.font_family, "Cairo");
    EXPECT_EQ(s.font_size, 30.0);
    EXPECT_TRUE(s.bold);
    EXPECT_EQ(style("{\"Bold\": false, \"zz\": {\"a\": [1]}}").value(), default_style());
    EXPECT_EQ(style("{\"bold\": false, \"bold\": false}").error().message, "duplicate field `bold`");
    // Reading checks kinds, not meaning: a colour name and a negative opacity come through
    // unchanged.
    EXPECT_EQ(style("{\"text_color\": \"red\", \"bg_opacity\": -3}").value().bg_opacity, -3.0);
    EXPECT_EQ(style("\"big\"").error().message, "invalid type: string \"big\", expected struct Style");

    JsonTextReader pr("{\"id\": \"x\"}");
    Profile p = read_profile(pr).value();
    // A profile takes its left-out members from the built-in gta6 profile, whatever its id. A list
    // given as empty stays empty and is not filled from there.
    Profile expected = builtin_gta6_profile();
    expected.id = "x";
    EXPECT_EQ(p, expected);
    JsonTextReader pr2("{\"id\": \"x\", \"game\": \"y\", \"areas\": []}");
    p = read_profile(pr2).value();
    EXPECT_TRUE(p.areas.empty());
    EXPECT_EQ(p.pages, default_profile_opts());
    // Null is not the same as left out for timing, whereas an area accepts a null style and stays
    // equal to the default area.
    JsonTextReader pr3("{\"id\": \"x\", \"timing\": null}");
    EXPECT_EQ(read_profile(pr3).error().kind, K::InvalidType);

    JsonTextReader ar("{\"style\": null}");
    EXPECT_EQ(read_area(ar).value(), default_area());
    JsonTextReader ar2("{\"box_anchor\": [1, 2]}");
    EXPECT_EQ(read_area(ar2).error().message, "invalid length 2, expected an array of length 3");
    JsonTextReader ar3("[\"id1\"]");
    EXPECT_EQ(read_area(ar3).value().id, "id1");

    JsonTextReader tr("{\"stable_ms\": 5}");
    // Left-out timing members read as 0.
    EXPECT_EQ(read_timing(tr).value(), (Timing{0, 5, 0}));
    JsonTextReader fr("[false]");
    AreaFx fx = read_area_fx(fr).value();
    EXPECT_FALSE(fx.cover_min);
    EXPECT_TRUE(fx.cover_early);
    JsonTextReader fr2("{\"fade_ms\": 5000}");
    EXPECT_EQ(read_fx_defaults(fr2).value().fade_ms, 5000u);
    // 4294967296 is 2^32, one past what 32 bits hold; the 5000 above it is read without trouble.
    JsonTextReader fr3("{\"fade_ms\": 4294967296}");
    EXPECT_EQ(read_fx_defaults(fr3).error().kind, K::InvalidValue);
    // Profile options are a plain map and have no array form, while a shown record does: its first
    // element is the areas map.
    JsonTextReader or1("[\"Cairo\"]");
    EXPECT_EQ(read_profile_opts(or1).error().message, "invalid type: string \"Cairo\", expected a map");
    JsonTextReader sr("[{\"subtitles\": false}]");
    EXPECT_EQ(read_shown(sr).value().areas, (TextMap<bool>{{"subtitles", false}}));
    JsonTextReader lr("\"x\"");
    EXPECT_EQ(read_velkor_look(lr).error().kind, K::InvalidType);
}

TEST(ConfigReader, NestingLimitCoversSkippedValuesWithoutRecursion) {
    // 126 levels inside the settings object are fine; 127 are not.
    std::string ok = "{\"x\": " + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_TRUE(read_config_json(ok).ok());
    std::string objects = "{\"x\": ";
    // The same limit with objects: 126 nested ones plus the settings object make 127 open levels,
    // the most allowed.
    for (int i = 0; i < 126; ++i) objects += "{\"k\": ";
    objects += "1" + std::string(126, '}') + "}";
    EXPECT_TRUE(read_config_json(objects).ok());
    // A crafted text far deeper than any stack would take.
    std::string deep = "{\"x\": " + std::string(1'000'000, '[');
    // The error comes at the 128th open level, long before the million brackets have been read.
    EXPECT_EQ(error_of(deep).kind, K::Nesting);
    // Records, lists and skipped values count alike: five levels open before the skip.
    const std::string head = "{\"profiles\": [{\"areas\": [{\"zz\": ";
    // The head leaves five levels open, so 122 more reach 127 and pass, while 123 reach 128 and
    // fail.
    EXPECT_TRUE(read_config_json(head + std::string(122, '[') + std::string(122, ']') + "}]}]}").ok());
    EXPECT_EQ(error_of(head + std::string(123, '[')).kind, K::Nesting);
}

}  // namespace
}  // namespace quorin
