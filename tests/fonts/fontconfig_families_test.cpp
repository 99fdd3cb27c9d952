// Real fonts through fontconfig: a folder of the page fonts the build fetches,
// seen through a configuration of its own so the machine's fonts stay out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fontconfig/fontconfig_families.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using Codes = std::vector<std::string>;

// Copies chosen font files into a temporary folder, lists that folder through
// fontconfig_families_in, passes the result to font_family_list and compares names and languages.
// Listed holds just those two values, with the equality and printing the assertion uses. The cases
// run only when the fonts have been fetched; the missing folder test needs none.
struct Listed {
    std::string name;
    Codes covers;
    bool operator==(const Listed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Listed.
void PrintTo(const Listed& l, std::ostream* os) {
    *os << l.name << " [";
    for (const auto& c : l.covers) *os << c << ' ';
    *os << ']';
}

TEST(FontconfigFamilies, TheRegularFaceOfEachFamilyDecidesItsLanguages) {
    const fs::path fonts = test::source_path(".deps/fonts");
    // This one file stands for the whole set: if it is present but another is not, copy_file
    // throws and the test fails instead of skipping.
    if (!fs::exists(fonts / "NotoSansArabic.ttf")) GTEST_SKIP() << "page fonts not fetched (scripts/setup)";

    struct Case {
        const char* what;
        std::vector<const char*> files;
        std::vector<Listed> listed;
    };
    // Both files of the bold case belong to Tajawal, so they give one row, and it has the Latin
    // languages of the regular file without "ar".
    const Case cases[] = {
        {"an Arabic-script font and a Latin-only one",
         {"NotoSansArabic.ttf", "Changa-Latin.ttf"},
         {{"Changa", {"id", "ms", "nl", "fil", "sw"}}, {"Noto Sans Arabic", {"ar", "ur", "fa"}}}},
        {"peh without gaf is Arabic but not Persian", {"Tajawal-Regular.ttf"}, {{"Tajawal", {"ar"}}}},
        {"the bold face's letters do not count",
         {"Tajawal-Bold.ttf", "Tajawal-Regular-Latin.ttf"},
         {{"Tajawal", {"id", "ms", "nl", "fil", "sw"}}}},
        {"no fonts", {}, {}},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the fonts of earlier cases out of the listing.
        test::TempDir dir;
        for (const char* f : c.files) fs::copy_file(fonts / f, dir.path() / f);
        Result<std::vector<FoundFamily>> found = fontconfig_families_in(dir.path());
        ASSERT_TRUE(found) << c.what << ": " << found.error();
        std::vector<Listed> listed;
        for (const FontFamilyInfo& f : font_family_list(std::move(*found))) listed.push_back({f.name, f.covers});
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(FontconfigFamilies, AMissingFolderIsAFailure) {
    test::TempDir dir;
    Result<std::vector<FoundFamily>> found = fontconfig_families_in(dir.path() / "gone");
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().find("gone"), std::string::npos) << found.error();
}

}  // namespace
}  // namespace quorin
