// The sync bookkeeping file, the version-tag rules and the status text.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/sync/sync_state.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// The sync state maps a route name to the version tag last received, and it is kept as JSON in
// sync-state.json. Each unusable form of the file loads as an empty map instead of an error. The
// later tests cover saving and reading back, turning an ETag into a tag and a number, and the
// status text.
TEST(SyncState, FileFormsThatLoad) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        std::map<std::string, std::string> versions;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, {}},
        {"object", R"({"versions":{"layout/games":"7","velkor-pack/gta6":"abc"},"other":1})",
         {{"layout/games", "7"}, {"velkor-pack/gta6", "abc"}}},
        {"array whose first element is the map", R"([{"versions":{"layout/gta6":"3"}},{"versions":{}}])",
         {{"layout/gta6", "3"}}},
        {"repeated versions", R"({"versions":{"a":"1"},"versions":{"b":"2"}})", {}},
        {"no versions", R"({"other":{}})", {}},
        {"not JSON", "{versions", {}},
        {"a tag that is no text", R"({"versions":{"a":1}})", {}},
        {"nested versions key does not count twice", R"({"versions":{"versions":"5"}})", {{"versions", "5"}}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        // The directory is new for each case, so a case without text really has no file.
        if (c.text) std::ofstream(dir.path() / "sync-state.json") << *c.text;
        EXPECT_EQ(load_sync_state(dir.path()).versions, c.versions) << c.name;
    }
}

TEST(SyncState, SavedFileIsPrettyAndReadsBack) {
    test::TempDir dir;
    SyncState s;
    s.versions = {{"layout/games", "42"}, {"velkor-pack-qa/gta6", "W-less"}};
    // The directory "new" does not exist yet, so saving has to create it.
    save_sync_state(dir.path() / "new", s);
    const std::string text = read_file(dir.path() / "new" / "sync-state.json").value();
    // rfind with position 0 tests whether the text starts with this string. The map is sorted by
    // key, which puts "layout/games" first.
    EXPECT_EQ(text.rfind("{\n  \"versions\": {\n    \"layout/games\": \"42\"", 0), 0u) << text;
    EXPECT_EQ(load_sync_state(dir.path() / "new"), s);
}

// The tag is the ETag without its W/ marks and outer quotes, even when these are doubled. It has a
// version only if the whole tag is a number that fits 32 bits: 4294967295 fits, while one more
// gives 0, as does "12a".
TEST(SyncState, TagsAndVersionNumbers) {
    struct Case {
        const char* etag;
        const char* tag;
        uint32_t version;
    };
    const Case cases[] = {
        {"W/\"42\"", "42", 42},      {"\"abc\"", "abc", 0},          {"+7", "+7", 7},
        {"W/W/\"9\"", "9", 9},       {"4294967295", "4294967295", UINT32_MAX},
        {"4294967296", "4294967296", 0}, {"", "", 0},             {"12a", "12a", 0},
        {"\"\"5\"\"", "5", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_tag_of_etag(c.etag), c.tag) << c.etag;
        EXPECT_EQ(version_number(version_tag_of_etag(c.etag)), c.version) << c.etag;
    }
}

TEST(SyncState, StatusTextIsReplacedAndCleared) {
    report_sync_error("بسته");
    EXPECT_EQ(sync_status_text(), "بسته");
    // The status text lives outside any object, so it is cleared again and not left for later
    // tests.
    report_sync_error("");
    EXPECT_EQ(sync_status_text(), "");
}

}  // namespace
}  // namespace quorin
