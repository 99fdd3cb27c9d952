/*
 * Checks the table of target languages through the whole list, the lookup by code and the JSON
 * form. The first test takes the full list and compares its columns with each other, so a new or
 * changed row must keep those relations. The others go through language_by_code, which hands out a
 * row even for an unknown code.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/translate/languages.h"

namespace quorin {
namespace {

TEST(Languages, TableShape) {
    auto rows = all_languages();
    ASSERT_EQ(rows.size(), 20u);
    std::set<std::string_view> codes, rtl, offline;
    for (const LanguageInfo& r : rows) {
        codes.insert(r.code);
        if (r.rtl) rtl.insert(r.code);
        if (r.local) {
            offline.insert(r.code);
            EXPECT_EQ(*r.local, "Xenova/opus-mt-en-" + std::string(r.code));
        }
        // Filipino breaks the pattern: its code is "fil", while google and libre use "tl".
        if (r.code != "fil") {
            EXPECT_EQ(r.google, r.code);
            EXPECT_EQ(r.azure, r.code);
            EXPECT_EQ(r.libre, r.code);
        }
        // The deepl column follows google, not code, so Filipino gives "tl" and then "TL". The
        // unsigned char cast matters because toupper is undefined for negative values.
        std::string upper(r.google);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(r.deepl, upper) << r.code;
    }
    // A duplicate code would make this set smaller than the 20 rows.
    EXPECT_EQ(codes.size(), 20u);
    EXPECT_EQ(rtl, (std::set<std::string_view>{"ar", "ur", "fa"}));
    EXPECT_EQ(offline, (std::set<std::string_view>{"ar", "hi", "id", "vi", "uk", "nl", "ro", "cs"}));
    EXPECT_EQ(rows[0].code, "ar");
    EXPECT_EQ(language_by_code("fa").native, "فارسی");
    EXPECT_EQ(language_by_code("th").fonts, "\"Leelawadee UI\", \"Segoe UI\", sans-serif");
    EXPECT_EQ(language_by_code("ta").fonts, "\"Nirmala UI\", \"Segoe UI\", sans-serif");
}

TEST(Languages, ByCodeIsExactWithArabicFallback) {
    const LanguageInfo& fil = language_by_code("fil");
    EXPECT_EQ(fil.name, "Filipino");
    EXPECT_EQ(fil.google, "tl");
    EXPECT_EQ(fil.azure, "fil");
    EXPECT_EQ(fil.deepl, "TL");
    EXPECT_EQ(fil.libre, "tl");
    // The lookup neither trims nor folds case, so "FA" and "fa " miss and get the Arabic row.
    for (const char* code : {"fi", "FA", "", "xx", " fa", "fa "}) EXPECT_EQ(language_by_code(code).code, "ar") << code;
}

TEST(Languages, JsonRowKeepsFieldOrderAndNullModel) {
    EXPECT_EQ(language_to_json(language_by_code("fa")).dump(),
              R"({"code":"fa","name":"Persian","native":"فارسی","rtl":true,"google":"fa","azure":"fa","deepl":"FA",)"
              R"("libre":"fa","local":null,"fonts":"\"Segoe UI\", Tahoma, sans-serif"})");
    OrderedJson all = languages_to_json();
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all[0]["local"], "Xenova/opus-mt-en-ar");
}

}  // namespace
}  // namespace quorin
