/*
 * Checks the Unicode helpers on UTF-8 text: character classes, case mapping, splitting and
 * trimming, and counting by code point. Arabic-script samples stand beside Latin ones because they
 * have no case and take two bytes per letter, which exposes code that works on ASCII or on bytes.
 */
#include <gtest/gtest.h>

#include "core/base/unicode.h"

namespace quorin {
namespace {

TEST(Unicode, LetterAndCaseTests) {
    // Letters without case, such as U'ب', are neither upper nor lower. The no-break space and
    // U+3000 count as white space, while the zero-width non-joiner U+200C belongs to none of the
    // classes.
    struct Case {
        char32_t c;
        bool letter, upper, lower, ws, num;
    } cases[] = {
        {U'a', true, false, true, false, false},   {U'Z', true, true, false, false, false},
        {U'ب', true, false, false, false, false},  {U'۵', false, false, false, false, true},
        {U'5', false, false, false, false, true},  {U' ', false, false, false, true, false},
        {U'\u00A0', false, false, false, true, false}, {U'\u200C', false, false, false, false, false},
        {U'\u3000', false, false, false, true, false}, {U'ß', true, false, true, false, false},
        {U'!', false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.c));
        EXPECT_EQ(is_letter(c.c), c.letter);
        EXPECT_EQ(is_upper(c.c), c.upper);
        EXPECT_EQ(is_lower(c.c), c.lower);
        EXPECT_EQ(is_whitespace(c.c), c.ws);
        EXPECT_EQ(is_numeric(c.c), c.num);
    }
    EXPECT_TRUE(is_arabic_script(U'پ'));
    EXPECT_FALSE(is_arabic_script(U'p'));
}

TEST(Unicode, FullCaseMapping) {
    // Mapping can change the number of code points: ß becomes SS, and İ below becomes i plus a
    // combining dot.
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_lower("ÀÉÎ Hello"), "àéî hello");
    EXPECT_EQ(to_lower("İ"), "i\u0307");
    EXPECT_EQ(to_upper("سلام"), "سلام");
    EXPECT_EQ(to_lower(""), "");
}

TEST(Unicode, SplitAndTrim) {
    EXPECT_EQ(split_whitespace("  a\u00A0b\t\nc  "), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(split_whitespace(" \u3000 ").empty());
    EXPECT_EQ(split_whitespace("سلام دنیا"), (std::vector<std::string_view>{"سلام", "دنیا"}));
    EXPECT_EQ(trim("\u00A0 hi there \n"), "hi there");
    EXPECT_EQ(trim("   "), "");
}

TEST(Unicode, CodePointsAndDistance) {
    // Four letters in eight bytes.
    EXPECT_EQ(char_count("پیام"), 4u);
    EXPECT_EQ(take_chars("پیام", 2), "پی");
    EXPECT_EQ(to_utf8(to_u32("a\u200Cب")), "a\u200Cب");
    // A byte that is not valid UTF-8 turns into one U+FFFD instead of being dropped.
    EXPECT_EQ(to_u32("\xff"), std::u32string(1, U'\uFFFD'));
    // Two replacements (k to s, e to i) and one added g.
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
    EXPECT_EQ(edit_distance("", "abc"), 3u);
    EXPECT_EQ(edit_distance("سلام", "سلم"), 1u);  // one code point, not two bytes
    EXPECT_EQ(edit_distance("same", "same"), 0u);
}

}  // namespace
}  // namespace quorin
