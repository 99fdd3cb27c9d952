// Memory key, number runs, exact and fuzzy look-up with numbers carried over, partial look-up.
#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::E;
using test::text_of;

// Placeholders are renumbered by position, whatever number they carried: in "({2}) and ⟦x⟧, (⟦⟧)"
// the three become {1}, {2} and {3}. Braces count as a placeholder when they hold plain digits and
// close, so "{a} {} {+1} {3" loses its punctuation and leaves "a 1 3". A hyphen goes without
// leaving a space, which joins "hello-world" into "helloworld". The curly apostrophe is dropped
// while the ASCII one stays, so "don’t" and "don't" have different keys.
TEST(MemoryKey, Table) {
    struct Case {
        const char* line;
        const char* key;
    } cases[] = {
        {"Press {3} to continue!", "press {1} to continue"},
        {"press  {1} to CONTINUE", "press {1} to continue"},
        {"Press \u27E63\u27E7 to continue", "press {1} to continue"},
        {"Press{3}to\u27E612\u27E7continue", "press {1} to {2} continue"},
        {"({2}) and \u27E6x\u27E7, (\u27E6\u27E7)", "{1} and {2} {3}"},
        {"{a} {} {+1} {3", "a 1 3"},
        {"...", ""},
        {"  \t ", ""},
        {"", ""},
        {"don\u2019t", "dont"},
        {"don't", "don't"},
        {"'quoted'", "'quoted'"},
        {"hello-world, e-mail!", "helloworld email"},
        {"Level 5: 1,500 XP", "level 5 1500 xp"},
        {"\u00C9COLE \u00DCBER", "\u00E9cole \u00FCber"},
        {"GTA\u00A0VI\u3000Online", "gta vi online"},
        {"\u0661\u0662 \u0627\u0644\u0639\u0628", "\u0661\u0662 \u0627\u0644\u0639\u0628"},
    };
    for (const Case& c : cases) EXPECT_EQ(memory_key(c.line), c.key) << c.line;
}

// Runs are half-open byte ranges, not character positions: in "a 1,500.25 b" the number starts at
// byte 2 and ends before byte 10. A single separator between two digits joins them, so "3:45pm"
// gives {0, 4}, but "1..2" and "1, 2" give two runs each and the dot of "12." stays outside.
// Arabic digits take two bytes, which makes the run over three of them and a colon {0, 7}.
TEST(NumberRuns, Table) {
    using R = std::vector<NumberRun>;
    struct Case {
        const char* text;
        R runs;
    } cases[] = {
        {"no digits", {}},
        {"a 1,500.25 b", {{2, 10}}},
        {"1, 2", {{0, 1}, {3, 4}}},
        {"12.", {{0, 2}}},
        {"3:45pm", {{0, 4}}},
        {"1..2", {{0, 1}, {3, 4}}},
        {"\u0663:\u0664\u0665", {{0, 7}}},
        {"x\u06F5y", {{1, 3}}},
        {"~1~", {{1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_number_runs(c.text), c.runs) << c.text;
}

class MemoryLookup : public test::MemoryFolder {
protected:
    // Initialised after the base class, so tmp already exists when its path is read.
    TranslationMemory m = load_memory(tmp.path() / "db", "ar");
    // Passes the key on without running memory_key, so a test can file one that memory_key would
    // not produce, such as a key with six spaces in a row.
    void put(const std::string& key, const std::string& ar, const std::string& source = "deepl") {
        memory_put(m, key, E(key, ar, source));
    }
    // Looks up with no icons and no styles, so a slot in the translation yields no text, and
    // text_of trims the ends: a stored "slot {1}" is reported as "slot".
    std::optional<std::string> found(const std::string& line) {
        auto hit = memory_lookup(m, line, {}, {});
        if (!hit) return std::nullopt;
        return text_of(hit->segments);
    }
};

// The stored text holds two numbers, ~1~ and ٥, and comes back as it is because the keys are
// equal; number replacement belongs to fuzzy matches.
TEST_F(MemoryLookup, ExactMatchUsesTranslationUnchanged) {
    put("collect 1 pieces", "اجمع ~1~ قطع ٥");
    put("press {1} to continue", "اضغط {1} للمتابعة");
    EXPECT_EQ(found("Collect 1 pieces!"), "اجمع ~1~ قطع ٥");
    // ⟦2⟧ is the first placeholder of the line, so it becomes {1} in the key, and the first icon
    // fills {1} in the translation.
    auto hit = memory_lookup(m, "PRESS \u27E62\u27E7 TO CONTINUE", {"cross"}, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->source, "deepl");
    EXPECT_EQ(hit->segments, (std::vector<Segment>{{"اضغط ", std::nullopt}, {"", "icon:cross"}, {" للمتابعة", std::nullopt}}));
    // A line of punctuation has an empty key and finds nothing.
    EXPECT_EQ(found("..."), std::nullopt);
    EXPECT_TRUE(m.fuzzy_cache.empty());  // exact hits are not recorded
}

// Short lines must match more closely. One edit in 11 characters scores 0.909 and fails against
// 0.92, while one edit in 12 scores 0.917 and passes against 0.86, so the change falls between 11
// and 12 characters.
TEST_F(MemoryLookup, FuzzyThresholdDependsOnLength) {
    put("hello worldz", "eleven");  // 11 characters without spaces
    put("goodbye worldz", "thirteen");
    put("greetings planet", "x");
    EXPECT_EQ(found("hello worlds"), std::nullopt);       // 1 - 1/11 < 0.92
    EXPECT_EQ(found("goodbye worlds"), "thirteen");       // 1 - 1/13 >= 0.86
    EXPECT_EQ(found("goodbye wor"), std::nullopt);        // 1 - 3/13 < 0.86
    put("hello worldsx", "twelve");                        // 12 characters
    EXPECT_EQ(found("hello worldsy"), "twelve");           // 1 - 1/12 >= 0.86
    put("bonjour", "one word");
    EXPECT_EQ(found("bonjoura"), std::nullopt);             // no shared word, no candidate
}

TEST_F(MemoryLookup, LengthWindowCountsCharactersWithSpaces) {
    // Key of 20 characters: window 0.15 * 20 + 2 = 5. Extra spaces change the
    // length but not the distance, which ignores spaces.
    const std::string key = "abcdefghij klmnopqrs";
    ASSERT_EQ(key.size(), 20u);
    // 10 + 6 + 9 = 25 characters, 5 more than the line's key and just inside the window.
    put("abcdefghij" + std::string(6, ' ') + "klmnopqrs", "twenty-five");
    EXPECT_EQ(found(key), "twenty-five");
    // Loading again drops the previous entry, which memory_put left in memory and not on disk,
    // along with the cached match. Otherwise the next look-up would still answer "twenty-five".
    m = load_memory(dir(), "ar");
    // 26 characters differ from the line's 20 by 6, one more than the window allows, although the
    // distance without spaces is still 0.
    put("abcdefghij" + std::string(7, ' ') + "klmnopqrs", "twenty-six");
    EXPECT_EQ(found(key), std::nullopt);
}

// The first pair differs by the three characters of "{1}" in 32, a score of 0.906 that would pass
// the 0.86 threshold, so it is the differing number of placeholders that refuses it. The second
// pair has one placeholder on each side and a single edit.
TEST_F(MemoryLookup, PlaceholderCountMustMatch) {
    put("press to continue right now please", "no slot");
    EXPECT_EQ(found("Press {1} to continue right now please"), std::nullopt);
    put("press {1} to continue right now pleas", "slot {1}");
    EXPECT_EQ(found("Press {1} to continue right now please"), "slot");
}

// Both keys are one edit away in 14 characters, so the one put first wins. Filing them in the
// opposite order shows that insertion decides, not the alphabet.
TEST_F(MemoryLookup, FirstCandidateWinsTiesStrictlyBetterReplaces) {
    put("zebra crossingy", "first");
    put("zebra crossingz", "second");
    EXPECT_EQ(found("zebra crossingx"), "first");
    m = load_memory(dir(), "ar");
    put("zebra crossingz", "second");
    put("zebra crossingy", "first");
    EXPECT_EQ(found("zebra crossingx"), "second");
    put("zebra crossingxx", "closer");  // 1 - 1/15 beats 1 - 1/14
    EXPECT_EQ(found("zebra crossingx"), "closer");
}

// The cache maps a line's key to the stored key it matched, or to nullopt when nothing matched, so
// misses are remembered as well as hits.
TEST_F(MemoryLookup, FuzzyCacheAnswersRepeatsAndIsEmptiedByChanges) {
    put("open the heavy door", "افتح");
    EXPECT_EQ(found("open the heavy doors"), "افتح");
    ASSERT_EQ(m.fuzzy_cache.size(), 1u);
    EXPECT_EQ(m.fuzzy_cache.at("open the heavy doors"), "open the heavy door");
    EXPECT_EQ(found("close every window now"), std::nullopt);
    EXPECT_EQ(m.fuzzy_cache.at("close every window now"), std::nullopt);
    // memory_has folds the line into its key first, so capitals and the exclamation mark make no
    // difference, and a fuzzy match counts as having it.
    EXPECT_TRUE(memory_has(m, "Open the heavy doors!"));
    EXPECT_EQ(memory_fuzzy_text(m, "open the heavy doors"), "open the heavy door");
    EXPECT_EQ(memory_fuzzy_text(m, "..."), std::nullopt);
    EXPECT_FALSE(memory_has(m, "..."));
    // A new entry may answer a line already recorded as a miss, or beat a recorded match, so
    // memory_put has to empty the cache.
    put("close every window", "أغلق");
    EXPECT_TRUE(m.fuzzy_cache.empty());
    EXPECT_EQ(found("close every window now"), std::nullopt);  // 1 - 3/19 < 0.86
    EXPECT_EQ(found("close every windows"), "أغلق");

    // Entries left from the look-ups above would count towards the limit and make the cache empty
    // itself before the loop ends.
    m.fuzzy_cache.clear();
    // The number makes each key different, so 2048 misses fill 2048 places. The next new line
    // finds the cache full, and it is emptied before that line is recorded, leaving one.
    for (int i = 0; i < 2048; ++i) (void)found("nothing like it " + std::to_string(i));
    EXPECT_EQ(m.fuzzy_cache.size(), 2048u);
    (void)found("one more line");
    EXPECT_EQ(m.fuzzy_cache.size(), 1u);
}

// If line and key hold the same numbers, the translation is returned untouched, even with ٥ for 5.
// If they differ, the line's number replaces the one in the translation, provided that line, key
// and translation each hold exactly one. It is written in ASCII digits (٧ becomes 7), keeps the
// line's separator (1.750) and takes the place of a whole ~1~. In other cases with differing
// numbers the match is refused rather than shown with a wrong number.
TEST_F(MemoryLookup, NumbersCarriedOverFuzzyMatches) {
    struct Case {
        const char* stored_key;
        const char* stored;
        const char* line;
        // nullopt means that the key is close enough but its numbers cannot be carried over.
        std::optional<std::string> want;
    } cases[] = {
        {"collect 5 shiny pieces", "اجمع 5 قطع", "Collect 7 shiny pieces!", "اجمع 7 قطع"},
        {"collect 5 shiny pieces", "اجمع \u0665 قطع", "Collect 7 shiny pieces!", "اجمع 7 قطع"},
        {"collect 5 shiny pieces", "اجمع \u06F5 قطع", "Collect \u0667 shiny pieces!", "اجمع 7 قطع"},
        {"collect 5 shiny piece", "اجمع \u0665 قطع", "Collect 5 shiny pieces", "اجمع \u0665 قطع"},
        {"collect 1500 shiny pieces", "اجمع 1,500 قطع", "Collect 1.750 shiny pieces!", "اجمع 1.750 قطع"},
        {"collect 12 shiny piece", "اجمع ~1~ قطع", "Collect 13 shiny pieces", "اجمع 13 قطع"},
        {"collect 12 shiny piece", "اجمع ~1~ قطع 3", "Collect 13 shiny pieces", std::nullopt},
        {"collect 5 of 9 shiny pieces", "اجمع 5 من 9", "Collect 6 of 9 shiny pieces", std::nullopt},
        {"collect 5 of 9 shiny piece", "اجمع 5 من 9", "Collect 5 of 9 shiny pieces", "اجمع 5 من 9"},
        {"collect shiny pieces now", "اجمع القطع", "Collect 3 shiny pieces now", std::nullopt},
        {"collect 3 shiny pieces now", "اجمع القطع", "Collect 4 shiny pieces now", std::nullopt},
        {"collect shiny piece", "اجمع القطع", "Collect shiny pieces", "اجمع القطع"},
    };
    for (const Case& c : cases) {
        // Each case needs an empty memory: several rows share a key or have nearly equal ones, and
        // an earlier translation could answer instead.
        m = load_memory(dir(), "ar");
        put(c.stored_key, c.stored);
        EXPECT_EQ(found(c.line), c.want) << c.line << " against " << c.stored;
    }
}

// The trailing dots and space are ignored and the rest is compared as the beginning of a key:
// "take the car to the gar" starts both "garage" keys but not the "gate" one.
TEST_F(MemoryLookup, PartialLookupOfALineStillAppearing) {
    put("take the car to the garage now", "خذ السيارة إلى المرآب الآن", "libre");
    put("take the car to the garage", "خذ السيارة إلى المرآب", "libre");
    put("take the car to the gate", "خذ السيارة إلى البوابة", "libre");
    auto hit = memory_lookup_partial(m, "Take the car to the gar\u2026 ");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->en, "take the car to the garage");  // equal rank: the shorter key
    EXPECT_EQ(hit->text, "خذ السيارة إلى المرآب");
    EXPECT_EQ(hit->source, "libre");

    // The same key is filed again from a higher-ranked source, and rank is compared before length,
    // so the longer key now wins.
    put("take the car to the garage now", "خذ السيارة إلى المرآب الآن", "deepl");
    EXPECT_EQ(memory_lookup_partial(m, "Take the car to the gar...")->en, "take the car to the garage now");

    EXPECT_EQ(memory_lookup_partial(m, "Take the car"), std::nullopt);  // three words
    EXPECT_EQ(memory_lookup_partial(m, "Take the car to the x"), std::nullopt);
    // Only the first word differs from the stored keys, which is enough, since the match must
    // start at the beginning.
    EXPECT_EQ(memory_lookup_partial(m, "Drive the car to the gar"), std::nullopt);
}

// The line shows no icon, yet it matches because the key's {1} is left out of the comparison. In
// the result {1} stays as written, the colour tags go but keep their text, and {12} leaves
// nothing.
TEST_F(MemoryLookup, PartialLookupSkipsSlotsAndWritesThemAsMarkup) {
    put("press {1} to open the heavy door", "اضغط {1} لفتح <c1>الباب</c1>{12}");
    auto hit = memory_lookup_partial(m, "Press to open the heavy do");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text, "اضغط {1} لفتح الباب");
}

}  // namespace
}  // namespace quorin
