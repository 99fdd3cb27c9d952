// The built-in game script: what it declares, and its pages on small frames
// drawn here. Text is drawn as solid blocks, one per word, each word's block
// of its own width-to-height ratio; the recogniser below reads the blocks back
// by that ratio, so it works whatever crop, border or scale a page asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "core/base/base64.h"
#include "core/base/grid_regions.h"
#include "core/base/image.h"
#include "core/pagescript/page_hooks.h"
#include "core/pagescript/page_switches.h"
#include "core/pagescript/script_source.h"
#include "core/screens/word_tables.h"
#include "tests/support/canvas.h"
#include "tests/support/scripted_recognizer.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::Canvas;
using test::TempDir;

constexpr int kW = 1280, kH = 720;

// The main window's interface languages (ui/i18n, and English).
constexpr const char* kInterfaceLanguages[] = {
    "en", "ar", "bn", "cs", "de", "el", "es-ES", "es-MX", "fa", "fil", "fr", "hi", "id", "it", "ja", "ko", "mr",
    "ms", "nl", "pl", "pt-BR", "ro", "ru", "sw", "ta", "te", "th", "tr", "uk", "ur", "vi", "zh-Hans", "zh-Hant"};

PageScript builtin() {
    TempDir empty;
    Result<PageScript> s = load_page_script("gta6", empty.path());
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}

// ---- declarations ---------------------------------------------------------------

TEST(BuiltinScript, HeaderPagesAndSwitches) {
    const std::string_view text = builtin_page_script_text();
    EXPECT_TRUE(text.starts_with("// pages-version: 14\n// requires-app: 1.0.0\n"));
    PageScript s = builtin();
    EXPECT_EQ(s.source(), "built in, version 14");

    struct PageRow {
        const char* id;
        const char* option;
        size_t any_of;
        uint64_t reread_ms;
        const char* follow;
        std::optional<Rect> content, buttons;
    } want_pages[] = {
        {"gta6_wasted", "wasted", 0, 0, "", std::nullopt, std::nullopt},
        {"gta6_busted", "wasted", 0, 0, "", std::nullopt, std::nullopt},
        {"gta6_failed", "mission_failed", 0, 1500, "", std::nullopt, std::nullopt},
        {"gta6_pause", "pause_menu", 11, 0, "menu", Rect{0, 0.1, 1, 0.83}, Rect{0.45, 0.935, 0.535, 0.05}},
        {"gta6_controller", "game_notices", 0, 0, "", std::nullopt, std::nullopt},
    };
    ASSERT_EQ(s.pages().size(), std::size(want_pages));
    for (size_t i = 0; i < s.pages().size(); ++i) {
        const PageInfo& p = s.pages()[i];
        const PageRow& w = want_pages[i];
        SCOPED_TRACE(w.id);
        EXPECT_EQ(p.id, w.id);
        EXPECT_EQ(p.option, w.option);
        EXPECT_EQ(p.any_of.size(), w.any_of);
        EXPECT_EQ(p.hold_ms, 0u);
        EXPECT_FALSE(p.end_when_dark);
        EXPECT_EQ(p.reread_ms, w.reread_ms);
        EXPECT_EQ(p.follow, w.follow);
        EXPECT_EQ(p.content, w.content);
        EXPECT_EQ(p.buttons, w.buttons);
        for (const char* hook : {"present", "read", "same"}) EXPECT_TRUE(page_has_hook(s, w.id, hook)) << hook;
        for (const char* hook : {"reread", "ended"}) EXPECT_FALSE(page_has_hook(s, w.id, hook)) << hook;
    }
    EXPECT_EQ(s.pages()[3].any_of.front(), "pause_home");
    EXPECT_EQ(s.pages()[3].any_of.back(), "pause_map_buttons");

    const std::pair<const char*, const char*> want_switches[] = {
        {"wasted", ""},
        {"mission_failed", "wasted"},
        {"pause_map_index", "pause_map"},
        {"pause_map_box", "pause_map"},
        {"pause_map_buttons", "pause_map"},
        {"pause_home", "pause_menu"},
        {"pause_map", "pause_menu"},
        {"pause_brief", "pause_menu"},
        {"pause_jason_vizor", "pause_menu"},
        {"pause_progress", "pause_menu"},
        {"pause_help", "pause_menu"},
        {"pause_settings", "pause_menu"},
        {"pause_tabs", "pause_menu"},
        {"game_notices", ""},
    };
    ASSERT_EQ(s.switches().size(), std::size(want_switches));
    for (size_t i = 0; i < s.switches().size(); ++i) {
        const OptionInfo& o = s.switches()[i];
        SCOPED_TRACE(want_switches[i].first);
        EXPECT_EQ(o.id, want_switches[i].first);
        EXPECT_EQ(o.inherits, want_switches[i].second);
        EXPECT_TRUE(o.on);
        // The map's three parts are named in English and Arabic; the others
        // in every interface language of the main window.
        const bool map_part = o.id.starts_with("pause_map_");
        for (const Json* texts : {&o.name, &o.about}) {
            EXPECT_EQ(texts->size(), map_part ? 2u : std::size(kInterfaceLanguages));
            for (const char* lang : kInterfaceLanguages) {
                if (map_part && std::string_view(lang) != "en" && std::string_view(lang) != "ar") continue;
                ASSERT_TRUE(texts->contains(lang)) << lang;
                EXPECT_FALSE((*texts)[lang].get<std::string>().empty()) << lang;
            }
        }
    }
    EXPECT_EQ(s.switches()[0].name["es-MX"], "Wasted y Busted");
    EXPECT_EQ(s.switches()[13].about["zh-Hant"], "翻譯遊戲的通知，例如「控制器已中斷連線」。");
    // Nothing declares the old menu switch or the wheel: both count as on.
    EXPECT_TRUE(std::none_of(s.switches().begin(), s.switches().end(),
                             [](const OptionInfo& o) { return o.id == "pause_menu" || o.id == "weapon_wheel"; }));
    EXPECT_FALSE(page_script_has_page(s, "gta6_wheel"));
}

// The main window's list for the game, kept as a file. QUORIN_UPDATE_GOLDEN=1
// writes it afresh (look at the difference before committing it).
TEST(BuiltinScript, PageOptionsGolden) {
    TempDir empty;
    const Json got = page_options_json("gta6", empty.path());
    const fs::path golden = fs::path(QUORIN_SOURCE_DIR) / "tests/fixtures/pagescript/gta6_page_options.json";
    if (std::getenv("QUORIN_UPDATE_GOLDEN")) {
        fs::create_directories(golden.parent_path());
        std::ofstream(golden) << dump_pretty(got) << "\n";
    }
    Result<std::string> want = read_file(golden);
    ASSERT_TRUE(want) << want.error();
    EXPECT_EQ(dump_pretty(got) + "\n", *want);
}

// ---- drawing ------------------------------------------------------------------------

// A picture the script registers, decoded from the script's own text.
RgbaImage script_picture(const std::string& name) {
    const std::string text(builtin_page_script_text());
    const std::regex re("pages\\.image\\(\"" + name + "\", \"([A-Za-z0-9+/=]+)\"\\)");
    std::smatch m;
    if (!std::regex_search(text, m, re)) throw std::runtime_error("no picture " + name);
    Result<RgbaImage> img = decode_png(*base64_decode(m[1].str()));
    if (!img) throw std::runtime_error(img.error());
    return std::move(*img);
}

// Paints the light parts of a grey picture, scaled to `w` wide, centred on (cx, cy).
PixelRect paint_picture(Canvas& c, const RgbaImage& pic, int w, double cx, double cy, Rgb ink) {
    const int h = static_cast<int>(std::lround(pic.height() * static_cast<double>(w) / pic.width()));
    const RgbaImage scaled = resize_bilinear(pic, w, h);
    const int x0 = static_cast<int>(cx - w / 2.0), y0 = static_cast<int>(cy - h / 2.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (scaled.at(x, y).r > 128) c.dot(x0 + x, y0 + y, ink);
    return {x0, y0, w, h};
}

// Words drawn as blocks and read back.
class BlockText {
public:
    // The block of a word `h` high at (x, y); answers its box.
    PixelRect word(Canvas& c, const std::string& text, int x, int y, int h, Rgb ink) {
        const int w = width_of(text, h);
        c.box({x, y, w, h}, ink);
        return {x, y, w, h};
    }
    int width_of(const std::string& text, int h) { return static_cast<int>(std::lround(h * ratio_of(text))); }
    // Words one after another on a line, `gap` pixels apart; answers the line's box.
    PixelRect line(Canvas& c, const std::vector<std::string>& words, int x, int y, int h, Rgb ink, int gap) {
        int at = x;
        for (const std::string& w : words) at = word(c, w, at, y, h, ink).right() + gap;
        return {x, y, at - gap - x, h};
    }
    // Reads the blocks of a picture the recogniser is handed: ink is what
    // differs from the corner's grey by more than 80; a block with blocks
    // inside it (a light box with a dark word) is read by those.
    std::vector<EngineWord> read(const test::ScriptedRecognizer::Call& call) const {
        if (call.width == 0 || call.height == 0) return {};
        std::vector<EngineWord> out;
        read_blocks(call, {0, 0, static_cast<int>(call.width), static_cast<int>(call.height)}, call.grey_at(0, 0),
                    out, 0);
        // Lines: words whose middles lie within half a height of each other.
        std::sort(out.begin(), out.end(), [](const EngineWord& a, const EngineWord& b) { return a.y < b.y; });
        uint32_t line = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i > 0 && std::abs((out[i].y + out[i].h / 2) - (out[i - 1].y + out[i - 1].h / 2)) > out[i].h / 2) ++line;
            out[i].line = line;
        }
        return out;
    }

private:
    void read_blocks(const test::ScriptedRecognizer::Call& call, PixelRect area, int ground,
                     std::vector<EngineWord>& out, int depth) const {
        const auto cols = static_cast<uint32_t>(area.w), rows = static_cast<uint32_t>(area.h);
        std::vector<uint8_t> ink(static_cast<size_t>(cols) * rows);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < cols; ++x)
                ink[static_cast<size_t>(y) * cols + x] =
                    std::abs(call.grey_at(area.x + x, area.y + y) - ground) > 80;
        for (const GridRegion& r : grid_regions(ink, cols, rows)) {
            const int x0 = area.x + static_cast<int>(r.min_col), y0 = area.y + static_cast<int>(r.min_row);
            const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
            if (h < 4 || w < 4) continue;
            const size_t before = out.size();
            if (depth == 0) read_blocks(call, {x0, y0, w, h}, call.grey_at(x0, y0), out, 1);
            if (out.size() > before) continue;
            const std::string* best = nullptr;
            double miss = 0.12;
            for (const auto& [text, ratio] : ratios_) {
                const double d = std::abs(static_cast<double>(w) / h - ratio) / ratio;
                if (d < miss) miss = d, best = &text;
            }
            if (best) out.push_back(test::engine_word(*best, x0, y0, w, h));
        }
    }

    double ratio_of(const std::string& text) {
        for (const auto& [t, r] : ratios_)
            if (t == text) return r;
        const double r = 1.3 + 0.45 * static_cast<double>(ratios_.size());
        ratios_.emplace_back(text, r);
        return r;
    }
    std::vector<std::pair<std::string, double>> ratios_;
};

std::shared_ptr<const Frame> frame_of(const Canvas& c, uint64_t seq = 1) {
    auto f = std::make_shared<Frame>();
    f->width = static_cast<uint32_t>(c.img.width());
    f->height = static_cast<uint32_t>(c.img.height());
    f->pixels = c.img.bytes();
    f->seq = seq;
    return f;
}

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{215, 48, 56}, kBlue{20, 161, 220};

Canvas big_word_scene(const char* word, Rgb ink, Rgb top = kBlack) {
    Canvas c(kW, kH, kBlack);
    c.box({0, 0, kW, kH / 4}, top);
    paint_picture(c, script_picture(word), static_cast<int>(kW * 0.35), kW / 2.0, kH * 0.49, ink);
    return c;
}

// Reads every page of the script on a frame: the ids that gave a layout.
std::vector<std::string> pages_read(PageScript& s, const std::shared_ptr<const Frame>& f, TextRecognizer* ocr) {
    std::vector<std::string> out;
    for (const PageInfo& p : s.pages()) {
        std::optional<Json> present = page_present_answer(s, p.id, f, ocr);
        if (present && read_page_layout(s, p.id, f, ocr, *present)) out.push_back(p.id);
    }
    return out;
}

// Arabic players, so the script's own tables answer.
class BuiltinPages : public testing::Test {
protected:
    void SetUp() override {
        set_active_layout_key("gta6", "ar");
        ocr.otherwise([this](const test::ScriptedRecognizer::Call& c) { return blocks.read(c); });
        set_call_switches(script, ProfileOpts{});
    }
    void TearDown() override { set_active_layout_key("", ""); }

    std::optional<ScreenLayout> read(const char* page, const Canvas& c) {
        const auto f = frame_of(c);
        std::optional<Json> present = page_present_answer(script, page, f, &ocr);
        if (!present) return std::nullopt;
        return read_page_layout(script, page, f, &ocr, *present);
    }

    PageScript script = builtin();
    BlockText blocks;
    test::ScriptedRecognizer ocr;
};

TEST_F(BuiltinPages, BigWordCards) {
    struct Case {
        const char* word;
        Rgb ink, top;
        std::vector<std::string> pages;
        const char *title, *colour, *arabic;
    } cases[] = {
        {"wasted", kWhite, kBlack, {"gta6_wasted"}, "Wasted", "#ffffff", "قُتلت"},
        {"busted", kBlue, kBlack, {"gta6_busted"}, "Busted", "#14a1dc", "قُبض عليك"},
        {"wasted", kRed, kBlack, {"gta6_wasted"}, "Wasted", "#d7303a", "قُتلت"},
        {"busted", kBlue, Rgb{120, 120, 120}, {}, "", "", ""},  // a coloured word needs the dark top
        {"busted", kWhite, Rgb{120, 120, 120}, {"gta6_busted"}, "Busted", "#ffffff", "قُبض عليك"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.colour);
        const Canvas scene = big_word_scene(c.word, c.ink, c.top);
        EXPECT_EQ(pages_read(script, frame_of(scene), &ocr), c.pages);
        if (c.pages.empty()) continue;
        std::optional<ScreenLayout> l = read(c.pages[0].c_str(), scene);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->title_en, c.title);
        EXPECT_EQ(l->title_color, c.colour);
        EXPECT_EQ(l->title_ar, c.arabic);
        EXPECT_NEAR(l->title.w, 0.35, 0.01);
        EXPECT_NEAR(l->title.x + l->title.w / 2, 0.5, 0.01);
    }
}

TEST_F(BuiltinPages, BigWordStaysUntilItIsGoneForTwentyFrames) {
    const Canvas scene = big_word_scene("wasted", kWhite);
    std::optional<ScreenLayout> shown = read("gta6_wasted", scene);
    ASSERT_TRUE(shown);
    EXPECT_EQ(page_still_same(script, "gta6_wasted", frame_of(scene), &ocr, *shown), true);
    // The word moved away: another page.
    Canvas moved(kW, kH, kBlack);
    paint_picture(moved, script_picture("wasted"), static_cast<int>(kW * 0.35), kW / 2.0, kH * 0.53, kWhite);
    EXPECT_EQ(page_still_same(script, "gta6_wasted", frame_of(moved), &ocr, *shown), false);
    // Covered by something grey: held for 19 frames, gone at the 20th.
    Canvas covered(kW, kH, Rgb{90, 90, 90});
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(page_still_same(script, "gta6_wasted", frame_of(covered, i), &ocr, *shown), i < 20) << i;
}

TEST_F(BuiltinPages, FailedCardWithReasonAndButtons) {
    Canvas c = big_word_scene("failed", kRed);
    blocks.line(c, {"You", "lost", "the", "car."}, 420, static_cast<int>(kH * 0.6), 16, kWhite, 9);
    // Buttons one under another at the bottom right, each with its icon on the right.
    const PixelRect retry = blocks.word(c, "Retry", 930, 580, 16, kWhite);
    c.ring({retry.right() + 12, 578, 20, 20}, 3, kWhite);
    const PixelRect quit = blocks.word(c, "Quit", 930, 630, 16, kWhite);
    c.ring({quit.right() + 12, 628, 20, 20}, 3, kWhite);

    std::optional<ScreenLayout> l = read("gta6_failed", c);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->title_en, "Failed");
    EXPECT_EQ(l->title_color, "#eb2537");
    EXPECT_EQ(l->title_ar, "فشلت");
    EXPECT_EQ(l->reason_en, "You lost the car.");
    ASSERT_TRUE(l->reason);
    EXPECT_NEAR(l->reason->y, 0.6, 0.01);
    EXPECT_NEAR(l->reason_line_h, 16.0 / kH, 0.003);
    ASSERT_EQ(l->buttons.size(), 2u);
    EXPECT_EQ(l->buttons[0].en, "Retry");
    EXPECT_EQ(l->buttons[0].ar, "إعادة المحاولة");
    EXPECT_EQ(l->buttons[1].en, "Quit");
    EXPECT_EQ(l->buttons[1].ar, "خروج");
    for (const Button& b : l->buttons) {
        EXPECT_TRUE(b.beside);
        ASSERT_TRUE(b.icon_rect) << b.en;
        EXPECT_GT(b.icon_rect->x, b.text_rect.x + b.text_rect.w);
    }
    // Only the red word counts as "failed".
    EXPECT_FALSE(read("gta6_failed", big_word_scene("failed", kWhite)));
}

// A pause-menu page with tabs: the dark bar, the tab row with the selected
// tab in a light box, a list, a panel, and the buttons with the Back ring.
struct PauseScene {
    Canvas c{kW, kH, Rgb{52, 56, 64}};
    PixelRect selected;

    PauseScene(BlockText& b, const std::vector<std::string>& tabs, size_t sel, int sel_shift = 0, bool body = true) {
        c.box({0, 0, kW, static_cast<int>(kH * 0.11)}, Rgb{14, 14, 16});
        int x = 140 + sel_shift;
        const int y = static_cast<int>(kH * 0.08) - 7;
        for (size_t i = 0; i < tabs.size(); ++i) {
            if (i == sel) {
                selected = {x - 14, y - 8, 0, 30};
                const PixelRect w = b.word(c, tabs[i], x, y, 14, kWhite);
                selected.w = w.w + 28;
                c.box(selected, Rgb{240, 240, 240});
                b.word(c, tabs[i], x, y, 14, Rgb{10, 10, 10});
                x = w.right() + 60;
            } else {
                x = b.word(c, tabs[i], x, y, 14, Rgb{200, 200, 200}).right() + 60;
            }
        }
        if (body) {
            b.word(c, "Controls", 60, 140, 16, kWhite);
            b.word(c, "Display", 60, 180, 16, kWhite);
            b.line(c, {"Change", "how", "the", "game", "plays."}, 520, 150, 14, kWhite, 8);
        }
        menu_buttons(c, b);
    }

    // Buttons at the bottom right: "Select" and "Back", each with its icon on the left.
    static void menu_buttons(Canvas& c, BlockText& b) {
        const int by = static_cast<int>(kH * 0.948);
        c.disc(kW * 0.72, by + 7, 9, kWhite);
        b.word(c, "Select", static_cast<int>(kW * 0.72) + 16, by, 14, kWhite);
        paint_picture(c, script_picture("circle"), static_cast<int>(std::lround(kH * 0.034)), kW * 0.86, by + 7, kWhite);
        b.word(c, "Back", static_cast<int>(kW * 0.86) + 18, by, 14, kWhite);
    }
};

TEST_F(BuiltinPages, PauseMenuKinds) {
    constexpr Rgb kGround{52, 56, 64};
    auto plain = [&] {
        Canvas c(kW, kH, kGround);
        PauseScene::menu_buttons(c, blocks);
        return c;
    };
    const Canvas plain_page = plain();
    Canvas question = plain();
    question.box({static_cast<int>(kW * 0.3), static_cast<int>(kH * 0.36), static_cast<int>(kW * 0.4),
                  static_cast<int>(kH * 0.28)}, Rgb{205, 205, 205});
    Canvas first = plain();
    paint_picture(first, script_picture("logo"), static_cast<int>(std::lround(kH * 0.08 * 120 / 72)), kW * 0.1,
                  kH * 0.09, kWhite);
    Canvas hub = plain();
    hub.box({0, 0, kW, static_cast<int>(kH * 0.09)}, Rgb{8, 8, 8});
    PauseScene index(blocks, {"Map", "Brief"}, 0);
    index.c.box({static_cast<int>(kW * 0.3), static_cast<int>(kH * 0.14), static_cast<int>(kW * 0.68),
                 static_cast<int>(kH * 0.7)}, Rgb{170, 175, 160});  // the map
    index.c.box({static_cast<int>(kW * 0.02), static_cast<int>(kH * 0.14), static_cast<int>(kW * 0.25),
                 static_cast<int>(kH * 0.7)}, Rgb{12, 12, 14});    // its list
    PauseScene tabs(blocks, {"Map", "Brief"}, 0);
    Canvas no_back_button = tabs.c;
    no_back_button.box({static_cast<int>(kW * 0.8), static_cast<int>(kH * 0.93), kW / 5, kH / 14}, kGround);

    const std::pair<const Canvas*, const char*> cases[] = {
        {&plain_page, "plain"}, {&question, "question"}, {&first, "first"}, {&hub, "hub"},
        {&index.c, "index"}, {&tabs.c, "tabs"},      {&no_back_button, nullptr},
    };
    for (const auto& [scene, kind] : cases) {
        std::optional<Json> present = page_present_answer(script, "gta6_pause", frame_of(*scene), &ocr);
        if (!kind) {
            EXPECT_FALSE(present);
            continue;
        }
        ASSERT_TRUE(present) << kind;
        EXPECT_EQ((*present)["kind"].get<std::string>(), kind);
    }
}

// A menu's button row as a game draws it, on a frame of any size: the
// "Select" disc and the Back button's ring, both anti-aliased (each pixel's
// cover counted in 4 x 4 samples, so the ring can sit at any sub-pixel place)
// and of `rel` times the size the script expects, each with a word beside it
// (stand-in strokes; the ring's `gap` rings away), over a ground: 0 the
// menu's flat grey, 1 a dark gradient, 2 a dimmed busy scene, 3 black.
Canvas button_row(int w, int h, double rel, double dx, double dy, int ground, double gap = 0.3) {
    Canvas c(w, h, Rgb{52, 56, 64});
    std::mt19937 rng(static_cast<uint32_t>(w + ground));
    if (ground != 0)
        for (int y = static_cast<int>(h * 0.9); y < h; ++y)
            for (int x = static_cast<int>(w * 0.4); x < w; ++x) {
                const int v = ground == 1 ? 20 + 50 * x / w : ground == 2 ? static_cast<int>(rng() % 90) : 4;
                c.dot(x, y, Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v * 11 / 10)});
            }
    auto cover = [&](double x0, double y0, double x1, double y1, auto&& inside) {
        for (int y = static_cast<int>(y0) - 1; y <= static_cast<int>(y1) + 1; ++y)
            for (int x = static_cast<int>(x0) - 1; x <= static_cast<int>(x1) + 1; ++x) {
                int n = 0;
                for (int i = 0; i < 16; ++i) n += inside(x + (i % 4 + 0.5) / 4, y + (i / 4 + 0.5) / 4);
                const Rgba g = c.img.at(x, y);
                auto mix = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v + (255 - v) * n / 16.0)); };
                if (n) c.dot(x, y, Rgb{mix(g.r), mix(g.g), mix(g.b)});
            }
    };
    const double cy = h * 0.958 + dy, text = h * 0.02;
    const double disc_x = w * 0.72, disc_r = h * 0.0125;
    cover(disc_x - disc_r, cy - disc_r, disc_x + disc_r, cy + disc_r,
          [&](double x, double y) { return std::hypot(x - disc_x, y - cy) <= disc_r; });
    c.strokes({static_cast<int>(disc_x + disc_r * 1.6), static_cast<int>(cy - text / 2), static_cast<int>(text * 4),
               static_cast<int>(text)},
              kWhite);
    // The ring as the script's picture draws it: radius 19 and stroke 5 of 48.
    const double side = h * 0.034 * rel, ring_x = w * 0.86 + dx, radius = side * 19 / 48, half = side * 2.5 / 48;
    cover(ring_x - side / 2, cy - side / 2, ring_x + side / 2, cy + side / 2,
          [&](double x, double y) { return std::abs(std::hypot(x - ring_x, y - cy) - radius) <= half; });
    c.strokes({static_cast<int>(ring_x + side * (0.5 + gap)), static_cast<int>(cy - text / 2),
               static_cast<int>(text * 2.5), static_cast<int>(text)},
              kWhite);
    return c;
}

// The pause menu is told by the Back button's ring, which the script searches
// for only around groups of near-white columns no wider than a few rings and
// no taller than one: the ring at 720p, 1080p and 1440p (seen scaled to 1080
// rows), at the ends and the middle of the searched scales and at sub-pixel
// places, over every ground, the word beside it apart or touching it, is
// found; a ring among near-white pixels that reach past it (on a light panel,
// or beside an upright bright bar) is not searched, and neither is a lit scene
// or noise without a ring.
TEST_F(BuiltinPages, BackButtonRingAtEverySizeScaleAndPlace) {
    const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}, {2560, 1440}};
    const std::pair<double, double> places[] = {{0, 0}, {0.5, 0.25}, {0.25, 0.75}};
    int n = 0;
    for (const auto& [w, h] : sizes)
        for (double rel : {0.9, 1.0, 1.1})
            for (const auto& [dx, dy] : places) {
                const int ground = n % 4;
                const double gap = n++ % 3 == 0 ? 0.03 : 0.3;
                SCOPED_TRACE(std::to_string(h) + "p, ring x " + std::to_string(rel) + " at +" + std::to_string(dx) +
                             ",+" + std::to_string(dy) + ", ground " + std::to_string(ground) + ", word " +
                             std::to_string(gap) + " rings away");
                std::optional<Json> present = page_present_answer(
                    script, "gta6_pause", frame_of(button_row(w, h, rel, dx, dy, ground, gap)), &ocr);
                ASSERT_TRUE(present);
                EXPECT_EQ((*present)["kind"].get<std::string>(), "plain");
            }

    const int w = 1920, h = 1080, row_y = static_cast<int>(h * 0.925), row_h = static_cast<int>(h * 0.07);
    Canvas panel = button_row(w, h, 1, 0, 0, 0);
    for (int y = row_y; y < row_y + row_h; ++y)
        for (int x = static_cast<int>(w * 0.45); x < w; ++x)
            if (panel.img.at(x, y).r < 200) panel.dot(x, y, Rgb{200, 200, 200});
    Canvas bar = button_row(w, h, 1, 0, 0, 0);
    bar.box({static_cast<int>(w * 0.86 - h * 0.017) - 1, row_y, 3, row_h}, kWhite);
    Canvas lit(w, h, kBlack), noise(w, h, kBlack);
    std::mt19937 rng(7);
    for (int y = row_y; y < row_y + row_h; ++y)
        for (int x = static_cast<int>(w * 0.45); x < w; ++x) {
            const auto v = static_cast<uint8_t>((x / 8 + y / 6 + x % 8 / 4) % 200 + 30);
            lit.dot(x, y, Rgb{v, static_cast<uint8_t>(v + 10), static_cast<uint8_t>(v + 20)});
            noise.dot(x, y, Rgb{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
        }
    for (const auto& [scene, what] : {std::pair<const Canvas*, const char*>{&panel, "the ring on a light panel"},
                                      {&bar, "an upright bright bar beside the ring"},
                                      {&lit, "a lit scene"},
                                      {&noise, "noise"}})
        EXPECT_FALSE(page_present_answer(script, "gta6_pause", frame_of(*scene), &ocr)) << what;
}

TEST_F(BuiltinPages, PauseMenuTabsListAndButtons) {
    PauseScene scene(blocks, {"Map", "Brief", "Settings"}, 2);
    EXPECT_EQ(pages_read(script, frame_of(scene.c), &ocr), std::vector<std::string>{"gta6_pause"});
    std::optional<ScreenLayout> l = read("gta6_pause", scene.c);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->follow, "menu");
    EXPECT_EQ(l->content_rect, (Rect{0, 0.1, 1, 0.83}));
    EXPECT_EQ(l->buttons_rect, (Rect{0.45, 0.935, 0.535, 0.05}));

    ASSERT_EQ(l->labels.size(), 3u);
    const char* arabic[] = {"الخريطة", "الملخص", "الإعدادات"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(l->labels[i].ar, arabic[i]);
        EXPECT_EQ(l->labels[i].selected, i == 2) << l->labels[i].en;
    }
    EXPECT_EQ(l->labels[2].bg, "#f0f0f0");

    std::vector<std::string> menu;
    for (const MenuText& m : l->menu) menu.push_back(m.en + "=" + m.ar);
    EXPECT_EQ(menu, (std::vector<std::string>{"Controls=التحكم", "Display=العرض", "Change how the game plays.="}));
    EXPECT_TRUE(l->menu[0].item);

    ASSERT_EQ(l->buttons.size(), 2u);
    EXPECT_EQ(l->buttons[0].en, "Select");
    EXPECT_EQ(l->buttons[0].ar, "اختيار");
    EXPECT_EQ(l->buttons[1].en, "Back");
    EXPECT_EQ(l->buttons[1].ar, "رجوع");
    ASSERT_TRUE(l->buttons[1].icon_rect);
    EXPECT_LT(l->buttons[1].icon_rect->x, l->buttons[1].text_rect.x);

    EXPECT_EQ(page_still_same(script, "gta6_pause", frame_of(scene.c), &ocr, *l), true);
    EXPECT_EQ(page_still_same(script, "gta6_pause", frame_of(Canvas(kW, kH, Rgb{52, 56, 64})), &ocr, *l), false);
}

TEST_F(BuiltinPages, PauseMenuWaitsForTheSlidingBarAndHonoursSwitches) {
    PauseScene settled(blocks, {"Map", "Brief", "Settings"}, 1);
    PauseScene sliding(blocks, {"Map", "Brief", "Settings"}, 1, 40);
    ASSERT_TRUE(read("gta6_pause", settled.c));
    EXPECT_FALSE(read("gta6_pause", sliding.c));  // the bar moved since the last frame
    EXPECT_TRUE(read("gta6_pause", sliding.c));   // and now stands still

    // The Brief tab's part off: no list, still the tabs.
    ProfileOpts opts;
    opts.more["pause_brief"] = false;
    set_call_switches(script, opts);
    std::optional<ScreenLayout> l = read("gta6_pause", sliding.c);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->menu.empty());
    EXPECT_EQ(l->labels.size(), 3u);

    // Every part of the menu off through the old switch: nothing to show.
    opts.more = {{"pause_menu", false}};
    set_call_switches(script, opts);
    EXPECT_FALSE(read("gta6_pause", sliding.c));
}

// A notice: a dark screen, the title in big capitals, a thin line under it,
// the sentence, the buttons.
Canvas notice_scene(BlockText& b, const std::vector<std::string>& title, bool line = true) {
    Canvas c(kW, kH, Rgb{24, 24, 26});
    int width = 0;
    for (size_t i = 0; i < title.size(); ++i) width += b.width_of(title[i], 32) + (i ? 24 : 0);
    const int y = static_cast<int>(kH * 0.40);
    b.line(c, title, (kW - width) / 2, y, 32, kWhite, 24);
    if (line) c.box({(kW - width) / 2 - 40, y + 32 + 8, width + 80, 2}, Rgb{150, 150, 150});
    b.line(c, {"Reconnect", "the", "controller."}, 420, y + 32 + 44, 16, Rgb{220, 220, 220}, 9);
    const PixelRect cont = b.word(c, "Continue", 600, static_cast<int>(kH * 0.8), 16, kWhite);
    c.disc(cont.x - 16, cont.y + 8, 8, kWhite);
    return c;
}

// The Help tab: its topics on the left, the chosen topic's paragraph on the
// right in lines of small words.
PauseScene help_scene(BlockText& b, const std::vector<std::vector<std::string>>& paragraph) {
    PauseScene scene(b, {"Map", "Help", "Settings"}, 1, 0, false);
    b.word(scene.c, "Basics", 60, 140, 16, kWhite);
    b.word(scene.c, "Vehicles", 60, 180, 16, kWhite);
    for (size_t i = 0; i < paragraph.size(); ++i)
        b.line(scene.c, paragraph[i], 520, 150 + 18 * static_cast<int>(i), 10, kWhite, 6);
    return scene;
}

TEST_F(BuiltinPages, HelpParagraphsInThePlayersLanguage) {
    struct Case {
        std::vector<std::vector<std::string>> paragraph;
        const char* arabic;
    } cases[] = {
        {{{"Follow", "the", "yellow", "marker"}, {"on", "the", "map", "to", "reach"}, {"your", "next", "objective."}},
         "اتبع العلامة الصفراء على الخريطة للوصول إلى هدفك التالي."},
        // A letter misread is still the same paragraph.
        {{{"Follow", "the", "yellow", "rnarker"}, {"on", "the", "map", "to", "reach"}, {"your", "next", "objective."}},
         "اتبع العلامة الصفراء على الخريطة للوصول إلى هدفك التالي."},
        // A paragraph the table doesn't hold is left to the engine.
        {{{"Press", "the", "horn"}, {"to", "honk."}}, ""},
    };
    for (const Case& c : cases) {
        const PauseScene scene = help_scene(blocks, c.paragraph);
        std::optional<ScreenLayout> l = read("gta6_pause", scene.c);
        ASSERT_TRUE(l);
        ASSERT_EQ(l->menu.size(), 3u);
        EXPECT_EQ(l->menu[0].ar, "الأساسيات");
        EXPECT_EQ(l->menu[1].ar, "المركبات");
        EXPECT_EQ(l->menu[2].lines, c.paragraph.size());
        EXPECT_EQ(l->menu[2].ar, c.arabic) << l->menu[2].en;
    }
}

// The player's language picks the script's own words everywhere; a language
// it has no words for leaves them to the engine.
TEST_F(BuiltinPages, WordsInThePlayersLanguage) {
    struct Case {
        const char* lang;
        const char *settings_tab, *controls_row, *back_button, *wasted, *notice;
    } cases[] = {
        {"fa", "تنظیمات", "کنترل‌ها", "بازگشت", "کشته شدی", "اتصال دسته قطع شد"},
        {"tr", "Ayarlar", "Kontroller", "Geri", "Öldün", "KUMANDA BAĞLANTISI KESİLDİ"},
        {"vi", "Cài đặt", "Điều khiển", "Quay lại", "Đã chết", "MẤT KẾT NỐI TAY CẦM"},
        {"uk", "Налаштування", "Керування", "Назад", "Загинув", "КОНТРОЛЕР ВІД’ЄДНАНО"},
        {"th", "การตั้งค่า", "การควบคุม", "กลับ", "ตายแล้ว", "คอนโทรลเลอร์ถูกตัดการเชื่อมต่อ"},
        {"de", "", "", "", "", ""},
    };
    const PauseScene menu(blocks, {"Map", "Brief", "Settings"}, 2);
    const Canvas wasted = big_word_scene("wasted", kWhite);
    const Canvas notice = notice_scene(blocks, {"CONTROLLER", "DISCONNECTED"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        set_active_layout_key("gta6", c.lang);
        std::optional<ScreenLayout> l = read("gta6_pause", menu.c);
        ASSERT_TRUE(l);
        ASSERT_EQ(l->labels.size(), 3u);
        EXPECT_EQ(l->labels[2].ar, c.settings_tab);
        ASSERT_FALSE(l->menu.empty());
        EXPECT_EQ(l->menu[0].ar, c.controls_row);
        ASSERT_EQ(l->buttons.size(), 2u);
        EXPECT_EQ(l->buttons[1].ar, c.back_button);
        std::optional<ScreenLayout> w = read("gta6_wasted", wasted);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->title_ar, c.wasted);
        std::optional<ScreenLayout> n = read("gta6_controller", notice);
        ASSERT_TRUE(n);
        ASSERT_FALSE(n->menu.empty());
        EXPECT_EQ(n->menu[0].ar, c.notice);
    }
}

constexpr Rgb kTerrain{170, 175, 160}, kMapBox{16, 16, 18};

// The map with its tabs: terrain over the page, the objective card at the
// top left, the place box under the cursor; with `index`, the map's dark list
// on the left instead of the card.
PauseScene map_scene(BlockText& b, bool index) {
    // The buttons' words first: a block's width grows with the words known
    // before it, and the selected tab's light box must be as wide as the game's.
    for (const char* word : {"Select", "Back"}) b.width_of(word, 14);
    PauseScene scene(b, {"Map", "Brief"}, 0, 0, false);
    Canvas& c = scene.c;
    c.box({0, 93, kW, 554}, kTerrain);
    if (index) {
        c.box({26, 95, 320, 510}, Rgb{12, 12, 14});
        b.word(c, "Personal", 60, 140, 16, kWhite);
        b.word(c, "Story", 60, 180, 16, kWhite);
    } else {
        c.box({38, 108, 300, 80}, kMapBox);
        b.word(c, "Heist", 50, 118, 14, kWhite);
        b.line(c, {"Meet", "Lucia."}, 50, 150, 12, kWhite, 8);
    }
    c.box({640, 300, 260, 90}, kMapBox);
    b.line(c, {"Vice", "Beach"}, 652, 310, 14, kWhite, 8);
    b.line(c, {"Your", "home."}, 652, 350, 12, kWhite, 8);
    return scene;
}

TEST_F(BuiltinPages, MapCardsPlaceBoxAndIndex) {
    const PauseScene map = map_scene(blocks, false);
    std::optional<ScreenLayout> l = read("gta6_pause", map.c);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->menu.empty());
    ASSERT_EQ(l->cards.size(), 2u);
    const Card& objective = l->cards[0];
    EXPECT_EQ(objective.title_en, "Heist");
    EXPECT_EQ(objective.text_en, "Meet Lucia.");
    EXPECT_FALSE(objective.twin);
    EXPECT_EQ(objective.bg, "#101012");
    EXPECT_NEAR(objective.rect.x, 38.0 / kW, 0.002);
    EXPECT_NEAR(objective.rect.h, 80.0 / kH, 0.003);
    EXPECT_NEAR(objective.title_h, 14.0 / kH, 0.002);
    const Card& place = l->cards[1];
    EXPECT_EQ(place.title_en, "Vice Beach");
    EXPECT_EQ(place.text_en, "Your home.");
    EXPECT_TRUE(place.twin);  // drawn again under the game's box
    EXPECT_NEAR(place.rect.x, 640.0 / kW, 0.002);
    EXPECT_NEAR(place.rect.y, 300.0 / kH, 0.003);
    EXPECT_NEAR(place.rect.w, 260.0 / kW, 0.002);
    ASSERT_EQ(l->buttons.size(), 2u);
    EXPECT_EQ(l->buttons[0].ar, "اختيار");

    // The map's index: its rows from the index words, and the place box.
    const PauseScene index = map_scene(blocks, true);
    ASSERT_EQ(page_present_answer(script, "gta6_pause", frame_of(index.c), &ocr).value()["kind"], "index");
    l = read("gta6_pause", index.c);
    ASSERT_TRUE(l);
    std::vector<std::string> rows;
    for (const MenuText& m : l->menu) rows.push_back(m.en + "=" + m.ar);
    EXPECT_EQ(rows, (std::vector<std::string>{"Personal=شخصي", "Story=القصة"}));
    ASSERT_EQ(l->cards.size(), 1u);
    EXPECT_EQ(l->cards[0].title_en, "Vice Beach");
    EXPECT_TRUE(l->cards[0].twin);
}

TEST_F(BuiltinPages, MapPartsFollowTheirSwitches) {
    struct Case {
        std::map<std::string, bool> off;
        std::vector<std::string> cards;
        size_t buttons;
    } cases[] = {
        {{}, {"Heist", "Vice Beach"}, 2},
        {{{"pause_map_box", false}}, {"Heist"}, 2},
        {{{"pause_map_buttons", false}}, {"Heist", "Vice Beach"}, 0},
        // The box and the buttons follow the map's switch until set themselves.
        {{{"pause_map", false}}, {}, 0},
        {{{"pause_map", false}, {"pause_map_box", true}, {"pause_map_buttons", true}}, {"Vice Beach"}, 2},
    };
    const PauseScene map = map_scene(blocks, false);
    for (const Case& c : cases) {
        ProfileOpts opts;
        for (const auto& [id, on] : c.off) opts.more[id] = on;
        set_call_switches(script, opts);
        std::optional<ScreenLayout> l = read("gta6_pause", map.c);
        ASSERT_TRUE(l) << c.cards.size();
        std::vector<std::string> titles;
        for (const Card& card : l->cards) titles.push_back(card.title_en);
        EXPECT_EQ(titles, c.cards);
        EXPECT_EQ(l->buttons.size(), c.buttons);
        EXPECT_EQ(l->labels.size(), 2u);
    }
    // Every part of the map off, and the tabs too: nothing to show.
    ProfileOpts opts;
    opts.more = {{"pause_map", false}, {"pause_tabs", false}};
    set_call_switches(script, opts);
    EXPECT_FALSE(read("gta6_pause", map.c));
}

// The Progress tab: three dark cards side by side, each with a name and a row
// (a label and its value far right of it) or a sentence.
TEST_F(BuiltinPages, ProgressCards) {
    PauseScene scene(blocks, {"Map", "Progress", "Stats"}, 1, 0, false);
    Canvas& c = scene.c;
    constexpr Rgb kCard{24, 26, 32};
    const int xs[] = {60, 420, 780};
    for (int x : xs) c.box({x, 130, 320, 200}, kCard);
    blocks.word(c, "Story", xs[0] + 14, 144, 14, kWhite);
    blocks.word(c, "Missions", xs[0] + 14, 190, 12, kWhite);
    blocks.word(c, "12/40", xs[0] + 220, 190, 12, kWhite);
    blocks.word(c, "Robberies", xs[1] + 14, 144, 14, kWhite);
    blocks.word(c, "Heists", xs[1] + 14, 190, 12, kWhite);
    blocks.word(c, "2/6", xs[1] + 220, 190, 12, kWhite);
    blocks.word(c, "Collectibles", xs[2] + 14, 144, 14, kWhite);
    blocks.line(c, {"Find", "them", "all."}, xs[2] + 14, 190, 12, kWhite, 6);

    std::optional<ScreenLayout> l = read("gta6_pause", c);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->cards.size(), 3u);
    const char* titles[] = {"Story", "Robberies", "Collectibles"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i]);
        const Card& card = l->cards[i];
        EXPECT_EQ(card.title_en, titles[i]);
        EXPECT_EQ(card.bg, "#181a20");
        EXPECT_FALSE(card.twin);
        EXPECT_NEAR(card.rect.x, xs[i] / double(kW), 0.002);
        EXPECT_NEAR(card.rect.w, 320.0 / kW, 0.002);
    }
    ASSERT_EQ(l->cards[0].rows.size(), 1u);
    EXPECT_EQ(l->cards[0].rows[0].en, "Missions");
    EXPECT_EQ(l->cards[0].rows[0].value_en, "12/40");
    EXPECT_NEAR(l->cards[0].rows_h, 12.0 / kH, 0.002);
    ASSERT_EQ(l->cards[1].rows.size(), 1u);
    EXPECT_EQ(l->cards[1].rows[0].value_en, "2/6");
    EXPECT_TRUE(l->cards[2].rows.empty());
    EXPECT_EQ(l->cards[2].text_en, "Find them all.");
    EXPECT_EQ(l->labels.size(), 3u);

    // The tab's part off: its tabs stay, the cards go.
    ProfileOpts opts;
    opts.more["pause_progress"] = false;
    set_call_switches(script, opts);
    l = read("gta6_pause", c);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->cards.empty());
    EXPECT_EQ(l->labels.size(), 3u);
}

TEST_F(BuiltinPages, ControllerNotices) {
    struct Case {
        std::vector<std::string> title;
        const char *en, *ar;
    } cases[] = {
        {{"CONTROLLER", "DISCONNECTED"}, "CONTROLLER DISCONNECTED", "انقطع اتصال وحدة التحكم"},
        {{"C0NTROLLER", "DISCONNECTED"}, "CONTROLLER DISCONNECTED", "انقطع اتصال وحدة التحكم"},  // misread
        {{"CHANGE", "CONTROL", "SCHEME?"}, "CHANGE CONTROL SCHEME?", "تغيير نظام التحكم؟"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        const Canvas scene = notice_scene(blocks, c.title);
        EXPECT_EQ(pages_read(script, frame_of(scene), &ocr), std::vector<std::string>{"gta6_controller"});
        std::optional<ScreenLayout> l = read("gta6_controller", scene);
        ASSERT_TRUE(l);
        ASSERT_EQ(l->menu.size(), 2u);
        EXPECT_EQ(l->menu[0].en, c.en);
        EXPECT_EQ(l->menu[0].ar, c.ar);
        EXPECT_TRUE(l->menu[0].fixed);
        EXPECT_LT(l->menu[0].rect.y, 0.40);  // above the title
        EXPECT_EQ(l->menu[1].en, "Reconnect the controller.");
        EXPECT_GT(l->menu[1].rect.y, 0.40 + 76.0 / kH);  // under the sentence
        ASSERT_EQ(l->buttons.size(), 1u);
        EXPECT_EQ(l->buttons[0].en, "Continue");
        EXPECT_EQ(l->buttons[0].ar, "متابعة");
    }
    EXPECT_FALSE(read("gta6_controller", notice_scene(blocks, {"CONTROLLER", "DISCONNECTED"}, false)));
    EXPECT_FALSE(read("gta6_controller", notice_scene(blocks, {"SAVING", "GAME"})));  // another notice
}

TEST_F(BuiltinPages, PlainFramesShowNoPage) {
    for (Rgb ground : {kBlack, Rgb{90, 90, 90}, kWhite}) {
        const Canvas c(kW, kH, ground);
        EXPECT_FALSE(any_page_recognized(script, frame_of(c), &ocr));
        EXPECT_TRUE(pages_read(script, frame_of(c), &ocr).empty());
    }
}

}  // namespace
}  // namespace quorin
