// Bounding a script's layout, its region signatures, and relating a re-read
// layout to the one shown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/screens/layout_bounds.h"
#include "core/screens/signatures.h"
#include "tests/screens/layout_fixtures.h"

namespace quorin {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The size is the length of the whole text, prefix included, so picture(262144) sits exactly at a
// byte limit. A size shorter than the prefix would cut the prefix itself and stop being a picture;
// the smallest size used here is 30.
std::string picture(size_t bytes) {
    std::string s(kPngDataUrlPrefix);
    s.resize(bytes, 'A');
    return s;
}

// Each list is filled past its limit, in most cases by one, and must come back cut to it; the menu
// of exactly 300 shows that the limit itself is allowed. Both player lists are counted together: 9
// and 12 lines are each cut to 8, which makes 16.
TEST(SanitiseLayout, ListBounds) {
    struct Case {
        const char* name;
        std::function<void(ScreenLayout&)> fill;
        std::function<size_t(const ScreenLayout&)> count;
        size_t kept;
    };
    // The returned filler keeps its own copy of n, because the parameter is gone by the time the
    // loop runs the filler.
    const auto menu = [](size_t n) { return [n](ScreenLayout& l) { l.menu.resize(n); }; };
    const std::vector<Case> cases = {
        {"menu of 301", menu(301), [](const ScreenLayout& l) { return l.menu.size(); }, 300},
        {"menu of 300", menu(300), [](const ScreenLayout& l) { return l.menu.size(); }, 300},
        {"labels", [](ScreenLayout& l) { l.labels.resize(49); }, [](const ScreenLayout& l) { return l.labels.size(); }, 48},
        {"cards", [](ScreenLayout& l) { l.cards.resize(9); }, [](const ScreenLayout& l) { return l.cards.size(); }, 8},
        {"card lines", [](ScreenLayout& l) { l.cards.resize(1); l.cards[0].sub.resize(9); },
         [](const ScreenLayout& l) { return l.cards[0].sub.size(); }, 8},
        {"card rows", [](ScreenLayout& l) { l.cards.resize(1); l.cards[0].rows.resize(17); },
         [](const ScreenLayout& l) { return l.cards[0].rows.size(); }, 16},
        {"row icons", [](ScreenLayout& l) { l.cards.resize(1); l.cards[0].rows.resize(1);
                                            // These icons have to be real picture texts. The
                                            // sanitiser also drops row icons that are not
                                            // pictures, so plain strings would leave 0 instead of
                                            // 8 and would not test the limit.
                                            l.cards[0].rows[0].value_icons.assign(9, picture(30)); },
         [](const ScreenLayout& l) { return l.cards[0].rows[0].value_icons.size(); }, 8},
        {"buttons", [](ScreenLayout& l) { l.buttons.resize(17); }, [](const ScreenLayout& l) { return l.buttons.size(); }, 16},
        {"player lines", [](ScreenLayout& l) { l.player = PlayerInfo{}; l.player->en.resize(9); l.player->ar.resize(12); },
         [](const ScreenLayout& l) { return l.player->en.size() + l.player->ar.size(); }, 16},
    };
    for (const Case& c : cases) {
        ScreenLayout l;
        c.fill(l);
        sanitise_layout(l);
        EXPECT_EQ(c.count(l), c.kept) << c.name;
    }
    // The sizes above do not tell which end is cut. Index 299 is the 300th item and must survive
    // as the last one, while index 300 goes.
    ScreenLayout l;
    l.menu.resize(301);
    l.menu[299].en = "last kept";
    l.menu[300].en = "dropped";
    sanitise_layout(l);
    EXPECT_EQ(l.menu.back().en, "last kept") << "the first items stay";
}

// A picture text starts with the PNG data prefix, compared case-sensitively, and is at most 262144
// bytes long with the prefix counted. The prefix with nothing after it still passes.
TEST(SanitiseLayout, PictureTexts) {
    EXPECT_TRUE(is_picture_text(std::string(kPngDataUrlPrefix)));
    EXPECT_TRUE(is_picture_text(picture(262144)));
    EXPECT_FALSE(is_picture_text(picture(262145)));
    EXPECT_FALSE(is_picture_text("data:image/jpeg;base64,/9j/4AAQ"));
    EXPECT_FALSE(is_picture_text("Data:image/png;base64,AAAA"));

    ScreenLayout l;
    MenuText m;
    // Eleven entries go in: "x", the bare prefix and nine pictures of 40 to 48 bytes. Filtering
    // has to come before the limit of 8: dropping "x" first leaves the prefix and sizes 40 to 46,
    // while cutting first would leave only seven icons.
    m.icons = {"x", std::string(kPngDataUrlPrefix)};
    for (int i = 0; i < 9; ++i) m.icons.push_back(picture(40 + i));
    l.menu = {m};
    Card c;
    // One byte over the limit empties the picture but leaves the card in place; the second card,
    // exactly at the limit, keeps its own.
    c.pic = picture(262145);
    // A line whose icon is refused stays in the list with an empty icon, so the other lines keep
    // their positions. In a list of icons, as in the row below, a refused entry is removed
    // instead.
    c.sub = {CardLine{.icon = "data:image/jpeg;base64,AAAA"}, CardLine{.icon = picture(100)}};
    c.rows = {CardRow{.value_icons = {"CIRCLE", picture(50), picture(262145)}}};
    Card kept;
    kept.pic = picture(262144);
    l.cards = {c, kept};
    Button b;
    b.icon = "CIRCLE";
    // The oversized entry is dropped first, leaving 30, 31, "L2", 33 and 34, and the limit of 4
    // then cuts the last. Cutting before filtering would have left three. Names such as "L2" are
    // allowed in this list, unlike in the icons of menu texts and card rows.
    b.more_icons = {picture(30), std::string(300000, 'x'), picture(31), "L2", picture(33), picture(34)};
    Button big;
    // Button icons need no picture prefix, but the byte limit still holds for them. An icon one
    // byte too long becomes absent, not an empty string.
    big.icon = std::string(262145, 'A');
    l.buttons = {b, big};

    sanitise_layout(l);
    std::vector<std::string> icons = {std::string(kPngDataUrlPrefix)};
    for (int i = 0; i < 7; ++i) icons.push_back(picture(40 + i));
    EXPECT_EQ(l.menu[0].icons, icons);
    EXPECT_EQ(l.cards[0].pic, "");
    EXPECT_EQ(l.cards[1].pic.size(), 262144u);
    EXPECT_EQ(l.cards[0].sub[0].icon, "");
    EXPECT_EQ(l.cards[0].sub[1].icon, picture(100));
    EXPECT_EQ(l.cards[0].rows[0].value_icons, std::vector<std::string>{picture(50)});
    EXPECT_EQ(l.buttons[0].icon, "CIRCLE") << "button icons may name a controller icon";
    EXPECT_EQ(l.buttons[0].more_icons, (std::vector<std::string>{picture(30), picture(31), "L2", picture(33)}));
    EXPECT_FALSE(l.buttons[1].icon);
}

// Rectangle parts are held between -1 and 2, and a part that is not finite turns into 0. The
// finite check has to win over the clamp: clamping infinity would give 2, a huge rectangle, where
// 0 is expected. In the title, NaN, -5, 2.5 and infinity become 0, -1, 2 and 0.
TEST(SanitiseLayout, NumberRules) {
    ScreenLayout l;
    const double nan = std::nan("");
    l.title = {nan, -5, 2.5, kInf};
    l.reason_line_h = kInf;
    l.buttons_row = Rect{-kInf, 0.5, 1e300, -0.5};
    l.buttons = {Button{.icon_rect = Rect{3, 3, 3, 3}, .text_rect = {nan, nan, nan, nan}}, Button{}};
    l.labels = {Label{.rect = {-2, 0, 0, 0}}};
    l.cards = {Card{.rect = {9, 0, 0, 0}, .border_h = kInf, .title_h = nan}};
    // Menu line heights and sizes follow a looser rule than rectangles: NaN and infinity become 0,
    // but any finite value passes unchanged, even -1e9 or 1e9.
    l.menu = {MenuText{.rect = {0.5, 7, 0, 0}, .line_h = nan, .size = -1e9}, MenuText{.line_h = 1e9, .size = kInf}};
    l.player = PlayerInfo{.rect = {0, 0, -9, 9}, .line_h = kInf, .pitch = nan};
    l.content_rect = Rect{1.5, -0.5, nan, 2};

    sanitise_layout(l);
    EXPECT_EQ(l.title, (Rect{0, -1, 2, 0})) << "NaN and infinities become 0, never a bound";
    EXPECT_EQ(l.reason_line_h, 0);
    EXPECT_FALSE(l.reason) << "an absent rectangle stays absent";
    EXPECT_FALSE(l.buttons_rect);
    EXPECT_FALSE(l.buttons[1].icon_rect);
    EXPECT_EQ(*l.buttons_row, (Rect{0, 0.5, 2, -0.5}));
    EXPECT_EQ(*l.buttons[0].icon_rect, (Rect{2, 2, 2, 2}));
    EXPECT_EQ(l.buttons[0].text_rect, Rect{});
    EXPECT_EQ(l.labels[0].rect, (Rect{-1, 0, 0, 0}));
    EXPECT_EQ(l.cards[0].rect, (Rect{2, 0, 0, 0}));
    // NaN is not equal to itself, so these fields are tested with isnan and isinf and not with
    // EXPECT_EQ. Code that uses card heights after sanitising must still expect values that are
    // not finite.
    EXPECT_TRUE(std::isinf(l.cards[0].border_h) && std::isnan(l.cards[0].title_h)) << "card heights stay as read";
    EXPECT_EQ(l.menu[0].rect, (Rect{0.5, 2, 0, 0}));
    EXPECT_EQ(l.menu[0].line_h, 0);
    EXPECT_EQ(l.menu[0].size, -1e9) << "no clamping of line heights and sizes";
    EXPECT_EQ(l.menu[1].line_h, 1e9);
    EXPECT_EQ(l.menu[1].size, 0);
    EXPECT_EQ(l.player->rect, (Rect{0, 0, -1, 2}));
    // The player's line height and pitch are left alone just like the card heights, although the
    // player's rectangle above is clamped.
    EXPECT_TRUE(std::isinf(l.player->line_h) && std::isnan(l.player->pitch));
    EXPECT_EQ(*l.content_rect, (Rect{1.5, -0.5, 0, 2}));

    // The first layout had an infinite reason line height, which became 0. This one shows that a
    // finite height is not clamped, however large it is.
    ScreenLayout big;
    big.reason_line_h = 1e9;
    sanitise_layout(big);
    EXPECT_EQ(big.reason_line_h, 1e9);
}

// The function looks at cards alone. Blank text does not count, and blank includes the wide space
// U+3000 and line breaks, but a lone full stop does count as text. A row counts even with every
// field empty, while a picture, a title given only in title_ar or a card line leaves the result
// true.
TEST(LayoutHasNoText, CardTexts) {
    EXPECT_TRUE(layout_has_no_text({}));
    EXPECT_TRUE(layout_has_no_text({Card{.head_en = "  "}, Card{.pic = "x", .title_en = "\u3000\n"}}));
    EXPECT_FALSE(layout_has_no_text({Card{.rows = {CardRow{}}}})) << "a row counts";
    EXPECT_FALSE(layout_has_no_text({Card{}, Card{.text_en = " . "}}));
    EXPECT_FALSE(layout_has_no_text({Card{.head_en = "LUCIA"}}));
    EXPECT_TRUE(layout_has_no_text({Card{.title_ar = "نام", .sub = {CardLine{.en = "line"}}}}))
        << "only titles, texts, headings and rows count";
}

// A 200 x 100 frame: a grey ramp, with a white block that can move.
RgbaImage scene(int block_x) {
    // The sizes keep both ramps inside a byte: x reaches 199 and y reaches 99, so no colour value
    // wraps around.
    RgbaImage img(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) img.set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 60, 255});
    // With block_x 10 the block covers pixels 10 to 40 across and 20 to 40 down, which is the
    // rectangle {0.05, 0.2, 0.15, 0.2} in frame fractions. The tests below use that rectangle to
    // aim at the block, so moving or resizing it here means changing them too.
    img.fill_rect({block_x, 20, 30, 20}, {255, 255, 255, 255});
    return img;
}

TEST(RegionSignatures, AttachedFromTheFrame) {
    const RgbaImage frame = scene(10);
    ScreenLayout l = test::full_layout();  // follow "menu", content rect, no buttons rect
    attach_region_signatures(frame, l);
    for (const MenuText& m : l.menu) EXPECT_EQ(m.signature, region_signature(frame, m.rect));
    for (const Label& lb : l.labels) EXPECT_EQ(lb.signature, region_signature(frame, lb.rect));
    // The content region gets the fine signature, while labels, menu texts and buttons get the
    // plain one. Comparing one kind with the other would report a change where there is none.
    EXPECT_EQ(l.content_signature, region_signature_fine(frame, *l.content_rect));
    EXPECT_TRUE(l.buttons_signature.empty());

    // The same layout is signed again, so this step also shows that a second call replaces the
    // earlier signatures and does not keep them.
    l.content_rect.reset();
    l.buttons_rect = Rect{0.5, 0.8, 0.4, 0.1};
    attach_region_signatures(frame, l);
    EXPECT_EQ(l.content_signature, region_signature_fine(frame, {0, 0, 1, 1})) << "the whole frame";
    EXPECT_EQ(l.buttons_signature, region_signature(frame, *l.buttons_rect));

    // The previous call left a buttons signature behind. An empty one here therefore proves that a
    // rectangle without height clears the old value; keeping it would compare later frames with a
    // region that is no longer described.
    l.buttons_rect = Rect{0.5, 0.8, 0.4, 0};
    attach_region_signatures(frame, l);
    EXPECT_TRUE(l.buttons_signature.empty()) << "height 0";

    // The follow value must be exactly "menu". With a capital M the content and buttons signatures
    // are not touched: the content keeps its 1, 2, 3 and the buttons stay empty in spite of a
    // usable rectangle. Menu texts are signed either way.
    ScreenLayout other = test::full_layout();
    other.follow = "Menu";
    other.buttons_rect = Rect{0.5, 0.8, 0.4, 0.1};
    other.content_signature = {1, 2, 3};
    attach_region_signatures(frame, other);
    EXPECT_EQ(other.content_signature, (RegionSignature{1, 2, 3})) << "left as they were";
    EXPECT_TRUE(other.buttons_signature.empty());
    EXPECT_FALSE(other.menu[0].signature.empty());
}

TEST(RegionSignatures, StillSameAnswer) {
    ScreenLayout l;
    EXPECT_EQ(layout_regions_still_same(scene(10), l),
              (Json{{"buttons", true}, {"labels", Json::array()}, {"menu", Json::array()}}));
    // The comparison above does not look at the written text; this one also fixes the key order
    // and the absence of spaces.
    EXPECT_EQ(dump_compact(layout_regions_still_same(scene(10), l)), R"({"buttons":true,"labels":[],"menu":[]})");

    l.follow = "menu";
    // The first rectangle lies exactly on the block at 10. The second spans pixels 60 to 80 down,
    // below the block in both scenes, so it must read as unchanged when the block moves to 120.
    l.menu = {MenuText{.rect = {0.05, 0.2, 0.15, 0.2}}, MenuText{.rect = {0.6, 0.6, 0.2, 0.2}}, MenuText{}};
    l.labels = {Label{.rect = {0.05, 0.2, 0.15, 0.2}}};
    // This region spans pixels 0 to 60 across and 10 to 50 down, so it holds the block at 10 and
    // loses it at 120.
    l.buttons_rect = Rect{0.0, 0.1, 0.3, 0.4};
    attach_region_signatures(scene(10), l);
    // Signing may or may not give a text without size a signature, so it is cleared by hand to be
    // sure that this case is about an unsigned text.
    l.menu[2].signature.clear();  // never signed: still the same
    EXPECT_EQ(layout_regions_still_same(scene(10), l),
              (Json{{"buttons", true}, {"labels", {true}}, {"menu", {true, true, true}}}));
    EXPECT_EQ(layout_regions_still_same(scene(120), l),
              (Json{{"buttons", false}, {"labels", {false}}, {"menu", {false, true, true}}}))
        << "the block moved out of the first regions";

    // Signing again with height 0 empties the buttons signature. With nothing to compare, the
    // buttons count as the same although the block has moved.
    l.buttons_rect = Rect{0.0, 0.1, 0.3, 0};
    attach_region_signatures(scene(10), l);
    EXPECT_EQ(layout_regions_still_same(scene(120), l)["buttons"], true) << "no buttons signature";
    // The region is signed while follow is still "menu", and follow changes only afterwards. In
    // the other order no buttons signature would exist, and the last check would pass for the
    // reason already tested above.
    l.buttons_rect = Rect{0.0, 0.1, 0.3, 0.4};
    attach_region_signatures(scene(10), l);
    l.follow = "pause";
    EXPECT_EQ(layout_regions_still_same(scene(120), l)["buttons"], true) << "not a menu page";
}

// In each case a re-read layout is merged with the layout on show, and the result is checked in
// the re-read one. The shown layout is shared by all cases and the checks refer to it directly, so
// the merge must leave it unchanged.
TEST(MergeRereadLayout, ReasonTitleAndButtons) {
    ScreenLayout shown;
    shown.title = {0.4, 0.1, 0.2, 0.05};
    shown.reason = Rect{0.3, 0.2, 0.4, 0.03};
    shown.reason_line_h = 0.02;
    shown.reason_en = "You died.";
    shown.buttons = {Button{.en = "Retry", .icon = "X", .icon_rect = Rect{0.1, 0.9, 0.02, 0.02},
                            .text_rect = {0.13, 0.9, 0.05, 0.02}},
                     Button{.en = "Quit", .text_rect = {0.3, 0.9, 0.05, 0.02}}};
    shown.buttons_row = Rect{0.1, 0.88, 0.4, 0.05};
    shown.menu = {MenuText{.en = "kept apart"}};

    struct Case {
        const char* name;
        std::function<void(ScreenLayout&)> fresh;
        std::function<void(const ScreenLayout&)> check;
    };
    const std::vector<Case> cases = {
        {"empty reason takes the shown one", [](ScreenLayout&) {},
         [&](const ScreenLayout& t) {
             EXPECT_EQ(t.reason_en, "You died.");
             EXPECT_EQ(t.reason, shown.reason);
             EXPECT_EQ(t.reason_line_h, 0.02);
             // An empty button list takes over the shown buttons whole, texts included. When both
             // sides have the same number of buttons, as in a later case, the fresh texts stay.
             EXPECT_EQ(t.buttons, shown.buttons);
             EXPECT_EQ(t.buttons_row, shown.buttons_row);
             EXPECT_TRUE(t.menu.empty()) << "menus are not merged";
         }},
        {"same reason text keeps the shown geometry",
         [](ScreenLayout& t) {
             // Equal text means it is the same reason, so the newly measured rectangle and the
             // line height 0.5 give way to the shown values. This keeps an unchanged reason from
             // shifting on the page.
             t.reason_en = "You died.";
             t.reason = Rect{0, 0, 1, 1};
             t.reason_line_h = 0.5;
         },
         [&](const ScreenLayout& t) {
             EXPECT_EQ(t.reason, shown.reason);
             EXPECT_EQ(t.reason_line_h, 0.02);
         }},
        {"a new reason keeps its own rectangle",
         [](ScreenLayout& t) {
             // Different text makes the shown geometry useless, so it is not borrowed even though
             // the fresh rectangle is missing.
             t.reason_en = "You fell.";
             t.reason.reset();
             t.reason_line_h = 0.5;
         },
         [](const ScreenLayout& t) {
             EXPECT_FALSE(t.reason);
             EXPECT_EQ(t.reason_line_h, 0.5);
         }},
        {"the title always comes from the shown layout",
         [](ScreenLayout& t) {
             // Just the title's place is taken over; its text remains the fresh one.
             t.title = {0, 0, 0, 0};
             t.title_en = "NEW";
         },
         [&](const ScreenLayout& t) {
             EXPECT_EQ(t.title, shown.title);
             EXPECT_EQ(t.title_en, "NEW");
         }},
        {"same number of buttons: icons and places from the shown ones",
         [](ScreenLayout& t) {
             // Buttons are paired by position, not by text: "Try again" gets the icon and places
             // of "Retry". The icon and both rectangles come from the shown button; the texts,
             // extra icons, colour and flags stay fresh.
             t.buttons = {Button{.en = "Try again", .ar = "دوباره", .more_icons = {"m"}, .fg = "#fff", .beside = true},
                          Button{.en = "Quit", .icon = "O", .icon_rect = Rect{}, .outline = true}};
             t.buttons_row.reset();
         },
         [&](const ScreenLayout& t) {
             EXPECT_EQ(t.buttons[0], (Button{.en = "Try again", .ar = "دوباره", .icon = "X",
                                             .icon_rect = Rect{0.1, 0.9, 0.02, 0.02},
                                             .text_rect = {0.13, 0.9, 0.05, 0.02}, .more_icons = {"m"},
                                             .fg = "#fff", .beside = true}));
             // Taking over the icon includes taking over its absence. The fresh "O" and its
             // rectangle are removed because the shown "Quit" has neither.
             EXPECT_FALSE(t.buttons[1].icon);
             EXPECT_FALSE(t.buttons[1].icon_rect);
             EXPECT_TRUE(t.buttons[1].outline);
             EXPECT_EQ(t.buttons_row, shown.buttons_row);
         }},
        {"another number of buttons changes none",
         [](ScreenLayout& t) {
             // With three buttons against two there is no way to pair them, so neither the buttons
             // nor their row change.
             t.buttons = {Button{.en = "A"}, Button{.en = "B"}, Button{.en = "C", .text_rect = {1, 1, 1, 1}}};
             t.buttons_row = Rect{0, 0, 0.5, 0.5};
         },
         [](const ScreenLayout& t) {
             EXPECT_EQ(t.buttons[2].text_rect, (Rect{1, 1, 1, 1}));
             EXPECT_EQ(t.buttons_row, (Rect{0, 0, 0.5, 0.5}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenLayout target;
        // The id is set before the case runs and checked after the merge, which shows that a
        // re-read layout keeps its own id.
        target.id = "wasted";
        c.fresh(target);
        merge_reread_layout(target, shown);
        EXPECT_EQ(target.id, "wasted");
        c.check(target);
    }

    // Zero against zero counts as the same number of buttons, so the row is still copied.
    ScreenLayout both_empty, source;
    source.buttons_row = Rect{0.2, 0.2, 0.2, 0.2};
    merge_reread_layout(both_empty, source);
    EXPECT_EQ(both_empty.buttons_row, source.buttons_row) << "zero buttons on both sides";
}

// An earlier text is added when its signature still matches the new frame and it does not overlap
// a text the target already had. Each of the five earlier texts aims at one rule; "covered" lies
// away from the block in both scenes, so the overlap alone rules it out.
TEST(AppendMenuTexts, StillShownAndUncovered) {
    const RgbaImage frame = scene(10);
    ScreenLayout earlier;
    earlier.menu = {MenuText{.en = "touching", .rect = {0.5, 0.5, 0.125, 0.125}},
                    MenuText{.en = "covered", .rect = {0.05, 0.05, 0.1, 0.1}},
                    MenuText{.en = "unsigned", .rect = {0.8, 0.8, 0.1, 0.1}},
                    MenuText{.en = "moved away", .rect = {0.05, 0.2, 0.15, 0.2}},
                    MenuText{.en = "overlaps another appended", .rect = {0.55, 0.55, 0.1, 0.1}}};
    attach_region_signatures(frame, earlier);
    // An unsigned text is not added, since nothing proves it is still on screen. This is the
    // opposite of layout_regions_still_same, which reports an unsigned text as unchanged.
    earlier.menu[2].signature.clear();
    ScreenLayout target;
    // The numbers are exact in binary, so 0.25 + 0.25 gives 0.5 without rounding and the two
    // rectangles share an edge but no area. Values such as 0.1 could turn that into a tiny
    // overlap.
    target.menu = {MenuText{.en = "own", .rect = {0.25, 0.5, 0.25, 0.125}},  // shares an edge with "touching"
                   MenuText{.en = "own 2", .rect = {0.1, 0.1, 0.1, 0.1}}};

    append_menu_texts(scene(120), target, earlier);
    std::vector<std::string> texts;
    for (const MenuText& m : target.menu) texts.push_back(m.en);
    // The last text overlaps "touching", which was added just before it, and is still accepted:
    // texts are checked against what the target held at the start, not against each other.
    EXPECT_EQ(texts, (std::vector<std::string>{"own", "own 2", "touching", "overlaps another appended"}));
    EXPECT_EQ(target.menu[2], earlier.menu[0]) << "a full copy, signature included";

    // On the frame they were signed from, the four signed texts all match, including "moved away"
    // and "covered". The unsigned one is still left out.
    ScreenLayout empty;
    append_menu_texts(frame, empty, earlier);
    EXPECT_EQ(empty.menu.size(), 4u) << "nothing covers in an empty menu";

    ScreenLayout none;
    // This text lies clear of the four signed texts, so it is the black frame and not an overlap
    // that keeps them out.
    none.menu = {MenuText{.en = "own", .rect = {0.9, 0.9, 0.05, 0.05}}};
    append_menu_texts(RgbaImage(200, 100, {0, 0, 0, 255}), none, earlier);
    EXPECT_EQ(none.menu.size(), 1u) << "no earlier signature matches a changed picture";

    // One layout serves as both target and source. Its single text still matches the frame, so
    // only the overlap with itself stops it from being added a second time.
    ScreenLayout self = earlier;
    self.menu.resize(1);
    append_menu_texts(frame, self, self);
    EXPECT_EQ(self.menu.size(), 1u) << "a text overlaps itself";
}

// Words are compared without regard to case, and a match needs at least half the words of the
// shorter side. "four" is one of one against four words and passes; "Load Game" shares one of its
// two and just passes. When neither side has a word, the remaining letters are compared, so two
// texts of digits alone count as equal.
TEST(TextsShareWords, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"Start Game", "START", true},
        {"a b", "c d", false},
        {"a b", "A  B", true},       // both without words: "ab" = "ab"
        {"123", "4 5 6", true},      // no letters on either side
        {"Load Game", "Save Game Now", true},  // 1 of {load, game}: 2 >= 2
        {"Load Saved Game", "Quit To Desktop", false},
        {"one two three four", "four", true},
        {"one two three four", "five six", false},
        {"é ü", "é", true},          // a two-byte letter is a word
        {"x Map", "MAP!", true},    // single ASCII letters are dropped
        {"Map Map Map", "map other words here", true},  // a word counts once
        {"", "", true},
        {"", "Map", false},
        {"\u3000Options\t", "options", true},
    };
    for (const Case& c : cases) EXPECT_EQ(texts_share_words(c.a, c.b), c.shared) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace quorin
