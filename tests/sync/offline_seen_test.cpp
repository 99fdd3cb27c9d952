// The offline-seen list: what is recorded, the file it is kept in, and the
// batched upload against a fake offline-seen route.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/velkor_seen/offline_seen.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using Lines = std::vector<std::string>;

// Lines seen while offline are gathered in a list, mirrored in a JSON array file and uploaded in
// batches to a fake server. The tests follow a line along that path: the filter in record, the
// merge with the file in load, and the removal once the server has accepted a batch. The loop at
// the end repeats this on a fake clock, so a minute between passes costs no real time.
class OfflineSeen : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::FakeHttpServer server;
    HttpClient client;
    OfflineSeenList list;

    fs::path file() const { return tmp.path() / "velkor-offline-seen.json"; }
    // "(none)" stands for a file that cannot be read, which keeps it apart from a saved empty
    // list, "[]".
    std::string on_disk() const { return read_file(file()).value_or("(none)"); }
    void upload(const std::string& token = "vka_t") { list.upload(tmp.path(), token, client, server.url()); }
    static std::string line(size_t n) { return "line number " + std::to_string(n); }
};

// Lines are trimmed before they are measured. One character is too short, 401 are too many and 400
// are still accepted. The repeated line is neither added again nor moved to the end.
TEST_F(OfflineSeen, WhatIsRecorded) {
    const std::string four_hundred(400, 'a');
    list.record("a");
    list.record(" " + std::string(401, 'b') + " ");
    list.record("  " + four_hundred + "\t");
    list.record("یک");  // two characters, four bytes
    list.record(four_hundred);
    EXPECT_EQ(list.lines(), (Lines{four_hundred, "یک"}));
}

TEST_F(OfflineSeen, TheOldestGoPastTheCap) {
    for (size_t i = 0; i < kOfflineSeenMax; ++i) list.record(line(i));
    list.record("one more");
    const Lines lines = list.lines();
    ASSERT_EQ(lines.size(), kOfflineSeenMax);
    EXPECT_EQ(lines.front(), line(1));
    EXPECT_EQ(lines.back(), "one more");
}

// Lines recorded before the load are placed after those of the file, and "both", present in each,
// is kept once at its place in the file.
TEST_F(OfflineSeen, FileLinesComeFirstAndTheFileFollowsTheList) {
    std::ofstream(file()) << R"(["from file","both"])";
    list.record("both");
    list.record("early");
    list.load(tmp.path());
    EXPECT_EQ(list.lines(), (Lines{"from file", "both", "early"}));
    EXPECT_EQ(on_disk(), R"(["from file","both","early"])");
    std::ofstream(file()) << R"(["changed outside"])";
    list.load(tmp.path());
    EXPECT_EQ(on_disk(), R"(["changed outside"])") << "loaded once; written only after a change";
}

// A file that holds an object instead of an array adds no lines, and the load writes the current
// list over it.
TEST_F(OfflineSeen, FileOfAnotherShapeIsReplaced) {
    std::ofstream(file()) << R"({"lines":["x"]})";
    list.record("mine");
    list.load(tmp.path());
    EXPECT_EQ(on_disk(), R"(["mine"])");
}

TEST_F(OfflineSeen, UploadSendsBatchesUntilTheListIsEmpty) {
    server.on("POST", "/offline-seen", FakeReply::text(200, ""));
    for (size_t i = 0; i < 1200; ++i) list.record(line(i));
    upload(" vka_t ");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<size_t> sizes;
    for (const auto& r : requests) {
        const Json body = Json::parse(r.body);
        EXPECT_EQ(body.at("key"), "vka_t");
        EXPECT_EQ(body.at("p"), "pc");
        sizes.push_back(body.at("lines").size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 200}));
    EXPECT_EQ(Json::parse(requests[0].body).at("lines").at(0), line(0));
    EXPECT_EQ(Json::parse(requests[2].body).at("lines").at(199), line(1199));
    EXPECT_TRUE(list.lines().empty());
    EXPECT_EQ(on_disk(), "[]");

    list.record(line(5));
    EXPECT_EQ(list.lines(), (Lines{line(5)})) << "a sent line may come again";
}

// 700 lines would need two batches. The first is refused with 500, so the second is not tried, and
// neither the list nor the file loses a line.
TEST_F(OfflineSeen, RefusedOrUnsentBatchKeepsEverything) {
    for (size_t i = 0; i < 700; ++i) list.record(line(i));
    list.load(tmp.path());
    const std::string before = on_disk();
    server.on("POST", "/offline-seen", FakeReply::text(500, ""));
    upload();
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(list.lines().size(), 700u);
    EXPECT_EQ(on_disk(), before);

    // Here the connection itself fails, with no reply to judge, and the list must stay whole just
    // the same.
    list.upload(tmp.path(), "vka_t", client, test::refusing_url());
    EXPECT_EQ(list.lines().size(), 700u);
    upload("   ");
    EXPECT_EQ(server.request_count(), 1u) << "nothing is sent without a token";
}

TEST_F(OfflineSeen, LoopUploadsOnTheFirstPassAndEveryTenth) {
    server.on("POST", "/offline-seen", FakeReply::text(500, ""));
    FakeClock clock;
    OfflineSeenLoop loop{list, tmp.path(), [] { return std::string("vka_t"); }, [this] { return server.url(); }, &clock};
    list.record("waiting line");
    std::vector<uint64_t> uploads;
    const int64_t t0 = clock.now_ms();
    // Passes 1, 11 and 21 are the ones expected to upload, so 21 passes are the fewest that show
    // the interval twice.
    for (int i = 0; i < 21; ++i) {
        const size_t before = server.request_count();
        loop.pass(client);
        // The counter is read after the pass, which has already raised it, so the first pass is
        // number 1.
        if (server.request_count() > before) uploads.push_back(loop.passes);
    }
    EXPECT_EQ(uploads, (std::vector<uint64_t>{1, 11, 21}));
    EXPECT_EQ(clock.now_ms() - t0, 21 * 60'000);
    // The line is on disk although the server refused each upload, so it does not depend on a
    // successful send.
    EXPECT_EQ(on_disk(), R"(["waiting line"])");
}

}  // namespace
}  // namespace quorin
