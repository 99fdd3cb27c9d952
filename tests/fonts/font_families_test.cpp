// The font list the main window offers: naming, coverage, order and repeats,
// driven with made-up families.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/diag.h"
#include "core/fonts/font_families.h"
#include "core/translate/languages.h"

namespace quorin {
namespace {

using Codes = std::vector<std::string>;

// Runs the font list code on invented families, so the results do not depend on what is installed.
// A family here is a name plus a predicate over code points: range() builds a character set with
// both ends included, has_of() turns it into the predicate, and family() adds the name. The
// coverage tests hand the predicate straight to covered_languages, while the list tests send whole
// vectors through font_family_list. Expected lists are compared element by element, so order
// matters throughout.
std::u32string range(char32_t first, char32_t last) {
    std::u32string s;
    for (char32_t c = first; c <= last; ++c) s += c;
    return s;
}

// The lambda owns the string moved into it, so the predicate outlives the caller's copy. An empty
// string answers no for every code point.
HasCodePoint has_of(std::u32string points) {
    return [points = std::move(points)](char32_t c) { return points.find(c) != std::u32string::npos; };
}

// Leaving out the points gives a family that covers nothing, which is enough for tests that look
// at names alone.
FoundFamily family(std::string name, std::u32string points = {}) { return {std::move(name), has_of(std::move(points))}; }

std::vector<std::string> names_of(const std::vector<FontFamilyInfo>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.name);
    return out;
}

const std::u32string kAsciiLetters = range(U'A', U'Z') + range(U'a', U'z');
// Leaves out 0x7F to 0x9F, the control codes between the two printable ranges.
const std::u32string kLatin1 = range(0x20, 0x7E) + range(0xA0, 0xFF);

TEST(FontCoverage, EveryTargetLanguageHasOneRow) {
    std::set<std::string_view> table, languages;
    for (const CoverageRow& r : coverage_table()) {
        // The set would swallow a repeated code and still compare equal below, so the insert
        // result is what catches it.
        EXPECT_TRUE(table.insert(r.code).second) << r.code << " twice";
        EXPECT_GE(r.count, 2u) << r.code;
    }
    for (const LanguageInfo& l : all_languages()) languages.insert(l.code);
    // Set equality works both ways: a language without a row fails, and so does a row whose code
    // is no listed language.
    EXPECT_EQ(table, languages);
}

TEST(FontCoverage, ALanguageCountsOnlyWhenEveryTestLetterIsThere) {
    struct Case {
        const char* what;
        std::u32string points;
        Codes covers;
    };
    // This set and the one with yeh barree below share just ain (U+0639) and lam (U+0644), and
    // both expect "ar", so those two letters must be enough for Arabic.
    const std::u32string arabic_no_gaf = U"\u0639\u0644\u067E";
    // The expected codes follow one fixed order, not the order of the points: the extended Latin
    // case starts with kLatin1, yet "vi", "tr", "cs" and "ro" come before "id".
    const Case cases[] = {
        {"nothing", U"", {}},
        {"ASCII letters only", kAsciiLetters, {"id", "ms", "sw"}},
        {"Latin-1", kLatin1, {"id", "ms", "nl", "fil", "sw"}},
        {"Latin with the Turkish, Czech, Romanian and Vietnamese letters",
         kLatin1 + range(0x0100, 0x024F) + range(0x1EA0, 0x1EF9),
         {"vi", "tr", "cs", "ro", "id", "ms", "nl", "fil", "sw"}},
        {"the Arabic block", range(0x0600, 0x06FF), {"ar", "ur", "fa"}},
        {"Arabic with peh but without gaf", arabic_no_gaf, {"ar"}},
        {"Arabic with yeh barree but without tteh", U"\u0639\u0644\u06D2", {"ar"}},
        {"Arabic and Latin", range(0x0600, 0x06FF) + kLatin1, {"ar", "ur", "fa", "id", "ms", "nl", "fil", "sw"}},
        {"Devanagari without LLA", U"\u0915\u093F", {"hi"}},
        {"Devanagari", range(0x0900, 0x097F), {"hi", "mr"}},
        {"Greek capitals only", range(0x0391, 0x03A9), {}},
        {"Russian Cyrillic", range(0x0410, 0x044F), {}},
        {"Cyrillic with the Ukrainian letters", range(0x0400, 0x045F), {"uk"}},
        {"Bengali, Tamil, Telugu, Thai, Greek",
         range(0x0980, 0x09FF) + range(0x0B80, 0x0BFF) + range(0x0C00, 0x0C7F) + range(0x0E00, 0x0E7F) +
             range(0x0370, 0x03FF),
         {"bn", "ta", "te", "th", "el"}},
    };
    for (const Case& c : cases) EXPECT_EQ(covered_languages(has_of(c.points)), c.covers) << c.what;
}

TEST(FontFamilyName, EnglishWhenThereElseTheFirst) {
    struct Case {
        std::vector<std::string> names, langs;
        std::string expected;
    };
    // Names and languages pair up by index. For {"ja", "en"} the match is at index 1, so the
    // second name wins; "en-us" and "EN" match as well. With no match the name at index 0 is
    // taken, and with no names the result is empty.
    const Case cases[] = {
        {{"Arial"}, {"en"}, "Arial"},
        {{"ＭＳ ゴシック", "MS Gothic"}, {"ja", "en"}, "MS Gothic"},
        {{"微软雅黑", "Microsoft YaHei"}, {"zh-cn", "en-us"}, "Microsoft YaHei"},
        {{"Ελληνική", "Greek Sans"}, {"el", "EN"}, "Greek Sans"},
        {{"ＭＳ ゴシック", "ＭＳ ゴシック2"}, {"ja", "ko"}, "ＭＳ ゴシック"},  // other languages only
        {{"Terminus"}, {}, "Terminus"},                                  // no languages known
        {{"Eins", "Zwei"}, {"de"}, "Eins"},
        {{"Engl", "Other"}, {"eng", "fr"}, "Engl"},  // not the "en" tag
        {{}, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(english_family_name(c.names, c.langs), c.expected) << c.expected;
}

TEST(FontFamilyList, SortsCaselessAndDropsRepeatsAndHiddenNames) {
    struct Case {
        const char* what;
        std::vector<std::string> enumerated;
        std::vector<std::string> listed;
    };
    // Names sort by their lower-case form, compared as bytes. "ÖZ", "öa" and "Zebra" become "öz",
    // "öa" and "zebra"; the first byte of ö in UTF-8 is 0xC3, above z at 0x7A, so Zebra leads and
    // "öa" precedes "öz". Likewise the space (0x20) puts "Noto Sans Arabic" before "Noto Sans-X"
    // (0x2D). Ties must stay in enumeration order, and a repeat is dropped only when it lands next
    // to its twin, which is why "Arial", "ARIAL", "Arial" keeps all three.
    const Case cases[] = {
        {"letter case does not decide", {"calibri", "Bahnschrift", "arial"}, {"arial", "Bahnschrift", "calibri"}},
        {"vertical forms are hidden", {"@MS Gothic", "MS Gothic", "@Yu Mincho"}, {"MS Gothic"}},
        {"repeats are listed once", {"Arial", "Tahoma", "Arial"}, {"Arial", "Tahoma"}},
        {"caseless ties keep the enumeration order", {"ARIAL", "arial"}, {"ARIAL", "arial"}},
        {"caseless ties keep the enumeration order, reversed", {"arial", "ARIAL"}, {"arial", "ARIAL"}},
        {"a repeat with a case variant between stays", {"Arial", "ARIAL", "Arial"}, {"Arial", "ARIAL", "Arial"}},
        {"a name before the longer one it begins", {"Noto Sans Arabic", "Noto Sans", "Noto Sans-X"},
         {"Noto Sans", "Noto Sans Arabic", "Noto Sans-X"}},
        {"Unicode lower case, then bytes", {"ÖZ", "öa", "Zebra"}, {"Zebra", "öa", "ÖZ"}},
        {"unnamed families are left out", {"", "Tahoma"}, {"Tahoma"}},
        {"broken UTF-8 is mended", {"Bad\xff Font"}, {"Bad\uFFFD Font"}},
        {"nothing installed", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<FoundFamily> found;
        for (const auto& n : c.enumerated) found.push_back(family(n));
        EXPECT_EQ(names_of(font_family_list(std::move(found))), c.listed) << c.what;
    }
}

TEST(FontFamilyList, TheFirstOfRepeatedNamesKeepsItsCoverage) {
    // The two Vazir entries differ in coverage to show which one survives: the Arabic codes
    // expected at list[2] belong to the first, and a merge of both would add "id", "ms" and "sw".
    std::vector<FoundFamily> found = {family("Vazir", range(0x0600, 0x06FF)), family("Arial", kAsciiLetters),
                                      family("Vazir", kAsciiLetters), {"Mono", nullptr}};
    std::vector<FontFamilyInfo> list = font_family_list(std::move(found));
    ASSERT_EQ(names_of(list), (std::vector<std::string>{"Arial", "Mono", "Vazir"}));
    EXPECT_EQ(list[0].covers, (Codes{"id", "ms", "sw"}));
    EXPECT_EQ(list[1].covers, Codes{}) << "a family without a face test covers nothing";
    EXPECT_EQ(list[2].covers, (Codes{"ar", "ur", "fa"}));
}

TEST(FontFamilyList, AFailingListerGivesTheEmptyListAndSaysWhy) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it is replaced before the test ends.
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(list_font_families([]() -> Result<std::vector<FoundFamily>> { return make_error("no fonts"); }).empty());
    EXPECT_TRUE(list_font_families(FamilyLister{}).empty());
    set_diag_sink({});
    // Two calls but one line: the lister that returns an error is reported, while the empty lister
    // gives an empty list silently.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no fonts"), std::string::npos) << lines[0];
}

TEST(FontFamilyList, JsonKeepsNameBeforeCovers) {
    std::vector<FontFamilyInfo> list = {{"Tahoma", {"ar", "id"}}, {"Mono", {}}};
    // Compared as text because member order would not show in a comparison of parsed objects. A
    // family without languages still carries an empty covers array.
    EXPECT_EQ(dump_compact(font_families_json(list)),
              "[{\"name\":\"Tahoma\",\"covers\":[\"ar\",\"id\"]},{\"name\":\"Mono\",\"covers\":[]}]");
    EXPECT_EQ(dump_compact(font_families_json({})), "[]");
}

}  // namespace
}  // namespace quorin
