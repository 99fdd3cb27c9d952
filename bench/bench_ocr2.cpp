// Per-line cost of the colour and geometry readers on a 1280 x 120 subtitle strip.
#include <benchmark/benchmark.h>

#include "core/ocr/box_split.h"
#include "core/ocr/highlighted_words.h"
#include "core/ocr/row_segments.h"
#include "core/ocr/subtitle_rows.h"
#include "core/ocr/text_box.h"
#include "tests/ocr2/picture_kit.h"

namespace quorin {
namespace {

// Two rows of outlined words (22 px high) on a dark panel over a brighter scene: a
// coloured speaker name, a highlighted phrase, and a dimmer second sentence.
test::Sketch subtitle_strip() {
    test::Sketch s(1280, 120, {150, 160, 170, 255});
    s.fill({180, 10, 920, 100}, {25, 25, 30, 255});
    const Rgba white{235, 235, 235, 255}, grey{170, 170, 170, 255}, gold{250, 200, 40, 255};
    const Rgba blue{90, 200, 250, 255};
    // Holds no position: the loops below place each word from the widths of those before it.
    struct W {
        const char* text;
        int w;
        Rgba ink;
    };
    const W row1[] = {{"LAMAR:", 80, blue}, {"Take", 55, white},   {"the", 40, white}, {"Vapid", 65, gold},
                      {"Dominator", 115, gold}, {"to", 28, white}, {"the", 40, white}, {"garage", 80, white},
                      {"on", 30, white},     {"Grove", 70, white},  {"Street.", 85, white}};
    const W row2[] = {{"Then", 55, grey}, {"meet", 55, grey}, {"me", 32, grey}, {"by", 30, grey},
                      {"the", 40, grey},  {"pier,", 60, grey}, {"alright?", 95, grey}};
    int x = 220;
    // Each word starts 12 px after the end of the last: "LAMAR:" covers 220 to 300, so "Take"
    // starts at 312, and the row ends at 1028. Changing a width shifts all the words after it.
    for (const W& w : row1) {
        s.word(w.text, x, 25, w.w, 22, w.ink, true, 0);
        x += w.w + 12;
    }
    // The second row starts further in and ends at 769. Its top at 65 leaves 18 px below the first
    // row, which ends at 25 + 22 = 47.
    x = 330;
    for (const W& w : row2) {
        s.word(w.text, x, 65, w.w, 22, w.ink, true, 1);
        x += w.w + 12;
    }
    return s;
}

// Times one reader over the strip and reports how many pieces it found.
template <class Read>
void time_reader(benchmark::State& state, const char* counter, Read read) {
    // Drawn before the loop, so the cost of the sketch is not timed.
    const test::Sketch s = subtitle_strip();
    size_t n = 0;
    for (auto _ : state) {
        auto found = read(s);
        // Overwritten on each pass, so the counter shows the pieces of one reading and not a sum.
        // The reader's result must therefore have a size().
        n = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters[counter] = static_cast<double>(n);
}

void BM_RowSegments(benchmark::State& state) {
    time_reader(state, "segments", [](const test::Sketch& s) { return group_rows_into_segments(s.pic, s.words); });
}
BENCHMARK(BM_RowSegments)->Unit(benchmark::kMillisecond);

void BM_HighlightedWords(benchmark::State& state) {
    time_reader(state, "runs", [](const test::Sketch& s) { return highlighted_words_text(s.pic, s.words); });
}
BENCHMARK(BM_HighlightedWords)->Unit(benchmark::kMillisecond);

void BM_SplitTextByBoxes(benchmark::State& state) {
    const test::Sketch s = subtitle_strip();
    for (auto _ : state) benchmark::DoNotOptimize(split_text_by_boxes(s.pic, s.words, std::nullopt));
}
BENCHMARK(BM_SplitTextByBoxes)->Unit(benchmark::kMillisecond);

void BM_FindTextBoxAround(benchmark::State& state) {
    const test::Sketch s = subtitle_strip();
    // The numbers follow the sketch: 62 is the height from the top of the first row at 25 to the
    // foot of the second at 65 + 22 = 87, and the last 22 is the word height. They must change
    // with the layout.
    for (auto _ : state) benchmark::DoNotOptimize(find_text_box_around(s.pic, {220, 25, 880, 62}, 22));
}
BENCHMARK(BM_FindTextBoxAround)->Unit(benchmark::kMicrosecond);

void BM_SubtitleRows(benchmark::State& state) {
    const test::Sketch s = subtitle_strip();
    // Works from the words alone, without the pixels; 120 is the height of the strip.
    for (auto _ : state) benchmark::DoNotOptimize(collect_subtitle_rows_from_bottom(s.words, 120));
}
BENCHMARK(BM_SubtitleRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
