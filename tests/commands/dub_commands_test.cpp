// The voice commands in the running dispatcher against the fake service: the
// token from the settings, the window rule, the fetch-ahead hand-over and the
// cache count.
#include <gtest/gtest.h>

#include <thread>

#include "app/dub/dub_ahead.h"
#include "app/dub/dub_voice.h"
#include "core/base/base64.h"
#include "core/sync/packs.h"
#include "core/sync/sync_state.h"
#include "tests/commands/velkor_command_fixture.h"

namespace quorin {
namespace {

using test::FakeReply;

// Runs the dub and offline-status commands through call() and compares the answer text with what
// reached the fake web service, which serves set replies and records the requests. dub_posts()
// counts the recorded POSTs to /dub, so a test can tell an answer given without asking from one
// that rests on a reply. The ahead test also starts a real worker thread on the queue held in the
// state, while the last two put files in the app data folder and read back the figures. A call
// with "ov-a" as its last argument comes from a window that these commands refuse.
struct DubCommands : test::VelkorCommandFixture {
    size_t dub_posts() const {
        size_t n = 0;
        for (const auto& r : velkor.webapp().requests()) n += r.method == "POST" && r.path == "/dub";
        return n;
    }
};

TEST_F(DubCommands, TheVoiceOfALineWithTheStoredToken) {
    const std::string en = "Cal: Oh yeah, yeah.";
    const std::string key = dub_key(en);
    // With no token stored the answer still carries the key of the line, with "login" as the
    // reason, and nothing is posted.
    EXPECT_EQ(call("velkor_dub_voice", {{"en", en}, {"tr", ""}}).text, R"({"k":")" + key + R"(","why":"login"})");
    EXPECT_EQ(dub_posts(), 0u);

    // The stored token has a space on both sides, and the request body below must hold it without
    // them.
    sign_in(" vka_7 ");
    // A 429 from the service turns into the reason "day" in the answer, again beside the key.
    velkor.webapp().enqueue("POST", "/dub", FakeReply::json(429, "{}"));
    EXPECT_EQ(call("velkor_dub_voice", {{"en", en}, {"tr", "آره"}}).text, R"({"k":")" + key + R"(","why":"day"})");
    ASSERT_EQ(dub_posts(), 1u);
    EXPECT_EQ(Json::parse(velkor.webapp().requests().back().body)["key"], "vka_7");

    // Once the audio route answers under the line's key, the command returns the 512 bytes inline
    // as a base64 data address, with no "why" in the answer.
    velkor.webapp().on("GET", "/velkor/audio/" + key + ".m4a", FakeReply::text(200, std::string(512, 'v')));
    EXPECT_EQ(call("velkor_dub_voice", {{"en", en}, {"tr", ""}}).text,
              R"({"k":")" + key + R"(","url":"data:audio/mp4;base64,)" + base64_encode(std::string(512, 'v')) + "\"}");

    // The log is emptied first, so the count of 0 after the refused call covers that call alone.
    velkor.webapp().clear_requests();
    test::FakeShell::Answer other = call("velkor_dub_voice", {{"en", "Ann: Who?"}, {"tr", ""}}, "ov-a");
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.text, kNotAllowedText);
    EXPECT_EQ(velkor.webapp().request_count(), 0u);
}

TEST_F(DubCommands, AheadHandsAcceptedKeysToTheWorker) {
    // An accepted key is 40 hexadecimal digits, a shape that both made-up keys have.
    const std::string k(40, 'a');
    const std::string next(40, 'b');
    DubAheadQueue& queue = *state->dub_ahead;
    EXPECT_EQ(call("velkor_dub_ahead", {{"k", k}}).text, "null");
    EXPECT_EQ(queue.generation(), 0u) << "signed out";
    sign_in("vka_7");
    // The first bad key is 39 characters long and the second has 40 but ends in "g", which is no
    // hexadecimal digit. Both get "null" just like a good key, so the unchanged generation is what
    // shows that they were dropped.
    for (const std::string& bad : {k.substr(1), k.substr(1) + "g"}) EXPECT_EQ(call("velkor_dub_ahead", {{"k", bad}}).text, "null");
    EXPECT_EQ(call("velkor_dub_ahead", {{"k", k}}, "ov-a").text, kNotAllowedText);
    EXPECT_EQ(queue.generation(), 0u);

    // The service names the second key as the one to follow k, and the worker has to fetch that
    // key's audio into the cache.
    velkor.webapp().on("GET", "/next", FakeReply::json(200, Json{{"next", {next}}}.dump()));
    velkor.webapp().on("GET", "/velkor/audio/" + next + ".m4a", FakeReply::text(200, std::string(600, 'n')));
    std::thread worker([q = state->dub_ahead] { run_dub_ahead_worker(q, dub_service(endpoints())); });
    EXPECT_EQ(call("velkor_dub_ahead", {{"k", k}}).text, "null");
    EXPECT_EQ(queue.generation(), 1u);
    const fs::path voice = dub_cache_path(app_data_folder(), next);
    // The wait ends as soon as the file exists and gives up after 4000 pauses of 5 ms, about 20
    // seconds.
    for (int i = 0; i < 4000 && !fs::exists(voice); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The queue is closed before the join so that the worker's loop can end. The file is checked
    // after the join, because a std::thread destroyed while still joinable ends the whole program.
    queue.close();
    worker.join();
    EXPECT_TRUE(fs::exists(voice));
    EXPECT_EQ(velkor.webapp().requests().at(0).param("key"), "vka_7");
}

TEST_F(DubCommands, KeptCountsTheCacheFiles) {
    EXPECT_EQ(call("velkor_dub_kept").text, R"({"files":0,"bytes":0})");
    const fs::path dir = dub_cache_folder(app_data_folder());
    ASSERT_TRUE(make_private_dirs(dir / "sub"));
    ASSERT_TRUE(write_file_atomically(dir / "sub" / "inner.m4a", "xxxx"));
    ASSERT_TRUE(write_file_atomically(dir / "a.m4a", "12345"));
    ASSERT_TRUE(write_file_atomically(dir / "b.part", "123"));
    // Two files count, a.m4a with 5 bytes and b.part with 3, which makes 8. The file inside "sub"
    // and the symbolic link add nothing to either figure.
    fs::create_symlink(dir / "a.m4a", dir / "link.m4a");
    EXPECT_EQ(call("velkor_dub_kept").text, R"({"files":2,"bytes":8})");
    EXPECT_EQ(call("velkor_dub_kept", {}, "ov-a").text, kNotAllowedText);
}

TEST_F(DubCommands, OfflineStatusAnswersThePackFigures) {
    // The sync error and pack_status() are reached through free functions and not through the
    // state, so the test sets them to known values at the start and again before its checks.
    report_sync_error("");
    EXPECT_EQ(call("velkor_offline_status").text,
              R"({"busy":false,"bytes":0,"checked":0,"err":"","got":0,"lines":0,"notice":"","on":false,"total":0,)"
              R"("version":0})")
        << "before the sync worker's first pass";

    ASSERT_TRUE(make_private_dirs(app_data_folder()));
    ASSERT_TRUE(write_file_atomically(app_data_folder() / "velkor-pack-gta6.bin", "12345678"));
    state->config->with([](Config& c) { c.velkor_offline = true; });
    pack_status().lines = 120000;
    pack_status().busy = true;
    report_sync_error("خطا");
    // The answer is copied out and the shared figures are reset before the checks, since at()
    // throws on a missing key and would skip a reset placed after it.
    const Json answer = call("velkor_offline_status").value();
    pack_status().lines = 0;
    pack_status().busy = false;
    report_sync_error("");
    EXPECT_EQ(answer.at("bytes"), 8);
    EXPECT_EQ(answer.at("on"), true);
    EXPECT_EQ(answer.at("lines"), 120000);
    EXPECT_EQ(answer.at("busy"), true);
    EXPECT_EQ(answer.at("err"), "خطا");
    EXPECT_EQ(call("velkor_offline_status", {}, "ov-a").text, kNotAllowedText);
}

}  // namespace
}  // namespace quorin
