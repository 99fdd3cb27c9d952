// The live-state document that the OBS and television pages draw from.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/engine/screen_page.h"
#include "core/live/live_document.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// Builds the live-state document from settings and a LiveState filled by hand, then compares it
// with a stored text or with single members. Settings and live parts sit behind guards, so the
// tests change them through with() and the document is built from whatever they hold at that
// moment. The cases run from a full state, through a fresh one and the merging of effects, to a
// page that has been cleared.
const std::optional<std::string> none;

Area area(std::string id, double y) {
    Area a = default_area();
    a.id = id;
    a.name = id;
    a.y = y;
    return a;
}

// Two read areas (one with effects of its own), an effect default for an id
// that is no area, a page-option switch.
Config document_settings() {
    // The areas, the effects by area id and the effect defaults are separate tables, so an id can
    // be in one and not in another: "help" has no effects entry, and "notices" has a default but
    // no area.
    Config c = default_config();
    c.areas = {area("subtitles", 0.8), area("help", 0.1)};
    // The style is optional and must be given a value before the next line writes through it.
    c.areas[1].style = default_style();
    c.areas[1].style->font_size = 30;
    c.area_fx["subtitles"].stack_up = true;
    c.area_fx["subtitles"].fade_ms = 5000;  // capped in force
    c.fx_defaults["notices"].fade_ms = 250;
    c.profile_opts.more["translation_cover"] = true;
    c.target_lang = "fa";
    return c;
}

// The document without its run stamp, which differs from run to run.
Json stable_document(const Guarded<Config>& settings, const LiveState& live) {
    // The stamp is checked first and then set to 0, so the stored text can hold a fixed value
    // while a wrong stamp still fails.
    Json doc = live_state_json(settings, live);
    EXPECT_EQ(doc["build"], run_stamp());
    doc["build"] = 0;
    return doc;
}

std::string golden(const std::string& name) {
    // Binary mode keeps line endings as stored, since the comparison is exact. A file that can't
    // be opened gives an empty string, which fails the comparison.
    std::ifstream in(test::source_path("tests/live/golden/" + name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LiveDocument, GoldenTextOfAStateWithALineACoverAPhoneAndAPage) {
    Guarded<Config> settings(document_settings());
    LiveState live;
    TranslationMessage m;
    m.text_box = FrameBox{0.2, 0.8, 0.6, 0.05};
    m.area = "subtitles";
    m.en = "Go home";
    m.en_segments = {{"Go home", none}};
    m.segments = {{"برو خانه", none}};
    m.stats = "3 lines";
    m.line_h = 0.04;
    m.at = 1700000000123;
    m.slots = {0};
    m.slot_run = 1;
    live.shown.with([&](AreaMap<Json>& s) { s["subtitles"] = Json(overlay_message_json(m)); });
    live.covers.with([](AreaMap<Json>& c) { c["help"] = Json{{"seq", 3}}; });
    live.phone.with([](std::optional<Json>& p) { p = Json{{"items", Json::array()}, {"open", true}}; });
    live.screen.with([](std::shared_ptr<const ScreenLayout>& s) {
        // The layout is filled in before it is stored, because the state holds it as a pointer to
        // const.
        auto layout = std::make_shared<ScreenLayout>();
        layout->id = "pause";
        s = std::move(layout);
    });
    live.reason.with([](Json& r) { r = Json::array({Json::array({"منوی توقف", nullptr})}); });

    EXPECT_EQ(dump_pretty(stable_document(settings, live)), golden("live_state.json"));
}

TEST(LiveDocument, RightAfterStart) {
    Guarded<Config> settings(document_settings());
    LiveState live;
    Json doc = live_state_json(settings, live);
    EXPECT_EQ(doc["shown"], Json::object());
    EXPECT_EQ(doc["covers"], Json::object());
    EXPECT_TRUE(doc["phone"].is_null());
    EXPECT_TRUE(doc["screen"].is_null());
    EXPECT_TRUE(doc["reason"].is_null());
    EXPECT_EQ(doc["legacy_page"], true);
    EXPECT_EQ(doc["overlays"], true);
    EXPECT_EQ(doc["lang"], "fa");
    // The stamp must stay the same between two documents of one run.
    EXPECT_EQ(live_state_json(settings, live)["build"], doc["build"]);

    // The whole key list is compared, so adding or dropping a member of the document fails here.
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"area_fx", "areas", "build", "covers", "lang", "legacy_page",
                                              "overlays", "phone", "profile_opts", "reason", "screen", "shown",
                                              "style"}));
}

TEST(LiveDocument, EffectsInForceForEveryAreaEffectAndDefaultId) {
    Guarded<Config> settings(document_settings());
    LiveState live;
    Json fx = live_state_json(settings, live)["area_fx"];
    // What an id gets when nothing is set for it: true or 0 for the first three, null for the
    // rest.
    const Json untouched = {{"cover_min", true}, {"cover_early", true}, {"fade_ms", 0}, {"stack_up", nullptr},
                            {"ride", nullptr},   {"accent", nullptr},   {"reviewed_only", nullptr}};
    Json notices = untouched;
    notices["fade_ms"] = 250;
    Json subtitles = untouched;
    // The 5000 from the settings comes out as 2000, the upper limit on the fade.
    subtitles["fade_ms"] = 2000;
    subtitles["stack_up"] = true;
    EXPECT_EQ(fx, (Json{{"help", untouched}, {"notices", notices}, {"subtitles", subtitles}}));
}

TEST(LiveDocument, OverlaysOffAndAClearedPage) {
    Guarded<Config> settings(document_settings());
    settings.with([](Config& c) { c.overlays_enabled = false; });
    LiveState live;
    live.screen.with([](std::shared_ptr<const ScreenLayout>& s) {
        auto layout = std::make_shared<ScreenLayout>();
        layout->id = "pause";
        s = std::move(layout);
    });
    LatestJobs latest = make_latest_jobs();
    // Clearing also resets the caller's page state; an empty struct is enough here, since only the
    // document is checked.
    struct Idle {} page;
    clear_screen_page([](std::string_view, const EventPayload&) {}, live, *latest, page);

    Json doc = live_state_json(settings, live);
    EXPECT_EQ(doc["overlays"], false);
    EXPECT_EQ(doc["areas"].size(), 2u);
    EXPECT_EQ(doc["areas"][0]["id"], "subtitles");
    EXPECT_TRUE(doc["screen"].is_null());
    // Clearing leaves an empty array, whereas a state that never had a page cleared gives null.
    EXPECT_EQ(doc["reason"], Json::array());
}

}  // namespace
}  // namespace quorin
