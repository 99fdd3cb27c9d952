// Reading quality and cost on the generated subtitle set
// (tests/fixtures/subtitles: "tune" is what the reader was adjusted on,
// "heldout" (other sentences), "other" (other sentences, typefaces and type
// sizes) and "soft" (other sentences, every frame blurred, upscaled from a
// lower resolution or JPEG-compressed, as captures are) are only measured).
// Each frame's read area is cut out as the engine step does and read two ways
// in the same run:
//   engine  the best-pass reading, its words built into the line text
//   plain   Tesseract as it comes (the crop in colour, automatic page
//           segmentation), its words built into the line text the same way
// Rows per set, reader and style (and, for sets of softened frames, the way
// each was softened: blur, scale, jpeg): word recall and precision (words compared
// with the punctuation at their ends trimmed, in order), character error rate
// of the line text, and milliseconds per read (processor time of the reading
// thread). BM_AreaRead times the engine's read of the 1080p one-line areas
// (median of the per-read times).
// Run on one core: taskset -c N bench/bench_subtitle_set. The frames are drawn
// on the first run into subtitle_set/ beside this program (about a minute).
// QUORIN_BENCH_MISSES=1 prints every frame read wrong (with each pass's reading
// for the engine; =2 also those whose words are right and marks or case are
// not); QUORIN_BENCH_FRAMES=TEXT
// reads only the frames whose names hold TEXT; QUORIN_BENCH_SETS=A.json:B.json
// measures plans kept outside the repository as well (drawn sets that stay
// unseen while the reader is adjusted), each named by its file's stem.
// BM_InkKept measures the
// text-line clean-up alone against the glyphs as drawn; BM_SceneAlone reads the
// scene above one-line subtitles alone (every word read there is scenery).
// Styles no frame of a set has get no rows.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/base/crypto.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "platform/tesseract/tesseract_words.h"
#include "platform/tesseract/text_ink.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

struct Frame {
    std::string name, text;
    std::vector<std::string> styles;  // colour, weight, resolution, decoration, background, line count, speaker
    bool one_line_1080p = false;
    RgbaImage area;
    RgbaImage letters;  // the area's glyph coverage (grey), as drawn
};

std::string slurp(const fs::path& p) {
    auto bytes = read_file(p);
    if (!bytes) throw std::runtime_error(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

// Milliseconds of this thread's processor time: what a read costs on one core,
// however busy the machine is.
double cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

fs::path own_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The sets measured: the four the repository holds, then those of QUORIN_BENCH_SETS.
const std::vector<std::pair<std::string, fs::path>>& plans() {
    static const std::vector<std::pair<std::string, fs::path>> all = [] {
        std::vector<std::pair<std::string, fs::path>> out;
        for (const std::string set : {"tune", "heldout", "other", "soft"})
            out.emplace_back(set, test::source_path("tests/fixtures/subtitles/" + set + ".json"));
        if (const char* extra = std::getenv("QUORIN_BENCH_SETS")) {
            std::string list = extra;
            for (size_t at = 0; at <= list.size();) {
                const size_t end = std::min(list.find(':', at), list.size());
                if (end > at) {
                    const fs::path p = list.substr(at, end - at);
                    out.emplace_back(p.stem().string(), p);
                }
                at = end + 1;
            }
        }
        return out;
    }();
    return all;
}

fs::path plan_path(const std::string& set) {
    for (const auto& [name, path] : plans())
        if (name == set) return path;
    throw std::runtime_error("no plan for the set " + set);
}

// Draws the frames of a plan unless the folder already holds this plan's drawing.
fs::path drawn_frames(const std::string& set) {
    const fs::path plan = plan_path(set);
    const fs::path script = test::source_path("tests/fixtures/subtitles/make_subtitle_set.py");
    const fs::path dir = own_folder() / "subtitle_set" / set;
    const std::string stamp = to_hex(sha1(slurp(plan) + slurp(script)));
    const fs::path stamp_file = dir / "drawn";
    auto drawn = [&] { return fs::exists(stamp_file) && slurp(stamp_file) == stamp; };
    if (drawn()) return dir;
    // Drawn apart and moved into place whole: runs started side by side on
    // several cores may draw the same set at once.
    const fs::path tmp = dir.parent_path() / (set + ".drawing." + std::to_string(::getpid()));
    fs::remove_all(tmp);
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' draw '" + plan.string() + "' '" + tmp.string() + "'";
    std::fprintf(stderr, "drawing the %s frames into %s\n", set.c_str(), dir.c_str());
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not draw the subtitle set: " + cmd);
    auto written = write_file_atomically(tmp / "drawn", stamp);
    if (!written) throw std::runtime_error(written.error());
    if (drawn()) {  // another run finished first
        fs::remove_all(tmp);
        return dir;
    }
    fs::remove_all(dir);
    std::error_code moved;
    fs::rename(tmp, dir, moved);
    if (moved) {
        fs::remove_all(tmp);
        if (!drawn()) throw std::runtime_error("could not move the drawn subtitle set into " + dir.string());
    }
    return dir;
}

// A frame's styles as its plan gives them: colour, weight, resolution,
// decoration, background, line count, a speaker's name and how it was softened.
std::vector<std::string> styles_of(const Json& f) {
    const std::string text = f["text"].get<std::string>();
    std::vector<std::string> styles = {f["colour"].get<std::string>(),     f["weight"].get<std::string>(),
                                       f["resolution"].get<std::string>(), f["decoration"].get<std::string>(),
                                       f["background"].get<std::string>(),
                                       f["lines"].size() == 1 ? "one-line" : "two-line"};
    if (text.find(": ") != std::string::npos && text.find(": ") < text.find_first_of(",.!?")) styles.push_back("speaker");
    if (f.contains("soften")) styles.push_back(f["soften"].begin().key());
    return styles;
}

std::vector<Frame> load_set(const std::string& set) {
    const fs::path dir = drawn_frames(set);
    const Json plan = Json::parse(slurp(plan_path(set)));
    const char* only = std::getenv("QUORIN_BENCH_FRAMES");
    std::vector<Frame> frames;
    for (const Json& f : plan["frames"]) {
        Frame frame;
        frame.name = f["name"].get<std::string>();
        if (only && frame.name.find(only) == std::string::npos) continue;
        frame.text = f["text"].get<std::string>();
        frame.styles = styles_of(f);
        frame.one_line_1080p = f["lines"].size() == 1 && f["resolution"] == "1080p";
        const RgbaImage picture = decode_png(read_file(dir / (frame.name + ".png")).value()).value();
        const Json& a = f["area"];
        auto crop = crop_fraction_region(picture, a["x"].get<double>(), a["y"].get<double>(), a["w"].get<double>(),
                                         a["h"].get<double>());
        if (!crop) throw std::runtime_error("empty read area in " + frame.name);
        frame.area = std::move(*crop);
        const RgbaImage letters = decode_png(read_file(dir / (frame.name + ".letters.png")).value()).value();
        frame.letters = crop_fraction_region(letters, a["x"].get<double>(), a["y"].get<double>(), a["w"].get<double>(),
                                             a["h"].get<double>())
                            .value();
        frames.push_back(std::move(frame));
    }
    return frames;
}

const std::vector<Frame>& frames_of(const std::string& set) {
    static std::map<std::string, std::vector<Frame>> sets;
    auto it = sets.find(set);
    if (it == sets.end()) it = sets.emplace(set, load_set(set)).first;
    return it->second;
}

TextRecognizer& engine() {
    static TextRecognizerHandle e = [] {
        auto r = new_tesseract_text_recognizer();
        if (!r) throw std::runtime_error(r.error());
        return std::move(r.value());
    }();
    return *e;
}

// Tesseract with its own defaults on the colour crop: what a user of the
// engine alone would get.
std::vector<OcrWord> plain_tesseract_words(const RgbaImage& picture) {
    static std::unique_ptr<tesseract::TessBaseAPI> api = [] {
        auto a = std::make_unique<tesseract::TessBaseAPI>();
        std::vector<std::string> names = {"debug_file"}, values = {"/dev/null"};
        if (a->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            throw std::runtime_error("Tesseract could not load eng.traineddata");
        a->SetPageSegMode(tesseract::PSM_AUTO);
        return a;
    }();
    api->SetImage(picture.data(), picture.width(), picture.height(), 4, static_cast<int>(picture.stride()));
    api->SetSourceResolution(70);
    std::vector<OcrWord> words;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        uint32_t line = 0;
        if (it) do {
                if (it->Empty(tesseract::RIL_WORD)) continue;
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
                if (text) words.push_back(OcrWord{text.get(), uint32_t(l), uint32_t(t), uint32_t(r - l), uint32_t(b - t), line});
            } while (it->Next(tesseract::RIL_WORD));
    }
    api->Clear();
    return words;
}

// Words with the punctuation at their ends trimmed; pure punctuation is no word.
std::vector<std::string> bare_words(const std::string& text) {
    std::vector<std::string> out;
    for (auto w : split_whitespace(text)) {
        std::string t = trim_line_punctuation(w);
        while (!t.empty() && (t.back() == '-' || t.back() == '.')) t.pop_back();
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

size_t common_words(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

struct Reading {
    std::string text;
    double ms = 0;
};

struct Tally {
    size_t expected = 0, read = 0, matched = 0, chars = 0, char_errors = 0, reads = 0;
    double ms = 0;
    void add(const Frame& f, const Reading& r) {
        const auto e = bare_words(f.text), g = bare_words(r.text);
        expected += e.size();
        read += g.size();
        matched += common_words(e, g);
        chars += to_u32(f.text).size();
        char_errors += edit_distance(f.text, r.text);
        ms += r.ms;
        ++reads;
    }
};

using Reader = std::string (*)(const RgbaImage&);

std::string engine_text(const RgbaImage& area) {
    auto r = read_words_best_pass(engine(), area, GapReading::read_again);
    return r ? words_to_line_text(r->words) : std::string();
}
std::string plain_text(const RgbaImage& area) { return words_to_line_text(plain_tesseract_words(area)); }

const std::vector<Reading>& readings(const std::string& set, const std::string& reader) {
    static std::map<std::string, std::vector<Reading>> cache;
    const std::string key = set + "/" + reader;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const Reader read = reader == "engine" ? engine_text : plain_text;
    const char* misses = std::getenv("QUORIN_BENCH_MISSES");
    const bool show = misses != nullptr;
    const bool every_mark = show && std::string_view(misses) == "2";
    // The best pass says what each pass read; kept for the frames read wrong.
    std::string passes;
    if (show) {
        set_diag_sink([&passes](const std::string& line) { passes += "  " + line + "\n"; });
        set_diag_enabled(DiagSwitch::Debug, true);
    }
    std::vector<Reading> out;
    for (const Frame& f : frames_of(set)) {
        passes.clear();
        const double t0 = cpu_ms();
        Reading r{read(f.area)};
        r.ms = cpu_ms() - t0;
        if (show && (every_mark ? r.text != f.text : bare_words(r.text) != bare_words(f.text)))
            std::fprintf(stderr, "%s %s\n  want: %s\n  read: %s\n%s", key.c_str(), f.name.c_str(), f.text.c_str(),
                         r.text.c_str(), passes.c_str());
        out.push_back(std::move(r));
    }
    if (show) {
        set_diag_enabled(DiagSwitch::Debug, false);
        set_diag_sink({});
    }
    return cache.emplace(key, std::move(out)).first->second;
}

void BM_SetReading(benchmark::State& state, std::string set, std::string reader, std::string style) {
    const auto& frames = frames_of(set);
    const auto& read = readings(set, reader);
    Tally t;
    for (auto _ : state)
        for (size_t i = 0; i < frames.size(); ++i)
            if (style == "all" || std::count(frames[i].styles.begin(), frames[i].styles.end(), style))
                t.add(frames[i], read[i]);
    auto pct = [](size_t a, size_t b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; };
    state.counters["frames"] = static_cast<double>(t.reads);
    state.counters["recall_%"] = pct(t.matched, t.expected);
    state.counters["precision_%"] = pct(t.matched, t.read);
    state.counters["cer_%"] = pct(t.char_errors, t.chars);
    state.counters["ms_per_read"] = t.reads ? t.ms / static_cast<double>(t.reads) : 0;
}

// What the text-line clean-up keeps of each preparation, against the glyphs
// as drawn, without Tesseract (whose readings flip on a few dozen pixels):
// letters_kept_%, of the pixels the glyphs cover at least half, the share kept
// as ink; scenery_%, of the kept ink, the share farther than one pixel from
// every glyph. QUORIN_BENCH_MISSES=1 prints the frames that keep less than 90 %
// of their letters or whose kept ink is more than a tenth scenery; QUORIN_BENCH_DUMP=DIR writes each preparation and its kept
// ink there (SET.NAME.MODE.prepared.png, SET.NAME.MODE.kept.png).
struct InkTally {
    size_t letters = 0, letters_kept = 0, kept = 0, stray = 0;
    void add(const InkTally& o) {
        letters += o.letters;
        letters_kept += o.letters_kept;
        kept += o.kept;
        stray += o.stray;
    }
};

InkTally ink_kept(const RgbaImage& glyphs, const std::vector<uint8_t>& kept_grey, int W, int H) {
    InkTally t;
    auto cover = [&](int x, int y) { return glyphs.data()[(static_cast<size_t>(y) * W + x) * 4]; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool on = kept_grey[static_cast<size_t>(y) * W + x] < 128;
            if (cover(x, y) >= 128) {
                ++t.letters;
                t.letters_kept += on;
            }
            if (!on) continue;
            ++t.kept;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H && cover(x + dx, y + dy) > 0;
            t.stray += !near;
        }
    return t;
}

void save_grey_png(const std::vector<uint8_t>& grey, uint32_t w, uint32_t h, const fs::path& path) {
    std::vector<uint8_t> rgba(grey.size() * 4, 255);
    for (size_t p = 0; p < grey.size(); ++p) rgba[p * 4] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = grey[p];
    auto png = encode_png(RgbaView(rgba.data(), w, h));
    if (png) (void)write_file_atomically(path, *png);
}

void BM_InkKept(benchmark::State& state, std::string set, PrepMode mode, std::string style) {
    const char* dump = std::getenv("QUORIN_BENCH_DUMP");
    const bool show = std::getenv("QUORIN_BENCH_MISSES") != nullptr && style == "all";
    InkTally all;
    size_t frames = 0;
    auto pct = [](size_t a, size_t b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; };
    for (auto _ : state) {
        for (const Frame& f : frames_of(set)) {
            if (style != "all" && !std::count(f.styles.begin(), f.styles.end(), style)) continue;
            const PreparedPicture prepared = prepare_picture(f.area, mode, engine().max_image_dimension());
            if (prepared.width != static_cast<uint32_t>(f.area.width()) ||
                prepared.height != static_cast<uint32_t>(f.area.height()))
                continue;  // enlarged or reduced: not pixel for pixel with the glyphs
            const std::vector<uint8_t>& grey = prepared.grey;
            const int W = static_cast<int>(prepared.width), H = static_cast<int>(prepared.height);
            const TextInk ink = keep_text_ink(grey, W, H);
            const InkTally t = ink_kept(f.letters, ink.grey, W, H);
            all.add(t);
            ++frames;
            if (show && (t.letters_kept * 10 < t.letters * 9 || t.stray * 10 > t.kept))
                std::fprintf(stderr, "%s/ink/%d %s: letters kept %.1f %%, scenery %.1f %%\n", set.c_str(),
                             static_cast<int>(mode), f.name.c_str(), pct(t.letters_kept, t.letters), pct(t.stray, t.kept));
            if (dump && style == "all") {
                const std::string base = set + "." + f.name + "." + std::to_string(static_cast<int>(mode));
                save_grey_png(grey, prepared.width, prepared.height, fs::path(dump) / (base + ".prepared.png"));
                save_grey_png(ink.grey, prepared.width, prepared.height, fs::path(dump) / (base + ".kept.png"));
            }
        }
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["letters_kept_%"] = pct(all.letters_kept, all.letters);
    state.counters["scenery_%"] = pct(all.stray, all.kept);
}

// Of `styles`, "all" and those some frame of the set's plan has, in that order.
std::vector<std::string> styles_in(const std::string& set, const std::vector<std::string>& styles) {
    const Json plan = Json::parse(slurp(plan_path(set)));
    std::vector<std::string> out;
    for (const std::string& style : styles) {
        bool found = style == "all";
        for (const Json& f : plan["frames"]) {
            if (found) break;
            const std::vector<std::string> own = styles_of(f);
            found = std::count(own.begin(), own.end(), style) > 0;
        }
        if (found) out.push_back(style);
    }
    return out;
}

// The scene alone: the top two fifths of each one-line frame's read area,
// above its subtitle, read as the engine step reads an area. Every word read
// there is scenery taken for text (QUORIN_BENCH_MISSES=1 prints them).
void BM_SceneAlone(benchmark::State& state, std::string set) {
    size_t strips = 0, with_words = 0, words = 0;
    for (auto _ : state)
        for (const Frame& f : frames_of(set)) {
            if (std::count(f.styles.begin(), f.styles.end(), "one-line") == 0) continue;
            const auto strip = crop_fraction_region(f.area, 0, 0, 1, 0.4);
            if (!strip) continue;
            auto r = read_words_best_pass(engine(), *strip, GapReading::read_again);
            const std::string text = r ? words_to_line_text(r->words) : std::string();
            ++strips;
            if (text.empty()) continue;
            ++with_words;
            words += bare_words(text).size();
            if (std::getenv("QUORIN_BENCH_MISSES"))
                std::fprintf(stderr, "%s/scene %s: %s\n", set.c_str(), f.name.c_str(), text.c_str());
        }
    state.counters["strips"] = static_cast<double>(strips);
    state.counters["with_words"] = static_cast<double>(with_words);
    state.counters["words"] = static_cast<double>(words);
}

// The engine's read of one 1080p one-line subtitle area, timed read by read.
void BM_AreaRead(benchmark::State& state) {
    std::vector<const RgbaImage*> areas;
    for (const std::string set : {"tune", "heldout", "other"})
        for (const Frame& f : frames_of(set))
            if (f.one_line_1080p) areas.push_back(&f.area);
    if (areas.empty()) {
        state.SkipWithError("no 1080p one-line area among the frames read");
        return;
    }
    std::vector<double> ms;
    size_t i = 0;
    for (auto _ : state) {
        const RgbaImage& area = *areas[i++ % areas.size()];
        const double t0 = cpu_ms();
        benchmark::DoNotOptimize(read_words_best_pass(engine(), area, GapReading::read_again));
        ms.push_back(cpu_ms() - t0);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["areas"] = static_cast<double>(areas.size());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["p90_ms"] = ms.empty() ? 0 : ms[ms.size() * 9 / 10];
    state.SetLabel(std::to_string(areas.empty() ? 0 : areas[0]->width()) + "x" +
                   std::to_string(areas.empty() ? 0 : areas[0]->height()));
}

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
    using namespace quorin;
    const std::vector<std::string> styles = {"all",    "white",  "yellow", "light-blue", "orange",  "green",   "grey",
                                             "pink",   "bold",   "regular", "720p",      "900p",    "1080p",   "1440p",
                                             "2160p",  "outline", "shadow", "box",       "plain",   "flat",    "busy",
                                             "one-line", "two-line", "speaker", "blur",  "scale",   "jpeg"};
    for (const auto& [set, path] : plans())
        for (const std::string reader : {"engine", "plain"})
            for (const auto& style : styles_in(set, styles))
                benchmark::RegisterBenchmark(("BM_SetReading/" + set + "/" + reader + "/" + style).c_str(),
                                             BM_SetReading, set, reader, style)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
    for (const auto& [set, path] : plans())
        for (const auto& [name, mode] : {std::pair{"invert_max", PrepMode::invert_max},
                                         std::pair{"bright_stretch", PrepMode::bright_stretch},
                                         std::pair{"stroke_mask", PrepMode::stroke_mask}})
            for (const std::string style : {"all", "outline", "shadow", "box", "plain", "flat", "busy"})
                benchmark::RegisterBenchmark(("BM_InkKept/" + set + "/" + name + "/" + style).c_str(), BM_InkKept, set,
                                             mode, style)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
    for (const auto& [set, path] : plans())
        benchmark::RegisterBenchmark(("BM_SceneAlone/" + set).c_str(), BM_SceneAlone, set)->Iterations(1);
    benchmark::RegisterBenchmark("BM_AreaRead/1080p_one_line", BM_AreaRead)
        ->Iterations(120)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
