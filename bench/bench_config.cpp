// Settings read, write, copy and normalisation times.
#include <benchmark/benchmark.h>

#include "core/config/bridge_reader.h"
#include "core/config/builtin.h"
#include "core/config/copies.h"
#include "core/config/normalize.h"
#include "core/config/reader.h"
#include "core/config/writer.h"

namespace quorin {
namespace {

// What a player's settings look like after some use: the built-in profile, a
// few own profiles, effect switches and show/hide choices.
Config realistic_config() {
    Config c = default_config();
    for (int i = 0; i < 3; ++i) {
        Profile p = builtin_gta6_profile();
        p.id = "p" + std::to_string(i);
        p.name = "پروفایل " + std::to_string(i);
        c.profiles.push_back(p);
    }
    // Sets one field of each entry and leaves the others as they are.
    c.area_fx["subtitles"].fade_ms = 300;
    c.area_fx["help"].ride = false;
    c.velkor_look = VelkorLook{"l", "cairo", "#ffd25a", "game", "soft"};
    // Done last, after every edit. BM_NormalizeRealisticConfig therefore times a second pass over
    // settings that were already normalised, not the repair of raw ones.
    normalize_config(c);
    return c;
}

// Many profiles with many areas, each with a style of its own.
Config large_config(int profiles, int areas) {
    // The result is not normalised, so the benchmarks get exactly the areas and styles set here.
    Config c = default_config();
    for (int i = 0; i < profiles; ++i) {
        Profile p = builtin_gta6_profile();
        p.id = "p" + std::to_string(i);
        p.name = "Profile " + std::to_string(i);
        // Drops the built-in areas, so each added profile has exactly the requested number.
        p.areas.clear();
        for (int j = 0; j < areas; ++j) {
            Area a = default_area();
            a.id = "area_" + std::to_string(j);
            a.name = "ناحیه " + std::to_string(j);
            a.x = 0.01 * j;
            a.style = arabic_text_style();
            p.areas.push_back(a);
            // Area ids repeat from profile to profile, so these entries are shared: with 50
            // profiles of 40 areas, 2000 areas write to the same 40 keys, each time with the same
            // value.
            c.area_fx[a.id].fade_ms = static_cast<uint32_t>(j);
        }
        p.fx["area_0"].fade_ms = 200;
        c.profiles.push_back(p);
    }
    // Needs at least one profile. The front one is the first that default_config supplies, if it
    // has any, and otherwise p0.
    c.areas = c.profiles.front().areas;
    return c;
}

void BM_WriteLargeConfig(benchmark::State& state) {
    const Config c = large_config(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = write_config_json(c);
        // The settings are const, so the last text's size stands for every iteration in the byte
        // total below.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["text_kib"] = static_cast<double>(bytes) / 1024;
}
// 10 by 10 adds 100 areas, 50 by 40 adds 2000: twenty times as many, which shows how the time
// grows.
BENCHMARK(BM_WriteLargeConfig)->Args({10, 10})->Args({50, 40})->Unit(benchmark::kMillisecond);

void BM_ReadLargeConfig(benchmark::State& state) {
    // Written once outside the loop, so only reading is timed, on text exactly as the writer makes
    // it.
    const std::string text =
        write_config_json(large_config(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        // The result lives inside the loop body, so freeing the settings it holds is timed as
        // well.
        ReadResult<Config> r = read_config_json(text);
        if (!r.ok()) state.SkipWithError(r.error().text().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
    state.counters["text_kib"] = static_cast<double>(text.size()) / 1024;
}
BENCHMARK(BM_ReadLargeConfig)->Args({10, 10})->Args({50, 40})->Unit(benchmark::kMillisecond);

void BM_CloneRealisticConfig(benchmark::State& state) {
    const Config c = realistic_config();
    for (auto _ : state) {
        // Destroying the copy at the end of each pass is part of the figure, here and in the large
        // case.
        Config copy = clone_config(c);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CloneRealisticConfig)->Unit(benchmark::kMicrosecond);

void BM_CloneLargeConfig(benchmark::State& state) {
    const Config c = large_config(50, 40);
    for (auto _ : state) {
        Config copy = clone_config(c);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CloneLargeConfig)->Unit(benchmark::kMicrosecond);

void BM_WithoutSecretsRealisticConfig(benchmark::State& state) {
    const Config c = realistic_config();
    for (auto _ : state) {
        // Runs on the same settings and in the same unit as BM_CloneRealisticConfig, so the two
        // can be set side by side.
        Config copy = config_without_secrets(c);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_WithoutSecretsRealisticConfig)->Unit(benchmark::kMicrosecond);

void BM_NormalizeRealisticConfig(benchmark::State& state) {
    const Config c = realistic_config();
    for (auto _ : state) {
        // normalize_config changes its argument in place, so each pass needs a fresh copy, and the
        // figure includes making it.
        Config copy = c;
        normalize_config(copy);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_NormalizeRealisticConfig)->Unit(benchmark::kMicrosecond);

// The bridge form that `get_config` answers and the "config" event carries.
void BM_SerializeConfig(benchmark::State& state) {
    const Config c = state.range(0) == 0 ? realistic_config() : large_config(50, 40);
    size_t bytes = 0;
    for (auto _ : state) {
        // A new string each pass keeps its allocation in the figure and bytes at the size of one
        // record.
        std::string text;
        serialize_config(c, text);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["text_kib"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_SerializeConfig)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The settings argument of `save_config`: from the parsed arguments (what the
// reader itself costs), and with the parse of the page's text.
void BM_DeserializeConfigArg(benchmark::State& state) {
    std::string text;
    serialize_config(state.range(0) == 0 ? realistic_config() : large_config(50, 40), text);
    // The serialised settings are already a JSON object, so wrapping them as text is enough; it
    // adds 11 bytes, which text_kib includes.
    const std::string args_text = "{\"config\":" + text + "}";
    const Json args = Json::parse(args_text);
    const bool parse = state.range(1) != 0;
    for (auto _ : state) {
        // The parsed temporary lives until the whole expression ends, so it is still there while
        // the reader works. The other branch uses args, parsed once before the loop.
        Result<Config> r = parse ? deserialize_config_arg("save_config", "config", ArgPayload::of(Json::parse(args_text)))
                                 : deserialize_config_arg("save_config", "config", ArgPayload::of(args));
        if (!r.ok()) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["text_kib"] = static_cast<double>(args_text.size()) / 1024;
}
// First number: 0 for the realistic settings, 1 for the large ones. Second: 1 adds the parse, so
// {1, 1} against {1, 0} shows what parsing the large text costs.
BENCHMARK(BM_DeserializeConfigArg)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

// Defines main, so this file has to be linked as a program of its own.
BENCHMARK_MAIN();
