// The account's files: the preferences with their forms, defaults and one-time
// move, and the account name file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/base/files.h"
#include "core/velkor/account_files.h"
#include "tests/support/deep_json.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Preferences and account names are written, damaged and read back in temporary folders, and the
// bytes on disk are compared as well as the values. Loading reports no error: a missing or
// unusable file gives the defaults or an empty name, while saving returns a status. read_back
// turns a failed read into "<missing>", so a comparison fails with a readable text.
std::string read_back(const fs::path& p) { return read_file(p).value_or("<missing>"); }

TEST(Prefs, ReadForms) {
    const Prefs defaults;
    Prefs sony = defaults;
    sony.ps5_app = "sony";
    sony.ps5_fps = 60;
    // In the array form the position picks the field: false goes to auto_update and 720 to
    // ps5_resolution, while the other three keep their defaults.
    Prefs array_two = defaults;
    array_two.auto_update = false;
    array_two.ps5_resolution = 720;
    // No value in want means the whole text is refused, not just the bad key. Among the numbers,
    // -30 and 30.5 are no whole positive values, and 4294967296 is 2^32, one more than 32 unsigned
    // bits can hold.
    struct Case {
        std::string text;
        std::optional<Prefs> want;
    } cases[] = {
        {R"({"ps5_app":"sony","ps5_fps":60})", sony},
        {R"({"ps5_fps":60,"ps5_app":"sony","colour":[1,{"x":2}]})", sony},  // unknown keys skipped
        {"[false,720]", array_two},                                           // trailing values take defaults
        {"{}", defaults},
        {" [] ", defaults},
        {R"({"auto_update":"yes"})", std::nullopt},  // wrong type
        {R"({"ps5_fps":30,"ps5_fps":60})", std::nullopt},  // a key twice
        {R"({"ps5_fps":-30})", std::nullopt},
        {R"({"ps5_fps":4294967296})", std::nullopt},
        {R"({"ps5_fps":30.5})", std::nullopt},
        {"[true,1080,30,true,\"velkor\",1]", std::nullopt},  // more than five values
        {R"({"ps5_fps":30} x)", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {"\"velkor\"", std::nullopt},
        {"{\"colour\":" + test::nested_json(100000) + "}", std::nullopt},  // nested past the limit
    };
    // The text is cut to 60 characters because the deeply nested case would flood the output on a
    // failure.
    for (const Case& c : cases) EXPECT_EQ(read_prefs_json(c.text), c.want) << c.text.substr(0, 60);
}

TEST(Prefs, WrittenCompactInTableOrder) {
    // The exact string pins the key order and the lack of spaces. The defaults carry fps30_done as
    // true, so a file written from them is not moved later.
    EXPECT_EQ(write_prefs_json(Prefs{}),
              R"({"auto_update":true,"ps5_resolution":1080,"ps5_fps":30,"fps30_done":true,"ps5_app":"velkor"})");
    Prefs p;
    // A quote inside the value would end the JSON string early if the writer did not escape it.
    p.ps5_app = "so\"ny";
    EXPECT_EQ(read_prefs_json(write_prefs_json(p)), p);
}

TEST(Prefs, LoadGivesDefaultsAndWritesNothingWithoutAFile) {
    TempDir dir;
    EXPECT_EQ(load_prefs(dir.path()), Prefs{});
    EXPECT_FALSE(fs::exists(dir.path() / "velkor-prefs.json"));
}

TEST(Prefs, BrokenFileGivesDefaultsAndStaysAsItIs) {
    TempDir dir;
    ASSERT_TRUE(write_file_atomically(dir.path() / "velkor-prefs.json", R"({"auto_update":"no"})"));
    EXPECT_EQ(load_prefs(dir.path()), Prefs{});
    // Loading must not write the defaults over a file it could not read, or the user's text would
    // be lost.
    EXPECT_EQ(read_back(dir.path() / "velkor-prefs.json"), R"({"auto_update":"no"})");
}

TEST(Prefs, OneTimeMoveTo1080At30) {
    TempDir dir;
    const fs::path file = dir.path() / "velkor-prefs.json";
    // With fps30_done false, 60 becomes 30 and 720 becomes 1080. The file is rewritten with the
    // flag true, so a rate chosen afterwards is kept at the next load.
    ASSERT_TRUE(write_file_atomically(file, R"({"fps30_done":false,"ps5_fps":60,"ps5_resolution":720})"));
    EXPECT_EQ(load_prefs(dir.path()), Prefs{});
    EXPECT_EQ(read_back(file), write_prefs_json(Prefs{}));

    // Only a file that says false is moved.
    ASSERT_TRUE(write_file_atomically(file, R"({"ps5_fps":60})"));
    // A missing flag takes its default, true, so the 60 stays and the file is not rewritten.
    EXPECT_EQ(load_prefs(dir.path()).ps5_fps, 60u);
    EXPECT_EQ(read_back(file), R"({"ps5_fps":60})");
}

TEST(Prefs, SavedPrivately) {
    TempDir dir;
    Prefs p;
    p.auto_update = false;
    // The folder "new" does not exist yet, so saving has to create it.
    ASSERT_TRUE(save_prefs(dir.path() / "new", p));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "new" / "velkor-prefs.json").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 lets only the owner read
    // and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_prefs(dir.path() / "new"), p);
    // A folder where the file should be: the write fails and says so.
    fs::create_directories(dir.path() / "blocked" / "velkor-prefs.json");
    EXPECT_FALSE(save_prefs(dir.path() / "blocked", p));
}

TEST(AccountFile, NameOrEmpty) {
    TempDir dir;
    const fs::path file = dir.path() / "velkor-account.json";
    EXPECT_EQ(load_account(dir.path()).name, "");
    ASSERT_TRUE(save_account(dir.path(), "سارا \"S\""));
    EXPECT_EQ(read_back(file), R"({"name":"سارا \"S\""})");
    EXPECT_EQ(load_account(dir.path()).name, "سارا \"S\"");

    // The name here is a proper string, but the nesting beside it goes past the limit, so the
    // whole file is refused and not just that key.
    const std::string deep = "{\"name\":\"x\",\"more\":" + test::nested_json(100000) + "}";
    for (const std::string& text :
         {std::string("{}"), std::string(R"({"name":5})"), std::string("[\"x\"]"), std::string("{\"name\":"),
          std::string(""), deep}) {
        ASSERT_TRUE(write_file_atomically(file, text));
        EXPECT_EQ(load_account(dir.path()).name, "") << text.substr(0, 40);
    }
    ASSERT_TRUE(write_file_atomically(file, R"({"since":1,"name":""})"));
    EXPECT_EQ(load_account(dir.path()).name, "");

    EXPECT_TRUE(remove_account(dir.path()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(remove_account(dir.path())) << "a missing file is no failure";
}

}  // namespace
}  // namespace quorin
