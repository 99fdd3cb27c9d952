// The one fetch-ahead worker: which requests it takes, what it fetches, and how
// a newer request replaces a waiting one and stops the one under way.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/dub/dub_ahead.h"
#include "core/base/files.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/gate.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeHttpServer;
using test::FakeReply;
using test::RecordedRequest;

std::string key_of(char c) { return std::string(40, c); }
std::string download_path(const std::string& key) { return "/velkor/audio/" + key + ".m4a"; }
constexpr uint64_t kMiB = 1 << 20;


// Two fake hosts stand behind one service. Tests either start the worker thread and watch the
// cache folder, or call fetch_dub_ahead directly on their own thread when they need its return
// value.
struct DubAhead : ::testing::Test {
    test::TempDir tmp;
    FakeHttpServer download;
    FakeHttpServer webapp;
    DubService service;
    std::shared_ptr<DubAheadQueue> queue = std::make_shared<DubAheadQueue>();
    std::thread worker;
    // Guards lists, which next_of fills while the "/next" handler may be reading it for a running
    // worker.
    std::mutex m;
    std::map<std::string, std::vector<std::string>> lists;  // "/next" by the line's key

    // By default every download answers with 600 bytes, enough to count as a voice, and a line
    // without a list gets a 404. Tests override single paths on top of this.
    void SetUp() override {
        service.download_host = download.url();
        service.server_base = [url = webapp.url()] { return url; };
        download.on("GET", "*", FakeReply::text(200, std::string(600, 'v')));
        webapp.on("GET", "/next", [this](const RecordedRequest& r) {
            std::lock_guard lock(m);
            auto it = lists.find(r.param("k").value_or(""));
            return it == lists.end() ? FakeReply::text(404, "") : FakeReply::json(200, Json{{"next", it->second}}.dump());
        });
    }
    // A failed ASSERT leaves the test body early, and destroying a thread that is still joinable
    // would end the whole program. After a test that already stopped the worker, the joinable
    // check skips the join.
    void TearDown() override { stop_worker(); }
    void start_worker() {
        // The thread gets its own copy of service, so a test must change server_base before this
        // call; later changes do not reach the worker. The queue is shared, which is how requests
        // and close() get through.
        worker = std::thread([q = queue, s = service] { run_dub_ahead_worker(q, s); });
    }
    // Lets the worker end once it has nothing more to do.
    void stop_worker() {
        // Close comes before join, since a worker still waiting for requests would keep the join
        // from returning.
        queue->close();
        if (worker.joinable()) worker.join();
    }
    void next_of(const std::string& k, std::vector<std::string> keys) {
        std::lock_guard lock(m);
        lists[k] = std::move(keys);
    }
    bool cached(const std::string& key) const { return fs::exists(dub_cache_path(tmp.path(), key)); }
    // Generous: the worker runs on a loaded machine.
    static bool wait_until(const std::function<bool()>& done) {
        // 4000 rounds of 5 ms give about 20 seconds before the wait counts as failed.
        for (int i = 0; i < 4000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Lists what a host was asked, in order: the k parameter of each request when line_keys is
    // set, otherwise the path.
    static std::vector<std::string> asked(const FakeHttpServer& s, bool line_keys) {
        std::vector<std::string> out;
        for (const auto& r : s.requests()) out.push_back(line_keys ? r.param("k").value_or("") : r.path);
        return out;
    }
};

TEST_F(DubAhead, OnlyKeysWithATokenAreTaken) {
    const std::string k = key_of('a');
    struct Case {
        std::string token, key;
        bool taken;
    } cases[] = {
        {"vka_1", k, true},
        {" vka_1 ", std::string(40, 'C'), true},
        {"vka_1", k.substr(1), false},
        {"vka_1", k + "a", false},
        {"vka_1", k.substr(1) + "g", false},
        {"", k, false},
        {" \t", k, false},
    };
    uint64_t generation = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(queue->request(c.token, c.key, tmp.path()), c.taken) << "'" << c.token << "' " << c.key;
        // The bool adds 1 or 0, so a refused request must leave the generation where it was. The
        // two accepted cases bring it to 2.
        generation += c.taken;
        EXPECT_EQ(queue->generation(), generation);
    }
    // No worker runs here, so both accepted requests met in the queue. Only the second comes out,
    // with the case of its key unchanged.
    std::optional<DubAheadRequest> r = queue->take();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->token, "vka_1") << "trimmed";
    EXPECT_EQ(r->key, std::string(40, 'C'));
    EXPECT_EQ(r->generation, 2u);
}

TEST_F(DubAhead, FetchesTheMissingVoicesOfTheList) {
    const std::string have = key_of('1');
    const std::string upper(40, 'D');
    ASSERT_TRUE(make_private_dirs(dub_cache_folder(tmp.path())));
    ASSERT_TRUE(write_file_atomically(dub_cache_path(tmp.path(), have), "old"));
    // One entry of each kind: a voice only the web-app host has, one already cached, a string that
    // is not a key, and an upper-case key.
    next_of(key_of('a'), {key_of('2'), have, "../x", upper});
    download.on("GET", download_path(key_of('2')), FakeReply::text(404, ""));
    webapp.on("GET", "/audio/" + key_of('2') + ".m4a", FakeReply::text(200, std::string(700, '2')));
    start_worker();
    ASSERT_TRUE(queue->request(" vka_&1 ", key_of('a'), tmp.path()));
    // The upper-case key is last in the list and voices are fetched in order, so once it is cached
    // the earlier ones are done too.
    ASSERT_TRUE(wait_until([&] { return cached(std::string(40, 'd')); })) << "an upper-case key lands under its lower-case name";
    stop_worker();
    EXPECT_EQ(read_file(dub_cache_path(tmp.path(), key_of('2'))).value(), std::string(700, '2'));
    EXPECT_EQ(read_file(dub_cache_path(tmp.path(), have)).value(), "old") << "a cached voice is not fetched again";
    EXPECT_EQ(asked(download, false), (std::vector<std::string>{download_path(key_of('2')), download_path(upper)}));
    // The & arrives inside the value, so the token was trimmed and then encoded for the query.
    EXPECT_EQ(webapp.requests().at(0).param("key"), "vka_&1");
    EXPECT_EQ(webapp.requests().at(0).param("n"), "150");
}

TEST_F(DubAhead, ANewerRequestReplacesAWaitingOneAndStopsTheRunningOne) {
    const std::string a = key_of('a'), b = key_of('b'), c = key_of('c');
    next_of(a, {key_of('1'), key_of('2'), key_of('3')});
    next_of(b, {key_of('4')});
    next_of(c, {key_of('5')});
    test::Gate gate;
    // Holds the first voice of a inside its download, so that the later requests surely arrive
    // while a is under way.
    download.on("GET", download_path(key_of('1')), [&](const RecordedRequest&) {
        gate.pass();
        return FakeReply::text(200, std::string(600, '1'));
    });
    start_worker();
    ASSERT_TRUE(queue->request("vka_1", a, tmp.path()));
    // Without this wait, b could replace a before the worker had taken it, and a would never be
    // asked for.
    ASSERT_TRUE(gate.wait_entered());
    ASSERT_TRUE(queue->request("vka_1", b, tmp.path()));
    ASSERT_TRUE(queue->request("vka_1", c, tmp.path()));
    // Opened only after both requests are in: b was then waiting behind the held download when c
    // took its place.
    gate.open();
    ASSERT_TRUE(wait_until([&] { return cached(key_of('5')); }));
    stop_worker();
    EXPECT_EQ(asked(webapp, true), (std::vector<std::string>{a, c})) << "b was replaced before it began";
    EXPECT_EQ(asked(download, false), (std::vector<std::string>{download_path(key_of('1')), download_path(key_of('5'))}))
        << "a stopped after the download under way";
    // The download under way is finished and kept; only the remaining keys 2 and 3 are dropped.
    EXPECT_TRUE(cached(key_of('1')));
}

TEST_F(DubAhead, AFailedListLeavesTheWorkerServing) {
    service.server_base = [] { return test::refusing_url(); };
    EXPECT_EQ(fetch_dub_ahead(*queue, service, {"vka_1", key_of('a'), tmp.path(), queue->generation()}), 0u);
    service.server_base = [url = webapp.url()] { return url; };
    // The queued reply answers the first "/next" request ahead of the standing handler, so the
    // list of a fails once.
    webapp.enqueue("GET", "/next", FakeReply::text(500, "down"));
    next_of(key_of('b'), {key_of('7')});
    start_worker();
    ASSERT_TRUE(queue->request("vka_1", key_of('a'), tmp.path()));
    // The request for b must wait until a has used up the queued 500. If b replaced a earlier, b
    // would get the failure and key 7 would never arrive.
    ASSERT_TRUE(wait_until([&] { return webapp.request_count() == 1; }));
    ASSERT_TRUE(queue->request("vka_1", key_of('b'), tmp.path()));
    EXPECT_TRUE(wait_until([&] { return cached(key_of('7')); }));
    EXPECT_EQ(download.request_count(), 1u);
}

TEST_F(DubAhead, TheCacheIsTrimmedOnlyAfterSomethingCame) {
    const fs::path dir = dub_cache_folder(tmp.path());
    ASSERT_TRUE(make_private_dirs(dir));
    // Two days old and one second apart, so the order of removal is fixed and a voice fetched now
    // is newer than them all.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    auto entry = [&](int i) { return dir / ("old" + std::to_string(100 + i) + ".m4a"); };
    for (int i = 0; i < 61; ++i) {
        ASSERT_TRUE(write_file_atomically(entry(i), ""));
        fs::resize_file(entry(i), kMiB);  // sparse: the listed size counts
        fs::last_write_time(entry(i), old + std::chrono::seconds(i));
    }
    next_of(key_of('a'), {});
    EXPECT_EQ(fetch_dub_ahead(*queue, service, {"vka_1", key_of('a'), tmp.path(), queue->generation()}), 0u);
    EXPECT_EQ(count_dub_cache(tmp.path()).files, 61u) << "nothing downloaded, nothing trimmed";

    next_of(key_of('b'), {key_of('9')});
    EXPECT_EQ(fetch_dub_ahead(*queue, service, {"vka_1", key_of('b'), tmp.path(), queue->generation()}), 1u);
    EXPECT_TRUE(cached(key_of('9'))) << "the new voice is the newest entry";
    // 61 MiB and 600 bytes are over the 60 MiB high mark. Seven removals leave 54 MiB and 600
    // bytes, still above the low mark of 54 MiB, so an eighth file goes and 53 MiB and 600 bytes
    // remain.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(fs::exists(entry(i))) << i;
    EXPECT_TRUE(fs::exists(entry(8)));
    EXPECT_EQ(count_dub_cache(tmp.path()).bytes, 53 * kMiB + 600);
}

}  // namespace
}  // namespace quorin
