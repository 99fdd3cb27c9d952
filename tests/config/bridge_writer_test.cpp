// The settings as the pages receive them: compact, every key in its order.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "tests/config/printers.h"
#include "core/config/bridge_reader.h"
#include "core/config/builtin.h"
#include "core/config/writer.h"
#include "tests/config/config_keys.h"
#include "tests/config/random_config.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// R is deduced from both the serializer and the record, so the two must agree. The serializers
// append, hence the fresh buffer: the returned text holds this one record.
template <class R>
std::string bridge(void (*writer)(const R&, std::string&), const R& r) {
    std::string out;
    writer(r, out);
    return out;
}

// A differing text is also left in the artifacts folder, to look at.
void expect_golden(const std::string& text, const std::string& name) {
    const std::string golden = test::golden_text(name);
    // Binary mode keeps the bytes as they were compared. The check below does not end the test, so
    // the second golden text is still compared after the first one fails.
    if (text != golden) std::ofstream(test::artifacts_dir() / name, std::ios::binary) << text;
    EXPECT_EQ(text, golden) << name;
}

TEST(BridgeWriter, GoldenTexts) {
    expect_golden(bridge(serialize_config, default_config()), "default_bridge.json");
    expect_golden(bridge(serialize_config, test::sample_config()), "sample_bridge.json");
}

TEST(BridgeWriter, EveryKeyInItsOrder) {
    // Parsed into a type that keeps the keys as written; one that sorts them would hide a wrong
    // order.
    OrderedJson o = OrderedJson::parse(bridge(serialize_config, default_config()));
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    // The seal-key material is the program's, never a page's.
    EXPECT_EQ(keys, test::kBridgeKeys);
    // A profile writes its empty effect map too: all eight keys.
    EXPECT_EQ(o["builtins"][0].size(), 8u);
    EXPECT_EQ(dump_compact(o["builtins"][0]["fx"]), "{}");
}

TEST(BridgeWriter, AppendsToTheBuffer) {
    // The bracket stands in the buffer before the first call and the comma goes in between the
    // calls: a serializer must neither clear the buffer nor write separators of its own.
    std::string out = "[";
    serialize_timing(Timing{1, 2, 3}, out);
    out += ',';
    serialize_fx_defaults(FxDefaults{}, out);
    EXPECT_EQ(out, "[{\"interval_ms\":1,\"stable_ms\":2,\"clear_after_ms\":3},{}");
}

TEST(BridgeWriter, NullsAndLeftOutFades) {
    const std::string config = bridge(serialize_config, default_config());
    EXPECT_NE(config.find("\"source_crop\":null,"), std::string::npos);
    EXPECT_NE(config.find("\"velkor_look\":null,"), std::string::npos);
    EXPECT_NE(config.find("\"phone_bubble\":null,"), std::string::npos);
    Config unset = default_config();
    unset.timing_custom.reset();
    EXPECT_NE(bridge(serialize_config, unset).find("\"timing_custom\":null,"), std::string::npos);

    const std::string area = bridge(serialize_area, default_area());
    // The last 14 characters, so this also shows that style closes the object.
    EXPECT_EQ(area.substr(area.size() - 14), ",\"style\":null}");
    EXPECT_NE(area.find("\"box_anchor\":null,"), std::string::npos);
    // Unset optionals come out as null, except fade_ms, whose key is left out altogether.
    EXPECT_EQ(bridge(serialize_area_fx, AreaFx{}),
              "{\"cover_min\":true,\"cover_early\":true,\"stack_up\":null,\"ride\":null,\"accent\":null,"
              "\"reviewed_only\":null}");
    // A fade of 0 is a set value and is written: what counts is whether the optional holds
    // something, not whether that is zero.
    EXPECT_EQ(bridge(serialize_area_fx, AreaFx{false, true, 0, true, false, std::nullopt, true}),
              "{\"cover_min\":false,\"cover_early\":true,\"fade_ms\":0,\"stack_up\":true,\"ride\":false,"
              "\"accent\":null,\"reviewed_only\":true}");
    EXPECT_EQ(bridge(serialize_fx_defaults, FxDefaults{}), "{}");
    EXPECT_EQ(bridge(serialize_fx_defaults, FxDefaults{300}), "{\"fade_ms\":300}");
    EXPECT_EQ(bridge(serialize_velkor_look, VelkorLook{"l", "", "#fff3c4", "top", "soft"}),
              "{\"size\":\"l\",\"font\":\"\",\"color\":\"#fff3c4\",\"place\":\"top\",\"bg\":\"soft\"}");
    EXPECT_EQ(bridge(serialize_shown, Shown{{{"b", true}, {"a", false}}, {}}),
              "{\"areas\":{\"a\":false,\"b\":true},\"pages\":{}}");
    EXPECT_EQ(bridge(serialize_profile_opts, default_profile_opts()),
              "{\"more\":{},\"title_font\":\"Lalezar\",\"text_font\":\"Tajawal\"}");
}

TEST(BridgeWriter, MapsInByteOrderOfTheirKeys) {
    Config c = default_config();
    c.area_fx = {{"subtitles", AreaFx{}}, {"chat", AreaFx{}}, {"help", AreaFx{}}};
    const std::string text = bridge(serialize_config, c);
    // The longer search texts pass over an earlier help or subtitles key with another kind of
    // value, so the positions are those of the area_fx entries.
    const size_t chat = text.find("\"chat\":"), help = text.find("\"help\":{\"cover"),
                 subtitles = text.find("\"subtitles\":{\"cover");
    EXPECT_LT(chat, help);
    EXPECT_LT(help, subtitles);
    // Bytes decide, not the alphabet: B is 0x42, a is 0x61, and é starts with 0xC3, which goes
    // last because bytes compare as unsigned. A prefix precedes the longer key, so a comes before
    // ab.
    Shown s{{{"ab", true}, {"a", true}, {"B", true}, {"\xC3\xA9", true}}, {}};
    EXPECT_EQ(bridge(serialize_shown, s), "{\"areas\":{\"B\":true,\"a\":true,\"ab\":true,\"\xC3\xA9\":true},\"pages\":{}}");
}

TEST(BridgeWriter, NumbersAndTexts) {
    // The digits are the fewest that read back to the same double: 0.1 + 0.2 needs seventeen. Here
    // 0.00001 and 1e15 are still written plainly, while 1e-6 and 1e16 take an exponent, without a
    // plus sign. Negative zero keeps its sign, and NaN and the infinities become null because JSON
    // has no number for them.
    const std::vector<std::pair<double, std::string>> numbers = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {-0.0, "-0.0"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [v, text] : numbers) EXPECT_EQ(format_bridge_double(v), text) << text;

    Config c = default_config();
    c.source_crop = Crop{0.1, 0.2, 0.5, 1.0};
    c.window_title = "a\nb \"q\" \\ \t\x01\x1f\x7f خبر پیام\u200c";
    const std::string text = bridge(serialize_config, c);
    EXPECT_NE(text.find("\"source_crop\":[0.1,0.2,0.5,1.0],"), std::string::npos);
    EXPECT_NE(text.find("\"window_title\":\"a\\nb \\\"q\\\" \\\\ \\t\\u0001\\u001f\x7f خبر پیام\u200c\","),
              std::string::npos);
}

// What the pages receive they can send back: the bridge form reads back through
// the settings argument reader, whatever the record holds (but the seal-key
// material, which the pages never see: saving puts the program's back).
TEST(BridgeWriter, RandomRecordsReadBackThroughTheArgument) {
    test::RandomRecords random(20250101);
    for (int i = 0; i < 200; ++i) {
        const Config c = random.config();
        const std::string text = bridge(serialize_config, c);
        ASSERT_EQ(text.find('\n'), std::string::npos);
        const Json args = {{"config", Json::parse(text)}};
        Result<Config> back = deserialize_config_arg("save_config", "config", ArgPayload::of(args));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back->seal_key_constant, default_config().seal_key_constant);
        EXPECT_EQ(back->seal_key_label, default_config().seal_key_label);
        // The random record may carry other seal-key values than the defaults that came back.
        // Those two fields, checked just above, are taken from the result so that the comparison
        // is about the rest.
        Config expected = c;
        expected.seal_key_constant = back->seal_key_constant;
        expected.seal_key_label = back->seal_key_label;
        ASSERT_EQ(back.value(), expected) << i;
    }
}

}  // namespace
}  // namespace quorin
