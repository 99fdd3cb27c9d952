// Pack downloads against a fake pack route: conditional requests, statuses,
// short and compressed bodies, and what a failure leaves in place.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/sync/packs.h"
#include "core/sync/sync_state.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

constexpr const char* kPack = R"({"lines":[["Go","برو"]]})";
constexpr const char* kOldPack = R"({"lines":[["Old","قدیم"]]})";

class PackDownload : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::FakeHttpServer server;
    HttpClient client;
    FakeClock clock{1000, 1'700'000'000'000};
    PackStatus status;
    int probes = 0;
    int checks = 0;
    std::map<std::string, std::string> versions;

    PackLinks links() {
        PackLinks l;
        l.clock = &clock;
        l.host_probe = [this] { ++probes; };
        l.account_check = [this] { ++checks; };
        l.status = &status;
        return l;
    }
    fs::path file() const { return tmp.path() / "velkor-pack-gta6.bin"; }
    std::string url() const { return server.url() + "/pack?key=vka_t&game=gta6&fmt=en"; }
    bool download(const PackLinks& l) { return download_pack(client, url(), file(), "velkor-pack/gta6", versions, l); }
    bool download() { return download(links()); }
    void keep_old_file() { std::ofstream(file()) << kOldPack; }
    std::string on_disk() const { return read_file(file()).value_or(""); }
};

TEST_F(PackDownload, WholePackIsWrittenWithItsTagAndFigures) {
    server.on("GET", "/pack", FakeReply::json(200, kPack).header("ETag", "W/\"abc\"").header("X-Pack-Lines", " +120 "));
    report_sync_error("old text");
    EXPECT_TRUE(download());
    EXPECT_EQ(on_disk(), kPack);
    EXPECT_EQ(versions.at("velkor-pack/gta6"), "abc");
    EXPECT_EQ(sync_status_text(), "");
    EXPECT_EQ(status.lines.load(), 120u);
    EXPECT_EQ(status.total.load(), std::string(kPack).size());
    EXPECT_EQ(status.got.load(), std::string(kPack).size());
    EXPECT_FALSE(status.busy.load());
    EXPECT_EQ(status.checked.load(), 1'700'000'000u);
    const test::RecordedRequest r = server.requests().at(0);
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(r.header("If-None-Match"));
    EXPECT_FALSE(r.param("have"));

    // The next request carries the tag.
    server.on("GET", "/pack", FakeReply::text(304, ""));
    EXPECT_FALSE(download());
    const test::RecordedRequest again = server.requests().at(1);
    EXPECT_EQ(again.param("have"), "abc");
    EXPECT_EQ(again.header("If-None-Match"), "\"abc\"");
    EXPECT_EQ(on_disk(), kPack);
}

TEST_F(PackDownload, StoredTagWithoutItsFileFetchesTheWholePack) {
    versions["velkor-pack/gta6"] = "abc";
    server.on("GET", "/pack", FakeReply::json(200, kPack));
    EXPECT_TRUE(download());
    const test::RecordedRequest r = server.requests().at(0);
    EXPECT_FALSE(r.header("If-None-Match"));
    EXPECT_FALSE(r.param("have"));
    EXPECT_EQ(versions.at("velkor-pack/gta6"), "abc") << "no ETag came: the tag stays";
}

TEST_F(PackDownload, StatusRepliesKeepTheFileAndTag) {
    struct Case {
        int status;
        std::string text;
        int probes;
        int checks;
    };
    const Case cases[] = {
        {304, "", 0, 0},
        {403, std::string(kPackRefusedText), 0, 1},
        {404, std::string(kPackNotGivenText), 0, 0},
        {500, std::string(kPackNotGivenText), 0, 0},
        {502, std::string(kPackNotGivenText), 1, 0},
        {503, std::string(kPackNotGivenText), 0, 0},
        {504, std::string(kPackNotGivenText), 1, 0},
        {520, std::string(kPackNotGivenText), 1, 0},
    };
    for (const Case& c : cases) {
        keep_old_file();
        versions = {{"velkor-pack/gta6", "v1"}};
        probes = checks = 0;
        status.checked = 0;
        report_sync_error("before");
        server.on("GET", "/pack", FakeReply::text(c.status, "x").header("ETag", "\"v2\""));
        EXPECT_FALSE(download()) << c.status;
        EXPECT_EQ(sync_status_text(), c.text) << c.status;
        EXPECT_EQ(probes, c.probes) << c.status;
        EXPECT_EQ(checks, c.checks) << c.status;
        EXPECT_EQ(on_disk(), kOldPack) << c.status;
        EXPECT_EQ(versions.at("velkor-pack/gta6"), "v1") << c.status;
        EXPECT_EQ(status.checked.load(), 1'700'000'000u) << c.status;
    }
}

TEST_F(PackDownload, NoReplyStartsAHostProbe) {
    keep_old_file();
    EXPECT_FALSE(download_pack(client, test::refusing_url() + "/pack?key=k", file(), "velkor-pack/gta6", versions,
                               links()));
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(sync_status_text().starts_with(kPackNoReplyText)) << sync_status_text();
    EXPECT_GT(sync_status_text().size(), kPackNoReplyText.size()) << "with the client's error";
    EXPECT_EQ(status.checked.load(), 0u);
    EXPECT_EQ(on_disk(), kOldPack);
}

TEST_F(PackDownload, BodiesThatDoNotMakeAPack) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string_view text;
    };
    std::string big = R"({"lines":[)" + std::string(3000, ' ') + "]}";
    const Case cases[] = {
        {"cut short", FakeReply::json(200, std::string(1000, ' ')).truncated(600), kPackCutShortText},
        {"not a pack", FakeReply::json(200, R"({"lines":{}})"), kPackDamagedText},
        {"gzip that does not decode", FakeReply::json(200, "garbage").header("Content-Encoding", "gzip"),
         kPackDamagedText},
        {"decodes past the limit", FakeReply::json(200, test::gzip_compress(big)).header("Content-Encoding", "gzip"),
         kPackDamagedText},
        {"sent past the limit", FakeReply::json(200, big), kPackDamagedText},
    };
    PackLinks small = links();
    small.max_bytes = 2048;
    for (const Case& c : cases) {
        keep_old_file();
        versions = {{"velkor-pack/gta6", "v1"}};
        server.on("GET", "/pack", FakeReply(c.reply).header("ETag", "\"v2\""));
        EXPECT_FALSE(download(small)) << c.name;
        EXPECT_EQ(sync_status_text(), c.text) << c.name;
        EXPECT_EQ(on_disk(), kOldPack) << c.name;
        EXPECT_EQ(versions.at("velkor-pack/gta6"), "v1") << c.name;
        EXPECT_FALSE(status.busy.load()) << c.name;
    }
}

TEST_F(PackDownload, GzipBodyIsStoredDecoded) {
    server.on("GET", "/pack",
              FakeReply::json(200, test::gzip_compress(kPack)).header("Content-Encoding", "gzip").header("ETag", "\"7\""));
    EXPECT_TRUE(download());
    EXPECT_EQ(on_disk(), kPack);
    EXPECT_EQ(status.got.load(), test::gzip_compress(kPack).size()) << "progress counts the bytes sent";
}

TEST_F(PackDownload, UnwritableFileKeepsTheTag) {
    fs::create_directory(file());
    server.on("GET", "/pack", FakeReply::json(200, kPack).header("ETag", "\"v2\""));
    EXPECT_FALSE(download());
    EXPECT_TRUE(sync_status_text().starts_with(kPackNotSavedText)) << sync_status_text();
    EXPECT_FALSE(versions.count("velkor-pack/gta6"));
}

}  // namespace
}  // namespace quorin
