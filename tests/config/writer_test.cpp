/*
 * Pins down how the config is written: layout, key order, members left out or null, and the
 * spelling of numbers and strings. write_config_json gives the text form with keys in file order,
 * while the value functions give a Json whose keys come out sorted. The golden files hold whole
 * outputs, and the smaller tests show which rule broke. One test checks that both forms carry the
 * same members and values.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/base/json.h"
#include "core/config/builtin.h"
#include "core/config/writer.h"
#include "tests/config/config_keys.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::kFileKeys;

TEST(ConfigWriter, GoldenTexts) {
    EXPECT_EQ(write_config_json(default_config()), test::golden_text("default.json"));
    EXPECT_EQ(write_config_json(test::sample_config()), test::golden_text("sample.json"));
}

TEST(ConfigWriter, KeysInFileOrderAndLayout) {
    const std::string text = write_config_json(default_config());
    // OrderedJson keeps the keys as they stand in the text; a plain Json would sort them and hide
    // a wrong order.
    OrderedJson o = OrderedJson::parse(text);
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, kFileKeys);
    EXPECT_EQ(text.front(), '{');
    // The text ends at the closing brace, without a final newline.
    EXPECT_EQ(text.substr(text.size() - 2), "\n}");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("\n  \"profiles\": [],\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"game_profiles\": {},\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"areas\": [\n    {\n      \"id\": \"subtitles\",\n"), std::string::npos);
    EXPECT_EQ(text.find("load_failed"), std::string::npos);
    EXPECT_EQ(text.find("needs_save"), std::string::npos);
    // The reader takes this key as a second name for ps5_resolution, but the writer uses only the
    // one name.
    EXPECT_EQ(text.find("stream_resolution"), std::string::npos);
}

TEST(ConfigWriter, LeftOutAndNullMembers) {
    // An unset fade is left out; the other unset optionals are null.
    EXPECT_EQ(dump_compact(fx_defaults_to_json_value(FxDefaults{})), "{}");
    EXPECT_EQ(dump_compact(area_fx_to_json_value(AreaFx{})),
              "{\"accent\":null,\"cover_early\":true,\"cover_min\":true,\"reviewed_only\":null,\"ride\":null,"
              "\"stack_up\":null}");
    Profile p = builtin_gta6_profile();
    EXPECT_FALSE(profile_to_json_value(p).contains("fx"));
    p.fx["a"] = FxDefaults{5};
    EXPECT_TRUE(profile_to_json_value(p).contains("fx"));
    Json area = area_to_json_value(default_area());
    EXPECT_TRUE(area["box_anchor"].is_null());
    EXPECT_TRUE(area["style"].is_null());
    // Unset members still count here, so a member added to the written area changes this number.
    EXPECT_EQ(area.size(), 24u);
    // In the text form the profile's fx is its last member.
    Config c = default_config();
    c.builtins[0].fx["a"] = FxDefaults{5};
    const std::string file = write_config_json(c);
    EXPECT_NE(file.find("\"timing\": {\n        \"interval_ms\": 0,\n        \"stable_ms\": 0,\n        "
                        "\"clear_after_ms\": 0\n      },\n      \"fx\": {\n        \"a\": {\n          "
                        "\"fade_ms\": 5\n        }\n      }\n    }\n  ],"),
              std::string::npos);
}

TEST(ConfigWriter, DoublesAndTexts) {
    Area a = default_area();
    a.name = "خبر \"q\"\n";
    // Whole doubles keep a decimal part, 26 becoming 26.0, since the reader tells integers from
    // floating point. Infinity and NaN become null. Arabic letters stay as they are, and only the
    // quotes and the newline are escaped.
    a.x = 26;
    a.y = 0.000001;
    a.w = std::numeric_limits<double>::infinity();
    a.h = std::nan("");
    Json v = area_to_json_value(a);
    EXPECT_EQ(dump_compact(v["x"]), "26.0");
    EXPECT_EQ(dump_compact(v["y"]), "1e-6");
    EXPECT_TRUE(v["w"].is_null());
    EXPECT_TRUE(v["h"].is_null());
    EXPECT_EQ(dump_compact(v["name"]), "\"خبر \\\"q\\\"\\n\"");
    Config c = default_config();
    c.areas = {a};
    const std::string text = write_config_json(c);
    EXPECT_NE(text.find("\"x\": 26.0,"), std::string::npos);
    EXPECT_NE(text.find("\"w\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"خبر \\\"q\\\"\\n\","), std::string::npos);
}

TEST(ConfigWriter, ValueFormOrdersKeys) {
    const std::string v = dump_compact(config_to_json_value(default_config()));
    EXPECT_EQ(v.rfind("{\"area_fx\":{},\"areas\":[", 0), 0u);
    EXPECT_NE(v.find("\"xbox_resolution\":0}"), std::string::npos);
    EXPECT_EQ(v.substr(v.size() - 20), "\"xbox_resolution\":0}");
    Json value = config_to_json_value(test::sample_config());
    EXPECT_EQ(value.size(), 94u);
    // The same members and values as the text form.
    EXPECT_EQ(value, Json::parse(write_config_json(test::sample_config())));
    // The group is picked by position, so one inserted before it in the list shifts the index 13.
    EXPECT_EQ(dump_compact(switch_group_to_json_value(switch_groups_for_game("gta6")[13])),
              "{\"areas\":[\"help\"],\"group\":\"notices\",\"id\":\"help\",\"pages\":[],\"setting\":\"\"}");
}

}  // namespace
}  // namespace quorin
