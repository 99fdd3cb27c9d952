// The settings record by position, and the particular rules of each nested
// record's reader, in the settings text.
#include <gtest/gtest.h>

#include "tests/config/printers.h"
#include "core/config/bridge_reader.h"
#include "core/config/config_file.h"
#include "core/config/value_reader.h"
#include "core/config/writer.h"
#include "tests/config/record_docs.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using K = ReadErrorKind;
using test::kPositionKeys;
using test::read_record_text;

template <class R>
R ok(ReadResult<R> r) {
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.ok() ? std::move(r).value() : R{};
}

// A record whose every reading key differs from the value it takes when left out.
Config distinct_config() {
    // The starting sample already differs from the left-out record at some keys; the assignments
    // below cover others. When a key is added to kPositionKeys, give it a value here as well
    // unless the sample has a distinct one, or TheDistinctRecordDiffersAtEveryKey will name it.
    Config c = test::comparable_sample_config();
    c.overlay_window = "OBS";
    c.overlay_crop = Crop{0.2, 0.1, 0.6, 0.7};
    c.virtual_camera = true;
    c.card_sound = false;
    c.card_sound_input = "USB";
    c.card_sound_volume = 55;
    c.snap_hotkey = "F9";
    c.engine = "deepl";
    c.shared_translations = false;
    c.target_lang = "fa";
    c.update_check = false;
    c.lan_page = true;
    c.lan_port = 9001;
    c.ui_lang = "fa";
    c.azure_key = "az";
    c.azure_region = "westeurope";
    c.google_key = "gk";
    c.libre_url = "http://127.0.0.1:5001";
    c.libre_key = "lk";
    c.velkor_offline = true;
    c.velkor_lite_areas = true;
    c.velkor_lite_areas2 = true;
    c.claude_key = "ck";
    c.claude_model = "m1";
    c.openai_key = "ok";
    c.openai_model = "m2";
    c.dialect = "gulf";
    c.llm_notes = "notes";
    c.interval_ms = 33;
    c.stable_ms = 120;
    c.clear_after_ms = 900;
    c.overlays_enabled = false;
    c.device_overlays = false;
    c.obs_overlays = false;
    c.phone_text = false;
    c.live_translations = false;
    c.fps_badge = true;
    c.fps_corner = "bottom-left";
    c.theme = "light";
    c.install_id = "id-1";
    c.server_url = "http://127.0.0.1:9";
    c.layout_version = 3;
    c.games_version = 4;
    c.obs_port = 4456;
    c.obs_password = "pw";
    c.obs_page_port = 8791;
    c.capture_fps = 30;
    c.preview_fps = 15;
    c.picture_4k = true;
    c.stream_stats = true;
    c.stream_threaded = true;
    c.stream_read_fps = 20;
    c.stream_decoder = "hardware";
    c.stream_codec = "h265";
    c.stream_fps = 30;
    c.stream_bitrate_kbps = 8000;
    c.ps5_resolution = 720;
    c.xbox_resolution = 1080;
    c.stream_fast_recovery = true;
    c.snap_service = "gemini-image";
    c.snap_azure_endpoint = "https://example.invalid/";
    c.snap_azure_key = "sak";
    c.snap_gemini_model = "g2";
    c.snap_gemini_key = "sgk";
    c.snap_save = false;
    // The outer map goes by profile id. A Shown holds two maps, areas first and pages second, so
    // this one switches the area "help" on and names no page.
    c.shown = {{"p1", Shown{{{"help", true}}, {}}}};
    c.lan_control = false;
    c.snap_lan = false;
    c.snap_style = "box";
    c.debug_save_frames = true;
    c.debug_frame_interval_ms = 250;
    c.defaults_version = 5;
    c.builtins = {};
    c.profiles_version = 1;
    c.profile_opts = ProfileOpts{{{"x", true}}, "A", "B"};
    c.areas = {default_area()};
    // One changed member is enough, since the style is a single key and is compared as one value.
    c.style.font_size = 30;
    // The reader skips `fx_view`, so a value here could not come back from a read. It is emptied
    // because the record is later compared whole with one read from an array.
    c.fx_view.clear();
    return c;
}

// The record of left-out keys, and the distinct one, member by member.
struct Positions {
    // Both records are kept in value form so that one key can be looked up by name and put into an
    // array or an expected record without touching the others.
    Json left = config_to_json_value(test::config_left_out());
    Json distinct = config_to_json_value(distinct_config());

    // Positions 0 .. n-1 at their left-out values, then `last` at position n.
    Json elements(size_t n, const Json& last) const {
        // For example, elements(2, v) gives three elements: the left-out values of keys 0 and 1,
        // then v at index 2. The array ends there, so whatever lies beyond it counts as left out.
        // n may be at most the number of position keys, because the loop indexes that list up to
        // n-1.
        Json a = Json::array();
        for (size_t j = 0; j < n; ++j) a.push_back(left.at(kPositionKeys[j]));
        a.push_back(last);
        return a;
    }
};

// Guards the tests that follow. If a key had the same value in both records, a reader that dropped
// it or put it under another key could still give the expected result.
TEST(ConfigArrayForm, TheDistinctRecordDiffersAtEveryKey) {
    Positions p;
    // The tables below use literal positions such as 14 or 88. A key inserted in the middle moves
    // the ones after it, so a change of this count is a sign to check those numbers too.
    ASSERT_EQ(kPositionKeys.size(), 91u);
    for (const std::string& key : kPositionKeys) EXPECT_NE(p.left.at(key), p.distinct.at(key)) << key;
}

// A distinct value at position i lands in the key of that position, in the
// settings text and in the argument of the pages; every later position is
// left out.
TEST(ConfigArrayForm, EveryPositionLandsInItsKey) {
    Positions p;
    // The array grows with i: one element for position 0, all 91 for position 90. Each round
    // therefore also tests an array that stops at a different length.
    for (size_t i = 0; i < kPositionKeys.size(); ++i) {
        const std::string& key = kPositionKeys[i];
        const Json array = p.elements(i, p.distinct.at(key));
        // Only the key under test changes. Comparing the complete value form shows both that the
        // value arrived and that it did not spill into a neighbouring key.
        Json expected = p.left;
        expected[key] = p.distinct.at(key);

        // First path: the array is written out as settings text and parsed by the text reader.
        ReadResult<Config> text = read_config_json(dump_compact(array));
        ASSERT_TRUE(text.ok()) << key << ": " << text.error().text();
        EXPECT_EQ(config_to_json_value(text.value()), expected) << "position " << i << " " << key;

        // Second path: the same array is handed over as an already parsed value, the way a page's
        // argument arrives. Both paths must agree on the meaning of each position.
        const Json args = {{"config", array}};
        Result<Config> arg = deserialize_config_arg("save_config", "config", ArgPayload::of(args));
        ASSERT_TRUE(arg.ok()) << key << ": " << arg.error();
        EXPECT_EQ(config_to_json_value(arg.value()), expected) << "position " << i << " " << key;
    }
}

TEST(ConfigArrayForm, AllNinetyOnePositionsAndOneMore) {
    Positions p;
    Json all = Json::array();
    for (const std::string& key : kPositionKeys) all.push_back(p.distinct.at(key));
    ReadResult<Config> whole = read_config_json(dump_compact(all));
    ASSERT_TRUE(whole.ok()) << whole.error().text();
    // Compares the records themselves, not their value forms. distinct_config() is built afresh
    // here, so nothing the reader did can have altered the expected side.
    EXPECT_EQ(whole.value(), distinct_config());

    // The seal material has no position: an array leaves it at the built-in one.
    EXPECT_EQ(whole.value().seal_key_constant, default_seal_key_material().constant_hex);
    EXPECT_EQ(whole.value().seal_key_label, default_seal_key_material().label);
    // Reading both by name shows that they are known keys of the object form. The built-in values
    // above thus come from having no position, not from the reader ignoring the keys.
    ReadResult<Config> by_key = read_config_json(R"({"seal_key_label": "L", "seal_key_constant": "C"})");
    ASSERT_TRUE(by_key.ok()) << by_key.error().text();
    EXPECT_EQ(by_key.value().seal_key_label, "L");
    EXPECT_EQ(by_key.value().seal_key_constant, "C");

    Json longer = all;
    // A 92nd element is refused even when it is null; null does not count as absent here.
    longer.push_back(nullptr);
    EXPECT_EQ(read_config_json(dump_compact(longer)).error().kind, K::TrailingElement);
    std::string comma = dump_compact(all);
    // The last character of the dump is the closing bracket, so inserting at size - 1 puts the
    // comma right before it and gives an array ending in ",]". This has to be done on the text,
    // because a Json value cannot hold a trailing comma.
    comma.insert(comma.size() - 1, ",");
    EXPECT_EQ(read_config_json(comma).error().kind, K::TrailingComma);

    // A failure at the last position drops the 90 values before it.
    Json last_bad = all;
    // Index 90 is the 91st and last position, which takes a map. The 90 values before it are good,
    // yet the result is an error and not a partly filled record.
    last_bad[90] = "x";
    ReadResult<Config> bad = read_config_json(dump_compact(last_bad));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "invalid type: string \"x\", expected a map");
}

// One element tried at one position. With `fails` empty the read must succeed; otherwise the error
// must be of that kind. Messages are left to the tests of the pages' argument.
struct PositionCase {
    size_t position;
    std::string element;  // JSON text
    std::optional<K> fails;
};

TEST(ConfigArrayForm, ValueKindsByPosition) {
    // Position 14 shows how numbers are sorted: 65535 fits, 65536 and -1 are integers out of range
    // and so value errors, while 8791.5 is not an integer and so a type error. Position 1 takes
    // null or exactly four numbers: three is a length error, five a trailing element, and an
    // object with named sides is refused. Null passes only at positions whose key may be none,
    // such as 1, 3, 23, 35 and 40, and fails at 0, 22 and 88.
    const std::vector<PositionCase> cases = {
        {0, "null", K::InvalidType},         {1, "null", std::nullopt},
        {1, "[0, 0, 1, 1]", std::nullopt},   {1, "[0, 0, 1]", K::Length},
        {1, "[0, 0, 1, 1, 1]", K::TrailingElement}, {1, "{\"x\": 0, \"y\": 0, \"w\": 1, \"h\": 1}", K::InvalidType},
        {1, "[0, 0, \"1\", 1]", K::InvalidType}, {3, "null", std::nullopt},
        {14, "65535", std::nullopt},         {14, "65536", K::InvalidValue},
        {14, "-1", K::InvalidValue},         {14, "8791.5", K::InvalidType},
        {22, "null", K::InvalidType},        {23, "null", std::nullopt},
        {23, "\"big\"", K::InvalidType},     {35, "null", std::nullopt},
        {40, "null", std::nullopt},          {47, "[]", K::InvalidType},
        {50, "{}", K::InvalidType},          {55, "-1", K::InvalidValue},
        {74, "{\"p\": null}", K::InvalidType}, {83, "[null]", K::InvalidType},
        {86, "\"Cairo\"", K::InvalidType},   {88, "\"big\"", K::InvalidType},
        {88, "null", K::InvalidType},        {89, "{\"a\": 5}", K::InvalidType},
    };
    Positions p;
    for (const PositionCase& c : cases) {
        // The element under test is also the last one, and those before it are left-out values
        // that read well, so a failure can only come from this element.
        const std::string text = dump_compact(p.elements(c.position, Json::parse(c.element)));
        ReadResult<Config> r = read_config_json(text);
        const std::string where = kPositionKeys[c.position] + " = " + c.element;
        if (c.fails) {
            // Must be an ASSERT: the next line asks for error(), which needs a failed result.
            ASSERT_FALSE(r.ok()) << where;
            EXPECT_EQ(r.error().kind, *c.fails) << where << ": " << r.error().text();
        } else {
            EXPECT_TRUE(r.ok()) << where << ": " << r.error().text();
        }
    }
}

TEST(ConfigArrayForm, ParticularPositions) {
    Positions p;
    // Reads an array that ends with `element` at position n. Through ok(), a refused element is
    // reported and the checks go on with a default Config.
    auto read_at = [&](size_t n, const char* element) {
        return ok(read_config_json(dump_compact(p.elements(n, Json::parse(element)))));
    };
    EXPECT_EQ(read_at(1, "[0, 0, 1, 1]").source_crop, (Crop{0.0, 0.0, 1.0, 1.0}));
    // The setting can be none, which is not the same as a stored false. EXPECT_FALSE on the
    // optional itself passes only for none.
    EXPECT_FALSE(read_at(35, "null").timing_custom);
    EXPECT_FALSE(read_at(34, "300").timing_custom);  // 35 missing: none as well
    // Positions 65 and 66 are neighbours of the same type, so a swap would give no read error.
    // Setting 66 alone must leave ps5_resolution at 0, and the check of 65 below covers the other
    // side.
    Config c = read_at(66, "1080");
    EXPECT_EQ(c.xbox_resolution, 1080u);
    EXPECT_EQ(c.ps5_resolution, 0u);
    EXPECT_EQ(read_at(65, "720").ps5_resolution, 720u);
    // Ending after position 81: no defaults version, the default profiles version.
    c = read_at(81, "0");
    // The two version keys fall back differently. A missing defaults version reads as 0, not as
    // the current one, and that is what lets a load see the record as old and migrate it; a
    // missing profiles version takes the built-in value.
    EXPECT_EQ(c.defaults_version, 0u);
    EXPECT_EQ(c.profiles_version, default_config().profiles_version);
    EXPECT_EQ(read_at(47, "{\"gta6\": \"a\", \"gta6\": \"b\"}").game_profiles, (TextMap<std::string>{{"gta6", "b"}}));
    // The style by position, areas in both forms.
    Style s = read_at(88, "[\"Cairo\", 30]").style;
    // The two elements fill the first two members of the style; bold is beyond the end of the
    // array and keeps its default of true.
    EXPECT_EQ(s.font_family, "Cairo");
    EXPECT_EQ(s.font_size, 30.0);
    EXPECT_TRUE(s.bold);
    c = read_at(87, "[[\"a\"], {\"id\": \"b\"}, [\"c\", \"C\", false]]");
    // Must stop the test on a wrong count, since the lines below index up to 2. The three areas
    // mix both forms, and the third element of ["c", "C", false] is `enabled`.
    ASSERT_EQ(c.areas.size(), 3u);
    EXPECT_EQ(c.areas[0].id, "a");
    EXPECT_EQ(c.areas[1].id, "b");
    EXPECT_FALSE(c.areas[2].enabled);
}

// The load completes an array-form file as it does an object-form one.
TEST(ConfigArrayForm, EmptyArrayFileLoadsAsVersionZero) {
    test::TempDir dir;
    const auto path = dir.path() / "config.json";
    // Both texts must load alike: a short array and an object without keys leave out the same
    // settings. Unlike a plain read, which leaves timing_custom none, the load settles it to a
    // stored false.
    for (const char* text : {"[]", "{}"}) {
        ASSERT_TRUE(write_file_atomically(path, text).ok());
        const Config c = load_config_file(path);
        EXPECT_FALSE(c.load_failed) << text;
        EXPECT_EQ(c.timing_custom, false) << text;
        EXPECT_EQ(c.phone_bubble, false) << text;  // the phone text, then the visibility change
        EXPECT_TRUE(c.needs_save) << text;         // migrated from version 0
        EXPECT_EQ(c.defaults_version, kDefaultsVersion) << text;
    }
    // The loop checked chosen members for each form; this compares the two loaded records whole.
    // The same path is used for both, so the text is the only thing that changes between the
    // loads.
    ASSERT_TRUE(write_file_atomically(path, "[]").ok());
    const Config from_array = load_config_file(path);
    ASSERT_TRUE(write_file_atomically(path, "{}").ok());
    EXPECT_EQ(from_array, load_config_file(path));
}

// The edge cases of each nested record, read from the settings text.
struct RecordCase {
    std::string text;
    std::string expected;  // the record's value form, compact; or the error message
    // Defaults to none so that a row for an accepted text needs two members only. Setting it
    // changes how `expected` is read: from a value form to an error message.
    std::optional<K> fails = std::nullopt;
};

// Runs a table against the reader of R. A row either fails with the given kind or gives a record
// whose value form equals `expected`. The ASSERTs end this function at the first row that goes the
// wrong way, so later rows of that table are then not tried.
template <class R>
void run_cases(const std::vector<RecordCase>& cases) {
    for (const RecordCase& c : cases) {
        ReadResult<R> r = read_record_text<R>(c.text);
        if (c.fails) {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().kind, *c.fails) << c.text << ": " << r.error().text();
            // An empty message means that only the kind is checked, as in the rows for trailing
            // elements.
            if (!c.expected.empty()) {
                EXPECT_EQ(r.error().message, c.expected) << c.text;
            }
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
        // Parsed before the comparison, so spacing in the table's text does not matter.
        Json want = Json::parse(c.expected);
        // The writer is picked by type at compile time. The last else takes what remains, which is
        // VelkorLook here; another record type needs its own branch above it. Profile has no
        // branch because its test compares records directly.
        if constexpr (std::is_same_v<R, Style>) EXPECT_EQ(style_to_json_value(r.value()), want) << c.text;
        else if constexpr (std::is_same_v<R, Area>) EXPECT_EQ(area_to_json_value(r.value()), want) << c.text;
        else if constexpr (std::is_same_v<R, AreaFx>) EXPECT_EQ(area_fx_to_json_value(r.value()), want) << c.text;
        else if constexpr (std::is_same_v<R, FxDefaults>)
            EXPECT_EQ(fx_defaults_to_json_value(r.value()), want) << c.text;
        else if constexpr (std::is_same_v<R, Timing>) EXPECT_EQ(timing_to_json_value(r.value()), want) << c.text;
        else if constexpr (std::is_same_v<R, ProfileOpts>)
            EXPECT_EQ(profile_opts_to_json_value(r.value()), want) << c.text;
        else if constexpr (std::is_same_v<R, Shown>) EXPECT_EQ(shown_to_json_value(r.value()), want) << c.text;
        else EXPECT_EQ(velkor_look_to_json_value(r.value()), want) << c.text;
    }
}

// `want` in value form: the left-out record with some members replaced.
template <class R, class ToValue>
std::string with(ToValue to_value, const char* members) {
    // Starts from the record's left-out form, so a row names only what it changes. with(..., "{}")
    // is the untouched record, the expected result where input is skipped or null means none.
    Json v = to_value(test::RecordDoc<R>::left_out());
    const Json replaced = Json::parse(members);
    // Assigning through [] adds a key that is not there yet. A misspelt member in a table
    // therefore gives an extra key and a failed comparison instead of passing unseen.
    for (auto it = replaced.begin(); it != replaced.end(); ++it) v[it.key()] = it.value();
    return dump_compact(v);
}

TEST(NestedRecordTexts, Style) {
    auto w = [](const char* m) { return with<Style>(style_to_json_value, m); };
    // Integers are taken for f64, so 30 becomes 30.0, but text is never turned into a number or a
    // boolean, nor 1 into true. The reader checks kinds and not meaning: "no colour" and an
    // opacity of -2 are kept as written.
    run_cases<Style>({
        {"{\"font_size\": 30}", w("{\"font_size\": 30.0}")},
        {"{\"font_size\": 30.5, \"bold\": false}", w("{\"font_size\": 30.5, \"bold\": false}")},
        {"[\"Noto\", 30]", w("{\"font_family\": \"Noto\", \"font_size\": 30.0}")},
        {"{\"text_color\": \"no colour\", \"bg_opacity\": -2}", w("{\"text_color\": \"no colour\", \"bg_opacity\": -2.0}")},
        {"{\"font_size\": \"30\"}", "invalid type: string \"30\", expected f64", K::InvalidType},
        {"{\"bold\": 1}", "invalid type: integer `1`, expected a boolean", K::InvalidType},
        {"{\"text_color\": null}", "invalid type: null, expected a string", K::InvalidType},
        {"{\"shadow\": \"true\"}", "invalid type: string \"true\", expected a boolean", K::InvalidType},
    });
}

TEST(NestedRecordTexts, Area) {
    auto w = [](const char* m) { return with<Area>(area_to_json_value, m); };
    // Names match by exact case, so "X" is an unknown key and is skipped with whatever it holds,
    // while x keeps its default. Null is fine for style and box_anchor, which may be none, but not
    // for x. The long row fills all 24 positions with default values apart from id and name.
    // box_anchor needs exactly three numbers: two are a length error, a fourth is a trailing
    // element. A member named twice is refused even when both values agree.
    run_cases<Area>({
        {"[\"only\"]", w("{\"id\": \"only\"}")},
        {"{\"x\": 1, \"out_y\": -3}", w("{\"x\": 1.0, \"out_y\": -3.0}")},
        {"{\"style\": null, \"box_anchor\": null}", w("{}")},
        {"{\"box_anchor\": [1, 2, 3]}", w("{\"box_anchor\": [1.0, 2.0, 3.0]}")},
        {"{\"X\": 0.5, \"zz\": {\"a\": [1, [2]]}}", w("{}")},
        {"{\"h\": 0.2, \"id\": \"b\", \"placement\": \"anything\"}",
         w("{\"h\": 0.2, \"id\": \"b\", \"placement\": \"anything\"}")},
        {"[\"a\", \"A\", true, 0.1, 0.1, 0.3, 0.1, \"above\", 1, true, \"\", \"\", \"\", 0.1, 0.6, 0.8, 0.15, "
         "\"bottom\", \"center\", false, false, null, false, null]",
         w("{\"id\": \"a\", \"name\": \"A\"}")},
        {"{\"style\": [\"Cairo\"]}",
         w("{\"style\": {\"font_family\": \"Cairo\", \"font_size\": 26.0, \"bold\": true, \"text_color\": "
           "\"#ffffff\", \"bg_color\": \"#000000\", \"bg_opacity\": 0.65, \"outline_color\": \"#000000\", "
           "\"outline_width\": 0.0, \"shadow\": true, \"padding\": 10.0, \"radius\": 10.0, \"line_height\": 1.5, "
           "\"keep_colors\": true}}")},
        {"{\"x\": null}", "invalid type: null, expected f64", K::InvalidType},
        {"{\"enabled\": 1}", "invalid type: integer `1`, expected a boolean", K::InvalidType},
        {"{\"box_anchor\": [1, 2]}", "invalid length 2, expected an array of length 3", K::Length},
        {"{\"box_anchor\": [1, 2, 3, 4]}", "", K::TrailingElement},
        {"{\"box_anchor\": {\"x\": 1}}", "invalid type: map, expected an array of length 3", K::InvalidType},
        {"{\"id\": \"a\", \"id\": \"a\"}", "duplicate field `id`", K::DuplicateKey},
    });
    // A string in a list of areas fails the whole settings text.
    EXPECT_EQ(read_config_json("{\"areas\": [{}, \"area\"]}").error().message,
              "invalid type: string \"area\", expected struct Area");
}

TEST(NestedRecordTexts, AreaFxAndFxDefaults) {
    auto w = [](const char* m) { return with<AreaFx>(area_fx_to_json_value, m); };
    // fade_ms keeps 0 as a real value, apart from none. It must be an integer: 300.0 is a type
    // error although whole, while -1 and 4294967296, one past the largest u32, are value errors.
    // In the row of five, the two nulls hold places three and four so that false reaches the
    // fifth, `ride`.
    run_cases<AreaFx>({
        {"[false]", w("{\"cover_min\": false}")},
        {"{\"stack_up\": null}", w("{}")},
        {"{\"fade_ms\": 5000}", w("{\"fade_ms\": 5000}")},
        {"{\"fade_ms\": 0}", w("{\"fade_ms\": 0}")},
        {"[true, true, null, null, false]", w("{\"ride\": false}")},
        {"{\"cover_min\": null}", "invalid type: null, expected a boolean", K::InvalidType},
        {"{\"fade_ms\": -1}", "invalid value: integer `-1`, expected u32", K::InvalidValue},
        {"{\"fade_ms\": 1.5}", "invalid type: floating point `1.5`, expected u32", K::InvalidType},
        {"{\"fade_ms\": 300.0}", "invalid type: floating point `300.0`, expected u32", K::InvalidType},
        {"{\"fade_ms\": 4294967296}", "invalid value: integer `4294967296`, expected u32", K::InvalidValue},
    });
    auto f = [](const char* m) { return with<FxDefaults>(fx_defaults_to_json_value, m); };
    // This record has a single position, so [300, 1] already has one element too many. Null means
    // none, which is also the left-out state. "FADE_MS" and "Fade_ms" are unknown keys, and even
    // the array under one of them is skipped.
    run_cases<FxDefaults>({
        {"{\"fade_ms\": null}", f("{}")},
        {"[300]", f("{\"fade_ms\": 300}")},
        {"{\"FADE_MS\": 3, \"Fade_ms\": [1]}", f("{}")},
        {"[300, 1]", "", K::TrailingElement},
        {"{\"fade_ms\": 1, \"fade_ms\": 1}", "duplicate field `fade_ms`", K::DuplicateKey},
    });
    // Maps of effects: a repeated id keeps the later record; a value that is no record fails.
    Config c = ok(read_config_json("{\"area_fx\": {\"a\": [false], \"a\": [true, false]}}"));
    // The two records differ in both members: [false] alone would give cover_min false and leave
    // cover_early at true. Getting the opposite pair shows that the later record won.
    EXPECT_TRUE(c.area_fx.at("a").cover_min);
    EXPECT_FALSE(c.area_fx.at("a").cover_early);
    // Null may stand for an optional member inside a record, but not for the record itself as a
    // map entry.
    EXPECT_EQ(read_config_json("{\"area_fx\": {\"a\": null}}").error().message,
              "invalid type: null, expected struct AreaFx");
    EXPECT_EQ(read_config_json("{\"fx_defaults\": {\"a\": \"x\"}}").error().message,
              "invalid type: string \"x\", expected struct FxDefaults");
}

TEST(NestedRecordTexts, ProfileAndTiming) {
    auto profile = [](std::string_view text) { return read_record_text<Profile>(text); };
    // Members left out of a profile come from this built-in one, not from empty values, so the
    // expected profile is a copy of it with two members changed.
    const Profile builtin = builtin_gta6_profile();
    Profile p = ok(profile("{\"id\": \"mine\", \"name\": \"Mine\"}"));
    Profile expected = builtin;
    expected.id = "mine";
    expected.name = "Mine";
    EXPECT_EQ(p, expected);
    // The three checks spell out what the comparison above covers: areas are filled in from the
    // built-in profile, whereas its timing is all zero and its effects are empty.
    EXPECT_EQ(p.areas, builtin.areas);
    EXPECT_EQ(p.timing, Timing{});
    EXPECT_TRUE(p.fx.empty());
    EXPECT_EQ(ok(profile("[\"mine\", \"Mine\"]")), expected);
    // Another game and no areas: still the built-in style, page options and effects.
    p = ok(profile("{\"id\": \"x\", \"game\": \"other\", \"areas\": []}"));
    // An empty list that is written down is kept. Only a missing `areas` is filled from the
    // built-in profile.
    EXPECT_TRUE(p.areas.empty());
    EXPECT_EQ(p.style, builtin.style);
    EXPECT_EQ(p.pages, builtin.pages);
    EXPECT_EQ(p.fx, builtin.fx);
    // "ID" is not `id`, so nothing is set here and the result is the built-in profile, its id
    // included.
    EXPECT_EQ(ok(profile("{\"ID\": \"x\", \"zz\": [{\"a\": {}}]}")), builtin);
    EXPECT_EQ(ok(profile("{\"fx\": {\"s\": {\"fade_ms\": 1}, \"s\": {\"fade_ms\": 2}}}")).fx.at("s").fade_ms, 2u);
    // Null does not mean "use the default" for these members; the key has to be left out for that.
    // The last text has nine elements for eight positions and fails although the ninth is null.
    for (const char* bad : {"{\"timing\": null}", "{\"areas\": null}", "{\"style\": null}", "{\"fx\": []}",
                            "{\"name\": 5}", "[\"a\", \"b\", \"c\", [], {}, {}, {}, {}, null]"})
        EXPECT_FALSE(profile(bad).ok()) << bad;
    // A repeated member of a record is an error, while a repeated id inside the `fx` map above
    // simply keeps the later entry.
    EXPECT_EQ(profile("{\"id\": \"a\", \"id\": \"b\"}").error().message, "duplicate field `id`");

    auto w = [](const char* m) { return with<Timing>(timing_to_json_value, m); };
    // 1e3 is a whole number, but its exponent makes it floating point, so it is refused and
    // reported as 1000.0. The three positions are optional from the end: [50, 120] leaves the
    // third at its left-out value.
    run_cases<Timing>({
        {"{\"interval_ms\": 50}", w("{\"interval_ms\": 50}")},
        {"[50, 120]", w("{\"interval_ms\": 50, \"stable_ms\": 120}")},
        {"{\"interval_ms\": -1}", "invalid value: integer `-1`, expected u64", K::InvalidValue},
        {"{\"interval_ms\": 80.5}", "invalid type: floating point `80.5`, expected u64", K::InvalidType},
        {"{\"interval_ms\": 1e3}", "invalid type: floating point `1000.0`, expected u64", K::InvalidType},
        {"{\"interval_ms\": \"16\"}", "invalid type: string \"16\", expected u64", K::InvalidType},
        {"{\"interval_ms\": null}", "invalid type: null, expected u64", K::InvalidType},
        {"[1, 2, 3, 4]", "", K::TrailingElement},
        {"{\"interval_ms\": 1, \"interval_ms\": 2}", "duplicate field `interval_ms`", K::DuplicateKey},
    });
}

TEST(NestedRecordTexts, ShownProfileOptsAndLook) {
    auto s = [](const char* m) { return with<Shown>(shown_to_json_value, m); };
    // The keys inside `areas` and `pages` are free ids, so an empty one is valid and a repeated
    // one keeps the later value. The member names themselves follow the stricter record rule:
    // `areas` twice is an error, and "Areas" is skipped.
    run_cases<Shown>({
        {"[{\"subtitles\": false}]", s("{\"areas\": {\"subtitles\": false}}")},
        {"{\"Areas\": {\"a\": true}}", s("{}")},
        {"{\"pages\": {\"\": true, \"b\": true, \"b\": false}}", s("{\"pages\": {\"\": true, \"b\": false}}")},
        {"{\"areas\": null}", "invalid type: null, expected a map", K::InvalidType},
        {"{\"areas\": {\"a\": 0}}", "invalid type: integer `0`, expected a boolean", K::InvalidType},
        {"{\"areas\": {}, \"areas\": {}}", "duplicate field `areas`", K::DuplicateKey},
        {"[{}, {}, {}]", "", K::TrailingElement},
    });
    auto o = [](const char* m) { return with<ProfileOpts>(profile_opts_to_json_value, m); };
    // In array form the map `more` comes first and the title font second. That is why ["Cairo"]
    // fails for want of a map instead of setting the font.
    run_cases<ProfileOpts>({
        {"{\"title_font\": \"\"}", o("{\"title_font\": \"\"}")},
        {"[{\"translation_cover\": true}, \"Cairo\"]",
         o("{\"more\": {\"translation_cover\": true}, \"title_font\": \"Cairo\"}")},
        {"{\"more\": {\"translation_cover\": true, \"translation_cover\": false}}",
         o("{\"more\": {\"translation_cover\": false}}")},
        {"[\"Cairo\"]", "invalid type: string \"Cairo\", expected a map", K::InvalidType},
        {"{\"title_font\": \"A\", \"title_font\": \"A\"}", "duplicate field `title_font`", K::DuplicateKey},
    });
    auto l = [](const char* m) { return with<VelkorLook>(velkor_look_to_json_value, m); };
    // Five texts by position, so a sixth is refused even when empty. The texts are stored without
    // a check against known sizes or fonts.
    run_cases<VelkorLook>({
        {"{\"size\": \"xl\", \"font\": \"lalezar\"}", l("{\"size\": \"xl\", \"font\": \"lalezar\"}")},
        {"[\"l\", \"cairo\", \"#ffd25a\", \"top\", \"soft\"]",
         l("{\"size\": \"l\", \"font\": \"cairo\", \"color\": \"#ffd25a\", \"place\": \"top\", \"bg\": \"soft\"}")},
        {"{\"size\": 2}", "invalid type: integer `2`, expected a string", K::InvalidType},
        {"[\"\", \"\", \"\", \"\", \"\", \"\"]", "", K::TrailingElement},
    });
    // The settings key: null or left out is none, an empty record is a look of five empty texts.
    EXPECT_FALSE(ok(read_config_json("{\"velkor_look\": null}")).velkor_look);
    EXPECT_FALSE(ok(read_config_json("{}")).velkor_look);
    EXPECT_EQ(ok(read_config_json("{\"velkor_look\": []}")).velkor_look, VelkorLook{});
    EXPECT_EQ(read_config_json("{\"velkor_look\": \"big\"}").error().message,
              "invalid type: string \"big\", expected struct VelkorLook");
}

}  // namespace
}  // namespace quorin
