/*
 * Loads and saves the settings file in a temporary folder, with a clock that stands still and file
 * operations that fail on request. A missing file gives the defaults silently; content that cannot
 * be parsed is moved aside under a name made from the clock, and the defaults are used. When the
 * read or that move fails, the file stays where it is and the record carries load_failed, which
 * makes a later save refuse. The fixture collects the diagnostic lines, so the tests can check
 * what was reported.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"
#include <sys/stat.h>

#include <fstream>

#include "core/base/diag.h"
#include "core/config/config_file.h"
#include "core/config/normalize.h"
#include "core/config/writer.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Real file operations with chosen failures.
class FakeFiles final : public ConfigFiles {
public:
    std::optional<std::string> read_error;  // the read fails with this text
    std::optional<std::string> move_error;  // the move fails with this text
    int moves = 0;

    // With no failure chosen the real operation runs, so the tests see its effect on the disk.
    ReadOutcome read(const fs::path& path) override {
        if (read_error) return {ReadStatus::Failed, {}, *read_error};
        return real_config_files().read(path);
    }
    MoveOutcome move_no_replace(const fs::path& from, const fs::path& to) override {
        // Counted before the chosen failure, so a failed attempt counts too.
        ++moves;
        if (move_error) return {MoveStatus::Failed, *move_error};
        return real_config_files().move_no_replace(from, to);
    }
};

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture. TearDown takes it out again; otherwise a later
        // line would be pushed into a destroyed vector.
        set_diag_sink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override { set_diag_sink({}); }

    // The app folder is not created here, so a test can see whether a load or a save makes it.
    fs::path file() const { return dir.path() / "app" / "config.json"; }
    void put(std::string_view bytes) {
        fs::create_directories(file().parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a load follows. Earlier contents are replaced.
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string contents(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(file().parent_path())) out.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    Config load() { return load_config_file(file(), files, clock); }

    TempDir dir;
    FakeFiles files;
    // The second value is in milliseconds, and the names of kept files use whole seconds:
    // 1700000123456 gives broken-1700000123.json.
    FakeClock clock{1000, 1'700'000'123'456};
    std::vector<std::string> lines;
};

// What a fresh installation runs with.
Config fresh() {
    // A load fills an unset phone_bubble from phone_text and normalizes the record, so the plain
    // defaults would not compare equal to it.
    Config c = default_config();
    c.phone_bubble = c.phone_text;
    normalize_config(c);
    return c;
}

TEST_F(ConfigFileTest, MissingFileGivesTheDefaultsSilently) {
    Config c = load();
    EXPECT_EQ(c, fresh());
    EXPECT_FALSE(c.load_failed);
    EXPECT_FALSE(c.needs_save);
    EXPECT_EQ(c.timing_custom, false);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(ConfigFileTest, UnreadableContentIsKeptAside) {
    // No text, blanks, byte-order marks with nothing after them, two values, UTF-16 and a cut
    // UTF-8 sequence all count as unreadable. The explicit length 6 keeps the zero bytes, where
    // the view would otherwise end at the first one.
    for (std::string_view bytes : {std::string_view(""), std::string_view(" \n\t "),
                                   std::string_view("\xEF\xBB\xBF\xEF\xBB\xBF"), std::string_view("{} {}"),
                                   std::string_view("\xFF\xFE{\0}\0", 6), std::string_view("{\"theme\": \"\xC3\"}")}) {
        lines.clear();
        put(bytes);
        Config c = load();
        EXPECT_EQ(c, fresh()) << bytes;
        EXPECT_FALSE(c.load_failed);
        EXPECT_FALSE(fs::exists(file()));
        const fs::path kept = file().parent_path() / "broken-1700000123.json";
        EXPECT_EQ(contents(kept), bytes);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[config] " + file().string() + " could not be read (", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("); kept as " + kept.string()), std::string::npos) << lines[0];
        // Frees the plain name, so that the next round gets it without a number.
        fs::remove(kept);
    }
}

TEST_F(ConfigFileTest, KeptAsideFilesNeverOverwriteEachOther) {
    const fs::path folder = file().parent_path();
    for (int i = 0; i < 3; ++i) {
        put("broken " + std::to_string(i));
        (void)load();
    }
    // The clock stands still, so each round wants the same name and the later ones get -1 and -2.
    // The numbered names sort first because '-' is a lower byte than '.'.
    EXPECT_EQ(names(), (std::vector<std::string>{"broken-1700000123-1.json", "broken-1700000123-2.json",
                                                 "broken-1700000123.json"}));
    EXPECT_EQ(contents(folder / "broken-1700000123.json"), "broken 0");
    EXPECT_EQ(contents(folder / "broken-1700000123-2.json"), "broken 2");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "broken-1700000123.json").c_str(), &st), 0);
    // put() asks for no particular mode, yet the kept file is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigFileTest, FailedMoveRefusesEverySave) {
    put("not json");
    files.move_error = "file in use";
    Config c = load();
    EXPECT_TRUE(c.load_failed);
    EXPECT_EQ(contents(file()), "not json");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(") nor kept aside (file in use): not saved over this time"), std::string::npos);
    Status s = save_config_file(c, file());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), kSaveRefusedText);
    EXPECT_EQ(contents(file()), "not json");
    // A refused save touches nothing, also when the file is gone.
    fs::remove(file());
    EXPECT_FALSE(save_config_file(c, file()).ok());
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigFileTest, ReadErrorsLeaveTheFileInPlace) {
    // The path is a folder.
    fs::create_directories(file());
    Config c = load();
    EXPECT_TRUE(c.load_failed);
    EXPECT_TRUE(fs::is_directory(file()));
    // A failed read says nothing about the content, so no move is even tried, unlike with text
    // that was read but could not be parsed.
    EXPECT_EQ(files.moves, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[config] " + file().string() + " could not be read (", 0), 0u);
    EXPECT_NE(lines[0].find("): not saved over this time"), std::string::npos);
    // The folder has to go before put() can create a regular file at the same path.
    fs::remove(file());

    // An I/O error on a valid file.
    put("{\"theme\": \"light\"}");
    files.read_error = "Input/output error";
    lines.clear();
    c = load();
    EXPECT_TRUE(c.load_failed);
    // The file says light; dark is the default, so nothing from the disk got into the record.
    EXPECT_EQ(c.theme, "dark");
    EXPECT_EQ(contents(file()), "{\"theme\": \"light\"}");
    EXPECT_EQ(files.moves, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"[config] " + file().string() +
                                               " could not be read (Input/output error): not saved over this time"}));
    EXPECT_FALSE(save_config_file(c, file()).ok());
    EXPECT_EQ(contents(file()), "{\"theme\": \"light\"}");
}

TEST_F(ConfigFileTest, CompletionOfTheOptionalSwitches) {
    struct Case {
        std::string text;
        bool timing_custom;
        bool needs_save;
    };
    // A missing timing_custom is worked out from the timing: an interval of 20 makes it true, but
    // a written false wins over that. The first and last cases show that a missing
    // defaults_version is what asks for a save.
    const std::vector<Case> cases = {
        {"{}", false, true},
        {"{\"defaults_version\": 7, \"interval_ms\": 20}", true, false},
        {"{\"defaults_version\": 7, \"interval_ms\": 20, \"timing_custom\": false}", false, false},
        {"{\"defaults_version\": 7, \"timing_custom\": null}", false, false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"defaults_version\": 7}\n\n  ", false, false},
    };
    for (const Case& k : cases) {
        put(k.text);
        Config c = load();
        EXPECT_EQ(c.timing_custom, k.timing_custom) << k.text;
        EXPECT_EQ(c.phone_bubble, c.phone_text) << k.text;
        EXPECT_EQ(c.needs_save, k.needs_save) << k.text;
        EXPECT_TRUE(fs::exists(file())) << k.text;
    }
    EXPECT_TRUE(lines.empty());
    // Byte-order marks at the start change nothing.
    const std::string object = "{\"defaults_version\": 7, \"theme\": \"light\", \"lan_port\": 9000}";
    put(object);
    const Config plain = load();
    put("\xEF\xBB\xBF\xEF\xBB\xBF" + object);
    EXPECT_EQ(load(), plain);
    // Two loads that both fell back to the defaults would be equal as well; the port shows that
    // the object was really read.
    EXPECT_EQ(plain.lan_port, 9000);
    // A custom interval survives the normalisation of the load.
    put("{\"defaults_version\": 7, \"interval_ms\": 20}");
    EXPECT_EQ(load().interval_ms, 20u);
}

TEST_F(ConfigFileTest, SecretsStayOutOfTheLine) {
    // The JSON is well formed but a text stands where a number belongs. The report may give the
    // expected type and the position, not the text it found.
    put("{\"deepl_key\": \"dk-1\", \"lan_port\": \"dk-secret-value\"}");
    (void)load();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("dk-secret-value"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("expected u16 at line 1 column"), std::string::npos) << lines[0];
}

TEST_F(ConfigFileTest, SaveIsPrivateAndAtomic) {
    Config c = test::sample_config();
    ASSERT_TRUE(save_config_file(c, file()).ok());
    EXPECT_EQ(contents(file()), write_config_json(c));
    // The folder did not exist before the save, and no temporary file is left in it.
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others could enter is closed to them.
    ::chmod(file().parent_path().c_str(), 0755);
    ASSERT_TRUE(save_config_file(c, file()).ok());
    ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigFileTest, SavedSettingsLoadBackUnchanged) {
    Config c = test::sample_config();
    // A load completes and normalizes what it reads, so the record is brought to that state first;
    // otherwise the comparison could fail on those changes alone.
    c.defaults_version = 7;
    normalize_config(c);
    ASSERT_TRUE(save_config_file(c, file()).ok());
    EXPECT_EQ(load(), c);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ConfigFileTest, SaveFailureKeepsThePreviousFile) {
    put("{\"theme\": \"light\"}");
    class NoSpace : public FileOps {
    public:
        Status create_dirs(const fs::path& d) override { return real_file_ops().create_dirs(d); }
        Result<int> open_for_write(const fs::path& p) override { return real_file_ops().open_for_write(p); }
        // Zero bytes written is a success without progress, which the save must turn into an error
        // instead of trying forever. The other operations are real, so the checks below would find
        // a damaged settings file or a leftover beside it.
        Result<size_t> write(int, const char*, size_t) override { return size_t{0}; }
        Status sync(int fd) override { return real_file_ops().sync(fd); }
        Status close(int fd) override { return real_file_ops().close(fd); }
        Status rename(const fs::path& a, const fs::path& b) override { return real_file_ops().rename(a, b); }
        Status remove(const fs::path& p) override { return real_file_ops().remove(p); }
        Status sync_dir(const fs::path& d) override { return real_file_ops().sync_dir(d); }
    } ops;
    Status s = save_config_file(default_config(), file(), ops);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "failed to write whole buffer");
    EXPECT_EQ(contents(file()), "{\"theme\": \"light\"}");
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace quorin
