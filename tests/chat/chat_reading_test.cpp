// Reading one message of the chat panel.
#include <gtest/gtest.h>

#include "core/chat/chat_reading.h"
#include "tests/support/canvas.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::Canvas;
using test::engine_word;
using test::ScriptedRecognizer;
using Words = std::vector<EngineWord>;

constexpr Rgb kNight{20, 20, 22}, kPanel{238, 238, 236}, kInk{30, 30, 34}, kRed{220, 30, 30};
// Panel corners on whole fractions of the frame, so the panel picture starts exactly there.
constexpr PixelRect kPanelRect{768, 768, 256, 128};

// A panel in a 1024 × 1024 frame. Words are given in panel pixels (the panel
// picture is read at its own size); band words in pixels of the band picture,
// which is read at twice its size.
struct ChatScene {
    Canvas c{1024, 1024, kNight};
    // What the recognizer answers: words for the whole panel picture, band for the strip above the
    // message.
    Words words, band;
    ScriptedRecognizer rec;

    ChatScene() { c.box(kPanelRect, kPanel); }
    // Records the word for the scripted recognizer and draws strokes at the same place in the
    // frame. Both are needed: the text comes from the script, while colours are measured in the
    // pixels. A word at (26, 10) is drawn at (794, 778).
    ChatScene& word(std::string text, int x, int y, int w, int h = 12) {
        words.push_back(engine_word(std::move(text), x, y, w, h));
        c.strokes({kPanelRect.x + x, kPanelRect.y + y, w, h}, kInk);
        return *this;
    }
    // Lays words out left to right at 7 px per byte with 8 px gaps: "Meet" at 26 is 28 wide, so
    // the next word starts at 62. Calls at the same y extend one row.
    ChatScene& row(const std::vector<std::string>& texts, int x, int y) {
        for (const auto& t : texts) {
            const int w = 7 * static_cast<int>(t.size());
            word(t, x, y, w);
            x += w + 8;
        }
        return *this;
    }
    std::optional<ChatPanelReading> read(PixelRect panel = kPanelRect) {
        // Tells the two pictures apart by height alone: the panel is read at 128 px, and anything
        // else gets the band words, which are empty unless a test sets them. The script refers to
        // this scene, so the scene must stay alive while rec is in use.
        rec.otherwise([this](const ScriptedRecognizer::Call& call) {
            return ScriptedRecognizer::Answer(call.height == 128 ? words : band);
        });
        return read_chat_panel(rec, c.img, panel);
    }
};

// The plain case: a short capitalised first row, indented, above a message row. The name is taken
// out of the text, and both colours come from the drawn ink.
TEST(ReadChatPanel, NamedSpeakerWithAvatar) {
    ChatScene s;
    s.row({"Alex"}, 26, 10).row({"Meet", "me", "at", "the", "docks."}, 26, 40);
    const auto r = s.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, std::optional<std::string>("Alex"));
    EXPECT_EQ(r->text, "Meet me at the docks.");
    // A square ending two pixels left of the name, centred on its row.
    EXPECT_EQ(r->avatar, (PixelRect{770, 773, 22, 22}));
    EXPECT_EQ(r->panel, kPanelRect);
    EXPECT_EQ(r->background, kPanel);
    EXPECT_EQ(r->text_color, kInk);
    EXPECT_EQ(r->name_color, kInk);
    EXPECT_TRUE(r->emoji_boxes.empty());
    EXPECT_FALSE(r->badge);
}

// Varies only the first row; the message below stays the same. The indent is measured against the
// panel's width of 256: 26 is about 10 %, 13 about 5 %. Stray single letters around a name are
// trimmed off, but a comma, a lower-case start or a fifth word makes the row part of the message.
TEST(ReadChatPanel, WhenTheFirstRowIsAName) {
    struct Case {
        const char* what;
        std::vector<std::string> first;
        int x;
        std::optional<std::string> name;
    } cases[] = {
        {"at 10 % of the width", {"Alex"}, 26, "Alex"},
        {"at 5 % of the width", {"Alex"}, 13, std::nullopt},
        {"with a comma", {"Hey,", "you"}, 26, std::nullopt},
        {"lower-case", {"alex"}, 26, std::nullopt},
        {"five words", {"The", "big", "boss", "man", "here"}, 26, std::nullopt},
        {"three letters, too short for the line cleaner", {"Ben"}, 26, "Ben"},
        {"stray glyphs around it", {"o", "Alex", "x"}, 26, "Alex"},
    };
    for (const auto& k : cases) {
        ChatScene s;
        s.row(k.first, k.x, 10).row({"Meet", "me", "at", "the", "docks."}, 26, 40);
        const auto r = s.read();
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->name, k.name) << k.what;
        if (k.name) {
            EXPECT_EQ(r->text, "Meet me at the docks.") << k.what;
        } else {
            EXPECT_NE(r->text.find("Meet me at the docks."), std::string::npos) << k.what;
            // A first row that is not a name must not vanish: the text has to be longer than the
            // message alone.
            EXPECT_GT(r->text.size(), std::string("Meet me at the docks.").size()) << k.what;
            EXPECT_FALSE(r->avatar) << k.what;
            // Without a name there is nothing to measure, so its colour falls back to that of the
            // text.
            EXPECT_EQ(r->name_color, r->text_color) << k.what;
        }
    }
}

// Both words sit at y 40 and form a single row. It looks like a name, but with no message under
// it, it is the message.
TEST(ReadChatPanel, OneRowIsNeverAName) {
    ChatScene s;
    s.row({"Alex"}, 26, 40);
    s.row({"Larsen"}, 70, 40);
    const auto r = s.read();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->name);
    EXPECT_EQ(r->text, "Alex Larsen");

    ChatScene single;
    single.row({"I"}, 26, 10).row({"Hello", "there"}, 26, 40);
    const auto kept = single.read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, std::optional<std::string>("I"));  // a lone one-letter first row is not trimmed away
}

// When the message starts low in the panel, the strip above it is read separately for a name that
// the first pass missed. A top of 39 is about 30 % of 128 and triggers this; 32 is exactly 25 %
// and does not. Band words are in doubled pixels: 56 × 24 stands for a word of 28 × 12. If the
// band holds no name, its words go in front of the message.
TEST(ReadChatPanel, NameRowReadApartAboveTheMessage) {
    struct Case {
        const char* what;
        int first_top;
        Words band;
        std::optional<std::string> name;
        const char* text;
        size_t band_reads;
    } cases[] = {
        {"a name above", 39, {engine_word("Alex", 10, 20, 56, 24)}, "Alex", "Meet me at the docks.", 1},
        {"no name", 39, {engine_word("Hey,", 10, 20, 56, 24), engine_word("you", 80, 20, 42, 24)}, std::nullopt,
         "Hey, you Meet me at the docks.", 1},
        {"first row at 25 %", 32, {engine_word("Alex", 10, 20, 56, 24)}, std::nullopt, "Meet me at the docks.", 0},
        {"first row at 20 %", 26, {engine_word("Alex", 10, 20, 56, 24)}, std::nullopt, "Meet me at the docks.", 0},
    };
    for (const auto& k : cases) {
        ChatScene s;
        s.row({"Meet", "me", "at", "the", "docks."}, 26, k.first_top);
        s.band = k.band;
        const auto r = s.read();
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->name, k.name) << k.what;
        EXPECT_EQ(r->text, k.text) << k.what;
        size_t band_reads = 0;
        for (const auto& call : s.rec.call_log()) band_reads += call.height == 70;  // a 128 × 35 band, doubled
        // Compares only whether the band was read, not how often; the table's number serves as a
        // yes or no.
        EXPECT_EQ(band_reads > 0, k.band_reads > 0) << k.what;
    }
}

// The recognizer is never told about the emoji: the red discs are found in the pixels, and a
// numbered marker is put into the text where each one sits. Discs are drawn in frame coordinates,
// hence the added 768.
TEST(ReadChatPanel, EmojiMarkersInTheirPlaces) {
    {
        ChatScene s;
        s.row({"Meet", "me"}, 26, 40).row({"at", "the", "docks"}, 110, 40);
        // "me" ends at 76 and "at" starts at 110, so a disc from 83 to 97 lies in the gap, level
        // with the row's middle.
        s.c.disc(768 + 90, 768 + 46, 7, kRed);  // between "me" and "at"
        const auto r = s.read();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->emoji_boxes.size(), 1u);
        EXPECT_EQ(r->text, "Meet me \u27e61\u27e7 at the docks");
    }
    {
        ChatScene s;
        s.row({"Meet", "me", "at", "the", "docks"}, 26, 40);
        // Numbered from left to right, and placed after the message because their row is below it.
        s.c.disc(768 + 60, 768 + 100, 7, kRed).disc(768 + 100, 768 + 100, 7, kRed);  // a row of their own below
        const auto r = s.read();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->emoji_boxes.size(), 2u);
        EXPECT_EQ(r->text, "Meet me at the docks \u27e61\u27e7 \u27e62\u27e7");
    }
    {
        ChatScene s;
        s.row({"Meet", "me", "at", "the", "docks"}, 26, 40).row({"ok"}, 26, 80);
        // Level with "ok", so the marker shares that word's row and is dropped from the text along
        // with it.
        s.c.disc(768 + 60, 768 + 86, 7, kRed);
        const auto r = s.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->emoji_boxes.size(), 1u);  // its row reads too few letters and goes, the box stays
        EXPECT_EQ(r->text, "Meet me at the docks");
    }
}

// Four ways to get no reading at all: marks without letters, digits with an emoji, a panel too
// narrow to read, and a recognizer that fails.
TEST(ReadChatPanel, NothingToShow) {
    {
        ChatScene s;
        s.word("|", 30, 40, 4).word("\u2022", 40, 40, 6);
        EXPECT_FALSE(s.read());
    }
    {
        ChatScene s;
        s.row({"12", "345"}, 26, 40);
        s.c.disc(768 + 120, 768 + 46, 7, kRed);
        EXPECT_FALSE(s.read());  // digits and a marker only
    }
    {
        ChatScene s;
        s.row({"Hello"}, 26, 40);
        EXPECT_FALSE(s.read({768, 768, 7, 100}));  // a picture 7 pixels wide
        // The narrow panel is turned down before the recognizer is called.
        EXPECT_EQ(s.rec.calls(), 0u);
    }
    {
        ChatScene s;
        // The engine's error is not passed on; the caller just gets an empty result.
        s.rec.then_fail("engine gone");
        EXPECT_FALSE(read_chat_panel(s.rec, s.c.img, kPanelRect));
    }
}

// The recognizer still reports words here, so a reading exists, but a flat grey of 120 offers no
// light background and no dark ink. Both colours then keep the black default.
TEST(ReadChatPanel, ColoursWithNothingToMeasureAreBlack) {
    Canvas grey(1024, 1024, {120, 120, 120});  // neither light nor dark
    ScriptedRecognizer rec;
    const Words words = {engine_word("Hello", 26, 40, 40, 12), engine_word("there", 76, 40, 40, 12)};
    // Gives the same words for whichever picture is read.
    rec.otherwise([&](const ScriptedRecognizer::Call&) { return ScriptedRecognizer::Answer(words); });
    const auto r = read_chat_panel(rec, grey.img, kPanelRect);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->background, (Rgb{0, 0, 0}));
    EXPECT_EQ(r->text_color, (Rgb{0, 0, 0}));
}

// Each channel is sorted on its own. With an even count the upper of the two middle values wins,
// so 10 and 50 give 50, not 30. An empty list gives black.
TEST(ChatMedianRgb, PerChannel) {
    std::vector<Rgb> two{{10, 20, 30}, {50, 60, 70}};
    EXPECT_EQ(chat_median_rgb(two), (Rgb{50, 60, 70}));
    std::vector<Rgb> three{{10, 60, 30}, {50, 20, 70}, {30, 40, 50}};
    EXPECT_EQ(chat_median_rgb(three), (Rgb{30, 40, 50}));
    std::vector<Rgb> none;
    EXPECT_EQ(chat_median_rgb(none), (Rgb{0, 0, 0}));
}

// The rectangle holds 300 pixels of grey 100 and 150 of near-black, 450 dark ones in all. The
// darkest third is just the 150 near-black pixels, so soft grey edges do not lighten the result; a
// median of all 450 would give the grey. An area with no dark pixels gives black.
TEST(TextColourInRect, DarkestThirdOfTheDarkPixels) {
    Canvas c(100, 100, {240, 240, 240});
    c.box({10, 10, 30, 10}, {100, 100, 100}).box({10, 20, 30, 5}, {10, 12, 14});
    EXPECT_EQ(text_colour_in_rect(c.img, {10, 10, 30, 15}), (Rgb{10, 12, 14}));
    EXPECT_EQ(text_colour_in_rect(c.img, {50, 50, 20, 20}), (Rgb{0, 0, 0}));
    EXPECT_EQ(text_colour_in_rect(c.img, {90, 90, 500, 500}), (Rgb{0, 0, 0}));  // clipped to the frame
}

// A badge has to be both compact and large enough: the 30 × 10 bar is three times as wide as high,
// and the 4 × 4 dot is square but too small. The disc covers 990 … 1000 by 772 … 782, and the
// result adds one pixel on every side.
TEST(FindChatBadge, SaturatedSquareMarkNearTheTopRight) {
    // The window: columns 972 … 1020 (the panel's right fifth), rows 770 … 785.
    struct Case {
        const char* what;
        PixelRect mark;
        std::optional<PixelRect> badge;
    } cases[] = {
        {"a 10 × 10 disc", {990, 772, 10, 10}, PixelRect{989, 771, 12, 12}},
        {"a 30 × 10 bar", {980, 772, 30, 10}, std::nullopt},
        {"a 4 × 4 dot", {990, 772, 4, 4}, std::nullopt},
    };
    for (const auto& k : cases) {
        Canvas c(1024, 1024, kNight);
        c.box(kPanelRect, kPanel);
        // Only the 10 × 10 mark is drawn round; its centre and radius of 5 fill the box given in
        // the table.
        if (k.mark.w == 10 && k.mark.h == 10) c.disc(k.mark.x + 5, k.mark.y + 5, 5, kRed);
        else c.box(k.mark, kRed);
        EXPECT_EQ(find_chat_badge(c.img, kPanelRect, 0), k.badge) << k.what;
    }
    Canvas edge(1024, 1024, kNight);
    // This panel would run to 1100 in both directions in a frame of 1024, so an unclipped window
    // would read outside the picture.
    EXPECT_FALSE(find_chat_badge(edge.img, {900, 1000, 200, 100}, 50));  // the window is cut at the frame
}

}  // namespace
}  // namespace quorin
