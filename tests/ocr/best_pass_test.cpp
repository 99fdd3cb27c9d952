#include <gtest/gtest.h>

#include "core/base/diag.h"
#include "core/ocr/best_pass.h"
#include "tests/ocr/ocr_test_util.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin {
namespace {

using test::engine_word;
using test::ocr_word;
using test::ScriptedRecognizer;
using test::texts_of;
using Words = std::vector<EngineWord>;

// Tall enough not to be doubled, so scripted boxes are source pixels.
const RgbaImage kPicture(400, 100, {200, 60, 60, 255});

// Words of one row (y 10 … 30 unless given), each as wide as its text.
Words row(const std::vector<std::string>& texts, uint32_t x = 0, uint32_t y = 10, uint32_t line = 0) {
    Words out;
    for (const auto& t : texts) {
        out.push_back(engine_word(t, x, y, 10.0 * t.size(), 20, line));
        x += static_cast<uint32_t>(t.size()) * 10 + 10;
    }
    return out;
}

Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BestPass, PassesUseTheThreeModesInOrder) {
    ScriptedRecognizer rec;
    rec.then({}).then(row({"Hello"}));
    ASSERT_TRUE(read_words_best_pass(rec, kPicture).ok());
    const auto log = rec.call_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].grey_at(0, 0), 55);   // 255 − the largest channel
    EXPECT_EQ(log[1].grey_at(0, 0), 134);  // the bright-text stretch
    EXPECT_EQ(log[2].grey_at(0, 0), 255);  // no stroke in a flat picture
}

TEST(BestPass, CleanAgreementCostsTwoCalls) {
    ScriptedRecognizer rec;
    rec.then(row({"Hello", "there"})).then(row({"Hello", "there."}));
    const auto r = read_words_best_pass(rec, kPicture);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rec.calls(), 2u);
    EXPECT_TRUE(r->agreed);
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Hello", "there"}));
}

TEST(BestPass, WhatMakesTheThirdPassRun) {
    struct Case {
        const char* name;
        Words pass1, pass2;
        size_t calls;
    } cases[] = {
        {"texts disagree", row({"Hello"}), row({"Goodbye", "now"}), 3},
        {"one pass empty", {}, row({"Press", "the", "button"}), 3},
        {"both empty", {}, {}, 3},
        {"bad characters", row({"H3llo"}), row({"H3llo"}), 3},
        {"a backward step", row({"there"}, 200) + row({"Hello"}), row({"there"}, 200) + row({"Hello"}), 3},
        {"clean and in order", row({"Hello"}), row({"Hello"}), 2},
        {"the shorter text inside the longer", row({"Hi"}), row({"Hi", "there", "my", "friend"}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer rec;
        rec.then(c.pass1).then(c.pass2);
        ASSERT_TRUE(read_words_best_pass(rec, kPicture).ok());
        EXPECT_EQ(rec.calls(), c.calls);
    }
}

TEST(BestPass, EmptyFirstPassChoosesEnglishSecond) {
    ScriptedRecognizer rec;
    rec.then({}).then(row({"Press", "the", "button"}));
    const auto r = read_words_best_pass(rec, kPicture);
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Press", "the", "button"}));
    EXPECT_FALSE(r->agreed);

    // Scoring only 2, the second pass is still chosen over an empty first when it reads as English.
    ScriptedRecognizer english;
    english.then({}).then(row({"Hello", "a", "x2"}));
    EXPECT_EQ(texts_of(read_words_best_pass(english, kPicture)->words), (std::vector<std::string>{"Hello", "a", "x2"}));
    ScriptedRecognizer noise;
    noise.then({}).then(row({"Bcdfg", "h", "x2"}));
    EXPECT_TRUE(read_words_best_pass(noise, kPicture)->words.empty());
}

TEST(BestPass, SecondPassNeedsThreePointsMore) {
    // Overlapping boxes, so the merge adds nothing and the choice shows.
    for (const auto& [second, chosen] : std::vector<std::pair<std::string, std::string>>{
             {"klmnopqrstuv", "abcdefghij"}, {"klmnopqrstuvw", "klmnopqrstuvw"}}) {
        ScriptedRecognizer rec;
        rec.then(row({"abcdefghij"})).then(row({second}));
        const auto r = read_words_best_pass(rec, kPicture);
        EXPECT_EQ(texts_of(r->words), std::vector<std::string>{chosen}) << second;
        EXPECT_FALSE(r->agreed);
    }
}

// The words with the engine's confidences, in order.
Words sure(Words words, const std::vector<double>& confidences) {
    for (size_t i = 0; i < words.size() && i < confidences.size(); ++i) words[i].confidence = confidences[i];
    return words;
}

// What the first two passes read, and what the reading should be (a third
// pass, where one runs, reads nothing).
struct ReadCase {
    const char* name;
    Words pass1, pass2;
    std::vector<std::string> read;
};

enum class Passes { any, two_agreeing };

void expect_reads(std::initializer_list<ReadCase> cases, Passes passes = Passes::any) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer rec;
        rec.then(c.pass1).then(c.pass2);
        const auto r = read_words_best_pass(rec, kPicture);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(texts_of(r->words), c.read);
        if (passes == Passes::two_agreeing) {
            EXPECT_EQ(rec.calls(), 2u);
            EXPECT_TRUE(r->agreed);
        }
    }
}

TEST(BestPass, AWordTakesTheOtherPasssSurerReadingOfItsPlace) {
    // Both passes score alike, so pass 1 is kept; its words start where pass 2's do.
    const Words pass2 = sure(row({"Put", "your", "hands"}), {0.96, 0.60, 0.96});
    expect_reads({
        {"surer by ten points",
         sure(row({"Pat", "your", "hands"}), {0.85, 0.96, 0.96}),
         pass2,
         {"Put", "your", "hands"}},
        {"surer by a few points",
         sure(row({"Pat", "your", "hands"}), {0.93, 0.96, 0.96}),
         pass2,
         {"Put", "your", "hands"}},
        {"within a point: a tie",
         sure(row({"Pat", "your", "hands"}), {0.955, 0.96, 0.96}),
         pass2,
         {"Pat", "your", "hands"}},
        // Pass 2 wins on its score; pass 1 read its «buck» surely as «back».
        {"the first pass surer of a word",
         sure(row({"Get", "back", "h3re"}), {0.96, 0.95, 0.96}),
         sure(row({"Get", "buck", "here"}), {0.96, 0.82, 0.96}),
         {"Get", "back", "here"}},
        {"a mark lost, no other word",
         sure(row({"I'll", "go"}), {0.80, 0.96}),
         sure(row({"Ill", "go"}), {0.96, 0.60}),
         {"I'll", "go"}},
        {"an apostrophe only the surer reading has",
         sure(row({"boats", "sank"}), {0.62, 0.96}),
         sure(row({"boat's", "sank"}), {0.93, 0.60}),
         {"boat's", "sank"}},
        {"an abbreviation's stops only the surer reading has",
         sure(row({"at", "5", "am"}), {0.96, 0.96, 0.82}),
         sure(row({"at", "5", "a.m."}), {0.60, 0.96, 0.93}),
         {"at", "5", "a.m."}},
        {"an abbreviation read no surer",
         sure(row({"at", "5", "am"}), {0.96, 0.96, 0.93}),
         sure(row({"at", "5", "a.m."}), {0.60, 0.96, 0.93}),
         {"at", "5", "am"}},
        {"a sum's last digit lost by the surer reading",
         sure(Words{engine_word("paid", 0, 10, 40, 20), engine_word("$60", 50, 10, 30, 20)}, {0.96, 0.81}),
         sure(Words{engine_word("paid", 0, 10, 40, 20), engine_word("$6", 50, 10, 26, 20)}, {0.60, 0.91}),
         {"paid", "$60"}},
        // The scene hid «Do»: pass 1's box holds only the tail it read.
        {"a word's tail",
         sure(Words{engine_word("n't", 25, 10, 25, 20), engine_word("shoot", 60, 10, 50, 20)}, {0.75, 0.96}),
         sure(Words{engine_word("Don't", 0, 10, 50, 20), engine_word("shoot", 60, 10, 50, 20)}, {0.97, 0.60}),
         {"Don't", "shoot"}},
        // The scene hid «ed!»: pass 1's box holds only the head it read.
        {"a word's head",
         sure(Words{engine_word("us", 0, 10, 20, 20), engine_word("kill", 30, 10, 40, 20)}, {0.96, 0.51}),
         sure(Words{engine_word("us", 0, 10, 20, 20), engine_word("killed!", 30, 10, 70, 20)}, {0.60, 0.96}),
         {"us", "killed!"}},
        {"the rest read as a word of its own",
         sure(Words{engine_word("some", 0, 10, 40, 20), engine_word("one", 50, 10, 30, 20)}, {0.80, 0.96}),
         sure(Words{engine_word("someone", 0, 10, 80, 20)}, {0.96}),
         {"some", "one"}},
        // Pass 2 read «a man» as one word, boxed where pass 1's «man» is.
        {"the word and its neighbour read as one",
         sure(Words{engine_word("a", 0, 10, 10, 20), engine_word("man", 20, 10, 30, 20)}, {0.83, 0.83}),
         sure(Words{engine_word("aman", 20, 10, 30, 20)}, {0.95}),
         {"a", "man"}},
        // Pass 2 read «Yousdid», parted after its s: its «did» is the rest of «said».
        {"the other's word gap in another place",
         sure(Words{engine_word("You", 0, 10, 30, 20), engine_word("said", 40, 10, 40, 20),
                    engine_word("it", 90, 10, 20, 20)},
              {0.97, 0.96, 0.96}),
         sure(Words{engine_word("Yous", 0, 10, 48, 20), engine_word("did", 50, 10, 30, 20),
                    engine_word("it", 90, 10, 20, 20)},
              {0.90, 0.99, 0.60}),
         {"You", "said", "it"}},
        // Pass 2's «the», read as pass 1 read it, boxed with scenery into «for».
        {"a neighbour read alike reaching in",
         sure(Words{engine_word("fot", 0, 10, 30, 20), engine_word("the", 40, 10, 30, 20)}, {0.68, 0.96}),
         sure(Words{engine_word("for", 0, 10, 30, 20), engine_word("the", 25, 10, 45, 20)}, {0.97, 0.96}),
         {"for", "the"}},
        // Pass 2's «says» runs on over its «the»: only the part before «the» is its own.
        {"a box run into the next word's",
         sure(Words{engine_word("cays", 0, 10, 40, 20), engine_word("the", 50, 10, 30, 20)}, {0.82, 0.96}),
         sure(Words{engine_word("says", 0, 10, 80, 20), engine_word("the", 50, 10, 30, 20)}, {0.95, 0.60}),
         {"says", "the"}},
        {"the other reading not clean",
         sure(row({"Pat", "your", "hands"}), {0.85, 0.96, 0.96}),
         sure(row({"P4t", "your", "hands"}), {0.96, 0.96, 0.96}),
         {"Pat", "your", "hands"}},
        {"two letters longer",
         sure(row({"Pat", "your", "hands"}), {0.85, 0.96, 0.96}),
         sure(Words{engine_word("Putty", 0, 10, 34, 20), engine_word("your", 40, 10, 40, 20),
                    engine_word("hands", 90, 10, 50, 20)},
              {0.96, 0.60, 0.96}),
         {"Pat", "your", "hands"}},
        {"a code's last mark hidden",
         sure(row({"is", "3-1-8"}), {0.96, 0.90}),
         sure(row({"is", "3-1-8-4"}), {0.96, 0.93}),
         {"is", "3-1-8-4"}},
        // A colon or a comma is a stop with a speck more, which the scene hides.
        {"a code's stop the other read as a colon",
         sure(row({"the", "7.05", "bus"}), {0.96, 0.93, 0.96}),
         sure(row({"the", "7:05", "bus"}), {0.60, 0.97, 0.60}),
         {"the", "7:05", "bus"}},
        {"a code's comma the other read as a stop",
         sure(row({"wants", "$9,000", "for"}), {0.96, 0.85, 0.96}),
         sure(row({"wants", "$9.000", "for"}), {0.60, 0.88, 0.60}),
         {"wants", "$9,000", "for"}},
        {"a word against a code",
         sure(row({"is", "abcd"}), {0.96, 0.90}),
         sure(row({"is", "12-4"}), {0.96, 0.96}),
         {"is", "abcd"}},
        // Each pass numbers its lines: pass 2 found a line more above, so its
        // first line of words stands a row over pass 1's (a line of scenery
        // read «y0ur», which no line the reading lost is).
        {"a row apart under the same line number",
         sure(row({"Pat", "your", "hands"}, 0, 40), {0.85, 0.96, 0.96}),
         sure(row({"Put", "y0ur", "hands"}), {0.96, 0.60, 0.96}),
         {"Pat", "your", "hands"}},
        // «called.» 80 wide, its full stop past «calle»: the letters overlap by seven tenths.
        {"a mark past the other reading's end",
         sure(Words{engine_word("calle", 0, 10, 50, 20), engine_word("me", 70, 10, 20, 20)}, {0.90, 0.96}),
         sure(Words{engine_word("called.", 0, 10, 80, 20), engine_word("me", 90, 10, 20, 20)}, {0.96, 0.60}),
         {"called.", "me"}},
        // Neither is the other's misread letter, however sure the other.
        {"an apostrophe the other lost",
         sure(row({"Don't", "let"}), {0.87, 0.96}),
         sure(row({"Dent", "let"}), {0.96, 0.60}),
         {"Don't", "let"}},
        // The h's stem read apart as an apostrophe and its bowl as an a: no English contraction.
        {"an apostrophe English does not write",
         sure(row({"Watc'a", "your"}), {0.30, 0.96}),
         sure(row({"Watch", "your"}), {0.94, 0.60}),
         {"Watch", "your"}},
        {"an elided letter's apostrophe",
         sure(row({"o'clock", "now"}), {0.87, 0.96}),
         sure(row({"oclock", "now"}), {0.96, 0.60}),
         {"o'clock", "now"}},
        {"the first letter the other lost",
         sure(Words{engine_word("pump", 0, 10, 40, 20), engine_word("or", 50, 10, 20, 20)}, {0.90, 0.96}),
         sure(Words{engine_word("ump", 10, 10, 30, 20), engine_word("or", 50, 10, 20, 20)}, {0.97, 0.60}),
         {"pump", "or"}},
        {"the last letter the other did not read in",
         sure(Words{engine_word("Whoa", 0, 10, 40, 20), engine_word("is", 50, 10, 20, 20)}, {0.90, 0.96}),
         sure(Words{engine_word("Who", 0, 10, 30, 20), engine_word("is", 50, 10, 20, 20)}, {0.97, 0.60}),
         {"Who", "is"}},
        {"the other's letter more at a tie, a third time in a row",
         sure(row({"all", "in"}), {0.97, 0.96}),
         sure(row({"alll", "in"}), {0.97, 0.60}),
         {"all", "in"}},
        {"the other's letter more at a tie, in the place of the reading's mark",
         sure(row({"run.", "now"}), {0.97, 0.96}),
         sure(row({"runs", "now"}), {0.97, 0.60}),
         {"run.", "now"}},
        {"the other's letter more at a tie",
         sure(row({"pas", "every"}), {0.97, 0.96}),
         sure(row({"past", "every"}), {0.97, 0.60}),
         {"past", "every"}},
        // «top» 30 wide over «to» 20: the overlap is asked of the shorter's width.
        {"the other's letter more past the reading's box",
         sure(Words{engine_word("to", 0, 10, 20, 20), engine_word("floor", 50, 10, 50, 20)}, {0.96, 0.96}),
         sure(Words{engine_word("top", 0, 10, 30, 20), engine_word("floor", 50, 10, 50, 20)}, {0.97, 0.60}),
         {"top", "floor"}},
        {"the other's letter more read less sure",
         sure(row({"dive", "home"}), {0.93, 0.96}),
         sure(row({"drive", "home"}), {0.90, 0.60}),
         {"dive", "home"}},
        {"under seven tenths in its place",
         sure(row({"Pat", "your", "hands"}), {0.85, 0.96, 0.96}),
         sure(Words{engine_word("Put", 10, 10, 30, 20), engine_word("your", 40, 10, 40, 20),
                    engine_word("hands", 90, 10, 50, 20)},
              {0.96, 0.60, 0.96}),
         {"Pat", "your", "hands"}},
    });
}

TEST(BestPass, ALetterAloneTakesTheWordTheOtherPassReadSurerAroundIt) {
    // Pass 1 is kept (pass 2 is short of three more points); pass 2's «to»
    // is wider than the letter the scene left of it.
    auto w = [](const char* t, uint32_t x, uint32_t width, double c) {
        return sure(Words{engine_word(t, x, 10, width, 20)}, {c});
    };
    const Words have = w("have", 0, 40, 0.96), swim = w("swim", 90, 40, 0.96);
    expect_reads({
        {"no word of one letter", have + w("o", 70, 10, 0.88) + swim, have + w("to", 55, 25, 0.96) + swim,
         {"have", "to", "swim"}},
        {"a word of one letter", have + w("a", 70, 10, 0.88) + swim, have + w("to", 55, 25, 0.96) + swim,
         {"have", "a", "swim"}},
        {"a tie", have + w("o", 70, 10, 0.96) + swim, have + w("to", 55, 25, 0.96) + swim, {"have", "to", "swim"}},
        {"the other less sure", have + w("o", 70, 10, 0.96) + swim, have + w("to", 55, 25, 0.90) + swim,
         {"have", "o", "swim"}},
        {"the other's word over a neighbour too", have + w("o", 70, 10, 0.88) + swim,
         have + w("to", 30, 50, 0.96) + swim, {"have", "o", "swim"}},
    });
}

TEST(BestPass, ALetterAloneGivesWayToAWordOfOneLetterInItsPlace) {
    // Pass 1 read the shadow under an I as a J's hook, surer than pass 2
    // read the I; the I is the narrower, inside the J's box.
    auto w = [](const char* t, uint32_t x, uint32_t width, double c) {
        return sure(Words{engine_word(t, x, 10, width, 20)}, {c});
    };
    const Words waited = w("waited", 30, 60, 0.96);
    expect_reads({
        {"half sure, less sure than the letter", w("J", 0, 14, 0.87) + waited, w("I", 4, 6, 0.85) + waited,
         {"I", "waited"}},
        {"under half sure", w("J", 0, 14, 0.87) + waited, w("I", 4, 6, 0.40) + waited, {"J", "waited"}},
        {"beside the letter", w("J", 0, 14, 0.87) + waited, w("I", 16, 6, 0.85) + waited, {"J", "waited"}},
    });
}

TEST(BestPass, ThirdPassWinsWithBetterScoreAndFoundWords) {
    ScriptedRecognizer rec;
    rec.then(row({"Good", "n1ght"})).then(row({"G00d", "night"})).then(row({"Good", "night"}));
    const auto r = read_words_best_pass(rec, kPicture);
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Good", "night"}));
    EXPECT_FALSE(r->agreed);
}

TEST(BestPass, AWinningThirdPassTakesTheWordsTheChosenPassReadSurer) {
    // Pass 1's «0ut» counts against it and the stroke mask's reading wins;
    // pass 1 read «pulled» surer than it read «oullea», «She» less sure.
    ScriptedRecognizer rec;
    rec.then(sure(row({"She", "pulled", "me", "0ut"}), {0.80, 0.95, 0.96, 0.96}))
        .then({})
        .then(sure(row({"Sne", "oullea", "me", "out"}), {0.90, 0.90, 0.96, 0.96}));
    const auto r = read_words_best_pass(rec, kPicture);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Sne", "pulled", "me", "out"}));
}

TEST(BestPass, MergeFillsGapsButNeverOverlapsAnyWord) {
    ScriptedRecognizer rec;
    const Words first = row({"Hello"}, 0) + row({"there"}, 200) + row({"friend"}, 60, 50, 1);
    const Words third = Words{engine_word("big", 130, 12, 40, 16, 5), engine_word("far", 60, 12, 40, 16, 5)};
    rec.then(first).then(row({"Hel1o"})).then(third);
    const auto r = read_words_best_pass(rec, kPicture);
    ASSERT_TRUE(r.ok());
    // «far» overlaps «friend» on the next row and stays out; «big» joins row 0 and the list is re-ordered.
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Hello", "big", "there", "friend"}));
    EXPECT_EQ(r->words[1].line, 0u);
    EXPECT_FALSE(r->agreed);
}

TEST(BestPass, MergeTakesNoWordFarPastItsRowsEnds) {
    // Pass 1 is kept («Hel1o» counts against pass 2); the third pass read
    // the lost «friend» a word gap after «there», then, beside it, «now»,
    // and a bit of the scene as «ae» far past the row's end.
    ScriptedRecognizer rec;
    rec.then(row({"Hello", "there"}))
        .then(row({"Hel1o"}))
        .then(Words{engine_word("friend", 120, 10, 60, 20), engine_word("now", 190, 10, 30, 20),
                    engine_word("ae", 600, 14, 20, 10)});
    const auto r = read_words_best_pass(rec, kPicture);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Hello", "there", "friend", "now"}));
}

TEST(BestPass, AMergedThirdPassWordGivesWayToTheOtherPasssWordInItsPlace) {
    // Pass 1 is kept (pass 2's «w3» counts against it) and lost «mayor»; the
    // merge takes the third pass's «may» there first, which shuts pass 2's
    // reading out. A word of pass 2 under half sure fills nothing and leaves it.
    const std::pair<double, std::vector<std::string>> cases[] = {
        {0.93, {"Tell", "the", "mayor", "we"}},
        {0.40, {"Tell", "the", "may", "we"}},
    };
    for (const auto& [confidence, read] : cases) {
        SCOPED_TRACE(confidence);
        ScriptedRecognizer rec;
        rec.then(row({"Tell", "the"}) + row({"we"}, 150))
            .then(sure(row({"Tell", "the", "mayor"}), {0.96, 0.96, confidence}) + row({"w3"}, 150))
            .then(Words{engine_word("may", 92, 10, 30, 20)});
        const auto r = read_words_best_pass(rec, kPicture);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(rec.calls(), 3u);
        EXPECT_EQ(texts_of(r->words), read);
    }
}

TEST(BestPass, AMarkOrStrayLetterAtARowsEndOnlyOnePassReadIsDropped) {
    expect_reads({
        {"a box's rim read as a mark after the line",
         row({"no", "spare.", "»"}),
         row({"no", "spare."}),
         {"no", "spare."}},
        {"a speck read as a letter before the line",
         row({"x", "TONY:", "Grab"}),
         sure(Words{engine_word("TONY:", 20, 10, 50, 20), engine_word("Grab", 80, 10, 40, 20)}, {0.96, 0.60}),
         {"TONY:", "Grab"}},
        {"both passes read the mark",
         row({"no", "spare.", "»"}),
         row({"no", "spare", "»"}),
         {"no", "spare.", "»"}},
        {"a word of one letter",
         row({"I", "can", "go"}),
         sure(Words{engine_word("can", 20, 10, 30, 20), engine_word("go", 60, 10, 20, 20)}, {0.96, 0.60}),
         {"I", "can", "go"}},
        {"a digit",
         row({"exit", "4."}),
         row({"exit"}),
         {"exit", "4."}},
        // Across a sentence's bound a digit alone is a speck.
        {"a digit after a sentence's end", row({"two", "minutes.", "2."}), row({"two", "minutes."}), {"two", "minutes."}},
        {"a digit before a sentence's start",
         row({"4", "The", "truck"}),
         Words{engine_word("The", 20, 10, 30, 20), engine_word("truck", 60, 10, 50, 20)},
         {"The", "truck"}},
        {"a digit before a word of the sentence",
         row({"5", "men", "left"}),
         Words{engine_word("men", 20, 10, 30, 20), engine_word("left", 60, 10, 40, 20)},
         {"5", "men", "left"}},
        {"the other pass read the row otherwise",
         row({"no", "spare.", "»"}),
         row({"nu", "spore."}),
         {"no", "spare.", "»"}},
    });
}

TEST(BestPass, ShortWordsOnALineOnlyOnePassReadBesideTheSubtitleAreTheScene) {
    // Pass 1 is kept; the engine parted the row into lines, «RR» and «ER»
    // each one of its own before «We're almost out».
    const Words text = row({"We're", "almost", "out"}, 60, 10, 2);
    const Words scene = row({"RR"}, 0, 10, 0) + row({"ER"}, 30, 10, 1);
    expect_reads({
        {"words of two letters", scene + text, text, {"We're", "almost", "out"}},
        {"a mark and a number", row({"&", "88"}, 0, 10, 0) + text, text, {"We're", "almost", "out"}},
        {"the other pass read one of them", scene + text, row({"RR"}) + text, {"RR", "We're", "almost", "out"}},
        {"a word of three letters, a line the other lost",
         text + row({"I", "you"}, 60, 50, 3),
         text,
         {"We're", "almost", "out", "I", "you"}},
        {"no line two passes read", row({"RR"}, 0, 10, 0) + row({"We're"}, 60, 10, 1), {}, {"RR", "We're"}},
    });
}

TEST(BestPass, AnAtSignAloneOnTheRowAfterAWordIsAnA) {
    const Words off_the_row = {engine_word("at", 0, 10, 20, 20), engine_word("@", 30, 35, 10, 8),
                               engine_word("quarter", 50, 10, 70, 20)};
    expect_reads({
        {"the a closed round", row({"at", "@", "quarter"}), row({"at", "@", "quarter"}), {"at", "a", "quarter"}},
        {"after a sentence's end", row({"now.", "@", "Go"}), row({"now.", "@", "Go"}), {"now.", "@", "Go"}},
        {"a speck below the row's letters", off_the_row, off_the_row, {"at", "@", "quarter"}},
    });
}

TEST(BestPass, AfterTheMergeTheOtherPassFillsGapsOnTheReadingsOwnRows) {
    // Pass 1 is kept (pass 2's «C0LE:» counts against it) and the texts
    // disagree; the third pass reads nothing. «on» lies under «COLE:», so
    // the merge keeps it out; on its own row it stands clear. One the
    // engine is less than half sure of stays out.
    const std::pair<double, std::vector<std::string>> cases[] = {
        {0.90, {"SGT", "COLE:", "is", "on"}},
        {0.40, {"SGT", "COLE:", "is"}},
    };
    for (const auto& [confidence, read] : cases) {
        SCOPED_TRACE(confidence);
        ScriptedRecognizer rec;
        rec.then(row({"SGT", "COLE:"}) + row({"is"}, 0, 50, 1))
            .then(row({"SGT", "C0LE:"}) + sure(row({"is", "on"}, 0, 50, 1), {0.90, confidence}));
        const auto r = read_words_best_pass(rec, kPicture);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(rec.calls(), 3u);
        EXPECT_EQ(texts_of(r->words), read);
        EXPECT_FALSE(r->agreed);
    }
}

TEST(BestPass, AGapAsWideAsAWordIsReadAgainOnItsOwn) {
    // Both passes read «He lost … on one», 20 high, «lost» ending at 70 and «on»
    // starting at 150; the gap's cut-out (69 to 152, 0 to 41) is doubled, so
    // the words read in it stand in its doubled pixels. The first preparation
    // reads it, then the second, then both with the words on either side.
    const Words line = {engine_word("He", 0, 10, 20, 20), engine_word("lost", 30, 10, 40, 20),
                        engine_word("on", 150, 10, 20, 20), engine_word("one", 180, 10, 30, 20)};
    const Words sum = {engine_word("$15,000", 22, 20, 120, 40)};
    // The same word where the cut-out takes «lost» and «on» in too (30 to 171).
    const Words sum_with_neighbours = {engine_word("lost", 0, 20, 80, 40), engine_word("$15,000", 100, 20, 120, 40),
                                       engine_word("on", 240, 20, 40, 40)};
    struct Case {
        const char* name;
        std::vector<Words> gap_reads;  // the first preparation's, then the second's
        std::vector<std::string> read;
        size_t calls;
    };
    const Case cases[] = {
        {"read in the first preparation", {sum}, {"He", "lost", "$15,000", "on", "one"}, 3},
        {"read in the second", {{}, sum}, {"He", "lost", "$15,000", "on", "one"}, 4},
        {"read with the words on either side",
         {{}, {}, sum_with_neighbours},
         {"He", "lost", "$15,000", "on", "one"},
         5},
        {"scenery read as a word not clean",
         {{engine_word("l0st", 22, 20, 80, 40)}, {}},
         {"He", "lost", "on", "one"},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer rec;
        rec.then(line).then(line);
        for (const Words& w : c.gap_reads) rec.then(w);
        const auto r = read_words_best_pass(rec, kPicture, GapReading::read_again);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(texts_of(r->words), c.read);
        EXPECT_EQ(rec.calls(), c.calls);
        EXPECT_TRUE(r->agreed);
    }
    // Words a word gap apart cost no read more; nor does a gap where gaps
    // are read as they are (screens laid out in columns).
    ScriptedRecognizer spaced;
    spaced.then(row({"He", "lost", "it"})).then(row({"He", "lost", "it"}));
    ASSERT_TRUE(read_words_best_pass(spaced, kPicture, GapReading::read_again).ok());
    EXPECT_EQ(spaced.calls(), 2u);
    ScriptedRecognizer columns;
    columns.then(line).then(line).then(sum);
    const auto r = read_words_best_pass(columns, kPicture);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"He", "lost", "on", "one"}));
    EXPECT_EQ(columns.calls(), 2u);
}

TEST(BestPass, AnAgreeingPassFillsTheKeptOnesGaps) {
    // The texts agree (one holds the other, or nearly), and pass 1, scored no
    // worse by three, is kept without a third pass.
    expect_reads(
        {
            {"the line's end lost",
             row({"The", "bank", "opens"}),
             row({"The", "bank", "opens", "at", "8:45", "%"}),
             {"The", "bank", "opens", "at", "8:45"}},
            {"an abbreviation at the line's end lost",
             row({"She", "flew", "to", "the"}),
             row({"She", "flew", "to", "the", "U.S."}),
             {"She", "flew", "to", "the", "U.S."}},
            // «on» lies under «COLE:» of the line above, and «arm» grew up into the scene.
            {"a gap under a word of the line above",
             row({"SGT", "COLE:"}) + row({"is"}, 0, 50, 1),
             row({"SGT", "COLE:"}) + row({"is", "on"}, 0, 50, 1),
             {"SGT", "COLE:", "is", "on"}},
            {"a box grown up into the scene",
             row({"my", "arm", "is"}, 0, 30),
             row({"my"}, 0, 30) + Words{engine_word("arm", 30, 10, 30, 40)} + row({"is"}, 70, 30),
             {"my", "arm", "is"}},
        },
        Passes::two_agreeing);
}

TEST(BestPass, WordsSpellingTheOtherPasssSurerWordButForALetterBecomeIt) {
    // Pass 1 is kept (the scores tie or pass 2 is short of three more).
    auto parted = [](std::vector<std::string> a, std::vector<double> c) { return sure(row(std::move(a)), c); };
    const Words this_at_97 = sure(row({"this"}), {0.97});
    expect_reads({
        {"a letter lost", parted({"th", "s"}, {0.90, 0.91}), this_at_97, {"this"}},
        {"an apostrophe lost", parted({"You", "re"}, {0.93, 0.90}), sure(row({"You're"}), {0.96}), {"You're"}},
        {"the same letters with no apostrophe: two words",
         parted({"to", "the"}, {0.90, 0.90}),
         sure(row({"tothe"}), {0.97}),
         {"to", "the"}},
        {"another letter", parted({"th", "x"}, {0.90, 0.91}), this_at_97, {"th", "x"}},
        {"the other not surer", parted({"th", "s"}, {0.90, 0.96}), this_at_97, {"th", "s"}},
        {"one word in its place", parted({"thi"}, {0.90}), this_at_97, {"this"}},  // the surer reading's own
    });
}

TEST(BestPass, AWordWhoseBoxTookInALostWordTakesTheOtherPasssSurerWords) {
    // Pass 1 is kept (pass 2 is short of three more points): its «black»
    // spans the «A» pass 2 read before it.
    auto w = [](const char* t, uint32_t x, uint32_t width, double c) {
        return sure(Words{engine_word(t, x, 10, width, 20)}, {c});
    };
    const Words kept = w("black", 0, 60, 0.22) + w("sedan", 70, 50, 0.96);
    const Words sedan = w("sedan", 70, 50, 0.96);
    const Words below = sure(Words{engine_word("sedan", 0, 40, 50, 20, 1), engine_word("is", 60, 40, 20, 20, 1),
                                   engine_word("here", 90, 40, 40, 20, 1)},
                             {0.96, 0.96, 0.96});
    expect_reads({
        {"a word before it", kept, w("A", 0, 10, 0.95) + w("black", 15, 50, 0.95) + sedan, {"A", "black", "sedan"}},
        {"its letters inside the other's",
         w("isis", 0, 60, 0.21) + sedan,
         w("This", 0, 40, 0.92) + w("is", 45, 20, 0.92) + sedan,
         {"This", "is", "sedan"}},
        {"the other not surer", kept, w("A", 0, 10, 0.95) + w("black", 15, 50, 0.20) + sedan, {"black", "sedan"}},
        {"the same letters read apart",
         w("black", 0, 60, 0.62) + sedan,
         w("bl", 0, 20, 0.95) + w("ack", 25, 35, 0.95) + sedan,
         {"black", "sedan"}},
        // Pass 2's gap inside the run as wide as its gap before «sedan»: the space pass 1 lost.
        {"the same letters apart at a word gap",
         w("Theblack", 0, 60, 0.79) + sedan,
         w("The", 0, 20, 0.96) + w("black", 30, 30, 0.96) + sedan,
         {"The", "black", "sedan"}},
        // The same letters weigh the same ink: the gap alone says there is a space.
        {"the same letters apart at a word gap, the other less sure",
         w("Theblack", 0, 60, 0.79) + sedan,
         w("The", 0, 20, 0.60) + w("black", 30, 30, 0.60) + sedan,
         {"The", "black", "sedan"}},
        {"the same letters apart at a letter gap, the other less sure",
         w("black", 0, 60, 0.79) + sedan,
         w("bl", 0, 20, 0.60) + w("ack", 25, 35, 0.60) + sedan,
         {"black", "sedan"}},
        {"the same letters apart at a word gap, not half sure",
         w("Theblack", 0, 60, 0.79) + sedan,
         w("The", 0, 20, 0.45) + w("black", 30, 30, 0.45) + sedan,
         {"Theblack", "sedan"}},
        // The run fills its row: the line below, in the same type, gives the word gap.
        {"the same letters apart, the word gap from the next line",
         w("Theblack", 0, 60, 0.79) + below,
         w("The", 0, 20, 0.96) + w("black", 30, 30, 0.96) + below,
         {"The", "black", "sedan", "is", "here"}},
        {"the reading's letters not in the other's",
         w("black", 0, 60, 0.62) + sedan,
         w("A", 0, 10, 0.95) + w("bla", 15, 50, 0.95) + sedan,
         {"black", "sedan"}},
        {"a reading less than half sure, whatever its letters",
         kept,
         w("A", 0, 10, 0.95) + w("bla", 15, 50, 0.95) + sedan,
         {"A", "bla", "sedan"}},
        {"a word of the other not clean", kept, w("A", 0, 10, 0.95) + w("bl4ck", 15, 50, 0.95) + sedan, {"black", "sedan"}},
        // The gap lost with a letter misread: the other's word alone would
        // drop the «A».
        {"the same letters but one changed",
         w("Atriend", 0, 60, 0.54) + sedan,
         w("A", 0, 10, 0.71) + w("friend", 15, 45, 0.57) + sedan,
         {"A", "friend", "sedan"}},
        {"but two changed",
         w("Atrienb", 0, 60, 0.54) + sedan,
         w("A", 0, 10, 0.71) + w("friend", 15, 45, 0.57) + sedan,
         {"friend", "sedan"}},
        {"reaching into the next word", kept, w("A", 0, 10, 0.95) + w("black", 15, 60, 0.95) + sedan, {"black", "sedan"}},
    });
}

TEST(BestPass, ALoneIThePassKeptLostComesFromTheOtherPass) {
    // Pass 1 is kept (pass 2 is short of three more points); pass 2's I
    // stands 10 before «want», 20 high.
    auto w = [](const char* t, uint32_t x, uint32_t width, uint32_t y = 10) { return engine_word(t, x, y, width, 20); };
    const Words gap = Words{w("and", 0, 30), w("want", 60, 40), w("it", 110, 20)};
    expect_reads({
        {"before a word",
         gap,
         Words{w("and", 0, 30), w("I", 40, 10), w("want", 60, 40), w("it", 110, 20)},
         {"and", "I", "want", "it"}},
        {"at a line's start",
         Words{w("want", 60, 40), w("it", 110, 20)},
         Words{w("I", 40, 10), w("want", 60, 40)},
         {"I", "want", "it"}},
        // Each pass draws the stroke's narrow box a little apart.
        {"the reading's own I beside it",
         Words{w("and", 0, 30), w("I", 48, 6), w("want", 60, 40)},
         Words{w("and", 0, 30), w("I", 38, 6), w("want", 60, 40)},
         {"and", "I", "want"}},
        {"no word after it",
         Words{w("and", 0, 30), w("want", 40, 40)},
         Words{w("and", 0, 30), w("want", 40, 40), w("I", 90, 10)},
         {"and", "want"}},
        {"farther from the next word than a letter is high",
         Words{w("and", 0, 30), w("want", 90, 40)},
         Words{w("and", 0, 30), w("I", 40, 10), w("want", 90, 40)},
         {"and", "want"}},
        {"on no row of the reading", gap, gap + Words{w("I", 40, 10, 50)}, {"and", "want", "it"}},
        {"the other word of one letter",
         gap,
         Words{w("and", 0, 30), w("a", 40, 10), w("want", 60, 40), w("it", 110, 20)},
         {"and", "a", "want", "it"}},
        {"a letter that is no word", gap, Words{w("and", 0, 30), w("o", 40, 10), w("want", 60, 40)}, {"and", "want", "it"}},
        // At the row's end only a row below vouches for it («parked a / blue»).
        {"at a row's end, running on to the row below",
         Words{w("parked", 0, 60), engine_word("blue", 0, 50, 40, 20, 1)},
         Words{w("parked", 0, 60), w("a", 70, 10), engine_word("blue", 0, 50, 40, 20, 1)},
         {"parked", "a", "blue"}},
        {"at a row's end after a sentence's end",
         Words{w("parked.", 0, 70), engine_word("blue", 0, 50, 40, 20, 1)},
         Words{w("parked.", 0, 70), w("I", 80, 10), engine_word("blue", 0, 50, 40, 20, 1)},
         {"parked.", "blue"}},
        {"at a row's end, less than half sure",
         Words{w("parked", 0, 60), engine_word("blue", 0, 50, 40, 20, 1)},
         sure(Words{w("parked", 0, 60), w("a", 70, 10), engine_word("blue", 0, 50, 40, 20, 1)}, {1, 0.4}),
         {"parked", "blue"}},
    });
}

TEST(BestPass, ALineTheKeptPassLostComesFromTheOtherPass) {
    // Pass 1 is kept: pass 2's code and its «n0w.» count against it. Lines lie 40 apart.
    auto second = [](Words w) {
        for (auto& x : w) x.line = 1;
        return w;
    };
    const Words code = row({"The", "PIN", "is", "8-3-6-2."});
    const Words below = row({"Memorize", "it", "now."}, 0, 50);
    const Words misread = second(row({"Memorize", "it", "n0w."}, 0, 50));
    expect_reads({
        {"a line above", below, code + misread, {"The", "PIN", "is", "8-3-6-2.", "Memorize", "it", "now."}},
        {"a line below",
         row({"Stop", "right", "there!"}),
         row({"Stop", "right", "there!"}) + second(row({"The", "PIN", "is", "8-3-6-2."}, 0, 50)),
         {"Stop", "right", "there!", "The", "PIN", "is", "8-3-6-2."}},
        {"a line of one word", below, row({"Hurry!"}) + misread, {"Memorize", "it", "now."}},
        {"a word not clean", below, row({"The", "P1N", "is", "8-3-6-2."}) + misread, {"Memorize", "it", "now."}},
        {"under six letters", below, row({"Go", "on"}) + misread, {"Memorize", "it", "now."}},
    });
    // The lines are numbered anew from the top.
    ScriptedRecognizer rec;
    rec.then(below).then(code + misread);
    const auto r = read_words_best_pass(rec, kPicture);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->words.size(), 7u);
    EXPECT_EQ(r->words[0].line, 0u);
    EXPECT_EQ(r->words[6].line, 1u);
}

TEST(BestPass, DigitsPartedWhereAPassReadTheCodeWholeTakeThatReading) {
    // Pass 1 wins on its score (a code's marks count against pass 2); the
    // third pass reads nothing.
    expect_reads({
        {"one digit a word",
         row({"code", "is", "3", "1", "8", "4"}),
         row({"code", "is", "3-1-8-4."}),
         {"code", "is", "3-1-8-4."}},
        {"pieces keeping some marks",
         row({"code", "is", "3", "1-8", "4,"}),
         row({"code", "is", "3-1-8-4."}),
         {"code", "is", "3-1-8-4."}},
        {"a time", row({"at", "3", "30"}), row({"at", "3:30."}), {"at", "3:30."}},
        {"other digits",
         row({"code", "is", "3", "1", "8", "5"}),
         row({"code", "is", "3-1-8-4."}),
         {"code", "is", "3", "1", "8", "5"}},
        {"a word among the pieces",
         row({"code", "is", "3", "1", "a", "4"}),
         row({"code", "is", "3-1-8-4."}),
         {"code", "is", "3", "1", "a", "4"}},
        {"the other reading without marks",
         row({"code", "is", "3", "1", "8", "4"}),
         row({"code", "is", "3184"}),
         {"code", "is", "3", "1", "8", "4"}},
    });
}

TEST(BestPass, NothingMergedKeepsTheAgreement) {
    // The passes agree, but a backward step sends the reading to the third pass, which adds nothing.
    ScriptedRecognizer rec;
    const Words words = row({"there"}, 200) + row({"Hello"});
    rec.then(words).then(words);
    const auto r = read_words_best_pass(rec, kPicture);
    EXPECT_EQ(rec.calls(), 3u);
    EXPECT_TRUE(r->agreed);
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"there", "Hello"}));  // own order, not sorted
}

TEST(BestPass, SpeakerColonRepaired) {
    ScriptedRecognizer rec;
    rec.then(row({"JOHN:", "Hi", "there"})).then(row({"JOHN", "Hi", "there", "folks"}));
    const auto r = read_words_best_pass(rec, kPicture);
    EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"JOHN:", "Hi", "there", "folks"}));
}

TEST(BestPass, ASpeakersMarksAnyPassReadMendTheKeptName) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* name;
        Words pass1, pass2;
        Texts want;
    } cases[] = {
        {"the colon lost", row({"Rosa", "Hi", "there"}), row({"Rosa:", "Hi", "there"}), {"Rosa:", "Hi", "there"}},
        {"its lower dot read as a stop", row({"DEPUTY.", "Hi", "there"}), row({"DEPUTY:", "Hi", "there"}),
         {"DEPUTY:", "Hi", "there"}},
        {"a title's name", row({"Dr.", "Reyes,", "Hi", "there"}), row({"Dr.", "Reyes:", "Hi", "there"}),
         {"Dr.", "Reyes:", "Hi", "there"}},
        {"a title's stop lost", row({"Mrs", "Kim:", "Hi", "there"}), row({"Mrs.", "Kim:", "Hi", "there"}),
         {"Mrs.", "Kim:", "Hi", "there"}},
        {"a title's stop read as a comma", row({"Mrs,", "Kim:", "Hi", "there"}), row({"Mrs.", "Kim:", "Hi", "there"}),
         {"Mrs.", "Kim:", "Hi", "there"}},
        {"another name read", row({"Rosa", "Hi", "there"}), row({"Posa:", "Hi", "there"}), {"Rosa", "Hi", "there"}},
        {"a name the reading holds whole keeps its marks", row({"Dr.", "Reyes:", "Hi", "there"}),
         row({"Dr:", "Reyes", "Hi", "there"}), {"Dr.", "Reyes:", "Hi", "there"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer rec;
        rec.then(c.pass1).then(c.pass2).then(c.pass1);
        const auto r = read_words_best_pass(rec, kPicture);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(texts_of(r->words), c.want);
    }
}

TEST(BestPass, LostSpeakerTagInserted) {
    for (uint32_t row_start : {60u, 40u}) {
        SCOPED_TRACE(row_start);
        // «below» sits under the tag, so the merge cannot add the tag back.
        const Words below = row({"below"}, 0, 50, 1);
        ScriptedRecognizer rec;
        rec.then(row({"JOHN:"}) + row({"Hi", "there"}, 60) + below)
            .then(row({"Hi", "there", "folks", "today"}, row_start) + below);
        const auto r = read_words_best_pass(rec, kPicture);
        if (row_start == 60) {
            EXPECT_EQ(texts_of(r->words),
                      (std::vector<std::string>{"JOHN:", "Hi", "there", "folks", "today", "below"}));
            EXPECT_EQ(r->words[0].line, 0u);
        } else {  // the row reaches into the tag's place: nothing is inserted
            EXPECT_EQ(texts_of(r->words), (std::vector<std::string>{"Hi", "there", "folks", "today", "below"}));
        }
    }
}

TEST(BestPass, AWordThePassesReadInEitherCaseTakesItsPlacesCase) {
    // The first pass is chosen (the scores tie); the second read the same
    // words in the same places but for one letter's case.
    expect_reads({
        {"mid-sentence: small",
         row({"shooting", "at", "Us!"}),
         row({"shooting", "at", "us!"}),
         {"shooting", "at", "us!"}},
        {"the reading's start: capitalised",
         row({"is", "it", "true"}),
         row({"Is", "it", "true"}),
         {"Is", "it", "true"}},
        {"after a full stop", row({"Stop.", "you", "fool"}), row({"Stop.", "You", "fool"}), {"Stop.", "You", "fool"}},
        {"after a speaker's colon", row({"ADA:", "jacket"}), row({"ADA:", "Jacket"}), {"ADA:", "Jacket"}},
        {"the other pass small, this one right", row({"Us", "here"}), row({"us", "here"}), {"Us", "here"}},
        // The foot serif of a monospaced l reads as an L.
        {"a monospaced l", row({"a", "Light"}), row({"a", "light"}), {"a", "light"}},
        // A capital unlike its small form is no slip of size; a name may stand mid-sentence.
        {"a capital of its own shape", row({"the", "Boss"}), row({"the", "boss"}), {"the", "Boss"}},
        {"read so by one pass alone", row({"at", "Us"}), row({"at"}), {"at", "Us"}},
        {"the other case somewhere else", row({"at", "Us"}), row({"at", "Us"}) + row({"us"}, 200, 60, 1), {"at", "Us"}},
        {"a word in capitals", row({"at", "US"}), row({"at", "Us"}), {"at", "US"}},
    });
}

TEST(BestPass, AnyPassErrorEndsTheReading) {
    for (size_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        ScriptedRecognizer rec;
        for (size_t pass = 1; pass <= 3; ++pass) {
            if (pass == failing) rec.then_fail("OCR failed: engine gone");
            else rec.then(row({pass == 1 ? "Hello" : "Goodbye"}));
        }
        const auto r = read_words_best_pass(rec, kPicture);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "OCR failed: engine gone");
        EXPECT_EQ(rec.calls(), failing);
    }
}

class DebugLines : public ::testing::Test {
protected:
    void SetUp() override {
        set_diag_sink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        set_diag_sink({});
        reset_diag_switches();
    }
    std::vector<std::string> lines;
};

TEST_F(DebugLines, OnlyWithTheDebugSwitch) {
    set_diag_enabled(DiagSwitch::Debug, true);
    ScriptedRecognizer rec;
    rec.then(row({"Hello", "there"})).then(row({"H3llo"})).then(row({"|"}));
    ASSERT_TRUE(read_words_best_pass(rec, kPicture).ok());
    EXPECT_EQ(lines, (std::vector<std::string>{"[ocr] pass1 Hello there (score 10) | pass2 H3llo (score -10)",
                                               "[ocr] pass3  (score 0)"}));

    lines.clear();
    set_diag_enabled(DiagSwitch::Debug, false);
    ScriptedRecognizer quiet;
    quiet.then(row({"Hello"})).then(row({"H3llo"}));
    ASSERT_TRUE(read_words_best_pass(quiet, kPicture).ok());
    EXPECT_TRUE(lines.empty());
}

TEST(BestPass, FrameWordsAreTheBestPassWords) {
    ScriptedRecognizer rec;
    rec.then(row({"Hello"})).then(row({"Hello"}));
    EXPECT_EQ(texts_of(read_frame_words(rec, kPicture).value()), std::vector<std::string>{"Hello"});
}

TEST(TwoPasses, SecondPassAddsOnlyNewGround) {
    ScriptedRecognizer rec;
    rec.then(Words{engine_word("first", 0, 0, 100, 20), engine_word("|", 300, 0, 5, 20)})
        .then(Words{engine_word("same", 10, 2, 100, 20),  // mostly on «first»
                    engine_word("edge", 90, 0, 100, 20),  // overlap 11 × 20 of 101 × 21: small
                    engine_word("below", 0, 40, 50, 20)});
    const auto r = read_words_two_passes(rec, kPicture);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(texts_of(*r), (std::vector<std::string>{"first", "edge", "below"}));
    EXPECT_EQ(rec.calls(), 2u);

    ScriptedRecognizer failing;
    failing.then(Words{}).then_fail("OCR failed: x");
    EXPECT_EQ(read_words_two_passes(failing, kPicture).error(), "OCR failed: x");
}

TEST(WordFilters, JunkWords) {
    const std::pair<std::string, bool> cases[] = {
        {"a|", false},   {"a|b|c", true}, {"'s", false},  {"ok'", false}, {"don't", true}, {" ", true},
        {"\"\"", false}, {"“Hi", false},  {"“Hey", true}, {"==", false},  {" x^ ", false}, {"nóé|", true},
    };
    for (const auto& [text, kept] : cases)
        EXPECT_EQ(drop_junk_words({ocr_word(text)}).size(), kept ? 1u : 0u) << "«" << text << "»";
}

TEST(WordFilters, GoodAndBadCharacters) {
    const std::tuple<std::string, uint32_t, uint32_t> cases[] = {
        {"McDonald", 0, 8}, {"HELLO", 5, 0},  {"Hello", 5, 0}, {"don't", 5, 0},  {"1,000", 5, 0},
        {"-", 0, 0},        {"Hello,", 5, 0}, {"a", 1, 0},     {"iPhone", 0, 6}, {"$5", 2, 0},
        {"x2", 0, 2},       {"(hi)", 2, 0},   {"é", 0, 0},     {"café", 0, 4},   {"...", 0, 0},
    };
    for (const auto& [text, good, bad] : cases)
        EXPECT_EQ(count_good_and_bad_words({ocr_word(text)}), (GoodBad{good, bad})) << text;
    EXPECT_EQ(word_score({ocr_word("Hello"), ocr_word("H3llo")}), 5 - 10);
}

TEST(WordFilters, LinePunctuationAndFoundCharacters) {
    EXPECT_EQ(trim_line_punctuation("(\"Hello!\")"), "Hello");
    EXPECT_EQ(trim_line_punctuation("..."), "");
    EXPECT_EQ(trim_line_punctuation("'tis"), "tis");
    EXPECT_EQ(trim_line_punctuation("a.b"), "a.b");
    EXPECT_EQ(count_found_word_chars({ocr_word("Hello,"), ocr_word("World"), ocr_word("xyz"), ocr_word("--")},
                                     "hello world. -- Café"),
              10u);
    EXPECT_EQ(count_found_word_chars({ocr_word("CAFÉ!")}, "café"), 4u);
}

TEST(WordFilters, BackwardSteps) {
    EXPECT_TRUE(has_backward_step({ocr_word("b", 100, 0, 10, 20, 0), ocr_word("a", 0, 0, 10, 20, 0)}));
    // Another line but nearly the same height still counts as one row.
    EXPECT_TRUE(has_backward_step({ocr_word("b", 100, 0, 10, 20, 0), ocr_word("a", 0, 9, 10, 20, 1)}));
    EXPECT_FALSE(has_backward_step({ocr_word("b", 100, 0, 10, 20, 0), ocr_word("a", 0, 10, 10, 20, 1)}));
    EXPECT_FALSE(has_backward_step({ocr_word("a", 0, 0, 10, 20), ocr_word("b", 5, 0, 10, 20)}));
    EXPECT_FALSE(has_backward_step({}));
}

}  // namespace
}  // namespace quorin
