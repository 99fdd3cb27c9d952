#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/base/unicode.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "platform/tesseract/library_definition.h"
#include "platform/tesseract/network_steps.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "platform/tesseract/tesseract_words.h"
#include "platform/tesseract/text_ink.h"
#include "tests/support/temp_dir.h"

// The OpenMP runtime's entry points, which the engine answers for the whole
// process.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags);
extern "C" void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned num_threads, unsigned count,
                                       unsigned flags);
extern "C" unsigned GOMP_sections_next();
extern "C" void GOMP_sections_end_nowait();

namespace quorin {
namespace {

RgbaImage fixture(const std::string& name) {
    auto bytes = read_file(test::source_path("tests/fixtures/ocr/" + name));
    if (!bytes) throw std::runtime_error(bytes.error());
    return decode_png(*bytes).value();
}

int thread_count() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

class TesseractEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        threads_before = thread_count();
        auto r = new_tesseract_text_recognizer();
        ASSERT_TRUE(r.ok()) << r.error();
        engine = std::move(r.value()).release();
    }
    static void TearDownTestSuite() {
        delete engine;
        engine = nullptr;
    }
    static inline TextRecognizer* engine = nullptr;
    static inline int threads_before = 0;
};

// The words of each line, joined, in line order.
std::vector<std::string> line_texts(const std::vector<OcrWord>& words) {
    std::map<uint32_t, std::string> lines;
    for (const auto& w : words) lines[w.line] += (lines[w.line].empty() ? "" : " ") + w.text;
    std::vector<std::string> out;
    for (const auto& [line, text] : lines) out.push_back(text);
    return out;
}

TEST_F(TesseractEngine, BestPassReadsTheRenderedText) {
    struct Case {
        const char* file;
        std::vector<std::string> lines;
    } cases[] = {
        {"subtitle_busy.png", {"Where are you going tonight?"}},
        {"subtitle_two_lines.png", {"I told you we should have left earlier.", "Now we have to find another way home."}},
        {"ui_dark.png", {"Load Saved Game"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RgbaImage picture = fixture(c.file);
        const auto r = read_words_best_pass(*engine, picture);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(line_texts(r->words), c.lines);
        std::string joined;
        for (const auto& l : c.lines) joined += (joined.empty() ? "" : " ") + l;
        EXPECT_EQ(words_to_line_text(r->words), joined);
        for (size_t i = 0; i < r->words.size(); ++i) {
            const OcrWord& w = r->words[i];
            EXPECT_LE(w.x + w.w, static_cast<uint32_t>(picture.width()) + 1) << w.text;
            EXPECT_LE(w.y + w.h, static_cast<uint32_t>(picture.height()) + 1) << w.text;
            if (i && r->words[i - 1].line == w.line) {
                EXPECT_LT(r->words[i - 1].x, w.x) << w.text;
            }
        }
    }
}

// A subtitle drawn by ImageMagick: `draw` are its drawing arguments after the ground.
RgbaImage drawn(int w, int h, const std::string& ground, const std::vector<std::string>& draw) {
    test::TempDir dir;
    const auto out = dir.path() / "drawn.png";
    std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) + " 'xc:" + ground + "'";
    for (const auto& a : draw) cmd += " '" + a + "'";
    cmd += " 'PNG24:" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not draw: " + cmd);
    return decode_png(read_file(out).value()).value();
}

TEST_F(TesseractEngine, LettersThatWentMissingAreRead) {
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    struct Case {
        const char* name;
        RgbaImage picture;
        std::string text;
    };
    const std::string car = "Get in the car, we have to reach the gate.";
    const std::string michael = "Michael: Where were you last night?";
    const std::string engine_line = "Keep the engine running, I will be right back.";
    const Case cases[] = {
        // The a of small bold type with an outline was cleared with the scenery: «c r», «h ve».
        {"bold outlined a", drawn(700, 90, "#2a3040", {"-font", bold, "-pointsize", "20", "-gravity", "center",
                                                        "-stroke", "#101010", "-strokewidth", "5", "-fill", "white",
                                                        "-annotate", "+0+0", car, "-stroke", "none", "-annotate",
                                                        "+0+0", car}),
         car},
        // A wire across the first capital made one shapeless part of both: «ichael:».
        {"first capital under a wire", drawn(900, 90, "#26303a", {"-stroke", "#c8c8c8", "-strokewidth", "2", "-draw",
                                                                  "line 112,0 150,90", "-stroke", "none", "-font", sans,
                                                                  "-pointsize", "30", "-fill", "white", "-gravity",
                                                                  "west", "-annotate", "+120+0", michael}),
         michael},
        // The model reads a sans-serif I as a bar, which the junk filter drops.
        {"lone capital I", drawn(900, 90, "#26303a", {"-font", sans, "-pointsize", "30", "-fill", "white", "-gravity",
                                                       "west", "-annotate", "+60+0", engine_line}),
         engine_line},
        // Grey letters are light ink in the prepared picture, no darker than
        // the grain of a scene: their line was cleared as such.
        {"grey letters", drawn(900, 90, "#181818", {"-font", sans, "-pointsize", "30", "-fill", "#bebebe", "-gravity",
                                                     "west", "-annotate", "+60+0", michael}),
         michael},
        // A j whose dot the scenery took, its stem starting at the x-height: «Job».
        {"j without its dot", drawn(900, 90, "#26303a", {"-font", sans, "-pointsize", "30", "-fill", "white",
                                                          "-gravity", "west", "-annotate", "+20+0",
                                                          "This is the last \u0237ob, I promise."}),
         "This is the last job, I promise."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = recognize_prepared_words(*engine, c.picture, PrepMode::invert_max);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(words_to_line_text(drop_junk_words(*first)), c.text);
        const auto best = read_words_best_pass(*engine, c.picture);
        ASSERT_TRUE(best.ok()) << best.error();
        EXPECT_EQ(words_to_line_text(best->words), c.text);
    }
}

// Soft pictures, as captures, streams and upscaled renderings make them,
// read as their crisp text does; a thin stroke of soft type never reached
// the tones the ink clean-up asks of crisp letters.
TEST_F(TesseractEngine, SoftTextReadsAsCrispText) {
    const std::string roman = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    // Rendered at a lower resolution and upscaled.
    auto upscaled = [](const char* share) {
        return std::vector<std::string>{"-filter", "Triangle", "-resize", share, "-filter", "Catrom", "-resize", "900x90!"};
    };
    struct Case {
        const char* name;
        std::string font, size, text;
        std::vector<std::string> softening;
    };
    const Case cases[] = {
        // The clean-up kept nearly none of the letters: «sow so much in my life».
        {"serif blurred", roman, "29", "I never saw so much cash in my life.", {"-gaussian-blur", "0x0.8"}},
        // The thin i and l went: «Kll the I the m Il s still full», «Lsten t».
        {"thin letters upscaled from two thirds", sans, "20", "Kill the lights, the mill is still full.",
         upscaled("66.7%")},
        {"thin letters blurred", nimbus, "22", "Listen, it is still illegal in this city.", {"-gaussian-blur", "0x0.8"}},
        {"upscaled from half", nimbus, "25", "Kill the lights, the mill is still full.", upscaled("50%")},
        // Sharpened alone, its thin strokes still fell short of the darker half crisp cores reach: «fil».
        {"very soft", nimbus, "28", "I will fill the tank, you find a map.", {"-gaussian-blur", "0x1.1"}},
    };
    for (const auto& c : cases) {
        for (const bool soft : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (soft ? ", soft" : ", crisp"));
            std::vector<std::string> draw = {"-font", c.font, "-pointsize", c.size, "-fill", "white", "-gravity",
                                             "west", "-annotate", "+20+0", c.text};
            if (soft) draw.insert(draw.end(), c.softening.begin(), c.softening.end());
            const auto best = read_words_best_pass(*engine, drawn(900, 90, "#2a3040", draw));
            ASSERT_TRUE(best.ok()) << best.error();
            EXPECT_EQ(words_to_line_text(best->words), c.text);
        }
    }
}

TEST_F(TesseractEngine, CapitalJsStayCapitalsAtEverySize) {
    // Names and a sentence's first word beside a j with its dot, whose
    // capital J the word mapping would read small if it stood at the
    // x-height; DejaVu's J hangs below the line, Nimbus Sans's stands on it.
    const std::string text = "Just ask Jack or Jade. JUNO: the job is done.";
    // At 18 to 24 the model's box of Jade's e took in the d's top.
    const std::pair<const char*, const char*> faces[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "20"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "18"},
        {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "20"},
        {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "24"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "40"},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "22"},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf", "34"},
    };
    for (const auto& [font, size] : faces) {
        SCOPED_TRACE(std::string(font) + " at " + size);
        const RgbaImage picture = drawn(1100, 100, "#26303a", {"-font", font, "-pointsize", size, "-fill", "white",
                                                               "-gravity", "west", "-annotate", "+20+0", text});
        const auto best = read_words_best_pass(*engine, picture);
        ASSERT_TRUE(best.ok()) << best.error();
        EXPECT_EQ(words_to_line_text(best->words), text);
    }
}

TEST_F(TesseractEngine, ReadingsAreHeldAgainstTheModelsDictionary) {
    // What a speck over a letter makes of it, drawn as such: the dictionary holds «café» but not «Aré».
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::pair<const char*, const char*> cases[] = {
        {"Ar\u00e9 we at the caf\u00e9 yet?", "Are we at the caf\u00e9 yet?"},
        {"Is that agun?", "Is that"},  // no gap between its letters: not parted, and no word
    };
    for (const auto& [text, read] : cases) {
        SCOPED_TRACE(text);
        const RgbaImage picture = drawn(700, 90, "#26303a", {"-font", sans, "-pointsize", "30", "-fill", "white",
                                                              "-gravity", "west", "-annotate", "+20+0", text});
        const auto words = recognize_prepared_words(*engine, picture, PrepMode::invert_max);
        ASSERT_TRUE(words.ok()) << words.error();
        EXPECT_EQ(words_to_line_text(*words), read);
    }
}

TEST_F(TesseractEngine, LowTextIsReadDoubledInSourcePixels) {
    // ui_dark.png is 44 pixels high: read at twice the size, boxes mapped back.
    const auto words = recognize_prepared_words(*engine, fixture("ui_dark.png"), PrepMode::invert_max);
    ASSERT_TRUE(words.ok());
    ASSERT_EQ(words->size(), 3u);
    EXPECT_EQ((*words)[0].text, "Load");
    EXPECT_NEAR((*words)[0].x, 20, 3);
    EXPECT_NEAR((*words)[0].y, 11, 3);
    EXPECT_NEAR((*words)[0].h, 20, 4);
}

TEST_F(TesseractEngine, WordBoxesLieOnTheirTextWhereverItStands) {
    // Tesseract reads only the rows of the text: the boxes must come back in the picture's rows.
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct Case {
        const char* name;
        const char* gravity;
        int top, bottom;  // rows the text lies in
    } cases[] = {
        {"high", "north", 0, 60},
        {"low", "south", 240, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage picture = drawn(600, 300, "#26303a", {"-font", sans, "-pointsize", "30", "-fill", "white",
                                                              "-gravity", c.gravity, "-annotate", "+0+10", "Where are you going?"});
        const auto words = recognize_prepared_words(*engine, picture, PrepMode::invert_max);
        ASSERT_TRUE(words.ok()) << words.error();
        EXPECT_EQ(words_to_line_text(*words), "Where are you going?");
        for (const OcrWord& w : *words) {
            EXPECT_GE(static_cast<int>(w.y), c.top) << w.text;
            EXPECT_LE(static_cast<int>(w.y + w.h), c.bottom + 1) << w.text;
            EXPECT_GE(w.h, 12u) << w.text;
        }
    }
}

TEST_F(TesseractEngine, PicturesWithoutTextGiveNoWords) {
    const std::vector<uint8_t> white(64 * 64 * 4, 255);
    const auto none = engine->recognize_words(white, 64, 64);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(engine->recognize_words({}, 0, 0)->empty());
    const auto scene = read_words_best_pass(*engine, fixture("subtitle_busy.png").crop({0, 0, 200, 90}));
    ASSERT_TRUE(scene.ok());
    EXPECT_EQ(words_to_line_text(scene->words), "");
}

TEST_F(TesseractEngine, RefusesABufferOfTheWrongSize) {
    const std::vector<uint8_t> short_buffer(10, 0);
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey);
        const auto r = grey ? engine->recognize_grey_words(short_buffer, 4, 4)
                            : engine->recognize_words(short_buffer, 4, 4);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("OCR failed: ", 0), 0u);
    }
    EXPECT_TRUE(engine->recognize_words(std::vector<uint8_t>(64 * 64 * 4, 255), 64, 64).ok());  // still usable
    EXPECT_TRUE(engine->recognize_grey_words(std::vector<uint8_t>(64 * 64, 255), 64, 64).ok());
}

// The passes hand the engine one grey byte a pixel; the same picture in four
// bytes a pixel reads the same.
TEST_F(TesseractEngine, GreyAndFourBytePicturesReadAlike) {
    for (const char* file : {"subtitle_busy.png", "subtitle_two_lines.png"}) {
        SCOPED_TRACE(file);
        const PreparedPicture p = prepare_picture(fixture(file), PrepMode::bright_stretch, 2600);
        std::vector<uint8_t> bgra;
        for (uint8_t g : p.grey) bgra.insert(bgra.end(), {g, g, g, 255});
        const auto grey = engine->recognize_grey_words(p.grey, p.width, p.height);
        const auto four = engine->recognize_words(bgra, p.width, p.height);
        ASSERT_TRUE(grey.ok() && four.ok());
        EXPECT_FALSE(grey->empty());
        EXPECT_EQ(*grey, *four);
    }
}

// The engine hands Tesseract a binary picture of its own making: it must be
// the one Tesseract's thresholding makes of the grey picture, pixel for pixel,
// whichever side of the cut the ink lies on and whatever the width's remainder
// of a 32-pixel word.
TEST(TesseractThreshold, TheBinaryPictureIsTesseractsOwn) {
    tesseract::TessBaseAPI api;
    std::vector<std::string> names = {"debug_file"}, values = {"/dev/null"};
    ASSERT_EQ(api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false), 0);
    struct Case {
        int width, height, ink_percent;  // of pixels drawn dark (tones below ink_tones) on a light ground (120-255)
        int ink_tones = 200;
    };
    for (const Case c : {Case{64, 20, 0}, Case{77, 23, 10}, Case{45, 31, 40}, Case{96, 17, 60}, Case{33, 40, 90},
                         Case{31, 9, 100}, Case{70, 12, 90, 20}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.ink_percent) +
                     " %");
        std::vector<uint8_t> grey(static_cast<size_t>(c.width) * c.height);
        uint32_t seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (uint8_t& g : grey)
            g = static_cast<uint8_t>(next() % 100 < static_cast<uint32_t>(c.ink_percent) ? next() % c.ink_tones : 120 + next() % 136);
        Pix* page = pixCreate(c.width, c.height, 8);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) pixSetPixel(page, x, y, grey[static_cast<size_t>(y) * c.width + x]);
        api.SetImage(page);
        api.SetSourceResolution(70);
        Pix* theirs = api.GetThresholdedImage();
        Pix* ours = pixCreate(c.width, c.height, 1);
        threshold_as_tesseract(grey, c.width, c.height, ours);
        l_int32 same = 0;
        ASSERT_EQ(pixEqual(theirs, ours, &same), 0);
        EXPECT_TRUE(same);
        pixDestroy(&ours);
        pixDestroy(&theirs);
        pixDestroy(&page);
        api.Clear();
    }
    // A picture of one tone has no cut: nothing is ink.
    const std::vector<uint8_t> flat(50 * 10, 90);
    Pix* ours = pixCreate(50, 10, 1);
    threshold_as_tesseract(flat, 50, 10, ours);
    l_int32 empty = 0;
    pixZero(ours, &empty);
    EXPECT_TRUE(empty);
    pixDestroy(&ours);
}

// The narrowed picture Tesseract reads holds, in every column, the mean of
// the pixels the column covers, weighed by how much of each it covers (in
// 256ths of a pixel), rounded half up: on rows white through, rows of a few
// inked pixels among white (the white stretches between them, at every
// place against the columns looked at together), rows of ink throughout and
// ink at a row's very end, for the narrowings the engine and others make.
TEST(TesseractChoices, EachLetterTakesWhatTheModelWeighedAlongItsOwnStretch) {
    // Time steps as Tesseract keeps them: the surest first, the null character as "".
    const std::vector<LstmStep> space = {{{" ", 0.9f}, {"i", 0.3f}}};
    const std::vector<LstmStep> n = {{{"", 0.8f}, {"n", 0.1f}}, {{"n", 0.49f}, {"h", 0.07f}, {"r", 0.2f}},
                                     {{"r", 0.3f}, {"n", 0.4f}, {"h", 0.02f}}};
    const std::vector<LstmStep> e_acute = {{{"\xc3\xa9", 0.6f}, {"e", 0.35f}, {"ab", 0.5f}}};
    const std::vector<std::u32string> symbols = {U"n", U"\u00e9"};
    auto weighed = [&](const std::vector<std::vector<LstmStep>>& stretches, std::vector<std::u32string> read = {}) {
        if (read.empty()) read = symbols;
        std::vector<TesseractWord::Span> chars(read.size());
        weigh_characters(stretches, read, chars);
        return chars;
    };
    for (const auto& stretches : {std::vector<std::vector<LstmStep>>{n, e_acute}, {space, n, e_acute}}) {
        SCOPED_TRACE(stretches.size());
        const auto chars = weighed(stretches);
        ASSERT_EQ(chars.size(), 2u);
        // Each at its highest, surest first; the null character, the space and texts of two characters are none.
        EXPECT_FLOAT_EQ(chars[0].share, 0.49f);
        ASSERT_EQ(chars[0].alternatives.size(), 2u);
        EXPECT_EQ(chars[0].alternatives[0].c, U'r');
        EXPECT_FLOAT_EQ(chars[0].alternatives[0].share, 0.3f);
        EXPECT_EQ(chars[0].alternatives[1].c, U'h');
        EXPECT_FLOAT_EQ(chars[0].alternatives[1].share, 0.07f);
        EXPECT_FLOAT_EQ(chars[1].share, 0.6f);
        ASSERT_EQ(chars[1].alternatives.size(), 1u);
        EXPECT_EQ(chars[1].alternatives[0].c, U'e');
    }
    // Stretches that fit no count of the word's symbols, and a symbol of two characters, are left unweighed.
    for (const auto& chars : {weighed({n}), weighed({space, space, n, e_acute}), weighed({n, e_acute}, {U"fi", U"\u00e9"})}) {
        EXPECT_FLOAT_EQ(chars[0].share, 0);
        EXPECT_TRUE(chars[0].alternatives.empty());
    }
}

TEST(TesseractNarrowing, EachColumnIsTheWeighedMeanOfWhatItCovers) {
    const int W = 203, H = 6;
    std::vector<uint8_t> grey(static_cast<size_t>(W) * H, 255);
    uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int x = 0; x < W; x += 13 + static_cast<int>(next() % 17)) grey[1 * W + x] = static_cast<uint8_t>(next() % 255);
    for (int x = 0; x < W; ++x) grey[static_cast<size_t>(2 * W + x)] = static_cast<uint8_t>(next() % 256);
    for (int x = W - 3; x < W; ++x) grey[static_cast<size_t>(3 * W + x)] = 40;
    for (int x = 5; x < W; x += 37) grey[static_cast<size_t>(4 * W + x)] = 254;
    grey[5 * W + W - 1] = 0;
    for (const double factor : {0.75, 0.5, 0.9, 1.0 / 3})
        for (const PixelRect r : {PixelRect{0, 0, W, H}, PixelRect{3, 1, 150, 5}, PixelRect{1, 0, 17, H}}) {
            SCOPED_TRACE(std::to_string(factor) + " of " + std::to_string(r.w) + " from " + std::to_string(r.x));
            int out_w = 0;
            const std::vector<uint8_t> narrow = squeezed(grey, W, r, factor, out_w);
            ASSERT_EQ(out_w, static_cast<int>(std::ceil(r.w * factor)));
            ASSERT_EQ(narrow.size(), static_cast<size_t>(out_w) * r.h);
            for (int y = 0; y < r.h; ++y)
                for (int x = 0; x < out_w; ++x) {
                    const double a = x / factor, b = std::min((x + 1) / factor, static_cast<double>(r.w));
                    uint32_t sum = 0, total = 0;
                    for (int k = static_cast<int>(a); k < static_cast<int>(std::ceil(b)) && k - static_cast<int>(a) < 4; ++k) {
                        const auto weight = static_cast<uint32_t>(
                            std::lround((std::min<double>(k + 1, b) - std::max<double>(k, a)) * 256));
                        sum += weight * grey[static_cast<size_t>(r.y + y) * W + r.x + k];
                        total += weight;
                    }
                    const int want = total ? static_cast<int>((sum + total / 2) / total) : 255;
                    ASSERT_EQ(narrow[static_cast<size_t>(y) * out_w + x], want) << "row " << y << " column " << x;
                }
        }
}

// The picture a row of small type is read again from: each pixel the linear
// mean of the four source pixels nearest its centre, so a stroke keeps its
// place (halved, the boxes read land on it) and white stays white.
TEST(TesseractNarrowing, EnlargedTwiceEachPixelLiesCentredOnItsSource) {
    const int w = 37, h = 9;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 255);
    uint32_t seed = 4242;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int x = 0; x < w; ++x) grey[static_cast<size_t>(4 * w + x)] = static_cast<uint8_t>(next() % 256);
    for (int y = 3; y < 7; ++y) grey[static_cast<size_t>(y * w + 10)] = 0;  // a stroke a pixel wide
    grey[static_cast<size_t>(5 * w)] = 30;                                   // ink on the edges
    grey[static_cast<size_t>(6 * w + w - 1)] = 70;
    const std::vector<uint8_t> big = enlarged_twice(grey, w, h);
    ASSERT_EQ(big.size(), static_cast<size_t>(4 * w * h));
    auto source = [&](int x, int y) {
        return static_cast<double>(grey[static_cast<size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]);
    };
    for (int Y = 0; Y < 2 * h; ++Y)
        for (int X = 0; X < 2 * w; ++X) {
            // The centre of (X, Y) lies a quarter pixel from its source pixel's.
            const int x = X / 2, y = Y / 2, dx = X % 2 ? 1 : -1, dy = Y % 2 ? 1 : -1;
            const double want = (9 * source(x, y) + 3 * source(x + dx, y) + 3 * source(x, y + dy) +
                                 source(x + dx, y + dy)) / 16;
            ASSERT_EQ(big[static_cast<size_t>(Y * 2 * w + X)], static_cast<int>(std::floor(want + 0.5)))
                << "row " << Y << " column " << X;
        }
    // The stroke is darkest at its own two columns, alike, and fades alike on both sides.
    const uint8_t* row = &big[static_cast<size_t>(11 * 2 * w)];
    EXPECT_EQ(row[20], row[21]);
    EXPECT_EQ(row[19], row[22]);
    EXPECT_LT(row[20], row[19]);
    for (int Y : {0, 1, 2, 3, 16, 17}) EXPECT_EQ(big[static_cast<size_t>(Y * 2 * w + 5)], 255) << "row " << Y;
}

TEST(TesseractNarrowing, LinesOfLettersSetCloseAreReadAsWideAsTheyAre) {
    // A line 40 high of bars 8 wide standing in words of four, the words 12
    // apart: a twentieth of the line's height is 2 pixels.
    struct Case {
        const char* name;
        int gap;          // between the letters of a word
        int letters;      // all told
        uint8_t between;  // what fills the letter gaps
        bool close;
    } cases[] = {
        {"serif type, gaps of a pixel", 1, 12, 255, true},
        {"sans type, gaps of three pixels", 3, 12, 255, false},
        {"gaps of a twentieth exactly", 2, 12, 255, false},
        // A gap's soft edge lighter than the ink level is no ink.
        {"close letters with light pixels between", 1, 12, 140, true},
        {"gaps filled with ink: no gap to measure", 1, 12, 60, false},
        {"a word of three letters tells nothing", 1, 3, 255, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int W = 300, H = 80;
        std::vector<uint8_t> grey(static_cast<size_t>(W) * H, 255);
        auto fill = [&](int x0, int w, uint8_t v) {
            for (int y = 25; y < 55; ++y)
                for (int x = x0; x < x0 + w; ++x) grey[static_cast<size_t>(y) * W + x] = v;
        };
        int x = 10;
        for (int i = 0; i < k.letters; ++i) {
            fill(x, 8, 0);
            x += 8;
            if (i + 1 == k.letters) break;
            const bool word_end = i % 4 == 3;
            if (!word_end) fill(x, k.gap, k.between);
            x += word_end ? 12 : k.gap;
        }
        const std::vector<PixelRect> lines = {PixelRect{5, 20, x, 40}};
        EXPECT_EQ(letters_set_close(grey, W, lines), k.close);
    }
    // The share is of each gap's own line: the same gaps in a line half as high are open.
    const int W = 300, H = 80;
    std::vector<uint8_t> grey(static_cast<size_t>(W) * H, 255);
    for (int i = 0; i < 8; ++i)
        for (int y = 25; y < 45; ++y)
            for (int x = 10 + i * 10; x < 18 + i * 10; ++x) grey[static_cast<size_t>(y) * W + x] = 0;
    EXPECT_TRUE(letters_set_close(grey, W, {PixelRect{5, 15, 100, 60}}));
    EXPECT_FALSE(letters_set_close(grey, W, {PixelRect{5, 25, 100, 20}}));
}

TEST_F(TesseractEngine, LimitIsTheDocumentedOne) { EXPECT_EQ(engine->max_image_dimension(), 2600u); }

TEST_F(TesseractEngine, RecognitionStaysOnTheCallingThread) {
    ASSERT_TRUE(read_words_best_pass(*engine, fixture("subtitle_two_lines.png")).ok());
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(TesseractCreation, MissingEnglishDataGivesTheDocumentedText) {
    test::TempDir empty;
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& line) { lines.push_back(line); });
    set_diag_enabled(DiagSwitch::Debug, true);
    const auto r = new_tesseract_text_recognizer({empty.path().string()});
    set_diag_sink({});
    reset_diag_switches();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Windows English OCR is not installed (Settings > Time & language > Language > English)");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(empty.path().string()), std::string::npos);  // the reason, for whoever debugs it
}

TEST(TesseractWords, MappedToWhatTheReadersExpect) {
    const std::vector<TesseractWord> raw = {
        {"noise", 0, 0, 5, 5, 0, 20.0f},            // a guess at scenery
        {"Don\u2019t", 10, 20, 60, 40, 1, 91.0f},   // the first line held only the guess
        {"\u201Cof\uFB01ce\u201D", 70, 20, 130, 40, 1, 88.0f},
        {"  ", 140, 20, 150, 40, 1, 95.0f},
        {"go", 150, 50, 170, 70, 2, 85.0f},
        {"|", 180, 50, 186, 70, 2, 90.0f},          // the model's capital I
    };
    const std::vector<EngineWord> words = map_tesseract_words(raw);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].text, "Don't");
    EXPECT_EQ(words[0].line, 1u);
    EXPECT_DOUBLE_EQ(words[0].x, 10);
    EXPECT_DOUBLE_EQ(words[0].w, 50);
    EXPECT_DOUBLE_EQ(words[0].h, 20);
    EXPECT_NEAR(words[0].confidence, 0.91, 1e-6);
    EXPECT_EQ(words[1].text, "\"office\"");
    EXPECT_EQ(words[2].text, "go");
    EXPECT_EQ(words[3].text, "I");
}

TEST(TesseractWords, BarsAndLsThatMeantCapitalIs) {
    const std::pair<const char*, const char*> cases[] = {
        {"|", "I"},       {"|'m", "I'm"},   {"|t's", "It's"}, {"W|LL", "WILL"}, {"\"|\"", "\"I\""},
        {"l", "I"},       {"(l)", "(I)"},   {"ll", "ll"},     {"||", "||"},     {"1|2", "1|2"},
        {"|,", "I,"},     {"Il", "Il"},
        // an l that makes no word where an I does
        {"ls", "Is"},     {"lt", "It"},     {"lf", "If"},     {"ln,", "In,"},   {"l'm", "I'm"},
        {"l'll", "I'll"}, {"l've", "I've"}, {"l’d", "I'd"}, {"lo", "lo"},  {"lts", "lts"},
        {"lad", "lad"},   {"all", "all"},
    };
    for (const auto& [read, meant] : cases) {
        const auto words = map_tesseract_words({{read, 0, 0, 10, 20, 0, 95.0f}, {"word", 20, 0, 60, 20, 0, 95.0f}});
        ASSERT_FALSE(words.empty()) << read;
        EXPECT_EQ(words[0].text, meant) << read;
    }
}

// A word of 20 pixels' height, ten pixels a letter, at x on the given line.
TesseractWord word(const char* t, int x, uint32_t line, float conf) {
    return TesseractWord{t, x, 0, x + 10 * static_cast<int>(std::string(t).size()), 20, line, conf};
}

// A line of that word alone, read at 90 %.
std::vector<TesseractWord> alone(const char* t) { return {word(t, 0, 0, 90)}; }

// What map_tesseract_words keeps of Tesseract's words, case by case.
struct KeptCase {
    const char* name;
    std::vector<TesseractWord> raw;
    std::vector<std::string> kept;
};
void expect_kept(const std::vector<KeptCase>& cases, const DictionaryCheck& dictionary = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> kept;
        for (const auto& w : map_tesseract_words(c.raw, dictionary)) kept.push_back(w.text);
        EXPECT_EQ(kept, c.kept);
    }
}

// A dictionary of the words given, which, as Tesseract's, also holds them
// capitalised or in capitals throughout, and marks after them.
DictionaryCheck dictionary_of(std::vector<std::string> words) {
    return [words = std::move(words)](std::string_view w) {
        std::string t(w);
        while (!t.empty() && std::string_view(".,!?").find(t.back()) != std::string_view::npos) t.pop_back();
        return std::any_of(words.begin(), words.end(), [&](const std::string& e) {
            const std::string capitalised = to_upper(e.substr(0, 1)) + e.substr(1);
            return t == e || t == capitalised || t == to_upper(e);
        });
    };
}

TEST(TesseractWords, UnsureShortWordsStandingApartAtLineEndsAreScenery) {
    // Words of 20 pixels' height; a word 30 pixels from its neighbour stands apart.
    expect_kept({
        {"a stray digit after the text", {word("night.", 0, 0, 95), word("7", 90, 0, 70)}, {"night."}},
        {"a stray mark before the text", {word("ae", 0, 0, 60), word("Where", 50, 0, 95)}, {"Where"}},
        {"alone on its line", {word("a", 0, 0, 67), word("Where", 0, 1, 95)}, {"Where"}},
        {"close to its neighbour", {word("by", 0, 0, 95), word("8", 25, 0, 70)}, {"by", "8"}},
        {"sure of it", {word("night.", 0, 0, 95), word("7", 90, 0, 90)}, {"night.", "7"}},
        {"long enough to be a word", {word("the", 0, 0, 95), word("ends", 90, 0, 60)}, {"the", "ends"}},
        {"inside the line", {word("It", 0, 0, 95), word("a", 60, 0, 60), word("cat", 100, 0, 95)}, {"It", "a", "cat"}},
        {"a sure lone I", {word("|", 0, 0, 92)}, {"I"}},
        {"beside a stray mark", {word("ae", 0, 0, 60), word("4,", 50, 0, 70), word("Where", 110, 0, 95)}, {"Where"}},
        {"a line of nothing but unsure short words",
         {word("Where", 0, 0, 95), word("a", 0, 1, 63), word("Be", 25, 1, 59)},
         {"Where"}},
        {"a line of short words, one of them sure",
         {word("Where", 0, 0, 95), word("Go", 0, 1, 90), word("on", 25, 1, 70)},
         {"Where", "Go", "on"}},
        {"beside a stray mark, close to the text",
         {word("ae", 0, 0, 60), word("4,", 50, 0, 70), word("Where", 75, 0, 95)},
         {"4,", "Where"}},
        // An unsure mark alone is no neighbour to lean on: «a * Amanda:».
        {"beside an unsure mark alone",
         {word("a", 0, 0, 64), word("*", 14, 0, 62), word("Amanda:", 50, 0, 96)},
         {"Amanda:"}},
        {"beside a sure mark alone",
         {word("a", 0, 0, 64), word("...", 14, 0, 95), word("Amanda:", 70, 0, 96)},
         {"a", "...", "Amanda:"}},
        // The bar the model reads for the capital I is a word to lean on: «If I were».
        {"beside an unsure bar", {word("If", 0, 0, 75), word("|", 25, 0, 75), word("were", 60, 0, 95)},
         {"If", "I", "were"}},
        // Monospaced type leaves a letter's width between words, more than its small letters are high.
        {"a word gap of monospaced type",
         {word("He", 0, 0, 95), word("won", 50, 0, 95), word("by", 110, 0, 95), word("a", 0, 1, 72),
          word("mile,", 40, 1, 95), word("as", 120, 1, 95)},
         {"He", "won", "by", "a", "mile,", "as"}},
        {"farther than monospaced words stand",
         {word("He", 0, 0, 95), word("won", 50, 0, 95), word("by", 110, 0, 95), word("7", 175, 0, 70)},
         {"He", "won", "by"}},
    });
}

TEST(TesseractWords, AnUnsureLoneStrokeBesideAWordIsTheCapitalI) {
    // «up, I love»: words 20 pixels high; the stroke is read at 40 %, under the floor for other words.
    expect_kept({
        {"between two words", {word("up,", 0, 0, 95), word("|", 40, 0, 40), word("love", 60, 0, 95)}, {"up,", "I", "love"}},
        {"first on its line", {word("l", 0, 0, 45), word("love", 20, 0, 95)}, {"I", "love"}},
        {"too unsure", {word("up,", 0, 0, 95), word("|", 40, 0, 20), word("love", 60, 0, 95)}, {"up,", "love"}},
        {"not a stroke", {word("up,", 0, 0, 95), word("x", 40, 0, 40), word("love", 60, 0, 95)}, {"up,", "love"}},
        {"far from the words", {word("up,", 0, 0, 95), word("|", 80, 0, 40)}, {"up,"}},
        {"beside an unsure word", {word("ae", 0, 0, 40), word("|", 30, 0, 40)}, {}},
        {"a word of the next line", {word("up,", 0, 0, 95), word("|", 40, 1, 40)}, {"up,"}},
        {"an I's contraction", {word("I\u2019ll", 0, 0, 40), word("be", 50, 0, 95)}, {"I'll", "be"}},
        {"no contraction of I", {word("I's", 0, 0, 40), word("be", 40, 0, 95)}, {"be"}},
        // the words of two letters it starts, unsure for the I's bar
        {"the I's word", {word("|s", 0, 0, 31), word("that", 30, 0, 95)}, {"Is", "that"}},
        {"an l for the I's word", {word("lt", 0, 0, 35), word("was", 30, 0, 95)}, {"It", "was"}},
        {"a pair the I does not start", {word("lo", 0, 0, 35), word("was", 30, 0, 95)}, {"was"}},
        // «1 think»: the model now and then reads the bar as a one
        {"a one read unsure", {word("1", 0, 0, 32), word("think", 20, 0, 96)}, {"I", "think"}},
        {"a one read surely is a digit", {word("1", 0, 0, 90), word("more", 20, 0, 96)}, {"1", "more"}},
        {"a one far from the words", {word("up,", 0, 0, 95), word("1", 80, 0, 40)}, {"up,"}},
        {"a one inside a number", {word("7", 0, 0, 95), word("41", 20, 0, 40), word("9", 50, 0, 95)}, {"7", "9"}},
        // scenery read as «4» before «1 think» does not stand by the I, which is kept only for its word
        {"scenery before the I", {word("4", 0, 0, 68), word("1", 30, 0, 32), word("think", 50, 0, 96)}, {"I", "think"}},
        {"scenery after the I", {word("up,", 0, 0, 95), word("|", 40, 0, 40), word("7", 60, 0, 60)}, {"up,", "I"}},
    });
}

TEST(TesseractWords, ALoneOpeningBracketIsTheRaggedStemOfAnI) {
    // «{ owe her»: words 20 pixels high, the bracket as tall as the capitals.
    auto bracket = [](const char* t, int h, uint32_t line = 0) { return TesseractWord{t, 0, 0, 4, h, line, 89.0f}; };
    expect_kept({
        {"a brace before a word", {bracket("{", 20), word("owe", 10, 0, 97)}, {"I", "owe"}},
        {"a square bracket", {bracket("[", 18), word("left", 10, 0, 97)}, {"I", "left"}},
        {"closed on another line", {bracket("{", 20), word("owe", 10, 0, 97), word("}", 0, 1, 90)}, {"I", "owe", "}"}},
        // a box's edge beside the text stands taller than its letters
        {"taller than the line's words", {bracket("[", 34), word("left", 10, 0, 97)}, {"[", "left"}},
        {"closed on its line", {bracket("[", 20), word("E]", 10, 0, 97), word("Open", 40, 0, 97)}, {"[", "E]", "Open"}},
        {"opening a word", {word("[sighs", 0, 0, 97), word("deeply", 70, 0, 97)}, {"[sighs", "deeply"}},
        {"nothing else on its line", {bracket("{", 20), word("owe", 10, 1, 97)}, {"{", "owe"}},
    });
}

TEST(TesseractWords, AClosingBracketNothingOpensIsNoMark) {
    // «Quick, before the guards get back}»: a word with the bracket was junk to the pass choice.
    expect_kept({
        {"after a word's last letter", {word("get", 0, 0, 97), word("back}", 40, 0, 90)}, {"get", "back"}},
        {"a square bracket", {word("now]", 0, 0, 90)}, {"now"}},
        {"opened in the word", {word("[sighs]", 0, 0, 97)}, {"[sighs]"}},
        {"opened before it on its line", {word("(or", 0, 0, 97), word("[this", 40, 0, 97), word("one]", 90, 0, 97)},
         {"(or", "[this", "one]"}},
        {"opened on another line", {word("[this", 0, 0, 97), word("one]", 0, 1, 97)}, {"[this", "one]"}},
        {"a bracket alone", {word("go", 0, 0, 97), word("}", 40, 0, 90)}, {"go", "}"}},
    });
}

TEST(TesseractWords, AClosingQuoteNothingOpensIsASpeckOfTheScene) {
    // A speck just past a line's last letter read as a closing quote («it.”»):
    // a short word with a quote is junk to the pass choice.
    expect_kept({
        {"after a line's last word", {word("did", 0, 0, 94), word("it.”", 40, 0, 56)}, {"did", "it."}},
        {"a straight quote", {word("now!\"", 0, 0, 90)}, {"now!"}},
        {"opened on its word", {word("“No,”", 0, 0, 94), word("she", 60, 0, 97)}, {"\"No,\"", "she"}},
        {"opened before it", {word("“Run", 0, 0, 94), word("now!”", 0, 1, 97)}, {"\"Run", "now!\""}},
        {"a quote alone", {word("go", 0, 0, 97), word("”", 40, 0, 90)}, {"go", "\""}},
    });
}

TEST(TesseractWords, AnOpeningQuoteNothingClosesIsASpeckOfTheScene) {
    // A speck of the scene before a line's first letter is read as an opening
    // quote joined to the word («“We found»): a short word with a quote is
    // junk to the pass choice, and the word was lost.
    expect_kept({
        {"before a line's first word", {word("“We", 0, 0, 94), word("found", 40, 0, 97)}, {"We", "found"}},
        {"a straight quote", {word("\"I", 0, 0, 90), word("know", 30, 0, 97)}, {"I", "know"}},
        {"closed on its word", {word("“No,”", 0, 0, 94), word("she", 60, 0, 97)}, {"\"No,\"", "she"}},
        {"closed on the next line", {word("“Run", 0, 0, 94), word("now!”", 0, 1, 97)}, {"\"Run", "now!\""}},
        {"closed by a straight quote", {word("“Go", 0, 0, 94), word("home.\"", 40, 0, 97)}, {"\"Go", "home.\""}},
        // scenery read as a short word behind the quote comes unsure: it stays junk
        {"an unsure word", {word("“Ge", 0, 0, 57), word("out", 40, 0, 97)}, {"\"Ge", "out"}},
        // No quote opens a speaker's name, however unsure the word.
        {"before a speaker's title", {word("“Dr,", 0, 0, 79), word("Reyes:", 50, 0, 96)}, {"Dr,", "Reyes:"}},
        {"before a speaker's name", {word("“Kate:", 0, 0, 60), word("Run", 70, 0, 96)}, {"Kate:", "Run"}},
    });
}

TEST(TesseractWords, AStrokeLyingDownIsNoI) {
    // A stroke lying down is no I: the edge of a box beside the text («I Follow»).
    auto stroke = [](const char* t, int w, int h) {
        return std::vector<TesseractWord>{{t, 0, 0, w, h, 0, 95.0f}, {"Follow", w + 20, 0, w + 80, 20, 0, 95.0f}};
    };
    expect_kept({
        {"wider than tall", stroke("|", 42, 20), {"Follow"}},
        {"an l wider than tall", stroke("l", 30, 20), {"Follow"}},
        {"bold and boxed with scenery", stroke("|", 11, 32), {"I", "Follow"}},
        {"as wide as tall", stroke("I", 20, 20), {"I", "Follow"}},
        {"a letter wider than tall", stroke("a", 30, 20), {"a", "Follow"}},
    });
}

// The same with the least confidence of its letters.
TesseractWord word(const char* t, int x, uint32_t line, float conf, float least_letter) {
    TesseractWord w = word(t, x, line, conf);
    w.least_letter_confidence = least_letter;
    return w;
}

TEST(TesseractWords, LinesOfSpecksFarShorterThanTheTextAreScenery) {
    // The subtitle's words 20 pixels high on line 1; specks of the scene read over it.
    auto at = [](const char* t, int x, uint32_t line, int height, float conf) {
        TesseractWord w = word(t, x, line, conf);
        w.bottom = height;
        return w;
    };
    const std::vector<TesseractWord> text = {word("MICHAEL:", 0, 1, 95), word("Bring", 90, 1, 95)};
    auto with = [&](std::vector<TesseractWord> over) {
        over.insert(over.end(), text.begin(), text.end());
        return over;
    };
    expect_kept({
        {"a speck read surely", with({at("i", 40, 0, 4, 94)}), {"MICHAEL:", "Bring"}},
        {"a line of specks", with({at("Bri", 0, 0, 5, 53), at("i", 40, 0, 4, 94)}), {"MICHAEL:", "Bring"}},
        // A taller speck under the floor is no word of the line.
        {"beside an unsure word", with({at("YE]", 0, 0, 13, 33), at("i", 40, 0, 4, 94)}), {"MICHAEL:", "Bring"}},
        {"a speck and a mark", with({at("RE", 0, 0, 6, 89), at("-", 40, 0, 2, 95)}), {"-", "MICHAEL:", "Bring"}},
        // A word of small letters is about three quarters as tall as one with capitals.
        {"a line of small letters", with({at("on", 0, 0, 12, 95)}), {"on", "MICHAEL:", "Bring"}},
        {"a line of small type", with({at("RE", 0, 0, 9, 89)}), {"RE", "MICHAEL:", "Bring"}},
        // Fine print under a heading holds more words.
        {"a line of many small words",
         with({at("a", 0, 0, 5, 95), at("b", 20, 0, 5, 95), at("c", 40, 0, 5, 95), at("d", 60, 0, 5, 95)}),
         {"a", "b", "c", "d", "MICHAEL:", "Bring"}},
        {"on the text's own line", {at("i", 40, 1, 4, 94), word("MICHAEL:", 60, 1, 95), word("Bring", 150, 1, 95)},
         {"i", "MICHAEL:", "Bring"}},
        {"no other line", {at("i", 40, 0, 4, 94)}, {"i"}},
    });
}

TEST(TesseractWords, UnsureLoneCapitalsSideBySideArePiecesOfALostWord) {
    // «SGT. COLE:» with the G and the full stop lost: words 20 pixels high.
    expect_kept({
        {"two pieces", {word("S", 0, 0, 76, 98), word("T", 20, 0, 76, 99), word("COLE:", 40, 0, 95)}, {"COLE:"}},
        {"read surely", {word("S", 0, 0, 90), word("T", 20, 0, 90), word("COLE:", 40, 0, 95)}, {"S", "T", "COLE:"}},
        {"a capital meant alone", {word("Press", 0, 0, 95), word("E", 60, 0, 70), word("to", 80, 0, 95)},
         {"Press", "E", "to"}},
        {"chat's small letters", {word("u", 0, 0, 70), word("r", 20, 0, 70), word("late", 40, 0, 95)},
         {"u", "r", "late"}},
        {"the words of one letter", {word("B", 0, 0, 70), word("A", 20, 0, 70), word("team", 40, 0, 95)},
         {"B", "A", "team"}},
        {"on two lines", {word("S", 0, 0, 70), word("COLE", 20, 0, 95), word("T", 0, 1, 70), word("here", 20, 1, 95)},
         {"S", "COLE", "T", "here"}},
    });
}

TEST(TesseractWords, UnsureWordsWhoseEveryLetterIsSureAreText) {
    // Tesseract's word confidence takes in the spaces beside the word: «| need» at 0 % with every letter at 98 %.
    expect_kept({
        {"every letter sure", {word("need", 0, 0, 0, 99), word("a", 60, 0, 80)}, {"need", "a"}},
        {"a letter unsure", {word("need", 0, 0, 20, 95), word("a", 60, 0, 80)}, {"a"}},
        {"letters not known", {word("need", 0, 0, 20), word("a", 60, 0, 80)}, {"a"}},
        {"a bar and its word", {word("|", 0, 0, 0, 98), word("need", 20, 0, 0, 99)}, {"I", "need"}},
        {"a lone stroke beside such a word",
         {word("|", 0, 0, 40, 90), word("need", 20, 0, 10, 99), word("it", 80, 0, 95)},
         {"I", "need", "it"}},
    });
}

TEST(TesseractWords, UnsureKnownWordsBesideSureOnesAreText) {
    // An unsure space beside a word read right pulls it down: «had nothing» with «nothing» at 49 %, its letters at 93 %.
    const DictionaryCheck dictionary = dictionary_of({"had", "nothing", "he", "isn't", "the", "hatch", "ons", "es"});
    // Words 20 high, each letter 10 wide; "had" ends at 30.
    auto after_had = [](TesseractWord w) { return std::vector<TesseractWord>{word("had", 0, 0, 96), w}; };
    expect_kept(
        {
            {"letters sure, beside a sure word", after_had(word("nothing", 40, 0, 49, 93)), {"had", "nothing"}},
            {"a contraction", {word("he", 0, 0, 97), word("isn't", 30, 0, 19, 88)}, {"he", "isn't"}},
            {"before the sure word", {word("hatch", 0, 0, 30, 90), word("the", 60, 0, 97)}, {"hatch", "the"}},
            {"a trailing mark", after_had(word("hatch.", 40, 0, 30, 90)), {"had", "hatch."}},
            {"a letter unsure", after_had(word("nothing", 40, 0, 49, 85)), {"had"}},
            {"a word the dictionary lacks", after_had(word("nothimg", 40, 0, 49, 93)), {"had"}},
            // Scenery read as letters this sure makes short words.
            {"three letters", after_had(word("ons", 40, 0, 40, 95)), {"had"}},
            {"a digit inside", after_had(word("h4tch", 40, 0, 40, 95)), {"had"}},
            {"far from the sure word", after_had(word("nothing", 60, 0, 49, 93)), {"had"}},
            {"the sure word on another line", {word("had", 0, 0, 96), word("nothing", 40, 1, 49, 93)}, {"had"}},
            {"no sure word beside it", {word("had", 0, 0, 40, 80), word("nothing", 40, 0, 49, 93)}, {}},
        },
        dictionary);
    // Without the dictionary it is not known.
    expect_kept({{"no dictionary", after_had(word("nothing", 40, 0, 49, 93)), {"had"}}});
}

TEST(TesseractWords, AnUnsureLoneABetweenSureWordsIsText) {
    // «be a quiet night»: the a's two spaces pull it down to 39 %, its letter at 91 %. Words 20 high.
    auto between = [](TesseractWord a, int next_at = 50) {
        return std::vector<TesseractWord>{word("be", 0, 0, 95), a, word("quiet", next_at, 0, 95)};
    };
    expect_kept({
        {"between sure words", between(word("a", 30, 0, 39, 91)), {"be", "a", "quiet"}},
        {"its letter unsure", between(word("a", 30, 0, 39, 80)), {"be", "quiet"}},
        {"under the floor", between(word("a", 30, 0, 20, 91)), {"be", "quiet"}},
        {"far from the next word", between(word("a", 30, 0, 39, 91), 70), {"be", "quiet"}},
        {"at the line's end", {word("night.", 0, 0, 95), word("a", 70, 0, 39, 91)}, {"night."}},
        {"the next word on another line", {word("be", 0, 0, 95), word("a", 30, 0, 39, 91), word("quiet", 50, 1, 95)},
         {"be", "quiet"}},
    });
}

TEST(TesseractWords, AnUnsureSpeakersNameOpeningItsLineIsText) {
    // «Ivy: The gallery»: the name's unsure I pulls it down to 47 %. Words 20 high.
    auto opening = [](const char* name, float conf, int next_at = 60) {
        return std::vector<TesseractWord>{word(name, 0, 0, conf), word("The", next_at, 0, 95)};
    };
    expect_kept({
        {"a name and its colon", opening("Ivy:", 47), {"Ivy:", "The"}},
        {"its I read as l", opening("lvy:", 40), {"Ivy:", "The"}},
        {"no colon", opening("Ivy", 47), {"The"}},
        {"under the floor", opening("Ivy:", 20), {"The"}},
        {"far from the next word", opening("Ivy:", 47, 80), {"The"}},
        {"after a word of its line", {word("so", 0, 0, 95), word("Ivy:", 30, 0, 47), word("The", 80, 0, 95)},
         {"so", "The"}},
    }, dictionary_of({"so", "the"}));
}

TEST(TesseractWords, ACapitalIJoinedToTheNextWordIsAWordOfItsOwn) {
    // «lam done with»: words 20 pixels high, 14 apart; `gap` is the room after the first stroke.
    auto joined = [](const char* text, int gap) {
        TesseractWord w{text, 0, 0, 0, 20, 0, 95.0f};
        const size_t n = to_u32(text).size();
        int x = 0;
        for (size_t i = 0; i < n; ++i) {
            const int width = i == 0 ? 4 : 10;
            w.chars.push_back({x, x + width});
            x += width + (i == 0 ? gap : 2);
        }
        w.right = x - 2;
        return w;
    };
    const TesseractWord done = word("done", 0, 0, 95), with = word("with", 0, 0, 95);
    auto line = [&](TesseractWord first) {
        TesseractWord d = done, w = with;
        d.left = first.right + 14;
        d.right = d.left + 40;
        w.left = d.right + 14;
        w.right = w.left + 40;
        return std::vector<TesseractWord>{first, d, w};
    };
    expect_kept({
        {"as far apart as the words", line(joined("lam", 12)), {"I", "am", "done", "with"}},
        {"a bar", line(joined("|need", 14)), {"I", "need", "done", "with"}},
        {"close as letters", line(joined("lam", 3)), {"lam", "done", "with"}},
        {"the apostrophe lost", line(joined("Ill", 12)), {"I'll", "done", "with"}},
        {"the apostrophe lost, read unsure", line([&] { auto w = joined("Ill", 12); w.confidence = 40; return w; }()),
         {"I'll", "done", "with"}},
        {"no other word on the line", {joined("lam", 12)}, {"lam"}},
        {"characters not known", line(TesseractWord{"lam", 0, 0, 40, 20, 0, 95.0f}), {"lam", "done", "with"}},
        {"a mark after the stroke", line(joined("l,", 12)), {"I,", "done", "with"}},
    });
    // Bold type leaves an l that far from its word too: the word as read is
    // one, the rest none. Both words stay «I am».
    const DictionaryCheck dictionary = dictionary_of({"look", "lam", "am", "need", "done", "with"});
    expect_kept(
        {
            {"a word whose rest is none", line(joined("look.", 12)), {"look.", "done", "with"}},
            {"a word whose rest is one", line(joined("lam", 12)), {"I", "am", "done", "with"}},
            {"no word as read", line(joined("|need", 14)), {"I", "need", "done", "with"}},
        },
        dictionary);
    // The model's dictionary holds «ook» too: a word it holds is parted only
    // at the line's usual word gap, not at the narrowest, which a short
    // word's box that takes in scenery brings down to a pixel or two.
    {
        TesseractWord look = joined("look", 10);
        const TesseractWord on = word("on", look.right + 14, 0, 95), his = word("his", on.right + 14, 0, 95),
                            face = word("face", his.right + 2, 0, 95);
        const DictionaryCheck holds_ook = dictionary_of({"look", "ook", "on", "his", "face"});
        expect_kept({{"narrower than the usual word gap", {look, on, his, face}, {"look", "on", "his", "face"}}}, holds_ook);
    }
    // «Iwill find / him, I swear.»: the one gap of the first line is wider
    // than the gap after the I; the second line's gaps say what a word gap is.
    {
        TesseractWord iwill{"Iwill", 0, 0, 0, 20, 0, 95.0f};
        iwill.chars = {{0, 4}, {11, 21}, {22, 26}, {27, 31}, {34, 38}};
        iwill.right = 38;
        const TesseractWord find = word("find", 48, 0, 95), him = word("him,", 0, 1, 95);
        const TesseractWord bar = word("|", 47, 1, 95), swear = word("swear.", 64, 1, 95);
        expect_kept({
            {"gaps measured on every line", {iwill, find, him, bar, swear}, {"I", "will", "find", "him,", "I", "swear."}},
            {"a line alone", {iwill, find}, {"Iwill", "find"}},
        });
    }
    // «saw a light»: the box the model gave «a» takes in scenery and nearly
    // meets «saw», so the line's narrowest gap is 2; the l stands from the
    // rest of «light» no farther than its letters stand from each other.
    {
        TesseractWord light{"light", 50, 0, 0, 20, 0, 95.0f};
        light.chars = {{50, 54}, {58, 62}, {65, 75}, {78, 88}, {91, 101}};
        light.right = 101;
        TesseractWord spread = light;  // the l twice as far off as the letters
        spread.text = "lam";
        spread.chars = {{50, 54}, {61, 71}, {73, 83}};
        spread.right = 83;
        expect_kept({
            {"no farther than its letters", {word("saw", 0, 0, 95), word("a", 32, 0, 95), light}, {"saw", "a", "light"}},
            {"farther than its letters", {word("saw", 0, 0, 95), word("a", 32, 0, 95), spread}, {"saw", "a", "I", "am"}},
        });
    }
    // Each part keeps its own characters' place.
    const auto words = map_tesseract_words(line(joined("lam", 12)));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_DOUBLE_EQ(words[0].x, 0);
    EXPECT_DOUBLE_EQ(words[0].w, 4);
    EXPECT_DOUBLE_EQ(words[1].x, 16);
    EXPECT_DOUBLE_EQ(words[1].w, 22);
}

// A word 20 pixels high whose characters stand 10 wide, each `gaps[i]` after the one before.
TesseractWord spaced(const char* text, int x, std::vector<int> gaps, float conf = 90) {
    TesseractWord w{text, x, 0, x, 20, 0, conf};
    const size_t n = to_u32(text).size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) x += gaps.at(i - 1);
        w.chars.push_back({x, x + 10});
        x += 10;
    }
    w.right = x;
    return w;
}

TEST(TesseractWords, TwoDictionaryWordsReadAsOneArePartedAtTheirGap) {
    // «Is that agun»: the words of the line stand 8 apart, the letters of «agun» 3 or 4.
    const DictionaryCheck dictionary = dictionary_of({"is", "that", "a", "gun", "gu", "n"});
    auto line = [](TesseractWord joined) {
        return std::vector<TesseractWord>{word("Is", 0, 0, 90), word("that", 28, 0, 90), joined};
    };
    expect_kept(
        {
            {"the space lost", line(spaced("agun", 76, {10, 3, 4})), {"Is", "that", "a", "gun"}},
            // Not parted, a word of small letters the dictionary lacks is a misreading and goes.
            {"as close as letters", line(spaced("agun", 76, {4, 3, 4})), {"Is", "that"}},
            {"letters spread evenly", line(spaced("agun", 76, {10, 6, 4})), {"Is", "that"}},
            {"a part no word", line(spaced("agux", 76, {10, 3, 4})), {"Is", "that"}},
            {"a dictionary word as read", line(spaced("gun", 76, {10, 3})), {"Is", "that", "gun"}},
            {"characters not known", line(word("agun", 76, 0, 90)), {"Is", "that"}},
            {"no other word on the line", {spaced("agun", 0, {10, 3, 4})}, {}},
            {"a mark in the gap", line(spaced("a*gun", 76, {1, 9, 3, 4})), {"Is", "that", "a*gun"}},
        },
        dictionary);
    // The model's dictionary holds runs of a word and a one-letter word
    // («hima», «mea»: it was drawn from web text); a word it holds is parted
    // only so.
    const DictionaryCheck loose =
        dictionary_of({"is", "that", "him", "hima", "a", "gun", "gu", "n", "ago", "go", "and", "nd", "always", "itis",
                       "it", "into", "in", "to"});
    // «and I»: the bar's box takes in scenery and stands 4 from «and», where the line's words stand 8 apart.
    std::vector<TesseractWord> and_i = line(spaced("and", 76, {6, 3}));
    and_i.push_back(word("|", 119, 0, 90));
    and_i.push_back(word("always", 140, 0, 90));
    expect_kept(
        {
            {"«a» run into the word before", line(spaced("hima", 76, {3, 3, 10})), {"Is", "that", "him", "a"}},
            {"«a» run into the word after", line(spaced("ago", 76, {10, 3})), {"Is", "that", "a", "go"}},
            {"no one-letter word", line(spaced("gun", 76, {3, 10})), {"Is", "that", "gun"}},
            {"as close as letters", line(spaced("hima", 76, {3, 3, 4})), {"Is", "that", "hima"}},
            {"closer than the line's usual word gap", and_i, {"Is", "that", "and", "I", "always"}},
            // Or where both parts are words of two letters English writes («itis»).
            {"two words of two letters", line(spaced("itis", 76, {2, 10, 2})), {"Is", "that", "it", "is"}},
            {"two words of two letters, as close as letters", line(spaced("into", 76, {2, 3, 2})),
             {"Is", "that", "into"}},
        },
        loose);
    // And runs of a word and «the» («ifthe», «onthe»), parted where a word
    // English writes stands a word gap before the «the».
    const DictionaryCheck the_runs =
        dictionary_of({"is", "that", "if", "the", "ifthe", "pull", "pullthe", "bathe", "he", "ba"});
    expect_kept(
        {
            {"a word of two letters", line(spaced("ifthe", 76, {2, 8, 2, 2})), {"Is", "that", "if", "the"}},
            {"a longer word, a mark after", line(spaced("Pullthe,", 76, {2, 2, 2, 8, 2, 2, 1})),
             {"Is", "that", "Pull", "the,"}},
            {"what stands before is no word English writes", line(spaced("bathe", 76, {2, 8, 2, 2})),
             {"Is", "that", "bathe"}},
            {"a longer word, as close as letters", line(spaced("Pullthe,", 76, {2, 2, 2, 2, 2, 2, 1})),
             {"Is", "that", "Pullthe,"}},
            // English writes no word of five letters so: parted whatever the gap.
            {"a word of two letters, as close as letters", line(spaced("ifthe", 76, {2, 2, 2, 2})),
             {"Is", "that", "if", "the"}},
            {"a word of two letters, another gap wider", line(spaced("ifthe", 76, {2, 2, 8, 2})),
             {"Is", "that", "if", "the"}},
        },
        the_runs);
    // A word of two letters run into an «a» with no gap at all: the model's
    // box of the a reaches into the letter's before it. English writes none
    // of them as one word but «aha» and «yea».
    const DictionaryCheck a_runs = dictionary_of({"is", "that", "ina", "in", "a", "aha", "yea", "spa", "ofa"});
    expect_kept(
        {
            {"boxes overlapping", line(spaced("ina", 76, {-2, -3})), {"Is", "that", "in", "a"}},
            {"a mark after", line(spaced("ofa.", 76, {-2, -3, 1})), {"Is", "that", "of", "a."}},
            {"a gap of a pixel", line(spaced("ina", 76, {1, 1})), {"Is", "that", "ina"}},
            {"a word English writes so", line(spaced("aha", 76, {-2, -3})), {"Is", "that", "aha"}},
            {"no word of two letters before the a", line(spaced("spa", 76, {-2, -3})), {"Is", "that", "spa"}},
            {"capitalised, as a name is", line(spaced("Ina", 76, {-2, -3})), {"Is", "that", "Ina"}},
        },
        a_runs);
    // A capital A run into the next word with no gap at all: its feet reach
    // under the next letter and the model's boxes overlap («Abig»). Names the
    // dictionary holds stay; the small a and the I keep a gap to go by.
    const DictionaryCheck words_and_names =
        dictionary_of({"is", "that", "big", "friend", "think", "adam", "dam", "bi", "need", "ate", "late"});
    expect_kept(
        {
            {"«A» run in", line(spaced("Abig", 76, {-2, 1, 1})), {"Is", "that", "A", "big"}},
            {"«A» run in, a mark after", line(spaced("Afriend.", 76, {-2, 1, 1, 1, 1, 1, 1})),
             {"Is", "that", "A", "friend."}},
            {"the small a", line(spaced("abig", 76, {1, 1, 1})), {"Is", "that"}},
            {"the I", line(spaced("Ithink", 76, {1, 1, 1, 1, 1})), {"Is", "that", "Ithink"}},
            // Small bold type set tight: the I's box reaches into the next letter's.
            {"the I run in", line(spaced("Ithink", 76, {-2, 1, 1, 1, 1})), {"Is", "that", "I", "think"}},
            {"a name the dictionary holds", line(spaced("Adam", 76, {1, 1, 1})), {"Is", "that", "Adam"}},
            {"the rest too short to be sure of", line(spaced("Abi", 76, {-2, 1})), {"Is", "that", "Abi"}},
            {"the rest capitalised", line(spaced("ABig", 76, {-2, 1, 1})), {"Is", "that", "ABig"}},
            {"another first letter", line(spaced("Obig", 76, {-2, 1, 1})), {"Is", "that", "Obig"}},
            // The bar the model reads for a sans-serif I is no letter: run in at any gap.
            {"a bar run in", line(spaced("|need", 76, {-2, 1, 1, 1})), {"Is", "that", "I", "need"}},
            {"a bar a pixel off", line(spaced("|need", 76, {1, 1, 1, 1})), {"Is", "that", "I", "need"}},
            {"a bar that may be an l", line(spaced("|ate", 76, {1, 1, 1})), {"Is", "that", "Iate"}},
        },
        words_and_names);
    // Three words or more read as one (narrow type set tight), parted where
    // each gap stands out as a word gap; every part must be a word English writes.
    const DictionaryCheck runs = dictionary_of({"is", "that", "it", "in", "put", "a", "coat", "xn"});
    expect_kept(
        {
            {"three words", line(spaced("Itisin", 76, {-6, 8, 0, 8, 0})), {"Is", "that", "It", "is", "in"}},
            {"three words, a mark after", line(spaced("Putacoat.", 76, {1, 1, 8, 8, 1, 1, 1, 1})),
             {"Is", "that", "Put", "a", "coat."}},
            {"a letter gap half as wide", line(spaced("Itisin", 76, {-6, 8, 0, 8, 5})), {"Is", "that", "Itisin"}},
            {"gaps narrower than the line's", line(spaced("Itisin", 76, {-6, 5, 0, 5, 0})), {"Is", "that", "Itisin"}},
            {"a part of two letters English does not write", line(spaced("Itisxn", 76, {-6, 8, 0, 8, 0})),
             {"Is", "that", "Itisxn"}},
        },
        runs);
    // A line of two words has one gap to measure: the reading's lines are of
    // one type and measured together («or a» 6 apart, «rock?» 9 after it,
    // the words of the line above 6 apart).
    const DictionaryCheck ora = dictionary_of({"is", "that", "a", "boat", "or", "ora", "rock"});
    auto under = [](TesseractWord joined) {
        std::vector<TesseractWord> w = {word("Is", 0, 0, 90), word("that", 26, 0, 90), word("a", 72, 0, 90),
                                        word("boat", 88, 0, 90), joined, word("rock?", 47, 1, 90)};
        w[4].line = 1;
        return w;
    };
    expect_kept(
        {
            {"measured over both lines", under(spaced("ora", 0, {2, 6})), {"Is", "that", "a", "boat", "or", "a", "rock?"}},
            {"as close as letters", under(spaced("ora", 0, {2, 3})), {"Is", "that", "a", "boat", "ora", "rock?"}},
        },
        ora);
    // Without the dictionary nothing is parted; each part keeps its own characters' place.
    expect_kept({{"no dictionary", line(spaced("agun", 76, {10, 3, 4})), {"Is", "that", "agun"}}});
    const auto words = map_tesseract_words(line(spaced("agun", 76, {10, 3, 4})), dictionary);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_DOUBLE_EQ(words[2].x, 76);
    EXPECT_DOUBLE_EQ(words[2].w, 10);
    EXPECT_DOUBLE_EQ(words[3].x, 96);
    EXPECT_DOUBLE_EQ(words[3].w, 37);
}

// Words run together with no gap left (the scene's speck or a narrow gap at
// 720p closed it): letters 2 apart, each read 98 % sure but those given.
TesseractWord run_together(const char* text, float conf, std::vector<std::pair<size_t, float>> unsure) {
    TesseractWord w = spaced(text, 40, std::vector<int>(to_u32(text).size(), 2), conf);
    for (TesseractWord::Span& c : w.chars) c.confidence = 98;
    for (const auto& [at, c] : unsure) w.chars.at(at).confidence = c;
    return w;
}

TEST(TesseractWords, WordsRunTogetherArePartedByTheDictionary) {
    const DictionaryCheck dictionary =
        dictionary_of({"so", "now", "you're", "late", "told", "you", "boots", "green", "tie", "ver", "lever", "have",
                       "shell", "shel", "over", "lover", "safe", "house", "were", "then", "the"});
    auto line = [](TesseractWord joined) {
        return std::vector<TesseractWord>{word("so", 0, 0, 95), joined, word("now", 300, 0, 95)};
    };
    expect_kept(
        {
            // Unsure as a whole (the lost space), each part as sure as its own letters.
            {"two words, unsure where the space went", line(run_together("You'relate", 37, {{6, 90}})),
             {"so", "You're", "late", "now"}},
            {"the letter before the lost space unsure", line(run_together("toldyou", 17, {{3, 88}})),
             {"so", "told", "you", "now"}},
            {"a mark after", line(run_together("ofboots.", 48, {{2, 92}})), {"so", "of", "boots.", "now"}},
            {"three words", line(run_together("toldyouthen", 30, {{4, 90}, {7, 91}})),
             {"so", "told", "you", "then", "now"}},
            // The model unsure elsewhere, or nowhere: a misread word, dropped.
            {"the unsure letter away from the parting", line(run_together("toldyou", 17, {{1, 88}})), {"so", "now"}},
            {"a parting beside no unsure letter", line(run_together("toldyouthen", 30, {{4, 90}})), {"so", "now"}},
            {"the least sure letter away from the parting", line(run_together("toldyou", 17, {{3, 90}, {1, 85}})),
             {"so", "now"}},
            {"letters' confidences not known", line(spaced("toldyou", 40, {2, 2, 2, 2, 2, 2}, 17)), {"so", "now"}},
            // Alone on its line, an unsure run is as often the text read twice over the scene.
            {"unsure, no sure word beside it", {run_together("toldyou", 17, {{3, 88}})}, {}},
            // The dictionary holds nearly every short run of letters: parts of
            // three letters are English's own short words.
            {"a short part no word English writes", line(run_together("greentiever", 70, {{5, 80}, {8, 80}})),
             {"so", "now"}},
            {"two ways to part it", line(run_together("shellover", 70, {{4, 80}, {5, 80}})), {"so", "now"}},
            // Or failing that with one stray letter of the scene between two of them, which the model read unsure.
            {"a stray letter", line(run_together("wereayou", 30, {{4, 80}})), {"so", "were", "you", "now"}},
            {"a stray letter read sure", line(run_together("wereayou", 30, {{3, 80}})), {"so", "now"}},
            {"two stray letters", line(run_together("wereazyou", 30, {{4, 80}, {5, 80}})), {"so", "now"}},
            // One letter from a word the dictionary holds: that word misread.
            {"one letter from a word", line(run_together("haye", 85, {{2, 90}})), {"so", "have", "now"}},
            // A game's sure compound stays whole; a capitalised run, which may be a name, is parted in two at most.
            {"a sure compound", line(run_together("safehouse", 92, {{4, 90}})), {"so", "safehouse", "now"}},
            {"a name in three parts", line(run_together("Anita", 90, {{2, 90}, {4, 90}})), {"so", "Anita", "now"}},
            // A word of two letters run into «the», parted whatever the gap, leans so too.
            {"«the» run in, unsure where the space went", line(run_together("tothe", 30, {{2, 85}})),
             {"so", "to", "the", "now"}},
            {"«the» run in, unsure elsewhere", line(run_together("tothe", 30, {{4, 85}})), {"so", "now"}},
        },
        dictionary);
}

TEST(TesseractWords, ScenerySeenAsAMarkBetweenWordsPartsThem) {
    // A wire across the gap of «going back» read as a hyphen; the dictionary holds the compounds of English.
    const DictionaryCheck dictionary =
        dictionary_of({"going", "back", "and", "we", "can", "well", "known", "well-known", "to", "reach", "the",
                       "th\u00e9", "plan", "wait", "here", "go", "a", "m", "he's", "cop", "need", "convoy", "leaves",
                       "guards", "get", "wa", "ting", "look", "now", "happened", "no", "spare"});
    auto one = [](const char* text, float conf = 90, float letters = 0) {
        TesseractWord w = spaced(text, 0, std::vector<int>(to_u32(text).size() - 1, 2), conf);
        w.least_letter_confidence = letters;
        return std::vector<TesseractWord>{w};
    };
    expect_kept(
        {
            {"two words", one("going-back"), {"going", "back"}},
            {"three words, a quote before them", one("\u2018and-we-can"), {"'and", "we", "can"}},
            {"a comma stays with its word", one("to,reach"), {"to,", "reach"}},
            {"a compound", one("well-known"), {"well-known"}},
            {"a part no word", one("going-bak"), {"going-bak"}},
            {"read unsure", one("going-back", 70), {"going-back"}},
            // The mark's stretch pulls the word down; its letters stay sure.
            {"read unsure, every letter sure", one("going-back", 70, 96), {"going", "back"}},
            {"read unsure, a letter unsure", one("going-back", 70, 95), {"going-back"}},
            {"a comma read unsure, every letter sure", one("to,reach", 70, 99), {"to,reach"}},
            // The dictionary holds «thé» as well; the scenery across the gap left the speck.
            {"a speck over a part", one("reach-th\u00e9"), {"reach", "the"}},
            {"a hyphen at the end", one("going-"), {"going-"}},
            {"a hyphen before a digit", one("back-5"), {"back-5"}},
            // A speck in the gap read as a full stop: no sentence goes on in small letters.
            {"a full stop before a small letter", one("the.plan"), {"the", "plan"}},
            {"a full stop, read unsure, every letter sure", one("wait.here", 43, 99), {"wait", "here"}},
            {"a full stop and a one-letter word", one("he's.a.cop."), {"he's", "a", "cop."}},
            // A sentence's end and the next one's start, the space lost.
            {"a full stop before a capital", one("here.Go"), {"here.", "Go"}},
            {"a full stop before a capital alone", one("here.A"), {"here.A"}},
            {"an abbreviation's stop", one("a.m"), {"a.m"}},
            // Nor does English write a colon or semicolon, or an apostrophe that ends no contraction, between words.
            {"a colon before a small letter", one("need:a"), {"need", "a"}},
            {"a semicolon before a small letter", one("wait;here"), {"wait", "here"}},
            {"an apostrophe between words", one("convoy'leaves"), {"convoy", "leaves"}},
            {"a typographic apostrophe", one("look\u2019now"), {"look", "now"}},
            // The model reads a speck in the gap as an opening quote as often, at 50 % with letters at 98.
            {"an opening quote between words", one("look\u2018now", 50, 98), {"look", "now"}},
            {"an opening quote before a contraction's ending", one("look\u2018s"), {"look's"}},
            {"the plural's possessive keeps it", one("guards'get"), {"guards'", "get"}},
            {"an apostrophe before a contraction's ending", one("look's"), {"look's"}},
            // The scene takes an i's stem and leaves its dot; the dictionary holds «wa».
            {"an apostrophe after two letters English does not write", one("wa'ting"), {"wa'ting"}},
            // A sentence's end and a dash read for the space after it: no English word.
            {"a full stop and a dash before a capital", one("Elena.-Turn"), {"Elena.", "Turn"}},
            {"a colon and a dash", one("Elena:—Turn"), {"Elena:", "Turn"}},
            {"a full stop and a dash before a small letter", one("here.-go"), {"here.-go"}},
            {"a dash alone", one("Elena-Turn"), {"Elena-Turn"}},
            // Specks of the scene in the gap after a speaker's name, read at 18 % with letters at 99 %.
            {"a colon and a speck", one("FRANKLIN:~Go", 18, 99), {"FRANKLIN:", "Go"}},
            {"a colon and a comma", one("Man:,Ask", 47, 98), {"Man:", "Ask"}},
            {"a colon alone before a capital", one("MICHAEL:Bring"), {"MICHAEL:", "Bring"}},
            {"an ellipsis and a quote", one("Wait...\"Go"), {"Wait...", "Go"}},
            {"a colon before a small letter", one("Note:~go"), {"Note:~go"}},
            {"a colon before a digit", one("Gate:~4"), {"Gate:~4"}},
            {"an abbreviation's stops", one("U.S.A"), {"U.S.A"}},
            {"an abbreviation's stop after two letters", one("Ph.D"), {"Ph.D"}},
            // A line of the scene along the gap's foot.
            {"an underscore between words", one("What_happened?", 92, 99), {"What", "happened?"}},
            {"a run of underscores", one("no__spare"), {"no", "spare"}},
            {"an underscore before a digit", one("pier_12"), {"pier_12"}},
        },
        dictionary);
    expect_kept({{"no dictionary", one("going-back"), {"going-back"}}});
    const auto words = map_tesseract_words(one("going-back"), dictionary);
    ASSERT_EQ(words.size(), 2u);  // ten pixels a character, two apart: the hyphen's room is no one's
    EXPECT_DOUBLE_EQ(words[0].w, 58);
    EXPECT_DOUBLE_EQ(words[1].x, 72);
    EXPECT_DOUBLE_EQ(words[1].w, 46);
}

TEST(TesseractWords, AGroupCommaReadAsASpaceIsPutBack) {
    // «$1,200,000» read as «$1» and «200,000»: words 20 pixels high.
    expect_kept({
        {"money", {word("$1", 0, 0, 94), word("200,000", 35, 0, 94)}, {"$1,200,000"}},
        {"a mark after it", {word("12", 0, 0, 94), word("500,000.", 35, 0, 94)}, {"12,500,000."}},
        {"the groups not parted by commas", {word("7", 0, 0, 94), word("419", 25, 0, 94)}, {"7", "419"}},
        {"farther than a letter is high", {word("$1", 0, 0, 94), word("200,000", 45, 0, 94)}, {"$1", "200,000"}},
        {"a first part too long for a group", {word("1200", 0, 0, 94), word("000,000", 55, 0, 94)},
         {"1200", "000,000"}},
        {"groups of other sizes", {word("$1", 0, 0, 94), word("20,00", 35, 0, 94)}, {"$1", "20,00"}},
        {"on another line", {word("$1", 0, 0, 94), word("200,000", 35, 1, 94)}, {"$1", "200,000"}},
        {"a word before the number", {word("is", 0, 0, 94), word("200,000", 35, 0, 94)}, {"is", "200,000"}},
        // A sum and one group of three: the small comma was lost with the ink.
        {"money and one group", {word("$1", 0, 0, 94), word("500", 35, 0, 94)}, {"$1,500"}},
        {"money and one group, a mark after it", {word("$12", 0, 0, 94), word("000.", 45, 0, 94)}, {"$12,000."}},
        {"one group without money", {word("1", 0, 0, 94), word("500", 25, 0, 94)}, {"1", "500"}},
        {"money and a group of two", {word("$1", 0, 0, 94), word("50", 35, 0, 94)}, {"$1", "50"}},
        {"money and a group of four", {word("$1", 0, 0, 94), word("5000", 35, 0, 94)}, {"$1", "5000"}},
    });
    const auto words = map_tesseract_words({word("$1", 0, 0, 94), word("200,000", 35, 0, 60)});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_DOUBLE_EQ(words[0].w, 105);
    EXPECT_NEAR(words[0].confidence, 0.60, 1e-6);  // the lesser: the two shared the lost comma's stretch
}

TEST(TesseractWords, ATimesColonReadAsASpaceIsPutBack) {
    // «after 6:45.» read as «after 6 45.»: words 20 pixels high.
    auto at = [](const char* h, const char* m, int gap) {
        return std::vector<TesseractWord>{word("after", 0, 0, 95), word(h, 60, 0, 94),
                                          word(m, 60 + 10 * static_cast<int>(std::string(h).size()) + gap, 0, 94)};
    };
    expect_kept({
        {"a time", at("6", "45.", 8), {"after", "6:45."}},
        {"a two-digit hour", at("11", "15,", 8), {"after", "11:15,"}},
        {"on the hour", at("5", "00", 8), {"after", "5:00"}},
        {"farther than a letter is high", at("6", "45", 25), {"after", "6", "45"}},
        {"no minutes past 59", at("6", "75", 8), {"after", "6", "75"}},
        {"no hour past the twenties", at("36", "45", 8), {"after", "36", "45"}},
        {"three digits after", at("6", "450", 8), {"after", "6", "450"}},
        {"a word after", at("6", "am", 8), {"after", "6", "am"}},
        {"money", at("$6", "45", 8), {"after", "$6", "45"}},
        {"on another line", {word("6", 0, 0, 94), word("45", 18, 1, 94)}, {"6", "45"}},
        // A code read out: digits a word gap apart, two of them run together.
        {"a number before", {word("5", 0, 0, 94), word("8", 18, 0, 94), word("20", 36, 0, 94)}, {"5", "8", "20"}},
        {"a number after", {word("8", 0, 0, 94), word("20", 18, 0, 94), word("5.", 46, 0, 94)}, {"8", "20", "5."}},
    });
    const auto words = map_tesseract_words({word("6", 0, 0, 94), word("45", 18, 0, 70)});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_DOUBLE_EQ(words[0].w, 38);
    EXPECT_NEAR(words[0].confidence, 0.70, 1e-6);  // the lesser: the two shared the lost colon's stretch
}

// A word whose characters stand `width` wide and 20 high, the gaps between them given.
TesseractWord boxed(const char* text, int x, std::vector<int> gaps, int width = 10) {
    TesseractWord w{text, x, 0, x, 20, 0, 90};
    const size_t n = to_u32(text).size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) x += gaps.at(i - 1);
        w.chars.push_back({x, x + width, 0, 20});
        x += width;
    }
    w.right = x;
    return w;
}

TEST(TesseractWords, DigitsAWordGapApartAreNumbersOfTheirOwn) {
    // «Try 5 8 2 0.» read as «Try 5820.»: digits 10 wide and 20 high, «Try» 10 before the number.
    auto line = [](TesseractWord number) { return std::vector<TesseractWord>{word("Try", 0, 0, 95), number}; };
    expect_kept({
        {"a code read out", line(boxed("5820.", 40, {10, 10, 10, 2})), {"Try", "5", "8", "2", "0."}},
        {"two of its digits run together", line(boxed("5820.", 40, {10, 10, 1, 2})), {"Try", "5", "8", "20."}},
        {"a number", line(boxed("1200.", 40, {2, 2, 2, 1})), {"Try", "1200."}},
        // The 1 of monospaced type is narrow in its room: a wide gap, the digits close centre to centre.
        {"a 1 narrow in its room", line(boxed("11", 40, {9}, 4)), {"Try", "11"}},
        {"narrower than the line's word gap", line(boxed("58", 50, {12})), {"Try", "58"}},
        {"alone on its line", {boxed("5820", 0, {10, 10, 10})}, {"5820"}},
    });
}

TEST(TesseractWords, ContractionsTheModelBrokeAreMended) {
    const DictionaryCheck dictionary = dictionary_of({"let's", "they're", "let", "they", "deal", "re", "i'll", "we'll"});
    // Words 20 pixels high, ten pixels a letter: «s» 5 after «Let» is close, 30 after it is not.
    expect_kept(
        {
            {"the apostrophe lost", {word("Let", 0, 0, 90), word("s", 35, 0, 80), word("go", 55, 0, 95)},
             {"Let's", "go"}},
            {"a longer ending", {word("they", 0, 0, 90), word("re", 45, 0, 90)}, {"they're"}},
            {"a mark after the ending", {word("they", 0, 0, 90), word("re,", 45, 0, 90)}, {"they're,"}},
            // The ending takes the word's case, however the model read it.
            {"the ending read in capitals", {word("We", 0, 0, 90), word("LL", 25, 0, 80)}, {"We'll"}},
            {"in a word of capitals", {word("THEY", 0, 0, 90), word("re", 45, 0, 90)}, {"THEY'RE"}},
            {"far from the word", {word("Let", 0, 0, 90), word("s", 60, 0, 90)}, {"Let", "s"}},
            {"no contraction the dictionary holds", {word("deal", 0, 0, 90), word("s", 45, 0, 90)}, {"deal", "s"}},
            {"a word of its own", {word("Let", 0, 0, 90), word("go", 35, 0, 90)}, {"Let", "go"}},
            {"a mark before it", {word("Let.", 0, 0, 90), word("s", 45, 0, 90)}, {"Let.", "s"}},
            {"on another line", {word("Let", 0, 0, 90), word("s", 35, 1, 90)}, {"Let", "s"}},
            // The two l of «will» read as one: no English word ends in «'l».
            {"one l of two", alone("I'l"), {"I'll"}},
            {"a mark after it", alone("we\u2019l."), {"we'll."}},
            {"no word with two", alone("al'l"), {"al'l"}},
        },
        dictionary);
    expect_kept({{"no dictionary", {word("Let", 0, 0, 90), word("s", 35, 0, 80)}, {"Let", "s"}}});
}

TEST(TesseractWords, SpecksAndCapitalsTheDictionaryLacksAreDropped) {
    const DictionaryCheck dictionary =
        dictionary_of({"are", "have", "caf\u00e9", "McKay", "risky", "o'clock", "rises", "stairs", "me", "home", "old",
                       "man", "about"});
    expect_kept(
        {
            {"a speck over a letter", alone("Ar\u00e9"), {"Are"}},
            {"and a capital among small letters", alone("haV\u00e9"), {"have"}},
            {"a capital alone", alone("haVe?"), {"have?"}},
            {"an accent the dictionary holds", alone("caf\u00e9"), {"caf\u00e9"}},
            {"a name the dictionary holds as read", alone("McKay"), {"McKay"}},
            {"no word without the accent either", alone("Ren\u00e9e"), {"Ren\u00e9e"}},
            {"capitals throughout", alone("OKAY"), {"OKAY"}},
            // An i whose stem the scenery cut, its dot read as an apostrophe.
            {"an apostrophe for an i", alone("r'sky?"), {"risky?"}},
            {"an apostrophe the dictionary holds", alone("o'clock"), {"o'clock"}},
            {"the ending of a contraction", alone("rise's"), {"rise's"}},
            {"no word with an i either", alone("O'Neil"), {"O'Neil"}},
            // An a that specks of the scene closed round.
            {"an at sign for an a", alone("st@irs."), {"stairs."}},
            {"an at sign the word needs", alone("me@home"), {"me@home"}},
            // At a word's start it is the a or the ring of an O the dictionary holds.
            {"an at sign for an O", {word("@ld", 0, 0, 64), word("Man:", 40, 0, 96)}, {"Old", "Man:"}},
            {"an at sign for a small a", alone("@bout"), {"about"}},
        },
        dictionary);
    expect_kept({{"no dictionary", alone("Ar\u00e9"), {"Ar\u00e9"}}});
}

TEST(TesseractWords, SmallWordsTheDictionaryLacksAreMisreadings) {
    const DictionaryCheck dictionary = dictionary_of({"we", "waiting", "for", "kill", "the", "gonna", "all", "nooo"});
    auto line = [](const char* t) {
        return std::vector<TesseractWord>{word("we", 0, 0, 95), word(t, 30, 0, 92), word("for", 120, 0, 95)};
    };
    expect_kept(
        {
            {"a letter lost", line("aiting"), {"we", "for"}},
            {"two words run together", line("killethe"), {"we", "for"}},
            {"marks about it", line("\"aiting,"), {"we", "for"}},
            {"a dictionary word", line("waiting,"), {"we", "waiting,", "for"}},
            {"slang the dictionary holds", line("gonna"), {"we", "gonna", "for"}},
            {"a name", line("Aiting"), {"we", "Aiting", "for"}},
            {"capitals throughout", line("AITING"), {"we", "AITING", "for"}},
            {"with digits", line("3rd"), {"we", "3rd", "for"}},
            {"an apostrophe inside", line("it'safe"), {"we", "it'safe", "for"}},
            {"a lone letter", line("e"), {"we", "e", "for"}},
            {"a short form typed in chat", line("plz"), {"we", "plz", "for"}},
            {"drawn out as chat writes it", line("noooo!"), {"we", "noooo!", "for"}},
            // A letter read three times where the word has it twice.
            {"a letter thrice", line("alll,"), {"we", "all,", "for"}},
            {"thrice, no word with it twice", line("yesss"), {"we", "yesss", "for"}},
            {"four times", line("allll"), {"we", "allll", "for"}},
            {"a letter twice", line("aitting"), {"we", "for"}},
        },
        dictionary);
    expect_kept({{"no dictionary", line("aiting"), {"we", "aiting", "for"}}});
    // Games name their things by joining two words; the model's misreadings
    // are as often a letter away from a word, or parts of the dictionary's
    // runs of two letters.
    const DictionaryCheck parts = dictionary_of({"we", "for", "med", "kit", "spot", "ited", "spotted", "on", "it", "key"});
    auto read_at = [](const char* t, float conf) {
        return std::vector<TesseractWord>{word("we", 0, 0, 95), word(t, 30, 0, conf), word("for", 120, 0, 95)};
    };
    expect_kept(
        {
            {"a compound read sure", read_at("medkit", 92), {"we", "medkit", "for"}},
            {"a compound and a mark", read_at("medkit,", 92), {"we", "medkit,", "for"}},
            {"read less sure", read_at("medkit", 80), {"we", "for"}},
            {"a part of two letters", read_at("onkit", 92), {"we", "for"}},
            {"a letter from a dictionary word", read_at("spotited", 93), {"we", "for"}},
            {"a part no word", read_at("medkif", 92), {"we", "for"}},
        },
        parts);
    // The model's dictionary lacks some regular forms of the words it holds.
    const DictionaryCheck stems = dictionary_of({"we", "for", "creak", "sentry", "wobble", "the", "ring"});
    expect_kept(
        {
            {"an s after the stem", read_at("creaks,", 92), {"we", "creaks,", "for"}},
            {"ed after the stem", read_at("creaked", 92), {"we", "creaked", "for"}},
            {"d after a stem ending in e", read_at("wobbled", 92), {"we", "wobbled", "for"}},
            {"ies for the y", read_at("sentries", 92), {"we", "sentries", "for"}},
            {"ing after the stem", read_at("creaking", 92), {"we", "creaking", "for"}},
            {"read less sure", read_at("creaks", 80), {"we", "for"}},
            {"a short stem and a speck read as an s", read_at("thes", 92), {"we", "for"}},
            {"no ending English adds", read_at("creakt", 92), {"we", "for"}},
        },
        stems);
}

TEST(TesseractWords, WordsOneLookAlikeLetterFromADictionaryWordAreThatWord) {
    const DictionaryCheck dictionary =
        dictionary_of({"we", "for", "down", "collect", "cole", "lights", "hand", "nana", "in", "what", "into", "tavern",
                       "jason", "wear", "year", "but"});
    auto line = [](const char* t) {
        return std::vector<TesseractWord>{word("we", 0, 0, 95), word(t, 30, 0, 92), word("for", 120, 0, 95)};
    };
    expect_kept(
        {
            {"an n grown an ascender", line("dowh,"), {"we", "down,", "for"}},
            {"an h lost its ascender", line("lignts"), {"we", "lights", "for"}},
            {"a bar closing a c", line("collett."), {"we", "collect.", "for"}},
            {"capitals throughout", line("GOLE:"), {"we", "COLE:", "for"}},
            {"a w that lost its last stroke", line("vhat"), {"we", "what", "for"}},
            {"a v grown a tail", line("tayern"), {"we", "tavern", "for"}},
            {"an O the scenery opened", line("JASCN:"), {"we", "JASON:", "for"}},
            // A v may have lost its last stroke or grown a tail: two readings, no telling.
            {"a v that is a w or a y", line("vear"), {"we", "for"}},
            // Two dictionary words within one look-alike: no telling, and as a word it lacks it goes.
            {"two readings", line("nand"), {"we", "for"}},
            {"a dictionary word as read", line("hand"), {"we", "hand", "for"}},
            {"a capitalised word may be a name", line("Dowh"), {"we", "Dowh", "for"}},
            {"three letters may be chat's", line("thc"), {"we", "thc", "for"}},
            // The scene glued to a t's top draws the f's hook.
            {"three letters: a t read as an f", line("buf"), {"we", "but", "for"}},
            {"three letters: an f no t mends", line("afk"), {"we", "afk", "for"}},
            // The model's dictionary holds nearly every pair of letters: two are held against English's own.
            {"two letters: an f for a t", line("fo"), {"we", "to", "for"}},
            {"two letters: an h for an n", line("ih,"), {"we", "in,", "for"}},
            {"two letters: a j for an i", line("jt."), {"we", "it.", "for"}},
            // An i whose dot was lost with the scenery is read as a t.
            {"two letters: a t for an i", line("ts"), {"we", "is", "for"}},
            {"a t for an i", line("tnto"), {"we", "into", "for"}},
            {"two letters that are a word", line("if"), {"we", "if", "for"}},
            {"two letters near no word", line("gg"), {"we", "gg", "for"}},
            {"two letters capitalised", line("Af"), {"we", "Af", "for"}},
            {"mixed letters and digits", line("d0wh"), {"we", "d0wh", "for"}},
        },
        dictionary);
    // Two small letters English does not write, read unsure: scenery within
    // the line, or a word whose letter the scenery took. Read surely they may be chat's.
    auto unsure = [](const char* t, float conf) {
        return std::vector<TesseractWord>{word("we", 0, 0, 95), word(t, 30, 0, conf), word("for", 60, 0, 95)};
    };
    expect_kept(
        {
            {"unsure", unsure("ae", 63), {"we", "for"}},
            {"unsure, a mark after", unsure("ts,", 70), {"we", "for"}},
            {"sure", unsure("gg", 90), {"we", "gg", "for"}},
            {"unsure but English", unsure("is", 63), {"we", "is", "for"}},
            // A look-alike letter away from English's own: scenery read so as often («aa?» was no «ad?»).
            {"unsure, a look-alike from English", unsure("aa?", 63), {"we", "for"}},
            {"unsure capitals", unsure("OK", 63), {"we", "OK", "for"}},
            {"unsure, three letters", unsure("thc", 63), {"we", "thc", "for"}},
        },
        dictionary);
    expect_kept({{"no dictionary", line("dowh,"), {"we", "dowh,", "for"}}});
    // At a sentence's start the capital says nothing of a name.
    const DictionaryCheck start = dictionary_of({"check", "the", "count", "to", "we", "kate"});
    expect_kept(
        {
            {"the reading's first word", {word("Chetk", 0, 0, 95), word("the", 60, 0, 95)}, {"Check", "the"}},
            {"the capital the look-alike", {word("Gount", 0, 0, 95), word("to", 60, 0, 95)}, {"Count", "to"}},
            {"after a full stop", {word("we.", 0, 0, 95), word("Chetk", 40, 0, 95)}, {"we.", "Check"}},
            {"after a speaker's colon", {word("Kate:", 0, 0, 95), word("Chetk", 60, 0, 95)}, {"Kate:", "Check"}},
            {"within a sentence", {word("we", 0, 0, 95), word("Chetk", 30, 0, 95)}, {"we", "Chetk"}},
        },
        start);
}

// A word whose every character the model chose at `share` and `confidence`,
// ten pixels each, but for the letters `weighed` gives: its place, its own
// share and the other characters the model weighed there.
struct Weighed {
    size_t at;
    float share;
    std::vector<TesseractWord::Span::Alternative> others;
};
TesseractWord weighed_word(const char* t, int x, float conf, std::vector<Weighed> weighed, float letters = 95) {
    TesseractWord w = word(t, x, 0, conf, letters);
    const std::u32string u = to_u32(t);
    for (size_t i = 0; i < u.size(); ++i) {
        TesseractWord::Span c{x + 10 * static_cast<int>(i), x + 10 * static_cast<int>(i) + 10, 0, 20};
        c.share = 0.99f;
        c.confidence = letters;
        w.chars.push_back(c);
    }
    for (const Weighed& l : weighed) {
        w.chars[l.at].share = l.share;
        w.chars[l.at].alternatives = l.others;
    }
    return w;
}

TEST(TesseractWords, AnLBeforeAConsonantIsTheCapitalI) {
    const DictionaryCheck dictionary = dictionary_of({"we", "for", "ivy", "its", "lbs", "llama"});
    auto line = [](const char* t) {
        return std::vector<TesseractWord>{word("we", 0, 0, 95), word(t, 30, 0, 92), word("for", 120, 0, 95)};
    };
    expect_kept(
        {
            {"a word the I makes", line("lvy"), {"we", "Ivy", "for"}},
            {"a speaker's name", line("lgor:"), {"we", "Igor:", "for"}},
            {"a word of its own read with the l", line("lbs"), {"we", "lbs", "for"}},
            {"a double l", line("llama"), {"we", "llama", "for"}},
            {"the I making no word", line("lvx"), {"we", "lvx", "for"}},
            {"a vowel after the l", line("lot"), {"we", "lot", "for"}},
        },
        dictionary);
}

TEST(TesseractWords, OnesTheModelReadHalfAsLsAreANumber) {
    // «see you at 11.» in monospaced type, whose one has a flag and a foot as its l has.
    const DictionaryCheck dictionary = dictionary_of({"see", "at", "ll", "ill"});
    auto line = [](TesseractWord w) { return std::vector<TesseractWord>{word("see", 0, 0, 95), word("at", 40, 0, 95), w}; };
    auto at = [](const char* t, std::vector<Weighed> weighed, float conf, int x = 70) { return weighed_word(t, x, conf, weighed); };
    expect_kept(
        {
            {"ones read too unsure to stand", line(at("11.", {{0, 0.94f, {{U'l', 0.07f}}}, {1, 0.22f, {{U'l', 0.81f}}}}, 18)),
             {"see", "at", "11."}},
            {"l's with ones weighed beside them", line(at("ll.", {{0, 0.46f, {{U'1', 0.53f}}}, {1, 0.91f, {{U'1', 0.07f}}}}, 61)),
             {"see", "at", "11."}},
            {"a one weighed at one l only", line(at("ll.", {{0, 0.46f, {{U'1', 0.53f}}}, {1, 0.91f, {}}}, 61)), {"see", "at"}},
            {"ones weighed little", line(at("ll.", {{0, 0.9f, {{U'1', 0.1f}}}, {1, 0.91f, {{U'1', 0.07f}}}}, 61)), {"see", "at"}},
            {"far from the words", line(at("11.", {{0, 0.94f, {{U'l', 0.07f}}}, {1, 0.22f, {{U'l', 0.81f}}}}, 18, 120)),
             {"see", "at"}},
            {"a capital I", line(at("II", {{0, 0.6f, {{U'1', 0.4f}}}, {1, 0.6f, {{U'1', 0.4f}}}}, 95)), {"see", "at", "II"}},
        },
        dictionary);
}

TEST(TesseractWords, ACapitalInMidSentenceWhoseSmallLetterTheModelWeighedIsThatLetter) {
    const DictionaryCheck dictionary = dictionary_of({"pack", "light", "now", "go"});
    auto at = [](const char* t, float small) { return weighed_word(t, 50, 74, {{0, 0.55f, {{U'l', small}}}}); };
    auto line = [](TesseractWord w) { return std::vector<TesseractWord>{word("Pack", 0, 0, 95), w, word("now", 120, 0, 95)}; };
    expect_kept(
        {
            {"weighed nearly as much", line(at("Light.", 0.40f)), {"Pack", "light.", "now"}},
            {"weighed little", line(at("Light.", 0.05f)), {"Pack", "Light.", "now"}},
            {"a name the dictionary lacks", line(at("Lucia", 0.40f)), {"Pack", "Lucia", "now"}},
            {"at a sentence's start", {word("Go.", 0, 0, 95), at("Light.", 0.40f), word("now", 120, 0, 95)},
             {"Go.", "Light.", "now"}},
        },
        dictionary);
}

TEST(TesseractWords, ADigitAmongSmallLettersIsTheLetterTheModelWeighedThere) {
    // «I want t6 get out.»: the shadow cut the o's bowl into a 6's.
    const DictionaryCheck dictionary = dictionary_of({"we", "for", "get", "bat", "but"});
    auto line = [](TesseractWord w) { return std::vector<TesseractWord>{word("we", 0, 0, 95), w, word("for", 120, 0, 95)}; };
    auto at = [](const char* t, std::vector<Weighed> weighed) { return weighed_word(t, 30, 90, weighed); };
    expect_kept(
        {
            {"the letter weighed beside the digit", line(at("t6", {{1, 0.77f, {{U'o', 0.13f}, {U'0', 0.04f}}}})),
             {"we", "to", "for"}},
            {"inside a longer word", line(at("g3t", {{1, 0.6f, {{U'e', 0.3f}}}})), {"we", "get", "for"}},
            {"a digit opening the word", line(at("6et", {{0, 0.8f, {{U'g', 0.1f}}}})), {"we", "6et", "for"}},
            {"two words the letters make", line(at("b6t", {{1, 0.7f, {{U'a', 0.1f}, {U'u', 0.1f}}}})),
             {"we", "b6t", "for"}},
            {"no word the letter makes", line(at("t6", {{1, 0.77f, {{U'x', 0.13f}}}})), {"we", "t6", "for"}},
            {"weighed too little", line(at("t6", {{1, 0.77f, {{U'o', 0.05f}}}})), {"we", "t6", "for"}},
        },
        dictionary);
}

TEST(TesseractWords, ALetterTheModelWeighedOtherwiseMendsAWordTheDictionaryLacks) {
    const DictionaryCheck dictionary = dictionary_of(
        {"we", "for", "baker", "buried", "shade", "higher", "lighthouse", "don't", "hunt", "hint", "hunk", "hunters", "told", "to"});
    auto line = [](TesseractWord w) { return std::vector<TesseractWord>{word("we", 0, 0, 95), w, word("for", 120, 0, 95)}; };
    auto at = [](const char* t, std::vector<Weighed> weighed, float conf = 92) { return weighed_word(t, 30, conf, weighed); };
    expect_kept(
        {
            {"the b the model weighed at an unsure p", line(at("paker", {{0, 0.47f, {{U'q', 0.18f}, {U'b', 0.07f}}}})),
             {"we", "baker", "for"}},
            {"a mark after it", line(at("paker,", {{0, 0.47f, {{U'b', 0.07f}}}})), {"we", "baker,", "for"}},
            // The model's capital inside a word is the small letter, one word with it.
            {"a letter weighed in either case", line(at("figher", {{0, 0.62f, {{U'H', 0.10f}, {U'F', 0.04f}, {U'h', 0.02f}}}})),
             {"we", "higher", "for"}},
            {"a capitalised word's first letter as weighed",
             line(at("Jighthouse", {{0, 0.28f, {{U't', 0.20f}, {U'f', 0.11f}, {U'l', 0.05f}}}})), {"we", "lighthouse", "for"}},
            {"an apostrophe inside", line(at("Donit", {{3, 0.40f, {{U'\'', 0.30f}}}})), {"we", "Don't", "for"}},
            // Under the word's floor it stands as a known word beside a sure one.
            {"read unsure beside a sure word", line(at("funters", {{0, 0.35f, {{U'h', 0.15f}}}}, 11)),
             {"we", "hunters", "for"}},
            // Two readings, no telling: as a word the dictionary lacks it goes.
            {"two words weighed", line(at("hant", {{1, 0.50f, {{U'u', 0.10f}, {U'i', 0.05f}}}})), {"we", "for"}},
            {"two unsure letters, two words", line(at("hink", {{1, 0.50f, {{U'u', 0.10f}}}, {3, 0.50f, {{U't', 0.10f}}}})),
             {"we", "for"}},
            {"a sure letter", line(at("paker", {{0, 0.95f, {{U'b', 0.04f}}}})), {"we", "for"}},
            {"weighed too little", line(at("paker", {{0, 0.47f, {{U'b', 0.01f}}}})), {"we", "for"}},
            {"weighed behind four others",
             line(at("burred", {{3, 0.25f, {{U'y', 0.27f}, {U'j', 0.10f}, {U'g', 0.08f}, {U'q', 0.05f}, {U'i', 0.04f}}}})),
             {"we", "for"}},
            {"nothing weighed", line(at("paker", {})), {"we", "for"}},
            // A digit is no unsure letter here: its own rule takes the letter weighed beside it.
            {"a digit inside", line(at("t0ld", {{1, 0.50f, {{U'o', 0.30f}}}})), {"we", "told", "for"}},
            {"a digit inside, the letter weighed little", line(at("t0ld", {{1, 0.50f, {{U'o', 0.05f}}}})), {"we", "t0ld", "for"}},
            {"a dictionary word as read", line(at("shade", {{4, 0.50f, {{U'p', 0.30f}}}})), {"we", "shade", "for"}},
            {"capitals throughout", line(at("PAKER", {{0, 0.47f, {{U'B', 0.07f}}}})), {"we", "PAKER", "for"}},
            {"a speaker's name", line(at("Paker:", {{0, 0.47f, {{U'B', 0.07f}}}})), {"we", "Paker:", "for"}},
            {"three letters may be chat's", line(at("fcr", {{1, 0.49f, {{U'o', 0.3f}}}})), {"we", "fcr", "for"}},
        },
        dictionary);
    // The letter taken is no sure one: a word read unsure with its other
    // letters sure is not thereby read sure throughout.
    expect_kept({{"unsure, alone", {weighed_word("funters", 0, 11, {{0, 0.35f, {{U'h', 0.15f}}}}, 99)}, {}}}, dictionary);
    expect_kept({{"no dictionary", line(at("paker", {{0, 0.47f, {{U'b', 0.07f}}}})), {"we", "paker", "for"}}});
}

TEST(TesseractWords, AnOrdinalsDigitReadAsALetterIsThatDigit) {
    // The ending says a digit stands before it, and which.
    expect_kept({
        {"an S for a 5", alone("Sth."), {"5th."}},
        {"an I for a 1", alone("Ist"), {"1st"}},
        {"a Z for a 2", alone("Znd"), {"2nd"}},
        {"the ending of another digit", alone("Snd"), {"Snd"}},
        {"a longer word", alone("Sths"), {"Sths"}},
        {"a small s", alone("sth"), {"sth"}},
        // The 1's flag stood off its stem and was read as the dot of an i.
        {"a small i for a 1", alone("ist."), {"1st."}},
        {"a small i before another ending", alone("ith"), {"ith"}},
        {"after a digit", alone("2ist?"), {"21st?"}},
        {"after a one: a teen", alone("1Ith"), {"11th"}},
        {"a teen's ending after another digit", alone("2Ith"), {"2Ith"}},
    });
    // The flag of the 1 stands off the s as far as the line's words stand
    // apart, but no English word is «st»: the stroke is no I run into a word.
    auto line = [](TesseractWord ordinal) {
        return std::vector<TesseractWord>{word("on", 0, 0, 95), word("the", 28, 0, 95), ordinal};
    };
    expect_kept({
        {"an I a word gap off", line(spaced("Ist.", 66, {8, 1, 1}, 95)), {"on", "the", "1st."}},
        {"a bar a word gap off", line(spaced("|st", 66, {8, 1}, 95)), {"on", "the", "1st"}},
        {"an I before another word", line(spaced("Iam", 66, {8, 1}, 95)), {"on", "the", "I", "am"}},
    });
}

TEST(TesseractWords, OnesAmongSmallLettersAreTheIOrLOfMonospacedType) {
    const DictionaryCheck dictionary = dictionary_of({"we", "for", "this", "will", "i'm", "ist", "lam"});
    auto line = [](const char* t) {
        return std::vector<TesseractWord>{word("we", 0, 0, 95), word(t, 30, 0, 92), word("for", 120, 0, 95)};
    };
    expect_kept(
        {
            {"an i", line("th1s."), {"we", "this.", "for"}},
            {"two l", line("wi11"), {"we", "will", "for"}},
            {"two letters, held against English's", line("1s"), {"we", "is", "for"}},
            {"the I of a contraction", line("1'm"), {"we", "I'm", "for"}},
            {"an ordinal", line("1st"), {"we", "1st", "for"}},
            {"an ordinal of two digits", line("11th"), {"we", "11th", "for"}},
            {"a time", line("1am"), {"we", "1am", "for"}},
            {"other digits", line("10s"), {"we", "10s", "for"}},
            {"no word either way", line("1x"), {"we", "1x", "for"}},
        },
        dictionary);
    expect_kept({{"no dictionary", line("th1s."), {"we", "th1s.", "for"}}});
}

TEST(TesseractWords, UnderscoresAtAWordsEndsAreAnEdgeOfTheScene) {
    expect_kept({
        {"before the word, with a dash", alone("_\u2014He"), {"He"}},
        {"a run before it", alone("___Afnend"), {"Afnend"}},
        {"after it", alone("word__"), {"word"}},
        {"a dialogue dash alone", alone("\u2014He"), {"\u2014He"}},
        {"a hyphen at the end", alone("well-"), {"well-"}},
        {"inside the word", alone("snake_case"), {"snake_case"}},
        {"nothing but the edge", alone("__"), {}},
    });
}

// A word 40 pixels high whose characters stand 10 wide and 2 apart; each
// letter of `shapes` says its height: x small (10 to 30), A capital or
// ascender (2 to 30), y small with a tail (10 to 38), Y capital with a tail
// below it (2 to 38), ? not known.
TesseractWord shaped(const char* text, const char* shapes) {
    TesseractWord w{text, 0, 0, 0, 40, 0, 95.0f};
    for (size_t i = 0; shapes[i]; ++i) {
        const int x = static_cast<int>(i) * 12;
        const std::string_view s = "xAyY?";
        const int tops[] = {10, 2, 10, 2, 0}, feet[] = {30, 30, 38, 38, 0};
        const size_t k = s.find(shapes[i]);
        w.chars.push_back({x, x + 10, tops[k], feet[k]});
        w.right = x + 10;
    }
    return w;
}

TEST(TesseractWords, ACapitalWithItsSmallLettersTailIsThatLetter) {
    expect_kept({
        {"a tail below the line", {shaped("Your", "yxxx")}, {"your"}},
        {"a capital on the line", {shaped("Your", "Axxx")}, {"Your"}},
        // scenery over the letter makes it tall; its tail still says which it is
        {"tall with a tail", {shaped("Your", "Yxxx")}, {"your"}},
        {"a P", {shaped("Put", "yxA")}, {"put"}},
        // the model's character places are rough: the «a» of «Wait» takes in the W's top
        {"a capital without a tail", {shaped("Wait", "xAAA")}, {"Wait"}},
        {"capitals throughout", {shaped("YES", "yAA")}, {"YES"}},
        {"heights not known", {shaped("Your", "?xxx")}, {"Your"}},
        {"no small letter of the x-height", {shaped("Phil", "yAxA")}, {"Phil"}},
        {"characters not known", {word("Your", 0, 0, 95)}, {"Your"}},
    });
}

TEST(TesseractWords, AnAtSignAtAWordsStartIsTheOOrTheAItsHeightSays) {
    // The dictionary, drawn from web text, holds both readings of each.
    const DictionaryCheck dictionary = dictionary_of({"old", "ald", "and", "ond"});
    expect_kept(
        {
            {"as tall as the word's ascenders", {shaped("@ld", "AAA")}, {"Old"}},
            {"as short as its small letters", {shaped("@nd", "xxA")}, {"and"}},
            {"heights not known", {word("@nd", 0, 0, 95)}, {"@nd"}},
        },
        dictionary);
}

// The word's box as high as its characters, at x on line 0.
TesseractWord fit(TesseractWord w, int x) {
    w.top = w.chars.front().top;
    w.bottom = w.chars.front().bottom;
    for (auto& c : w.chars) {
        w.top = std::min(w.top, c.top);
        w.bottom = std::max(w.bottom, c.bottom);
        c.left += x;
        c.right += x;
    }
    w.left = w.chars.front().left;
    w.right = w.chars.back().right;
    return w;
}

TEST(TesseractWords, AnIAsShortAsTheSmallLettersIsASmallI) {
    const TesseractWord truck = fit(shaped("truck", "AxxxA"), 0);
    const TesseractWord dock = fit(shaped("dock", "xAxA"), 140);
    const DictionaryCheck dictionary = dictionary_of({"is", "dock", "ion", "truck", "we"});
    expect_kept(
        {
            // «truck Is at dock»: the i's dot went with the scenery.
            {"no taller than the small letters", {truck, fit(shaped("Is", "xx"), 80), dock}, {"truck", "is", "dock"}},
            {"a capital", {truck, fit(shaped("Is", "Ax"), 80), dock}, {"truck", "Is", "dock"}},
            {"nothing on the line reaches higher", {fit(shaped("we", "xx"), 0), fit(shaped("Is", "xx"), 80)},
             {"we", "Is"}},
            {"no word with a small i", {truck, fit(shaped("Irs", "xxx"), 80), dock}, {"truck", "Irs", "dock"}},
            {"capitals throughout", {truck, fit(shaped("IS", "xx"), 80), dock}, {"truck", "IS", "dock"}},
            // A sentence starts with its capital, however short the ink left it.
            {"the reading's first word", {fit(shaped("Is", "xx"), 80), dock}, {"Is", "dock"}},
            {"after a full stop", {fit(shaped("truck.", "AxxxA?"), 0), fit(shaped("Is", "xx"), 80), dock},
             {"truck.", "Is", "dock"}},
        },
        dictionary);
    // «want It done»: a word of no small letters of the x-height has its
    // ascenders, which a capital I is never much shorter than.
    const DictionaryCheck it = dictionary_of({"it", "if", "dock", "truck"});
    expect_kept(
        {
            {"shorter than its t", {truck, fit(shaped("It", "xA"), 80), dock}, {"truck", "it", "dock"}},
            {"as tall as its t", {truck, fit(shaped("It", "AA"), 80), dock}, {"truck", "It", "dock"}},
            {"shorter than its f, a mark after", {truck, fit(shaped("If,", "xA?"), 80), dock},
             {"truck", "if,", "dock"}},
            {"no word with a small i", {truck, fit(shaped("Itd", "xAA"), 80), dock}, {"truck", "Itd", "dock"}},
        },
        it);
    expect_kept({{"no dictionary", {truck, fit(shaped("Is", "xx"), 80), dock}, {"truck", "Is", "dock"}}});
}

TEST(TesseractWords, ALetterWhoseCapitalIsItsSmallFormLargerTakesTheCaseItsHeightSays) {
    // «drive past Slowly»: an s drawn larger is an S, so only its height tells.
    const TesseractWord past = fit(shaped("past", "xxxA"), 0);
    const DictionaryCheck dictionary = dictionary_of({"past", "slowly", "sold", "soon", "bold"});
    // Each letter's box as the model gives it: its top and its foot.
    auto boxed = [](const char* text, std::vector<std::pair<int, int>> tops_and_feet) {
        TesseractWord w{text, 0, 0, 0, 40, 0, 95.0f};
        for (size_t i = 0; i < tops_and_feet.size(); ++i) {
            const int x = static_cast<int>(i) * 12;
            w.chars.push_back({x, x + 10, tops_and_feet[i].first, tops_and_feet[i].second});
        }
        return w;
    };
    expect_kept(
        {
            {"as short as the small letters", {past, fit(shaped("Slowly", "xAxxAy"), 80)}, {"past", "slowly"}},
            {"as tall as the ascenders", {past, fit(shaped("Slowly", "AAxxAy"), 80)}, {"past", "Slowly"}},
            // boxes reaching below the line (a mark, the next letter's tail) make no ascender taller
            {"a capital measured from the small letters' foot",
             {past, fit(boxed("Sold", {{2, 30}, {10, 30}, {2, 38}, {2, 38}}), 80)},
             {"past", "Sold"}},
            {"a name the dictionary lacks", {past, fit(shaped("Sasha", "xxxAx"), 80)}, {"past", "Sasha"}},
            // a sentence starts with its capital, and the other way round there
            {"at a sentence's start", {fit(shaped("past.", "xxxA?"), 0), fit(shaped("Slowly", "xAxxAy"), 80)},
             {"past.", "Slowly"}},
            {"a small letter standing tall at a sentence's start", {fit(shaped("slowly", "AAxxAy"), 0), past},
             {"Slowly", "past"}},
            {"a small letter standing short there", {fit(shaped("slowly", "xAxxAy"), 0), past}, {"slowly", "past"}},
            {"a small letter standing tall mid-sentence", {past, fit(shaped("slowly", "AAxxAy"), 80)},
             {"past", "slowly"}},
            // boxes as tall as the word's tell nothing of any letter's height
            {"every box the word's height", {past, fit(shaped("Slowly", "AAAAAA"), 80)}, {"past", "Slowly"}},
            {"no ascender to hold it against", {past, fit(shaped("Soon", "xxxx"), 80)}, {"past", "Soon"}},
            {"a capital of its own shape", {past, fit(shaped("Bold", "xxAA"), 80)}, {"past", "Bold"}},
        },
        dictionary);
}

TEST(TesseractWords, AJWhoseTopStandsAtTheXHeightIsASmallJ) {
    // «the last Job, I promise»: the j's dot went with the scenery, and its
    // stem starts at the small letters' height (y: 10 to 38), where a capital
    // J reaches higher, on the line (A: 2 to 30) or with a tail below it as in
    // DejaVu's and Noto's faces (Y: 2 to 38).
    const TesseractWord truck = fit(shaped("truck", "AxxxA"), 0);
    const TesseractWord dock = fit(shaped("dock", "xAxA"), 140);
    const DictionaryCheck dictionary = dictionary_of({"job", "jack", "jade", "just", "jar", "we", "truck", "truly", "dock"});
    expect_kept(
        {
            {"its stem from the x-height", {truck, fit(shaped("Job", "yxA"), 80), dock}, {"truck", "job", "dock"}},
            {"a capital on the line", {truck, fit(shaped("Job", "AxA"), 80), dock}, {"truck", "Job", "dock"}},
            // each letter given the word's box: no tail below the small letters
            {"no box of its own", {fit(shaped("truly", "AxxAy"), 0), fit(shaped("Jade", "AAAA"), 80), dock},
             {"truly", "Jade", "dock"}},
            {"a capital with a tail", {truck, fit(shaped("Jack", "YxxA"), 80), dock}, {"truck", "Jack", "dock"}},
            // the model's box of the e takes in the top of the d beside it
            {"a small letter as tall as its neighbour", {truck, fit(shaped("Jade", "YxAA"), 80), dock},
             {"truck", "Jade", "dock"}},
            {"a name the dictionary lacks", {truck, fit(shaped("Juno", "yxxx"), 80), dock},
             {"truck", "Juno", "dock"}},
            {"capitals throughout", {truck, fit(shaped("JUNO", "yAAA"), 80), dock}, {"truck", "JUNO", "dock"}},
            // A capital J of small capitals sits on the line, as short as the
            // word's other letters; nothing on the line stands taller.
            {"nothing on the line reaches higher", {fit(shaped("we", "xx"), 0), fit(shaped("Jar", "xxx"), 80)},
             {"we", "Jar"}},
            // A sentence starts with its capital, however short the ink left it.
            {"the reading's first word", {fit(shaped("Just", "yxxA"), 80), dock}, {"Just", "dock"}},
            {"after a speaker's colon", {fit(shaped("JUNO:", "AAAA?"), 0), fit(shaped("Just", "yxxA"), 80), dock},
             {"JUNO:", "Just", "dock"}},
        },
        dictionary);
    expect_kept({{"no dictionary", {truck, fit(shaped("Job", "yxA"), 80), dock}, {"truck", "Job", "dock"}}});
}

TEST(TesseractWords, ATNarrowerThanATCanBeIsTheSerifedI) {
    // A word 28 pixels high whose first character stands `first` wide, the
    // others 10 wide and 2 apart (`known`: the first one's height known).
    auto led = [](const char* text, int first, bool known = true) {
        TesseractWord w{text, 0, 2, 0, 30, 0, 95.0f};
        const size_t n = to_u32(text).size();
        w.chars.push_back({0, first, 2, known ? 30 : 2});
        for (size_t i = 1; i < n; ++i) {
            const int x = first + 2 + static_cast<int>(i - 1) * 12;
            w.chars.push_back({x, x + 10, 10, 30});
        }
        w.right = w.chars.back().right;
        return w;
    };
    auto cut = [](TesseractWord w) {
        w.chars[1].left = w.chars[0].left + 2;
        return w;
    };
    auto touching = [](TesseractWord w) {
        w.chars[1].left = w.chars[0].right - 1;
        return w;
    };
    // 10 wide is an I's share of 28 (0.36); 18 a T's (0.64).
    const DictionaryCheck dictionary = dictionary_of({"hate", "if", "iris", "turn", "urn", "i'm", "he"});
    expect_kept(
        {
            {"the I before a word", {led("Thate", 10)}, {"I", "hate"}},
            {"a mark after the word", {led("Thate.", 10)}, {"I", "hate."}},
            {"the word the I makes", {led("Tf", 10)}, {"If"}},
            {"a name the I makes, a mark after", {led("Tris:", 10)}, {"Iris:"}},
            {"the I's contraction", {led("T'm", 10)}, {"I'm"}},
            {"alone", {led("T", 10)}, {"I"}},
            {"a T's width", {led("Thate", 18)}, {"Thate"}},
            {"just over the bound", {led("Thate", 15)}, {"Thate"}},
            {"alone at a T's width", {led("T", 18)}, {"T"}},
            // A real T's box comes out narrow where the model cuts it from its neighbour.
            {"a word the dictionary holds", {led("Turn", 10)}, {"Turn"}},
            {"cut out of a T joined to the next letter", {cut(led("Thate", 10))}, {"Thate"}},
            {"a pixel of rounding into the next letter", {touching(led("Thate", 10))}, {"I", "hate"}},
            {"no word either way", {led("Thxq", 10)}, {"Thxq"}},
            {"its height not known", {led("Thate", 10, false)}, {"Thate"}},
            {"characters not known", {word("Thate", 0, 0, 95)}, {"Thate"}},
            // The slanted I of italic type is as wide as a T: before the
            // ending of an I's contraction (no English word) it is the I.
            {"the I's contraction at a T's width", {led("T'll", 18)}, {"I'll"}},
            {"another of them", {led("T'm", 18)}, {"I'm"}},
            {"an ending no contraction of I's", {led("T's", 18)}, {"T's"}},
            {"a bracket for a ragged I", {led("{'m", 18)}, {"I'm"}},
            {"an exclamation mark for a broken I", {led("!'ll", 18)}, {"I'll"}},
            {"a bracket before no contraction", {led("{'s", 18)}, {"{'s"}},
        },
        dictionary);
    expect_kept({{"no dictionary", {led("Thate", 10)}, {"Thate"}}});
    // A T at a T's width standing as far from the rest of its word as the
    // words of the reading stand apart (10) is an I of its own too.
    auto apart = [&](const char* text, int gap) {
        TesseractWord w = led(text, 18);
        for (size_t i = 1; i < w.chars.size(); ++i) {
            w.chars[i].left += gap - 2;
            w.chars[i].right += gap - 2;
        }
        w.right = w.chars.back().right;
        return std::vector<TesseractWord>{w, word("him", w.right + 10, 0, 95)};
    };
    const DictionaryCheck owe = dictionary_of({"owe", "him", "tore", "ore"});
    expect_kept(
        {
            {"a word gap after it", apart("Towe", 9), {"I", "owe", "him"}},
            {"a letter's gap after it", apart("Towe", 4), {"Towe", "him"}},
            {"a word the dictionary holds", apart("Tore", 9), {"Tore", "him"}},
        },
        owe);
}

TEST(TesseractWords, AStrokeReadTwiceIsOneLetter) {
    // Letters 10 wide side by side, the second one's box `onto` pixels over
    // the first's: the model read one stroke as two letters.
    auto doubled = [](const char* text, int onto) {
        TesseractWord w = spaced(text, 0, std::vector<int>(to_u32(text).size() - 1, 0), 95);
        for (size_t i = 1; i < w.chars.size(); ++i) {
            w.chars[i].left -= onto;
            w.chars[i].right -= onto;
        }
        w.right = w.chars.back().right;
        return std::vector<TesseractWord>{w};
    };
    const DictionaryCheck dictionary = dictionary_of({"this", "tiny", "tins", "tons", "lv", "ivy", "up"});
    expect_kept(
        {
            {"three quarters over the letter before", doubled("Tihis", 8), {"This"}},
            // The model's dictionary holds nearly every pair of letters; the kerned «vy» lies on itself.
            {"two letters left that English does not write", {spaced("lvy,", 0, {0, -8, 0}, 95)}, {"Ivy,"}},
            {"two letters left that English writes", doubled("uup", 8), {"up"}},
            {"beside it", doubled("Tihis", 0), {"Tihis"}},
            {"half over it", doubled("Tihis", 5), {"Tihis"}},
            {"no word without it", doubled("Tihxs", 8), {"Tihxs"}},
            {"a word as read", doubled("tiny", 8), {"tiny"}},
        },
        dictionary);
    expect_kept({{"no dictionary", doubled("Tihis", 8), {"Tihis"}}});
}

// Words read at 95 %, ten pixels apart on one line.
std::vector<TesseractWord> line_of(std::vector<const char*> texts) {
    std::vector<TesseractWord> out;
    int x = 0;
    for (const char* t : texts) {
        out.push_back(word(t, x, 0, 95));
        x = out.back().right + 10;
    }
    return out;
}

TEST(TesseractWords, TheCapitalIByItsPlaceInTheSentence) {
    // At a sentence's start and before a word of small letters a lone «T»
    // (the slanted I of italic type) or «!» (the oblique I, its stem broken)
    // is the I; a capital alone in a prompt stands mid-sentence, and a title
    // ends no sentence. «Ill» mid-sentence is «I'll».
    const DictionaryCheck dictionary = dictionary_of({"knew", "hid", "it", "press", "to", "talk", "is", "here", "mr", "not", "going", "an", "id",
                                                      "and", "drive", "ill", "go"});
    expect_kept(
        {
            {"a T first", line_of({"T", "knew", "it."}), {"I", "knew", "it."}},
            {"a T after a sentence", line_of({"it.", "T", "knew"}), {"it.", "I", "knew"}},
            {"an exclamation mark first", line_of({"!", "hid", "it."}), {"I", "hid", "it."}},
            {"a T in a prompt", line_of({"Press", "T", "to", "talk"}), {"Press", "T", "to", "talk"}},
            {"a T after a title", line_of({"Mr.", "T", "is", "here"}), {"Mr.", "T", "is", "here"}},
            {"a T before a capital", line_of({"T", "KNEW"}), {"T", "KNEW"}},
            {"a T at a line's end", line_of({"it.", "T"}), {"it.", "T"}},
            {"a mark after a word", line_of({"Go", "!", "hid"}), {"Go", "!", "hid"}},
            {"Ill mid-sentence", line_of({"and", "Ill", "drive."}), {"and", "I'll", "drive."}},
            {"Ill at a sentence's start", line_of({"Ill", "and"}), {"Ill", "and"}},
            {"ill written small", line_of({"and", "ill"}), {"and", "ill"}},
            {"its two l read as one", line_of({"Tl", "drive."}), {"I'll", "drive."}},
            {"that mid-sentence", line_of({"and", "Il", "drive."}), {"and", "I'll", "drive."}},
            {"a word of two l", line_of({"Tell", "all"}), {"Tell", "all"}},
            // The other contractions with their apostrophe lost, the I read as an I, a T or a t.
            {"Im", line_of({"Im", "not", "going"}), {"I'm", "not", "going"}},
            {"Tm, a mark after it", line_of({"Tm,", "not"}), {"I'm,", "not"}},
            {"Id mid-sentence", line_of({"and", "Id", "drive."}), {"and", "I'd", "drive."}},
            {"Ive", line_of({"Ive", "hid", "it."}), {"I've", "hid", "it."}},
            {"tll", line_of({"tll", "drive."}), {"I'll", "drive."}},
            {"the noun written small", line_of({"an", "id"}), {"an", "id"}},
            {"in capitals", line_of({"IM", "GOING"}), {"IM", "GOING"}},
        },
        dictionary);
}

TEST(TesseractWords, AnIfEndingASentenceIsIt) {
    // The model reads the t of «it» as an f now and then; English ends a
    // sentence with «if» only in «what if» and «as if».
    const DictionaryCheck dictionary = dictionary_of({"stop", "for", "it", "if", "what", "as", "you", "coins"});
    expect_kept(
        {
            {"a full stop after it", line_of({"coins", "for", "if."}), {"coins", "for", "it."}},
            {"an exclamation mark", line_of({"Stop", "if!"}), {"Stop", "it!"}},
            {"a question mark", line_of({"for", "\"if?\""}), {"for", "\"it?\""}},
            {"what if", line_of({"What", "if?"}), {"What", "if?"}},
            {"as if", line_of({"as", "if!"}), {"as", "if!"}},
            {"a word after it", line_of({"for", "if", "you"}), {"for", "if", "you"}},
            {"a comma after it", line_of({"for", "if,", "you"}), {"for", "if,", "you"}},
            {"a sentence of its own", line_of({"Stop.", "If."}), {"Stop.", "If."}},
        },
        dictionary);
}

TEST(TesseractWords, GreyFromBlueGreenRedAlpha) {
    const std::vector<uint8_t> bgra = {0, 0, 255, 255, 255, 0, 0, 0, 7, 7, 7, 0};
    std::vector<uint8_t> grey;
    bgra_to_grey(bgra, grey);
    EXPECT_EQ(grey, (std::vector<uint8_t>{76, 29, 7}));
    // The prepared pictures are grey: every level must come through unchanged.
    std::vector<uint8_t> levels;
    for (int g = 0; g < 256; ++g) levels.insert(levels.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 255});
    bgra_to_grey(levels, grey);
    ASSERT_EQ(grey.size(), 256u);
    for (int g = 0; g < 256; ++g) EXPECT_EQ(grey[static_cast<size_t>(g)], g);
}

// A grey picture to draw ink shapes into: 0 is ink, 255 ground.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 255) {}
    void fill(int x, int y, int fw, int fh, uint8_t v = 0) {
        for (int r = y; r < y + fh; ++r)
            for (int c = x; c < x + fw; ++c) px[static_cast<size_t>(r) * w + c] = v;
    }
    // A letter-like ring 16 × 24 with strokes 4 wide, of `ink` round a hole of `hole`.
    void ring(int x, int y, uint8_t ink = 0, uint8_t hole = 255) {
        fill(x, y, 16, 24, ink);
        fill(x + 4, y + 4, 8, 16, hole);
    }
    // A small ring letter 12 × 14 (an «o») with its top at row `top`.
    void small(int x, int top) {
        fill(x, top, 12, 14);
        fill(x + 3, top + 3, 6, 8, 255);
    }
    int ink_in(int x, int y, int fw, int fh, const std::vector<uint8_t>& g) const {
        int n = 0;
        for (int r = y; r < y + fh; ++r)
            for (int c = x; c < x + fw; ++c) n += g[static_cast<size_t>(r) * w + c] < 128;
        return n;
    }
};

// The parts below a level by their definition, pixel by pixel: a flood
// fill of 8-connected ink, and each ink pixel's neighbour that is no ink an
// edge, lit when it or one of the two pixels beyond it is.
std::vector<InkPart> ink_parts_pixel_by_pixel(const std::vector<uint8_t>& g, int W, int H, int level) {
    auto ink = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && g[static_cast<size_t>(y) * W + x] < level; };
    auto lit = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && g[static_cast<size_t>(y) * W + x] >= 192; };
    std::vector<int> label(g.size(), -1);
    std::vector<InkPart> parts;
    std::vector<std::vector<std::pair<int, int>>> pixels;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!ink(x, y) || label[static_cast<size_t>(y) * W + x] >= 0) continue;
            const int id = static_cast<int>(parts.size());
            InkPart p{x, y, x + 1, y + 1};
            std::vector<std::pair<int, int>> todo{{x, y}}, own;
            label[static_cast<size_t>(y) * W + x] = id;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                own.push_back({px, py});
                p.x0 = std::min(p.x0, px), p.y0 = std::min(p.y0, py);
                p.x1 = std::max(p.x1, px + 1), p.y1 = std::max(p.y1, py + 1);
                ++p.area;
                p.grey_sum += g[static_cast<size_t>(py) * W + px];
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (ink(px + dx, py + dy) && label[static_cast<size_t>(py + dy) * W + px + dx] < 0) {
                            label[static_cast<size_t>(py + dy) * W + px + dx] = id;
                            todo.push_back({px + dx, py + dy});
                        }
            }
            parts.push_back(p);
            pixels.push_back(std::move(own));
        }
    const int most = H * 19 / 20;
    for (size_t i = 0; i < parts.size(); ++i) {
        InkPart& p = parts[i];
        const int w = p.x1 - p.x0, h = p.y1 - p.y0;
        if (h > most || (w > 4 * h && w > most)) continue;
        for (const auto& [x, y] : pixels[i]) {
            auto lit_out = [&](int dx, int dy) { return lit(x + dx, y + dy) || lit(x + 2 * dx, y + 2 * dy) || lit(x + 3 * dx, y + 3 * dy); };
            if (x + 1 < W && !ink(x + 1, y)) ++p.after, p.lit_after += lit_out(1, 0);
            if (x > 0 && !ink(x - 1, y)) ++p.before, p.lit_before += lit_out(-1, 0);
            if (y + 1 < H && !ink(x, y + 1)) {
                const bool l = lit_out(0, 1);
                ++p.after, ++p.below, p.lit_after += l, p.lit_below += l;
            }
            if (y > 0 && !ink(x, y - 1)) {
                const bool l = lit_out(0, -1);
                ++p.before, ++p.above, p.lit_before += l, p.lit_above += l;
            }
        }
    }
    return parts;
}

TEST(TextInk, PartsAreTheirDefinitionPixelByPixel) {
    struct Case {
        const char* what;
        int w, h;
        std::function<void(Canvas&)> draw;
    };
    const std::vector<Case> cases = {
        {"a ring round a lighter dot round a dark core", 40, 30,
         [](Canvas& c) {
             c.ring(10, 3, 20, 255);
             c.fill(16, 11, 4, 8, 60);
             c.fill(17, 13, 2, 3, 10);
         }},
        {"squares touching at a corner, and one a pixel apart", 40, 20,
         [](Canvas& c) {
             c.fill(2, 2, 5, 5);
             c.fill(7, 7, 5, 5, 30);
             c.fill(14, 2, 5, 5);
             c.fill(20, 2, 5, 5, 100);
         }},
        {"parts on every edge and in the corners", 30, 12,
         [](Canvas& c) {
             c.fill(0, 0, 1, 1);
             c.fill(29, 0, 1, 1, 50);
             c.fill(0, 11, 1, 1, 70);
             c.fill(29, 11, 1, 1);
             c.fill(10, 0, 6, 2);
             c.fill(0, 4, 3, 4, 40);
             c.fill(27, 5, 3, 3, 120);
             c.fill(8, 10, 9, 2);
         }},
        {"one-pixel parts beside lit rims", 20, 10,
         [](Canvas& c) {
             for (int x = 1; x < 19; x += 3) c.fill(x, 4, 1, 1, static_cast<uint8_t>(x * 6));
             c.fill(2, 4, 1, 1, 200);
             c.fill(6, 7, 1, 1, 192);
             c.fill(9, 1, 1, 1, 191);
             c.fill(14, 4, 1, 1, 255);
         }},
        {"runs across the words of 64 pixels, rims beyond them", 150, 9,
         [](Canvas& c) {
             c.fill(0, 1, 64, 2);
             c.fill(60, 3, 10, 3, 30);
             c.fill(63, 6, 66, 1, 90);
             c.fill(64, 7, 1, 1);
             c.fill(127, 0, 23, 2, 50);
             c.fill(70, 3, 2, 3, 230);
             c.fill(129, 2, 3, 1, 192);
         }},
        {"a picture all ink, and scenery across it", 70, 8,
         [](Canvas& c) {
             c.fill(0, 0, 70, 8, 100);
             c.fill(5, 2, 60, 2, 10);
         }},
        {"a long bar under letters, lit round", 90, 30,
         [](Canvas& c) {
             c.fill(0, 0, 90, 30, 220);
             for (int i = 0; i < 4; ++i) c.ring(4 + 20 * i, 2, 0, 230);
             c.fill(0, 27, 90, 2, 20);
         }},
    };
    uint32_t seed = 2024;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (const Case& k : cases) {
        Canvas c(k.w, k.h);
        k.draw(c);
        for (const int level : {128, 72, 36}) {
            SCOPED_TRACE(std::string(k.what) + ", level " + std::to_string(level));
            EXPECT_EQ(ink_parts(c.px, c.w, c.h, static_cast<uint8_t>(level)), ink_parts_pixel_by_pixel(c.px, c.w, c.h, level));
        }
    }
    // Grain of every tone about the levels and the rims, at widths either side of a word.
    constexpr std::array<uint8_t, 10> tones = {0, 20, 35, 36, 71, 72, 127, 128, 191, 192};
    for (int n = 0; n < 60; ++n) {
        const int W = 1 + static_cast<int>(next() % 140), H = 1 + static_cast<int>(next() % 14);
        Canvas c(W, H);
        const int white = 2 + n % 5;  // one pixel in `white` is 255
        for (uint8_t& v : c.px) v = next() % static_cast<uint32_t>(white) == 0 ? 255 : tones[next() % tones.size()];
        for (const int level : {128, 72, 36}) {
            SCOPED_TRACE("grain " + std::to_string(n) + " (" + std::to_string(W) + " x " + std::to_string(H) +
                         "), level " + std::to_string(level));
            EXPECT_EQ(ink_parts(c.px, W, H, static_cast<uint8_t>(level)), ink_parts_pixel_by_pixel(c.px, W, H, level));
        }
    }
}

TEST(TextInk, KeepsLinesOfLettersAndClearsScenery) {
    Canvas c(400, 100);
    for (int i = 0; i < 5; ++i) c.ring(40 + i * 20, 40);  // a word of five letters
    for (int i = 0; i < 3; ++i) c.ring(160 + i * 20, 40);  // and a second word after a gap
    c.fill(300, 10, 60, 60);                              // a solid panel
    for (int i = 0; i < 80; ++i) c.fill(10 + i, 5 + i / 4, 2, 2);  // a slanted scenery line
    c.fill(46, 46, 4, 4);                                 // a speck seen through the first letter
    c.fill(142, 58, 14, 4);                               // a level bar between the words: a hyphen
    c.fill(30, 90, 3, 3);                                 // a lone speck below the line
    const TextInk ink = keep_text_ink(c.px, c.w, c.h);
    ASSERT_EQ(ink.lines.size(), 1u);
    EXPECT_LE(ink.lines[0].x, 40);
    EXPECT_GE(ink.lines[0].right(), 216);
    EXPECT_EQ(c.ink_in(40, 40, 176, 24, ink.grey), 8 * (16 * 24 - 8 * 16) + 14 * 4);
    EXPECT_EQ(c.ink_in(300, 10, 60, 60, ink.grey), 0);
    EXPECT_EQ(c.ink_in(0, 0, 400, 35, ink.grey), 0);
    EXPECT_EQ(c.ink_in(30, 90, 3, 3, ink.grey), 0);
}

TEST(TextInk, SoftLettersAreSharpenedCrispOnesKeptAsTheyAre) {
    // A word of six letters with strokes 2 wide, a column of soft edge (100)
    // on their left as anti-aliasing leaves, and the same blurred (a binomial
    // twice over, sigma 1): the blurred strokes' cores stop at about 80, the
    // letters' median tone in the lighter half, and no line was kept.
    Canvas crisp(300, 80);
    for (int i = 0; i < 6; ++i) {
        crisp.fill(39 + i * 20, 30, 1, 24, 100);
        crisp.fill(40 + i * 20, 30, 16, 24);
        crisp.fill(42 + i * 20, 32, 12, 20, 255);
    }
    Canvas soft = crisp;
    for (int pass = 0; pass < 4; ++pass) {
        const std::vector<uint8_t> px = soft.px;
        const bool across = pass % 2 == 0;
        for (int y = 1; y + 1 < soft.h; ++y)
            for (int x = 1; x + 1 < soft.w; ++x) {
                const size_t p = static_cast<size_t>(y) * soft.w + x, d = across ? 1 : static_cast<size_t>(soft.w);
                soft.px[p] = static_cast<uint8_t>((px[p - d] + 2 * px[p] + px[p + d] + 2) / 4);
            }
    }
    const int letters = crisp.ink_in(40, 30, 116, 24, crisp.px);
    for (const bool blurred : {false, true}) {
        SCOPED_TRACE(blurred ? "soft" : "crisp");
        const Canvas& c = blurred ? soft : crisp;
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_GE(c.ink_in(40, 30, 116, 24, ink.grey), letters);
        // The engine measures the letters' gaps of crisp pictures alone.
        EXPECT_EQ(ink.sharpened, blurred);
        size_t kept = 0, darkened = 0;
        for (size_t p = 0; p < c.px.size(); ++p) {
            kept += ink.grey[p] < 255;
            darkened += ink.grey[p] < c.px[p];
        }
        EXPECT_GT(kept, 0u);
        // Crisp letters are handed on in their own tones; soft ones darker.
        if (blurred)
            EXPECT_GT(darkened * 2, kept);
        else
            EXPECT_EQ(darkened, 0u);
    }
}

TEST(TextInk, ASmallLetterFarOffALinesEndJoinsIt) {
    // Four capitals 34 high and a small ring letter (feet at row 53), then
    // one more small letter 34 columns on: too far from its small neighbour
    // for the gap their height allows, within the one the line's allows.
    for (const int gap : {34, 48}) {
        SCOPED_TRACE(gap);
        Canvas c(400, 80);
        for (int i = 0; i < 4; ++i) {
            c.fill(20 + i * 20, 20, 16, 34);
            c.fill(24 + i * 20, 24, 8, 26, 255);
        }
        c.ring(100, 30);
        c.ring(116 + gap, 30);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_EQ(c.ink_in(116 + gap, 30, 16, 24, ink.grey), gap * 10 <= 34 * 12 ? ring : 0);
    }
}

TEST(TextInk, ASmallLetterAWordGapOfTheCapitalsFromALineOfMostlySmallLetters) {
    // Two capitals 24 high and three small letters 14 high on one foot (row
    // 54), then a lone small letter («was a» in monospaced type): the gap is
    // the capitals' word gap, wider than the line's median letter allows.
    struct Case {
        const char* name;
        int gap, rise;
        bool kept;
    } cases[] = {
        {"a word gap away", 24, 0, true},
        {"beyond a word gap", 34, 0, false},
        {"off the line's foot", 24, 6, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(240, 80);
        c.ring(20, 30);
        c.ring(40, 30);
        for (int i = 0; i < 3; ++i) c.small(60 + i * 16, 40);
        c.small(104 + k.gap, 40 - k.rise);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(c.ink_in(104 + k.gap, 30, 12, 30, ink.grey) > 0, k.kept);
    }
}

TEST(TextInk, AWordOfTwoLettersWithADescenderAtALinesEndJoinsIt) {
    // Two capitals 24 high and three small letters 14 high on one foot (row
    // 54), then a word gap of the capitals and a word of two small letters
    // whose second hangs below the foot («... Wake up»): the pair's feet
    // differ, so it is no line of its own, and the first letter joins the
    // line alone. The second comes along when it hangs as a descender does.
    struct Case {
        const char* name;
        int top, foot;  // of the second letter
        bool kept;
    } cases[] = {
        {"a descender", 40, 60, true},
        {"hanging past a letter's reach", 40, 66, false},
        {"standing above the small letters", 34, 60, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(260, 80);
        c.ring(20, 30);
        c.ring(40, 30);
        for (const int x : {60, 74, 92}) c.small(x, 40);  // proportional type: no cells to join words by
        c.small(128, 40);
        c.fill(144, k.top, 12, k.foot - k.top);
        c.fill(147, k.top + 3, 6, k.foot - k.top - 6, 255);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_GT(c.ink_in(128, 30, 12, 30, ink.grey), 0);
        EXPECT_EQ(c.ink_in(144, 30, 12, 40, ink.grey) > 0, k.kept);
    }
}

TEST(TextInk, WordsOfMonospacedTypeACellApartJoinTheirLine) {
    // A word of four small letters 12 wide and 14 high (feet at row 54), then
    // the letters of a short word to its right: a space of monospaced type
    // puts them farther off than the gap their height allows.
    struct Case {
        const char* name;
        std::vector<int> steps;  // between the word's letters' starts
        std::vector<int> cells;  // where the short word's letters start, in the word's pitch after its last
        int rise, tail;          // of the short word's last letter: raised off the feet, reaching below them
        bool kept;
        int stop = 0;            // a full stop this many cells after the word, 0: none
    } cases[] = {
        {"a letter alone two cells on", {16, 16, 16}, {2}, 0, 0, true},
        {"«up», its p reaching below the feet", {16, 16, 16}, {2, 3}, 0, 6, true},
        {"a letter alone three cells on", {16, 16, 16}, {3}, 0, 0, false},
        {"off the line's feet", {16, 16, 16}, {2}, 6, 0, false},
        // Proportional type steps by its letters' widths: no pitch to go by.
        {"after letters at uneven steps", {13, 20, 15}, {2}, 0, 0, false},
        {"three cells on after a full stop in its cell", {16, 16, 16}, {3}, 0, 0, true, 1},
        {"four cells on after a full stop", {16, 16, 16}, {4}, 0, 0, false, 1},
        {"three cells on, a speck two cells on", {16, 16, 16}, {3}, 0, 0, false, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(320, 90);
        auto small = [&](int x, int rise, int tail) {
            c.fill(x, 40 - rise, 12, 14);
            c.fill(x + 3, 43 - rise, 6, 8, 255);
            if (tail) c.fill(x, 54 - rise, 3, tail);
        };
        int x = 20;
        small(x, 0, 0);
        for (const int step : k.steps) small(x += step, 0, 0);
        if (k.stop) c.fill(x + k.stop * 16 + 4, 50, 4, 4);
        std::vector<int> at;
        for (size_t i = 0; i < k.cells.size(); ++i) {
            at.push_back(x + k.cells[i] * 16);
            const bool last = i + 1 == k.cells.size();
            small(at.back(), last ? k.rise : 0, last ? k.tail : 0);
        }
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        for (const int a : at) EXPECT_EQ(c.ink_in(a, 20, 12, 50, ink.grey) > 0, k.kept) << a;
    }
}

TEST(TextInk, AMonospacedLetterOutOfAWireJoinsItsLineBelowAStricterLevel) {
    // A word of four small letters at one pitch of 16, then a letter alone
    // that a fainter wire runs through: one shapeless part with it at the
    // first level, the letter apart below a stricter one.
    for (const int cells : {2, 3}) {
        SCOPED_TRACE(cells);
        Canvas c(320, 90);
        auto small = [&](int x) {
            c.fill(x, 40, 12, 14);
            c.fill(x + 3, 43, 6, 8, 255);
        };
        for (int i = 0; i < 4; ++i) small(20 + i * 16);
        const int lone = 20 + 3 * 16 + cells * 16;
        c.fill(lone - 10, 46, 90, 2, 100);
        small(lone);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(c.ink_in(lone, 40, 12, 14, ink.grey) > 0, cells == 2);
    }
}

TEST(TextInk, MarksBetweenWordsMustBeShapesOfType) {
    // Two words of ring letters 24 high (rows 30 … 53) with a gap at columns 100 … 119.
    // A comma of bold serif type: a round head whose foot row is the letters'
    // (rows 47 … 52) and a tail curling down to the left, its box 10 × 12
    // and under half of it ink beyond the head.
    auto bold_comma = [](int dy) {
        return std::vector<std::array<int, 4>>{{104, 47 + dy, 6, 1}, {103, 48 + dy, 8, 4}, {104, 52 + dy, 6, 1},
                                               {106, 53 + dy, 3, 1}, {105, 54 + dy, 3, 1}, {104, 55 + dy, 3, 1},
                                               {103, 56 + dy, 2, 1}, {102, 57 + dy, 2, 1}, {101, 58 + dy, 2, 1}};
    };
    struct Mark {
        const char* name;
        std::vector<std::array<int, 4>> rects;
        bool kept;
        uint8_t tone = 0;
    } marks[] = {
        {"a level bar (hyphen)", {{102, 40, 14, 4}}, true},
        // Bold type draws its hyphen squat.
        {"a squat bar halfway up between two letters (a bold hyphen)", {{102, 40, 12, 7}}, true},
        {"a squat bar high up", {{102, 26, 12, 7}}, false},
        {"a slanted bit", {{102, 44, 4, 2}, {105, 43, 4, 2}, {108, 42, 4, 2}, {111, 41, 4, 2}}, false},
        {"a dot halfway up", {{106, 40, 5, 5}}, false},
        {"a dot at the foot (full stop)", {{102, 48, 5, 5}}, true},
        // Lighter than the letters: small marks are, by their soft edges.
        {"a light speck of a mark at the foot", {{106, 49, 3, 3}}, true, 60},
        {"an upright stroke high up (quote)", {{104, 26, 3, 8}}, true},
        {"an upright stroke halfway up", {{104, 37, 3, 8}}, false},
        {"a speck", {{106, 48, 2, 2}}, false},
        {"a bold comma on the foot, its tail below it", bold_comma(0), true},
        {"the same shape hanging wholly below the foot", bold_comma(7), false},
        {"a speck of that shape a quarter of the letters' height", {{102, 51, 3, 2}, {104, 53, 3, 2}, {105, 55, 2, 2}}, false},
        {"a square dot high up (a lit window)", {{106, 26, 5, 5}}, false},
        {"a colon's two dots", {{106, 31, 5, 5}, {106, 48, 5, 5}}, true},
        // After capitals or between digits the colon's top stands at the small letters' height.
        {"a colon's top halfway up, its twin at the foot", {{106, 40, 5, 5}, {106, 48, 5, 5}}, true},
        {"a dot halfway up over a speck", {{106, 40, 5, 5}, {107, 49, 2, 2}}, false},
        // Too short to stand in a row with the letters, but a pair alike
        // enough for a line of its own inside theirs.
        {"two small rings halfway up (lit windows)",
         {{99, 38, 8, 2}, {99, 46, 8, 2}, {99, 40, 2, 6}, {105, 40, 2, 6},
          {110, 38, 8, 2}, {110, 46, 8, 2}, {110, 40, 2, 6}, {116, 40, 2, 6}},
         false},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        Canvas c(300, 80);
        for (int i = 0; i < 4; ++i) c.ring(20 + i * 20, 30);
        for (int i = 0; i < 4; ++i) c.ring(120 + i * 20, 30);
        int area = 0;
        for (const auto& r : m.rects) {
            c.fill(r[0], r[1], r[2], r[3], m.tone);
            area += r[2] * r[3];
        }
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int left = c.ink_in(100, 20, 20, 40, ink.grey);
        if (m.kept) EXPECT_GT(left, area / 2);
        else EXPECT_EQ(left, 0);
    }
}

TEST(TextInk, SpeckledGrainOfTheSceneIsNoLetter) {
    // A word of four ring letters 24 high (rows 30 … 53). Beside it, in the
    // gap a letter's height allows, what a level cut out of a noisy scene:
    // speckle on a checker pattern (one part only through its corners) with a
    // pixel of the other colour in every seven filled, letter-sized patches
    // that chain into the word's row. And letters of thin type a pixel wide,
    // whose curves and diagonals step by corners, which stay.
    auto speckle = [](Canvas& c, int x0, int y0, int w, int h) {
        uint32_t seed = 7;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                seed = seed * 1103515245u + 12345u;
                if ((x + y) % 2 == 0 || (seed >> 16) % 7 == 0) c.fill(x, y, 1, 1);
            }
    };
    // A thin ring 16 × 24: its sides a pixel wide, each corner cut by a
    // diagonal step of two single pixels.
    auto thin_ring = [](Canvas& c, int x, int y) {
        c.fill(x + 3, y, 10, 1);
        c.fill(x + 3, y + 23, 10, 1);
        c.fill(x, y + 3, 1, 18);
        c.fill(x + 15, y + 3, 1, 18);
        for (int k = 1; k <= 2; ++k) {
            c.fill(x + 3 - k, y + k, 1, 1);
            c.fill(x + 12 + k, y + k, 1, 1);
            c.fill(x + 3 - k, y + 23 - k, 1, 1);
            c.fill(x + 12 + k, y + 23 - k, 1, 1);
        }
    };
    // A thin v 16 × 24: two strokes of single pixels meeting at the foot.
    auto thin_v = [](Canvas& c, int x, int y) {
        for (int k = 0; k < 24; ++k) {
            c.fill(x + k / 3, y + k, 1, 1);
            c.fill(x + 15 - k / 3, y + k, 1, 1);
        }
    };
    struct Case {
        const char* what;
        std::function<void(Canvas&)> draw;
        bool kept;  // the ink drawn beside the word
    } cases[] = {
        {"a row of speckled patches after the word",
         [&](Canvas& c) {
             for (int i = 0; i < 4; ++i) speckle(c, 110 + i * 20, 30, 16, 24);
         },
         false},
        {"a row of speckled patches alone below the word, specks of the same grain round them",
         [&](Canvas& c) {
             for (int i = 0; i < 4; ++i) speckle(c, 40 + i * 20, 66, 16, 24);
             c.fill(57, 86, 3, 3);
             c.fill(98, 68, 2, 4);
         },
         false},
        {"a second word of thin rings",
         [&](Canvas& c) {
             for (int i = 0; i < 4; ++i) thin_ring(c, 110 + i * 20, 30);
         },
         true},
        {"a second word of thin v's",
         [&](Canvas& c) {
             for (int i = 0; i < 4; ++i) thin_v(c, 110 + i * 20, 30);
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas c(260, 100);
        for (int i = 0; i < 4; ++i) c.ring(20 + i * 20, 30);
        Canvas drawn(260, 100);
        k.draw(drawn);
        for (size_t p = 0; p < c.px.size(); ++p) c.px[p] = std::min(c.px[p], drawn.px[p]);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        const int word = c.ink_in(20, 30, 76, 24, ink.grey);
        EXPECT_EQ(word, 4 * (16 * 24 - 8 * 16));
        const int there = drawn.ink_in(0, 0, c.w, c.h, drawn.px), kept = c.ink_in(0, 0, c.w, c.h, ink.grey) - word;
        if (k.kept) EXPECT_EQ(kept, there);
        else EXPECT_EQ(kept, 0);
    }
}

TEST(TextInk, AColonOfRegularTypeBetweenDigitsIsKept) {
    // «00:00» in digits 33 high (rows 30 … 62): regular type draws the colon's
    // dots 4 wide, its top a pixel taller than wide halfway up.
    struct Top {
        const char* name;
        std::array<int, 4> rect;
        bool kept;
    } tops[] = {
        {"a dot a pixel taller than wide", {70, 42, 4, 6}, true},
        {"a square dot", {70, 42, 5, 5}, true},
        {"an upright stroke", {70, 40, 3, 9}, false},
    };
    for (const auto& t : tops) {
        SCOPED_TRACE(t.name);
        Canvas c(300, 100);
        auto digit = [&](int x) {
            c.fill(x, 30, 20, 33);
            c.fill(x + 5, 35, 10, 23, 255);
        };
        for (const int x : {20, 44, 80, 104}) digit(x);
        c.fill(t.rect[0], t.rect[1], t.rect[2], t.rect[3]);
        c.fill(70, 57, 4, 6);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(c.ink_in(t.rect[0], t.rect[1], t.rect[2], t.rect[3], ink.grey) > 0, t.kept);
        EXPECT_GT(c.ink_in(70, 57, 4, 6, ink.grey), 0);
    }
}

TEST(TextInk, AHyphenApostropheOrColonTouchingFainterSceneryComesBack) {
    // Two words of ring letters 24 high (rows 30 … 53), a gap at columns 100 … 119;
    // a faint solid patch (100) of the scene under the gap, touching what stands there.
    struct Mark {
        const char* name;
        std::vector<std::array<int, 4>> rects;
        bool kept;
    } marks[] = {
        {"a hyphen", {{102, 40, 14, 4}}, true},
        {"a colon", {{106, 40, 5, 5}, {106, 49, 5, 5}}, true},
        {"an apostrophe after a letter", {{100, 30, 3, 9}}, true},
        {"a sliver as high, a pixel wide", {{100, 30, 1, 9}}, false},
        // The grain makes dots on its own: only the pair is brought back.
        {"a dot halfway up", {{106, 40, 5, 5}}, false},
        {"a full stop", {{106, 49, 5, 5}}, false},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        Canvas c(300, 100);
        for (int i = 0; i < 4; ++i) c.ring(20 + i * 20, 30);
        for (int i = 0; i < 4; ++i) c.ring(120 + i * 20, 30);
        int area = 0, bottom = 0;
        for (const auto& r : m.rects) {
            c.fill(r[0], r[1], r[2], r[3]);
            area += r[2] * r[3];
            bottom = std::max(bottom, r[1] + r[3]);
        }
        c.fill(100, bottom, 18, 100 - bottom, 100);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(c.ink_in(20, 30, 80, 24, ink.grey) + c.ink_in(120, 30, 80, 24, ink.grey), 8 * (16 * 24 - 8 * 16));
        // The patch stays out (but for the soft edge, the row touching the mark).
        EXPECT_EQ(c.ink_in(100, bottom + 1, 18, 99 - bottom, ink.grey), 0);
        const int left = c.ink_in(100, 20, 20, bottom - 20, ink.grey);
        if (m.kept) EXPECT_GT(left, area / 2);
        else EXPECT_EQ(left, 0);
    }
}

TEST(TextInk, DarkGroundIsReadTheOtherWayRound) {
    Canvas c(200, 60);
    c.fill(0, 0, 200, 60);
    for (int i = 0; i < 4; ++i) {
        c.fill(20 + i * 20, 18, 16, 24, 255);
        c.fill(24 + i * 20, 22, 8, 16, 0);
    }
    const TextInk ink = keep_text_ink(c.px, c.w, c.h);
    ASSERT_EQ(ink.lines.size(), 1u);
    EXPECT_EQ(c.ink_in(20, 18, 76, 24, ink.grey), 4 * (16 * 24 - 8 * 16));
    EXPECT_EQ(c.ink_in(0, 0, 200, 15, ink.grey), 0);
}

TEST(TextInk, LoneLettersOnlyWhenNothingElseLooksLikeText) {
    Canvas one(100, 60);
    one.ring(40, 18);
    EXPECT_EQ(keep_text_ink(one.px, one.w, one.h).lines.size(), 1u);  // a lone number or letter
    Canvas scene(300, 100);
    for (int i = 0; i < 6; ++i) scene.ring(10 + i * 48, (i % 2) * 50 + 5);  // scattered, no two in a row
    EXPECT_TRUE(keep_text_ink(scene.px, scene.w, scene.h).lines.empty());
    EXPECT_TRUE(keep_text_ink({}, 0, 0).lines.empty());
}

TEST(TextInk, LinesAreAsDarkAsText) {
    // Text is the darkest ink of a prepared picture; a row of light bits
    // beside a line of it is the grain of a scene.
    struct Case {
        uint8_t tone;
        bool line;
    } cases[] = {{0, true}, {60, true}, {70, false}, {110, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tone));
        Canvas px(300, 120);
        for (int i = 0; i < 6; ++i) px.ring(40 + i * 20, 80);
        for (int i = 0; i < 5; ++i) px.ring(40 + i * 20, 30, c.tone);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        EXPECT_EQ(ink.lines.size(), c.line ? 2u : 1u);
        EXPECT_EQ(px.ink_in(40, 30, 96, 24, ink.grey), c.line ? 5 * (16 * 24 - 8 * 16) : 0);
        EXPECT_EQ(px.ink_in(40, 80, 116, 24, ink.grey), 6 * (16 * 24 - 8 * 16));
    }
}

TEST(TextInk, AscendersAndDescendersTheLineSharesReachFartherThanHalfALetter) {
    // A line of small ring letters 24 high (rows 40 … 63) with stems among
    // them: a letter reaching more than half a letter (13) past the line's
    // tops or feet is a letter grown into scenery, unless three or more of
    // the line's letters reach alike (the ascenders of Century Schoolbook,
    // the descenders of Palatino: 0.55–0.6 of the small letters' height),
    // or one within half a letter reaches past half of it and ends alike (a
    // y beside the p of «Keep your hat on»).
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> stems;  // top and foot of each (exclusive)
        std::vector<bool> kept;
    } cases[] = {
        {"three ascenders alike", {{25, 64}, {26, 64}, {26, 64}}, {true, true, true}},
        {"three descenders alike", {{40, 79}, {40, 78}, {40, 78}}, {true, true, true}},
        {"one ascender alone", {{26, 64}}, {false}},
        {"two ascenders alike", {{26, 64}, {26, 64}}, {false, false}},
        {"three reaching apart", {{16, 64}, {21, 64}, {26, 64}}, {false, false, false}},
        {"within half a letter", {{28, 64}}, {true}},
        {"a descender beside a shorter one ending alike", {{40, 79}, {40, 76}}, {true, true}},
        {"a descender beside a shorter one ending apart", {{40, 83}, {40, 76}}, {false, true}},
        {"a descender beside one barely past the foot", {{40, 79}, {40, 70}}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(400, 100);
        for (int i = 0; i < 10; ++i) px.ring(20 + i * 36, 40);
        for (size_t k = 0; k < c.stems.size(); ++k)
            px.fill(40 + static_cast<int>(k) * 72, c.stems[k].first, 6, c.stems[k].second - c.stems[k].first);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(px.ink_in(20, 40, 16, 24, ink.grey), 16 * 24 - 8 * 16);
        for (size_t k = 0; k < c.stems.size(); ++k) {
            const int h = c.stems[k].second - c.stems[k].first;
            EXPECT_EQ(px.ink_in(40 + static_cast<int>(k) * 72, c.stems[k].first, 6, h, ink.grey), c.kept[k] ? 6 * h : 0)
                << k;
        }
    }
}

TEST(TextInk, LightTextIsReadWithItsInkStretched) {
    // Text of a light colour short of white (grey) is light ink in the
    // prepared picture, with no core in the darker half. Where its line is
    // the longest of the picture and of one tone, the picture is read with its
    // ink stretched so that the letters' cores are black: as light as three
    // quarters of the level beside shorter lines kept, lighter (where the grain
    // of a scene lies too) only where no line was kept at all. Lighter rows,
    // rows of mixed tones, short ones and rows beside a longer line of darker
    // text stay grain.
    struct Case {
        const char* name;
        std::vector<uint8_t> tones;  // of the light row's letters
        int dark_letters;            // of a line of black text below it
        bool light_kept;
    } cases[] = {
        {"grey letters", {70, 70, 70, 70, 70, 70}, 0, true},
        {"lighter grey letters", {92, 92, 92, 92, 92}, 0, true},
        {"grey letters over a shorter line of darker bits", {70, 70, 70, 70, 70, 70}, 3, true},
        {"grey of the bright stretch", {115, 115, 115, 115, 115, 115}, 0, true},
        {"that grey over a shorter line of darker bits", {115, 115, 115, 115, 115, 115}, 3, false},
        {"lighter still", {126, 126, 126, 126, 126, 126}, 0, false},
        {"blurred letters, the thin ones lighter", {66, 72, 94, 80, 96, 84, 78}, 0, true},
        {"bits of no one tone", {60, 60, 60, 95, 95, 95}, 0, false},
        {"four light letters", {70, 70, 70, 70}, 0, false},
        {"beside a longer line of text", {70, 70, 70, 70, 70, 70}, 7, false},
    };
    const int ring = 16 * 24 - 8 * 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(300, 120);
        for (size_t i = 0; i < c.tones.size(); ++i) px.ring(40 + static_cast<int>(i) * 20, 30, c.tones[i]);
        for (int i = 0; i < c.dark_letters; ++i) px.ring(40 + i * 20, 80);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int width = static_cast<int>(c.tones.size()) * 20;
        EXPECT_EQ(px.ink_in(40, 30, width, 24, ink.grey), c.light_kept ? static_cast<int>(c.tones.size()) * ring : 0);
        if (c.light_kept) {
            EXPECT_EQ(ink.grey[static_cast<size_t>(32) * px.w + 42], 0);  // the core made black
            EXPECT_EQ(px.ink_in(0, 0, 300, 28, ink.grey), 0);
        }
        EXPECT_EQ(px.ink_in(40, 80, 140, 24, ink.grey), c.dark_letters * ring);
    }
}

TEST(TextInk, LettersOnASceneNearlyAsLightAsThey) {
    // Light letters over a light scene: in the prepared picture the scene is
    // dark ink round the letters, one part with them down to the level it
    // stays below. The letters stand apart below a stricter level, and the
    // picture is read as it is, not the other way round (that would read the
    // letters' shadows, or the scene).
    struct Case {
        const char* name;
        uint8_t letters, scene;
        bool shadowed, kept;
    } cases[] = {
        {"shadowed letters far darker than the scene", 0, 50, true, true},
        {"letters far darker than the scene", 0, 50, false, true},
        {"letters barely darker than the scene", 30, 50, false, false},  // the grain of a scene looks like that
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(300, 80);
        px.fill(0, 0, 300, 80, c.scene);
        for (int i = 0; i < 4; ++i) {
            if (c.shadowed) px.fill(44 + i * 20, 34, 16, 24, 250);  // down and to the right
            px.ring(40 + i * 20, 30, c.letters, c.scene);
        }
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        if (c.kept) {
            ASSERT_EQ(ink.lines.size(), 1u);
            // The letters, with a pixel of the scene round them as soft edges.
            EXPECT_GE(px.ink_in(40, 30, 76, 24, ink.grey), 4 * ring);
            EXPECT_LE(px.ink_in(38, 28, 80, 28, ink.grey), 4 * (18 * 26 - 6 * 14));
            EXPECT_EQ(px.ink_in(0, 0, 300, 27, ink.grey), 0);  // the scene above stays out
        } else {
            EXPECT_TRUE(ink.lines.empty());
        }
    }
}

TEST(TextInk, LightInkStaysOnlyBesideTheLettersCores) {
    // Four ring letters (rows 30 … 53) of ink 0 with a soft edge of 100 on
    // their left; a light wire (100) runs from the first letter's foot, one
    // part with it at every level the wire is ink at.
    Canvas px(300, 100);
    for (int i = 0; i < 4; ++i) {
        px.ring(40 + i * 20, 30);
        px.fill(39 + i * 20, 30, 1, 24, 100);
    }
    for (int i = 0; i < 8; ++i) px.fill(30 - i * 3, 50 + i, 10, 1, 100);  // down and to the left
    const TextInk ink = keep_text_ink(px.px, px.w, px.h);
    ASSERT_EQ(ink.lines.size(), 1u);
    EXPECT_EQ(px.ink_in(39, 30, 1, 24, ink.grey), 24);  // the soft edge stays
    EXPECT_EQ(px.ink_in(0, 40, 38, 60, ink.grey), 0);   // the wire goes
    EXPECT_EQ(px.ink_in(40, 30, 76, 24, ink.grey), 4 * (16 * 24 - 8 * 16) + 3 * 24);  // letters, later edges
}

TEST(TextInk, LetterLeftAloneWhenItsNeighboursWereSwallowed) {
    // A word's first letter stands apart at the first level while the letters
    // after it are one solid part with a faint patch of scene (a lit window),
    // so its word has no line there; the next word does. Below a stricter
    // level the word comes back as part of that line, its first letter too,
    // unless that "letter" was a bit of grain about the level, which shrinks there.
    struct Case {
        const char* name;
        uint8_t rim;  // the first letter's stroke round a core of ink 0
        bool kept;
    } cases[] = {
        {"a letter", 0, true},
        {"a bit of grain lying about the first level", 110, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(320, 100);
        px.ring(40, 30, c.rim);
        px.fill(43, 33, 10, 18);  // a core a pixel wide inside its stroke
        px.fill(44, 34, 8, 16, 255);
        px.fill(58, 28, 40, 28, 100);                               // the patch round the next two letters
        for (int i = 1; i < 3; ++i) px.ring(40 + i * 20, 30, 0, 100);
        for (int i = 0; i < 4; ++i) px.ring(130 + i * 20, 30);      // the next word, clear of the scene
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_GE(px.ink_in(60, 30, 36, 24, ink.grey), 2 * ring);  // out of the patch
        EXPECT_EQ(px.ink_in(58, 28, 40, 1, ink.grey), 0);          // the patch past their soft edge stays out
        if (c.kept) {
            EXPECT_GE(px.ink_in(40, 30, 16, 24, ink.grey), ring);
        } else {
            EXPECT_EQ(px.ink_in(40, 30, 16, 24, ink.grey), 0);
        }
    }
}

TEST(TextInk, LettersSetCloseLeftAloneWhenTheirNeighboursWereSwallowed) {
    // As above, but the word's first two letters touch at the first level (a
    // bridge of soft edge, bold type set close) and part below a stricter one:
    // each is a piece of the part that stood apart, together they are all of it.
    struct Case {
        const char* name;
        uint8_t second_rim;
        bool kept;
    } cases[] = {
        {"two letters", 0, true},
        // Grain about the level shrinks below a stricter one, pieces and all.
        {"a letter and a bit of grain", 110, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(340, 100);
        px.ring(40, 30);
        px.ring(58, 30, c.second_rim);
        px.fill(61, 33, 10, 18);  // the second's core a pixel wide inside its stroke
        px.fill(62, 34, 8, 16, 255);
        px.fill(56, 40, 2, 4, 100);
        px.fill(76, 28, 40, 28, 100);  // the patch round the next two letters
        for (int i = 0; i < 2; ++i) px.ring(78 + i * 20, 30, 0, 100);
        for (int i = 0; i < 4; ++i) px.ring(150 + i * 20, 30);  // the next word, clear of the scene
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_GE(px.ink_in(78, 30, 36, 24, ink.grey), 2 * ring);  // out of the patch
        EXPECT_EQ(px.ink_in(40, 30, 16, 24, ink.grey) >= ring, c.kept);
    }
}

TEST(TextInk, LettersTouchingFainterScenery) {
    // Four ring letters in a row (rows 30 … 53), ink 0.
    struct Case {
        const char* name;
        uint8_t scenery;  // darkness of what touches the first letter
        bool hanging;     // a blob hanging from the letter's foot, else a pole behind it
        bool kept;
    } cases[] = {
        {"a faint pole behind the letter", 60, false, true},
        {"a pole as dark as the letter", 0, false, false},
        {"a blob as dark as the letter hanging below", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(300, 100);
        if (c.hanging) {
            px.fill(36, 54, 24, 30, c.scenery);  // the first letter's foot stands on it
        } else {
            px.fill(44, 0, 6, 100, c.scenery);  // from top to bottom, through the first letter
        }
        for (int i = 0; i < 4; ++i) px.ring(40 + i * 20, 30);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        const int first = px.ink_in(40, 30, 16, 24, ink.grey);
        if (c.kept) {
            EXPECT_GE(first, ring);
        } else {
            EXPECT_LT(first, ring);
        }
        if (c.hanging) {
            EXPECT_EQ(px.ink_in(36, 60, 24, 24, ink.grey), 0);  // the blob itself stays out
        }
    }
}

TEST(TextInk, ALetterOutOfAFaintShapeKeepsThePlainGroundRoundTheRest) {
    // Five ring letters (rows 30 … 53) on a plain ground; a faint patch (60)
    // of the scene touches the first one from the left and holds a darker
    // ring-shaped bit of grain (10) in the letters' row. Below 36 both stand
    // apart from the patch in the line: the letter, lit on the ground round
    // the rest of it, comes back; the grain, dark all round, does not.
    Canvas px(300, 100);
    px.fill(0, 20, 40, 40, 60);
    px.ring(12, 30, 10, 60);
    for (int i = 0; i < 5; ++i) px.ring(40 + i * 20, 30);
    const TextInk ink = keep_text_ink(px.px, px.w, px.h);
    ASSERT_EQ(ink.lines.size(), 1u);
    EXPECT_GE(px.ink_in(40, 30, 16, 24, ink.grey), 16 * 24 - 8 * 16);
    EXPECT_EQ(px.ink_in(0, 20, 38, 40, ink.grey), 0);
}

// Two words of eight outlined ring letters (rows 40 … 63, each in a lit rim
// 3 wide) on a ground of the given tone.
int outlined_letter_left(int i) { return i < 5 ? 60 + i * 24 : 80 + i * 24; }

Canvas outlined_words(uint8_t ground) {
    Canvas px(400, 100);
    px.fill(0, 0, 400, 100, ground);
    for (int i = 0; i < 8; ++i) {
        px.fill(outlined_letter_left(i) - 3, 37, 22, 30, 255);
        px.ring(outlined_letter_left(i), 40);
    }
    return px;
}

// Each of those eight ring letters kept whole in the ink.
void expect_outlined_letters_whole(const Canvas& px, const TextInk& ink) {
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px.ink_in(outlined_letter_left(i), 40, 16, 24, ink.grey), 16 * 24 - 8 * 16) << i;
}

TEST(TextInk, GrainOutOfTheSceneIsNoLetterOfAnOutlinedLine) {
    // Two words of outlined ring letters (rows 40 … 63, each in a lit rim 3
    // wide) over a scene at 110, one part with it at the first level, and
    // patches of the scene's grain (a checkerboard of 40 and 110) of a
    // letter's size: below 72 they stand apart, dark all round. Beside the
    // letters they come back into a line whose letters, counted by their
    // edges, are not lit round: there the first level had taken in two
    // patches of grain set off from the scene (40 and 160), but most letters
    // are lit round each. In a row of their own beyond the line's end they
    // continue the outlined line, lit round at the first level.
    struct Case {
        const char* name;
        std::vector<int> first_level_grain, grain;  // the patches' left columns
    } cases[] = {
        {"between the words of a line with grain of its own", {30, 276}, {178}},
        {"a row of them beyond the line's end", {}, {300, 320, 340, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px = outlined_words(110);
        auto grain = [&](int x0, uint8_t light) {
            px.fill(x0 - 1, 40, 18, 24, light);
            for (int y = 41; y < 63; ++y)
                for (int x = x0; x < x0 + 16; ++x)
                    if ((x + y) % 2 == 0) px.fill(x, y, 1, 1, 40);
        };
        for (const int x0 : c.first_level_grain) grain(x0, 160);
        for (const int x0 : c.grain) grain(x0, 110);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        expect_outlined_letters_whole(px, ink);
        for (const int x0 : c.grain) EXPECT_EQ(px.ink_in(x0, 40, 16, 24, ink.grey), 0) << x0;
    }
}

TEST(TextInk, SpecksNotLitRoundAreNoMarksOfOutlinedText) {
    // Two words of outlined ring letters (rows 40 … 63, each in a lit rim 3
    // wide) and, at their foot between the words, a speck where a full stop
    // stands, on a patch neither ink nor lit (150). Over a busy scene (110,
    // ink at the first level, showing between the outlines) the speck is the
    // scene's grain, lit at most on the side that faces an outline; in a box
    // (a lit ground, the scene darkened out of the ink) it is a full stop over
    // a light patch showing through, lit on no side, but lit only on the side
    // that faces an outline it is a lit window. A speck in its own outline is
    // a mark either way, and so is one on a ground of about the rim's tone,
    // lit on some sides and not others, its sides' grounds alike.
    struct Case {
        const char* name;
        uint8_t ground, round_speck;
        uint8_t right = 0;  // the patch's tone from column right_from on (0: as the rest)
        int right_from = 0;
        bool kept = false;
    } cases[] = {
        {"grain of a busy scene", 110, 150},
        {"grain lit on the side that faces an outline", 110, 150, 255, 187},
        {"a mark in its outline over a busy scene", 110, 255, 0, 0, true},
        {"a mark over a light patch in a box", 255, 150, 0, 0, true},
        {"a speck in a box lit only on the side that faces an outline", 255, 150, 255, 187},
        {"a mark on a box's ground about the rim's tone", 255, 200, 180, 185, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px = outlined_words(c.ground);
        px.fill(180, 53, 10, 10, c.round_speck);
        if (c.right) px.fill(c.right_from, 53, 190 - c.right_from, 10, c.right);
        px.fill(183, 56, 4, 4);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        expect_outlined_letters_whole(px, ink);
        EXPECT_EQ(px.ink_in(183, 56, 4, 4, ink.grey), c.kept ? 16 : 0);
    }
}

TEST(TextInk, AMarkOfOutlinedTextOverABusySceneHasItsOutlineOnEverySide) {
    // Two words of outlined ring letters (rows 40 … 63, each in a lit rim 3
    // wide) over a scene at 110, ink at the first level only, showing
    // between the outlines. After the first word's last letter stands an
    // apostrophe's shape, one part with the scene at the first level: a
    // window of the scene between two outlines (lit left and right, the
    // scene above and below it), or an apostrophe in its own outline that a
    // faint speck of the scene reaches through it.
    struct Case {
        const char* name;
        bool own_outline;
        bool kept;
    } cases[] = {
        {"a window between two outlines", false, false},
        {"an apostrophe in its outline", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px = outlined_words(110);
        if (c.own_outline) {
            px.fill(173, 37, 10, 15, 255);
            px.fill(177, 36, 1, 4, 100);
        } else {
            px.fill(180, 37, 3, 30, 255);
        }
        px.fill(176, 40, 4, 9);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        expect_outlined_letters_whole(px, ink);
        if (c.kept) EXPECT_GT(px.ink_in(176, 40, 4, 9, ink.grey), 18);
        else EXPECT_EQ(px.ink_in(176, 40, 4, 9, ink.grey), 0);
    }
}

TEST(TextInk, ALetterOfOutlinedTextOverABusySceneHasItsOutlineOnEverySide) {
    // Two words of outlined ring letters (rows 40 … 63, each in a lit rim 3
    // wide) over a scene at 110, ink at the first level only, showing
    // between the outlines. In the word gap stands a stem as dark as the
    // letters, one part with the scene at the first level: a piece of the
    // scene that the outlines of the letters beside it cut off (lit left and
    // right, the scene above and below it), or a letter in its own outline
    // that a faint speck of the scene reaches through, its outline whole or,
    // on its left, a thin one anti-aliased under the rim's tone.
    struct Case {
        const char* name;
        bool own_outline;
        uint8_t left_outline;  // tone of its outline's left column
        bool kept;
    } cases[] = {
        {"a piece of the scene between two outlines", false, 255, false},
        {"a letter in its outline", true, 255, true},
        {"a letter whose thin outline on one side is under the rim's tone", true, 185, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px = outlined_words(110);
        if (c.own_outline) {
            px.fill(179, 37, 14, 30, 255);
            px.fill(179, 37, 3, 30, c.left_outline);
            px.fill(185, 36, 1, 4, 100);
        } else {
            px.fill(175, 37, 7, 30, 255);
            px.fill(190, 37, 7, 30, 255);
        }
        px.fill(182, 40, 8, 24);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        expect_outlined_letters_whole(px, ink);
        if (c.kept) EXPECT_GT(px.ink_in(182, 40, 8, 24, ink.grey), 8 * 20);
        else EXPECT_EQ(px.ink_in(182, 40, 8, 24, ink.grey), 0);
    }
}

TEST(TextInk, RaggedGrainDarkAllRoundIsNoLetterOfALineThatContinuesAnOutlinedOne) {
    // Three outlined ring letters (rows 40 … 63) over a scene at 110, a ring
    // letter one part with the scene (no outline left) and two patches of
    // grain as dark as the letters (a checkerboard of 0 and 110) in a row
    // after them. Below 72 the grain and the letter stand apart and chain
    // into a line that continues the outlined one, too much of it unlit to
    // be lit round itself: the letter, dark all round but made of strokes,
    // comes back; the grain, ragged, does not.
    Canvas px(400, 100);
    px.fill(0, 0, 400, 100, 110);
    for (int i = 0; i < 3; ++i) {
        px.fill(60 + i * 24 - 3, 37, 22, 30, 255);
        px.ring(60 + i * 24, 40);
    }
    px.ring(140, 40, 0, 110);
    for (const int x0 : {164, 188})
        for (int y = 40; y < 64; ++y)
            for (int x = x0; x < x0 + 16; ++x)
                if ((x + y) % 2 == 0) px.fill(x, y, 1, 1, 0);
    const TextInk ink = keep_text_ink(px.px, px.w, px.h);
    const int ring = 16 * 24 - 8 * 16;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(px.ink_in(60 + i * 24, 40, 16, 24, ink.grey), ring) << i;
    EXPECT_GE(px.ink_in(140, 40, 16, 24, ink.grey), ring);
    EXPECT_EQ(px.ink_in(164, 40, 40, 24, ink.grey), 0);
}

TEST(TextInk, OutOfAShapeOfTheSceneOnlyWhatHasTheLinesToneComesBack) {
    // Five ring letters (rows 40 … 63), the last one part at the first level
    // with a patch of the scene at 100 behind the line's end, in which three
    // ring-shaped bits of its grain stand in a row with the letters. Below 72
    // the letter and the bits stand apart: the letter comes back, and bits
    // of the letters' tone (a word that touched the patch) do too; the
    // grain, lighter than the letters, does not.
    struct Case {
        const char* name;
        uint8_t tone;  // of the bits
        bool kept;
    } cases[] = {
        {"grain lighter than the letters", 44, false},
        {"letters of the line's tone", 12, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(320, 100);
        c.fill(134, 30, 130, 44, 100);
        for (int i = 0; i < 5; ++i) c.ring(40 + i * 20, 40);
        for (int i = 0; i < 3; ++i) c.ring(144 + i * 20, 40, k.tone, 100);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_EQ(c.ink_in(120, 40, 16, 24, ink.grey), ring);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.ink_in(144 + i * 20, 40, 16, 24, ink.grey) >= ring, k.kept) << i;
    }
}

TEST(TextInk, ALetterOneWithATallShapeOfTheScene) {
    // Four ring letters (rows 30 … 53); a faint wall (100) two and a half
    // letters tall touches the first or the last. At the first level letter
    // and wall make one part of a letter's shape, too tall for the line;
    // below a stricter level the letter stands apart and comes back, the
    // wall's darker grain (a ring of 40 in it beside the letters, under a
    // window of the wall) does not.
    struct Case {
        const char* name;
        int wall;     // the wall's left column
        int checked;  // the left column of the ring that must come back, or stay out
        bool grain;
        bool kept;
    } cases[] = {
        {"the first letter", 16, 40, false, true},
        {"the last letter", 116, 100, false, true},
        {"grain of the wall beside the first letter", 8, 20, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(300, 100);
        px.fill(c.wall, 10, 24 + (c.grain ? 8 : 0), 60, 100);
        if (c.grain) {
            px.fill(12, 14, 24, 12, 255);  // a window in the wall above the band
            px.ring(20, 30, 40, 100);
        }
        for (int i = 0; i < 4; ++i) px.ring(40 + i * 20, 30);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_GE(px.ink_in(40, 30, 76, 24, ink.grey), 4 * ring);
        if (c.kept) {
            EXPECT_GE(px.ink_in(c.checked, 30, 16, 24, ink.grey), ring);
        } else {
            EXPECT_EQ(px.ink_in(c.checked, 30, 16, 24, ink.grey), 0);
        }
        EXPECT_EQ(px.ink_in(c.wall, 10, 24, 18, ink.grey), 0);  // the wall above the letters stays out
    }
}

TEST(TextInk, AWordOneWithAShapeOfTheSceneComesBackBelowAStricterLevel) {
    // Six ring letters (rows 40 … 63); the third and fourth stand on a faint
    // frame (100) about twice as tall as they, a window in it above them. At
    // the first level letters and frame make one letter-shaped part, of the
    // line but reaching far past its tops, so cleared; below a stricter level
    // the two letters stand apart and continue the line, which the part
    // cleared makes no taller. Lighter, the frame is no ink and nothing joins.
    for (const uint8_t frame : {uint8_t{100}, uint8_t{200}}) {
        SCOPED_TRACE(frame);
        Canvas px(400, 100);
        px.fill(76, 14, 44, 50, frame);
        px.fill(80, 18, 36, 20, 255);
        for (int i = 0; i < 6; ++i) px.ring(40 + i * 20, 40);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_GE(px.ink_in(40, 40, 116, 24, ink.grey), 6 * ring);  // with the pixel of soft edge grown round them
        EXPECT_EQ(px.ink_in(76, 14, 44, 24, ink.grey), 0);          // the frame above the letters stays out
    }
}

// Letters over their drop shadow as a prepared picture shows them: the
// letters' shape moved `d` pixels down and to the right is lit, since the
// shadow darkens the scene it falls on.
Canvas with_shadow(const Canvas& scene, const Canvas& letters, int d, uint8_t lit = 240) {
    Canvas out = scene;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const size_t p = static_cast<size_t>(y) * out.w + x;
            if (letters.px[p] < 128) out.px[p] = letters.px[p];
            else if (x >= d && y >= d && letters.px[p - static_cast<size_t>(d) * out.w - d] < 128) out.px[p] = lit;
        }
    return out;
}

// A 1-2-1 binomial across and then down (sigma about 0.7): the softness of a
// blurred capture.
void blur_binomial(Canvas& px) {
    for (const size_t d : {size_t{1}, static_cast<size_t>(px.w)}) {
        const std::vector<uint8_t> before = px.px;
        for (int y = 1; y + 1 < px.h; ++y)
            for (int x = 1; x + 1 < px.w; ++x) {
                const size_t p = static_cast<size_t>(y) * px.w + x;
                px.px[p] = static_cast<uint8_t>((before[p - d] + 2 * before[p] + before[p + d] + 2) / 4);
            }
    }
}

TEST(TextInk, ShadowedLettersOverSceneryAsLightAsThey) {
    // Four ring letters (rows 30 … 53) of light text over a light scene: in
    // the prepared picture the scene is dark ink round them. Their drop shadow
    // sets them apart, the scenery's grain has none.
    struct Case {
        const char* name;
        uint8_t scene, letters;
        bool wire;      // a wire as dark as the letters from the first letter's top left
        bool shadowed;  // the letters cast a shadow
        bool kept;
    } cases[] = {
        {"off-white shadowed letters", 50, 14, false, true, true},
        {"off-white letters without a shadow (the grain of a scene looks like that)", 50, 14, false, false, false},
        {"a shadowed letter that a wire as dark as it touches", 100, 0, true, true, true},
        {"a letter without a shadow that such a wire touches", 100, 0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(300, 100), letters(300, 100);
        scene.fill(0, 0, 300, 100, c.scene);
        for (int i = 0; i < 4; ++i) letters.ring(40 + i * 20, 30, c.letters);
        if (c.wire)
            for (int i = 0; i < 28; ++i) scene.fill(38 - i, 28 - i, 4, 3, 0);  // up and to the left, off the picture
        Canvas px = c.shadowed ? with_shadow(scene, letters, 3) : with_shadow(scene, letters, 0);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        const int first = px.ink_in(40, 30, 16, 24, ink.grey);
        if (c.kept) {
            EXPECT_GE(first * 10, ring * 9);
            EXPECT_GE(px.ink_in(60, 30, 56, 24, ink.grey) * 10, 3 * ring * 9);
        } else {
            EXPECT_LT(first * 10, ring * 9);
        }
        EXPECT_EQ(px.ink_in(0, 0, 30, 22, ink.grey), 0);  // the wire, or the scene above
    }
}

TEST(TextInk, ShadowedLettersShedTheSceneryTheyTouch) {
    // Four shadowed ring letters 30 apart (rows 30 … 53) of light text over a
    // light scene: they stand apart only below a stricter level, where what is
    // as dark as they are and touches them is one part with them. A wire's
    // stub running into a letter from the left was read as a hyphen or glued
    // the words together; a comma standing in the line is a letter too small
    // for the cut and stays whole.
    struct Case {
        const char* name;
        bool stub, comma;
    } cases[] = {
        {"the letters alone", false, false},
        {"a wire's stub running into the second letter", true, false},
        {"a comma after the last letter", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(300, 100), letters(300, 100);
        scene.fill(0, 0, 300, 100, 50);
        for (int i = 0; i < 4; ++i) letters.ring(40 + i * 30, 30, 14);
        if (c.stub) scene.fill(59, 40, 11, 3, 14);  // from the first letter's shadow to the second letter
        if (c.comma) letters.fill(151, 43, 4, 11, 14);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = 0; i < 4; ++i) EXPECT_GE(px.ink_in(40 + i * 30, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
        EXPECT_EQ(px.ink_in(59, 40, 6, 3, ink.grey), 0);  // the stub, or the scene there
        if (c.comma) {
            EXPECT_EQ(px.ink_in(151, 43, 4, 11, ink.grey), 44);
        }
    }
}

TEST(TextInk, ShadowedLettersOnePartWithGrainAreToldByTheirPixels) {
    // Five shadowed ring letters 30 apart (rows 30 … 53) of light text over a
    // light scene, each one part with a patch of the scene's grain against its
    // left side (every other pixel, as dark as the letters): the grain's many
    // unlit edges outvote the letters' lit rims, but most of the letters'
    // pixels lie over their shadow, and as few as the grain's under it.
    Canvas scene(400, 100), letters(400, 100);
    scene.fill(0, 0, 400, 100, 50);
    for (int i = 0; i < 5; ++i) {
        letters.ring(200 + i * 30, 30, 14);
        for (int y = 30; y < 54; ++y)
            for (int x = 192 + i * 30; x < 200 + i * 30; ++x)
                if ((x + y) % 2 == 0) scene.fill(x, y, 1, 1, 14);
    }
    const Canvas px = with_shadow(scene, letters, 3);
    const TextInk ink = keep_text_ink(px.px, px.w, px.h);
    const int ring = 16 * 24 - 8 * 16;
    for (int i = 0; i < 5; ++i) EXPECT_GE(px.ink_in(200 + i * 30, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
}

TEST(TextInk, ShadowedLettersShedTheLightSceneUpAndLeftOfThem) {
    // Five shadowed «d» (a ring letter, rows 40 … 63, with an ascender from
    // row 24) of light text over a light scene, the third with a square of
    // the scene as light as the letters against its ascender and on its bowl
    // (a lit disc, a bright window): one part with the letter at every
    // level, and inside its box, so the cut keeps it along. The square's
    // pixels meet the letter's shadow only through the letter, farther than
    // a stroke and the shadow's blurred edge; the letters' own pixels meet it
    // across their strokes.
    struct Case {
        const char* name;
        bool square;
    } cases[] = {
        {"the letters alone", false},
        {"a square of the scene glued to the third letter", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, 50);
        for (int i = 0; i < 5; ++i) {
            letters.ring(100 + i * 24, 40, 10);
            letters.fill(112 + i * 24, 24, 4, 16, 10);
        }
        if (c.square) scene.fill(148, 28, 12, 12, 14);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        for (int i = 0; i < 5; ++i) {
            const int x = 100 + i * 24;
            const int own = px.ink_in(x, 40, 16, 24, ink.grey) - px.ink_in(x + 4, 44, 8, 16, ink.grey) +
                            px.ink_in(x + 12, 24, 4, 16, ink.grey);
            EXPECT_GE(own * 10, (16 * 24 - 8 * 16 + 4 * 16) * 9) << i;
        }
        EXPECT_EQ(px.ink_in(148, 28, 6, 6, ink.grey), 0);  // the square's corner farthest from the letter
    }
}

TEST(TextInk, RaggedGrainGluedWhereTheShadowDoesNotGuardGoes) {
    // Five shadowed ring letters (rows 30 … 53) of light text over a scene of
    // middling tone, each with a band of the scene's grain three pixels deep
    // against its top, the third against its left side too (every other
    // pixel ink of a tone drawn at random): the shadow's lit rim parts the
    // letters from the scene after them only, and through the letters the
    // grain lies over their shadow too. A letter's fill is one tone; the
    // grain has hardly two neighbours alike, and past a letter's edge and the
    // pixel beside it, it goes. Letters whose fill is itself ragged (textured
    // type) keep what they have, grain and all.
    struct Case {
        const char* name;
        bool grain, ragged_letters, edge;
    } cases[] = {
        {"grain against the letters' tops and the third one's left side", true, false, false},
        {"the same letters with an anti-aliased edge round them", true, false, true},
        {"letters alone with an anti-aliased edge", false, false, true},
        {"ragged letters with the grain", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, 150);
        uint32_t seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int i = 0; i < 5; ++i) {
            const int x0 = 200 + i * 24;
            letters.ring(x0, 30, 14);
            if (c.ragged_letters)
                for (int y = 30; y < 54; ++y)
                    for (int x = x0; x < x0 + 16; ++x)
                        if (letters.px[static_cast<size_t>(y) * letters.w + x] < 128)
                            letters.fill(x, y, 1, 1, static_cast<uint8_t>(next() % 40));
            if (c.edge) {
                letters.fill(x0 - 1, 30, 1, 24, 70);
                letters.fill(x0, 29, 16, 1, 70);
            }
            if (!c.grain) continue;
            for (int y = 27; y < 54; ++y)
                for (int x = x0 - 3; x < x0 + 16; ++x)
                    if ((y < 30 || (x < x0 && i == 2)) && next() % 2 == 0)
                        scene.fill(x, y, 1, 1, static_cast<uint8_t>(next() % 100));
        }
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        int grain = 0, drawn = 0;
        for (int i = 0; i < 5; ++i) {
            const int x0 = 200 + i * 24;
            EXPECT_GE(px.ink_in(x0, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
            if (c.edge) {
                EXPECT_GE(px.ink_in(x0 - 1, 30, 1, 24, ink.grey), 20) << i;
            }
            // The grain three pixels off the letter: past its edge and a pixel more.
            grain += px.ink_in(x0 - 3, 27, 1, 27, ink.grey) + px.ink_in(x0 - 2, 27, 18, 1, ink.grey);
            drawn += px.ink_in(x0 - 3, 27, 1, 27, px.px) + px.ink_in(x0 - 2, 27, 18, 1, px.px);
        }
        if (c.grain && !c.ragged_letters) {
            EXPECT_LE(grain * 5, drawn);
        }
    }
}

TEST(TextInk, SceneOfAnotherToneGluedWhereTheShadowDoesNotPartItGoes) {
    // Five shadowed ring letters (rows 30 … 53) of one tone over a scene of
    // middling tone. A brighter bit of the scene, of a tone near enough the
    // letters' that every level and the cut along the shadow keep it with
    // them, fills the third letter's counter past its shadow and lies under
    // the fourth letter's foot, left of where the shadow falls. It goes but
    // for the pixel beside the letter. A letter of another tone than the
    // line's (a speaker's name) is measured by its own tone and stays whole.
    struct Case {
        const char* name;
        bool glued, other_tone;
    } cases[] = {
        {"scene of another tone in a counter and under a foot", true, false},
        {"the fifth letter of another tone", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, 150);
        for (int i = 0; i < 5; ++i) letters.ring(200 + i * 24, 30, c.other_tone && i == 4 ? 40 : 14);
        if (c.glued) {
            scene.fill(255, 37, 5, 13, 26);  // the counter (x 252 … 259, rows 34 … 49) past its shadow
            scene.fill(264, 54, 9, 6, 26);   // under the fourth letter's foot and left of it
        }
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = 0; i < 5; ++i) EXPECT_GE(px.ink_in(200 + i * 24, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
        if (c.other_tone) {
            EXPECT_EQ(px.ink_in(296, 30, 16, 24, ink.grey), ring);
        }
        // Farther than a pixel from the letters.
        EXPECT_EQ(px.ink_in(255, 37, 4, 11, ink.grey) + px.ink_in(264, 56, 9, 4, ink.grey), 0);
    }
}

TEST(TextInk, SceneGluedToSoftShadowedLettersGoesOnceTheyAreSharpened) {
    // Five shadowed ring letters (rows 30 … 53) over a scene of middling tone,
    // blurred (a binomial across and down, sigma 0.7), as a softened capture
    // is: the picture is read sharpened, which drives the strokes' cores back
    // to black. Lighter bits of the scene that every level keeps with the
    // letters fill the third letter's counter past its shadow and lie under
    // the fourth letter's foot; sharpened they stay lighter than the letters'
    // cores and go. Without them every letter keeps its soft edges.
    for (const bool glued : {true, false}) {
        SCOPED_TRACE(glued ? "scene in a counter" : "letters alone");
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, 150);
        for (int i = 0; i < 5; ++i) letters.ring(200 + i * 24, 30, 14);
        if (glued) {
            scene.fill(255, 37, 5, 13, 80);
            scene.fill(264, 54, 9, 6, 80);
        }
        Canvas px = with_shadow(scene, letters, 3);
        blur_binomial(px);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = 0; i < 5; ++i) EXPECT_GE(px.ink_in(200 + i * 24, 30, 16, 24, ink.grey), ring) << i;
        EXPECT_EQ(px.ink_in(255, 37, 4, 11, ink.grey) + px.ink_in(264, 56, 9, 4, ink.grey), 0);
    }
}

TEST(TextInk, SoftShadowedLettersAreHandedOnInTheCapturesTones) {
    // Five ring letters (rows 30 … 53) over a grainy scene of middling tone,
    // blurred (a binomial across and down, sigma 0.7): the picture is read
    // sharpened. Shadowed, the engine gets the letters as captured, no kept
    // pixel darker than the picture (sharpened, strokes came out black to
    // the levels' cut and the grain they touch as dark); without a shadow
    // the sharpened ink is handed on, as for any other soft line.
    for (const bool shadowed : {true, false}) {
        SCOPED_TRACE(shadowed ? "shadowed" : "no shadow");
        Canvas scene(400, 100), letters(400, 100);
        for (int y = 0; y < scene.h; ++y)
            for (int x = 0; x < scene.w; ++x) scene.px[static_cast<size_t>(y) * scene.w + x] = (x * 7 + y * 13) % 5 < 2 ? 135 : 160;
        for (int i = 0; i < 5; ++i) letters.ring(200 + i * 24, 30, 14);
        Canvas px = shadowed ? with_shadow(scene, letters, 3) : scene;
        if (!shadowed)
            for (size_t p = 0; p < px.px.size(); ++p)
                if (letters.px[p] < 128) px.px[p] = letters.px[p];
        blur_binomial(px);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = 0; i < 5; ++i) EXPECT_GE(px.ink_in(200 + i * 24, 30, 16, 24, ink.grey), ring) << i;
        size_t kept = 0, darkened = 0;
        for (size_t p = 0; p < px.px.size(); ++p) {
            kept += ink.grey[p] < 255;
            darkened += ink.grey[p] < px.px[p];
        }
        if (shadowed)
            EXPECT_EQ(darkened, 0u);
        else
            EXPECT_GT(darkened * 2, kept);
    }
}

TEST(TextInk, SceneryWithoutAShadowOfItsOwnIsClearedFromShadowedText) {
    // Five shadowed ring letters (rows 30 … 53) of light text over a scene of
    // middling tone, beside lit windows as dark as they are: a row of rings
    // apart is a line of its own, a solid square against a letter one part
    // with it, but neither lies over a shadow, as every piece of the text
    // does (a comma too). Over a dark scene, lit all round, a window says
    // nothing and stays. Rows of windows above and below the line as well
    // are most of the ink kept, and outvote the letters' shadow unless the
    // letters' own box votes.
    struct Case {
        const char* name;
        uint8_t scene;
        bool row, touching, comma, cleared, rows_round = false;
    } cases[] = {
        {"a row of windows apart from the line", 150, true, false, false, true},
        {"a window against the first letter", 150, false, true, false, true},
        {"a comma after the last letter, and a window", 150, false, true, true, true},
        {"a window against the first letter over a dark scene", 230, false, true, false, false},
        {"rows of windows round the line, more ink than its letters", 150, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, c.scene);
        for (int i = 0; i < 5; ++i) letters.ring(200 + i * 20, 30, 14);
        if (c.row)
            for (int i = 0; i < 4; ++i) scene.ring(20 + i * 20, 30, 14, c.scene);
        if (c.rows_round)
            for (const int y : {2, 70})
                for (int i = 0; i < 8; ++i) scene.ring(20 + i * 20, y, 14, c.scene);
        if (c.touching) scene.fill(186, 36, 14, 12, 14);
        if (c.comma) letters.fill(301, 43, 4, 11, 14);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = 0; i < 5; ++i) EXPECT_GE(px.ink_in(200 + i * 20, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
        const int windows = px.ink_in(20, 30, 80, 24, ink.grey) + px.ink_in(186, 36, 14, 12, ink.grey) +
                            px.ink_in(20, 2, 160, 24, ink.grey) + px.ink_in(20, 70, 160, 24, ink.grey);
        // Against a letter the columns whose shadow would fall under the
        // letter say nothing either way.
        if (c.cleared) {
            EXPECT_LT(windows * 2, 14 * 12);
        } else {
            EXPECT_EQ(windows, 14 * 12);
        }
        if (c.comma) {
            EXPECT_EQ(px.ink_in(301, 43, 4, 11, ink.grey), 44);
        }
    }
}

TEST(TextInk, AStrokeRunningTheShadowsWayKeepsWhatStandsAboveIt) {
    // A bold k among four shadowed ring letters (rows 30 … 53, the k's stem
    // from row 18) over a scene of middling tone, its shadow two pixels off:
    // from the stem above the leg the shadow's steps run down the leg, which
    // goes the shadow's way, and are still in the ink after four. Such pixels
    // say nothing of a shadow; the stem stays whole, as a window against a
    // letter, whose steps end on the unlit scene, goes.
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "a window against the first ring" : "the letters alone");
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, 150);
        for (int i = 0; i < 4; ++i) letters.ring(200 + i * 20, 30, 14);
        const int k = 290;
        letters.fill(k, 18, 6, 36, 14);
        for (int i = 0; i < 12; ++i) {
            letters.fill(k + 6 + i, 42 + i, 7, 1, 14);  // the leg, down and to the right
            letters.fill(k + 6 + i, 41 - i, 7, 1, 14);  // the arm, up and to the right
        }
        if (window) scene.fill(186, 36, 14, 12, 14);
        const Canvas px = with_shadow(scene, letters, 2);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        EXPECT_EQ(px.ink_in(k, 18, 6, 36, ink.grey), 6 * 36);
        for (int i = 0; i < 4; ++i) EXPECT_GE(px.ink_in(200 + i * 20, 30, 16, 24, ink.grey) * 10, (16 * 24 - 8 * 16) * 9) << i;
        if (window) {
            EXPECT_LT(px.ink_in(186, 36, 14, 12, ink.grey) * 2, 14 * 12);
        }
    }
}

TEST(TextInk, AShadowIsToldByTheLettersLitOnSomeSide) {
    // Four shadowed ring letters (rows 30 … 53) of off-white text over a light
    // scene stand apart only below the strictest level. There the grain of a
    // dark patch, dark all round, chains into their line in a row before them:
    // it says nothing of a shadow and may not hide the letters'. Nor may the
    // unlit edges of wires a letter is one part with (the line's first and
    // last letters of five, each with six wires running off it). And letters
    // set closer than their shadow's offset light the side before the next
    // one: then the feet and tops tell it (the shadow falls below the
    // letters, the line above lies farther off than a neighbour). Grain
    // lit only before it lies past a lit patch, as the scene past a letter's
    // shadow does: lit after on no edge, it says nothing of a shadow either.
    struct Case {
        const char* name;
        int grain;  // grain rings in a row before the letters, lit on no side
        int grain_after;  // grain rings in a row after them, each past a lit patch
        bool wires;
        int offset, count;
    } cases[] = {
        {"the letters alone", 0, 0, false, 3, 4},
        {"grain of a dark patch in a row before them", 8, 0, false, 3, 4},
        {"grain past lit patches in a row after them", 0, 6, false, 3, 4},
        {"the first and last letters one part with wires", 0, 0, true, 3, 5},
        {"a shadow farther off than the letters' gaps", 0, 0, false, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(500, 100), letters(500, 100);
        scene.fill(0, 0, 500, 100, 50);
        for (int i = 0; i < c.grain; ++i) scene.ring(20 + i * 20, 30, 14, 50);
        for (int i = 0; i < c.grain_after; ++i) {
            scene.fill(296 + i * 24, 30, 4, 24, 240);
            scene.ring(300 + i * 24, 30, 14, 50);
        }
        if (c.wires)
            for (int y = 31; y < 54; y += 4) scene.fill(140, y, 60, 2, 14), scene.fill(296, y, 60, 2, 14);
        for (int i = 0; i < c.count; ++i) letters.ring(200 + i * 20, 30, 14);
        const Canvas px = with_shadow(scene, letters, c.offset);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        const int first = c.wires ? 1 : 0, inner = c.wires ? c.count - 2 : c.count;  // letters without wires
        EXPECT_GE(px.ink_in(200 + first * 20, 30, inner * 20 - 4, 24, ink.grey) * 10, inner * ring * 9);
        if (!c.wires) {
            EXPECT_EQ(px.ink_in(0, 0, 190, 100, ink.grey), 0);  // the grain
        }
        if (c.grain_after) {
            EXPECT_EQ(px.ink_in(290, 0, 210, 100, ink.grey), 0);
        }
    }
}

TEST(TextInk, AShadowedLineMostlyOnePartWithTheGroundAtTheFirstLevel) {
    // Six shadowed ring letters 30 apart (rows 30 … 53) over a ground as light
    // as the first level lets ink be (the prepared picture's 100): there all
    // but the two on a dark patch of the scene are one part with it. Below
    // the second level the six stand apart, the first one part with a pole
    // of the scene under it, which makes the line found there taller than the
    // two letters' line: they are a piece of it, not another line, and the
    // five letters clear of the pole are kept. Without the shadow the line
    // found there is the grain's as much as text's, and what was kept stays.
    struct Case {
        const char* name;
        bool shadowed;
        int kept;  // of the five letters clear of the pole
    } cases[] = {
        {"shadowed letters", true, 5},
        {"letters without a shadow", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(400, 100), letters(400, 100);
        scene.fill(0, 0, 400, 100, 100);
        scene.fill(152, 22, 70, 40, 200);  // under the fifth and sixth letters
        for (int i = 0; i < 6; ++i) letters.ring(40 + i * 30, 30);
        letters.fill(46, 54, 4, 26);  // the pole under the first letter
        const Canvas px = c.shadowed ? with_shadow(scene, letters, 3) : with_shadow(scene, letters, 0);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        int kept = 0;
        for (int i = 1; i < 6; ++i) kept += px.ink_in(40 + i * 30, 30, 16, 24, ink.grey) * 10 >= ring * 9;
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(px.ink_in(0, 0, 400, 22, ink.grey), 0);  // the ground above the line
    }
}

TEST(TextInk, AShadowedCapitalCutFromASceneAboveIt) {
    // A capital 36 high and three ring letters (feet at row 54) cast a shadow
    // on a light scene; a dark shape of it, as dark as the letters, spreads
    // up and to the left of the capital and meets its top corner. The cut
    // along the shadow takes the capital with a pixel or two of the shape,
    // which reach the top of the band it searches.
    Canvas scene(400, 100), letters(400, 100);
    scene.fill(0, 0, 400, 100, 100);
    scene.fill(0, 0, 240, 18, 0);
    letters.fill(240, 18, 16, 36);
    letters.fill(244, 22, 8, 28, 255);
    for (int i = 0; i < 3; ++i) letters.ring(260 + i * 20, 30);
    const Canvas px = with_shadow(scene, letters, 3);
    const TextInk ink = keep_text_ink(px.px, px.w, px.h);
    ASSERT_EQ(ink.lines.size(), 1u);
    EXPECT_GE(px.ink_in(240, 18, 16, 36, ink.grey) * 10, (16 * 36 - 8 * 28) * 9);
    EXPECT_EQ(px.ink_in(0, 0, 230, 18, ink.grey), 0);
}

TEST(TextInk, AShadowedLineOnePartWithTheSceneAtEveryLevelIsFoundByItsShadow) {
    // Two lines of six shadowed ring letters (rows 20 … 43 and 70 … 93); the
    // lower one stands on a patch of the scene nearly as bright as the text
    // (the prepared picture's 20), one part with it at every level, so it is
    // found as no line. Its shadow's lit rims after the strokes still stand
    // in a row under the upper line: the band the cut along the shadow
    // searches. Without a shadow the letters are the patch's as much as
    // text, and lit shapes in a row with no letters over them leave nothing
    // of the letters' tone to take.
    enum class Lower { shadowed, unshadowed, lit_shapes_alone };
    for (const Lower lower : {Lower::shadowed, Lower::unshadowed, Lower::lit_shapes_alone}) {
        SCOPED_TRACE(static_cast<int>(lower));
        Canvas scene(400, 130), upper(400, 130), below(400, 130);
        scene.fill(0, 0, 400, 130, 150);
        scene.fill(20, 60, 240, 45, 20);
        for (int i = 0; i < 6; ++i) {
            upper.ring(40 + i * 30, 20);
            below.ring(40 + i * 30, 70);
        }
        Canvas px = with_shadow(scene, upper, 3);
        if (lower == Lower::shadowed) {
            Canvas both = upper;
            for (int i = 0; i < 6; ++i) both.ring(40 + i * 30, 70);
            px = with_shadow(scene, both, 3);
        } else if (lower == Lower::unshadowed) {
            for (int i = 0; i < 6; ++i) px.ring(40 + i * 30, 70, 0, 20);
        } else {
            const Canvas lit = with_shadow(scene, below, 3);
            for (size_t p = 0; p < px.px.size(); ++p)
                if (lit.px[p] == 240) px.px[p] = 240;
        }
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        int upper_kept = 0, lower_kept = 0;
        for (int i = 0; i < 6; ++i) {
            upper_kept += px.ink_in(40 + i * 30, 20, 16, 24, ink.grey) * 10 >= ring * 9;
            lower_kept += px.ink_in(40 + i * 30, 70, 16, 24, ink.grey) * 10 >= ring * 9;
        }
        EXPECT_EQ(upper_kept, 6);
        EXPECT_EQ(lower_kept, lower == Lower::shadowed ? 6 : 0);
        EXPECT_EQ(px.ink_in(20, 60, 18, 45, ink.grey), 0);  // the patch left of the letters
        EXPECT_EQ(px.ink_in(20, 98, 240, 7, ink.grey), 0);  // and under their shadow
        if (lower != Lower::shadowed) {
            EXPECT_EQ(px.ink_in(20, 60, 240, 45, ink.grey), 0);
        }
    }
}

TEST(TextInk, ALineFoundByItsShadowKeepsItsTallLetters) {
    // Six small ring letters 16 × 24 and three tall ones 16 × 34 (feet at row
    // 88) cast a shadow on a patch of the scene nearly as dark as they are; a
    // row of the patch's darker grain (specks 12 × 17, rows 46 … 62) stands
    // over the small letters, beside the tall ones' tops. Below the strictest
    // level the grain and the letters make one line, whose height and band
    // are the grain's; the letters' band is found by their shadow's rims, and
    // the tall letters are cut along the shadow with the rest, as they are
    // without the grain.
    for (const bool grain : {true, false}) {
        SCOPED_TRACE(grain ? "grain over the small letters" : "no grain");
        Canvas scene(520, 130), letters(520, 130);
        scene.fill(0, 0, 520, 130, 150);
        scene.fill(10, 20, 500, 100, 50);
        auto tall = [](int i) { return i % 3 == 1; };
        auto top = [&](int i) { return tall(i) ? 54 : 64; };
        for (int i = 0; i < 9; ++i) {
            letters.fill(40 + i * 36, top(i), 16, 88 - top(i));
            letters.fill(44 + i * 36, top(i) + 4, 8, 80 - top(i), 255);
        }
        if (grain)
            for (int x = 24; x + 12 <= 370; x += 16) {
                bool beside_tall = false;
                for (int i = 1; i < 9; i += 3) beside_tall |= x + 13 > 40 + i * 36 && x < 57 + i * 36;
                if (beside_tall) continue;
                scene.fill(x, 46, 12, 17, 10);
                scene.fill(x + 3, 50, 6, 9, 50);
            }
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            const int h = 88 - top(i);
            EXPECT_GE(px.ink_in(40 + i * 36, top(i), 16, h, ink.grey) * 10, (16 * h - 8 * (h - 8)) * 9);
        }
        EXPECT_EQ(px.ink_in(10, 20, 500, 20, ink.grey), 0);  // the patch above the grain
    }
}

TEST(TextInk, TheCutAlongAShadowTakesInkOfTheLettersToneOnly) {
    // Shadowed ring letters (rows 30 … 53) of off-white text, three on a plain
    // ground and four before them on a light patch of the scene, which the
    // prepared picture shows as ink lighter than the letters. The patch is one
    // part with the four down to the second level, where they are cut from it
    // along the line's shadow; the cut's rays run from the patch up and to
    // the left of each stroke through the stroke into its shadow. Patches as
    // light as these stay scene: taken along, they were a band up and to the
    // left of every letter, read as a second letter set off it («SUNG' OX»
    // for «JUNO: OK»). The soft edge grown back is a column, not the band.
    // Nor does a patch nearer the letters' tone than two thirds of the way to
    // the level come along: the cut's bar lies halfway to the scene it cuts.
    struct Case {
        const char* name;
        uint8_t patch;
    } cases[] = {
        {"a patch 56 (the letters 14, the second level 72)", 56},
        {"a patch 62, still in the darker half", 62},
        {"a patch 40, within two thirds of the way to the level", 40},
        {"a patch 34, a third of the way", 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(320, 100), letters(320, 100);
        scene.fill(0, 0, 320, 100, 150);
        scene.fill(0, 0, 200, 100, c.patch);
        for (int i = 0; i < 4; ++i) letters.ring(40 + i * 20, 30, 14);
        for (int i = 0; i < 3; ++i) letters.ring(220 + i * 20, 30, 14);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = 0; i < 4; ++i) {
            const int x = 40 + i * 20;
            EXPECT_GE(px.ink_in(x, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
            EXPECT_EQ(px.ink_in(x - 3, 27, 2, 27, ink.grey) + px.ink_in(x - 3, 27, 19, 2, ink.grey), 0) << i;
        }
    }
}

// Six shadowed ring letters 24 apart (rows 30 … 53) over `scene`, their ink
// kept as one line, each ring with nine tenths of its pixels.
struct KeptRings {
    Canvas px;
    TextInk ink;
};
KeptRings kept_shadowed_rings(const Canvas& scene) {
    Canvas letters(300, 100);
    for (int i = 0; i < 6; ++i) letters.ring(40 + i * 24, 30);
    Canvas px = with_shadow(scene, letters, 3);
    TextInk ink = keep_text_ink(px.px, px.w, px.h);
    EXPECT_EQ(ink.lines.size(), 1u);
    const int ring = 16 * 24 - 8 * 16;
    for (int i = 0; i < 6; ++i) EXPECT_GE(px.ink_in(40 + i * 24, 30, 16, 24, ink.grey) * 10, ring * 9) << i;
    return {std::move(px), std::move(ink)};
}

TEST(TextInk, NoSoftEdgeGrownIntoTheSceneTheCutLeft) {
    // Six shadowed ring letters 24 apart (rows 30 … 53) on a light scene, the
    // first two on a black disc of it: they are one part with it at every
    // level and come back cut along their shadow, with the column or two of
    // the disc up and to the left of their strokes that the cut takes along.
    // No soft edge is grown into the disc beyond that (a rim of it round the
    // letters was read as other letters: «gm» for «am»).
    Canvas scene(300, 100);
    scene.fill(0, 0, 300, 100, 100);
    scene.fill(20, 15, 66, 50, 0);
    const auto [px, ink] = kept_shadowed_rings(scene);
    // Three columns and more left of the first letter, and the three before
    // the second (after the first one's shadow): a corner's pixels at most,
    // not a column of the disc.
    EXPECT_LT(px.ink_in(20, 30, 18, 24, ink.grey) * 2, 24);
    EXPECT_LT(px.ink_in(58, 30, 3, 24, ink.grey) * 2, 24);
}

TEST(TextInk, TheCutAlongAShadowLeavesTheGrainOfADarkSceneUnderFlatLetters) {
    // Six shadowed ring letters 24 apart (rows 30 … 53) of one tone on a
    // light scene, the first two on a disc of grain as dark as they are
    // (0 … 30, as a busy scene's dark shapes come out of the preparation):
    // one part with it at every level, they come back cut along their shadow.
    // Letters of one colour are that tone: the grain's darker pixels are no
    // more the letters' than its lighter ones, and taken along they stood as
    // a ragged rim up and to the left of every stroke (a t read f). A
    // quarter of the way to the level kept 88 pixels of it here.
    Canvas scene(300, 100);
    scene.fill(0, 0, 300, 100, 100);
    uint32_t seed = 12345;
    for (int y = 15; y < 65; ++y)
        for (int x = 20; x < 86; ++x) {
            seed = seed * 1103515245u + 12345u;
            scene.fill(x, y, 1, 1, static_cast<uint8_t>((seed >> 16) % 31));
        }
    const auto [px, ink] = kept_shadowed_rings(scene);
    // The grain left of the first letter, above both and before the second.
    EXPECT_LE(px.ink_in(20, 20, 20, 34, ink.grey) + px.ink_in(40, 20, 40, 10, ink.grey) +
                  px.ink_in(56, 30, 8, 24, ink.grey),
              40);
}

TEST(TextInk, ShadowedLettersOneWithAShapeTheFirstLevelSetAside) {
    // Shadowed ring letters 24 apart (rows 60 … 83) on a light scene, and
    // a shape of it as dark as they are that some of them are one part with
    // at every level: a lit wall 90 high with a window in its upper half (a
    // letter's share of ink, far too tall for the line), or a patch on a
    // letter's top left that stands a word gap before the line (letter-sized,
    // in no line). Cut along the shadow as a shapeless part is, the letters
    // come back; without letters on it the wall stays out.
    struct Case {
        const char* name;
        bool wall;
        int first;  // the first of the line's rings, 40 on the wall, 60 for the patch
        int from;   // the first ring of six that is drawn
    } cases[] = {
        {"letters on a tall wall", true, 40, 0},
        {"the wall alone", true, 40, 2},
        {"a letter one with a patch, a word gap before the line", false, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(300, 120), letters(300, 120);
        scene.fill(0, 0, 300, 120, 150);
        if (c.wall) {
            scene.fill(30, 10, 54, 90, 10);
            scene.fill(37, 15, 40, 40, 150);
        } else {
            scene.fill(48, 50, 16, 12, 10);
        }
        auto ring_at = [&](int i) { return c.wall || i == 0 ? c.first + i * 24 : c.first + 48 + i * 24; };
        for (int i = c.from; i < 6; ++i) letters.ring(ring_at(i), 60);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = c.from; i < 6; ++i) EXPECT_GE(px.ink_in(ring_at(i), 60, 16, 24, ink.grey) * 10, ring * 9) << i;
        if (c.wall) {
            EXPECT_EQ(px.ink_in(30, 90, 54, 10, ink.grey), 0);  // the wall below the letters
        } else {
            EXPECT_EQ(px.ink_in(48, 50, 10, 8, ink.grey), 0);  // the patch away from the letter
        }
        if (c.from > 0) {
            EXPECT_EQ(px.ink_in(30, 55, 54, 35, ink.grey), 0);
        }
    }
}

TEST(TextInk, MarksOfShadowedTextCastAShadowToo) {
    // A square dot over the second of four shadowed ring letters (rows 30 … 53)
    // on a light scene: an i's dot casts its shadow with the letters, a lit
    // window of the scene behind them does not.
    for (const bool shadowed : {true, false}) {
        SCOPED_TRACE(shadowed ? "a dot with its shadow" : "a lit window");
        Canvas scene(300, 100), letters(300, 100);
        scene.fill(0, 0, 300, 100, 100);
        for (int i = 0; i < 4; ++i) letters.ring(40 + i * 20, 30, 0);
        (shadowed ? letters : scene).fill(66, 22, 5, 5);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(px.ink_in(66, 22, 5, 5, ink.grey), shadowed ? 25 : 0);
    }
}

TEST(TextInk, StopsAndApostrophesOfShadowedTextComeBackWithTheirShadow) {
    // Six shadowed ring letters (rows 60 … 83) and a mark after the third: a
    // full stop 4 × 4 at their foot touching a patch of the scene lighter
    // than the letters (one part with it at the first level, apart below a
    // stricter one), or an apostrophe 3 × 9 on a wall of the scene as dark
    // as the letters (a window in its upper half), one part with the third
    // and fourth letters at every level: cut along the shadow. A mark casts
    // the line's shadow; a dot or a stroke of the scene there does not, and
    // stays out. Nor does a shadowed dot right before the next letter: a
    // stop has a word gap after it, a piece cut off a letter's foot none.
    struct Case {
        const char* name;
        bool stop, shadowed;
        int mark_x = 114;
        bool kept = shadowed;
    } cases[] = {
        {"a stop touching a lighter patch", true, true},
        {"a dot of the scene there", true, false},
        {"a shadowed dot close before the next letter", true, true, 119, false},
        {"an apostrophe on a dark wall", false, true},
        {"a stroke of the scene there", false, false},
    };
    const int xs[] = {40, 64, 94, 124, 148, 172};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(300, 120), letters(300, 120);
        scene.fill(0, 0, 300, 120, 150);
        if (c.stop) {
            scene.fill(112, 70, 10, 10, 100);
        } else {
            scene.fill(88, 10, 56, 90, 10);
            scene.fill(95, 15, 42, 40, 150);
        }
        for (const int x : xs) letters.ring(x, 60);
        const int mark_y = c.stop ? 80 : 60, mark_w = c.stop ? 4 : 3, mark_h = c.stop ? 4 : 9;
        (c.shadowed ? letters : scene).fill(c.mark_x, mark_y, mark_w, mark_h);
        const Canvas px = with_shadow(scene, letters, 3);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_FALSE(ink.lines.empty());
        const int ring = 16 * 24 - 8 * 16;
        for (const int x : xs) EXPECT_GE(px.ink_in(x, 60, 16, 24, ink.grey) * 10, ring * 9) << x;
        EXPECT_EQ(px.ink_in(c.mark_x, mark_y, mark_w, mark_h, ink.grey), c.kept ? mark_w * mark_h : 0);
    }
}

TEST(TextInk, TheDotOfAnIOverItsStemStaysWithShadowedText) {
    // Shadowed ring letters (rows 30 … 53) on a scene of middling tone with an
    // i among them: a stem 4 wide from the small letters' height (row 38) and
    // its dot 4 × 4 two rows above it. Over a busy scene the dot touches a
    // patch lighter than the letters (one part with it at the first level,
    // apart below a stricter one), or small type's blurred shadow lights
    // hardly any of the dot's edges: either way the i was read as an l or a t.
    // A speck over an l (its stem as tall as the line) is no dot.
    struct Case {
        const char* name;
        bool patch, faint, tall;
    } cases[] = {
        {"the dot alone", false, false, false},
        {"the dot touching a patch of the scene lighter than the letters", true, false, false},
        {"the dot's shadow too faint to light its edges", false, true, false},
        {"a speck over an l touching such a patch", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas scene(300, 100), letters(300, 100);
        scene.fill(0, 0, 300, 100, 150);
        letters.ring(40, 30, 0);
        letters.ring(60, 30, 0);
        letters.fill(80, c.tall ? 30 : 38, 4, c.tall ? 24 : 16);
        const int dot_y = c.tall ? 24 : 32;
        letters.fill(80, dot_y, 4, 4);
        letters.ring(90, 30, 0);
        letters.ring(110, 30, 0);
        if (c.patch) scene.fill(77, 12, 10, 22, 100);
        Canvas px = with_shadow(scene, letters, 3);
        if (c.faint) {  // only the shadow's core stays lit, below the dot's foot
            px.fill(84, 35, 3, 1, 150);
            px.fill(83, 36, 4, 1, 150);
        }
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        EXPECT_EQ(px.ink_in(80, dot_y, 4, 4, ink.grey), c.tall ? 0 : 16);
        EXPECT_EQ(px.ink_in(77, 12, 10, 12, ink.grey), 0);  // the patch above the dot
    }
}

TEST(TextInk, LinesThatStandApartOnlyBelowAStricterLevel) {
    struct Case {
        const char* name;
        bool first_line;  // a line of letters on the plain ground above, found at the first level
    } cases[] = {
        // Eight letters on a scene found at no level: below 72 the last three
        // are one part with a patch of it, below 36 they stand apart too.
        {"the whole line, after a part of it", false},
        // The letters of a second line nearer the first than their height.
        {"a line close under one found before", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas px(300, 110);
        const int top = c.first_line ? 60 : 30;
        px.fill(0, c.first_line ? 56 : 0, 300, c.first_line ? 54 : 110, 100);
        px.fill(138, top - 2, 62, 28, 60);  // the patch round the last three letters
        for (int i = 0; i < 8; ++i) px.ring(40 + i * 20, top, 5, i < 5 ? 100 : 60);
        if (c.first_line)
            for (int i = 0; i < 5; ++i) px.ring(40 + i * 20, 28);
        const TextInk ink = keep_text_ink(px.px, px.w, px.h);
        const int ring = 16 * 24 - 8 * 16;
        EXPECT_GE(px.ink_in(40, top, 176, 24, ink.grey), 8 * ring);
        if (c.first_line) {
            EXPECT_GE(px.ink_in(40, 28, 96, 24, ink.grey), 5 * ring);
        }
        EXPECT_EQ(px.ink_in(0, top + 30, 300, 110 - top - 30, ink.grey), 0);  // the scene below stays out
    }
}

TEST(TextInk, AWireAsDarkAsTheLettersAcrossThemIsTakenOff) {
    // Two words of ring letters 24 high (rows 40 … 63; five at 80 … 176, three
    // at 200 … 256, 4 apart) and a wire 2 thick as dark as they are running
    // across them from the picture's left edge: one part with the letters at
    // every level. Taken off where it runs alone, it leaves the letters.
    struct Case {
        const char* name;
        int y0, y1;               // the wire's rows at the picture's left and right edges
        int end = 400;            // where it ends
        bool first_is_t = false;  // the first letter a T, its bar above the wire
    } cases[] = {
        {"across their middles", 50, 50},
        {"along their tops", 40, 40},
        {"slanted", 44, 60},
        {"ending within the second word", 52, 52, 230},
        {"through a T below its bar", 50, 50, 400, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(400, 100);
        auto left = [](int i) { return i < 5 ? 80 + i * 20 : 100 + i * 20; };
        for (int i = 0; i < 8; ++i) c.ring(left(i), 40);
        if (k.first_is_t) {
            c.fill(80, 40, 16, 24, 255);
            c.fill(80, 40, 16, 4);  // the bar
            c.fill(86, 40, 4, 24);  // the stem
        }
        for (int x = 0; x < k.end; ++x) c.fill(x, k.y0 + (k.y1 - k.y0) * x / 400, 1, 2);
        const TextInk ink = keep_text_ink(c.px, c.w, c.h);
        ASSERT_EQ(ink.lines.size(), 1u);
        const int ring = 16 * 24 - 8 * 16;
        for (int i = k.first_is_t ? 1 : 0; i < 8; ++i) EXPECT_GE(c.ink_in(left(i), 40, 16, 24, ink.grey), ring) << i;
        for (int i = 0; i < 7; ++i)  // the gaps after the letters, and between the words
            EXPECT_EQ(c.ink_in(left(i) + 16, 0, left(i + 1) - left(i) - 16, 100, ink.grey), 0) << i;
        if (k.first_is_t) {
            EXPECT_EQ(c.ink_in(80, 40, 16, 4, ink.grey), 16 * 4);
        }
        EXPECT_EQ(c.ink_in(0, 0, 80, 100, ink.grey), 0);  // the wire before the letters and after them
        EXPECT_EQ(c.ink_in(256, 0, 144, 100, ink.grey), 0);
    }
}

namespace openmp_probe {
std::atomic<int> calls{0};
std::atomic<int> team{0};
std::mutex sections_lock;
std::vector<unsigned> sections;

int team_size() {
    using Ask = int (*)();
    static const auto ask = reinterpret_cast<Ask>(::dlsym(RTLD_DEFAULT, "omp_get_num_threads"));
    return ask ? ask() : 1;
}
void region(void*) {
    calls++;
    team = team_size();
}
void sectioned(void*) {
    for (unsigned i = GOMP_sections_next(); i != 0; i = GOMP_sections_next()) {
        std::lock_guard lock(sections_lock);
        sections.push_back(i);
    }
    GOMP_sections_end_nowait();
}
}  // namespace openmp_probe

// Outside a recognition the entry points must reach the runtime and run as it
// runs them: any other OpenMP code in the process depends on it.
TEST(TesseractEngineOpenMp, RegionsOutsideARecognitionRunOnTheRuntimesTeam) {
    GOMP_parallel(openmp_probe::region, nullptr, 3, 0);
    EXPECT_GE(openmp_probe::team.load(), 1);
    EXPECT_EQ(openmp_probe::calls.load(), openmp_probe::team.load());  // once on each thread of the team

    GOMP_parallel_sections(openmp_probe::sectioned, nullptr, 2, 5, 0);
    std::sort(openmp_probe::sections.begin(), openmp_probe::sections.end());
    EXPECT_EQ(openmp_probe::sections, (std::vector<unsigned>{1, 2, 3, 4, 5}));  // each section once
}


// A function's own definition in the library, behind the program's.
void* library_own(const char* name) {
    void* f = quorin::library_definition<void*>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// The program's network index functions stand before Tesseract's own: on every
// map and position, each answers as the library's answers on the same index
// (which also holds the layout to the one the library reads).
TEST(TesseractNetworkIndex, AnswersAsTheLibrarysOwn) {
    using tesseract::FlexDimensions;
    using tesseract::StrideMap;
    using Index = StrideMap::Index;
    ASSERT_TRUE(network_steps_inline()) << tesseract::TessBaseAPI::Version();
    const auto own = library_own;
    const auto max_index = reinterpret_cast<int (*)(const Index*, FlexDimensions)>(
        own("_ZNK9tesseract9StrideMap5Index13MaxIndexOfDimENS_14FlexDimensionsE"));
    const auto is_valid = reinterpret_cast<bool (*)(const Index*)>(own("_ZNK9tesseract9StrideMap5Index7IsValidEv"));
    const auto is_last = reinterpret_cast<bool (*)(const Index*, FlexDimensions)>(
        own("_ZNK9tesseract9StrideMap5Index6IsLastENS_14FlexDimensionsE"));
    const auto set_t = reinterpret_cast<void (*)(Index*)>(own("_ZN9tesseract9StrideMap5Index15SetTFromIndicesEv"));
    const auto add_offset = reinterpret_cast<bool (*)(Index*, int, FlexDimensions)>(
        own("_ZN9tesseract9StrideMap5Index9AddOffsetEiNS_14FlexDimensionsE"));
    const auto increment = reinterpret_cast<bool (*)(Index*)>(own("_ZN9tesseract9StrideMap5Index9IncrementEv"));
    const auto decrement = reinterpret_cast<bool (*)(Index*)>(own("_ZN9tesseract9StrideMap5Index9DecrementEv"));
    const auto init_last = reinterpret_cast<void (*)(Index*, int)>(own("_ZN9tesseract9StrideMap5Index17InitToLastOfBatchEi"));
    ASSERT_TRUE(max_index && is_valid && is_last && set_t && add_offset && increment && decrement && init_last);

    struct Map {
        const char* name;
        std::array<int, 3> shape;
        std::vector<int> heights, widths;
    };
    const std::vector<Map> maps = {
        {"one picture, no sizes of its own", {1, 4, 5}, {}, {}},
        {"pictures shorter and narrower than the map", {3, 6, 8}, {6, 3, 5}, {8, 2, 7}},
        {"sizes past the map's", {2, 4, 4}, {9, 1}, {4, 9}},
        {"fewer sizes than pictures", {3, 5, 5}, {2}, {}},
    };
    auto same = [](const Index& a, const Index& b) {
        return a.t_ == b.t_ && a.indices_[0] == b.indices_[0] && a.indices_[1] == b.indices_[1] &&
               a.indices_[2] == b.indices_[2];
    };
    auto show = [](const Index& i) {
        return "t " + std::to_string(i.t_) + " at " + std::to_string(i.indices_[0]) + "," + std::to_string(i.indices_[1]) +
               "," + std::to_string(i.indices_[2]);
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.name);
        StrideMap map{};
        for (int d = 0; d < 3; ++d) map.shape_[d] = m.shape[static_cast<size_t>(d)];
        map.t_increments_[2] = 1;
        map.t_increments_[1] = map.shape_[2];
        map.t_increments_[0] = map.shape_[1] * map.shape_[2];
        map.heights_ = m.heights;
        map.widths_ = m.widths;
        for (int b = -1; b <= m.shape[0]; ++b)
            for (int y = -2; y <= m.shape[1] + 1; ++y)
                for (int x = -2; x <= m.shape[2] + 1; ++x) {
                    const Index at{&map, 7, {b, y, x}};
                    SCOPED_TRACE(show(at));
                    EXPECT_EQ(at.IsValid(), is_valid(&at));
                    for (int d = 0; d < 3; ++d) {
                        const auto dim = static_cast<FlexDimensions>(d);
                        EXPECT_EQ(at.MaxIndexOfDim(dim), max_index(&at, dim)) << d;
                        EXPECT_EQ(at.IsLast(dim), is_last(&at, dim)) << d;
                        for (int offset = -2; offset <= 2; ++offset) {
                            Index ours = at, theirs = at;
                            EXPECT_EQ(ours.AddOffset(offset, dim), add_offset(&theirs, offset, dim)) << d << " " << offset;
                            EXPECT_TRUE(same(ours, theirs)) << d << " " << offset << ": " << show(ours) << " / " << show(theirs);
                        }
                    }
                    Index ours = at, theirs = at;
                    ours.SetTFromIndices();
                    set_t(&theirs);
                    EXPECT_TRUE(same(ours, theirs)) << show(ours) << " / " << show(theirs);
                }
        // Every position forward from the first and back from the last.
        Index ours{&map, 0, {0, 0, 0}}, theirs = ours;
        int steps = 0;
        for (bool more = true; more && steps < 1000; ++steps) {
            more = ours.Increment();
            ASSERT_EQ(more, increment(&theirs)) << steps;
            ASSERT_TRUE(same(ours, theirs)) << steps << ": " << show(ours) << " / " << show(theirs);
        }
        EXPECT_GT(steps, m.shape[2]);
        for (int b = 0; b < m.shape[0]; ++b) {
            ours.InitToLastOfBatch(b);
            init_last(&theirs, b);
            ASSERT_TRUE(same(ours, theirs)) << b << ": " << show(ours) << " / " << show(theirs);
        }
        steps = 0;
        for (bool more = true; more && steps < 1000; ++steps) {
            more = ours.Decrement();
            ASSERT_EQ(more, decrement(&theirs)) << steps;
            ASSERT_TRUE(same(ours, theirs)) << steps << ": " << show(ours) << " / " << show(theirs);
        }
        EXPECT_GT(steps, m.shape[2]);
    }
}


// The network's steps over its values answer as the library's own: the 8-bit
// rounding at every edge (halves, the clip at ±127, values past the 32-bit
// range and none at all), the copies of either kind, the tanh and the
// pooling's maximum with the line it came from, at lengths either side of
// the vectors' widths.
TEST(TesseractNetworkSteps, AnswerAsTheLibrarysOwn) {
    using tesseract::NetworkIO;
    const auto own = library_own;
    const auto write_part = reinterpret_cast<void (*)(NetworkIO*, int, int, int, const float*)>(
        own("_ZN9tesseract9NetworkIO17WriteTimeStepPartEiiiPKf"));
    const auto copy_general = reinterpret_cast<void (*)(NetworkIO*, int, int, int, const NetworkIO&, int, int)>(
        own("_ZN9tesseract9NetworkIO19CopyTimeStepGeneralEiiiRKS0_ii"));
    const auto maxpool = reinterpret_cast<void (*)(NetworkIO*, int, const NetworkIO&, int, int*)>(
        own("_ZN9tesseract9NetworkIO15MaxpoolTimeStepEiRKS0_iPi"));
    // The arrays' own virtual tables: the library asks them for a row's start.
    const auto* int_table = static_cast<const char*>(own("_ZTVN9tesseract16GENERIC_2D_ARRAYIaEE"));
    const auto* float_table = static_cast<const char*>(own("_ZTVN9tesseract16GENERIC_2D_ARRAYIfEE"));
    ASSERT_TRUE(write_part && copy_general && maxpool && int_table && float_table);

    struct Buffers {
        std::vector<int8_t> ints;
        std::vector<float> floats;
        NetworkIO io{};
        Buffers(int rows, int width, bool int_mode, const char* int_table, const char* float_table)
            : ints(static_cast<size_t>(rows * width)), floats(static_cast<size_t>(rows * width)) {
            io.i_ = {int_table + 16, ints.data(), 0, rows, width, rows * width};
            io.f_ = {float_table + 16, floats.data(), 0, rows, width, rows * width};
            io.int_mode_ = int_mode;
        }
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, 0.5f / 127, -0.5f / 127, 1.5f / 127, -1.5f / 127, 126.5f / 127,
                                 -126.5f / 127, 1.0f, -1.0f, 1.004f, -1.004f, 3.0f, -3.0f, 1e10f, -1e10f, inf, -inf,
                                 nan, 0.25f, -0.75f, 0.999f};
    for (int k = 0; k < 60; ++k) values.push_back(std::sin(static_cast<float>(k) * 0.7f) * 1.1f);
    for (const int n : {1, 7, 16, 17, 32, 40, 63, static_cast<int>(values.size())}) {
        for (const bool int_mode : {true, false}) {
            SCOPED_TRACE(std::to_string(n) + (int_mode ? " in 8 bits" : " as floats"));
            const int width = static_cast<int>(values.size()) + 3;
            Buffers ours(3, width, int_mode, int_table, float_table), theirs(3, width, int_mode, int_table, float_table);
            ours.io.WriteTimeStepPart(2, 3, n, values.data());
            write_part(&theirs.io, 2, 3, n, values.data());
            EXPECT_EQ(ours.ints, theirs.ints);
            EXPECT_EQ(0, std::memcmp(ours.floats.data(), theirs.floats.data(), ours.floats.size() * sizeof(float)));

            Buffers copy_ours(2, width, int_mode, int_table, float_table), copy_theirs(2, width, int_mode, int_table,
                                                                                        float_table);
            copy_ours.io.CopyTimeStepGeneral(1, 2, n, ours.io, 2, 1);
            copy_general(&copy_theirs.io, 1, 2, n, theirs.io, 2, 1);
            EXPECT_EQ(copy_ours.ints, copy_theirs.ints);
            EXPECT_EQ(0, std::memcmp(copy_ours.floats.data(), copy_theirs.floats.data(),
                                     copy_ours.floats.size() * sizeof(float)));
        }
    }
    // The first layer's tanh, eight at a time where the processor can: at the
    // table's steps and between them, at its end, and past the range its
    // conversion holds (where the library's answer is its own).
    const auto forward_step = reinterpret_cast<void (*)(tesseract::FullyConnected*, int, float*)>(
        own("_ZN9tesseract14FullyConnected15ForwardTimeStepEiPf"));
    ASSERT_TRUE(forward_step);
    std::vector<float> tanh_in = {0.0f, -0.0f, 1.0f / 256, -1.0f / 256, 0.5f / 256, 1.3f, -1.3f, 15.99f, -15.99f,
                                  15.9961f, -15.9961f, 16.0f, 40.0f, -40.0f};
    for (int k = 0; k < 70; ++k) tanh_in.push_back(std::sin(static_cast<float>(k) * 1.3f) * 4.0f);
    std::vector<float> beyond = tanh_in;
    for (const float far : {16777216.0f, -16777216.0f, 16777232.0f, 1e8f, -1e12f, inf, -inf, nan})
        beyond.insert(beyond.begin() + 11, far);
    for (const std::vector<float>* in : {&tanh_in, &beyond})
        for (const int n : {1, 5, 8, 16, 19, static_cast<int>(in->size())}) {
            SCOPED_TRACE("tanh of " + std::to_string(n) + (in == &beyond ? " with values past the range" : ""));
            tesseract::FullyConnected layer{};
            layer.network_.type_ = 19;  // NT_TANH
            layer.network_.ni_ = 9;
            layer.network_.no_ = n;
            std::vector<float> ours(in->begin(), in->begin() + n), theirs = ours;
            layer.ForwardTimeStep(0, ours.data());
            forward_step(&layer, 0, theirs.data());
            EXPECT_EQ(0, std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)));
        }
    for (const int width : {5, 16, 20, 48}) {
        for (const bool int_mode : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (int_mode ? " in 8 bits" : " as floats"));
            Buffers src(4, width, int_mode, int_table, float_table);
            for (size_t k = 0; k < src.ints.size(); ++k) {
                src.ints[k] = static_cast<int8_t>((k * 37 + 11) % 255 - 127);
                src.floats[k] = static_cast<float>(src.ints[k]) / 8;
            }
            Buffers ours(1, width, int_mode, int_table, float_table), theirs(1, width, int_mode, int_table, float_table);
            std::vector<int> ours_line(static_cast<size_t>(width), -1), theirs_line(static_cast<size_t>(width), -1);
            for (int t = 0; t < 4; ++t) {
                ours.io.MaxpoolTimeStep(0, src.io, t, ours_line.data());
                maxpool(&theirs.io, 0, src.io, t, theirs_line.data());
                ASSERT_EQ(ours.ints, theirs.ints) << t;
                ASSERT_EQ(ours.floats, theirs.floats) << t;
                ASSERT_EQ(ours_line, theirs_line) << t;
            }
        }
    }
}


// The product of an 8-bit weight matrix with a time step's values answers as
// the library's own to the bit, on the weights it shapes itself: every group
// of outputs it splits them into (64, 32, 16, 8, and fewer rounded up), inputs
// off and on its fours and past a register, the weights and inputs at ±127
// and 0 and −128, and as many outputs written (no more).
TEST(TesseractNetworkSteps, TheWeightProductAnswersAsTheLibrarysOwn) {
    ASSERT_TRUE(network_steps_inline()) << tesseract::TessBaseAPI::Version();
    using tesseract::WeightMatrix;
    const auto theirs_product = reinterpret_cast<void (*)(const WeightMatrix*, const int8_t*, float*)>(
        library_own("_ZNK9tesseract12WeightMatrix15MatrixDotVectorEPKaPf"));
    const auto* int_table = static_cast<const char*>(library_own("_ZTVN9tesseract16GENERIC_2D_ARRAYIaEE"));
    const auto* chosen = static_cast<void* const*>(::dlsym(RTLD_DEFAULT, "_ZN9tesseract13IntSimdMatrix13intSimdMatrixE"));
    using Shape = void (*)(const void*, const tesseract::Array2DLayout<int8_t>&, std::vector<int8_t>&, int32_t&);
    const auto shape = reinterpret_cast<Shape>(
        ::dlsym(RTLD_DEFAULT, "_ZNK9tesseract13IntSimdMatrix4InitERKNS_16GENERIC_2D_ARRAYIaEERSt6vectorIaSaIaEERi"));
    ASSERT_TRUE(theirs_product && int_table && chosen && *chosen && shape);

    struct Case {
        int outputs, inputs;
    };
    const std::vector<Case> cases = {{16, 9},  {1, 1},   {8, 4},   {9, 3},   {17, 5},   {40, 31},  {64, 33},
                                     {72, 96}, {111, 193}, {200, 12}, {256, 289}, {16, 128}};
    for (const Case c : cases)
        for (const bool extremes : {false, true}) {
            SCOPED_TRACE(std::to_string(c.outputs) + " outputs of " + std::to_string(c.inputs) + " inputs" +
                         (extremes ? " at the extremes" : ""));
            std::vector<int8_t> weights(static_cast<size_t>(c.outputs * (c.inputs + 1)));
            for (size_t k = 0; k < weights.size(); ++k) {
                const int extreme[] = {127, -127, 0, -128};
                weights[k] = static_cast<int8_t>(extremes ? extreme[(k * 7 + k / 5) % 4] : (k * 89 + 31) % 255 - 127);
            }
            WeightMatrix matrix{};
            matrix.wi_ = {int_table + 16, weights.data(), 0, c.outputs, c.inputs + 1, static_cast<int>(weights.size())};
            matrix.int_mode_ = true;
            int32_t rounded_outputs = 0;
            shape(*chosen, matrix.wi_, matrix.shaped_w_, rounded_outputs);
            ASSERT_GE(rounded_outputs, c.outputs);
            for (int k = 0; k < rounded_outputs; ++k)
                matrix.scales_.push_back(0.0007f * static_cast<float>(k % 13 + 1) / 127.0f);
            // The library reads its inputs a register at a time.
            std::vector<int8_t> inputs(static_cast<size_t>(c.inputs + 64), 0);
            for (int k = 0; k < c.inputs; ++k) {
                const int extreme[] = {-127, 127, -128, 0, 127};
                inputs[static_cast<size_t>(k)] =
                    static_cast<int8_t>(extremes ? extreme[k % 5] : (k * 41 + 3) % 255 - 127);
            }
            const float unwritten = -12345.0f;
            std::vector<float> ours(static_cast<size_t>(rounded_outputs + 16), unwritten), theirs = ours;
            matrix.MatrixDotVector(inputs.data(), ours.data());
            theirs_product(&matrix, inputs.data(), theirs.data());
            EXPECT_EQ(0, std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)));
            EXPECT_EQ(ours[static_cast<size_t>(rounded_outputs)], unwritten);
            EXPECT_NE(ours[0], unwritten);
        }
}


// A layer's input over a map of pictures (the map's shape, and the pictures'
// own heights and widths where they are shorter), in 8 bits or floats, its
// values drawn by `value` of each one's place.
struct PicturesMap {
    const char* name;
    std::array<int, 3> shape;
    std::vector<int> heights, widths;
};
struct LayerInput {
    std::vector<int8_t> ints;
    std::vector<float> floats;
    tesseract::NetworkIO io{};
    LayerInput(const PicturesMap& m, int features, bool int_mode, int8_t (*value)(size_t)) {
        tesseract::StrideMap& map = io.stride_map_;
        for (int d = 0; d < 3; ++d) map.shape_[d] = m.shape[static_cast<size_t>(d)];
        map.t_increments_[2] = 1;
        map.t_increments_[1] = map.shape_[2];
        map.t_increments_[0] = map.shape_[1] * map.shape_[2];
        map.heights_ = m.heights;
        map.widths_ = m.widths;
        const int steps = map.shape_[0] * map.t_increments_[0];
        ints.resize(static_cast<size_t>(steps * features));
        floats.resize(ints.size());
        for (size_t k = 0; k < ints.size(); ++k) {
            ints[k] = value(k);
            floats[k] = static_cast<float>(ints[k]) / 16;
        }
        io.i_ = {array_table("a"), ints.data(), 0, steps, features, steps * features};
        io.f_ = {array_table("f"), floats.data(), 0, steps, features, steps * features};
        io.int_mode_ = int_mode;
    }
    // The virtual table of the library's 2-D array of that element («a»: 8 bits, «f», «i»).
    static const void* array_table(const char* element) {
        return static_cast<const char*>(library_own(("_ZTVN9tesseract16GENERIC_2D_ARRAYI" + std::string(element) + "EE").c_str())) + 16;
    }
};

// The library's own forward step of a layer, by its name.
template <typename Layer>
auto library_forward(const char* name) {
    using Forward = void (*)(Layer*, bool, const tesseract::NetworkIO&, const tesseract::TransposedArray*,
                             tesseract::NetworkScratch*, tesseract::NetworkIO*);
    return reinterpret_cast<Forward>(library_own(name));
}

// A layer's output as the network's scratch hands it over: empty arrays.
struct LayerOutput {
    tesseract::NetworkIO io{};
    LayerOutput() {
        io.i_.vtable_ = LayerInput::array_table("a");
        io.f_.vtable_ = LayerInput::array_table("f");
    }
    ~LayerOutput() {
        delete[] io.i_.array_;
        delete[] io.f_.array_;
    }
    std::vector<int8_t> ints() const { return {io.i_.array_, io.i_.array_ + io.i_.size_allocated_}; }
    std::vector<float> floats() const { return {io.f_.array_, io.f_.array_ + io.f_.size_allocated_}; }
};

// The LSTM gates' functions answer as the library's own, value for value:
// at the tables' steps and between them, either side of 0, at the tables'
// end and past it, and past the range the conversion holds (infinities and
// none among them), at lengths either side of the eight taken at a time.
TEST(TesseractNetworkSteps, TheGatesFunctionsAnswerAsTheLibrarysOwn) {
    const auto tanh = reinterpret_cast<float (*)(float)>(library_own("_ZN9tesseract4TanhEf"));
    const auto logistic = reinterpret_cast<float (*)(float)>(library_own("_ZN9tesseract8LogisticEf"));
    ASSERT_TRUE(tanh && logistic);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {0.0f, -0.0f, 1.0f / 256, -1.0f / 256, 0.5f / 256, -0.5f / 256, 1.3f, -1.3f,
                                 15.99f, -15.99f, 15.9961f, -15.9961f, 16.0f, -16.0f, 40.0f, -40.0f, 99.9f, -100.0f};
    for (int k = 0; k < 90; ++k) values.push_back(std::sin(static_cast<float>(k) * 1.7f) * 9.0f);
    std::vector<float> beyond = values;
    for (const float far : {16777216.0f, -16777216.0f, 1e8f, -1e12f, inf, -inf, nan})
        beyond.insert(beyond.begin() + 13, far);
    for (const bool is_logistic : {true, false})
        for (const std::vector<float>* in : {&values, &beyond})
            for (const int n : {1, 7, 8, 9, 16, 21, static_cast<int>(in->size())}) {
                SCOPED_TRACE(std::string(is_logistic ? "logistic" : "tanh") + " of " + std::to_string(n) +
                             (in == &beyond ? " with values past the range" : ""));
                std::vector<float> ours(in->begin(), in->begin() + n), theirs = ours;
                network_table_function(is_logistic, ours.data(), n);
                for (float& v : theirs) v = is_logistic ? logistic(v) : tanh(v);
                EXPECT_EQ(0, std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)));
            }
}

// Three readings of «go home now»; the second and third read from a picture
// a pixel bolder and thinner, their boxes a pixel or two off.
TEST(TesseractWords, AWordTwoOtherReadingsReadAlikeOutvotesTheFirst) {
    auto at = [](const char* t, int left, int right) { return TesseractWord{t, left, 0, right, 20, 0, 80.0f}; };
    const std::vector<TesseractWord> first = {at("go", 0, 20), at("hame", 30, 70), at("now", 80, 110)};
    struct Case {
        const char* name;
        std::vector<TesseractWord> second, third;
        std::vector<std::string> voted;
    };
    const std::vector<Case> cases = {
        {"both others read it alike",
         {at("go", 1, 21), at("home", 31, 71), at("now", 80, 110)},
         {at("go", 0, 19), at("home", 29, 70), at("now", 79, 111)},
         {"go", "home", "now"}},
        {"one other alone reads it otherwise",
         {at("go", 1, 21), at("home", 31, 71), at("now", 80, 110)},
         {at("go", 0, 19), at("hame", 29, 70), at("now", 79, 111)},
         {"go", "hame", "now"}},
        {"the others read it two ways",
         {at("go", 1, 21), at("home", 31, 71), at("now", 80, 110)},
         {at("go", 0, 19), at("hone", 29, 70), at("now", 79, 111)},
         {"go", "hame", "now"}},
        {"one other parts it",
         {at("go", 1, 21), at("home", 31, 71), at("now", 80, 110)},
         {at("go", 0, 19), at("ho", 29, 48), at("me", 51, 70), at("now", 79, 111)},
         {"go", "hame", "now"}},
        {"one other joins it to the next",
         {at("go", 1, 21), at("home", 31, 71), at("now", 80, 110)},
         {at("go", 0, 19), at("homenow", 29, 111)},
         {"go", "hame", "now"}},
        {"the others read it further along",
         {at("go", 1, 21), at("home", 45, 85)},
         {at("go", 0, 19), at("home", 46, 84)},
         {"go", "hame", "now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TesseractWord> reading = first;
        take_outvoted_words(reading, c.second, c.third);
        std::vector<std::string> voted;
        for (const TesseractWord& w : reading) voted.push_back(w.text);
        EXPECT_EQ(voted, c.voted);
    }
    // The outvoted word takes the others' box and letters, and keeps its line.
    std::vector<TesseractWord> reading = {at("hame", 30, 70)};
    reading[0].line = 2;
    TesseractWord home = at("home", 31, 71);
    home.chars = {{31, 41}, {41, 51}, {51, 61}, {61, 71}};
    take_outvoted_words(reading, {home}, {at("home", 29, 70)});
    EXPECT_EQ(reading[0].left, 31);
    EXPECT_EQ(reading[0].chars.size(), 4u);
    EXPECT_EQ(reading[0].line, 2u);
}

// «go hame now» read again at twice its size where the bolder and thinner
// voters split over a word: that reading and one voter alike outvote it, two
// readings against one.
TEST(TesseractWords, AWordOneVoterAndTheEnlargedReadingReadAlikeOutvotesTheFirst) {
    auto at = [](const char* t, int left, int right, float confidence = 80.0f) {
        return TesseractWord{t, left, 0, right, 20, 0, confidence};
    };
    const std::vector<TesseractWord> first = {at("go", 0, 20), at("hame", 30, 70), at("now", 80, 110)};
    const std::vector<TesseractWord> home = {at("go", 1, 21), at("home", 31, 71), at("now", 80, 110)};
    const std::vector<TesseractWord> hone = {at("go", 0, 19), at("hone", 29, 70), at("now", 79, 111)};
    const std::vector<TesseractWord> hame = {at("go", 0, 19), at("hame", 29, 70), at("now", 79, 111)};
    const std::vector<TesseractWord> enlarged_home = {at("go", 0, 20), at("home", 30, 70), at("now", 80, 110)};
    struct Case {
        const char* name;
        std::vector<TesseractWord> second, third, enlarged;
        bool split;
        std::vector<std::string> voted;
    };
    const std::vector<Case> cases = {
        {"the enlarged reads as the bolder", home, hone, enlarged_home, true, {"go", "home", "now"}},
        {"the enlarged reads as the thinner", hone, home, enlarged_home, true, {"go", "home", "now"}},
        {"one voter lost it", {at("go", 1, 21), at("now", 80, 110)}, home, enlarged_home, true, {"go", "home", "now"}},
        {"the other voter reads as the first: two against two", home, hame, enlarged_home, true,
         {"go", "hame", "now"}},
        {"the enlarged reads as the first", home, hone,
         {at("go", 0, 20), at("hame", 30, 70), at("now", 80, 110)}, true, {"go", "hame", "now"}},
        {"the enlarged reads it a third way", home, hone,
         {at("go", 0, 20), at("hume", 30, 70), at("now", 80, 110)}, true, {"go", "hame", "now"}},
        {"the enlarged parts it", home, hone,
         {at("go", 0, 20), at("ho", 30, 48), at("me", 51, 70), at("now", 80, 110)}, true, {"go", "hame", "now"}},
        {"the voters agree with the first", hame, hame, enlarged_home, false, {"go", "hame", "now"}},
        {"the voters agree otherwise: the vote's own", home, home, enlarged_home, false, {"go", "hame", "now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voters_split(first, c.second, c.third), c.split);
        std::vector<TesseractWord> reading = first;
        take_words_outvoted_at_another_scale(reading, c.second, c.third, c.enlarged);
        std::vector<std::string> voted;
        for (const TesseractWord& w : reading) voted.push_back(w.text);
        EXPECT_EQ(voted, c.voted);
    }
    // The surer of the two alike takes the place, with its box; the line stays.
    std::vector<TesseractWord> reading = {at("hame", 30, 70)};
    reading[0].line = 2;
    take_words_outvoted_at_another_scale(reading, {at("home", 31, 71, 60.0f)}, {at("hone", 29, 70)},
                                         {at("home", 32, 69, 90.0f)});
    EXPECT_EQ(reading[0].text, "home");
    EXPECT_EQ(reading[0].left, 32);
    EXPECT_EQ(reading[0].confidence, 90.0f);
    EXPECT_EQ(reading[0].line, 2u);
}

// Three readings of «after the», the first less sure of «the» than its voters;
// the vote's choice between passes goes by these figures.
TEST(TesseractWords, AWordThreeReadingsReadAlikeIsAsSureAsItsSurestReading) {
    auto at = [](const char* t, int left, int right, float confidence) {
        return TesseractWord{t, left, 0, right, 20, 0, confidence};
    };
    const std::vector<TesseractWord> first = {at("after", 0, 50, 87.0f), at("the", 60, 90, 86.0f)};
    const DictionaryCheck english = [](std::string_view w) { return w == "after" || w == "the"; };
    struct Case {
        const char* name;
        std::vector<TesseractWord> second, third;
        std::vector<float> sure;
    };
    const std::vector<Case> cases = {
        {"both others read it alike, surer",
         {at("after", 1, 51, 80.0f), at("the", 61, 91, 89.0f)},
         {at("after", 0, 49, 70.0f), at("the", 59, 90, 92.0f)},
         {87.0f, 92.0f}},
        {"one other reads it otherwise",
         {at("after", 1, 51, 80.0f), at("the", 61, 91, 89.0f)},
         {at("after", 0, 49, 70.0f), at("he", 65, 90, 95.0f)},
         {87.0f, 86.0f}},
        {"one other parts it",
         {at("after", 1, 51, 80.0f), at("the", 61, 91, 89.0f)},
         {at("after", 0, 49, 70.0f), at("t", 59, 66, 95.0f), at("he", 68, 90, 95.0f)},
         {87.0f, 86.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TesseractWord> reading = first;
        as_sure_as_its_voters(reading, c.second, c.third, english);
        std::vector<float> sure;
        for (const TesseractWord& w : reading) sure.push_back(w.confidence);
        EXPECT_EQ(sure, c.sure);
    }
    // A lost space read alike thrice keeps the engine's doubt where the
    // dictionary lacks the word, marks at its ends aside.
    std::vector<TesseractWord> reading = {at("Putthe", 0, 60, 41.0f), at("right!", 70, 120, 90.0f)};
    const DictionaryCheck holds = [](std::string_view w) { return w == "right"; };
    as_sure_as_its_voters(reading, {at("Putthe", 1, 61, 92.0f), at("right!", 71, 121, 96.0f)},
                          {at("Putthe", 0, 59, 50.0f), at("right!", 69, 120, 95.0f)}, holds);
    EXPECT_EQ(reading[0].confidence, 41.0f);
    EXPECT_EQ(reading[1].confidence, 96.0f);
}

// A page read with the program's walk of the LSTM layers is read as with the
// library's own: every symbol's text, box and confidence, on pictures of one
// and two lines over flat and busy scenes and dark text on a light ground.
TEST(TesseractNetworkSteps, APageReadsAsWithTheLibrarysLstmWalk) {
    ASSERT_TRUE(network_steps_inline()) << tesseract::TessBaseAPI::Version();
    tesseract::TessBaseAPI api;
    std::vector<std::string> names = {"debug_file"}, values = {"/dev/null"};
    ASSERT_EQ(api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false), 0);
    auto read = [&api](Pix* page) {
        api.SetImage(page);
        api.SetSourceResolution(70);
        EXPECT_EQ(api.Recognize(nullptr), 0);
        std::vector<std::string> symbols;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b);
                char figures[96];
                std::snprintf(figures, sizeof figures, " %d,%d,%d,%d %.9g %.9g", l, t, r, b,
                              it->Confidence(tesseract::RIL_SYMBOL), it->Confidence(tesseract::RIL_WORD));
                symbols.push_back((text ? text.get() : "") + std::string(figures));
            } while (it->Next(tesseract::RIL_SYMBOL));
        api.Clear();
        return symbols;
    };
    for (const std::string name : {"subtitle_two_lines.png", "subtitle_busy.png", "ui_dark.png"}) {
        SCOPED_TRACE(name);
        const RgbaImage picture = fixture(name);
        Pix* page = pixCreate(picture.width(), picture.height(), 8);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const uint8_t* px = picture.data() + (static_cast<size_t>(y) * picture.width() + x) * 4;
                pixSetPixel(page, x, y, (px[0] + px[1] + px[2]) / 3);
            }
        const std::vector<std::string> ours = read(page);
        set_network_lstm_steps(false);
        const std::vector<std::string> theirs = read(page);
        set_network_lstm_steps(true);
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, theirs);
        pixDestroy(&page);
    }
}


// The convolution's gathering of the pixels round each pixel answers as the
// library's own: the same values, and the same random fill drawn in the same
// order where a neighbour lies outside its picture (the generator left as the
// library leaves it), on pictures of one pixel, of the network's height, and
// shorter and narrower than the map, in both kinds of value, with one feature
// and more, over squares and wider or taller windows.
TEST(TesseractNetworkSteps, TheConvolutionAnswersAsTheLibrarysOwn) {
    ASSERT_TRUE(network_steps_inline()) << tesseract::TessBaseAPI::Version();
    const auto forward = library_forward<tesseract::Convolve>(
        "_ZN9tesseract8Convolve7ForwardEbRKNS_9NetworkIOEPKNS_15TransposedArrayEPNS_14NetworkScratchEPS1_");
    ASSERT_TRUE(forward);
    const std::vector<PicturesMap> maps = {
        {"a pixel", {1, 1, 1}, {}, {}},
        {"a line of the network's height", {1, 36, 21}, {}, {}},
        {"pictures shorter and narrower than the map", {3, 6, 8}, {6, 3, 5}, {8, 2, 7}},
        {"pictures a pixel high and a pixel wide", {2, 4, 5}, {1, 4}, {5, 1}},
    };
    struct Window {
        int features, half_x, half_y;
    };
    // The state of Tesseract's random generator, as it keeps it.
    struct Generator {
        alignas(16) std::array<unsigned char, 64> bytes{};
        explicit Generator(uint64_t seed) { std::memcpy(bytes.data(), &seed, sizeof seed); }
        tesseract::TRand* get() { return reinterpret_cast<tesseract::TRand*>(bytes.data()); }
    };
    for (const PicturesMap& m : maps)
        for (const Window window : {Window{1, 1, 1}, Window{2, 1, 1}, Window{1, 2, 1}, Window{3, 0, 2}})
            for (const bool int_mode : {true, false}) {
                SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(window.features) + " features, half " +
                             std::to_string(window.half_x) + "×" + std::to_string(window.half_y) +
                             (int_mode ? ", 8 bits" : ", floats"));
                const LayerInput input(m, window.features, int_mode,
                                       [](size_t k) { return static_cast<int8_t>((k * 53 + 7) % 255 - 127); });
                tesseract::Convolve layer{};
                layer.network_.type_ = 2;  // NT_CONVOLVE
                layer.network_.ni_ = window.features;
                layer.network_.no_ = window.features * (2 * window.half_x + 1) * (2 * window.half_y + 1);
                layer.half_x_ = window.half_x;
                layer.half_y_ = window.half_y;
                Generator ours_random(12345), theirs_random(12345);
                LayerOutput ours, theirs;
                layer.network_.randomizer_ = ours_random.get();
                layer.Forward(false, input.io, nullptr, nullptr, &ours.io);
                layer.network_.randomizer_ = theirs_random.get();
                forward(&layer, false, input.io, nullptr, nullptr, &theirs.io);
                ASSERT_EQ(ours.io.int_mode_, theirs.io.int_mode_);
                EXPECT_EQ(ours.ints(), theirs.ints());
                EXPECT_EQ(ours.floats().size(), theirs.floats().size());
                EXPECT_EQ(0, std::memcmp(ours.floats().data(), theirs.floats().data(),
                                         std::min(ours.floats().size(), theirs.floats().size()) * sizeof(float)));
                EXPECT_EQ(ours_random.bytes, theirs_random.bytes);
            }
}


// The pooling answers as the library's own: the same maxima, the time step
// each came from (the first of equal values), the input's map kept, on the
// same pictures as the convolution, pooled by squares and by rows and columns
// alone, in both kinds of value, with ties among the values.
TEST(TesseractNetworkSteps, ThePoolingAnswersAsTheLibrarysOwn) {
    ASSERT_TRUE(network_steps_inline()) << tesseract::TessBaseAPI::Version();
    const auto forward = library_forward<tesseract::Maxpool>(
        "_ZN9tesseract7Maxpool7ForwardEbRKNS_9NetworkIOEPKNS_15TransposedArrayEPNS_14NetworkScratchEPS1_");
    ASSERT_TRUE(forward);
    const std::vector<PicturesMap> maps = {
        {"a pixel", {1, 1, 1}, {}, {}},
        {"a line of the network's height", {1, 36, 22}, {}, {}},
        {"pictures shorter and narrower than the map", {3, 7, 8}, {7, 3, 5}, {8, 4, 7}},
    };
    // A layer as the network holds it before its first line: its arrays empty.
    struct Layer {
        tesseract::Maxpool pool{};
        LayerOutput out;
        Layer(int features, int x_scale, int y_scale) {
            pool.network_.type_ = 3;  // NT_MAXPOOL
            pool.network_.ni_ = pool.network_.no_ = features;
            pool.x_scale_ = x_scale;
            pool.y_scale_ = y_scale;
            pool.maxes_.vtable_ = LayerInput::array_table("i");
        }
        ~Layer() { delete[] pool.maxes_.array_; }
        // The maxima's time steps at the output's positions (the rest of
        // the array is never written, by the library either).
        std::vector<int> maxes() const {
            std::vector<int> v;
            tesseract::StrideMap::Index at{&out.io.stride_map_, 0, {0, 0, 0}};
            do {
                const int* row = pool.maxes_.row(at.t_);
                v.insert(v.end(), row, row + pool.maxes_.dim2_);
            } while (at.Increment());
            return v;
        }
    };
    for (const PicturesMap& m : maps)
        for (const std::array<int, 2> scale : {std::array<int, 2>{3, 3}, {2, 1}, {1, 2}})
            for (const int features : {1, 16, 19})
                for (const bool int_mode : {true, false}) {
                    SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(features) + " features, by " +
                                 std::to_string(scale[0]) + "×" + std::to_string(scale[1]) +
                                 (int_mode ? ", 8 bits" : ", floats"));
                    if (m.shape[1] < scale[1] || m.shape[2] < scale[0]) continue;  // pooled to nothing
                    // Three values: many ties.
                    const LayerInput input(m, features, int_mode, [](size_t k) {
                        return static_cast<int8_t>((k * 2654435761u >> 7) % 3 * 60 - 60);
                    });
                    Layer ours(features, scale[0], scale[1]), theirs(features, scale[0], scale[1]);
                    ours.pool.Forward(false, input.io, nullptr, nullptr, &ours.out.io);
                    forward(&theirs.pool, false, input.io, nullptr, nullptr, &theirs.out.io);
                    EXPECT_EQ(ours.out.ints(), theirs.out.ints());
                    EXPECT_EQ(ours.out.floats(), theirs.out.floats());
                    EXPECT_EQ(ours.maxes(), theirs.maxes());
                    EXPECT_EQ(ours.pool.maxes_.dim2_, theirs.pool.maxes_.dim2_);
                    EXPECT_EQ(ours.pool.back_map_.heights_, m.heights);
                    EXPECT_EQ(ours.pool.back_map_.widths_, theirs.pool.back_map_.widths_);
                    EXPECT_EQ(0, std::memcmp(ours.pool.back_map_.shape_, theirs.pool.back_map_.shape_,
                                             sizeof ours.pool.back_map_.shape_));
                    // A second line through the same layer reuses its arrays.
                    ours.pool.Forward(false, input.io, nullptr, nullptr, &ours.out.io);
                    forward(&theirs.pool, false, input.io, nullptr, nullptr, &theirs.out.io);
                    EXPECT_EQ(ours.maxes(), theirs.maxes());
                }
}


// Leptonica's scan for a binary picture's first ink from each side, as the
// program answers it, against the library's own: boxes at word edges and
// inside one word, ink at the box's edges, none in the box, and boxes the
// library clips or refuses.
TEST(TesseractPageAnalysis, ScanForInkAnswersAsLeptonica) {
    using Scan = l_ok (*)(PIX*, BOX*, l_int32, l_int32*);
    const auto leptonica = quorin::library_definition<Scan>("pixScanForForeground");
    ASSERT_NE(leptonica, nullptr);
    struct Picture {
        const char* name;
        int w, h;
        std::vector<std::pair<int, int>> ink;
    };
    std::vector<std::pair<int, int>> specks;
    for (int k = 0; k < 40; ++k) specks.push_back({(k * 53 + 7) % 97, (k * 31 + 3) % 23});
    const std::vector<Picture> pictures = {
        {"blank", 70, 9, {}},
        {"one pixel", 70, 9, {{33, 4}}},
        {"ink at the corners", 64, 8, {{0, 0}, {63, 7}, {31, 0}, {32, 7}}},
        {"specks", 97, 23, specks},
    };
    struct Box {
        int x, y, w, h;
    };
    const std::vector<Box> boxes = {{0, 0, 0, 0}, {1, 1, 30, 5}, {31, 0, 2, 9}, {32, 2, 32, 4}, {5, 3, 1, 1},
                                    {40, 0, 57, 23}, {-3, -2, 20, 6}, {60, 5, 80, 40}, {200, 0, 5, 5}};
    const l_int32 severity = setMsgSeverity(L_SEVERITY_NONE);  // the refused boxes' messages
    for (const Picture& p : pictures) {
        PIX* pix = pixCreate(p.w, p.h, 1);
        for (const auto& [x, y] : p.ink) pixSetPixel(pix, x, y, 1);
        for (const Box& b : boxes) {
            BOX* box = b.w ? boxCreate(b.x, b.y, b.w, b.h) : nullptr;
            for (int flag = L_FROM_LEFT; flag <= L_FROM_BOT; ++flag) {
                SCOPED_TRACE(std::string(p.name) + " box " + std::to_string(b.x) + "," + std::to_string(b.y) + " " +
                             std::to_string(b.w) + "x" + std::to_string(b.h) + " side " + std::to_string(flag));
                l_int32 ours = -7, theirs = -7;
                EXPECT_EQ(pixScanForForeground(pix, box, flag, &ours), leptonica(pix, box, flag, &theirs));
                EXPECT_EQ(ours, theirs);
            }
            boxDestroy(&box);
        }
        pixDestroy(&pix);
    }
    setMsgSeverity(severity);
}


// Leptonica's opening of a binary picture by a brick, as the program answers
// it, against the library's own, every word of the picture (the bits past the
// width too): bricks a pixel thin across and down, squares and oblongs, of two
// pixels, odd and even, longer than the picture; pictures of one pixel, a word
// and either side of one wide, a pixel high, with bars, rules one bit short of
// the brick, grain of every density, and source bits set past the width.
TEST(TesseractPageAnalysis, BrickOpeningAnswersAsLeptonica) {
    using Open = PIX* (*)(PIX*, PIX*, l_int32, l_int32);
    const auto leptonica = quorin::library_definition<Open>("pixOpenBrick");
    ASSERT_NE(leptonica, nullptr);
    struct Picture {
        const char* name;
        int w, h;
        std::function<bool(int, int)> ink;
    };
    auto grain = [](int density) {
        return [density](int x, int y) { return static_cast<int>((x * 7919u + y * 104729u + x * y * 31u) % 100u) < density; };
    };
    const std::vector<Picture> pictures = {
        {"one pixel", 1, 1, [](int, int) { return true; }},
        {"a word wide, all ink", 32, 5, [](int, int) { return true; }},
        {"bars and rules", 95, 40,
         [](int x, int y) { return (y == 7 && x >= 3 && x < 20) || (y == 9 && x >= 30 && x < 46) ||
                                   (x == 60 && y >= 2 && y < 19) || (x == 61 && y >= 10 && y < 27) ||
                                   (x >= 70 && x < 90 && y >= 20 && y < 38) || (x == 94) || (y == 39); }},
        {"sparse grain", 33, 17, grain(20)},
        {"dense grain", 100, 31, grain(85)},
        {"a pixel high", 140, 1, grain(90)},
        {"a pixel wide", 1, 60, grain(90)},
        {"half grain", 64, 64, grain(50)},
    };
    struct Brick {
        int w, h;
    };
    const std::vector<Brick> bricks = {{2, 1}, {1, 2},  {17, 1}, {1, 17}, {16, 1}, {1, 16},  {3, 1}, {1, 40},
                                       {41, 1}, {200, 1}, {1, 70}, {3, 3},  {2, 2},  {5, 2},  {2, 7}, {40, 33}};
    for (const Picture& p : pictures)
        for (const bool padded : {false, true}) {
            PIX* pix = pixCreate(p.w, p.h, 1);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    if (p.ink(x, y)) pixSetPixel(pix, x, y, 1);
            const int wpl = pixGetWpl(pix);
            if (padded && p.w % 32)
                for (int y = 0; y < p.h; ++y) pixGetData(pix)[static_cast<size_t>(y) * wpl + wpl - 1] |= ~l_uint32{0} >> (p.w % 32);
            for (const Brick b : bricks) {
                SCOPED_TRACE(std::string(p.name) + (padded ? " with bits past the width" : "") + ", brick " +
                             std::to_string(b.w) + "x" + std::to_string(b.h));
                PIX* ours = pixOpenBrick(nullptr, pix, b.w, b.h);
                PIX* theirs = leptonica(nullptr, pix, b.w, b.h);
                ASSERT_TRUE(ours && theirs);
                ASSERT_EQ(pixGetWidth(ours), pixGetWidth(theirs));
                ASSERT_EQ(pixGetHeight(ours), pixGetHeight(theirs));
                ASSERT_EQ(pixGetWpl(ours), pixGetWpl(theirs));
                const std::vector<l_uint32> a(pixGetData(ours), pixGetData(ours) + static_cast<size_t>(p.h) * wpl),
                    t(pixGetData(theirs), pixGetData(theirs) + static_cast<size_t>(p.h) * wpl);
                EXPECT_EQ(a, t);
                // The rules as long as the brick stay: the opening keeps something to compare.
                if (std::string(p.name) == "bars and rules" && (b.w == 17 || b.h == 17)) {
                    l_int32 count = 0;
                    pixCountPixels(theirs, &count, nullptr);
                    EXPECT_GT(count, 0);
                }
                pixDestroy(&ours);
                pixDestroy(&theirs);
            }
            pixDestroy(&pix);
        }
}

}  // namespace
}  // namespace quorin

