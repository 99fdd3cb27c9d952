// Overlay placement and the overlay thread's passes against FakeShell and a fake
// screen: which windows exist, where they stand, when they show, and that a pass
// with nothing changed asks nothing of the shell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/overlay/overlay_windows.h"
#include "core/overlay/placement.h"
#include "tests/support/fake_shell.h"

namespace quorin {
namespace {

using test::FakeShell;

// The area most tests here use. In a 1920 × 1080 game its text box is 576 × 108 at 192,864 and its
// output box 1536 × 162 at 192,648. Many expected numbers below come from these, so changing a
// fraction changes them too.
Area area_at(std::string id, std::string placement) {
    Area a = default_area();
    a.id = std::move(id);
    a.placement = std::move(placement);
    a.x = 0.1, a.y = 0.8, a.w = 0.3, a.h = 0.1;
    a.out_x = 0.1, a.out_y = 0.6, a.out_w = 0.8, a.out_h = 0.15;
    return a;
}

// ---- placement ---------------------------------------------------------------

TEST(OverlayRect, TableFor1920x1080) {
    struct Row {
        const char* placement;
        const char* valign;
        PixelRect want;
    };
    // The band is 432 high, 0.4 of 1080. "above" ends at the text's top: 864 - 432 = 432. "below"
    // would start at 972 and is pushed up to 1080 - 432 = 648. "left" would start at 192 - 672 and
    // is held at 0; "right" starts at 192 + 576 = 768. "over" ends at the text's bottom, 972. The
    // custom box spans 648 to 810: bottom gives 810 - 432 = 378, middle 729 - 216 = 513, top 648.
    const Row rows[] = {
        {"above", "bottom", {192, 432, 576, 432}},
        {"below", "bottom", {192, 648, 576, 432}},
        {"left", "bottom", {0, 648, 672, 432}},
        {"right", "bottom", {768, 648, 672, 432}},
        {"over", "bottom", {192, 540, 576, 432}},
        {"under_text", "bottom", {192, 540, 576, 540}},
        {"above_text", "bottom", {192, 432, 576, 540}},
        {"custom", "bottom", {192, 378, 1536, 432}},
        {"custom", "middle", {192, 513, 1536, 432}},
        {"custom", "top", {192, 648, 1536, 432}},
    };
    for (const Row& r : rows) {
        Area a = area_at("a", r.placement);
        a.out_valign = r.valign;
        std::optional<PixelRect> got = overlay_rect(a, 1920, 1080);
        ASSERT_TRUE(got) << r.placement;
        EXPECT_EQ(*got, r.want) << r.placement << " " << r.valign << ": " << got->x << "," << got->y << ","
                                << got->w << "," << got->h;
    }
}

TEST(OverlayRect, EdgeCases) {
    const PixelRect above{192, 432, 576, 432};
    // Keywords are compared as they are written: anything unknown is "above".
    for (const char* p : {"Above", "", "BELOW", "sideways"}) EXPECT_EQ(overlay_rect(area_at("a", p), 1920, 1080), above) << p;
    // A custom box's other valign values (empty included) are "bottom".
    Area c = area_at("a", "custom");
    c.out_valign = "";
    EXPECT_EQ(overlay_rect(c, 1920, 1080), (PixelRect{192, 378, 1536, 432}));

    // 200 × 100: band_raw 40 places the edge, the height is the minimum 50.
    EXPECT_EQ(overlay_rect(area_at("a", "above"), 200, 100), (PixelRect{20, 40, 60, 50}));

    Area narrow = area_at("a", "below");
    // Raised to the minimum width of 50.
    narrow.w = 0.01;  // 19 pixels
    EXPECT_EQ(overlay_rect(narrow, 1920, 1080)->w, 50);
    // A custom box has a lower minimum width: 0.001 of 1920 is 1 pixel, raised to 20. Its height
    // of 1 pixel is raised to the band instead, 0.4 × 1080 = 432.
    Area small_box = area_at("a", "custom");
    small_box.out_w = 0.001, small_box.out_h = 0.001;
    auto sb = overlay_rect(small_box, 1920, 1080);
    EXPECT_EQ(sb->w, 20);
    EXPECT_EQ(sb->h, 432) << "at least the band";

    Area nan = area_at("a", "below");
    // Not a number becomes 0 in to_px, so the window stands at the left edge instead of at an
    // undefined place.
    nan.x = std::nan("");
    EXPECT_EQ(overlay_rect(nan, 1920, 1080)->x, 0);
    Area huge = area_at("a", "below");
    // Both values saturate at the 32-bit maximum. The width is then cut to the game's 1920, which
    // leaves 0 as the one place the window fits.
    huge.x = 1e300, huge.w = 1e300;
    EXPECT_EQ(overlay_rect(huge, 1920, 1080), (PixelRect{0, 648, 1920, 432})) << "saturated, then clamped";
    Area far = area_at("a", "right");
    // "right" adds the text's width to a left edge that is already at the 32-bit maximum. A
    // wrapped sum would be negative and end at 0; the expected 1248 is the right edge less the
    // window's width.
    far.x = 1e300;
    EXPECT_EQ(overlay_rect(far, 1920, 1080)->x, 1920 - 672) << "no wrap-around past the 32-bit edge";
}

// A game rectangle smaller than a window's minimum hides the window instead of
// making it larger than the game.
TEST(OverlayRect, TooSmallGameHidesTheWindow) {
    struct Row {
        const char* placement;
        int w, h;
        bool shown;
    };
    // The rows sit at the limits: "above" needs 50 × 50 and fails at 49 either way, while a custom
    // box needs 20 × 20 and fails at 19. "under_text" has the same width limit but still shows in
    // a game 30 high.
    const Row rows[] = {
        {"above", 49, 400, false},    {"above", 400, 49, false},   {"above", 50, 50, true},
        {"left", 49, 49, false},      {"under_text", 49, 400, false}, {"under_text", 400, 30, true},
        {"above_text", 400, 2, false}, {"custom", 19, 400, false},   {"custom", 400, 19, false},
        {"custom", 20, 20, true},     {"custom", 40, 30, true},
    };
    for (const Row& r : rows) {
        std::optional<PixelRect> got = overlay_rect(area_at("a", r.placement), r.w, r.h);
        ASSERT_EQ(got.has_value(), r.shown) << r.placement << " " << r.w << "x" << r.h;
        // A hidden window has no rectangle to check. For the others the window must lie wholly
        // inside the game, also where its minimum size was applied.
        if (!got) continue;
        EXPECT_GE(got->x, 0);
        EXPECT_GE(got->y, 0);
        EXPECT_LE(got->x + got->w, r.w) << r.placement;
        EXPECT_LE(got->y + got->h, r.h) << r.placement;
    }
}

TEST(OverlayRect, ToPx) {
    // Converting a double that is not a number or does not fit int32_t is undefined in C++, so
    // to_px has to settle these cases before it converts.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(to_px(0.999, 10), 9);
    // -0.5 × 3 is -1.5, which gives -1; rounding down would give -2.
    EXPECT_EQ(to_px(-0.5, 3), -1) << "toward zero";
    EXPECT_EQ(to_px(std::nan(""), 100), 0);
    EXPECT_EQ(to_px(1e300, 2), kMax);
    EXPECT_EQ(to_px(-1e300, 2), kMin);
    EXPECT_EQ(to_px(std::numeric_limits<double>::infinity(), 0), 0) << "inf × 0 is not a number";
}

// ---- labels, options, payload ------------------------------------------------

TEST(OverlayLabel, SafeAndUnique) {
    // Takes what follows the last "-", the eight hex digits that end an area's label. The readable
    // part before it may contain "-" itself, hence the search from the end.
    auto tail = [](const std::string& label) { return label.substr(label.rfind('-') + 1); };
    const std::string plain = overlay_window_label("subtitles");
    EXPECT_EQ(plain.rfind("ov-subtitles-", 0), 0u) << plain;
    EXPECT_EQ(tail(plain).size(), 8u);
    EXPECT_EQ(tail(plain).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(overlay_window_label("subtitles"), plain) << "stable";

    EXPECT_EQ(overlay_window_label("a b!").rfind("ov-a_b_-", 0), 0u);
    // One "_" per character, not per byte.
    EXPECT_EQ(overlay_window_label("\u067E\u06CC\u0627\u0645\u06A9\u0627\u0631").rfind("ov-_______-", 0), 0u);
    EXPECT_EQ(overlay_window_label("\xF0\x9F\x8E\xAE").rfind("ov-_-", 0), 0u);
    EXPECT_EQ(overlay_window_label("\xFF" "a").rfind("ov-_a-", 0), 0u) << "a broken byte is one character";

    // Ids that read the same once made safe still get their own windows.
    const char* same[] = {"a b", "a_b", "a!b", "a\u00E9b"};
    // These four ids all have the readable part "a_b", so the difference must come from the hex
    // tail. Two areas with one label would share one window.
    for (size_t i = 0; i < std::size(same); ++i)
        for (size_t j = i + 1; j < std::size(same); ++j)
            EXPECT_NE(overlay_window_label(same[i]), overlay_window_label(same[j])) << same[i] << " / " << same[j];
    // The remembered labels are the same labels, also once the memory was cleared.
    OverlayLabels memo;
    // 600 calls over 300 ids: each id is asked twice, 300 calls apart, so the second answer is
    // compared as well, whether it was remembered or worked out again.
    for (int i = 0; i < 600; ++i) {
        const std::string id = "id" + std::to_string(i % 300);
        ASSERT_EQ(memo(id), overlay_window_label(id)) << i;
    }
    // No area takes the whole-game window's label.
    for (const char* id : {"screen", "", "__screen", "-screen", "screen-"})
        EXPECT_NE(overlay_window_label(id), kScreenWindowLabel) << id;
}

TEST(OverlayLabel, WindowOptions) {
    // The characters that could break out of a script: an end tag, a quote of each kind, and
    // U+2028, which JavaScript before ES2019 takes as a line end inside a string.
    const std::string id = "x</script>\u2028\"'";
    WindowSpec s = overlay_window_spec("ov-x", id);
    EXPECT_EQ(s.label, "ov-x");
    EXPECT_EQ(s.page, "overlay.html");
    EXPECT_EQ(s.title, "Velkor overlay");
    EXPECT_EQ(s.width, 400);
    EXPECT_EQ(s.height, 200);
    // Created hidden, because a pass places a window before it shows it. A window visible from the
    // start would appear at a place that is not its own.
    EXPECT_FALSE(s.visible);
    EXPECT_TRUE(s.transparent);
    EXPECT_FALSE(s.decorated);
    EXPECT_FALSE(s.resizable);
    EXPECT_TRUE(s.always_on_top);
    EXPECT_TRUE(s.skip_taskbar);
    EXPECT_FALSE(s.focusable);
    EXPECT_TRUE(s.unmanaged);
    ASSERT_EQ(s.init_scripts.size(), 1u);
    const std::string& script = s.init_scripts[0];
    // The script is one assignment: this head, the id as a JSON string, and a semicolon. The
    // checks take it apart in that order.
    const std::string head = "window.__AREA__ = ";
    ASSERT_EQ(script.rfind(head, 0), 0u);
    ASSERT_EQ(script.back(), ';');
    // U+2028 must therefore arrive as an escape and not as its UTF-8 bytes.
    for (unsigned char c : script) EXPECT_LT(c, 0x80) << "only ASCII inside the script";
    // The substring drops the head and the final semicolon. Parsing what remains must give back
    // the very same id, so the escaping loses nothing.
    EXPECT_EQ(Json::parse(script.substr(head.size(), script.size() - head.size() - 1)), id);
}

TEST(OverlayGeometryPayload, KeysInOrder) {
    // Compared as text, because comparing parsed objects need not show a changed key order. The
    // height comes before the width in the initializer; swapping them would still compile.
    EXPECT_EQ(dump_compact(serialize_overlay_geometry({"below", 1080, 1920, 192, -5})),
              R"({"placement":"below","client_h":1080,"client_w":1920,"win_x":192,"win_y":-5})");
}

// ---- the thread's passes -----------------------------------------------------

struct FakeScreen final : OverlayScreen {
    // Empty means there is no game rectangle to place on, and a pass then hides the windows.
    // Otherwise it is in screen coordinates.
    std::optional<PixelRect> rect;
    // While true, the windows are to be protected from capture.
    bool from_screen = false;
    // While true, the whole-game window takes the place of the area windows.
    bool page = false;
    // Lets a test check that a pass did not ask for the rectangle at all.
    int rect_reads = 0;

    std::optional<PixelRect> game_rect() override {
        ++rect_reads;
        return rect;
    }
    bool capture_from_screen() override { return from_screen; }
    bool page_shown() override { return page; }
    std::optional<bool> compositing() override { return cm; }
    // Empty means the display cannot tell. That default keeps the compositor message away from the
    // other tests, where pass() would fail on an event that is not "geom".
    std::optional<bool> cm;
};

// Tests change cfg or screen and then run a pass. The same OverlayWindows lives through the whole
// test, so what a pass asks depends on the passes before it, and the number of earlier passes
// matters too.
class OverlayPass : public ::testing::Test {
protected:
    void SetUp() override {
        cfg.areas = {area_at("a1", "below")};
        // Clears what is already queued before the first pass is measured.
        shell->run_pending();
    }

    // One pass; what it asked of the shell (label reads left out) and the "geom" events it sent.
    struct Seen {
        std::vector<std::string> commands;
        std::vector<std::pair<std::string, Json>> geoms;
    };
    Seen pass() {
        // The fake's logs keep growing, so the sizes before the pass mark where its own entries
        // begin.
        const size_t log_before = shell->log().size(), events_before = shell->delivered().size();
        windows.pass(cfg, screen);
        // Runs before the logs are read, so that work the pass left in the shell's queue is
        // counted with it.
        shell->run_pending();
        Seen seen;
        auto log = shell->log();
        for (size_t i = log_before; i < log.size(); ++i)
            if (log[i] != "labels") seen.commands.push_back(log[i]);
        auto events = shell->delivered();
        for (size_t i = events_before; i < events.size(); ++i) {
            // A pass in these tests may send no other event. One that expects a different event
            // has to read delivered() itself, as the compositor test does.
            EXPECT_EQ(events[i].name, "geom");
            seen.geoms.emplace_back(events[i].window, events[i].payload);
        }
        return seen;
    }
    std::vector<std::string> commands() { return pass().commands; }
    // Positions are relative to the game's corner, unlike those in place(), which are on the
    // screen.
    static Json geom(const char* placement, int cw, int ch, int x, int y) {
        return Json{{"placement", placement}, {"client_w", cw}, {"client_h", ch}, {"win_x", x}, {"win_y", y}};
    }
    static std::string place(const std::string& label, int x, int y, int w, int h) {
        return "place " + label + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
               std::to_string(h);
    }

    // windows is built from *shell, so shell must stay declared before it: members are initialized
    // in this order and destroyed in the reverse one.
    std::shared_ptr<FakeShell> shell = FakeShell::create();
    OverlayWindows windows{*shell};
    FakeScreen screen;
    Config cfg = default_config();
    const std::string a1 = overlay_window_label("a1");
    const std::string a2 = overlay_window_label("a2");
    const std::string scr = std::string(kScreenWindowLabel);
};

using Cmds = std::vector<std::string>;

TEST_F(OverlayPass, NewAreaWaitsHiddenThenShowsAndFollowsTheGame) {
    EXPECT_EQ(commands(), (Cmds{"window " + a1, "ignore-cursor " + a1 + " on"})) << "created at once, hidden";
    auto st = shell->window_state(a1);
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->shown);
    EXPECT_EQ(st->spec.init_scripts, overlay_window_spec(a1, "a1").init_scripts);
    EXPECT_EQ(commands(), Cmds{}) << "no game rectangle: stays hidden";
    EXPECT_FALSE(shell->window_state(scr)) << "no whole-game window before a page is shown";

    // The game's corner is added for the placement: 100 + 192 = 292 and 50 + 648 = 698. The
    // geometry sent to the page stays 192,648, which is why moving the game later sends no new
    // one.
    screen.rect = PixelRect{100, 50, 1920, 1080};
    Seen s = pass();
    EXPECT_EQ(s.commands, (Cmds{place(a1, 292, 698, 576, 432), "show " + a1}));
    EXPECT_EQ(s.geoms, (std::vector<std::pair<std::string, Json>>{{a1, geom("below", 1920, 1080, 192, 648)}}));
    EXPECT_TRUE(shell->window_state(a1)->shown);

    // The game window moves: placed anew, the geometry inside the game is the same.
    screen.rect = PixelRect{0, 0, 1920, 1080};
    s = pass();
    EXPECT_EQ(s.commands, Cmds{place(a1, 192, 648, 576, 432)});
    EXPECT_TRUE(s.geoms.empty());

    // It changes size: placed and told.
    screen.rect = PixelRect{0, 0, 1280, 720};
    s = pass();
    EXPECT_EQ(s.commands, Cmds{place(a1, 128, 432, 384, 288)});
    EXPECT_EQ(s.geoms, (std::vector<std::pair<std::string, Json>>{{a1, geom("below", 1280, 720, 128, 432)}}));
}

TEST_F(OverlayPass, Transitions) {
    screen.rect = PixelRect{0, 0, 1920, 1080};
    pass();
    ASSERT_TRUE(shell->window_state(a1)->shown);

    // One change and the commands a single pass must then ask for, in order. The steps build on
    // each other, so moving or removing one changes what the later ones see.
    struct Step {
        const char* what;
        std::function<void()> change;
        Cmds want;
    };
    const std::string place_a1 = place(a1, 192, 648, 576, 432);
    // "right" starts where the text box ends, 192 + 576 = 768, and is 672 wide, 0.35 of 1920.
    const std::string place_a2 = place(a2, 768, 648, 672, 432);
    const std::string place_scr = place(scr, 0, 0, 1920, 1080);
    // Each window is placed, and protected if need be, before it is shown, so that it does not
    // appear at an old place or unprotected. Hiding forgets the placement: a window that returns
    // is placed again even at the same spot. Switching protection goes a1, whole-game, a2, the
    // order in which the windows were made, since a2 was made again after the whole-game window.
    const Step steps[] = {
        {"overlays off", [&] { cfg.overlays_enabled = false; }, {"hide " + a1}},
        {"an area enabled while off is made, hidden",
         [&] { cfg.areas.push_back(area_at("a2", "right")); },
         {"window " + a2, "ignore-cursor " + a2 + " on"}},
        {"overlays on", [&] { cfg.overlays_enabled = true; }, {place_a1, "show " + a1, place_a2, "show " + a2}},
        {"game window not in front", [&] { screen.rect.reset(); }, {"hide " + a1, "hide " + a2}},
        {"back in front: placed again at the same places", [&] { screen.rect = PixelRect{0, 0, 1920, 1080}; },
         {place_a1, "show " + a1, place_a2, "show " + a2}},
        {"a page is shown", [&] { screen.page = true; },
         {"hide " + a1, "hide " + a2, "window " + scr, "ignore-cursor " + scr + " on", place_scr, "show " + scr}},
        {"the page goes", [&] { screen.page = false; },
         {place_a1, "show " + a1, place_a2, "show " + a2, "hide " + scr}},
        {"the whole-game window stays", [] {}, {}},
        {"a2 disabled", [&] { cfg.areas[1].enabled = false; }, {"destroy " + a2}},
        {"a2 enabled again: a fresh window", [&] { cfg.areas[1].enabled = true; },
         {"window " + a2, "ignore-cursor " + a2 + " on", place_a2, "show " + a2}},
        {"capture from the screen", [&] { screen.from_screen = true; },
         {"protect " + a1 + " on", "protect " + scr + " on", "protect " + a2 + " on"}},
        {"a hidden window shown while protected", [&] { screen.rect.reset(); }, {"hide " + a1, "hide " + a2}},
        {"", [&] { screen.rect = PixelRect{0, 0, 1920, 1080}; },
         {place_a1, "protect " + a1 + " on", "show " + a1, place_a2, "protect " + a2 + " on", "show " + a2}},
        {"capture from a window", [&] { screen.from_screen = false; },
         {"protect " + a1 + " off", "protect " + scr + " off", "protect " + a2 + " off"}},
        {"an id changes", [&] { cfg.areas[0].id = "a3"; },
         {"destroy " + a1, "window " + overlay_window_label("a3"), "ignore-cursor " + overlay_window_label("a3") + " on",
          place(overlay_window_label("a3"), 192, 648, 576, 432), "show " + overlay_window_label("a3")}},
    };
    for (const Step& s : steps) {
        s.change();
        // Checks commands alone; geometry events sent along the way are not compared here.
        EXPECT_EQ(commands(), s.want) << s.what;
    }
    EXPECT_FALSE(shell->window_state(a1)) << "destroyed";
}

// The count runs from the first pass and not from the last geometry sent: it goes out at pass 1
// because the windows are new, then at 13 and 26. An extra pass at the start would shift the
// numbers below.
TEST_F(OverlayPass, GeometryGoesOutOnChangeAndEvery13thPass) {
    cfg.areas.push_back(area_at("a2", "right"));
    screen.rect = PixelRect{0, 0, 1920, 1080};
    Seen first = pass();  // pass 1
    EXPECT_EQ(first.geoms.size(), 2u);
    // Steady: passes 2..12 ask nothing of the shell at all, label reads included.
    pass();  // pass 2 reads the labels once after its own windows came
    for (int n = 3; n <= 12; ++n) {
        // Compares the raw log sizes, because pass() leaves label reads out and would hide them.
        const size_t log = shell->log().size(), events = shell->delivered().size();
        windows.pass(cfg, screen);
        shell->run_pending();
        EXPECT_EQ(shell->log().size(), log) << "pass " << n;
        EXPECT_EQ(shell->delivered().size(), events) << "pass " << n;
    }
    Seen thirteenth = pass();
    EXPECT_TRUE(thirteenth.commands.empty());
    EXPECT_EQ(thirteenth.geoms, (std::vector<std::pair<std::string, Json>>{
                                    {a1, geom("below", 1920, 1080, 192, 648)}, {a2, geom("right", 1920, 1080, 768, 648)}}));
    for (int n = 14; n <= 25; ++n) EXPECT_TRUE(pass().geoms.empty()) << n;
    EXPECT_EQ(pass().geoms.size(), 2u) << "pass 26";
}

TEST_F(OverlayPass, HiddenWindowsGetNoGeometry) {
    pass();
    // Goes to pass 30 so that the regular sends at 13 and 26 are covered: they must skip hidden
    // windows as well.
    for (int n = 2; n <= 30; ++n) EXPECT_TRUE(pass().geoms.empty());
}

TEST_F(OverlayPass, SwitchedOffAsksNoGameRectangle) {
    cfg.overlays_enabled = false;
    screen.rect = PixelRect{0, 0, 1920, 1080};
    pass();
    EXPECT_EQ(screen.rect_reads, 0);
    // The window is still made, just not shown, so switching the overlays on later need not create
    // it.
    EXPECT_FALSE(shell->window_state(a1)->shown);
}

TEST_F(OverlayPass, PageWithoutGameRectangleMakesNoWindow) {
    screen.page = true;
    // a1 is created in these passes and stays hidden, first for want of a rectangle and then
    // because a page is shown. The commands below therefore name the whole-game window alone.
    pass();
    pass();
    EXPECT_FALSE(shell->window_state(scr));
    screen.rect = PixelRect{10, 20, 800, 600};
    Seen s = pass();
    EXPECT_EQ(s.commands, (Cmds{"window " + scr, "ignore-cursor " + scr + " on", place(scr, 10, 20, 800, 600),
                                "show " + scr}));
    // The window covers the whole game, so its place within the game is 0,0 although it stands at
    // 10,20 on the screen.
    EXPECT_EQ(s.geoms, (std::vector<std::pair<std::string, Json>>{{scr, geom("screen", 800, 600, 0, 0)}}));
    auto st = shell->window_state(scr);
    EXPECT_EQ(st->spec.init_scripts, std::vector<std::string>{"window.__AREA__ = \"__screen\";"});
}

TEST_F(OverlayPass, RefusedWindowIsTriedEveryPass) {
    // While refused, a pass asks for the window and nothing more: no placing or showing of a
    // window that does not exist. Once windows are accepted, one pass does the whole sequence.
    shell->refuse_windows("no display");
    screen.rect = PixelRect{0, 0, 1920, 1080};
    EXPECT_EQ(commands(), Cmds{"window " + a1});
    EXPECT_EQ(commands(), Cmds{"window " + a1});
    shell->refuse_windows("");
    EXPECT_EQ(commands(),
              (Cmds{"window " + a1, "ignore-cursor " + a1 + " on", place(a1, 192, 648, 576, 432), "show " + a1}));
}

TEST_F(OverlayPass, WindowThatWentElsewhereIsMadeAgainAsNew) {
    screen.rect = PixelRect{0, 0, 1920, 1080};
    pass();
    // Closed without going through OverlayWindows, whose notes still say placed and shown. If
    // those were kept for the new window, it would stay hidden and its page would get no geometry.
    shell->close_window(a1);
    Seen s = pass();
    EXPECT_EQ(s.commands,
              (Cmds{"window " + a1, "ignore-cursor " + a1 + " on", place(a1, 192, 648, 576, 432), "show " + a1}));
    EXPECT_EQ(s.geoms.size(), 1u);
}

TEST_F(OverlayPass, TwoAreasWithOneIdShareOneSteadyWindow) {
    // The second area would want the window at 432, the first has it at 648. If both were applied,
    // the window would jump between the two at each pass.
    cfg.areas.push_back(area_at("a1", "above"));
    screen.rect = PixelRect{0, 0, 1920, 1080};
    EXPECT_EQ(commands(),
              (Cmds{"window " + a1, "ignore-cursor " + a1 + " on", place(a1, 192, 648, 576, 432), "show " + a1}));
    EXPECT_EQ(commands(), Cmds{}) << "the first area holds the window; no back and forth";
}

TEST_F(OverlayPass, TooSmallGameHidesAreaWindows) {
    cfg.areas.push_back(area_at("a2", "custom"));
    screen.rect = PixelRect{0, 0, 1920, 1080};
    pass();
    screen.rect = PixelRect{0, 0, 40, 30};
    // "below" needs 50 pixels of width and is hidden at 40. The custom box becomes 0.8 × 40 = 32
    // wide, and its height of 0.4 × 30 = 12 is raised to 20, which from 10 ends exactly at the
    // game's lower edge.
    EXPECT_EQ(commands(), (Cmds{"hide " + a1, place(a2, 4, 10, 32, 20)})) << "the custom box still fits";
    auto st = shell->window_state(a2);
    EXPECT_LE(st->rect->w, 40);
    EXPECT_LE(st->rect->h, 30);
}

TEST_F(OverlayPass, WantedList) {
    cfg.areas = {area_at("a1", "below"), area_at("off", "above"), area_at("a2", "right")};
    cfg.areas[1].enabled = false;
    OverlayLabels labels;
    // The list is worked out without a shell. A disabled area gets no entry, the whole-game window
    // comes last, and the positions leave out the game's corner at 5,5.
    auto wanted = wanted_overlay_windows(cfg, PixelRect{5, 5, 1920, 1080}, false, labels);
    ASSERT_EQ(wanted.size(), 3u);
    EXPECT_EQ(wanted[0], (OverlayWindowEntry{a1, "a1", "below", true, 192, 648, 576, 432}));
    EXPECT_EQ(wanted[1], (OverlayWindowEntry{a2, "a2", "right", true, 768, 648, 672, 432}));
    // Listed even while hidden, with its position and size left at their defaults.
    EXPECT_EQ(wanted[2], (OverlayWindowEntry{scr, "__screen", "screen", false}));
    wanted = wanted_overlay_windows(cfg, PixelRect{5, 5, 1920, 1080}, true, labels);
    // With a page shown, the area entries stay in the list but hidden, so their windows are kept
    // for when the page goes.
    EXPECT_FALSE(wanted[0].visible);
    EXPECT_EQ(wanted[2], (OverlayWindowEntry{scr, "__screen", "screen", true, 0, 0, 1920, 1080}));
}

// Without a compositing manager the see-through windows show black: the user
// is told, at the first pass and again at each look while it lasts, and only
// while the overlays are on.
TEST_F(OverlayPass, AMissingCompositorIsToldWhileTheOverlaysAreOn) {
    struct Case {
        const char* name;
        std::optional<bool> cm;
        bool overlays;
        size_t told;
    };
    const Case cases[] = {
        {"no compositor", false, true, 2},
        {"a compositor runs", true, true, 0},
        {"the display cannot tell", std::nullopt, true, 0},
        {"overlays off", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell and a new OverlayWindows for each case, so that the pass count starts over.
        // The screen and config are shared, which is why both fields are set anew each time.
        auto own_shell = FakeShell::create();
        OverlayWindows own{*own_shell};
        screen.cm = c.cm;
        cfg.overlays_enabled = c.overlays;
        // One pass more than the interval takes in the first look and the next one, hence a count
        // of 2 when the compositor is missing.
        for (uint32_t i = 0; i < kCompositorCheckPasses + 1; ++i) own.pass(cfg, screen);
        own_shell->run_pending();
        size_t told = 0;
        for (const auto& e : own_shell->delivered())
            if (e.name == "status-msg") {
                ++told;
                EXPECT_EQ(e.payload, Json(kNoCompositorText));
            }
        EXPECT_EQ(told, c.told);
    }
}

}  // namespace
}  // namespace quorin
