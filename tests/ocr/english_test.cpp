#include <gtest/gtest.h>

#include <string>

#include "core/ocr/english.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::ScopedWordLists;

TEST(English, LooksLikeEnglish) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"123 - 456", true},  // no token at all
        {"BCDFGHJ", false},   // 7 capitals and no vowel
        {"NPC", true},
        {"Hmm...", true},
        {"aqwrtzp", false},  // a run of 6 consonants
        {"strengths", true},  // its longest run is 5
        {"McDonald", false},  // lower case followed by a capital
        {"eBay", true},       // not looked at on the first character
        {"ggrrkk Hello", true},
        {"xkcd", false},
        {"rhythm", true},  // y is a vowel here
        {"'tis", true},
        {"éèà", true},    // characters outside ASCII count as vowels
        {"zzz", true},    // an interjection
        {"BRRRRRR", false},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(looks_like_english_text(text), want) << text;
}

TEST(English, WordListsDecideFirst) {
    ScopedWordLists lists({{}, {"hello", "xkcd"}, {"xkcd", "grrkk"}});
    EXPECT_FALSE(looks_like_english_text("Hello"));  // junk never counts, even when also ok
    EXPECT_FALSE(looks_like_english_text("xkcd"));
    EXPECT_TRUE(looks_like_english_text("GRRKK"));   // ok is compared lower-cased
    EXPECT_TRUE(looks_like_english_text("hello there"));
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(English, NearlyEqual) {
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"Hello there", "hello there!", true},          // distance 1 of 12
        {"abcdefghij", "abcdefghijkl", false},          // lengths 10 and 12: 40 ≥ 36
        {"abcdefghij", "abcdefghik", true},             // 0.9
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqxyz", false},  // exactly 0.85
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqryz", true},   // 0.9
        {"", "", false},
        {"", "a", false},
        {"ÉCOLE", "école", true},
        {"پیام", "پیام", true},
        // The distance is never taken past 4,096 characters, even of equal texts.
        {std::string(4096, 'a'), std::string(4096, 'a'), true},
        {std::string(4097, 'a'), std::string(4097, 'a'), false},
        {std::string(4096, 'a'), std::string(4097, 'a'), false},
        // Counted after lowering: "İ" lowers to two characters.
        {"İSTANBUL", "İSTANBUL", true},
        {repeat("İ", 2048), repeat("İ", 2048), true},
        {repeat("İ", 2049), repeat("İ", 2049), false},
    };
    for (const auto& [a, b, want] : cases) {
        EXPECT_EQ(texts_nearly_equal(a, b), want) << a << " / " << b;
        EXPECT_EQ(texts_nearly_equal(b, a), want) << b << " / " << a;
    }
}

}  // namespace
}  // namespace quorin
