// Opening an address: xdg-open gets it as one argument, its failure is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "core/base/files.h"
#include "platform/desktop/open_folder.h"
#include "platform/desktop/open_in_browser.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// A stand-in xdg-open first on PATH that writes its arguments, one per line, and exits with `code`.
struct FakeOpener {
    // Declared first because members are built in order and args takes its value from dir.path().
    TempDir dir;
    std::filesystem::path args = dir.path() / "args";
    std::optional<ScopedEnv> path;

    // `before` is shell text pasted ahead of the argument loop, so it must end with its own
    // newline or semicolon.
    explicit FakeOpener(int code, const std::string& before = "") {
        const auto script = dir.path() / "xdg-open";
        EXPECT_TRUE(write_file_atomically(script, "#!/bin/sh\n" + before + "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                      args.string() + "'; done\nexit " + std::to_string(code) + "\n"));
        ::chmod(script.c_str(), 0700);
        path.emplace("PATH", dir.path().string() + ":/usr/bin:/bin");
    }
    // A missing file reads as "", so an empty result means that no argument was ever written.
    std::string seen() const { return read_file(args).value_or(""); }
};

TEST(OpenInBrowser, TheAddressIsOneArgument) {
    FakeOpener opener(0);
    // Passed through a shell, this would break at & and ; and run touch, leaving pwned in the
    // working directory.
    const std::string address = "https://velkor.app/?a=1&b=$(touch pwned);x `id` \"q\"";
    ASSERT_TRUE(open_in_browser(address));
    EXPECT_EQ(opener.seen(), address + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(OpenInBrowser, FailuresSayWhichAddress) {
    {
        FakeOpener opener(3);
        Status s = open_in_browser("https://velkor.app");
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), "could not open https://velkor.app");
    }
    {
        // With nothing on PATH the opener cannot even start, a different failure from the exit
        // status 3 above.
        TempDir empty;
        ScopedEnv path("PATH", empty.path().string());
        EXPECT_FALSE(open_in_browser("https://velkor.app"));
    }
    // This opener would succeed, so a false result can only come from the check on the address
    // itself.
    FakeOpener opener(0);
    for (const char* address : {"", "--version", "-x"}) EXPECT_FALSE(open_in_browser(address)) << address;
    EXPECT_EQ(opener.seen(), "") << "refused before xdg-open ran";
}

TEST(OpenInBrowser, AHandlerStillRunningCountsAsOpened) {
    // The script would fail after two seconds, but the 100 ms limit runs out first.
    FakeOpener opener(1, "sleep 2; exit 1\n");
    EXPECT_TRUE(open_in_browser("https://velkor.app", 100ms));
}

// Folders go the same way, without waiting for the file manager's verdict.
TEST(OpenFolder, OneArgumentNotWaitedFor) {
    {
        FakeOpener opener(1, "sleep 1; ");
        const std::filesystem::path folder = opener.dir.path() / "snap shots $(id)";
        ASSERT_TRUE(open_in_explorer(folder)) << "its later exit status 1 is not waited for";
        // The script sleeps one second before it writes, and the call has already returned, so
        // poll for up to five seconds.
        for (int i = 0; i < 100 && opener.seen().empty(); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(opener.seen(), folder.string() + "\n");
    }
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    Status s = open_in_explorer("/tmp/x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "could not open /tmp/x");
}

}  // namespace
}  // namespace quorin
