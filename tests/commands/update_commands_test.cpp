// The update commands against the fake service: a manifest on the download
// host, files signed with the test's own key, and the program's file a copy
// of a small system program in the temp folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "app/commands/update_commands.h"
#include "core/updater/updater.h"
#include "core/velkor/account_files.h"
#include "tests/commands/velkor_command_fixture.h"
#include "tests/support/test_signer.h"

namespace quorin {
namespace {

using test::FakeReply;
using test::FakeShell;

// Runs the program through the shell and gives its exit code, or -1 when it did not end by itself.
// The quotes keep a path with spaces in one piece; a path that holds a single quote would break
// the command.
int run(const fs::path& program) {
    const int status = std::system(("'" + program.string() + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stands in for a full update: the fake web service offers the files, the signer's key is the one
// the program checks against, and the program to be replaced is a copy in the temp folder. That
// copy starts as /bin/true and is updated to /bin/false, so its exit code, 0 or 1, tells which of
// the two is in place.
struct UpdateCommands : test::VelkorCommandFixture {
    test::TestSigner signer;
    fs::path exe = tmp.path() / "bin" / "quorin-app";
    // Shared with the restart function, which holds its own pointer, so the counter lives as long
    // as either of them.
    std::shared_ptr<std::atomic<int>> restarts = std::make_shared<std::atomic<int>>(0);
    std::string new_program;  // /bin/false: the swapped file exits 1

    void SetUp() override {
        VelkorCommandFixture::SetUp();
        fs::create_directories(exe.parent_path());
        fs::copy_file("/bin/true", exe);
        new_program = read_file("/bin/false").value();
        change_layers([&](PlatformLayers& l) {
            // Only signatures made by this test's signer verify, so each test decides which
            // downloads are accepted.
            l.update_key = signer.public_key();
            l.own_program = [exe = exe]() -> Result<fs::path> { return exe; };
            // The real restart replaces the process; this one says it was asked.
            l.restart_program = [n = restarts]() -> Status {
                // Counted before the error is returned. A restart that works never comes back, so
                // the command under test has to report a failure, and the tests expect "restart
                // asked" in its text.
                ++*n;
                return make_error("restart asked");
            };
        });
    }

    // The signature covers the system, the version and the bytes together. Changing one of them
    // breaks it, which is how the tests below make a bad update.
    std::string sig_for(const std::string& version, const std::string& bytes) const {
        return signer.sign(update_signed_message(update_system_text(), version, bytes));
    }
    // Sets up both answers a check needs, the file and the manifest that points to it. An empty
    // sig means a correct one is made here; a test passes its own to serve a file that does not
    // verify.
    void serve_manifest(const std::string& version, const std::string& bytes, std::string sig = "") {
        velkor.webapp().on("GET", "/files/" + version, FakeReply::text(200, bytes));
        Json m = {{"version", version}, {"url", velkor.webapp().url() + "/files/" + version},
                  {"sig", sig.empty() ? sig_for(version, bytes) : sig}};
        velkor.webapp().on("GET", "/velkor/dl/pc.json", FakeReply::json(200, m.dump()));
    }
    // The same offer as a record, for tests that set the pending update without a check. It signs
    // new_program but serves nothing: the file must be put on the web service separately before
    // anything can download it.
    UpdateInfo offered(const std::string& version) const {
        UpdateInfo u;
        u.version = version;
        u.url = velkor.webapp().url() + "/files/" + version;
        u.sig = sig_for(version, new_program);
        return u;
    }
    static UpdateInfo bundle(const std::string& page) {
        UpdateInfo u;
        u.page = page;
        u.app_bundle = true;
        return u;
    }
    // Needed where a test calls the updater directly: it gives the same key as the layers do, so
    // the command later accepts the file.
    UpdateSite site() const {
        UpdateSite s = update_site(velkor.endpoints());
        s.public_key = signer.public_key();
        return s;
    }
    // The payloads of the update event sent to the main window, in the order of delivery.
    std::vector<std::string> update_events() const {
        std::vector<std::string> out;
        for (const auto& d : shell->delivered_to("main"))
            if (d.name == "velkor-update") out.push_back(d.payload_text);
        return out;
    }
    // Host and port without the scheme, the form in which the failure sentence names the server.
    std::string host() const { return velkor.webapp().url().substr(std::string("http://").size()); }
};

TEST_F(UpdateCommands, CheckAnswersLatestReadyOrDownloadsTheNewVersion) {
    // Nothing offered, nothing ready: up to date, no event.
    EXPECT_EQ(call("velkor_update_check").text, R"({"latest":true,"version":"1.3.9"})");
    EXPECT_EQ(update_events(), std::vector<std::string>{});
    EXPECT_EQ(call("velkor_update_status").text, R"({"version":"","ready":false,"auto":true})");

    // Offered: downloaded, verified, announced and ready.
    const std::string bytes = new_program;
    serve_manifest("1.4.0", bytes);
    EXPECT_EQ(call("velkor_update_check").text, R"({"version":"1.4.0","ready":true})");
    EXPECT_EQ(update_events(), std::vector<std::string>{R"({"version":"1.4.0","ready":true})"});
    EXPECT_EQ(state->update->copy().value().version, "1.4.0") << "kept as the pending update";
    EXPECT_EQ(call("velkor_update_status").text, R"({"version":"1.4.0","ready":true,"auto":true})");
    const std::string size = std::to_string(bytes.size());
    // After the download both counters stand at the full file size and busy is false again.
    EXPECT_EQ(call("velkor_update_progress").text,
              R"({"busy":false,"version":"1.4.0","got":)" + size + R"(,"total":)" + size + "}");

    // Asked again: the file is there, nothing is fetched twice.
    const size_t requests = velkor.webapp().request_count();
    EXPECT_EQ(call("velkor_update_check").text, R"({"version":"1.4.0","ready":true})");
    EXPECT_EQ(velkor.webapp().request_count(), requests + 1) << "only the manifest";

    // The manifest offers nothing any more, but the download is still ready.
    velkor.webapp().on("GET", "/velkor/dl/pc.json", FakeReply::text(404, "none"));
    EXPECT_EQ(call("velkor_update_check").text, R"({"version":"1.4.0","ready":true})");
    // One event for each of the three checks that ended in a ready file, also when nothing new was
    // fetched.
    EXPECT_EQ(update_events().size(), 3u);

    // Thrown away: back to the pending version only.
    EXPECT_EQ(call("velkor_update_forget").text, "null");
    EXPECT_EQ(call("velkor_update_status").text, R"({"version":"1.4.0","ready":false,"auto":true})");
    EXPECT_EQ(call("velkor_update_check").text, R"({"latest":true,"version":"1.3.9"})");
}

TEST_F(UpdateCommands, CheckFailuresAreTheTwoFixedSentences) {
    // Both addresses are made to refuse, so the manifest can't come from either; the working ones
    // must be restored before the second half.
    Endpoints down = velkor.endpoints();
    down.set("velkor_download", test::refusing_url());
    down.set("velkor_webapp", test::refusing_url());
    set_endpoints_for_tests(down);
    EXPECT_EQ(call("velkor_update_check").text, kUpdateServerUnreachableText);
    set_endpoints_for_tests(velkor.endpoints());

    // The signature is made for the file plus one byte. The download itself succeeds, and it is
    // the check afterwards that fails.
    serve_manifest("1.4.0", new_program, sig_for("1.4.0", new_program + "x"));
    EXPECT_EQ(call("velkor_update_check").text,
              std::string(kUpdateDownloadFailedStart) + host() + std::string(kUpdateDownloadFailedEnd));
    EXPECT_EQ(state->update->copy().value().version, "1.4.0") << "the pending update stays set";
    EXPECT_EQ(update_events(), std::vector<std::string>{});
    // A file that did not verify must not stay under the name that a later install would look for.
    EXPECT_FALSE(fs::exists(update_folder(app_data_folder()) / "velkor-pc-1.4.0.exe"));
    EXPECT_EQ(call("velkor_update_check", {}, "ov-a").text, "not allowed in this window");
}

TEST_F(UpdateCommands, InstallTakesTheReadyFileThenThePendingUpdateThenRestarts) {
    EXPECT_EQ(call("velkor_update_install").text, "no update");
    EXPECT_EQ(call("install_update").text, "no update available");

    // A file downloaded in an earlier run, no pending update in this one.
    velkor.webapp().on("GET", "/files/1.4.0", FakeReply::text(200, new_program));
    // Downloads through the updater itself, past the commands, so the file lies ready on the disk
    // while state->update is still empty.
    ASSERT_TRUE(download_pending_update(offered("1.4.0"), app_data_folder(), site()));
    ASSERT_FALSE(state->update->copy());
    FakeShell::Answer a = call("velkor_update_install");
    EXPECT_EQ(a.text, "the update is installed, but the program could not start again: restart asked");
    EXPECT_EQ(restarts->load(), 1);
    EXPECT_EQ(run(exe), 1) << "the new program is in place";
    // The swap keeps the replaced program beside the new one, with .old added to its name.
    EXPECT_EQ(read_file(exe.string() + ".old").value(), read_file("/bin/true").value());
    // The install uses up the ready file, so a second install does not find it again.
    EXPECT_FALSE(fs::exists(update_folder(app_data_folder()) / "velkor-pc-1.4.0.exe"));

    // Only a pending update: downloaded, verified and swapped at once.
    ASSERT_TRUE(replace_running_exe(exe, read_file("/bin/true").value()));
    // Needed here for the file behind the offer; the pending update is set by hand in the next
    // line.
    serve_manifest("1.5.0", new_program);
    state->update->with([&](std::optional<UpdateInfo>& u) { u = offered("1.5.0"); });
    a = call("velkor_update_install");
    EXPECT_EQ(restarts->load(), 2) << a.text;
    EXPECT_EQ(run(exe), 1);

    // A pending update whose download does not verify: the old program stays, no restart.
    ASSERT_TRUE(replace_running_exe(exe, read_file("/bin/true").value()));
    // The version stays 1.5.0 and the served bytes are right, but the signature was made for
    // 1.5.1, so only the version breaks it. The arrow relies on the pending update still being set
    // after the install above.
    state->update->with([&](std::optional<UpdateInfo>& u) { u->sig = sig_for("1.5.1", new_program); });
    // Both commands must refuse in the same words, and after each the program still exits with 0,
    // the old one.
    for (const char* name : {"velkor_update_install", "install_update"}) {
        EXPECT_EQ(call(name).text, std::string(kUpdateRefusedText) + ": the signature does not match") << name;
        EXPECT_EQ(run(exe), 0) << name;
    }
    EXPECT_EQ(restarts->load(), 2);
}

TEST_F(UpdateCommands, ABundlePageOpensOnlyWhenItIsAnHttpsAddress) {
    std::vector<std::string> opened;
    // The function holds a reference to the local list, so it may only be called while this test
    // runs.
    change_layers([&](PlatformLayers& l) {
        l.open_in_browser = [&](std::string_view address) -> Status {
            opened.emplace_back(address);
            return {};
        };
    });
    for (const char* page : {"http://app.example/", "file:///etc/passwd", "https://", "https:///x", "-https://a/"}) {
        state->update->with([&](std::optional<UpdateInfo>& u) { u = bundle(page); });
        FakeShell::Answer a = call("install_update");
        EXPECT_FALSE(a.ok) << page;
        EXPECT_EQ(a.text, std::string("could not open ") + page + ": not an https address");
    }
    EXPECT_EQ(opened, std::vector<std::string>{});
    state->update->with([&](std::optional<UpdateInfo>& u) { u = bundle("https://app.example/"); });
    EXPECT_EQ(call("install_update").text, "null");
    EXPECT_EQ(opened, std::vector<std::string>{"https://app.example/"});
}

TEST_F(UpdateCommands, TheAutomaticSwitchIsKeptAndDownloadsWhatIsPending) {
    EXPECT_EQ(call("velkor_set_auto", {{"on", false}}).text, "null");
    // Read back from the data folder, so the switch is known to be saved and not only kept in
    // memory.
    EXPECT_FALSE(load_prefs(app_data_folder()).auto_update);
    EXPECT_EQ(call("velkor_update_status").text, R"({"version":"","ready":false,"auto":false})");
    EXPECT_EQ(call("velkor_set_auto", {{"on", true}}).text, "null") << "nothing pending: nothing starts";
    EXPECT_EQ(velkor.webapp().request_count(), 0u);

    // Serves the file that the offer in the next line points to; without it the download would
    // fail and no event would come.
    serve_manifest("1.4.0", new_program);
    state->update->with([&](std::optional<UpdateInfo>& u) { u = offered("1.4.0"); });
    EXPECT_EQ(call("velkor_set_auto", {{"on", true}}).text, "null");
    // The command answers null without waiting for the download, which runs on in the background.
    // The shell is pumped until the event arrives, for 30 seconds at most, and only then can the
    // status say ready.
    ASSERT_TRUE(shell->pump_until([&] { return !update_events().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(update_events(), std::vector<std::string>{R"({"version":"1.4.0","ready":true})"});
    EXPECT_EQ(call("velkor_update_status").text, R"({"version":"1.4.0","ready":true,"auto":true})");
}

}  // namespace
}  // namespace quorin
