// From the page's settings argument to "config.json": a refused argument
// changes nothing, an accepted one replaces the record in force and the file,
// and what is written always reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "tests/config/printers.h"
#include "core/config/bridge_reader.h"
#include "core/config/config_file.h"
#include "core/config/normalize.h"
#include "core/config/reader.h"
#include "core/config/writer.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

class SavePageConfig : public ::testing::Test {
protected:
    void SetUp() override {
        shared = test::comparable_sample_config();
        normalize_config(shared);
        ASSERT_TRUE(save_config_file(shared, path()).ok());
    }

    fs::path path() const { return dir.path() / "com.velkor.pc" / "config.json"; }
    std::string file_bytes() const {
        std::ifstream in(path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the page got from `get_config`, as a JSON value to edit.
    Json page_record() const {
        std::string text;
        serialize_config(shared, text);
        return Json::parse(text);
    }
    // `save_config` as the bridge runs it: the argument is read first; only a
    // record goes on to the command.
    std::string save(const Json& config) {
        const Json args = {{"config", config}};
        Result<Config> page = deserialize_config_arg("save_config", "config", ArgPayload::of(args));
        if (!page) return page.error();
        Status saved = save_page_config(shared, std::move(page).value(), path());
        return saved ? std::string() : saved.error();
    }

    test::TempDir dir;
    Config shared;
};

TEST_F(SavePageConfig, RefusedArgumentLeavesFileAndRecordAlone) {
    const std::string before = file_bytes();
    const Config in_force = shared;
    const Config loaded_before = load_config_file(path());

    Json deep = page_record();
    deep["theme"] = "light";
    deep["profiles"][0]["areas"][0]["x"] = "left";
    EXPECT_EQ(save(deep), "invalid args `config` for command `save_config`: invalid type: string \"left\", expected f64");

    Json too_long = Json::array();
    for (int i = 0; i < 92; ++i) too_long.push_back(nullptr);
    too_long[0] = "title";
    EXPECT_EQ(save(too_long), "invalid args `config` for command `save_config`: invalid type: null, expected a "
                              "string");

    Json bad_style = page_record();
    bad_style["builtins"][0]["style"] = nullptr;
    EXPECT_EQ(save(bad_style),
              "invalid args `config` for command `save_config`: invalid type: null, expected struct Style");

    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(shared, in_force);
    EXPECT_EQ(load_config_file(path()), loaded_before);

    // The same edit without the bad value goes through.
    Json good = page_record();
    good["theme"] = "light";
    EXPECT_EQ(save(good), "");
    EXPECT_NE(file_bytes(), before);
    EXPECT_EQ(shared.theme, "light");
    EXPECT_EQ(load_config_file(path()), shared);
}

// Numbers that are not finite (a value computed in memory, say) would be
// written as null, which no reader takes: one would make the file and every
// later save of the pages fail. They take their defaults on the way in.
TEST_F(SavePageConfig, NumbersThatAreNotFiniteNeverReachTheRecord) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    Json page = page_record();
    Json& mine = page["profiles"][0];
    ASSERT_EQ(mine["id"], shared.profile);
    mine["style"]["font_size"] = nan;
    mine["style"]["radius"] = -inf;
    mine["areas"][0]["x"] = inf;
    mine["areas"][0]["font_scale"] = nan;
    mine["areas"][0]["box_anchor"] = Json::array({nan, 0.5, 0.1});
    mine["areas"][0]["style"]["bg_opacity"] = nan;
    page["source_crop"] = Json::array({0.1, 0.1, inf, 0.5});
    page["style"]["padding"] = nan;

    // Without normalisation the record would not read back.
    Config raw = deserialize_config_arg("save_config", "config", ArgPayload::of(Json{{"config", page}})).value();
    EXPECT_FALSE(read_config_json(write_config_json(raw)).ok());

    ASSERT_EQ(save(page), "");
    const auto& areas = shared.profiles[0].areas;
    auto subtitles = std::find_if(areas.begin(), areas.end(), [](const Area& a) { return a.id == "subtitles"; });
    ASSERT_NE(subtitles, areas.end());
    const Area& area = *subtitles;
    EXPECT_EQ(area.x, 0.0);
    EXPECT_EQ(area.font_scale, default_area().font_scale);
    EXPECT_FALSE(area.box_anchor);
    EXPECT_EQ(area.style->bg_opacity, default_style().bg_opacity);
    EXPECT_EQ(shared.profiles[0].style.font_size, default_style().font_size);
    EXPECT_FALSE(shared.source_crop);

    // The file reads back, and what the pages get back saves again.
    const Config loaded = load_config_file(path());
    EXPECT_FALSE(loaded.load_failed);
    EXPECT_EQ(loaded, shared);
    EXPECT_EQ(save(page_record()), "");
    EXPECT_EQ(load_config_file(path()), shared);
}

TEST_F(SavePageConfig, ValuesThePageCannotChange) {
    shared.engine = "libre";
    shared.target_lang = "fa";
    shared.ui_lang = "fa";
    shared.libre_url = "http://127.0.0.1:5555";
    shared.libre_key = "token";
    shared.server_games = {};
    shared.layout_version = 0;
    shared.games_version = 3;
    shared.defaults_version = 7;
    shared.profile_rev = 4;
    shared.profile = "gta6";
    const Config current = shared;

    Json page = page_record();
    page["engine"] = "deepl";
    page["target_lang"] = "ar";
    page["ui_lang"] = "en";
    page["libre_url"] = "http://127.0.0.1:1";
    page["libre_key"] = "";
    page["games_version"] = 9;
    page["builtins"] = Json::array();
    page["defaults_version"] = 2;
    page["theme"] = "light";
    page["obs_password"] = "new";
    page["seal_key_constant"] = std::string(64, 'a');
    page["seal_key_label"] = std::string(28, 'b');
    ASSERT_EQ(save(page), "");
    EXPECT_EQ(shared.engine, "libre");
    EXPECT_EQ(shared.target_lang, "fa");
    EXPECT_EQ(shared.ui_lang, "fa");
    EXPECT_EQ(shared.libre_url, current.libre_url);
    EXPECT_EQ(shared.libre_key, "token");
    EXPECT_EQ(shared.games_version, 3u);
    EXPECT_EQ(shared.builtins, current.builtins);
    EXPECT_EQ(shared.defaults_version, 7u);
    EXPECT_EQ(shared.theme, "light");
    EXPECT_EQ(shared.obs_password, "new");
    // A new seal material would leave the stored memory unreadable.
    EXPECT_EQ(shared.seal_key_constant, current.seal_key_constant);
    EXPECT_EQ(shared.seal_key_label, current.seal_key_label);

    // A higher defaults version is taken.
    page = page_record();
    page["defaults_version"] = 9;
    ASSERT_EQ(save(page), "");
    EXPECT_EQ(shared.defaults_version, 9u);

    // The page did not see the program's latest profile switch: that switch
    // stays, the rest of the page's record is taken.
    page = page_record();
    page["profile"] = "p1";
    page["profile_rev"] = 3;
    page["fps_badge"] = true;
    ASSERT_EQ(save(page), "");
    EXPECT_EQ(shared.profile, "gta6");
    EXPECT_EQ(shared.profile_rev, 4u);
    EXPECT_TRUE(shared.fps_badge);
    page = page_record();
    page["profile"] = "p1";
    ASSERT_EQ(save(page), "");
    EXPECT_EQ(shared.profile, "p1");
}

TEST_F(SavePageConfig, AfterAFailedLoadTheRecordChangesButTheFileDoesNot) {
    const std::string before = file_bytes();
    shared.load_failed = true;
    Json page = page_record();
    page["theme"] = "light";
    EXPECT_EQ(save(page), std::string(kSaveRefusedText));
    EXPECT_EQ(shared.theme, "light");
    EXPECT_TRUE(shared.load_failed);
    EXPECT_EQ(file_bytes(), before);
}

}  // namespace
}  // namespace quorin
