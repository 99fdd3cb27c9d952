// The game screen readers on whole frames: finding the phone screen and the
// chat panel at 1080p and 4K, and reading a phone screen with an engine that
// answers at once (so the figures are the readers' own time, preparation passes
// included; BM_PreparationOnly gives that share).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <functional>

#include "core/chat/chat_panel.h"
#include "core/chat/chat_reading.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/prepare.h"
#include "core/phone/phone_screen.h"
#include "core/phone/slanted_text.h"
#include "core/phone/text_slant.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

// kNight is the ground behind the phone and also the colour handed to turned_scene when the
// picture is turned.
constexpr Rgb kNight{18, 20, 24}, kScreen{235, 235, 235}, kInk{40, 40, 44}, kGrey{200, 200, 204};
constexpr Rgb kBlue{30, 120, 240}, kWhite{250, 250, 250}, kPanel{238, 238, 236};

// Answers every call from a list of readings, `per_reading` calls each; free of copies.
class InstantRecognizer final : public TextRecognizer {
public:
    // Must hold at least one reading before the first call: with an empty list, size() - 1 wraps
    // round and the index runs past the end.
    std::vector<std::vector<EngineWord>> readings;
    // Three calls make one reading of a phone screen: two agreeing passes and the light-on-blue
    // one. `calls` only grows here; a benchmark that depends on the order of the readings sets it
    // back to 0 itself.
    size_t per_reading = 3, calls = 0;
    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t>, uint32_t, uint32_t) override {
        // With two readings and three calls each, calls 0 to 2 get the first and 3 to 5 the
        // second. Later calls stay at the last one instead of running past the list.
        const size_t k = std::min(calls++ / per_reading, readings.size() - 1);
        return readings[k];
    }
    uint32_t max_image_dimension() override { return kFallbackMaxImageDimension; }
};

struct Word {
    std::string text;
    double x, y, w, h;  // frame pixels, upright
    uint32_t line;
};

// A conversation on a phone screen of 330 × 650 (scaled by s) in a 1920 × 1080 frame (scaled).
struct Scene {
    // All coordinates here are frame pixels with the scale already applied. `words` says what the
    // strokes in `frame` stand for, as the picture itself holds no letters.
    RgbaImage frame;
    PixelRect screen;
    std::vector<Word> words;
};

// Positions below are written for 1080p, relative to the phone screen, and multiplied by s once,
// where they are drawn. For s = 2 the frame is 3840 x 2160 and the screen lies at 2400, 300 with
// 660 x 1300 pixels.
Scene conversation(int s) {
    Canvas c(1920 * s, 1080 * s, kNight);
    const PixelRect screen{1200 * s, 150 * s, 330 * s, 650 * s};
    c.box(screen, kScreen);
    std::vector<Word> words;
    uint32_t line = 0;
    // Draws each word as strokes and notes its box in the same step, so picture and word list
    // cannot drift apart. The words of one call share a line number, which goes up once at the end
    // of the row.
    auto row = [&](const std::vector<std::string>& texts, int x, int y, Rgb ink) {
        for (const auto& t : texts) {
            const int w = 9 * static_cast<int>(t.size()) * s, h = 18 * s;
            c.strokes({screen.x + x * s, screen.y + y * s, w, h}, ink);
            words.push_back({t, screen.x + x * s + 0.0, screen.y + y * s + 0.0, static_cast<double>(w), static_cast<double>(h), line});
            // x stays unscaled, so the scale is taken out of w again. "Meet" is 36 * s wide and
            // moves x from 22 to 68 at either scale; the division is exact because w is a multiple
            // of s.
            x += w / s + 10;
        }
        ++line;
    };
    // Bubbles have to be drawn before the rows, or their fill would cover the strokes.
    auto bubble = [&](int x, int y, int w, int h, Rgb col) { c.box({screen.x + x * s, screen.y + y * s, w * s, h * s}, col); };
    // One row a bubble, 60 apart: turned by 8° the rows still do not overlap.
    bubble(10, 90, 300, 40, kGrey);
    bubble(10, 150, 220, 40, kGrey);
    bubble(10, 210, 290, 40, kGrey);
    bubble(120, 270, 200, 40, kBlue);
    bubble(150, 330, 170, 40, kBlue);
    bubble(10, 390, 260, 40, kGrey);
    row({"Lester"}, 130, 24, kInk);
    // The text sits 11 pixels below the top of its bubble (101 against 90) and, being 18 high in a
    // bubble of 40, 11 above its bottom. The rows below keep the same distances.
    row({"Meet", "me", "at", "the", "docks"}, 22, 101, kInk);
    row({"Bring", "the", "car"}, 22, 161, kInk);
    row({"And", "do", "not", "be", "late"}, 22, 221, kInk);
    // White on blue: these two rows are the ones with light text, which the light-on-blue pass is
    // for.
    row({"On", "my", "way", "now"}, 132, 281, kWhite);
    row({"See", "you"}, 162, 341, kWhite);
    row({"Good", "see", "you", "soon"}, 22, 401, kInk);
    return {std::move(c.img), screen, std::move(words)};
}

// Turns the drawn words into what an engine would report for the crop `box`: `move` shifts each
// word's centre, the box keeps its upright size, and the crop's origin is taken off. Unmoved,
// "Meet" at 1222, 251 in the 1080p frame comes out at 22, 101 with 35 x 17 pixels.
std::vector<EngineWord> reported(const std::vector<Word>& words, const PixelRect& box, const RgbaImage& frame,
                                 const std::function<test::TurnedPoint(double, double)>& move) {
    // The origin goes through a fraction of the frame, as the crop in BM_PreparationOnly is asked
    // for, and is then floored to a whole pixel.
    const double ox = std::floor(static_cast<double>(box.x) / frame.width() * frame.width());
    const double oy = std::floor(static_cast<double>(box.y) / frame.height() * frame.height());
    std::vector<EngineWord> out;
    for (const auto& w : words) {
        const auto p = move(w.x + w.w / 2, w.y + w.h / 2);
        out.push_back({w.text, p.x - w.w / 2 - ox, p.y - w.h / 2 - oy, w.w - 1, w.h - 1, w.line, 1.0});
    }
    return out;
}

// Both scales are built on the first call, whichever is asked for, and kept until the program
// ends. Callers fetch the scene before their timing loop, so the drawing is not measured. s must
// be 1 or 2, as it is the index plus one.
const Scene& upright_scene(int s) {
    static const Scene scenes[2] = {conversation(1), conversation(2)};
    return scenes[s - 1];
}

// Both word lists are relative to `box`: `slanted` as read from the turned picture, `straight` as
// read after it has been turned back.
struct TurnedScene {
    RgbaImage frame;
    PixelRect box;
    std::vector<EngineWord> slanted, straight;
};

TurnedScene make_turned(int s) {
    const Scene& up = upright_scene(s);
    // The picture and the words must turn about the same point by the same 8°, or the words would
    // no longer lie over their strokes.
    const double cx = up.screen.x + up.screen.w / 2.0, cy = up.screen.y + up.screen.h / 2.0;
    TurnedScene t;
    t.frame = test::turned_scene(up.frame, cx, cy, 8, kNight);
    // If no phone is found in the turned picture, the upright rectangle stands in, so that the
    // setup can go on.
    t.box = find_phone_screen(t.frame).value_or(up.screen);
    auto turn = [&](double x, double y) { return test::turn_point(x, y, cx, cy, 8); };
    t.slanted = reported(up.words, t.box, t.frame, turn);
    // The angle is measured from the slanted words and not taken as 8, so `straight` is turned
    // back by what measure_text_slant makes of these very words.
    const double angle = measure_text_slant(scale_rects(t.slanted, 1.0));
    // The way back turns about the centre of the box, which need not be the phone's centre. With
    // an angle of exactly 8° the words would be level again, but shifted by as much as the two
    // centres call for.
    const double bx = t.box.x + t.box.w * 0.5, by = t.box.y + t.box.h * 0.5;
    t.straight = reported(up.words, t.box, t.frame, [&](double x, double y) {
        const auto p = turn(x, y);
        return test::turn_point(p.x, p.y, bx, by, -angle);
    });
    return t;
}

// Works as upright_scene does, with the same range for s. The first call also builds the upright
// scenes, which make_turned starts from.
const TurnedScene& turned_scene(int s) {
    static const TurnedScene scenes[2] = {make_turned(1), make_turned(2)};
    return scenes[s - 1];
}

RgbaImage empty_frame(int s) { return RgbaImage(1920 * s, 1080 * s, {60, 70, 80, 255}); }

// The panel ends at 1860 and 1020 in 1080p terms, 60 pixels short of the right and the bottom
// edge, and holds two rows of strokes.
RgbaImage chat_frame(int s) {
    Canvas c(1920 * s, 1080 * s, kNight);
    const PixelRect panel{1560 * s, 840 * s, 300 * s, 180 * s};
    c.box(panel, kPanel);
    c.strokes({panel.x + 20 * s, panel.y + 30 * s, 200 * s, 14 * s}, kInk);
    c.strokes({panel.x + 20 * s, panel.y + 60 * s, 150 * s, 14 * s}, kInk);
    return std::move(c.img);
}

const char* resolution(int s) { return s == 1 ? "1080p" : "4K"; }

// Argument: 1 for 1920 × 1080, 2 for 3840 × 2160.
void BM_FindPhoneScreen(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const RgbaImage& frame = upright_scene(s).frame;
    for (auto _ : state) benchmark::DoNotOptimize(find_phone_screen(frame));
    state.SetLabel(std::string(resolution(s)) + ", phone shown");
}
BENCHMARK(BM_FindPhoneScreen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// No phone: every threshold of the ladder runs.
void BM_FindPhoneScreenNone(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const RgbaImage frame = empty_frame(s);
    for (auto _ : state) benchmark::DoNotOptimize(find_phone_screen(frame));
    state.SetLabel(std::string(resolution(s)) + ", no phone");
}
BENCHMARK(BM_FindPhoneScreenNone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A single bright_regions call at 175 on the same flat frame as BM_FindPhoneScreenNone, to set
// against the full search there.
void BM_BrightRegionsAnyShape(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const RgbaImage frame = empty_frame(s);
    for (auto _ : state) benchmark::DoNotOptimize(bright_regions(frame, 175, false));
    state.SetLabel(resolution(s));
}
BENCHMARK(BM_BrightRegionsAnyShape)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FindChatPanel(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const RgbaImage frame = state.range(1) ? chat_frame(s) : empty_frame(s);
    for (auto _ : state) benchmark::DoNotOptimize(find_chat_panel(RgbaView(frame)));
    state.SetLabel(std::string(resolution(s)) + (state.range(1) ? ", panel shown" : ", no panel"));
}
BENCHMARK(BM_FindChatPanel)->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMicrosecond);

void BM_ReadChatPanel(benchmark::State& state) {
    const RgbaImage frame = chat_frame(1);
    // The fallback is the rectangle chat_frame(1) draws, so the words below fit the panel either
    // way.
    const PixelRect panel = find_chat_panel(RgbaView(frame)).value_or(PixelRect{1560, 840, 300, 180});
    InstantRecognizer rec;
    // With only one reading the index is held at 0 whatever the count, so `calls` need not be set
    // back between iterations.
    rec.per_reading = 1000000;
    rec.readings = {{{"Lester", 20, 30, 60, 13, 0, 1.0}, {"Meet", 20, 60, 40, 13, 1, 1.0}, {"me", 70, 60, 20, 13, 1, 1.0},
                     {"at", 100, 60, 20, 13, 1, 1.0}, {"the", 130, 60, 30, 13, 1, 1.0}, {"docks", 170, 60, 50, 13, 1, 1.0}}};
    for (auto _ : state) benchmark::DoNotOptimize(read_chat_panel(rec, frame, panel));
    state.SetLabel("1080p, engine answers at once");
}
BENCHMARK(BM_ReadChatPanel)->Unit(benchmark::kMillisecond);

// A phone read held upright: one reading, two agreeing passes and the light-on-blue one.
void BM_ReadPhoneScreenUpright(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const Scene& sc = upright_scene(s);
    InstantRecognizer rec;
    // The move changes nothing, as the phone is upright. Every pass gets the same words, so the
    // passes agree.
    rec.readings = {reported(sc.words, sc.screen, sc.frame, [](double x, double y) { return test::TurnedPoint{x, y}; })};
    size_t lines = 0;
    for (auto _ : state) {
        // Set back for each reading, so that the engine_calls counter after the loop is the number
        // for one reading and not the sum of all iterations.
        rec.calls = 0;
        const PhoneScreenText r = read_phone_screen_text(rec, sc.frame, sc.screen);
        lines = r.lines.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["engine_calls"] = static_cast<double>(rec.calls);
    state.SetLabel(resolution(s));
}
BENCHMARK(BM_ReadPhoneScreenUpright)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Held at 8°: read, turn the picture back, read again.
void BM_ReadPhoneScreenTurned(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const TurnedScene& sc = turned_scene(s);
    InstantRecognizer rec;
    // The order matters: the first three calls, made on the turned picture, get the slanted words,
    // and the calls after the turn get the straight ones. If a reading took another number of
    // calls, per_reading would have to follow, or the change would come at the wrong picture.
    rec.readings = {sc.slanted, sc.straight};
    size_t lines = 0;
    bool turned = false;
    for (auto _ : state) {
        rec.calls = 0;
        const PhoneScreenText r = read_phone_screen_text(rec, sc.frame, sc.box);
        lines = r.lines.size();
        // Reported as a counter: 1 means the reader did turn the picture, 0 that the figure covers
        // no turning at all.
        turned = r.rotated.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["turned"] = turned;
    state.counters["engine_calls"] = static_cast<double>(rec.calls);
    state.SetLabel(resolution(s));
}
BENCHMARK(BM_ReadPhoneScreenTurned)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FindScreenQuad(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const Scene& sc = upright_scene(s);
    // Kept from the last iteration, so the figure can be told apart from that of a search that
    // found nothing.
    bool found = false;
    for (auto _ : state) {
        const auto q = find_screen_quad(sc.frame, sc.screen);
        found = q.has_value();
        benchmark::DoNotOptimize(q);
    }
    state.counters["found"] = found;
    state.SetLabel(resolution(s));
}
BENCHMARK(BM_FindScreenQuad)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RotateRgba(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const TurnedScene& sc = turned_scene(s);
    for (auto _ : state) benchmark::DoNotOptimize(rotate_rgba(sc.frame, sc.box, 8));
    state.SetLabel(resolution(s));
}
BENCHMARK(BM_RotateRgba)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The part of a reading that belongs to the recognition: the preparation passes
// of one best-pass reading and the light-on-blue pass on the screen's crop.
void BM_PreparationOnly(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const Scene& sc = upright_scene(s);
    // As doubles, because the divisions below would give 0 on integers: the screen's 1200 of 1920
    // has to become 0.625.
    const double W = sc.frame.width(), H = sc.frame.height();
    const RgbaImage crop =
        crop_fraction_region(sc.frame, sc.screen.x / W, sc.screen.y / H, sc.screen.w / W, sc.screen.h / H).value();
    InstantRecognizer rec;
    // Reported against the same screen rectangle the crop is cut from, so the words are in the
    // crop's own pixels.
    rec.readings = {reported(sc.words, sc.screen, sc.frame, [](double x, double y) { return test::TurnedPoint{x, y}; })};
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_words_best_pass(rec, crop));
        benchmark::DoNotOptimize(recognize_prepared_words(rec, crop, PrepMode::invert_min));
    }
    state.SetLabel(resolution(s));
}
BENCHMARK(BM_PreparationOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
