/*
 * Runs the matcher on pictures painted in memory and checks each rule behind its answer. A picture
 * and a region lead to an icon box, the box to a grid of grey cells, the grid to a score for each
 * template whose shape fits, and the sorted scores to an accepted name or none. Some tests go
 * through match_game_icon, others call the scoring and formatting helpers directly. The result
 * does not contain the box, so tests read it from the diagnostic line; the sink and switches for
 * that line are shared by the process and have to be put back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <regex>
#include <set>

#include "core/base/diag.h"
#include "core/game_icons/icon_match.h"
#include "tests/game_icons/icon_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::draw_over;
using test::scaled_icon;

const Rgba kDarkGrey{60, 60, 60, 255};

// The base class forces the switch on for as long as this object lives and restores the sink and
// switches afterwards, so a test needs only a local variable.
struct IconDebugLines : test::DiagCapture {
    IconDebugLines() : DiagCapture(DiagSwitch::IconDebug) {}
};

// A set drops repeats, so comparing its size with the list's shows whether a name came twice.
std::set<std::string> names_of(const std::vector<IconScore>& list) {
    std::set<std::string> s;
    for (const auto& e : list) s.insert(e.name);
    return s;
}

// A region has to lie wholly inside the 60 x 40 picture and measure at least 6 each way. With x =
// 28 and width 32 it ends exactly at 60 and passes; x = 29 ends at 61 and fails. The INT_MAX rows
// would pass a check that adds position and size in plain int and wraps to a negative sum.
TEST(MatchGameIcon, RegionCheck) {
    RgbaImage pic(60, 40, kDarkGrey);
    draw_over(pic, scaled_icon("X", 0.8), 10, 5);
    struct Case {
        PixelRect r;
        bool answers;
    } cases[] = {
        {{8, 3, 32, 30}, true},
        {{8, 3, 5, 30}, false},           // width 5
        {{8, 3, 32, 5}, false},           // height 5
        {{8, 3, 6, 6}, true},             // smallest accepted
        {{29, 3, 32, 30}, false},         // right edge passes the picture's
        {{28, 3, 32, 30}, true},          // ends on it
        {{8, 11, 32, 30}, false},         // bottom edge passes
        {{-1, 3, 32, 30}, false},
        {{8, -2, 32, 30}, false},
        {{INT_MAX - 2, 3, 32, 30}, false},  // no wrap-around
        {{8, 3, INT_MAX, 30}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_game_icon(pic, c.r).has_value(), c.answers)
            << c.r.x << "," << c.r.y << " " << c.r.w << "x" << c.r.h;
    // An empty picture has no room for even the smallest region.
    EXPECT_FALSE(match_game_icon(RgbaImage(), {0, 0, 6, 6}));
}

TEST(MatchGameIcon, NothingStandingOutGivesNone) {
    RgbaImage flat(50, 50, {90, 120, 30, 255});
    EXPECT_FALSE(match_game_icon(flat, {10, 10, 30, 30}));
    // A difference of 70 summed over the channels is not enough.
    RgbaImage faint(50, 50, {90, 90, 90, 255});
    faint.fill_rect({15, 15, 20, 20}, {120, 110, 110, 255});
    EXPECT_FALSE(match_game_icon(faint, {10, 10, 30, 30}));
    // One step more in red gives 31 + 20 + 20 = 71, the first sum that counts as standing out.
    faint.fill_rect({15, 15, 20, 20}, {121, 110, 110, 255});
    EXPECT_TRUE(match_game_icon(faint, {10, 10, 30, 30}));
}

// The icons are scaled and laid over a ground, so a match cannot rest on equal pixels. The whole
// chain has to cope with the scaling and with the blended edges.
TEST(MatchGameIcon, EveryStoredIconAtEightyPercentComesFirstAndIsAccepted) {
    for (const auto& p : stored_icon_pictures()) {
        SCOPED_TRACE(std::string(p.name));
        RgbaImage icon = scaled_icon(p.name, 0.8);
        RgbaImage pic(100, 70, kDarkGrey);
        draw_over(pic, icon, 30, 20);
        // The region is the icon's box with 2 pixels of ground on each side.
        auto r = match_game_icon(pic, {28, 18, icon.width() + 4, icon.height() + 4});
        ASSERT_TRUE(r);
        ASSERT_GE(r->size(), 2u);
        EXPECT_EQ((*r)[0].name, p.name);
        // Stricter than coming first: the score must also be high enough and far enough ahead of
        // the second.
        EXPECT_EQ(accepted_icon_name(*r), std::optional<std::string>(std::string(p.name)));
        EXPECT_EQ(names_of(*r).size(), r->size());  // each name once
        for (size_t i = 1; i < r->size(); ++i) EXPECT_GE((*r)[i - 1].score, (*r)[i].score);
    }
}

// Near an edge there is less ground around the region, or none, from which to tell the icon. The
// matcher has to work with what lies inside the picture.
TEST(MatchGameIcon, IconsAtThePicturesEdgesAndCorners) {
    RgbaImage icon = scaled_icon("CIRCLE", 0.8);  // 28 x 26
    const int W = 80, H = 50;
    struct Case {
        int x, y;
        PixelRect region;
    } cases[] = {
        {0, 0, {0, 0, 30, 28}},                  // top-left: nothing to pad on two sides
        {W - 28, H - 26, {W - 30, H - 28, 30, 28}},  // bottom-right
        {W - 28, 0, {W - 30, 0, 30, 28}},
        {0, H - 26, {0, H - 28, 30, 28}},
        {-6, 10, {0, 8, 24, 30}},                // partly outside the picture
        {W - 20, -5, {W - 22, 0, 22, 23}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        RgbaImage pic(W, H, kDarkGrey);
        draw_over(pic, icon, c.x, c.y);
        auto r = match_game_icon(pic, c.region);
        ASSERT_TRUE(r);
        ASSERT_FALSE(r->empty());
        // The cases with a negative offset show only part of the icon. They have to give a list,
        // but which name leads it is left open.
        if (c.x >= 0 && c.y >= 0) {
            EXPECT_EQ((*r)[0].name, "CIRCLE");
        }
    }
    // Regions hugging each edge of a picture just as big as the icon.
    RgbaImage tight(28, 26, kDarkGrey);
    // The icon fills the whole picture, so no ground is left outside the region; an answer is
    // still required, whatever its order.
    draw_over(tight, icon, 0, 0);
    auto r = match_game_icon(tight, {0, 0, 28, 26});
    ASSERT_TRUE(r);
}

TEST(MatchGameIcon, IconBoxIsTheStandingOutPartOrTheRegion) {
    IconDebugLines dbg;
    // Gives the box as the text in the diagnostic line. Clearing the lines first ties the single
    // expected line to this call.
    auto box_of = [&](const RgbaImage& pic, PixelRect region) {
        dbg.lines.clear();
        auto r = match_game_icon(pic, region);
        EXPECT_TRUE(r);
        EXPECT_EQ(dbg.lines.size(), 1u);
        std::smatch m;
        // The match results point into the searched string, so it needs a variable that outlives
        // them. The empty fallback lets a missing line show as a failed check instead of an access
        // past the end.
        std::string l = dbg.lines.empty() ? "" : dbg.lines[0];
        EXPECT_TRUE(std::regex_search(l, m, std::regex(R"(^ICONDBG \((\d+, \d+, \d+, \d+)\) -> )"))) << l;
        return m.size() > 1 ? m[1].str() : "";
    };
    // A 20 x 20 icon inside a 30 x 30 region on a plain ground: its own box.
    RgbaImage pic(80, 80, kDarkGrey);
    pic.fill_rect({25, 25, 20, 20}, {255, 255, 255, 255});
    pic.fill_rect({31, 31, 8, 8}, {0, 0, 0, 255});
    EXPECT_EQ(box_of(pic, {20, 20, 30, 30}), "25, 25, 20, 20");
    // Standing-out pixels reaching both side columns of the window: the region.
    RgbaImage bar = pic;
    bar.fill_rect({0, 33, 80, 3}, {255, 255, 255, 255});
    EXPECT_EQ(box_of(bar, {20, 20, 30, 30}), "20, 20, 30, 30");
    // Fewer than 6 columns stand out: the region.
    RgbaImage thin(80, 80, kDarkGrey);
    // Five columns are one too few, so the region stands in for the box; with the sixth column
    // below, the same bar gets its own box.
    thin.fill_rect({30, 22, 5, 26}, {255, 255, 255, 255});
    EXPECT_EQ(box_of(thin, {20, 20, 30, 30}), "20, 20, 30, 30");
    thin.fill_rect({30, 22, 6, 26}, {255, 255, 255, 255});
    EXPECT_EQ(box_of(thin, {20, 20, 30, 30}), "30, 22, 6, 26");
}

// A template is scored only if its aspect divided by the box's is less than 0.35 away from 1. For
// this pad TOUCHPAD gives 1.75 / 2 = 0.875 and stays, while X gives 1.06 / 2 = 0.53 and drops out.
TEST(MatchGameIcon, WideBoxesScoreOnlyTemplatesOfTheirShape) {
    // A 40 x 20 pad: aspect 2.0.
    RgbaImage pic(90, 50, kDarkGrey);
    pic.fill_rect({20, 15, 40, 20}, {0, 0, 0, 255});
    pic.fill_rect({22, 17, 36, 16}, {255, 255, 255, 255});
    auto r = match_game_icon(pic, {18, 13, 44, 24});
    ASSERT_TRUE(r);
    auto names = names_of(*r);
    EXPECT_TRUE(names.count("TOUCHPAD"));
    for (const char* round : {"X", "CIRCLE", "SQUARE", "TRIANGLE", "L3", "R3", "LEFT-STICK", "RIGHT-STICK", "DPAD-UP"})
        EXPECT_FALSE(names.count(round)) << round;

    // A 48 x 10 bar passes no template's aspect test: an empty list, not none.
    IconDebugLines dbg;
    RgbaImage bar(90, 50, kDarkGrey);
    // The aspect is 4.8, and even the widest template gives only 1.75 / 4.8 = 0.36.
    bar.fill_rect({20, 20, 48, 10}, {255, 255, 255, 255});
    auto none_fit = match_game_icon(bar, {18, 18, 52, 14});
    // An empty list means that a box was found but no template fits it. No value means that the
    // region was refused or nothing stood out, so callers have to tell the two apart.
    ASSERT_TRUE(none_fit);
    EXPECT_TRUE(none_fit->empty());
    ASSERT_EQ(dbg.lines.size(), 1u);
    EXPECT_EQ(dbg.lines[0], "ICONDBG (20, 20, 48, 10) -> []");
}

TEST(MatchGameIcon, FlatBoxesScoreZeroAgainstEveryFittingTemplate) {
    // White everywhere the tried boxes reach; a black window border with one white
    // pixel on each side column makes the standing-out part wider than the window
    // allows, so the region itself is the icon box.
    RgbaImage pic(60, 60, {255, 255, 255, 255});
    // The window reaches 4 pixels past the region on each side: 10 - 4 = 6 and 10 + 32 + 4 = 46.
    // The loop below paints both of these lines.
    const PixelRect region{10, 10, 32, 32};  // margin 4: window 6 .. 46
    for (int i = 6; i <= 46; ++i) {
        pic.set(i, 6, {0, 0, 0, 255});
        pic.set(i, 46, {0, 0, 0, 255});
        pic.set(6, i, {0, 0, 0, 255});
        pic.set(46, i, {0, 0, 0, 255});
    }
    pic.set(6, 20, {255, 255, 255, 255});
    pic.set(46, 20, {255, 255, 255, 255});
    auto r = match_game_icon(pic, region);
    ASSERT_TRUE(r);
    // The square region has aspect 1, so TOUCHPAD at 1.75 is too wide and the other 16 of the 17
    // names remain.
    EXPECT_EQ(r->size(), 16u);  // all but TOUCHPAD
    EXPECT_FALSE(names_of(*r).count("TOUCHPAD"));
    // A box of one colour has no spread, and a correlation would divide by it. The score is a
    // plain zero instead, which is too low to be accepted.
    for (const auto& e : *r) EXPECT_EQ(e.score, 0.0f) << e.name;
    EXPECT_EQ(accepted_icon_name(*r), std::nullopt);
}

// The score as written out: the template laid over g0, then the correlation.
TEST(ScoreIconTemplate, QuickScoreAgreesWithTheCompositeCorrelation) {
    const GameIconLibrary& lib = game_icon_library();
    // The fixed seed gives the same grids on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (const auto& [name, t] : lib) {
        for (int k = 0; k < 4; ++k) {
            IconBoxGrid box;
            // Random grids, and the template itself over a random ground (score near 1).
            float g0 = u(rng);
            for (size_t i = 0; i < kIconCells; ++i)
                box.grid[i] = k == 0 ? (1 - t.alpha[i]) * g0 + t.grey[i] * t.alpha[i] : u(rng);
            // Has to follow the last write to the grid, since both scores below read the box as
            // finished here.
            finish_box_grid(box);
            // Passing the template's own aspect makes the ratio exactly 1, so the aspect test
            // cannot refuse and both scores have a value.
            auto exact = score_icon_template(t, t.aspect, g0, box);
            auto quick = quick_icon_score(t, t.aspect, g0, box);
            ASSERT_TRUE(exact && quick);
            // The quick score may be off by a little. That is enough to swap two nearly equal
            // templates, which is why the ranking test below asks for the exact order.
            EXPECT_NEAR(*quick, *exact, 2e-5) << name;
            if (k == 0) {
                EXPECT_NEAR(*exact, 1.0f, 1e-6) << name;
            }
        }
    }
}

// A template the library way: grey, alpha and the moments of the quick score.
GameIconTemplate prepared_template(const std::array<float, kIconCells>& grey, const std::array<float, kIconCells>& alpha,
                                   float aspect) {
    GameIconTemplate t;
    t.grey = grey;
    t.alpha = alpha;
    t.aspect = aspect;
    double sg = 0, sa = 0;
    for (size_t i = 0; i < kIconCells; ++i) {
        t.grey_alpha[i] = t.grey[i] * t.alpha[i];
        sg += t.grey_alpha[i];
        sa += t.alpha[i];
    }
    t.mean_grey_alpha = sg / kIconCells;
    t.mean_alpha = sa / kIconCells;
    // The means must be known first, hence a second pass. A template over ground g0 is grey_alpha
    // + g0 * (1 - alpha), whose summed squared deviation is m_gg - 2 * g0 * m_ga + g0 * g0 * m_aa.
    // These three sums therefore serve any ground without going over the cells again.
    for (size_t i = 0; i < kIconCells; ++i) {
        const double g = t.grey_alpha[i] - t.mean_grey_alpha, a = t.alpha[i] - t.mean_alpha;
        t.m_gg += g * g;
        t.m_ga += g * a;
        t.m_aa += a * a;
    }
    return t;
}

TEST(MatchGameIcon, NearTiedIconsAreRankedByTheExactCorrelation) {
    // Two templates a few millionths apart: the quick sums score them alike,
    // and a tie would fall to the library's order, which puts B first.
    const GameIconTemplate& circle = game_icon_library().at("CIRCLE");
    std::array<float, kIconCells> nudged = circle.grey;
    // Changes one cell, row 27 and column 10, by far less than the tolerance between quick and
    // exact scores.
    nudged[874] -= 5.2e-6f;
    GameIconLibrary lib;
    lib.emplace("A", prepared_template(circle.grey, circle.alpha, circle.aspect));
    lib.emplace("B", prepared_template(nudged, circle.alpha, circle.aspect));
    // Guards the test's own premise: if the container listed A first, a tie would also put A in
    // front and the checks below would prove nothing.
    ASSERT_EQ(lib.begin()->first, "B");

    RgbaImage icon = scaled_icon("CIRCLE", 0.8);
    RgbaImage pic(100, 70, kDarkGrey);
    draw_over(pic, icon, 30, 20);
    const auto r = match_game_icon(lib, pic, {28, 18, icon.width() + 4, icon.height() + 4});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].name, "A");
    EXPECT_GT((*r)[0].score, (*r)[1].score);
}

// A refused shape gives no value, while a fitting shape over a flat grid gives zero. The same flat
// box therefore shows which of the two rules answered.
TEST(ScoreIconTemplate, AspectTestAndFlatSides) {
    const GameIconTemplate& x = game_icon_library().at("X");  // aspect 35/33
    const GameIconTemplate& pad = game_icon_library().at("TOUCHPAD");
    IconBoxGrid flat;
    flat.grid.fill(0.4f);
    finish_box_grid(flat);
    EXPECT_EQ(score_icon_template(x, 1.0f, 0.2f, flat), std::optional<float>(0.0f));
    EXPECT_EQ(score_icon_template(x, 2.0f, 0.2f, flat), std::nullopt);  // |0.53 - 1| >= 0.35
    EXPECT_EQ(score_icon_template(pad, 2.0f, 0.2f, flat), std::optional<float>(0.0f));
    EXPECT_EQ(score_icon_template(pad, 1.06f, 0.2f, flat), std::nullopt);
    // Bounds of the aspect test, strictly below 0.35.
    EXPECT_TRUE(score_icon_template(x, x.aspect / 1.349f, 0.2f, flat));
    EXPECT_FALSE(score_icon_template(x, x.aspect / 1.351f, 0.2f, flat));
}

// With an even count the higher of the two middle values is taken, not their average: 1, 2, 3, 4
// gives 3. Each channel is ranked by itself, so the combined result (3, 30, 9) need not be one of
// the colours given.
TEST(ChannelMedian, UpperMedianOfOneChannel) {
    const std::vector<RgbColour> four = {{1, 40, 9}, {3, 10, 9}, {2, 30, 9}, {4, 20, 9}};
    EXPECT_EQ(channel_median(four, 0), 3u);
    EXPECT_EQ(channel_median(four, 1), 30u);
    EXPECT_EQ(channel_median(four, 2), 9u);
    const std::vector<RgbColour> one = {{7, 8, 9}};
    EXPECT_EQ(channel_median(one, 2), 9u);
    const std::vector<RgbColour> three = {{5, 0, 0}, {1, 0, 0}, {9, 0, 0}};
    EXPECT_EQ(channel_median(three, 0), 5u);
}

TEST(IconDebugLine, WrittenOnlyWhileTheVariableIsSetToValidText) {
    RgbaImage pic(100, 70, kDarkGrey);
    RgbaImage icon = scaled_icon("CIRCLE", 1.0);
    draw_over(pic, icon, 30, 20);
    const PixelRect region{28, 18, icon.width() + 4, icon.height() + 4};
    std::vector<std::string> lines;
    // Set by hand, because DiagCapture would force the switch on and the environment variable
    // would no longer decide.
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    reset_diag_switches();
    // An empty value counts as set. Bytes that are not valid UTF-8 count as unset: FF cannot occur
    // in UTF-8, and C0 AF is an overlong form.
    struct Case {
        const char* value;  // nullptr: unset
        bool written;
    } cases[] = {{nullptr, false}, {"", true}, {"1", true}, {"\xd9\x85", true}, {"\xff\xfe", false}, {"\xc0\xaf", false}};
    for (const auto& c : cases) {
        lines.clear();
        {
            std::optional<test::ScopedEnv> env;
            if (c.value) env.emplace("QAP_ICON_DEBUG", c.value);
            else unsetenv("QAP_ICON_DEBUG");
            ASSERT_TRUE(match_game_icon(pic, region));
        }
        ASSERT_EQ(lines.size(), c.written ? 1u : 0u) << (c.value ? c.value : "(unset)");
        if (c.written) {
            // The form asks for three entries, with CIRCLE first at a score below 1; the other
            // names and the signs of their scores are left open.
            const std::regex form(
                R"(ICONDBG \(\d+, \d+, \d+, \d+\) -> \[\("CIRCLE", 0\.\d+\), \("[A-Z0-9-]+", -?\d\.\d+\), \("[A-Z0-9-]+", -?\d\.\d+\)\])");
            EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
        }
    }
    // The sink refers to the local lines, so it has to go before they do.
    set_diag_sink({});
}

// Prints the fewest digits that read back as the same float, so 0.61f is not shown with its binary
// tail. Whole numbers keep ".0". 0.0001 is still written out, while 5e-5 takes an exponent without
// padding.
TEST(FormatIconScore, ShortestRoundTripForm) {
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.0"},    {1.0f, "1.0"},       {0.8734f, "0.8734"}, {0.61f, "0.61"},  {0.4f, "0.4"},
        {-0.25f, "-0.25"}, {5e-5f, "5e-5"},    {-5e-5f, "-5e-5"},   {1.2345e-5f, "1.2345e-5"},
        {0.0001f, "0.0001"}, {0.9123f, "0.9123"}, {-1.0f, "-1.0"},
    };
    for (auto [v, want] : cases) EXPECT_EQ(format_icon_score(v), want) << v;
}

TEST(AcceptedIconName, ScoreAndLeadRule) {
    using L = std::vector<IconScore>;
    EXPECT_EQ(accepted_icon_name(L{}), std::nullopt);
    EXPECT_EQ(accepted_icon_name(L{{"X", 0.7f}}), std::optional<std::string>("X"));
    EXPECT_EQ(accepted_icon_name(L{{"X", 0.69f}}), std::nullopt);
    EXPECT_EQ(accepted_icon_name(L{{"X", 0.9f}, {"L3", 0.84f}}), std::optional<std::string>("X"));
    EXPECT_EQ(accepted_icon_name(L{{"X", 0.9f}, {"L3", 0.86f}}), std::nullopt);
}

}  // namespace
}  // namespace quorin
