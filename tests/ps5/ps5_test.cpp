// Remote play end to end against stand-ins: the paired-console file, the
// console search against a loopback responder, the client's signed download
// from a loopback server, and pairing and stream start driven through a
// scripted client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/capture/screen_capture.h"
#include "app/commands/settings_commands.h"
#include "app/ps5/client_process.h"
#include "app/ps5/client_window.h"
#include "app/ps5/ps5_console.h"
#include "app/ps5/ps5_discovery.h"
#include "app/ps5/ps5_pairing.h"
#include "app/ps5/ps5_stream.h"
#include "app/ps5/remote_play_client.h"
#include "app/ps5/remote_play_rig.h"
#include "core/base/files.h"
#include "core/base/signature.h"
#include "core/velkor/account_files.h"
#include "tests/commands/command_fixture.h"
#include "tests/ps5/remote_play_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/net_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the folders above the file, replaces what the file held, and writes the bytes unchanged.
// Tests rely on the replacing when they write the same control file twice.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
// The marker keeps a file that cannot be read apart from an empty one. The version file of a
// client without a version is expected to exist and be empty.
std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }

// ---- The paired-console file ------------------------------------------------

TEST(PairedConsoleFile, ReadsTheSevenTextsOrNothing) {
    TempDir dir;
    // The order is host, nickname, mac, online_id, regist_key_hex, morning, account. The two empty
    // texts are the keys, which none of the cases below contain: a missing member loads as empty
    // and does not spoil the file.
    Ps5Console full{"192.168.1.20", "Den", "aa:bb", "player", "", "", "acc"};
    struct Case {
        const char* text;
        bool readable;
    } cases[] = {
        {R"({"host":"192.168.1.20","nickname":"Den","mac":"aa:bb","online_id":"player","account":"acc"})", true},
        {R"({"account":"acc","online_id":"player","mac":"aa:bb","nickname":"Den","host":"192.168.1.20"})", true},
        {R"({"host":"192.168.1.20","nickname":"Den","mac":"aa:bb","online_id":"player","account":"acc","x":[1]})", true},
        {R"({"host":"192.168.1.20","host":"192.168.1.20","nickname":"Den","mac":"aa:bb","online_id":"player","account":"acc"})", false},
        {R"({"host":5,"nickname":"Den","mac":"aa:bb","online_id":"player","account":"acc"})", false},
        {R"(["192.168.1.20"])", false},
        {"not json", false},
    };
    // The order of the members is free and an unknown one is ignored, whatever its type. A
    // repeated member, a number in place of a text or a root that is no object makes the whole
    // file count as no console, so no half-read one comes out.
    for (const Case& c : cases) {
        write(dir.path() / "velkor-ps5.json", c.text);
        EXPECT_EQ(load_ps5_consoles(dir.path()), c.readable ? full : Ps5Console{}) << c.text;
    }
    // Deeper than the limited parse allows: unreadable, not a crash.
    write(dir.path() / "velkor-ps5.json", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    EXPECT_EQ(load_ps5_consoles(dir.path()), Ps5Console{});
}

TEST(PairedConsoleFile, KeysAreStoredSealedAndPlainOnesStillLoad) {
    TempDir dir;
    // A file with both keys in plain text and most members absent. It has to load as paired, and
    // the next save has to replace the plain keys.
    write(dir.path() / "velkor-ps5.json", R"({"host":"10.0.0.5","regist_key_hex":"a1b2c3","morning":"m0rn"})");
    Ps5Console c = load_ps5_consoles(dir.path());
    EXPECT_EQ(c.regist_key_hex, "a1b2c3");
    EXPECT_TRUE(c.paired());
    ASSERT_TRUE(save_ps5_consoles(dir.path(), c));
    const std::string stored = read(dir.path() / "velkor-ps5.json");
    // Searching the raw file, rather than loading it, shows that neither key was written as it is.
    // The round trip further down shows that the sealed form can still be opened.
    EXPECT_EQ(stored.find("a1b2c3"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("m0rn"), std::string::npos) << stored;
    // A save writes the empty members too, in a fixed order, with the host first.
    EXPECT_TRUE(stored.starts_with(R"({"host":"10.0.0.5","nickname":"","mac":"","online_id":"",)")) << stored;
    EXPECT_EQ(load_ps5_consoles(dir.path()), c);
    forget_ps5_console(dir.path());
    EXPECT_FALSE(fs::exists(dir.path() / "velkor-ps5.json"));
    forget_ps5_console(dir.path());  // twice: nothing to remove, no failure
}

TEST(PairedConsoleFile, AFailedSaveSaysSo) {
    TempDir dir;
    // A plain file stands where the data folder should be. Nothing can be created beneath it,
    // whatever rights the test runs with, so the save has to fail.
    write(dir.path() / "a-file", "");
    EXPECT_FALSE(save_ps5_consoles(dir.path() / "a-file", Ps5Console{"1.2.3.4", "", "", "", "", "", ""}));
}

// ---- Console search -----------------------------------------------------------

TEST(ConsoleSearch, ReadsAnswers) {
    struct Case {
        std::string datagram;
        std::optional<FoundConsole> want;
    } cases[] = {
        {"HTTP/1.1 620 Server Standby\nhost-id:F8461C5A1B2C\nhost-type:PS5\nhost-name:Den\n",
         FoundConsole{"10.0.0.9", "Den", "standby", "F8461C5A1B2C"}},
        {"HTTP/1.1 200 Ok\r\nhost-id: F8461C5A1B2C \r\nhost-type:  ps5 \r\n",
         FoundConsole{"10.0.0.9", "PS5", "on", "F8461C5A1B2C"}},
        {"HTTP/1.1 200 Ok\nhost-type:PS5\nhost-name:One\nhost-name:Two\n", FoundConsole{"10.0.0.9", "Two", "on", ""}},
        {"HTTP/1.1 200 Ok\nhost-type:PS4\nhost-name:Old\n", std::nullopt},
        {"HTTP/1.1 404 Not here\nhost-type:PS5\n", std::nullopt},
        {"HTTP/1.1 200 Ok\nhost-name:No type\n", std::nullopt},
    };
    // The address in the result is the one passed in, as the datagram holds none. Status 620 gives
    // standby and 200 gives on; another status, another type or no type gives nothing. Spaces and
    // carriage returns around a value are dropped, the last of two names counts, a missing name
    // becomes PS5 and a missing id stays empty.
    for (const Case& c : cases) EXPECT_EQ(read_discovery_answer(c.datagram, "10.0.0.9"), c.want) << c.datagram;
}

TEST(ConsoleSearch, DottedAddressesOnly) {
    // These hold both ends of the range for a part, 0 and 255. The refused ones below include 256,
    // a sign, an empty part, too few or too many parts, a part of four digits and trailing text.
    for (const char* ok : {"192.168.1.20", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(is_dotted_ipv4(ok)) << ok;
    for (const char* bad : {"", "ps5.local", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "-1.2.3.4", "1..2.3",
                            "1.2.3.4;rm", "0001.2.3.4"})
        EXPECT_FALSE(is_dotted_ipv4(bad)) << bad;
}

// Answers every request it gets with the scripted datagrams, from 127.0.0.1.
class LoopbackConsole {
public:
    explicit LoopbackConsole(std::vector<std::string> answers) : answers_(std::move(answers)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is 0, so the system picks a free one. getsockname reads it back
        // for target(), and tests running side by side do not collide.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // A receive gives up after 50 ms, so the loop gets to look at stop_ again. Without this
        // limit the thread could wait for a datagram for ever and the join in the destructor would
        // not return.
        timeval t{0, 50'000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        // Started last, when the socket is bound and has its time limit, since the loop uses both
        // at once.
        thread_ = std::thread([this] {
            char buf[512];
            while (!stop_) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                // Mostly the 50 ms running out; the loop then looks at stop_ and waits again.
                if (n < 0) continue;
                requests_.push_back(std::string(buf, static_cast<size_t>(n)));
                for (const std::string& a : answers_)
                    sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        });
    }
    ~LoopbackConsole() {
        // The order matters: the thread is told to stop, then waited for, and only then is its
        // socket closed. Closing first would leave the loop receiving on a descriptor that is
        // gone.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    DiscoveryTarget target() const { return {"127.0.0.1", port_}; }
    std::vector<std::string> requests() const { return requests_; }

private:
    std::vector<std::string> answers_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::string> requests_;
    std::thread thread_;
};

TEST(ConsoleSearch, AnswersFromTheLoopbackConsoleAndNothingLeavesIt) {
    // The list of refused addresses outlives a single test, so it is emptied here; the checks
    // below then speak for the searches of this test alone.
    clear_refused_addresses();
    // One request brings three answers from one address: standby, on, and another type of console.
    // The expected list shows that the address is listed once, with its first answer, and that the
    // PS4 is left out.
    LoopbackConsole console({"HTTP/1.1 620 Server Standby\nhost-type:PS5\nhost-id:AB\n",
                             "HTTP/1.1 200 Ok\nhost-type:PS5\nhost-id:AB\n", "HTTP/1.1 200 Ok\nhost-type:PS4\n"});
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<FoundConsole> found = discover_ps5_consoles(std::string("ps5.local"), 1300ms, console.target());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1300ms) << "the window is used in full";
    EXPECT_EQ(found, (std::vector<FoundConsole>{{"127.0.0.1", "PS5", "standby", "AB"}})) << "the first answer wins";
    const std::vector<std::string> requests = console.requests();
    // Sends fall at 0, 600 and 1200 ms, so three fit into 1300 ms. Two are accepted as well, in
    // case the last one is late on a busy machine.
    ASSERT_GE(requests.size(), 2u);
    ASSERT_LE(requests.size(), 3u) << "at once, then every 600 ms; a host name is never sent to";
    for (const std::string& r : requests) EXPECT_EQ(r, kDiscoveryRequest);
    // The comparison above uses the same constant on both sides and would pass whatever its text;
    // the length catches a change to the constant itself.
    EXPECT_EQ(kDiscoveryRequest.size(), 59u);
    EXPECT_TRUE(refused_addresses().empty());

    // A dotted host is asked directly besides the broadcast.
    LoopbackConsole direct({});
    (void)discover_ps5_consoles(std::string("127.0.0.1"), 300ms, direct.target());
    EXPECT_EQ(direct.requests().size(), 2u);
    EXPECT_TRUE(refused_addresses().empty());
}

// ---- The client's download --------------------------------------------------------

class ClientDownload : public ::testing::Test {
protected:
    TempDir dir;
    TestSigner keys;
    // Held by pointer so that a test can swap in a fresh server without the routes of the case
    // before. Its address changes with that, so site() and serve() ask for it anew on each call.
    std::unique_ptr<FakeHttpServer> served = std::make_unique<FakeHttpServer>();
    // The fallback: site() gives its address as server_base, while served is the download base. It
    // has no routes until a test adds some.
    FakeHttpServer web;
    FakeClock clock;
    std::vector<uint32_t> progress;

    ClientDownloadSite site() {
        ClientDownloadSite s;
        s.download_base = served->url();
        s.server_base = [u = web.url()] { return u; };
        s.public_key = keys.public_key();
        // The installer gets a pointer to the fixture's clock, so the test can compare the time it
        // sends with the same clock.
        s.clock = &clock;
        return s;
    }
    // An archive with one entry, the scripted client. The argument is the folder in front of its
    // name, which lets tests place the program at the top, one level down or too deep.
    std::string client_zip(const std::string& inner = "chiaki-ng/") {
        return make_zip({{inner + kClientProgramName, fake_client_script(dir.path())}});
    }
    void serve(const std::string& zip, const std::string& version = "1.4", std::string sig = "") {
        // The signature covers the archive's name, its version and its bytes together, so an
        // archive offered under another version does not pass. An empty sig means a right one is
        // made here; a refusal case hands in its own.
        if (sig.empty()) sig = keys.sign(update_signed_message(kClientArchiveName, version, zip));
        served->on("GET", "/dl/velkor-chiaki.zip", FakeReply::text(200, zip));
        served->on("GET", "/velkor/dl/chiaki.json",
                  FakeReply::json(200, dump_compact(Json{{"url", served->url() + "/dl/velkor-chiaki.zip"},
                                                         {"version", version}, {"sig", sig}})));
    }
    Status install() {
        // Percentages are added to progress and are not cleared between calls, so a second install
        // in one test continues the same list.
        return install_remote_play_client(dir.path(), [&](uint32_t p) { progress.push_back(p); }, site());
    }
    bool nothing_written() {
        // Looks for the four things an install may create in the data folder: the installed
        // folder, chiaki.new, the archive and the version file.
        return !fs::exists(dir.path() / "chiaki") && !fs::exists(dir.path() / "chiaki.new") &&
               !fs::exists(dir.path() / "velkor-chiaki.zip") && !fs::exists(dir.path() / "chiaki-version.txt");
    }
};

TEST_F(ClientDownload, InstallsTheSignedClient) {
    const std::string zip = client_zip();
    serve(zip);
    ASSERT_TRUE(install());
    const fs::path program = dir.path() / "chiaki" / "chiaki-ng" / kClientProgramName;
    EXPECT_EQ(find_remote_play_client(dir.path()), program);
    // Finding the file is not enough, as it has to be started later: access with X_OK fails unless
    // the execute bit has been set.
    EXPECT_TRUE(access(program.c_str(), X_OK) == 0);
    EXPECT_EQ(read(dir.path() / "chiaki-version.txt"), "1.4");
    EXPECT_FALSE(fs::exists(dir.path() / "velkor-chiaki.zip"));
    EXPECT_FALSE(fs::exists(dir.path() / "chiaki.new"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);
    // The first request carries the clock's seconds as "t". The fake clock is not moved in this
    // test, so the value can be compared exactly.
    EXPECT_EQ(served->requests().front().param("t"), std::to_string(clock.unix_secs()));

    // A second install replaces the first as a whole.
    serve(client_zip(""), "1.5");
    ASSERT_TRUE(install());
    EXPECT_EQ(find_remote_play_client(dir.path()), dir.path() / "chiaki" / kClientProgramName);
    EXPECT_FALSE(fs::exists(dir.path() / "chiaki.old"));
    EXPECT_EQ(read(dir.path() / "chiaki-version.txt"), "1.5");
}

TEST_F(ClientDownload, RefusalsLeaveNothingBehind) {
    const std::string good = client_zip();
    struct Case {
        const char* what;
        std::function<void()> set_up;
        const char* text;
    } cases[] = {
        {"no signature",
         [&] { served->on("GET", "/velkor/dl/chiaki.json", FakeReply::json(200, R"({"url":"http://127.0.0.1:1/x","version":"1"})")); },
         "برنامهٔ ریموت هنوز آماده نیست."},
        {"empty url",
         [&] { served->on("GET", "/velkor/dl/chiaki.json", FakeReply::json(200, R"({"url":"","sig":"AAAA"})")); },
         "برنامهٔ ریموت هنوز آماده نیست."},
        {"signature of other bytes", [&] { serve(good, "1.4", keys.sign("something else")); },
         "فایل برنامهٔ ریموت امضای ولکور را نداشت؛ نصب نشد."},
        {"signed for another version",
         [&] { serve(good, "1.4", keys.sign(update_signed_message(kClientArchiveName, "1.3", good))); },
         "فایل برنامهٔ ریموت امضای ولکور را نداشت؛ نصب نشد."},
        {"client two levels deep", [&] { serve(client_zip("a/b/")); }, "باز کردن برنامهٔ ریموت انجام نشد."},
        {"entry outside the folder",
         [&] { serve(make_zip({{"chiaki.exe", "x"}, {"../escaped", "x"}})); }, "باز کردن برنامهٔ ریموت انجام نشد."},
        {"absolute entry",
         [&] { serve(make_zip({{"chiaki.exe", "x"}, {(dir.path() / "abs").string(), "x"}})); },
         "باز کردن برنامهٔ ریموت انجام نشد."},
        {"archive server error",
         [&] {
             // The full set of routes comes first and the archive's route is then set again. In
             // the other order serve() would put the good archive back.
             serve(good);
             served->on("GET", "/dl/velkor-chiaki.zip", FakeReply::text(500, "no"));
         },
         "دانلود برنامهٔ ریموت انجام نشد؛ اینترنت را بررسی کنید."},
        {"body cut short",
         [&] {
             // Manifest and signature are those of the whole archive, so the body that ends
             // halfway is the one thing wrong here, and it gets its own message, different from
             // that of a server error.
             serve(good);
             served->on("GET", "/dl/velkor-chiaki.zip", FakeReply::text(200, good).truncated(good.size() / 2));
         },
         "دانلود برنامهٔ ریموت نیمهکاره ماند؛ دوباره امتحان کنید."},
        {"no manifest anywhere", [] {}, "برنامهٔ ریموت روی سرور ولکور پیدا نشد؛ کمی بعد دوباره امتحان کنید."},
    };
    for (const Case& c : cases) {
        // Each case starts with a server that knows no routes. The swap has to come before set_up,
        // which adds its routes to whatever served points to at that moment; the last case adds
        // none and so finds no manifest.
        served = std::make_unique<FakeHttpServer>();
        c.set_up();
        EXPECT_EQ(install().error(), c.text) << c.what;
        // All cases share one data folder, so leftovers of one would also disturb the next.
        EXPECT_TRUE(nothing_written()) << c.what;
        // Where "../escaped" would land when unpacked in a folder directly below the data folder.
        // The check on the next line does the same for the absolute path.
        EXPECT_FALSE(fs::exists(dir.path() / "escaped")) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "abs")) << c.what;
    }
}

TEST_F(ClientDownload, AnAnnouncedLengthOverTheCapStopsBeforeTheBody) {
    const std::string zip = client_zip();
    serve(zip);
    ClientDownloadSite s = site();
    // One byte less than the archive has, so its announced length is just over the cap. The
    // progress callback is null in this call, which the installer has to accept.
    s.max_archive_bytes = zip.size() - 1;
    EXPECT_EQ(install_remote_play_client(dir.path(), nullptr, s).error(),
              "دانلود برنامهٔ ریموت انجام نشد؛ اینترنت را بررسی کنید.");
    EXPECT_TRUE(nothing_written());
}

TEST_F(ClientDownload, TheManifestFallsBackToTheServerBase) {
    const std::string zip = client_zip();
    // Signed for an empty version, because the manifest below names none. The signature check thus
    // still covers the version, as the empty text.
    const std::string sig = keys.sign(update_signed_message(kClientArchiveName, "", zip));
    // The first place answers 404, which sends the installer on to the server base. The path there
    // is /dl/chiaki.json, without the /velkor in front.
    served->on("GET", "/velkor/dl/chiaki.json", FakeReply::text(404, "gone"));
    web.on("GET", "/dl/client.zip", FakeReply::text(200, zip));
    web.on("GET", "/dl/chiaki.json", FakeReply::json(200, dump_compact(Json{{"url", web.url() + "/dl/client.zip"},
                                                                            {"sig", sig}})));
    ASSERT_TRUE(install()) << "an empty version is accepted";
    EXPECT_EQ(read(dir.path() / "chiaki-version.txt"), "");
}

TEST_F(ClientDownload, TheCheckUpdatesOnlyAnInstalledClientWithNoWindowOpen) {
    serve(client_zip(), "1.2");
    check_remote_play_client(dir.path(), site(), [] { return false; });
    EXPECT_TRUE(nothing_written()) << "never a first installation";
    ASSERT_TRUE(install());
    write(dir.path() / "chiaki-version.txt", "1.2\n");
    // Forget the requests of the install, so that the count below belongs to the check alone: one
    // for the manifest and none for the archive.
    served->clear_requests();
    check_remote_play_client(dir.path(), site(), [] { return false; });
    EXPECT_EQ(served->request_count(), 1u) << "1.2 and 1.2 with a line end are one version";
    // 1.20 and 1.2 are the same as numbers but differ as text. The update that follows shows that
    // versions are compared as texts, apart from the line end.
    serve(client_zip(), "1.20");
    // The last argument answers whether a client window is open. While it says yes the new version
    // waits; the next check, with no window, installs it.
    check_remote_play_client(dir.path(), site(), [] { return true; });
    EXPECT_EQ(read(dir.path() / "chiaki-version.txt"), "1.2\n") << "a client window is open";
    check_remote_play_client(dir.path(), site(), [] { return false; });
    EXPECT_EQ(read(dir.path() / "chiaki-version.txt"), "1.20");
}

// ---- Pairing and stream start through the scripted client ---------------------------

class ScriptedClient : public ::testing::Test {
protected:
    TempDir dir;
    // The folder through which a test and the scripted client talk. The test puts files there that
    // steer the run, and the client leaves its calls and its pid there. It is built from dir, so
    // it has to be declared after it.
    fs::path controls = dir.path() / "controls";
    FakeClock fake;
    // The real clock by default, since the scripted client is a real process that needs real time.
    // The test of a hanging client switches to the fake one.
    Clock* pair_clock = &system_clock();

    void SetUp() override {
        fs::create_directories(controls);
        const fs::path program = dir.path() / "chiaki" / kClientProgramName;
        write(program, fake_client_script(controls));
        // A file written through a stream has no execute bit, and the client could not be started
        // without it.
        chmod(program.c_str(), 0755);
    }
    // One text for each run of the client, with its arguments as the script wrote them. Without a
    // file the list is empty, which is how tests see that the client was not started.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        std::ifstream in(controls / "calls");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    Result<Ps5Console> pair(const std::string& pin, const std::string& host = "192.168.1.20") {
        return pair_ps5(dir.path(), host, "player", "QUNDT1VOVA==", pin, *pair_clock);
    }
};

TEST_F(ScriptedClient, PairingStoresTheKeysOfTheRegistration) {
    write(controls / "regist-result.json",
          R"({"ok":true,"nickname":"Den","mac":"F8:46:1C:5A:1B:2C","regist_key_hex":"00ff","morning":"mm"})");
    // If this old file were taken for the answer, pairing would fail, as it says ok is false.
    write(dir.path() / "chiaki-regist.json", R"({"ok":false})");  // an earlier run's
    // The space inside the number is dropped: the client below is called with --pin 12345678.
    Result<Ps5Console> c = pair("1234 5678");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, (Ps5Console{"192.168.1.20", "Den", "F8:46:1C:5A:1B:2C", "player", "00ff", "mm", "QUNDT1VOVA=="}));
    EXPECT_EQ(load_ps5_consoles(dir.path()), *c);
    EXPECT_EQ(calls(), (std::vector<std::string>{"--ps5 --host 192.168.1.20 --accountid QUNDT1VOVA== --pin 12345678 "
                                                 "--out " + (dir.path() / "chiaki-regist.json").string() + " regist"}));
    // The result contains the keys in plain text. They are kept in the paired-console file, and
    // this copy has to go.
    EXPECT_FALSE(fs::exists(dir.path() / "chiaki-regist.json"));
    EXPECT_EQ(read(dir.path() / "chiaki-regist.log"), "fake client says hello\n");
}

TEST_F(ScriptedClient, PairingFailures) {
    struct Case {
        const char* pin;
        const char* host;
        const char* result;  // nullptr: the client writes none
        const char* text;
        bool runs;
    } cases[] = {
        {"۱۲۳۴۵۶۷۸", "192.168.1.20", nullptr, "عدد Pair Device باید ۸ رقم باشد.", false},
        {"123456789", "192.168.1.20", nullptr, "عدد Pair Device باید ۸ رقم باشد.", false},
        {"12345678", "192.168.1.20; reboot", nullptr, "نشانی PS5 درست نیست؛ دوباره «پیدا کردن PS5» را بزنید.", false},
        {"12345678", "192.168.1.20", R"({"ok":true,"regist_key_hex":"00ff"})",
         "PS5 کلید وصل شدن را نداد؛ دوباره امتحان کنید.", true},
        {"12345678", "192.168.1.20", R"({"ok":false,"error":"args"})", "آیدی یا عدد درست نبود.", true},
        {"12345678", "192.168.1.20", R"({"ok":false,"error":"timeout"})",
         "PS5 جواب نداد. روشن باشد، روی همین شبکه باشد و صفحهٔ Pair Device باز باشد.", true},
        {"12345678", "192.168.1.20", "not json",
         "PS5 وصل نشد. عدد Pair Device را دوباره بگیرید (هر عدد ۵ دقیقه کار میکند) و مطمئن شوید در PS5 با همان "
         "حسابی وارد شدهاید که آیدیاش را اینجا نوشتید: حساب اصلی (دستهٔ PS5 وصل به کامپیوتر) یا حساب دوم (دسته وصل به PS5).",
         true},
        {"12345678", "192.168.1.20", nullptr,
         "برنامهٔ ریموت جواب نداد. برنامهٔ ولکور را ببندید، دوباره باز کنید و با عدد تازهٔ Pair Device دوباره امتحان کنید.",
         true},
    };
    // The first three cases are refused before the client is started: eight digits that are not
    // ASCII, nine digits, and a host with more than an address in it. A result that says ok but
    // lacks the second key is a failure too.
    for (const Case& c : cases) {
        // The calls and the result of the case before are removed first. Otherwise the count would
        // add up, and the case without a result would read the previous one.
        fs::remove(controls / "calls");
        fs::remove(controls / "regist-result.json");
        if (c.result) write(controls / "regist-result.json", c.result);
        EXPECT_EQ(pair(c.pin, c.host).error(), c.text) << c.pin << " " << c.host;
        EXPECT_EQ(calls().size(), c.runs ? 1u : 0u) << c.pin << " " << c.host;
        EXPECT_FALSE(fs::exists(dir.path() / "velkor-ps5.json")) << "a failed pairing stores nothing";
    }
    // A missing nickname becomes PS5, while one that is there but empty stays empty.
    write(controls / "regist-result.json", R"({"ok":true,"regist_key_hex":"00ff","morning":"mm"})");
    EXPECT_EQ(pair("12345678")->nickname, "PS5");
    write(controls / "regist-result.json", R"({"ok":true,"nickname":"","regist_key_hex":"00ff","morning":"mm"})");
    EXPECT_EQ(pair("12345678")->nickname, "");
}

TEST_F(ScriptedClient, AClientThatHangsIsEndedAfter80Seconds) {
    write(controls / "regist-hang", "");
    // The wait for the client runs on this clock, so its 80 s pass without the test waiting that
    // long. The client itself is a real process and has to be ended for real.
    pair_clock = &fake;
    const auto start = fake.now();
    EXPECT_EQ(pair("12345678").error(),
              "برنامهٔ ریموت جواب نداد. برنامهٔ ولکور را ببندید، دوباره باز کنید و با عدد تازهٔ Pair Device دوباره امتحان کنید.");
    EXPECT_GE(fake.now() - start, 80s);
    EXPECT_FALSE(any_client_process_running()) << "ended, not left behind";
}

TEST_F(ScriptedClient, PairingWithoutTheClientSaysItIsMissing) {
    fs::remove_all(dir.path() / "chiaki");
    EXPECT_EQ(pair("12345678").error(), "برنامهٔ ریموت (velkor-chiaki) هنوز روی این کامپیوتر نیست.");
}

// A child of this process still running the scripted client for a stream.
bool a_stream_client_is_starting() {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Under /proc, the folders whose names are all digits are the processes; the rest is
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this read. The empty text then has no bracket
        // and the entry is skipped.
        const std::string stat = read_file(e.path() / "stat").value_or("");
        // The program's name stands in brackets and may itself contain spaces or brackets, so the
        // fields are counted from the last one. After it come the state, which is skipped, and the
        // parent's pid.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1 || parent != getpid()) continue;
        const std::string cmdline = read_file(e.path() / "cmdline").value_or("");
        // Arguments in cmdline end with a zero byte, so this finds an argument that ends in
        // "stream" and not the one with "stream-exit" in it. The wakeup call also has the key but
        // no such argument. Once the shell has turned into sleep, neither text is left.
        if (cmdline.find(std::string("stream") + '\0') != std::string::npos &&
            cmdline.find("--registkeyhex") != std::string::npos)
            return true;
    }
    return false;
}

// A display with at most one window, "ours" once the scripted stream has written its pid.
class StandInDisplay final : public Display {
public:
    StandInDisplay(fs::path pid_file, bool has_window) : pid_file_(std::move(pid_file)), has_window_(has_window) {}
    std::optional<std::vector<WindowHandle>> top_level_windows() override {
        // 7 is the one handle this display knows; 0 stands for no window.
        return has_window_ ? std::vector<WindowHandle>{7} : std::vector<WindowHandle>{};
    }
    WindowHandle find_window_named(const std::string&) override { return has_window_ ? 7 : 0; }
    bool window_exists(WindowHandle w) override { return has_window_ && w == 7; }
    bool is_window_visible(WindowHandle) override { return true; }
    bool is_minimised(WindowHandle) override { return false; }
    bool is_tool_window(WindowHandle) override { return false; }
    std::optional<PixelRect> client_rect(WindowHandle) override { return PixelRect{0, 0, 2560, 1080}; }
    std::optional<std::string> window_title(WindowHandle) override { return std::string(kRemotePlayWindowTitle); }
    // The scripted client writes its pid before it turns into `sleep`; the fake clock runs the
    // start's deadline at once, so wait (in real time) while a stream client of ours is still a
    // shell that has not written it.
    uint32_t window_pid(WindowHandle) override {
        // A missing file, an empty one or a negative number all give 0, meaning not written yet.
        auto written = [&] { return static_cast<uint32_t>(std::max(0, std::atoi(read_file(pid_file_).value_or("0").c_str()))); };
        // At most 30 s of real time (3000 × 10 ms), so a client that stays a shell cannot hold the
        // test for ever.
        for (int i = 0; i < 3000; ++i) {
            if (uint32_t pid = written()) return pid;
            // It may have written its pid and turned into `sleep` since the read above.
            if (!a_stream_client_is_starting()) return written();
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
    WindowHandle foreground_window() override { return 0; }
    void activate_window(WindowHandle) override { ++activations; }
    std::optional<WindowFrame> window_frame(WindowHandle) override { return frame; }
    void fit_window(WindowHandle, const PixelRect& r) override { fits.push_back(r); }
    std::optional<std::string> process_name(uint32_t) override { return std::nullopt; }
    bool is_process_elevated(uint32_t) override { return false; }
    uint32_t own_pid() override { return 1; }
    std::optional<std::vector<MonitorDetails>> monitors() override { return screens; }
    Result<std::unique_ptr<NativeSource>> open_native(const CaptureTarget&, bool) override {
        return make_error("none");
    }
    Status check_window_capture(WindowHandle) override { return {}; }
    std::optional<std::vector<uint8_t>> grab_screen_rect(int, int, int, int) override { return std::nullopt; }

    // One screen of 21:9 unless a test sets others. The deadline test depends on this shape when
    // it expects --fullscreen.
    std::vector<MonitorDetails> screens{{"DP-1", PixelRect{0, 0, 2560, 1080}, "", 0, 0}};
    std::optional<WindowFrame> frame;
    std::vector<PixelRect> fits;
    int activations = 0;

private:
    fs::path pid_file_;
    bool has_window_;
};

TEST(ClientWindowFit, CoversTheWindowsMonitorUnlessItAlreadyDoes) {
    // Side by side, with the second starting at x 1920 and ending at 4480. A window at x 2000 thus
    // lies on the second, and one at 4600 lies beyond both and goes to the nearer one.
    const PixelRect left{0, 0, 1920, 1080}, right{1920, 0, 2560, 1440};
    struct Case {
        const char* what;
        Display::WindowFrame frame;
        std::optional<PixelRect> fit;
    } cases[] = {
        {"captioned on the second monitor", {{2000, 100, 800, 600}, true}, right},
        {"borderless but smaller", {{100, 100, 800, 600}, false}, left},
        {"already covering its monitor", {right, false}, std::nullopt},
        {"covering, but with a frame", {left, true}, left},
        {"off every monitor, nearest the second", {{4600, 200, 100, 100}, true}, right},
    };
    for (const Case& c : cases) {
        StandInDisplay d("", true);
        d.screens = {{"A", left, "", 0, 0}, {"B", right, "", 0, 0}};
        d.frame = c.frame;
        fit_window_to_monitor(d, 7);
        // A window that covers its monitor and has no frame is left alone: no fit and no
        // activation. With a frame it is fitted again even if its size already matches. The
        // activation goes with the fit, so it does not take the focus for nothing.
        EXPECT_EQ(d.fits, c.fit ? std::vector<PixelRect>{*c.fit} : std::vector<PixelRect>{}) << c.what;
        EXPECT_EQ(d.activations, c.fit ? 1 : 0) << c.what;
    }
}

class StreamStart : public ScriptedClient {
protected:
    std::vector<std::vector<FoundConsole>> answers;  // one list per search; the last one repeats
    int searches = 0;
    Clock* clock = &system_clock();
    std::shared_ptr<Display> display;

    void SetUp() override {
        // The base has to run first: it creates the folders and the client on which the start
        // depends. The console saved after it has both keys, so it counts as paired.
        ScriptedClient::SetUp();
        ASSERT_TRUE(save_ps5_consoles(dir.path(), Ps5Console{"192.168.1.20", "", "F8:46:1C:5A:1B:2C", "player",
                                                             "00ff", "mm", "acc"}));
    }
    void TearDown() override {
        // A stream client left running by a failed start goes with its test.
        if (Result<std::string> pid = read_file(controls / "stream.pid")) end_client_process(std::atoi(pid->c_str()));
    }
    StreamPlaces places() {
        StreamPlaces p;
        p.data_folder = dir.path();
        // Two folders, the first of which these tests never create. The start has to get past it
        // and find the log in the second.
        p.log_folders = {controls / "elsewhere", controls / "log"};
        p.client_settings_file = dir.path() / "config" / "Chiaki-velkor.conf";
        p.discover = [this](const std::optional<std::string>&, std::chrono::milliseconds window) {
            // This search answers at once. On the fake clock the window it would have taken has to
            // be added by hand, or a start that keeps searching would get no nearer to its
            // deadline.
            if (clock == &fake) fake.advance(window);
            // Counts the search and stays on the last list once they run out. With no lists at
            // all, size() - 1 wraps round to the largest value and the index means nothing; the
            // next line looks for that before using it.
            const size_t i = std::min<size_t>(static_cast<size_t>(searches++), answers.size() - 1);
            return answers.empty() ? std::vector<FoundConsole>{} : answers[i];
        };
        if (display) p.open_display = [d = display]() -> Result<std::shared_ptr<Display>> { return d; };
        p.clock = clock;
        return p;
    }
    // The default id is the saved MAC without its colons, so the answer is that of the paired
    // console. Tests pass another id to play a stranger.
    static FoundConsole console(const char* host, const char* status, const char* id = "F8461C5A1B2C") {
        return {host, "Den", status, id};
    }
};

TEST_F(StreamStart, WakesTheConsoleAndStreamsWhenTheLogSaysSo) {
    // The first search finds the console asleep, which brings the wakeup call; the second finds it
    // still asleep and the third finds it on. The stream starts after that, hence three searches
    // and two calls.
    answers = {{console("192.168.1.20", "standby")}, {console("192.168.1.20", "standby")},
               {console("192.168.1.20", "on")}};
    write(controls / "stream-log", "[I] StreamConnection successfully received streaminfo\n");
    // Keeps the scripted client running while the log is watched. With 0 it ends at once, as in
    // the case without a log.
    write(controls / "stream-stay", "5");
    Result<std::string> r = start_ps5_stream(places(), 720, 45);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "192.168.1.20");
    EXPECT_EQ(searches, 3);
    // The 45 frames asked for reach the client as 60, while 720 is passed on unchanged. Waking
    // uses the first key alone, and the stream needs both.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "--ps5 --host 192.168.1.20 --registkeyhex 00ff wakeup",
                           "--profile velkor --ps5 --registkeyhex 00ff --morning mm --resolution 720 --fps 60 "
                           "--exit-app-on-stream-exit --zoom stream PS5 192.168.1.20"}));
    EXPECT_EQ(read(dir.path() / "config" / "Chiaki-velkor.conf"), "[settings]\ndisconnect_action=nothing\n");
}

TEST_F(StreamStart, TheClientsOtherSettingsStay) {
    // Three cases: a value that is there is replaced in its place; a missing one goes to the end
    // of its section, before the blank line; a missing section is added at the end. Other lines
    // keep their order.
    EXPECT_EQ(with_ini_setting("[General]\na=1\n[settings]\nx=2\ndisconnect_action=ask\n\n[z]\n", "disconnect_action",
                               "nothing"),
              "[General]\na=1\n[settings]\nx=2\ndisconnect_action=nothing\n\n[z]\n");
    EXPECT_EQ(with_ini_setting("[settings]\nx=2\n\n[z]\nq=1\n", "disconnect_action", "nothing"),
              "[settings]\nx=2\ndisconnect_action=nothing\n\n[z]\nq=1\n");
    EXPECT_EQ(with_ini_setting("[General]\na=1\n", "disconnect_action", "nothing"),
              "[General]\na=1\n\n[settings]\ndisconnect_action=nothing\n");
}

TEST_F(StreamStart, AMovedConsoleIsTakenOnlyWhenItIsThePairedOne) {
    write(controls / "stream-log", "StreamConnection successfully received streaminfo");
    write(controls / "stream-stay", "5");
    // A console at a new address whose id is not that of the saved MAC. The start still succeeds,
    // but the stored host must stay, or the pairing would point to someone else's console.
    answers = {{console("192.168.1.33", "on", "0000AAAA0000")}};
    ASSERT_TRUE(start_ps5_stream(places(), 1080, 30));
    EXPECT_EQ(load_ps5_consoles(dir.path()).host, "192.168.1.20") << "another console's answer";
    searches = 0;
    // The same id in small letters. It has to match the saved F8:46:1C:5A:1B:2C, so neither case
    // nor colons count; the new address is then returned and stored.
    answers = {{console("192.168.1.33", "on", "f8461c5a1b2c")}};
    EXPECT_EQ(*start_ps5_stream(places(), 1080, 30), "192.168.1.33");
    EXPECT_EQ(load_ps5_consoles(dir.path()).host, "192.168.1.33");
}

TEST_F(StreamStart, LogsThatEndTheWatch) {
    const std::string checklist =
        "\nاینها را بررسی کنید:\n۱) PS5 روشن یا در حالت استراحت باشد (نه کاملاً خاموش).\n۲) کامپیوتر و PS5 به یک مودم "
        "(یا یک هاتاسپات) وصل باشند و VPN کامپیوتر خاموش باشد.\n۳) در PS5: Settings › System › Remote Play › Enable Remote "
        "Play روشن باشد، و کلید کنار «حساب دوم» هم روشن باشد.\n۴) ریموت پلی جای دیگری باز نباشد (برنامهٔ ولکور روی گوشی یا "
        "PS Remote Play سونی).\n۵) PS5 را یک بار کامل خاموش و روشن کنید و دوباره «شروع بازی» را بزنید.\nاگر باز هم نشد: "
        "«راهنما» › «پشتیبانی»، متن همین پیام را برای ما بفرستید.";
    struct Case {
        const char* log;  // nullptr: the client writes none and ends at once
        // Whether the search finds the console. The same kind of failed session is worded
        // differently without an answer: the text then says that the console was not found on the
        // network.
        bool found;
        std::string text;
    } cases[] = {
        {"Session has quit: 0X80108B10", true,
         "بازی باز نشد. ریموت پلی همین الان جای دیگری روی این PS5 باز است (برنامهٔ ولکور روی گوشی، PS Remote Play سونی یا "
         "دستگاهی دیگر). آن را ببندید و دوباره «شروع بازی» را بزنید." + checklist},
        {"Session has quit", false, "بازی باز نشد. PS5 روی شبکه پیدا نشد." + checklist},
        {"Session request connect failed eventually: Connection refused", true, "بازی باز نشد. به PS5 نرسیدیم." + checklist},
        {nullptr, true, "بازی باز نشد." + checklist},
    };
    for (const Case& c : cases) {
        searches = 0;
        answers = {c.found ? std::vector<FoundConsole>{console("192.168.1.20", "on")} : std::vector<FoundConsole>{}};
        // The log of the case before would otherwise be there at the start and could decide this
        // case.
        fs::remove_all(controls / "log");
        fs::remove(controls / "stream-log");
        // With a log the client stays up while it is read. Without one it ends at once, so the
        // watch ends without waiting for the deadline.
        write(controls / "stream-stay", c.log ? "5" : "0");
        if (c.log) write(controls / "stream-log", c.log);
        EXPECT_EQ(start_ps5_stream(places(), 1080, 30).error(), c.text) << (c.log ? c.log : "no log");
    }
}

TEST_F(StreamStart, NoLogByTheDeadlineCountsOnlyWithTheClientsWindowOpen) {
    clock = &fake;
    answers = {{console("192.168.1.20", "on")}};
    // No stream-log is written, so neither success nor failure can be read and the deadline
    // decides. The client has to outlive that wait for its window to count.
    write(controls / "stream-stay", "20");
    // The window reports the pid that the scripted client wrote, so it belongs to the client just
    // started.
    display = std::make_shared<StandInDisplay>(controls / "stream.pid", true);
    const auto start = fake.now();
    Result<std::string> r = start_ps5_stream(places(), 1080, 30);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GE(fake.now() - start, 40s);
    EXPECT_NE(calls().back().find("--fullscreen"), std::string::npos) << "a 21:9 screen streams full screen";

    // The same start, again without a log, but now with no window. Nothing shows that the client
    // is streaming, so the deadline becomes an error.
    display = std::make_shared<StandInDisplay>(controls / "stream.pid", false);
    EXPECT_EQ(start_ps5_stream(places(), 1080, 30).error(),
              ps5_not_found_message("PS5 در زمان مشخص (حدود ۴۰ ثانیه) جواب نداد.", true));
}

TEST_F(StreamStart, NeedsAPairingAndTheClient) {
    forget_ps5_console(dir.path());
    EXPECT_EQ(start_ps5_stream(places(), 1080, 30).error(), "اول PS5 را وصل کنید.");
    // The settings file is otherwise written during a start. Its folder being absent shows that
    // the check for a pairing comes before that.
    EXPECT_FALSE(fs::exists(dir.path() / "config")) << "nothing else happens";
    // Just the host and the two keys, which is enough to count as paired: the next message is
    // about the missing client.
    ASSERT_TRUE(save_ps5_consoles(dir.path(), Ps5Console{"192.168.1.20", "", "", "", "00ff", "mm", ""}));
    fs::remove_all(dir.path() / "chiaki");
    answers = {{console("192.168.1.20", "on")}};
    EXPECT_EQ(start_ps5_stream(places(), 1080, 30).error(), "برنامهٔ ریموت (velkor-chiaki) هنوز روی این کامپیوتر نیست.");
}

// ---- The bridge commands ------------------------------------------------------------

class Ps5Commands : public CommandFixture {
protected:
    TestSigner keys;
    FakeHttpServer server;
    fs::path data = tmp.path() / "com.velkor.pc";
    fs::path controls = tmp.path() / "controls";

    void SetUp() override {
        CommandFixture::SetUp();
        fs::create_directories(data);
        fs::create_directories(controls);
        // Points each outside place of remote play at something local: the download at the test
        // server, the search at loopback, the log and the client's settings at the temporary
        // folder. The commands then run as usual without touching the network or the user's files.
        auto rig = std::make_shared<RemotePlayRig>();
        rig->site.download_base = server.url();
        rig->site.public_key = keys.public_key();
        rig->discovery = {"127.0.0.1", 9};  // nothing answers there
        rig->log_folders = {controls / "log"};
        rig->client_settings_file = tmp.path() / "client.conf";
        change_layers([&](PlatformLayers& l) {
            l.remote_play = rig;
            // Without a display the commands cannot look for windows on the screen of the machine
            // that runs the tests.
            l.open_display = nullptr;
        });
    }
};

TEST_F(Ps5Commands, StatusAndChoices) {
    // Nothing has been saved yet, so this shows the defaults, 1080 at 30. Comparing the whole text
    // also pins the names and the order of the members.
    EXPECT_EQ(call("velkor_ps5_status").text,
              R"({"paired":false,"host":"","nickname":"","online_id":"","account":false,"resolution":1080,"fps":30,)"
              R"("chiaki":false,"app":"velkor"})");
    struct Case {
        uint32_t resolution, fps, want_resolution, want_fps;
    } cases[] = {{1440, 45, 1080, 60}, {720, 30, 720, 30}, {1080, 60, 1080, 60}};
    // Values outside the choices are not refused but moved to one that exists: 1440 becomes 1080
    // and 45 becomes 60.
    for (const Case& c : cases) {
        EXPECT_TRUE(call("velkor_ps5_quality", {{"resolution", c.resolution}, {"fps", c.fps}}).ok);
        EXPECT_EQ(load_prefs(data).ps5_resolution, c.want_resolution);
        EXPECT_EQ(load_prefs(data).ps5_fps, c.want_fps);
    }
    // Only the exact text sony selects it. A capital letter or an empty text falls back to velkor,
    // and the call still succeeds.
    for (auto [app, want] : {std::pair{"Sony", "velkor"}, {"sony", "sony"}, {"", "velkor"}}) {
        EXPECT_TRUE(call("velkor_ps5_app", {{"app", app}}).ok);
        EXPECT_EQ(load_prefs(data).ps5_app, want) << app;
    }
    ASSERT_TRUE(save_ps5_consoles(data, Ps5Console{"10.0.0.5", "Den", "", "me", "00ff", "mm", "acc"}));
    Json status = call("velkor_ps5_status").value();
    EXPECT_EQ(status["paired"], true);
    EXPECT_EQ(status["account"], true) << "the account number itself never goes to the page";
    EXPECT_EQ(call("velkor_ps5_forget").text, "null");
    EXPECT_EQ(call("velkor_ps5_status").value()["paired"], false);
    // The same command from another window is refused, so the answer is the refusal and not the
    // status.
    EXPECT_EQ(call("velkor_ps5_status", {}, "ov-a").text, "not allowed in this window");
}

TEST_F(Ps5Commands, DownloadReportsEachPercentOnce) {
    const std::string zip = make_zip({{"chiaki.exe", fake_client_script(controls)}});
    server.on("GET", "/c.zip", FakeReply::text(200, zip));
    server.on("GET", "/velkor/dl/chiaki.json",
              FakeReply::json(200, dump_compact(Json{{"url", server.url() + "/c.zip"}, {"version", "2"},
                                                     {"sig", keys.sign(update_signed_message(
                                                                                   kClientArchiveName, "2", zip))}})));
    FakeShell::Answer a = call("velkor_chiaki_get");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    std::vector<int> percents;
    // Other events may reach the same window, so only those with the download's name are taken, in
    // the order they came.
    for (const auto& d : shell->delivered_to("main"))
        if (d.name == "velkor-chiaki") percents.push_back(d.payload.get<int>());
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Comparing neighbours is enough to catch a percentage that is sent again for each piece of
    // data without having changed.
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_NE(percents[i], percents[i - 1]);
    EXPECT_EQ(call("velkor_ps5_status").value()["chiaki"], true);
}

TEST_F(Ps5Commands, PairingNeedsTheAccountFirst) {
    // No console has been saved, so there is no account yet. The host and the number are well
    // formed, which leaves the account as the reason for the refusal.
    FakeShell::Answer a = call("velkor_ps5_pair", {{"host", "10.0.0.5"}, {"pin", "12345678"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "اول آیدی PSN (حساب اصلی یا حساب دوم) را بنویسید و «پیدا کردن حساب» را بزنید.");
}

TEST_F(Ps5Commands, FindAnswersAnEmptyListWhenNothingAnswers) {
    clear_refused_addresses();
    // Finding nothing is a normal answer and not an error. The refused list, emptied above, then
    // shows that the search tried no address outside the loopback.
    EXPECT_EQ(call("velkor_ps5_find").text, "[]");
    EXPECT_TRUE(refused_addresses().empty());
}

TEST_F(Ps5Commands, AStartedStreamBecomesThePictureSource) {
    const fs::path program = data / "chiaki" / kClientProgramName;
    write(program, fake_client_script(controls));
    chmod(program.c_str(), 0755);
    ASSERT_TRUE(save_ps5_consoles(data, Ps5Console{"127.0.0.1", "Den", "", "me", "00ff", "mm", "acc"}));
    write(controls / "stream-log", "Session has quit");
    write(controls / "stream-stay", "5");
    // The events so far, so that the failed start can be shown to add none and the good one
    // exactly one.
    const size_t events = config_events().size();
    EXPECT_FALSE(call("velkor_ps5_start").ok);
    // The source is set only after the stream has started. After a failure the title is still the
    // one from before.
    EXPECT_EQ(state->config->with([](const Config& c) { return c.window_title; }), "PS Remote Play");
    EXPECT_EQ(config_events().size(), events) << "a failed start changes nothing";

    // Replaces the failing log text, so the second start reads a success with everything else
    // unchanged.
    write(controls / "stream-log", "StreamConnection successfully received streaminfo");
    // Switched off beforehand, because otherwise the check below could not tell that the start
    // switches the overlays on.
    state->config->with([](Config& c) { c.overlays_enabled = false; });
    FakeShell::Answer a = call("velkor_ps5_start");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    state->config->with([](const Config& c) {
        EXPECT_EQ(c.window_title, "chiaki-ng:velkor");
        EXPECT_FALSE(c.source_crop);
        EXPECT_TRUE(c.overlay_window.empty());
        EXPECT_TRUE(c.overlays_enabled);
    });
    EXPECT_EQ(config_events().size(), events + 1);
    // The change has to be in the saved file as well as in memory, or the next run of the program
    // would look for the old window.
    EXPECT_EQ((*saved_file())["window_title"], "chiaki-ng:velkor");
}

}  // namespace
}  // namespace quorin::test
