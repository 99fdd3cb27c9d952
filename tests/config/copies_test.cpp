/*
 * Checks the copies made of the settings: clones that share nothing with their source, a copy with
 * its private texts emptied, and string pairs drawn from a JSON object. The record tests compare
 * whole records, so a field that no line names can fail them too.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include "core/config/copies.h"
#include "tests/config/sample_config.h"

namespace quorin {
namespace {

// Independence is tested both ways: edits to the copy must leave the source as it was before, and
// clearing the source must leave the copy filled.
TEST(Copies, DeepAndIndependent) {
    Config source = test::comparable_sample_config();
    source.load_failed = true;
    const Config before = source;
    Config copy = clone_config(source);
    EXPECT_EQ(copy, source);
    EXPECT_TRUE(copy.load_failed);
    copy.window_title = "changed";
    copy.areas[0].name = "changed";
    copy.area_fx["phone"].cover_min = true;
    copy.profiles[0].areas[0].style->bold = true;
    EXPECT_EQ(source, before);
    source.shown.clear();
    EXPECT_FALSE(copy.shown.empty());
    EXPECT_TRUE(clone_area_list({}).empty());
    EXPECT_EQ(clone_profile_list(source.profiles), source.profiles);
    EXPECT_EQ(clone_area(source.areas[0]), source.areas[0]);
}

// Every text that must not leave the main window; the seal material never goes to a page at all.
std::string Config::*const kSecrets[] = {
    &Config::deepl_key,    &Config::azure_key,  &Config::google_key,        &Config::libre_key,
    &Config::claude_key,   &Config::openai_key, &Config::snap_azure_key,    &Config::snap_gemini_key,
    &Config::obs_password, &Config::install_id, &Config::seal_key_constant, &Config::seal_key_label,
};

TEST(Copies, WithoutSecrets) {
    Config c = test::comparable_sample_config();
    for (auto secret : kSecrets) c.*secret = "secret";
    c.azure_region = "westeurope";
    c.server_url = "https://sync.example";
    Config clean = config_without_secrets(c);
    for (auto secret : kSecrets) EXPECT_TRUE((clean.*secret).empty());
    // Putting the texts back makes the two records equal again only if nothing else was emptied,
    // such as azure_region or server_url.
    for (auto secret : kSecrets) clean.*secret = "secret";
    EXPECT_EQ(clean, c);
    EXPECT_EQ(config_without_secrets(c).libre_url, c.libre_url);
}

// Values that are not strings (3, null, the list) are dropped, not converted, and an array gives
// no pairs.
TEST(Copies, MapValuesToVec) {
    Json o = Json::parse(R"({"b": "2", "a": "1", "c": 3, "d": null, "e": ["x"]})");
    EXPECT_EQ(map_values_to_vec(o), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(map_values_to_vec(Json::object()).empty());
    EXPECT_TRUE(map_values_to_vec(Json::array()).empty());
}

}  // namespace
}  // namespace quorin
