/*
 * Checks where the program looks for its folders and how data left under older names reaches the
 * present ones. Each test gets a temporary home, and the fixture points the environment there
 * before a path is computed. The migration tests build an old tree in that home, run the moves,
 * and then judge by what lies on disk. older_data_moves() lists the moves and migrate_folders()
 * carries them out through a MigrationFs, which FaultyFs replaces to bring about errors a
 * temporary folder would not give.
 */
#include <gtest/gtest.h>

#include "app/state/data_folders.h"
#include "app/startup/migration.h"
#include "core/base/files.h"
#include "tests/startup/test_env.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::ScopedEnv;
using test::ScopedUnset;
using test::StderrCapture;
using test::TempDir;

// A home of its own for every test: HOME, APPDATA and the XDG folders point into it.
class FoldersTest : public ::testing::Test {
protected:
    fs::path home() const { return tmp.path() / "home"; }
    fs::path base() const { return tmp.path() / "appdata"; }
    // The ASSERT returns from this helper only. A failed write marks the test as failed, but the
    // test body goes on.
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(write_file_atomically(p, text));
    }
    // Must stay the first member: the guards below build their values from tmp.path(), and members
    // are initialised in the order of declaration. They are also destroyed in reverse, so the
    // folder outlives the guards.
    TempDir tmp;
    ScopedEnv home_env{"HOME", (tmp.path() / "home").string()};
    ScopedEnv appdata_env{"APPDATA", (tmp.path() / "appdata").string()};
    // Values from the session that runs the tests would otherwise win over the folders below HOME
    // that the tests expect.
    ScopedUnset xdg_data{"XDG_DATA_HOME"};
    ScopedUnset xdg_config{"XDG_CONFIG_HOME"};
};

TEST_F(FoldersTest, PathsFromTheEnvironment) {
    EXPECT_EQ(appdata_folder(), base());
    EXPECT_EQ(config_file_path(), base() / "com.velkor.pc" / "config.json");
    DataPaths p = data_paths();
    EXPECT_EQ(p.data_dir, base() / "com.velkor.pc");
    EXPECT_EQ(p.translation_db_dir, home() / "Documents" / "Velkor" / "translation-db");
    EXPECT_EQ(p.config_path, config_file_path());
    EXPECT_EQ(debug_frames_folder(), home() / "Pictures" / "Velkor" / "debug-frames");
    EXPECT_EQ(previews_folder(), home() / "Pictures" / "Velkor" / "previews");
    EXPECT_FALSE(fs::exists(base())) << "computing paths creates nothing";
}

// Each guard lies on top of the ones before it, so the order of the lines is the test. It goes
// down the chain: an absolute XDG_DATA_HOME, then .local/share below HOME, then the current folder
// when neither variable is left.
TEST_F(FoldersTest, BaseFolderFallbacks) {
    {
        ScopedUnset no_appdata("APPDATA");
        EXPECT_EQ(appdata_folder(), home() / ".local" / "share");
        ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "xdg").string());
        EXPECT_EQ(appdata_folder(), tmp.path() / "xdg");
        ScopedEnv relative("XDG_DATA_HOME", "relative/dir");
        EXPECT_EQ(appdata_folder(), home() / ".local" / "share") << "XDG paths must be absolute";
        ScopedUnset no_home("HOME");
        ScopedUnset no_xdg("XDG_DATA_HOME");
        EXPECT_EQ(appdata_folder(), fs::path("."));
        EXPECT_EQ(app_data_folder(), fs::path(".") / "com.velkor.pc");
    }
    // The bytes FF and FE occur in no UTF-8 text. The block above has ended, so HOME counts again
    // here.
    ScopedEnv broken("APPDATA", "/tmp/\xFF\xFE");
    EXPECT_EQ(appdata_folder(), home() / ".local" / "share") << "an APPDATA that is no UTF-8 is not used";
    // Set but empty counts as not set; taken literally it would give a relative path.
    ScopedEnv empty("APPDATA", "");
    EXPECT_EQ(appdata_folder(), home() / ".local" / "share");
}

TEST_F(FoldersTest, KnownFoldersFromUserDirs) {
    // $HOME is replaced by the home folder, an absolute path stays as it is, and \" inside the
    // value becomes a plain quote. The comment and the desktop line must not disturb the entries
    // that follow.
    write(home() / ".config" / "user-dirs.dirs",
          "# written by xdg-user-dirs-update\n"
          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
          "XDG_PICTURES_DIR=\"/srv/pics \\\"x\\\"\"\n");
    EXPECT_EQ(known_folder_path(KnownFolder::Documents), home() / "Dokumente");
    EXPECT_EQ(known_folder_path(KnownFolder::Pictures), fs::path("/srv/pics \"x\""));

    // An entry that names the home folder itself means the folder is switched off, whether or not
    // a slash ends it. Both spellings are tried, one for each folder.
    write(home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=\"$HOME\"\n");
    EXPECT_EQ(known_folder_path(KnownFolder::Documents), home() / "Documents") << "switched off: the usual folder";
    EXPECT_EQ(known_folder_path(KnownFolder::Pictures), home() / "Pictures");

    // The file under .config still holds the switched-off entry, so the answer "Docs" can only
    // come from the file in XDG_CONFIG_HOME.
    ScopedEnv config_home("XDG_CONFIG_HOME", (tmp.path() / "cfg").string());
    write(tmp.path() / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(known_folder_path(KnownFolder::Documents), home() / "Docs");
}

// APPDATA is still set, so the folders that normally lie under Documents and Pictures go below the
// application-data folder instead.
TEST_F(FoldersTest, NoKnownFoldersWithoutAHome) {
    ScopedUnset no_home("HOME");
    EXPECT_EQ(known_folder_path(KnownFolder::Documents), std::nullopt);
    EXPECT_EQ(translation_db_folder(), base() / "com.velkor.pc" / "translation-db");
    EXPECT_EQ(debug_frames_folder(), base() / "com.velkor.pc" / "debug-frames");
    EXPECT_EQ(previews_folder(), base() / "com.velkor.pc" / "previews");
    std::vector<FolderMove> moves = older_data_moves();
    // With a home each older identity gives three moves. Without one the Documents and Pictures
    // moves drop out, which leaves one for each of the two identities.
    ASSERT_EQ(moves.size(), 2u) << "only the application-data folders move";
    EXPECT_EQ(moves[0].from, base() / kOlderIdentities[0].app_identifier);
    EXPECT_EQ(moves[1].from, base() / kOlderIdentities[1].app_identifier);
}

// The order counts because the rows share their targets: the first row whose old folder exists
// takes the new name, and later rows find it occupied.
TEST_F(FoldersTest, MovesInTableOrder) {
    const fs::path docs = home() / "Documents", pics = home() / "Pictures";
    std::vector<FolderMove> want;
    for (const OlderIdentity& old : kOlderIdentities) {
        want.push_back({base() / old.app_identifier, base() / "com.velkor.pc"});
        want.push_back({docs / old.product_folder, docs / "Velkor"});
        want.push_back({pics / old.product_folder, pics / "Velkor"});
    }
    EXPECT_EQ(older_data_moves(), want);
}

// Rename and copy failures on demand.
class FaultyFs : public MigrationFs {
public:
    int rename_error = 0;          // errno for renames of an old folder (not of the partial copy)
    int status_error = 0;          // errno for the status of the new path
    int fail_copy_at = -1;         // the n-th file copy fails
    int copies = 0;
    // A set error is returned for whichever path is asked about; 0 leaves the answer to the real
    // call.
    int status(const fs::path& p) override { return status_error ? status_error : MigrationFs::status(p); }
    int rename_noreplace(const fs::path& from, const fs::path& to) override {
        // The copy is built under a name ending in ".partial" and then renamed into place. That
        // last rename has to get through, or no copy could ever finish.
        if (rename_error && from.extension() != ".partial") return rename_error;
        return MigrationFs::rename_noreplace(from, to);
    }
    Status copy_file(const fs::path& from, const fs::path& to) override {
        // Counts from 0, because the value before the increment is compared: 1 lets the first file
        // through and fails the second. The default of -1 matches no copy.
        if (copies++ == fail_copy_at) return make_error("disk full");
        return MigrationFs::copy_file(from, to);
    }
};

class MigrationTest : public FoldersTest {
protected:
    fs::path old_app(size_t row = 0) const { return base() / kOlderIdentities[row].app_identifier; }
    fs::path new_app() const { return base() / "com.velkor.pc"; }
    // Holds what a careless copy would lose: nested folders, a symbolic link and a file with a
    // narrow mode. Its three regular files also leave room for a copy to fail halfway.
    void fill_old_tree(const fs::path& root) {
        write(root / "config.json", "{\"engine\":\"deepl\"}");
        write(root / "memory" / "fa.jsonl", "line 1\nline 2\n");
        write(root / "memory" / "deep" / "ar.jsonl", "x");
        // The target is relative to the tree, so the link still resolves after the tree has moved.
        fs::create_symlink("memory/fa.jsonl", root / "latest");
        fs::permissions(root / "config.json", fs::perms(0600));
    }
    static std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }
};

TEST_F(MigrationTest, FirstOlderFolderMovesTheSecondStays) {
    fill_old_tree(old_app(0));
    write(old_app(1) / "config.json", "second");
    migrate_older_data();
    EXPECT_FALSE(fs::exists(old_app(0)));
    EXPECT_EQ(read(new_app() / "config.json"), "{\"engine\":\"deepl\"}");
    EXPECT_EQ(read(old_app(1) / "config.json"), "second") << "skipped: the new folder exists by then";
}

// The two folders come from different rows, which shows that each target is decided by itself and
// not per identity.
TEST_F(MigrationTest, ProductFoldersUnderDocumentsAndPicturesMove) {
    const fs::path docs = home() / "Documents", pics = home() / "Pictures";
    write(docs / kOlderIdentities[1].product_folder / "translation-db" / "fa.jsonl", "db");
    write(pics / kOlderIdentities[0].product_folder / "snapshots" / "a.png", "png");
    migrate_older_data();
    EXPECT_EQ(read(docs / "Velkor" / "translation-db" / "fa.jsonl"), "db");
    EXPECT_EQ(read(pics / "Velkor" / "snapshots" / "a.png"), "png");
}

// The old tree is filled once and serves all the cases, which works because none of them may move
// it.
TEST_F(MigrationTest, NothingMovesOntoSomethingThere) {
    fill_old_tree(old_app(0));
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int status_error;
    } cases[] = {
        {"an empty folder", [&] { fs::create_directories(new_app()); }, 0},
        {"a file", [&] { write(new_app(), "file"); }, 0},
        {"a dangling link", [&] { fs::create_symlink("nowhere", new_app()); }, 0},
        {"a status that cannot be read", [] {}, EACCES},
    };
    for (const Case& c : cases) {
        c.prepare();
        FaultyFs faulty;
        // A status that fails does not prove the name is free, so it has to block the move just as
        // an existing folder does.
        faulty.status_error = c.status_error;
        migrate_folders(older_data_moves(), faulty);
        EXPECT_TRUE(fs::exists(old_app(0) / "config.json")) << c.what;
        EXPECT_FALSE(fs::exists(new_app() / "config.json")) << c.what;
        std::error_code ec;
        // Frees the target for the next case. A dangling link is removed itself, and a target that
        // was never made is no error.
        fs::remove_all(new_app(), ec);
    }
}

TEST_F(MigrationTest, AnOldPathThatIsAFileIsSkipped) {
    write(old_app(0), "not a folder");
    migrate_older_data();
    EXPECT_FALSE(fs::exists(new_app()));
}

TEST_F(MigrationTest, AcrossFileSystemsTheTreeIsCopiedWithLinksAsLinks) {
    fill_old_tree(old_app(0));
    FaultyFs faulty;
    // EXDEV is what rename reports between two file systems. It forces the copying path although
    // everything here lies on one.
    faulty.rename_error = EXDEV;
    migrate_folders(older_data_moves(), faulty);
    EXPECT_EQ(read(new_app() / "config.json"), "{\"engine\":\"deepl\"}");
    EXPECT_EQ(read(new_app() / "memory" / "fa.jsonl"), "line 1\nline 2\n");
    EXPECT_EQ(read(new_app() / "memory" / "deep" / "ar.jsonl"), "x");
    ASSERT_TRUE(fs::is_symlink(new_app() / "latest"));
    EXPECT_EQ(fs::read_symlink(new_app() / "latest"), fs::path("memory/fa.jsonl"));
    EXPECT_EQ(fs::status(new_app() / "config.json").permissions() & fs::perms::all, fs::perms(0600));
    // fill_old_tree() sets no mode on its folders; the copied ones are expected to be open to the
    // owner only.
    EXPECT_EQ(fs::status(new_app() / "memory").permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_TRUE(fs::exists(old_app(0) / "config.json")) << "the old folder stays after a copy";
    EXPECT_FALSE(fs::exists(base() / "com.velkor.pc.partial"));
}

TEST_F(MigrationTest, AFailedCopyLeavesNothingAndIsTriedAgain) {
    fill_old_tree(old_app(0));
    FaultyFs faulty;
    faulty.rename_error = EXDEV;
    // The first file is copied and the second fails, so there is a half-made copy to clean up.
    faulty.fail_copy_at = 1;
    StderrCapture err;
    migrate_folders(older_data_moves(), faulty);
    EXPECT_EQ(err.text(), "could not copy " + old_app(0).string() + " to " + new_app().string() + ": disk full\n");
    EXPECT_FALSE(fs::exists(new_app()));
    EXPECT_FALSE(fs::exists(base() / "com.velkor.pc.partial"));

    // A new object stands for the next start: its count begins at 0 and no copy fails, while the
    // old tree is still there to be read.
    FaultyFs next_start;
    next_start.rename_error = EXDEV;
    migrate_folders(older_data_moves(), next_start);
    EXPECT_EQ(read(new_app() / "memory" / "deep" / "ar.jsonl"), "x");
}

TEST_F(MigrationTest, ALeftoverPartialCopyIsCleared) {
    fill_old_tree(old_app(0));
    // If the copy went on in this folder, the stale file would be renamed into place together with
    // the good ones.
    write(base() / "com.velkor.pc.partial" / "stale.txt", "from an interrupted start");
    FaultyFs faulty;
    faulty.rename_error = EXDEV;
    migrate_folders(older_data_moves(), faulty);
    EXPECT_TRUE(fs::exists(new_app() / "config.json"));
    EXPECT_FALSE(fs::exists(new_app() / "stale.txt"));
    EXPECT_FALSE(fs::exists(base() / "com.velkor.pc.partial"));
}

TEST_F(MigrationTest, WithoutAppdataTheXdgBaseIsUsed) {
    ScopedUnset no_appdata("APPDATA");
    const fs::path share = home() / ".local" / "share";
    write(share / kOlderIdentities[0].app_identifier / "tvs.json", "[]");
    migrate_older_data();
    EXPECT_EQ(read(share / "com.velkor.pc" / "tvs.json"), "[]");
}

}  // namespace
}  // namespace quorin
