#include <gtest/gtest.h>

#include "core/ocr/line_text.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::ScopedWordLists;
using test::words_of;

struct TextCase {
    std::string in, out;
};

TEST(LineText, WordsToLineText) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Hello", "world"}, "Hello world"},
        {{}, ""},
        {{"Hi!"}, ""},          // fewer than 4 letters
        {{"OK"}, ""},
        {{"1234", "abcd"}, ""},  // 4 letters of 9 characters
        // Numbers written as text writes them count with the letters; bare digits do not.
        {{"Dr.", "Hale", "said", "it's", "4:30,", "not", "5:00."}, "Dr. Hale said it's 4:30, not 5:00."},
        {{"Pay", "me", "$12,345"}, "Pay me $12,345"},
        {{"Pay", "me", "12", "345"}, ""},
        {{"Pay", "me", "12:", "345"}, ""},
        {{"Code:", "4-7-1-9."}, "Code: 4-7-1-9."},  // a code with its hyphens
        {{"Code:", "4-", "7"}, ""},
        {{"Go", "on"}, "Go on"},  // 4 of 5
        {{"you.are", "here"}, "you are here"},
        {{"ooo", "dont", "go"}, "don't go"},  // noise prefix gone, contraction repaired
        {{"Hello  ", " there"}, "Hello there"},  // runs of white space collapse
    };
    for (const auto& [texts, want] : cases) {
        SCOPED_TRACE(want);
        EXPECT_EQ(words_to_line_text(words_of(texts)), want);
    }
}

TEST(LineText, SplitDottedWord) {
    const TextCase cases[] = {
        {"you.are", "you are"}, {"(hello.world)", "(hello world)"}, {"U.S.A", "U.S.A"}, {"e.g", "e.g"},
        {"hello.World", "hello.World"}, {"hello.", "hello."}, {"one.two.three", "one.two.three"},
        {"hello..there", "hello..there"}, {"nodot", "nodot"}, {"ab.c", "ab.c"},
    };
    for (const auto& c : cases) EXPECT_EQ(split_dotted_word(c.in), c.out) << c.in;
}

TEST(LineText, StripNoisePrefix) {
    const TextCase cases[] = {
        {"ooo Hello there", "Hello there"},
        {"goo oo0 Hi there", "Hi there"},  // one counted token is no exception word: both go
        {"goo Hello", "goo Hello"},        // only exception words counted
        {"ooo coco", "ooo coco"},          // only noise tokens
        {"OOO Hello", "OOO Hello"},        // capitals are outside the noise alphabet
        {"oo Hello", "oo Hello"},          // too short to be noise
        {"Hello ooo", "Hello ooo"},        // only leading tokens count
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_noise_prefix(c.in), c.out) << c.in;
}

TEST(LineText, CleanLineText) {
    const TextCase cases[] = {
        {"dont", "don't"},
        {"DONT", "Don't"},
        {"(Cmon!", "(C'mon!"},
        {"im here", "I'm here"},
        {"IVE", "I've"},
        {"were going", "we're going"},
        {"Yes, were going.", "Yes, we're going."},
        {"Were leaving", "We're leaving"},
        {"They were going", "They were going"},
        {"were there", "were there"},
        {"a  b", "a  b"},  // spacing kept exactly
        {"", ""},
        {"!! ??", "!! ??"},
        {"thats it", "that's it"},
        // The apostrophe lost: spelt so, these are no English words.
        {"but itll cost you.", "but it'll cost you."},
        {"Itll rain", "It'll rain"},
        // Its apostrophe read as a space: the two halves are no English words.
        {"This isn t it.", "This isn't it."},
        {"They re right outside", "They're right outside"},
        {"I m here", "I'm here"},
        {"we can t.", "we can't."},
        // A lone small s is an «'s» whose apostrophe was lost.
        {"the storm s here", "the storm's here"},
        {"It s a trap!", "It's a trap!"},
        {"That s it", "That's it"},
        {"the power s out.", "the power's out."},
        {"a s", "a s"},      // one letter before it
        {"it S", "it S"},    // a capital
        {"it s.", "it's."},  // marks after it stay
        {"it, s", "it, s"},  // a mark between
        {"isn to", "isn to"},                      // no ending of one
        {"you couldve asked", "you could've asked"},
        {"we hadnt", "we hadn't"},
        {"Thatll do.", "That'll do."},
        {"well, shed", "well, shed"},  // English words as they are
        {"Somethings upstairs.", "Something's upstairs."},
        // «its» before a word that never follows the possessive
        {"Its a trap.", "It's a trap."},
        {"I know its not.", "I know it's not."},
        {"its \"been\" done", "it's \"been\" done"},
        {"its own way", "its own way"},
        {"Its engine is dead", "Its engine is dead"},
        {"its, a", "its, a"},  // a mark between
        {"its", "its"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_line_text(c.in), c.out) << c.in;
}

TEST(LineText, CleanLineTextUsesWordListAfterContractions) {
    ScopedWordLists lists({{{"teh", "the"}, {"dont", "do not"}, {"teh", "tea"}}, {}, {}});
    EXPECT_EQ(clean_line_text("Teh end"), "The end");
    EXPECT_EQ(clean_line_text("teh end"), "the end");  // the first pair of a misread form wins
    EXPECT_EQ(clean_line_text("dont"), "don't");       // the contraction table comes first
}

TEST(LineText, CleanLineTextWithoutWordListsChangesNoOtherWord) {
    EXPECT_EQ(clean_line_text("teh end"), "teh end");
}

// What the snapshot translation does with a text in capitals.
std::string recase_all(const std::string& text) {
    bool capitalise_next = true;
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t sp = text.find(' ', start);
        if (start) out += ' ';
        out += recase_caps_word(text.substr(start, sp == std::string::npos ? std::string::npos : sp - start),
                                capitalise_next);
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    return out;
}

TEST(LineText, RecaseCapsWords) {
    EXPECT_EQ(recase_all("THE HP OF THE TANK"), "The HP of the tank");
    EXPECT_EQ(recase_all("123 GO HOME"), "123 Go home");
    EXPECT_EQ(recase_all("GO NOW"), "Go NOW");
    EXPECT_EQ(recase_all("ÉCOLE OUVERTE"), "École ouverte");
    bool next = true;
    EXPECT_EQ(recase_caps_word("", next), "");
    EXPECT_TRUE(next);  // no letter: the next word is still capitalised
}

}  // namespace
}  // namespace quorin
