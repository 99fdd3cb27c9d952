// Icon search on text lines, template matching, the library build and the cut-outs.
#include <benchmark/benchmark.h>

#include "core/game_icons/icon_library.h"
#include "core/game_icons/icon_match.h"
#include "core/ocr/box_symbol.h"
#include "core/ocr/button_icons.h"
#include "tests/ocr_icons/line_fixture.h"

namespace quorin {
namespace {

// A 1280 x 120 subtitle-like strip: two lines of words (mh 22) with three buttons.
test::LinePicture icon_line(bool with_icons) {
    test::LinePicture lp(1280, 120, {38, 42, 46, 255});
    lp.line(60, 20, 22, 0).word("Press", 70).space(12);
    // The gap after an icon is skipped along with it, so without icons "Press" and "to" stand the
    // usual 12 apart and no hole is left where the button was.
    if (with_icons) lp.icon("X", 0.8).space(12);
    lp.word("to", 28).space(12).word("jump", 60).space(12).word("over", 60).space(12).word("the", 40).space(12);
    lp.word("fence,", 80).space(12).word("then", 55).space(12);
    if (with_icons) lp.icon("R1", 0.8, "R1").space(12);
    lp.word("to", 28).space(12).word("climb", 70);
    lp.line(60, 70, 22, 1).word("Hold", 60).space(12);
    if (with_icons) lp.icon("L2", 0.75).space(12);
    lp.word("to", 28).space(12).word("aim", 45).space(12).word("and", 45).space(12).word("shoot", 70);
    return lp;
}

// Argument 0 searches the strip with words only, the cost when there is nothing to find; 1 adds
// the three buttons.
void BM_IconSearchLine(benchmark::State& state) {
    test::LinePicture lp = icon_line(state.range(0) != 0);
    (void)game_icon_library();  // built once per process, not part of a search
    size_t icons = 0;
    for (auto _ : state) {
        // The words come ready from the drawn strip, so no text reading is timed.
        LineIcons r = find_button_icons_in_line(lp.pic, lp.words);
        icons = r.icons.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["icons"] = static_cast<double>(icons);
}
BENCHMARK(BM_IconSearchLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MatchGameIcon(benchmark::State& state) {
    RgbaImage pic(120, 60, {60, 60, 60, 255});
    RgbaImage icon = test::scaled_icon("CIRCLE", 0.8);
    test::draw_over(pic, icon, 40, 15);
    // Leaves 2 pixels around the icon on each side: one 30 wide covers x 40 to 69, and the region
    // 38 to 71.
    const PixelRect region{38, 13, icon.width() + 4, icon.height() + 4};
    (void)game_icon_library();
    for (auto _ : state) benchmark::DoNotOptimize(match_game_icon(pic, region));
}
BENCHMARK(BM_MatchGameIcon)->Unit(benchmark::kMicrosecond);

void BM_BuildGameIconLibrary(benchmark::State& state) {
    // Calls the builder itself, as game_icon_library() builds only once per process and later
    // rounds would time a mere lookup.
    for (auto _ : state) benchmark::DoNotOptimize(build_game_icon_library());
}
BENCHMARK(BM_BuildGameIconLibrary)->Unit(benchmark::kMillisecond);

void BM_ExtractBoxSymbol(benchmark::State& state) {
    RgbaImage pic(100, 60, {40, 40, 40, 255});
    test::draw_over(pic, test::scaled_icon("L1", 0.8), 30, 15);
    // 30, 15 repeats the drawing position above. 28 and 22 are fixed, not taken from the icon, so
    // they don't follow a change of its name or scale.
    for (auto _ : state) benchmark::DoNotOptimize(extract_box_symbol(pic, 30, 15, 28, 22, 230));
}
BENCHMARK(BM_ExtractBoxSymbol)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
