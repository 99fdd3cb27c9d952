// The settings copy every engine step and job takes, and the live-state
// document the OBS and television pages poll.
#include <benchmark/benchmark.h>

#include "core/config/builtin.h"
#include "core/config/normalize.h"
#include "core/engine/messages.h"
#include "core/engine/settings_snapshot.h"
#include "core/live/live_document.h"

namespace quorin {
namespace {

// Read areas a player sets up for one game: subtitles, hints, notices and a few
// of their own, some with a style of their own.
std::vector<Area> player_areas(size_t n) {
    std::vector<Area> areas = builtin_gta6_areas();
    areas.resize(std::min(areas.size(), n));
    for (size_t i = areas.size(); i < n; ++i) {
        Area a = default_area();
        a.id = "own_" + std::to_string(i);
        a.name = "ناحیه " + std::to_string(i);
        a.y = 0.05 * static_cast<double>(i % 18);
        if (i % 2 == 0) a.style = arabic_text_style();
        areas.push_back(std::move(a));
    }
    return areas;
}

// A player's settings after some use: the built-in profile, four own profiles of
// twelve areas each, effect switches and show/hide choices per area, a look.
Config engine_settings() {
    Config c = default_config();
    for (int p = 0; p < 4; ++p) {
        Profile profile = builtin_gta6_profile();
        profile.id = "game" + std::to_string(p);
        profile.name = "بازی " + std::to_string(p);
        profile.areas = player_areas(12);
        profile.fx["subtitles"].fade_ms = 250;
        c.profiles.push_back(std::move(profile));
        for (const Area& a : c.profiles.back().areas) c.shown[c.profiles.back().id].areas[a.id] = true;
    }
    c.profile = "game0";
    c.areas = c.profiles.front().areas;
    for (const Area& a : c.areas) c.area_fx[a.id].fade_ms = 300;
    c.area_fx["subtitles"].stack_up = true;
    c.fx_defaults["notices"].fade_ms = 200;
    c.velkor_look = VelkorLook{"l", "cairo", "#ffd25a", "game", "soft"};
    c.profile_opts.more["translation_cover"] = true;
    normalize_config(c);
    return c;
}

void BM_SettingsSnapshot(benchmark::State& state) {
    Guarded<Config> settings(engine_settings());
    for (auto _ : state) {
        Config snap = snapshot_config(settings);
        benchmark::DoNotOptimize(snap);
    }
    state.counters["profiles"] = static_cast<double>(settings.copy().profiles.size());
}
BENCHMARK(BM_SettingsSnapshot)->Unit(benchmark::kMicrosecond);

// A shown line per area and a recognised page of 40 items.
void fill_live_state(LiveState& live, const Config& c) {
    for (const Area& a : c.areas) {
        TranslationMessage m;
        m.text_box = FrameBox{a.x, a.y, a.w, a.h};
        m.area = a.id;
        m.en = "Meet Lucia at the docks before midnight";
        m.en_segments = {{"Meet ", std::nullopt}, {"Lucia", "#ff5c5c"}, {" at the docks before midnight", std::nullopt}};
        m.segments = {{"لوسیا", "#ff5c5c"}, {" را پیش از نیمه‌شب در اسکله ببین", std::nullopt}};
        m.stats = "120 lines · ready 210 ms after the English · saved to memory";
        m.line_h = 0.035;
        m.at = 1'700'000'000'000;
        m.slots = {0};
        m.slot_run = 3;
        live.shown.with([&](AreaMap<Json>& s) { s[a.id] = Json(overlay_message_json(m)); });
    }
    auto page = std::make_shared<ScreenLayout>();
    page->id = "pause_menu";
    for (int i = 0; i < 40; ++i) {
        MenuText m;
        m.en = "Option " + std::to_string(i);
        m.ar = "گزینه " + std::to_string(i);
        m.rect = {0.1, 0.02 * i, 0.4, 0.018};
        m.item = i % 4 != 0;
        page->menu.push_back(std::move(m));
    }
    live.screen.with([&](std::shared_ptr<const ScreenLayout>& s) { s = std::move(page); });
    live.reason.with([](Json& r) { r = Json::array({Json::array({"منوی توقف", nullptr})}); });
}

// Argument 0: nothing shown yet (the settings' share); 1: a line in every area and the page.
void BM_LiveStateDocument(benchmark::State& state) {
    Guarded<Config> settings(engine_settings());
    LiveState live;
    if (state.range(0)) fill_live_state(live, settings.copy());
    for (auto _ : state) {
        Json doc = live_state_json(settings, live);
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(state.range(0) ? "12 lines, 40-item page" : "nothing shown");
    state.counters["areas"] = static_cast<double>(settings.copy().areas.size());
}
BENCHMARK(BM_LiveStateDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the television route does every 20 ms: build and write the text it hashes.
void BM_LiveStateDocumentText(benchmark::State& state) {
    Guarded<Config> settings(engine_settings());
    LiveState live;
    fill_live_state(live, settings.copy());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = dump_compact(live_state_json(settings, live));
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_kib"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_LiveStateDocumentText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
