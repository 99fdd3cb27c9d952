// The swap of the running program's file, on copies of two small system
// programs in a temp folder: "true" stands for the running version, "false"
// for the new one, so running the file after the swap says which one is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/updater/update_fixture.h"

namespace quorin::test {
namespace {

// Returns the exit code, 0 for "true" and 1 for "false", or -1 when the program did not exit
// normally. The quotes keep a path with spaces in one piece for the shell.
int run(const fs::path& program) {
    const int status = std::system(("'" + program.string() + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SwapTest : public UpdateFixture {
protected:
    fs::path exe = tmp.path() / "bin" / "quorin-app";
    std::string old_bytes, new_bytes;

    void SetUp() override {
        fs::create_directories(exe.parent_path());
        fs::copy_file("/bin/true", exe);
        // Mode 0750 rather than the common 0755, so the later mode check can tell whether the old
        // file's mode was carried over.
        fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        old_bytes = read_file(exe).value();
        new_bytes = read_file("/bin/false").value();
        // Where both programs are one multi-call binary, nothing could tell the versions apart. A
        // failed ASSERT in SetUp keeps the test body from running.
        ASSERT_NE(old_bytes, new_bytes);
        ASSERT_EQ(run(exe), 0);
    }
};

TEST_F(SwapTest, TheNewFileRunsInPlaceAndTheOldOneWaitsBesideIt) {
    ASSERT_TRUE(replace_running_exe(exe, new_bytes));
    EXPECT_EQ(run(exe), 1) << "the new version is in place and runs";
    EXPECT_EQ(fs::status(exe).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec) << "the old file's mode";
    EXPECT_EQ(read_file(old_exe_path(exe)).value(), old_bytes);
    EXPECT_EQ(old_exe_path(exe).filename(), "quorin-app.old");
    EXPECT_FALSE(fs::exists(new_exe_path(exe)));

    // Plays a swap that stopped while the new file was being written. The cleanup has to remove
    // this and the .old file and leave the program itself alone.
    ASSERT_TRUE(write_file_atomically(new_exe_path(exe), "half"));
    remove_update_leftovers(exe);
    EXPECT_FALSE(fs::exists(old_exe_path(exe)));
    EXPECT_FALSE(fs::exists(new_exe_path(exe)));
    EXPECT_EQ(run(exe), 1);
}

TEST_F(SwapTest, EachFailedStepSaysWhichAndTheOldProgramStillRuns) {
    struct Case {
        const char* name;
        bool fail_aside, fail_in_place, block_new_file;
        std::string want;
        bool new_file_stays;
    };
    const Case cases[] = {
        {"writing the new file", false, false, true, "write the new version: ", false},
        {"moving the old one aside", true, false, false, "move the old version aside: ", true},
        {"putting the new one in place", false, true, false, "put the new version in place: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // The case before may have left a file or a folder here; remove_all takes either, and a
        // missing path is fine.
        fs::remove_all(new_exe_path(exe), ignored);
        // A folder that is not empty can be neither overwritten nor replaced by a rename, so the
        // very first step fails.
        if (c.block_new_file) fs::create_directories(new_exe_path(exe) / "x");
        FileRename rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
            // The step is known by its paths: moving aside starts from exe, putting in place ends
            // at exe. The second test also refuses a move back made through this hook, and yet the
            // old bytes must be found at exe afterwards.
            if ((c.fail_aside && from == exe) || (c.fail_in_place && to == exe))
                ec = std::make_error_code(std::errc::permission_denied);
            else
                fs::rename(from, to, ec);
        };
        Status s = replace_running_exe(exe, new_bytes, rename);
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().starts_with(c.want)) << s.error();
        EXPECT_EQ(read_file(exe).value(), old_bytes) << "the old program is under its own name";
        EXPECT_EQ(run(exe), 0);
        // In the blocked case the path exists anyway, as the test's own folder, so it says nothing
        // about the new file.
        if (!c.block_new_file) {
            EXPECT_EQ(fs::exists(new_exe_path(exe)), c.new_file_stays);
        }
    }
}

TEST_F(SwapTest, AReadyFileIsCheckedAgainBeforeItIsSwappedIn) {
    // Stores the bytes with a signature made for exactly these bytes and this version.
    put_ready("1.5.0", new_bytes);
    std::optional<ReadyUpdate> ready = find_ready_update(tmp.path(), site());
    ASSERT_TRUE(ready);

    // Changed after it was found ready: refused, nothing swapped.
    ASSERT_TRUE(write_file_atomically(ready->path, new_bytes + "tail"));
    // The stored signature still belongs to the bytes without the tail, so the check made at
    // install time must fail although the earlier one passed.
    Result<fs::path> refused = install_update_file(ready->path, exe, site());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string(kUpdateRefusedText) + ": the signature does not match");
    EXPECT_EQ(run(exe), 0);

    // The same version gives the same file name, so ready->path is valid again without another
    // search.
    put_ready("1.5.0", new_bytes);
    Result<fs::path> installed = install_update_file(ready->path, exe, site());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, exe);
    EXPECT_EQ(run(exe), 1);
    EXPECT_EQ(update_files(), std::vector<std::string>{}) << "the installed file is gone";

    // The install above used up the file, so a second one already fails at reading and never gets
    // to the signature.
    Result<fs::path> missing = install_update_file(ready->path, exe, site());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("read the downloaded version: ")) << missing.error();
}

TEST_F(SwapTest, InstallingAtOnceDownloadsVerifiesAndSwaps) {
    UpdateInfo u = offer("1.5.0", new_bytes);
    Result<fs::path> installed = install_update_now(u, exe, site());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(run(exe), 1);
    EXPECT_EQ(update_files(), std::vector<std::string>{}) << "nothing kept in the update folder";

    // Puts the old program back first; otherwise exit code 0 at the end could not show that
    // nothing was swapped.
    ASSERT_TRUE(replace_running_exe(exe, old_bytes));
    // The bytes are right but the signature was made for 1.5.1 while the offer says 1.5.0: the
    // version is part of what is signed.
    u.sig = sig_for("1.5.1", new_bytes);
    Result<fs::path> refused = install_update_now(u, exe, site());
    ASSERT_FALSE(refused);
    EXPECT_EQ(run(exe), 0) << "a refused download swaps nothing";
}

}  // namespace
}  // namespace quorin::test
