#include <gtest/gtest.h>

#include "core/speaker/transliterate.h"

namespace quorin {
namespace {

TEST(Transliterate, EdgeCases) {
    struct Case {
        const char* latin;
        const char* arabic;
    } cases[] = {
        // Silent final e lengthens the vowel before it.
        {"mike", "مايك"}, {"dave", "دايف"}, {"jose", "جوس"}, {"shane", "شاين"},
        // A doubled consonant is written once; anne has no consonant-vowel-consonant before its e.
        {"ross", "روس"}, {"quinn", "كوين"}, {"anne", "ان"},
        // ي ي folds into one; initial vowels take hamza forms.
        {"keith", "كيث"}, {"eli", "إلي"}, {"e", "إ"}, {"ee", "إي"},
        // Soft c and g before e, i, y; hard at the end.
        {"george", "جيورج"}, {"cal", "كال"}, {"c", "ك"}, {"g", "غ"},
        // Only ASCII letters take part.
        {"O'Neil", "أونيل"}, {"Mr. T", "مرت"}, {"123", ""}, {"", ""}, {"جيسون", ""}, {"Éa", "ا"},
        {"michael", "ميتشايل"},
        // Spellings of the character table that the rules reproduce.
        {"trevor", "تريفور"}, {"lamar", "لامار"}, {"franklin", "فرانكلين"}, {"roxy", "روكسي"},
        {"boobie", "بوبي"}, {"lucya", "لوسيا"},
        // Letter by letter; the character's Arabic name comes from the character table.
        {"vizor", "فيزور"},
        // Case does not matter.
        {"MIKE", "مايك"},
    };
    for (const auto& c : cases) EXPECT_EQ(transliterate_to_arabic(c.latin), c.arabic) << c.latin;
}

TEST(Transliterate, CombinationsAndLetters) {
    struct Case {
        const char* latin;
        const char* arabic;
    } cases[] = {
        {"sh", "ش"},   {"ch", "تش"},  {"th", "ث"},   {"ph", "ف"},   {"kh", "خ"},   {"gh", "غ"},
        {"ck", "ك"},   {"qu", "كو"},  {"oo", "و"},   {"ou", "و"},   {"bea", "بي"}, {"bie", "بي"},
        {"ai", "اي"},  {"ay", "اي"},  {"xz", "كسز"}, {"wy", "وي"},  {"ia", "إيا"}, {"uo", "أوو"},
        {"bip", "بيب"}, {"dfv", "دفف"}, {"hjk", "هجك"}, {"q", "ك"},
        // Neighbouring ي fold in one pass over pairs: two give one, three give two.
        {"beie", "بي"}, {"yiy", "يي"},
        // Doubled vowels are kept: the rule only folds consonants; y counts as a consonant there.
        {"aa", "اا"},  {"yy", "ي"},
        // The letter before is compared in the letters, even when it was written with its pair.
        {"shh", "ش"},
    };
    for (const auto& c : cases) EXPECT_EQ(transliterate_to_arabic(c.latin), c.arabic) << c.latin;
}

}  // namespace
}  // namespace quorin
