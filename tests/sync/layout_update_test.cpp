// Layout records and game lists applied to the settings and the word material.
#include <gtest/gtest.h>

#include <fstream>

#include "core/config/config.h"
#include "core/config/normalize.h"
#include "core/config/config_file.h"
#include "core/ocr/word_lists.h"
#include "core/phrasebook/phrasebook.h"
#include "core/screens/word_tables.h"
#include "core/sync/layout_update.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// A layout record is applied to a guarded config, and the tests check two results that follow
// different rules. Settings such as style, areas and timing change when the version is newer than
// the stored one, and then the config is saved and announced. Word material goes into tables
// outside the config and is stored at each call for the active game and target language. Those
// tables outlive a fixture, so tests empty the ones they are about to check.
class LayoutUpdate : public ::testing::Test {
protected:
    test::TempDir dir;
    Guarded<Config> config{[] {
        Config c = default_config();
        normalize_config(c);  // as a loaded settings file: with the built-in profiles
        return c;
    }()};
    int announced = 0;
    ConfigAnnounce announce = [this](const Config&) { ++announced; };

    std::filesystem::path config_path() const { return dir.path() / "config.json"; }
    // Returns a copy, so a profile taken before a record can be compared with one taken after it.
    // Without a "gta6" profile the result is a default Profile.
    Profile gta6() const {
        return config.with([](const Config& c) {
            for (const Profile& p : c.builtins)
                if (p.id == "gta6") return p;
            return Profile{};
        });
    }
    // The pointer leads into the profile passed in, so that profile must be a named object that
    // outlives it. The result is null when no area has the id.
    const Area* area(const Profile& p, const std::string& id) {
        for (const Area& a : p.areas)
            if (a.id == id) return &a;
        return nullptr;
    }
    void apply(const Json& record, uint32_t version, const std::string& lang = "ar", const std::string& game = "gta6") {
        apply_layout_record(config, config_path(), record, version, lang, game, announce);
    }
    // Makes the given game and language active before reading, and does not put the former key
    // back.
    static std::vector<LayoutWord> menu_words(const std::string& game, const std::string& lang) {
        set_active_layout_key(game, lang);
        return layout_word_table(kMenuWords);
    }
};

TEST_F(LayoutUpdate, VersionGateKeepsSettingsButWordMaterialIsStoredEveryTime) {
    // The menu entry "n" has a number where text is needed, so it is left out and "Map" is the one
    // word in the table.
    const Json record = Json::parse(R"({"style":{"font_size":40},"words":{"ar":{"menu":{"Map":"خريطة","n":1}}},
        "phrases":{"ar":{"Mission passed":"نجحت المهمة"}},"ocr":{"words":{"M4P":"Map"},"junk":["ZZ"]}})");
    apply(record, 0);  // no stored version: 0 is not newer
    EXPECT_EQ(announced, 0);
    EXPECT_NE(gta6().style.font_size, 40);
    EXPECT_EQ(menu_words("gta6", "ar"), (std::vector<LayoutWord>{{"Map", "خريطة"}}));

    apply(record, 3);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(gta6().style.font_size, 40);
    EXPECT_EQ(config.copy().layout_versions.at("gta6"), 3u);
    EXPECT_TRUE(load_config_file(config_path()).layout_versions.count("gta6")) << "saved";

    // The tables are emptied first, so the word found below can come only from the second apply
    // with version 3.
    set_layout_word_tables("gta6", "ar", {}, {}, {});
    apply(record, 3);  // same version: the settings stay, the words come back
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(menu_words("gta6", "ar").size(), 1u);
    EXPECT_TRUE(phrasebook_apply("gta6", "ar", "Mission passed", {}));
    OcrWordListsReader reader;
    // The record lists "ZZ" and the lookup uses "zz", so junk words match without regard to case.
    EXPECT_TRUE(reader.is_junk("zz"));
}

TEST_F(LayoutUpdate, WordMaterialOnlyForTheActiveGameAndTargetLanguage) {
    // Empties the table first, because words left by another test in the same process would hide
    // whether this record was refused.
    set_layout_word_tables("gta6", "fa", {}, {}, {});
    apply(Json::parse(R"({"words":{"fa":{"menu":{"Map":"نقشه"}}}})"), 0, "fa");  // target is "ar"
    EXPECT_TRUE(menu_words("gta6", "fa").empty());
    set_layout_word_tables("rdr2", "ar", {}, {}, {});
    apply(Json::parse(R"({"words":{"ar":{"menu":{"Map":"خريطة"}}}})"), 0, "ar", "rdr2");  // not the active game
    EXPECT_TRUE(menu_words("rdr2", "ar").empty());
}

// One record mixes good and bad values to show how far each bad value reaches: a rectangle stands
// or falls as a whole, while the other fields of the same area are still applied.
TEST_F(LayoutUpdate, AreasStyleTimingEffectsAndFonts) {
    const Profile before = gta6();
    // Copied before the record is applied, as the rectangle that must come through unchanged.
    const Area phone = *area(before, "subtitles");
    // For "subtitles" the x of 1.5 is out of range although y is fine. "help" has text for a
    // style, "new_half" lacks h, "new_full" is complete, and the last two areas have an empty id
    // or none.
    const Json record = Json::parse(R"({
        "areas":[{"id":"subtitles","x":1.5,"y":0.5,"font_scale":0.5,"style":{"font_size":11}},
                 {"id":"help","style":"big","font_scale":0.7},
                 {"id":"new_half","x":0.1,"y":0.1,"w":0.2},
                 {"id":"new_full","x":0.1,"y":0.2,"w":0.3,"h":0.1,"style":{"bold":false}},
                 {"id":"","x":0.1,"y":0.2,"w":0.3,"h":0.1}, {"x":0.1}],
        "timing":{"stable_ms":700},
        "fx":{"":{"fade_ms":100},"pop":{"fade_ms":300},"bad":{"fade_ms":"x"}},
        "fonts":{"title_font":"Vazirmatn","text_font":5}})");
    apply(record, 1);
    const Profile after = gta6();

    const Area* p = area(after, "subtitles");
    ASSERT_TRUE(p);
    using Rect = std::array<double, 4>;
    EXPECT_EQ((Rect{p->x, p->y, p->w, p->h}), (Rect{phone.x, phone.y, phone.w, phone.h}))
        << "one value outside 0..1 drops the whole rectangle";
    EXPECT_EQ(p->font_scale, 0.5);
    ASSERT_TRUE(p->style);
    EXPECT_EQ(p->style->font_size, 11);

    const Area* card = area(after, "help");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->font_scale, 0.7);
    // The text "big" leaves the old style in place, yet the font_scale beside it was taken as 0.7.
    EXPECT_EQ(card->style, area(before, "help")->style) << "a style that is no object is not applied";

    // An unknown id creates an area only when x, y, w and h are all given; here h is missing.
    EXPECT_FALSE(area(after, "new_half"));
    const Area* fresh = area(after, "new_full");
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->style);
    EXPECT_FALSE(fresh->style->bold);
    EXPECT_EQ(fresh->style->font_size, after.style.font_size) << "patched over the profile's style";

    EXPECT_EQ(after.timing.stable_ms, 700u);
    // The record names stable_ms alone, so the other timing value keeps what it had.
    EXPECT_EQ(after.timing.interval_ms, before.timing.interval_ms);
    EXPECT_FALSE(after.fx.count(""));
    // An effect with an empty name, or with text where fade_ms needs a number, adds no entry at
    // all.
    EXPECT_FALSE(after.fx.count("bad"));
    EXPECT_EQ(after.fx.at("pop").fade_ms, 300u);
    EXPECT_EQ(after.pages.title_font, "Vazirmatn");
    // Fonts are taken one by one: the number 5 is refused for text_font while title_font beside it
    // is applied.
    EXPECT_EQ(after.pages.text_font, before.pages.text_font);
}

// Without a built-in profile there is nothing to change, so no version is stored either, even
// though 9 would be newer than none.
TEST_F(LayoutUpdate, RecordForAGameWithoutBuiltInProfileChangesNoSettings) {
    apply(Json::parse(R"({"style":{"font_size":40}})"), 9, "ar", "nosuch");
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(config.copy().layout_versions.count("nosuch"));
}

// A new game list can bring in a game whose record was cached earlier. The list adds the profile,
// then the record is read from layout-rdr2.json with the version kept in the sync state.
TEST_F(LayoutUpdate, NewerGameListAppliesTheCachedRecordsOfItsGames) {
    DataPaths paths{dir.path(), dir.path() / "db", config_path()};
    std::ofstream(dir.path() / "layout-rdr2.json") << R"({"style":{"font_size":33}})";
    SyncState state;
    state.versions["layout/rdr2"] = "W/\"4\"";
    const Json games = Json::parse(R"({"games":[{"id":"rdr2","name":"Red Dead"}]})");

    // The list version 0 equals the stored games_version, so the call announces nothing.
    apply_layout_update(config, paths, state, games, 0, "ar", announce);  // not newer than games_version 0
    EXPECT_EQ(announced, 0);

    state.versions["layout/rdr2"] = "4";
    // Version 2 is newer than 0, so the list is applied, and the tag "4" becomes the layout
    // version of "rdr2".
    apply_layout_update(config, paths, state, games, 2, "ar", announce);
    const Config c = config.copy();
    EXPECT_EQ(c.games_version, 2u);
    EXPECT_EQ(announced, 2) << "the list, then the record";
    EXPECT_EQ(c.layout_versions.at("rdr2"), 4u);
    bool found = false;
    for (const Profile& p : c.builtins)
        if (p.id == "rdr2") found = p.style.font_size == 33;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quorin
