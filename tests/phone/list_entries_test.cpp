// Finishing the entries of a phone list.
#include <gtest/gtest.h>

#include "core/phone/list_entries.h"
#include "tests/support/canvas.h"

namespace quorin {
namespace {

using test::Canvas;

constexpr Rgb kScreen{220, 220, 220}, kFrame{30, 90, 220}, kDark{30, 30, 30}, kRed{200, 40, 40};
constexpr PixelRect kScreenBox{0, 0, 300, 600};

// The disk is what makes a line a list entry; without it the line counts as plain. Its offsets are
// relative to the text box, so an entry at (60, 100) has its picture at (20, 96), 30 pixels wide.
// The background equals the canvas colour, so only what a test draws stands out.
PhoneLine entry(std::string text, PixelRect box, bool disk = true) {
    PhoneLine l;
    l.text = std::move(text);
    l.box = box;
    l.style.bg = kScreen;
    if (disk) l.disk = DiskBox{-40, -4, 30};
    return l;
}

// A highlight frame three rows above and below the line: every probe stops after 3 steps.
void frame_around(Canvas& c, PixelRect b) { c.ring({b.x - 10, b.y - 4, b.w + 20, b.h + 8}, 1, kFrame); }

TEST(MarkHighlightedEntry, NearestFrameGivesTheEdgeColour) {
    Canvas c(300, 600, kScreen);
    std::vector<PhoneLine> lines{entry("Anna", {60, 100, 150, 20}), entry("Bob", {60, 200, 150, 20}),
                                 entry("Chris", {60, 300, 150, 20}), entry("Settings", {60, 400, 150, 20}, false)};
    frame_around(c, lines[1].box);
    frame_around(c, lines[2].box);
    // Every line starts with an edge colour, so the checks can tell a cleared edge from one that
    // was never set, and a plain line left alone from one rewritten.
    for (auto& l : lines) l.style.edge = Rgb{1, 2, 3};
    mark_highlighted_entry(c.img, kScreenBox, lines);
    EXPECT_FALSE(lines[0].style.edge);
    EXPECT_EQ(lines[1].style.edge, std::optional<Rgb>(kFrame));  // distances 12 and 12: the first
    // Only one entry can be highlighted: this one has an equally near frame, yet loses its edge
    // because the tie goes to the earlier line.
    EXPECT_FALSE(lines[2].style.edge);
    EXPECT_EQ(lines[3].style.edge, (Rgb{1, 2, 3}));  // not an entry with a picture: untouched
}

TEST(MarkHighlightedEntry, NoFrameNoEdge) {
    Canvas c(300, 600, kScreen);
    std::vector<PhoneLine> lines{entry("Anna", {60, 100, 150, 20})};
    lines[0].style.edge = Rgb{1, 2, 3};
    mark_highlighted_entry(c.img, kScreenBox, lines);
    // An edge left from before is removed even when no entry wins.
    EXPECT_FALSE(lines[0].style.edge);
}

// The region starts at 240 because that is four fifths of 300. The found box reaches 2 pixels
// beyond the mark on each side, so a mark at (260, 100) gives the offset (258 − 60, 98 − 100) =
// (198, −2). Shape is judged on the found box: 9 × 13 has a ratio of 1.44 and passes, while 9 × 15
// has 1.67 and exceeds 1.6.
TEST(FindEntryBadges, SmallMarkInTheRightFifth) {
    // Rows from y − 5 to y + 15 for a line 40 high; the region starts at x 240.
    struct Case {
        const char* what;
        PixelRect mark;  // drawn; the found box is 4 larger each way
        std::optional<LineOffsetBox> badge;
    } cases[] = {
        {"a counter", {260, 100, 10, 10}, LineOffsetBox{198, -2, 14, 14}},
        {"tall but within 1.6", {260, 100, 5, 9}, LineOffsetBox{198, -2, 9, 13}},
        {"too tall", {260, 100, 5, 11}, std::nullopt},
        {"too small", {260, 100, 4, 4}, std::nullopt},
        {"left of the right fifth", {200, 100, 10, 10}, std::nullopt},
    };
    for (const auto& k : cases) {
        Canvas c(300, 600, kScreen);
        c.box(k.mark, kRed);
        std::vector<PhoneLine> lines{entry("Anna", {60, 100, 150, 40})};
        find_entry_badges(c.img, kScreenBox, lines);
        EXPECT_EQ(lines[0].badge, k.badge) << k.what;
    }
}

// The found box is 14 × 14 from (258, 98), and 49 samples make 7 × 7, one every second pixel.
// Columns 260 to 268 fall on the mark, as do five rows, giving 5 × 5 = 25 dark samples. That is
// just over half and rejects the mark; 24 is just under and keeps it.
TEST(FindEntryBadges, DarkPhotosAreNoBadges) {
    // 49 samples over the found box, 25 of them on the mark.
    for (auto [dark_samples, kept] : {std::pair{24, true}, {25, false}}) {
        Canvas c(300, 600, kScreen);
        c.box({260, 100, 10, 10}, kDark);
        // (260, 100) is itself a sample point, so recolouring this single pixel lowers the dark
        // count by exactly one.
        if (dark_samples == 24) c.dot(260, 100, kRed);
        std::vector<PhoneLine> lines{entry("Anna", {60, 100, 150, 40})};
        find_entry_badges(c.img, kScreenBox, lines);
        EXPECT_EQ(lines[0].badge.has_value(), kept) << dark_samples;
    }
}

TEST(FinishListEntries, NamesMessagesAndLabels) {
    Canvas c(300, 600, kScreen);
    std::vector<PhoneLine> lines{entry("Anna See you", {60, 100, 150, 20}), entry("Hi", {60, 200, 150, 20}),
                                 entry("\u2699 Settings", {60, 300, 150, 20}, false), entry("Wifi", {20, 400, 60, 20}, false)};
    // The split text takes precedence: its head replaces the older name, its body becomes the
    // text, and the split itself is then cleared.
    lines[0].head_and_body = HeadAndBody{"Anna", "See you"};
    lines[0].name = "Old";
    // A name of nothing but spaces must end up as no name.
    lines[1].name = "   ";
    // A line without a picture may not keep a name, so this one has to go.
    lines[2].name = "Stray";
    // Both flags are set on every line beforehand, so the loop at the end proves they are cleared
    // for entries and plain lines alike.
    for (auto& l : lines) {
        l.title = true;
        l.style.end = true;
    }
    finish_list_entries(c.img, kScreenBox, lines);
    EXPECT_EQ(lines[0].name, std::optional<std::string>("Anna"));
    EXPECT_EQ(lines[0].text, "See you");
    EXPECT_FALSE(lines[0].head_and_body);
    EXPECT_FALSE(lines[1].name);
    EXPECT_EQ(lines[2].text, "Settings");
    EXPECT_FALSE(lines[2].name);
    EXPECT_EQ(lines[3].text, "Wifi");
    for (const auto& l : lines) {
        EXPECT_FALSE(l.title) << l.text;
        EXPECT_FALSE(l.style.end) << l.text;
        EXPECT_EQ(l.style.label, !l.disk) << l.text;
    }
}

// For a plain line the badge holds the icon in front of it, not a mark in the right fifth. With a
// symbol word, the icon lies inside the text box, at 62 in a line starting at 60. The two "Wifi"
// cases both leave 8 pixels between icon and text (38 + 14 to 60, 8 + 14 to 30), so only the
// distance to the screen's edge separates them.
TEST(FinishListEntries, IconInFrontOfAPlainLine) {
    struct Case {
        const char* what;
        std::string text;
        int x, icon_x;
        bool badge;
    } cases[] = {
        {"symbol word dropped: the icon was read as it", "\u2699 Settings", 60, 62, true},
        {"one word, well inside the screen", "Wifi", 60, 38, true},
        {"one word, too near the screen's edge", "Wifi", 30, 8, false},
    };
    for (const auto& k : cases) {
        Canvas c(300, 600, kScreen);
        c.box({k.icon_x, 302, 14, 14}, kRed);
        std::vector<PhoneLine> lines{entry(k.text, {k.x, 300, 150, 20}, false)};
        finish_list_entries(c.img, kScreenBox, lines);
        EXPECT_EQ(lines[0].badge.has_value(), k.badge) << k.what;
    }
}

}  // namespace
}  // namespace quorin
