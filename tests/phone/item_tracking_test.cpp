// Phone lines kept steady across frames.
#include <gtest/gtest.h>

#include <chrono>

#include "core/phone/item_tracking.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// Feeds frames of phone lines to track_phone_items at made-up times and checks both what it shows
// and what it remembers. A new line that pairs with a remembered one is merged into that entry,
// and one that finds no partner becomes a new entry. A remembered line that was missed is shown
// from memory for a while, unless a new line covers its place. Positions are remembered as offsets
// from the screen's origin, so they follow the phone when it moves. word_shape_score rates how
// regular the words of a text look.
const Clock::TimePoint t0{std::chrono::seconds(100)};

PhoneLine line(std::string text, int x, int y, int w = 200, int h = 20) {
    PhoneLine l;
    l.text = std::move(text);
    l.box = {x, y, w, h};
    return l;
}

// The name is assigned even when the argument is left out, so a name set on the line before is
// cleared.
PhoneLine with_disk(PhoneLine l, std::optional<std::string> name = std::nullopt) {
    l.disk = DiskBox{-30, -4, 26};
    l.name = std::move(name);
    return l;
}

std::vector<std::string> texts(const std::vector<PhoneLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// Holds the memory that passes from one frame to the next; track_phone_items changes it through
// the reference. A test may alter origin between frames to move the phone's screen.
struct Tracker {
    std::vector<TrackedPhoneItem> remembered;
    ScreenOrigin origin{100, 50};
    std::vector<PhoneLine> frame(std::vector<PhoneLine> lines, Clock::TimePoint at) {
        return track_phone_items(remembered, std::move(lines), origin, at);
    }
};

TEST(TrackPhoneItems, MissedLinesStayShortlyAtTheirPlaceOnTheScreen) {
    Tracker t;
    t.frame({line("Second message", 120, 200), line("First message", 120, 100)}, t0);
    t.origin = {110, 40};  // the screen moved a little
    const auto shown = t.frame({}, t0 + 599ms);
    // The lower line was handed in first, yet the carried lines come back from top to bottom.
    ASSERT_EQ(texts(shown), (std::vector<std::string>{"First message", "Second message"}));
    // The remembered offset is (120 − 100, 100 − 50) = (20, 50). Added to the new origin (110, 40)
    // it gives (130, 90).
    EXPECT_EQ(shown[0].box, (PixelRect{130, 90, 200, 20}));
    EXPECT_TRUE(t.frame({}, t0 + 600ms).empty());
    // Showing and remembering end at different times: at 600 ms the lines are hidden but still
    // remembered, and by 2400 ms after t0 they are forgotten. The empty frames in between do not
    // renew them.
    EXPECT_EQ(t.remembered.size(), 2u);
    t.frame({}, t0 + 2400ms);
    EXPECT_TRUE(t.remembered.empty());
}

TEST(TrackPhoneItems, WhatPairs) {
    // One slip in 11 characters is about 9 %, well under the 40 % limit, and 30 px to the side is
    // still allowed. Equal text is not enough by itself: two lines without a letter or digit do
    // not pair, nor do lines where a name was lost and there is no picture.
    struct Case {
        const char* what;
        PhoneLine old_line, new_line;
        bool pairs;
    } cases[] = {
        {"one slip", line("Hello there", 120, 100), line("Hel1o there", 125, 104), true},
        {"31 px to the side", line("Hello there", 120, 100), line("Hello there", 151, 100), false},
        {"30 px to the side", line("Hello there", 120, 100), line("Hello there", 150, 100), true},
        {"other title flag", line("Hello there", 120, 100), [] { auto l = line("Hello there", 120, 100); l.title = true; return l; }(), false},
        {"half the text differs", line("Hello there", 120, 100), line("Goodbye now", 120, 100), false},
        {"no letter or digit", line("...", 120, 100), line("...", 120, 100), false},
        {"a name lost, both with a picture", with_disk(line("ok", 120, 100), "Garage"), with_disk(line("ok", 120, 100)), true},
        {"a name lost, no picture", [] { auto l = line("ok", 120, 100); l.name = "Garage"; return l; }(), line("ok", 120, 100), false},
        // 5 characters (10 bytes), 3 of them differ: over 40 % of the characters.
        {"counted in characters", line("\u00e9\u00e9\u00e9\u00e9\u00e9", 120, 100), line("\u00e9\u00e9aaa", 120, 100), false},
    };
    for (const auto& k : cases) {
        Tracker t;
        t.frame({k.old_line}, t0);
        t.frame({k.new_line}, t0 + 100ms);
        // A pair leaves one updated entry. Otherwise the old entry, missed for just 100 ms, stays
        // in memory beside the new one.
        EXPECT_EQ(t.remembered.size(), k.pairs ? 1u : 2u) << k.what;
    }
}

TEST(TrackPhoneItems, ANameFromALaterReadingWithAPictureIsKept) {
    Tracker t;
    t.frame({with_disk(line("ok", 120, 100))}, t0);
    const auto shown = t.frame({with_disk(line("ok", 122, 101), "Garage")}, t0 + 100ms);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, std::optional<std::string>("Garage"));
    // Once named, a reading without the name keeps it.
    const auto again = t.frame({with_disk(line("ok", 122, 101))}, t0 + 200ms);
    EXPECT_EQ(again[0].name, std::optional<std::string>("Garage"));
}

TEST(TrackPhoneItems, OneRememberedLinePairsOnce) {
    Tracker t;
    t.frame({line("Hello there", 120, 100)}, t0);
    // Both new lines read the same. The first takes the remembered entry, with offset 100 − 50 =
    // 50, and the second becomes an entry of its own at 130 − 50 = 80.
    const auto shown = t.frame({line("Hello there", 120, 100), line("Hello there", 120, 130)}, t0 + 100ms);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(t.remembered.size(), 2u);
    EXPECT_EQ(t.remembered[0].offset_y, 50);
    EXPECT_EQ(t.remembered[1].offset_y, 80);
}

TEST(TrackPhoneItems, NearestRememberedLineWinsThenTheEarlier) {
    // At 130 the distances are 30 and 10, so the second entry wins although its text has a slip.
    // At 120 both are 20 away, and the entry that comes first in memory wins, whether it is the
    // upper or the lower line.
    struct Case {
        int first_y, second_y, new_y;
        size_t winner;
    } cases[] = {{100, 140, 130, 1}, {100, 140, 120, 0}, {140, 100, 120, 0}};
    for (const auto& k : cases) {
        Tracker t;
        t.frame({line("Hello there", 120, k.first_y), line("Hello therx", 120, k.second_y)}, t0);
        t.frame({line("Hello there", 120, k.new_y)}, t0 + 100ms);
        EXPECT_EQ(t.remembered[k.winner].offset_y, k.new_y - 50) << k.first_y << " " << k.second_y << " " << k.new_y;
        EXPECT_EQ(t.remembered[k.winner].seen, t0 + 100ms);
        // The entry that lost was not seen in this frame, so its time stays at t0 and it goes on
        // ageing.
        EXPECT_EQ(t.remembered[1 - k.winner].seen, t0);
    }
}

TEST(TrackPhoneItems, TheBetterReadTextStays) {
    // The numbers beside the cases are word shape scores: HeLLo gives −2 and there gives 1,
    // together −1. A new text needs at least two points more to replace the remembered one, so
    // readings of equal score do not make the shown text flicker.
    struct Case {
        const char* remembered, *read, *shown;
    } cases[] = {
        {"HeLLo there", "Hello there", "Hello there"},  // −1 → 2
        {"Helo there", "Hello there", "Helo there"},    // 2 → 2: not better by two
        {"Hello there", "HeLLo there", "Hello there"},
    };
    for (const auto& k : cases) {
        Tracker t;
        t.frame({line(k.remembered, 120, 100)}, t0);
        const auto shown = t.frame({line(k.read, 120, 100)}, t0 + 100ms);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, k.shown) << k.remembered << " / " << k.read;
    }
}

TEST(TrackPhoneItems, AReadingThatLostThePictureKeepsTheRememberedOne) {
    Tracker t;
    PhoneLine first = with_disk(line("See you there", 120, 100), "Anna");
    first.emoji_boxes = {{300, 100, 20, 20}};
    t.frame({first}, t0);
    PhoneLine lost = line("See you there", 124, 102);
    lost.style.edge = Rgb{0, 90, 200};
    lost.emoji_boxes = {};
    const auto shown = t.frame({lost}, t0 + 100ms);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].disk, first.disk);
    EXPECT_EQ(shown[0].name, first.name);
    // The emoji boxes come back at their remembered place, not shifted by the line's move of (4,
    // 2), while box and edge follow the new reading.
    EXPECT_EQ(shown[0].emoji_boxes, first.emoji_boxes);
    EXPECT_EQ(shown[0].box, lost.box);
    EXPECT_EQ(shown[0].style.edge, lost.style.edge);
    // The entry itself must keep the picture, or another reading without one would have nothing to
    // fall back on.
    EXPECT_TRUE(t.remembered[0].line.disk);
}

TEST(TrackPhoneItems, AMergedLineTakesTheNewLayoutAndTheRememberedWords) {
    Tracker t;
    PhoneLine first = line("Hello there", 120, 100);
    first.head_and_body = HeadAndBody{"Hello", "there"};
    first.preview = LineOffsetBox{0, 20, 40, 30};
    t.frame({first}, t0);
    // The digit inside the first word makes it an irregular one, so the remembered text wins,
    // while the layout is taken from this reading.
    PhoneLine next = line("Hel1o there", 122, 103);
    next.panel = PixelRect{110, 95, 230, 32};
    next.badge = LineOffsetBox{180, 0, 12, 12};
    next.style.bg = Rgb{10, 120, 250};
    const auto shown = t.frame({next}, t0 + 100ms);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Hello there");
    EXPECT_EQ(shown[0].head_and_body, first.head_and_body);
    EXPECT_EQ(shown[0].preview, first.preview);
    EXPECT_EQ(shown[0].box, next.box);
    EXPECT_EQ(shown[0].panel, next.panel);
    EXPECT_EQ(shown[0].badge, next.badge);
    EXPECT_EQ(shown[0].style, next.style);
}

TEST(TrackPhoneItems, CarriedOverLinesOnlyWhereNoNewLineIs) {
    struct Case {
        int new_y;
        size_t shown;
    } cases[] = {{110, 1}, {80, 2}, {120, 2}, {119, 1}};  // the missed line covers rows 100 … 119
    for (const auto& k : cases) {
        Tracker t;
        t.frame({line("Old message here", 120, 100)}, t0);
        // Lines are 20 rows high, so a new one at 80 ends on row 99 and one at 120 starts just
        // below the missed line: both are shown. At 110 or 119 the two share rows and the missed
        // line is left out.
        EXPECT_EQ(t.frame({line("Completely other text", 120, k.new_y)}, t0 + 100ms).size(), k.shown) << k.new_y;
    }
}

TEST(TrackPhoneItems, ACarriedOverLineGetsOnlyANewBox) {
    Tracker t;
    PhoneLine first = line("Old message here", 120, 60);
    first.panel = PixelRect{110, 55, 220, 30};
    first.emoji_boxes = {{300, 60, 20, 20}};
    t.frame({first}, t0);
    t.origin = {-40, -30};  // the screen's corner moved off the picture: offsets (20, 10)
    const auto shown = t.frame({}, t0 + 100ms);
    ASSERT_EQ(shown.size(), 1u);
    // Origin (−40, −30) plus offset (20, 10) gives (−20, −20), which is raised to (0, 0) with the
    // size unchanged.
    EXPECT_EQ(shown[0].box, (PixelRect{0, 0, 200, 20}));
    EXPECT_EQ(shown[0].panel, first.panel);
    EXPECT_EQ(shown[0].emoji_boxes, first.emoji_boxes);
}

TEST(WordShapeScore, PlainWordsScoreOneEach) {
    // A regular word adds 1 and an irregular one takes 2 away. Capitals after a small letter, as
    // in McKay, digits mixed with letters, and accented letters make a word irregular. A word in
    // capitals or a lone digit is regular, and punctuation counts for nothing.
    struct Case {
        const char* text;
        int32_t score;
    } cases[] = {{"Hello there", 2}, {"HeLLo", -2}, {"R2D2", -2}, {"...", 0}, {"a b", 2}, {"\u00e9t\u00e9", -2},
                 {"(Hello)", 1}, {"", 0}, {"HELLO", 1}, {"7", 1}, {"McKay", -2}};
    for (const auto& k : cases) EXPECT_EQ(word_shape_score(k.text), k.score) << k.text;
}

}  // namespace
}  // namespace quorin
