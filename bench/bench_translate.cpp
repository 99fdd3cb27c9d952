// Figures of the line path that run for every line shown: the answer-cache
// path of a repeated line and the placement of icons in a translation.
#include <benchmark/benchmark.h>

#include "core/config/config.h"
#include "core/phrasebook/phrasebook.h"
#include "core/translate/classic_line.h"
#include "core/translate/request.h"

namespace quorin {
namespace {

struct CachedLine {
    std::string line;
    std::vector<Highlight> highlights;
    std::vector<std::string> icons;
};

// A state whose cache already holds the line, as after its first translation.
void run_cache_path(benchmark::State& bs, const CachedLine& c) {
    PhraseBook empty_book;
    TranslatorDeps deps;
    deps.phrasebook = &empty_book;
    TranslatorState state = new_translator_state("models", std::move(deps));
    Config settings = default_config();
    settings.engine = "deepl";
    settings.llm_notes = "Call Franklin 'F'.";
    std::string key = answer_key(settings, normalize_cmon(c.line), c.highlights, c.icons);
    state.answer_cache[key] = {{"اضغط", std::nullopt}, {" ", std::nullopt}, {"", "icon:cross"},
                               {" للقفز فوق ", std::nullopt}, {"السور", "#ffcc00"}};
    for (int i = 0; i < 500; ++i)  // a cache that has seen a few hundred lines
        state.answer_cache["line " + std::to_string(i)] = {{"x", std::nullopt}};
    for (auto _ : bs) {
        auto r = request_line_translation(state, settings, c.line, c.highlights, c.icons, {});
        benchmark::DoNotOptimize(r);
    }
}

void BM_CachePathShortLine(benchmark::State& bs) {
    run_cache_path(bs, {"Press \u27E61\u27E7 to jump", {}, {"cross"}});
}
BENCHMARK(BM_CachePathShortLine)->Unit(benchmark::kMicrosecond);

void BM_CachePathSubtitle(benchmark::State& bs) {
    run_cache_path(bs, {"Franklin: C'mon, we gotta get to the docks before Lamar does something stupid again.",
                        {{"Franklin", "#5fa8ff"}, {"the docks", "#ffcc00"}, {"Lamar", "#5fa8ff"}},
                        {}});
}
BENCHMARK(BM_CachePathSubtitle)->Unit(benchmark::kMicrosecond);

// Marker reading and placement of one line's icons, the service answers at hand.
void run_placement(benchmark::State& bs, const std::string& line, const std::vector<std::string>& icons,
                   const std::vector<Segment>& coloured,
                   const std::unordered_map<std::string, std::vector<std::string>>& lookups, bool arabic) {
    for (auto _ : bs) {
        LineIcons parsed = read_icon_markers(line, icons.size());
        auto out = place_icons(coloured, parsed.markers, icons, lookups, arabic);
        benchmark::DoNotOptimize(out);
    }
}

void BM_IconPlacementArabicVerb(benchmark::State& bs) {
    run_placement(bs, "Press \u27E61\u27E7 to jump over the fence", {"cross"},
                  {{"اضغط للقفز فوق ", std::nullopt}, {"السور", "#ffcc00"}}, {}, true);
}
BENCHMARK(BM_IconPlacementArabicVerb)->Unit(benchmark::kMicrosecond);

void BM_IconPlacementLookedUpWords(benchmark::State& bs) {
    run_placement(bs, "Hold \u27E61\u27E7 to aim and press \u27E62\u27E7 to shoot at the target", {"l2", "r2"},
                  {{"برای نشانه گرفتن نگه دارید و برای شلیک به هدف فشار دهید", std::nullopt}},
                  {{"hold", {"نگه", "دارید"}}, {"press", {"فشار", "دهید"}}}, false);
}
BENCHMARK(BM_IconPlacementLookedUpWords)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
