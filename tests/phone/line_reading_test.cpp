// Reading the phone screen's text into line records.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/phone/line_reading.h"
#include "core/phone/text_slant.h"
#include "tests/phone/phone_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::engine_word;
using test::PhoneScene;
using test::ScriptedRecognizer;

std::vector<std::string> texts(const std::vector<PhoneLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// Place the words before calling this: the script takes a copy of s.words, so a word added
// afterwards would be drawn but not read. Words are placed in crop pixels while the result is in
// picture pixels, which puts it (50, 40) further on; s.at() converts an expected box.
PhoneLinesReading read(PhoneScene& s, ScriptedRecognizer& rec) {
    test::answer_always(rec, s.words);
    return read_phone_lines(rec, s.c.img, s.screen);
}

TEST(ReadPhoneLines, MessagesInPicturePixelsWithTheirLook) {
    PhoneScene s;
    s.c.box(s.at(16, 96, 177, 30), {200, 200, 204});  // a grey bubble
    s.row({"Lester"}, 110, 20).row({"Meet", "me", "at", "the", "docks"}, 24, 104);
    // The disc starts at crop x 174, six pixels after the text ends at 168, and is centred on the
    // line's rows. It must be reported as an emoji without widening the text box checked below.
    s.c.disc(s.screen.x + 180, s.screen.y + 111, 6, {230, 40, 40});  // an emoji after the text
    ScriptedRecognizer rec;
    const auto r = read(s, rec);
    ASSERT_EQ(texts(r.lines), (std::vector<std::string>{"Lester", "Meet me at the docks"}));
    EXPECT_TRUE(r.lines[0].title);
    // The width is the five words at 7 pixels a letter plus four gaps of 8: 28 + 14 + 14 + 21 + 35
    // + 32 = 144.
    EXPECT_EQ(r.lines[1].box, s.at(24, 104, 144, 14));
    EXPECT_EQ(r.lines[1].style.bg, (Rgb{200, 200, 204}));
    EXPECT_EQ(r.lines[1].style.fg, test::kPhoneInk);
    EXPECT_EQ(r.lines[1].emoji_boxes.size(), 1u);
    EXPECT_EQ(r.lines[1].panel, s.at(16, 96, 176, 29));  // walks that end on the bubble's last pixels
    EXPECT_FALSE(r.lines[1].disk);
    EXPECT_EQ(r.angle, 0.0);
    EXPECT_EQ(rec.calls(), 2u);  // two agreeing passes, no blue
}

TEST(ReadPhoneLines, UnreadableScreens) {
    {
        // A region 7 pixels wide is turned down before any recognition. The script would have
        // answered, so zero calls shows that the width alone decided it.
        PhoneScene s;
        s.row({"Hello", "there"}, 20, 100);
        ScriptedRecognizer rec;
        test::answer_always(rec, s.words);
        const auto r = read_phone_lines(rec, s.c.img, {50, 40, 7, 560});
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.angle, 0.0);
        EXPECT_EQ(rec.calls(), 0u);
    }
    {
        // An engine failure ends in an empty reading, the same result a caller gets from a screen
        // without words.
        PhoneScene s;
        ScriptedRecognizer rec;
        rec.then_fail("engine gone");
        EXPECT_TRUE(read_phone_lines(rec, s.c.img, s.screen).lines.empty());
    }
    {
        PhoneScene s;
        ScriptedRecognizer rec;
        EXPECT_TRUE(read(s, rec).lines.empty());
    }
}

TEST(ReadPhoneLines, ExtraPassWhenTheScreenShowsBlue) {
    // 50 × 94 grid samples over the screen; one in fifty blue runs the pass.
    for (auto [blue, extra] : {std::pair{94, true}, {93, false}}) {
        // The grid step is 6 pixels, so 300 × 560 gives 50 × 94 = 4700 samples and one in fifty is
        // 94. At 93 the share falls just short and only the two ordinary passes run.
        PhoneScene s;
        s.row({"Hello", "there"}, 20, 100);
        // Each dot must sit on a grid point to count. Offsets are multiples of 6, and so is the
        // 300 that moves them clear of the text: 94 dots fill one grid row of 50 and 44 points of
        // the next.
        for (int i = 0; i < blue; ++i) s.c.dot(s.screen.x + 6 * (i % 50), s.screen.y + 6 * (i / 50) + 300, {20, 60, 200});
        ScriptedRecognizer rec;
        read(s, rec);
        EXPECT_EQ(rec.calls(), extra ? 3u : 2u) << blue;
    }
    {
        // A screen 10 wide has two grid columns, at its x and 6 further.
        PhoneScene s;
        s.c.dot(56, 40, {20, 60, 200});
        ScriptedRecognizer rec;
        read_phone_lines(rec, s.c.img, {50, 40, 10, 560});
        EXPECT_EQ(rec.calls(), 3u);
    }
}

// A word from the blue pass is added only if it shares no pixel with a word already read and holds
// more than punctuation. In the overlap case the box starts on row 113, the last row of "Hello".
// The word at x 110 uses the same rows as the first words but starts beyond column 97, so common
// rows alone do not rule it out.
TEST(ReadPhoneLines, WordsOfTheExtraPass) {
    struct Case {
        const char* what;
        EngineWord extra;
        bool added;
    } cases[] = {
        {"clear of the first words", engine_word("Later", 20, 200, 34, 13), true},
        {"overlapping by one pixel", engine_word("Later", 20, 113, 34, 13), false},
        {"touching at the side", engine_word("Later", 110, 100, 34, 13), true},
        {"punctuation only", engine_word("...", 20, 200, 20, 13), false},
    };
    for (const auto& k : cases) {
        PhoneScene s;
        s.row({"Hello", "there"}, 20, 100);  // boxes 20 … 54 and 63 … 97, rows 100 … 113
        // The blue box covers 50 × 5 = 250 grid samples, well above the 94 needed, so the third
        // pass is sure to run.
        s.c.box(s.at(0, 300, 300, 30), {20, 60, 200});
        ScriptedRecognizer rec;
        // Order matters here: the first two answers must agree, and the third belongs to the blue
        // pass.
        rec.then(s.words).then(s.words).then({k.extra});
        const auto r = read_phone_lines(rec, s.c.img, s.screen);
        // Words are counted instead of lines because an added word may join the line already
        // there, as the one on the same rows could.
        size_t words = 0;
        for (const auto& l : r.lines) words += split_whitespace(l.text).size();
        EXPECT_EQ(words, k.added ? 3u : 2u) << k.what;
    }
}

TEST(ReadPhoneLines, LinesCutByTheCropEdgesGo) {
    // The two edges mirror each other. At the top, y = 4 is dropped and 5 kept; at the bottom, 541
    // + 14 + 4 = 559 stays below 560, while 542 gives exactly 560 and is dropped.
    for (auto [y, kept] : {std::pair{4, false}, {5, true}, {541, true}, {542, false}}) {
        PhoneScene s;
        s.row({"Hello", "there"}, 20, y);  // 14 high: kept while y + 14 + 4 < 560
        ScriptedRecognizer rec;
        EXPECT_EQ(read(s, rec).lines.size(), kept ? 1u : 0u) << y;
    }
}

TEST(ReadPhoneLines, MapPinEntriesAreBoxed) {
    PhoneScene s;
    s.row({"Map", "Pin"}, 110, 20)
        .row({"Map", "Pin", "shared"}, 20, 200)
        .row({"map", "pinned"}, 20, 260)
        .row({"map", "it"}, 20, 320);
    ScriptedRecognizer rec;
    const auto r = read(s, rec);
    ASSERT_EQ(texts(r.lines), (std::vector<std::string>{"Map Pin", "Map Pin shared", "map pinned", "map it"}));
    EXPECT_TRUE(r.lines[0].title);
    // The title has the very words of a map pin entry, yet being the title keeps it unboxed.
    EXPECT_FALSE(r.lines[0].style.boxed);
    EXPECT_TRUE(r.lines[1].style.boxed);
    // The match ignores case and looks only at how the line begins, so "pinned" passes as "pin".
    // "map it" shares just the first word and fails.
    EXPECT_TRUE(r.lines[2].style.boxed);
    EXPECT_FALSE(r.lines[2].style.end);
    EXPECT_FALSE(r.lines[3].style.boxed);
}

TEST(ReadPhoneLines, AStatusLineUnderTheTitleGoes) {
    PhoneScene s;
    // The title fills rows 20 to 39 and the status starts at row 52 with the same left edge. The
    // message far below must survive, so dropping the status may not take later lines with it.
    s.row({"Lester"}, 110, 20, 20).row({"online", "now"}, 110, 52).row({"Meet", "me", "at", "the", "docks"}, 24, 200);
    ScriptedRecognizer rec;
    EXPECT_EQ(texts(read(s, rec).lines), (std::vector<std::string>{"Lester", "Meet me at the docks"}));
}

TEST(ReadPhoneLines, ASinglePictureIsNoList) {
    PhoneScene s;
    s.c.box(s.at(40, 200, 40, 40), {200, 40, 40});
    s.row({"Anna"}, 100, 204).row({"See", "you", "at", "the", "docks"}, 100, 222);
    ScriptedRecognizer rec;
    const auto r = read(s, rec);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_FALSE(r.lines[0].disk);
    // The name row above the message is folded into the message's record, which is why two drawn
    // rows give one line even though no list was recognised.
    EXPECT_EQ(r.lines[0].name, std::optional<std::string>("Anna"));
    EXPECT_FALSE(r.lines[0].style.label);
}

TEST(ReadPhoneLines, DiagnosticLinesWhileTheSwitchIsSet) {
    PhoneScene s;
    s.word("Hi", 10, 20, 30, 12);
    // word() does not advance next_line, so the number is set by hand to make the line printed
    // below predictable.
    s.words.back().line = 2;
    // Two lines 2.86° steep: centres 100 apart, 5 lower at the right.
    s.words.push_back(engine_word("Hello", 0, 200, 9, 9, 3));
    s.words.push_back(engine_word("there", 100, 205, 9, 9, 3));
    s.words.push_back(engine_word("Hello", 0, 300, 9, 9, 4));
    s.words.push_back(engine_word("there", 100, 305, 9, 9, 4));
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    {
        reset_diag_switches();
        unsetenv("QAP_DISK_DEBUG");
        ScriptedRecognizer rec;
        read(s, rec);
        EXPECT_TRUE(lines.empty());
        test::ScopedEnv env("QAP_DISK_DEBUG", "");
        ScriptedRecognizer rec2;
        // The slope is 5 down over 100 across, and atan(0.05) is 2.862°.
        EXPECT_NEAR(read(s, rec2).angle, 2.862, 0.001);
    }
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns.
    set_diag_sink({});
    // One line for the turn and one for each of the five words.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[phone] lines turned 2.86\u00b0");
    EXPECT_EQ(lines[1], "[word] Hi line 2 at [10, 20, 30, 12]");
    // The engine box was 9 × 9; words come back one pixel larger each way, hence 10 × 10.
    EXPECT_EQ(lines[2], "[word] Hello line 3 at [0, 200, 10, 10]");
}

// The zero is replaced only when it begins a word that is "0k" or "0kay" as a whole, with trailing
// punctuation allowed. "10k" and "0kay0k" therefore stay, and so does "0KAY", although "0K" is
// changed. Spacing is kept exactly, including double and leading spaces.
TEST(CleanPhoneText, ZeroForTheLetterO) {
    struct Case {
        const char* in, *out;
    } cases[] = {
        {"0kay", "Okay"},          {"0k, see you", "Ok, see you"}, {"0K?!", "OK?!"},  {"0kay0k", "0kay0k"},
        {"10k", "10k"},            {"0KAY", "0KAY"},               {"Hi  there", "Hi  there"}, {"", ""},
        {"fine 0k.", "fine Ok."}, {" 0k", " Ok"},
    };
    for (const auto& k : cases) EXPECT_EQ(clean_phone_text(k.in), k.out) << k.in;
}

}  // namespace
}  // namespace quorin
