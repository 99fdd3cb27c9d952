// Figures of the screen layouts: the per-frame signature tests of a held page
// at the largest size a script's layout is bounded to, and the word-table
// look-ups of one translated layout.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/base/image.h"
#include "core/screens/layout_bounds.h"
#include "core/screens/layout_json.h"
#include "core/screens/signatures.h"
#include "core/screens/word_tables.h"

namespace quorin {
namespace {

// Built on the first call and kept for the whole run, so the layout is signed and tested on the
// very same pixels. Red and green are plain ramps that stay within a byte (1919 / 8 = 239, 1079 /
// 5 = 215); blue is noise.
const RgbaImage& game_frame() {
    static const RgbaImage img = [] {
        RgbaImage im(1920, 1080);
        uint32_t seed = 7;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                // The seed runs on from pixel to pixel and starts from a fixed value, so every run
                // gets the same picture. Unsigned overflow wraps by definition, and the top byte
                // is used because the low bits of such a generator repeat quickly.
                seed = seed * 1664525u + 1013904223u;
                im.set(x, y, {static_cast<uint8_t>(x / 8), static_cast<uint8_t>(y / 5), static_cast<uint8_t>(seed >> 24), 255});
            }
        return im;
    }();
    return img;
}

// The bounds of a script's answer, all taken: 300 menu texts, 48 labels, 16
// buttons, 8 cards; signed on the frame as a read signs it.
const ScreenLayout& maximal_layout() {
    static const ScreenLayout layout = [] {
        ScreenLayout l;
        l.id = "pause_map";
        l.follow = "menu";
        l.title = {0.4, 0.05, 0.2, 0.05};
        l.content_rect = Rect{0.05, 0.15, 0.9, 0.7};
        l.buttons_rect = Rect{0.5, 0.9, 0.45, 0.06};
        for (int i = 0; i < 300; ++i) {
            MenuText m;
            m.en = "Menu entry " + std::to_string(i);
            m.ar = "گزینه " + std::to_string(i);
            // Three columns, each entry slightly lower than the last: entry 299 sits at x 0.65, y
            // 0.8377, still inside the frame.
            m.rect = {0.05 + 0.3 * (i % 3), 0.15 + 0.0023 * i, 0.28, 0.02};
            m.line_h = 0.018;
            m.item = true;
            l.menu.push_back(m);
        }
        for (int i = 0; i < 48; ++i) l.labels.push_back(Label{"TAB", "زبانه", {0.02 * i, 0.02, 0.02, 0.03}, "", "", false, {}});
        for (int i = 0; i < 16; ++i) {
            Button b;
            b.en = "Select";
            b.text_rect = {0.5 + 0.028 * i, 0.92, 0.02, 0.02};
            l.buttons.push_back(b);
        }
        l.cards.resize(8);
        // Signing comes last, on the rectangles as sanitising leaves them; a rectangle changed
        // after it would no longer belong to its signature.
        sanitise_layout(l);
        attach_region_signatures(game_frame(), l);
        return l;
    }();
    return layout;
}

void BM_SignatureMatches(benchmark::State& state) {
    // Fetching the entry here also builds the layout and the frame before the timed loop. Entry
    // 150 lies in the first column at y 0.495.
    const MenuText& m = maximal_layout().menu[150];
    for (auto _ : state) benchmark::DoNotOptimize(signature_matches(game_frame(), m.rect, m.signature));
}
BENCHMARK(BM_SignatureMatches);

void BM_LayoutRegionsStillSameMaximal(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(layout_regions_still_same(game_frame(), maximal_layout()));
    // Written by hand, not counted from the layout: change it together with the loop bounds in
    // maximal_layout().
    state.counters["regions"] = 300 + 48 + 1;
}
BENCHMARK(BM_LayoutRegionsStillSameMaximal)->Unit(benchmark::kMicrosecond);

void BM_ContentChangedFine(benchmark::State& state) {
    const ScreenLayout& l = maximal_layout();
    // The content rectangle is optional and is dereferenced unchecked, so maximal_layout() must
    // keep setting it.
    for (auto _ : state)
        benchmark::DoNotOptimize(count_changed_signature_cells(game_frame(), *l.content_rect, l.content_signature));
}
BENCHMARK(BM_ContentChangedFine);

void BM_AttachSignaturesMaximal(benchmark::State& state) {
    // A copy, because signing writes into the layout and the shared one is const. From the first
    // iteration on, existing signatures are replaced.
    ScreenLayout l = maximal_layout();
    for (auto _ : state) attach_region_signatures(game_frame(), l);
}
BENCHMARK(BM_AttachSignaturesMaximal)->Unit(benchmark::kMicrosecond);

// The tree alone, then with the text the "screen" event and `get_screen` send.
void BM_ValueTreeMaximal(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(screen_layout_to_value(maximal_layout()));
}
BENCHMARK(BM_ValueTreeMaximal)->Unit(benchmark::kMicrosecond);

void BM_ValueFormMaximal(benchmark::State& state) {
    // The time above that of BM_ValueTreeMaximal is the cost of writing the text.
    for (auto _ : state) benchmark::DoNotOptimize(dump_compact(screen_layout_to_value(maximal_layout())));
}
BENCHMARK(BM_ValueFormMaximal)->Unit(benchmark::kMicrosecond);

// 500 entries of each table, words of game menus with a number to keep them apart.
LayoutWordTables& filled_tables() {
    // Allocated once and never deleted, so the returned reference holds until the process ends.
    static LayoutWordTables* t = [] {
        static const char* const stems[] = {"Continue", "Controls", "Load Game", "Settings", "Brightness",
                                            "Subtitles", "Difficulty", "Map Legend", "Waypoint", "Safehouse"};
        std::vector<LayoutWord> menu, buttons;
        for (int i = 0; i < 500; ++i) {
            // Two letters tell the entries apart: 0 gives "Continue aa", 499 gives "Safehouse tf".
            // 26 * 26 = 676 pairs cover all 500.
            const std::string word = std::string(stems[i % 10]) + " " + std::string(1, static_cast<char>('a' + i / 26 % 26)) +
                                     std::string(1, static_cast<char>('a' + i % 26));
            menu.push_back({word, "ترجمه " + std::to_string(i)});
            buttons.push_back({word, "دکمه " + std::to_string(i)});
        }
        auto* tables = new LayoutWordTables();
        tables->set_tables("gta6", "fa", menu, buttons, {});
        tables->set_active_key("gta6", "fa");
        return tables;
    }();
    return *t;
}

// 300 read texts: a third exact, a third one letter off, a third not in the table.
const std::vector<std::string>& reads() {
    static const std::vector<std::string> r = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 300; ++i) {
            const std::vector<LayoutWord> menu = filled_tables().table(kMenuWords);
            // 7 and 500 share no factor, so the 300 picks land on different entries.
            std::string w = menu[static_cast<size_t>(i * 7 % 500)].word;
            // No stem has an x as its third letter, so this always alters the word: "Map Legend
            // ah" becomes "Max Legend ah".
            if (i % 3 == 1) w[2] = 'x';
            if (i % 3 == 2) w = "Unknown text " + std::to_string(i);
            out.push_back(w);
        }
        return out;
    }();
    return r;
}

// One iteration is all 300 look-ups; divide by 300 for the mean of one.
void BM_MenuWord300Lookups(benchmark::State& state) {
    const LayoutWordTables& t = filled_tables();
    for (auto _ : state)
        for (const std::string& r : reads()) benchmark::DoNotOptimize(t.find_menu_word(r));
}
BENCHMARK(BM_MenuWord300Lookups)->Unit(benchmark::kMicrosecond);

// Takes the same texts as the exact look-up, so the two times compare directly.
void BM_MenuWordSimilar300Lookups(benchmark::State& state) {
    const LayoutWordTables& t = filled_tables();
    for (auto _ : state)
        for (const std::string& r : reads()) benchmark::DoNotOptimize(t.find_menu_word_similar(r));
}
BENCHMARK(BM_MenuWordSimilar300Lookups)->Unit(benchmark::kMicrosecond);

// The button table holds the same words as the menu table, so texts picked from the menu serve
// here too.
void BM_ButtonWord300Lookups(benchmark::State& state) {
    const LayoutWordTables& t = filled_tables();
    for (auto _ : state)
        for (const std::string& r : reads()) benchmark::DoNotOptimize(t.find_button_word(r));
}
BENCHMARK(BM_ButtonWord300Lookups)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
