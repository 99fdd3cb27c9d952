// The engine's settings copy: complete, independent of the shared record, and
// taken whole at one moment.
#include <gtest/gtest.h>

#include "core/config/builtin.h"
#include "core/engine/settings_snapshot.h"

namespace quorin {
namespace {

// Every kind of nesting the record has: lists of profiles with areas and their
// optional styles, maps of records, maps inside records, optional records.
Config nested_settings() {
    Config c = default_config();
    Profile p = builtin_gta6_profile();
    p.id = "mine";
    p.areas.front().style = arabic_text_style();
    p.fx["subtitles"].fade_ms = 200;
    c.profiles.push_back(p);
    c.areas = p.areas;
    c.area_fx["subtitles"].stack_up = true;
    c.fx_defaults["help"].fade_ms = 100;
    c.shown["mine"].areas["help"] = false;
    c.profile_opts.more["translation_cover"] = true;
    c.velkor_look = VelkorLook{"l", "cairo", "#ffd25a", "game", "soft"};
    c.game_profiles["gta6"] = "mine";
    c.server_games = {"x1"};
    c.deepl_key = "secret";
    c.load_failed = true;  // run-time flags travel too
    return c;
}

TEST(SettingsSnapshot, IsCompleteAndChangingItLeavesTheSharedRecordAlone) {
    Guarded<Config> shared(nested_settings());
    Config snap = snapshot_config(shared);
    EXPECT_EQ(snap, nested_settings());

    snap.profiles.front().areas.front().style->font_size = 99;
    snap.profiles.front().areas.front().name = "changed";
    snap.profiles.front().fx["subtitles"].fade_ms = 1;
    snap.areas.front().x = 0.9;
    snap.areas.clear();
    snap.area_fx["subtitles"].stack_up = false;
    snap.fx_defaults.clear();
    snap.shown["mine"].areas["help"] = true;
    snap.profile_opts.more.clear();
    snap.velkor_look->font = "other";
    snap.game_profiles.clear();
    snap.server_games.push_back("x2");
    snap.deepl_key.clear();

    EXPECT_EQ(shared.copy(), nested_settings());
    EXPECT_EQ(snapshot_config(shared), nested_settings());
}

TEST(SettingsSnapshot, ACommandsChangeReachesOnlyTheNextSnapshotAndAllAtOnce) {
    Guarded<Config> shared(nested_settings());
    Config during = snapshot_config(shared);
    shared.with([](Config& c) {  // one command: new language and a moved area
        c.target_lang = "fa";
        c.areas.front().y = 0.5;
    });
    EXPECT_EQ(during.target_lang, "ar");
    EXPECT_NE(during.areas.front().y, 0.5);

    Config next = snapshot_config(shared);
    EXPECT_EQ(next.target_lang, "fa");
    EXPECT_EQ(next.areas.front().y, 0.5);
}

}  // namespace
}  // namespace quorin
