/*
 * Checks that a file is replaced completely or not at all, and that leftovers of interrupted
 * writes are cleaned up. A write creates the folders, fills and syncs a temporary file beside the
 * target, closes it and renames it over the target. FailingOps stands between that sequence and
 * the real file system, records the steps and can make a chosen one fail. Most tests then look at
 * both the target's content and the folder listing, since a stray temporary file is a failure too.
 * Temporary names carry the process id and a counter, which the cleanup uses to tell dead writes
 * from live ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "core/base/files.h"
#include "core/base/file_group.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::TempDir;

// Lists one level only, and sorts because directory iteration has no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Wraps the real operations and fails the chosen one.
class FailingOps : public FileOps {
public:
    // Compared with the step names in the methods below; an empty string fails none of them.
    // remove and sync_dir ignore it and go straight to the real operation.
    std::string fail;          // which step fails
    size_t write_chunk = 0;    // >0: each write takes at most this much
    bool zero_write = false;   // write accepts nothing
    std::vector<std::string> calls;

    Status create_dirs(const fs::path& d) override {
        // Each step is recorded before it can fail, so calls also shows the attempt that failed.
        calls.push_back("create_dirs");
        if (fail == "create_dirs") return make_error("no folder");
        return real_file_ops().create_dirs(d);
    }
    Result<int> open_for_write(const fs::path& p) override {
        calls.push_back("open");
        if (fail == "open") return make_error("no create");
        return real_file_ops().open_for_write(p);
    }
    Result<size_t> write(int fd, const char* data, size_t n) override {
        calls.push_back("write");
        if (fail == "write") return make_error("disk full");
        // Reports success with no bytes taken, which a careless write loop would repeat for ever.
        if (zero_write) return size_t{0};
        return real_file_ops().write(fd, data, write_chunk ? std::min(n, write_chunk) : n);
    }
    Status sync(int fd) override {
        calls.push_back("sync");
        if (fail == "sync") return make_error("device gone");
        return real_file_ops().sync(fd);
    }
    Status close(int fd) override {
        calls.push_back("close");
        // The real descriptor is closed even when a failure is to be reported, so the simulated
        // error leaks nothing.
        Status s = real_file_ops().close(fd);
        if (fail == "close") return make_error("close failed");
        return s;
    }
    Status rename(const fs::path& a, const fs::path& b) override {
        calls.push_back("rename");
        if (fail == "rename") return make_error("target locked");
        return real_file_ops().rename(a, b);
    }
    Status remove(const fs::path& p) override {
        calls.push_back("remove");
        return real_file_ops().remove(p);
    }
    Status sync_dir(const fs::path& d) override {
        calls.push_back("sync_dir");
        return real_file_ops().sync_dir(d);
    }
};

TEST(AtomicWrite, CreatesFoldersAndLeavesNoTemporaryFile) {
    TempDir t;
    fs::path target = t.path() / "a" / "b" / "config.json";
    ASSERT_TRUE(write_file_atomically(target, "{}"));
    EXPECT_EQ(*read_file(target), "{}");
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"config.json"});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The file is readable and writable by its owner alone, and the folder created for it is
    // likewise closed to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((t.path() / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicWrite, CounterAndTemporaryNames) {
    TempDir t;
    // Record the temporary names the next two calls use, for different targets.
    struct Spy : FailingOps {
        std::vector<std::string> tmp;
        // Notes the name and then goes through the base class, so recording and failure settings
        // keep working.
        Result<int> open_for_write(const fs::path& p) override {
            tmp.push_back(p.filename().string());
            return FailingOps::open_for_write(p);
        }
    } spy;
    // Reads the number the next write will use. The counter is shared between targets: the first
    // file gets n and the second n + 1.
    uint64_t n = atomic_write_counter();
    ASSERT_TRUE(write_file_atomically(t.path() / "config.json", "1", spy));
    ASSERT_TRUE(write_file_atomically(t.path() / "tvs.json", "2", spy));
    std::string pid = std::to_string(::getpid());
    ASSERT_EQ(spy.tmp.size(), 2u);
    EXPECT_EQ(spy.tmp[0], "config.json." + pid + "-" + std::to_string(n) + ".tmp");
    EXPECT_EQ(spy.tmp[1], "tvs.json." + pid + "-" + std::to_string(n + 1) + ".tmp");
}

TEST(AtomicWrite, EmptyContentAndReplace) {
    TempDir t;
    fs::path target = t.path() / "f";
    ASSERT_TRUE(write_file_atomically(target, "old content"));
    // Empty content is a valid write: it must cut the old text to nothing, not be skipped.
    ASSERT_TRUE(write_file_atomically(target, ""));
    EXPECT_EQ(*read_file(target), "");
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, PartialWritesContinue) {
    TempDir t;
    FailingOps ops;
    ops.write_chunk = 3;
    ASSERT_TRUE(write_file_atomically(t.path() / "f", "0123456789", ops));
    EXPECT_EQ(*read_file(t.path() / "f"), "0123456789");
    // Ten bytes at no more than three per call take four writes: 3 + 3 + 3 + 1.
    EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "write"), 4);
}

TEST(AtomicWrite, FailuresLeaveTargetAndNoTemporaryFile) {
    struct Case {
        const char* fail;
        bool zero_write;
        const char* error;
    } cases[] = {
        {"open", false, "no create"},
        {"write", false, "disk full"},
        {"", true, "failed to write whole buffer"},
        {"sync", false, "device gone"},
        {"close", false, "close failed"},
        {"rename", false, "target locked"},
    };
    // Each case starts from an existing target, so a failure must leave "old" in place. The failed
    // open is held to the same checks, including the call to remove, although the real file was
    // never created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir t;
        fs::path target = t.path() / "config.json";
        ASSERT_TRUE(write_file_atomically(target, "old"));
        FailingOps ops;
        ops.fail = c.fail;
        ops.zero_write = c.zero_write;
        Status s = write_file_atomically(target, "new content", ops);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), c.error);
        EXPECT_EQ(*read_file(target), "old");
        EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"config.json"});
        // The temporary file is removed on every failure after it was created.
        EXPECT_NE(std::find(ops.calls.begin(), ops.calls.end(), "remove"), ops.calls.end());
    }
}

TEST(AtomicWrite, FolderFailureWritesNothing) {
    TempDir t;
    FailingOps ops;
    ops.fail = "create_dirs";
    Status s = write_file_atomically(t.path() / "x" / "f", "data", ops);
    ASSERT_FALSE(s);
    // The exact list shows that the write stops at once: no open, and no remove because there is
    // nothing to clean up.
    EXPECT_EQ(ops.calls, std::vector<std::string>{"create_dirs"});
    EXPECT_FALSE(fs::exists(t.path() / "x"));
}

TEST(AtomicWrite, TargetThatIsAFolderIsUnchanged) {
    TempDir t;
    fs::path target = t.path() / "config.json";
    // A file cannot be renamed over a directory, so the write gets as far as the rename and must
    // then remove its temporary file.
    fs::create_directories(target / "inner");
    Status s = write_file_atomically(target, "data");
    ASSERT_FALSE(s);
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"config.json"});
}

TEST(AtomicWrite, SeveralFilesAreRenamedOnlyWhenAllWereWritten) {
    TempDir t;
    const fs::path script = t.path() / "a.js", sig = t.path() / "a.js.sig";
    const std::array<FileWrite, 2> first = {FileWrite{script, "old"}, FileWrite{sig, "old sig"}};
    ASSERT_TRUE(write_files_atomically(first));
    // The second file cannot be written (its folder is a file): the first keeps its old bytes.
    const fs::path blocked = t.path() / "a.js" / "sig";
    const std::array<FileWrite, 2> second = {FileWrite{script, "new"}, FileWrite{blocked, "new sig"}};
    // The first entry could be written by itself. It must still not be renamed, because the second
    // fails before the renames begin.
    EXPECT_FALSE(write_files_atomically(second));
    EXPECT_EQ(*read_file(script), "old");
    EXPECT_EQ(*read_file(sig), "old sig");
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"a.js", "a.js.sig"}));
}

TEST(AtomicWrite, OpenReaderKeepsOldVersionWhileTargetIsReplaced) {
    TempDir t;
    fs::path target = t.path() / "f";
    ASSERT_TRUE(write_file_atomically(target, "old"));
    // The open stream refers to the old file itself and not to its name. The rename gives the name
    // to a new file, so the reader still sees the old bytes; writing in place would change them
    // under it.
    std::ifstream reader(target);
    ASSERT_TRUE(write_file_atomically(target, "new"));
    std::string seen;
    reader >> seen;
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(*read_file(target), "new");
}

TEST(AtomicWrite, ConcurrentWritersLeaveOneCompleteVersion) {
    TempDir t;
    fs::path target = t.path() / "f";
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes 10000 copies of its own letter, so a mix of two writers would
            // show up as differing letters and a partial write as a wrong size.
            std::string body(10000, static_cast<char>('a' + i));
            for (int k = 0; k < 20; ++k) ASSERT_TRUE(write_file_atomically(target, body));
        });
    for (auto& th : threads) th.join();
    std::string got = *read_file(target);
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_EQ(std::count(got.begin(), got.end(), got[0]), 10000);
    // The 160 writes to one target must not share or leave behind temporary files.
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"f"});
}

TEST(ReadFile, Errors) {
    TempDir t;
    auto missing = read_file(t.path() / "nope");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos);
    // Reading a folder must be an error, not empty content.
    auto dir = read_file(t.path());
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().find("directory"), std::string::npos);
}

// The temp files a killed process left go at the next start; those of running
// processes (another instance, this one's own writes in flight) and every other
// name stay.
TEST(StaleTempFiles, OnlyThoseOfEndedProcessesGo) {
    TempDir t;
    // Moves the counter on by at least one, so that next - 1 below is a number this process has
    // used and cannot wrap below zero.
    ASSERT_TRUE(write_file_atomically(t.path() / "warm-up", "x"));
    // Separates this run's files from those of an earlier process with the same pid. If next is 7,
    // number 6 may belong to a write in progress, while 10 has not been handed out yet and must be
    // older.
    const uint64_t next = atomic_write_counter();
    const pid_t dead = fork();
    // _exit leaves the child without running exit handlers or flushing the output buffers copied
    // from the test process.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is waited for, an ended child still occupies its pid and could look like a running
    // process.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string self = std::to_string(getpid()), parent = std::to_string(getppid());
    const std::string gone = std::to_string(dead);

    // Holds one of the stale files, which shows that the cleanup descends into subfolders.
    fs::create_directories(t.path() / "translation-db");
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"config.json." + gone + "-0.tmp", true},
        {"translation-db/memory-fa.dat." + gone + "-12.tmp", true},
        {"config.json." + self + "-" + std::to_string(next + 3) + ".tmp", true},  // an earlier run with this pid
        {"config.json." + self + "-" + std::to_string(next - 1) + ".tmp", false},  // this run's, maybe in flight
        {"config.json." + parent + "-0.tmp", false},                              // a running process
        {"config.json.tmp", false},
        {"notes." + gone + ".tmp", false},
        {"config.json." + gone + "-x.tmp", false},
        {"config.json." + gone + "-0.tmp.bak", false},
        {"config.json", false},
    };
    for (const Case& c : cases) std::ofstream(t.path() / c.name) << "{\"secret\": 1}";
    // A link named like a stale file is not ours to follow or remove.
    fs::create_symlink(t.path() / "config.json", t.path() / ("link." + gone + "-1.tmp"));

    fs::create_directories(t.path() / "webview");
    // The name fits the stale pattern and the pid is dead, so only the skip list passed below
    // protects it.
    std::ofstream(t.path() / "webview" / ("cookies." + gone + "-0.tmp")) << "theirs";

    // The three are the cases marked true. The link and the file in the skipped folder do not
    // count.
    EXPECT_EQ(remove_stale_atomic_write_files(t.path(), {"webview"}), 3u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(t.path() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(t.path() / "webview" / ("cookies." + gone + "-0.tmp"))) << "a skipped folder";
    EXPECT_TRUE(fs::is_symlink(t.path() / ("link." + gone + "-1.tmp")));
    // A missing folder is not an error; there is simply nothing to remove.
    EXPECT_EQ(remove_stale_atomic_write_files(t.path() / "missing"), 0u);
}

}  // namespace
}  // namespace quorin
