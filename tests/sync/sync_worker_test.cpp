// The sync worker's passes against a fake sync server that also serves the
// pack route, over a fake clock whose sleeps return at once.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/config/config.h"
#include "core/config/normalize.h"
#include "core/memory/lookup.h"
#include "core/screens/word_tables.h"
#include "core/sync/sync_state.h"
#include "core/sync/sync_worker.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::RecordedRequest;
using namespace std::chrono_literals;

// A sync worker is driven pass by pass against a fake server, with a fake clock that its sleeps
// move forward. A pass restores cached files for the current game and, when a refresh is due, asks
// for the two packs, the game list and the layout record in that order. Results land in the data
// directory, the config, the memory and the event list, where the tests look for them. Tests
// change the config or the server's routes between passes to see what the next pass does.
constexpr const char* kQaPack = R"({"name":"qa-all-v3","lines":[["One","یک-qa"],["Two","دو"]]})";
constexpr const char* kMainPack = R"({"lines":[["One","یک"]]})";

class SyncWorkerTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::FakeHttpServer server;
    test::TestSigner signer;
    FakeClock clock;
    Guarded<Config> config{[] {
        Config c = default_config();
        normalize_config(c);  // as a loaded settings file: with the built-in profiles
        return c;
    }()};
    Guarded<TranslationMemory> memory{TranslationMemory{}};
    PackStatus status;
    std::atomic<bool> pack_now{false};
    std::vector<std::string> events;
    int announced = 0;
    // Declared last so that it is destroyed first: its links point to the clock, the flag and the
    // status above, and its callbacks use the fixture.
    std::optional<SyncWorker> worker;

    fs::path data() const { return tmp.path() / "data"; }
    DataPaths paths() const { return {data(), tmp.path() / "db", tmp.path() / "config.json"}; }

    // Sets up a signed-in user with target "fa" and a server that answers all four requests. Tests
    // that need another state change the config or replace a route before the first pass.
    void SetUp() override {
        memory.with([&](TranslationMemory& m) { m = load_memory(tmp.path() / "db", "fa"); });
        config.with([&](Config& c) {
            // The extra slashes here and the spaces around the token below are there on purpose:
            // the paths and the key seen by the server must come without them.
            c.server_url = server.url() + "//";
            c.target_lang = "fa";
            c.libre_key = " vka_token ";
            c.install_id = "install-1";
        });
        const std::string script = "// pages-version: 40\npages.add({id: 'served_page'});\n";
        // The signature is made over exactly this script text with the signer whose public key
        // make() hands to the worker, so the script verifies.
        const Json record = {{"style", {{"font_size", 41}}},
                             {"pages", {{{"script", script}, {"sig", signer.sign(script)}}}}};
        server.on("GET", "/v1/layout/games", FakeReply::json(200, R"({"games":[]})").header("ETag", "W/\"42\""));
        server.on("GET", "/v1/layout/gta6", FakeReply::json(200, record.dump()).header("ETag", "\"5\""));
        // Both packs share one route and differ in the "part" parameter, so a single handler picks
        // the body and the tag together.
        server.on("GET", "/pack", [](const RecordedRequest& r) {
            const bool qa = r.param("part") == "qa";
            return FakeReply::json(200, qa ? kQaPack : kMainPack).header("ETag", qa ? "\"q1\"" : "\"m1\"");
        });
    }

    // Starts a worker with all its outside links replaced by local ones. Cache files and settings
    // that the start should see must be in place before this call; after it, the test runs the
    // passes itself.
    SyncWorker& make() {
        SyncLinks l;
        l.clock = &clock;
        l.sync_default_base = "http://127.0.0.1:9";
        l.pack_base = [this] { return server.url(); };
        l.host_probe = [] {};
        l.account_check = [] {};
        l.script_key = signer.public_key();
        // Name and payload are joined into one string, so the event "pages" with a null payload is
        // recorded as "pagesnull".
        l.emit = [this](std::string_view name, const EventPayload& p) { events.push_back(std::string(name) + p.text()); };
        l.announce = [this](const Config&) { ++announced; };
        l.pack_now = &pack_now;
        l.status = &status;
        worker.emplace(config, memory, paths(), std::move(l));
        worker->start();
        return *worker;
    }
    std::vector<std::string> paths_asked() const {
        std::vector<std::string> out;
        // Paths come in the order the server received them. Any "part" parameter adds "?qa", which
        // tells the two pack requests apart.
        for (const RecordedRequest& r : server.requests())
            out.push_back(r.path + (r.param("part") ? "?qa" : ""));
        return out;
    }
    // Looks the line up through memory_key, the same key form as the entries use, so "One" finds
    // "one". The text is in the field "ar" even though the target here is "fa", and it is copied
    // out while the guard is held.
    std::optional<std::string> translation(const std::string& line) {
        return memory.with([&](TranslationMemory& m) -> std::optional<std::string> {
            auto it = m.entries.find(memory_key(line));
            if (it == m.entries.end()) return std::nullopt;
            return it->second.entry.ar;
        });
    }
    int64_t seconds() const { return clock.now_ms() / 1000; }
};

TEST_F(SyncWorkerTest, FirstStartFetchesEverythingAndKeepsIt) {
    SyncWorker& w = make();
    // Taken after make(), so the 27 seconds measured are those of the pass alone: 2 + 20 + 5.
    const int64_t t0 = seconds();
    w.pass();
    EXPECT_EQ(seconds() - t0, 27) << "2 s of cache restore, 20 s on the first pass, 5 s after every pass";
    EXPECT_EQ(paths_asked(), (std::vector<std::string>{"/pack?qa", "/pack", "/v1/layout/games", "/v1/layout/gta6"}));
    for (const RecordedRequest& r : server.requests()) {
        EXPECT_EQ(r.header("User-Agent"), "quorin-app/1.3.9");
        // No tags are stored on a first start, so no request may be conditional.
        EXPECT_FALSE(r.header("If-None-Match")) << r.path;
    }
    const RecordedRequest qa = server.requests().at(0);
    EXPECT_EQ(qa.param("key"), "vka_token");
    EXPECT_EQ(qa.param("game"), "gta6");
    EXPECT_EQ(qa.param("fmt"), "en");
    EXPECT_EQ(qa.param("all"), "1");

    // Tags are saved without quotes or the weak mark: W/"42" becomes "42" and "q1" loses its
    // quotes.
    EXPECT_EQ(load_sync_state(data()).versions,
              (std::map<std::string, std::string>{{"layout/games", "42"},
                                                  {"layout/gta6", "5"},
                                                  {"velkor-pack-qa/gta6", "q1"},
                                                  {"velkor-pack/gta6", "m1"}}));
    EXPECT_TRUE(fs::exists(data() / "layout-games.json"));
    EXPECT_TRUE(fs::exists(data() / "pages-gta6.js"));
    EXPECT_EQ(events, (std::vector<std::string>{"pagesnull"}));
    EXPECT_EQ(translation("One"), "یک") << "the main pack wins";
    EXPECT_EQ(translation("Two"), "دو");
    EXPECT_EQ(status.version.load(), 3u);
    const Config c = config.copy();
    // Layout and list versions are the numbers in the tags, 5 and 42, not values from the JSON
    // bodies. The 40 inside the page script is not used for either.
    EXPECT_EQ(c.layout_versions.at("gta6"), 5u);
    EXPECT_EQ(c.games_version, 42u);
    EXPECT_EQ(sync_status_text(), "");
}

// Three ways through a pass: nothing due, a refresh asked for by the flag, and one due by time.
TEST_F(SyncWorkerTest, RefreshComesHourlyOrWhenAskedAndSendsTheTags) {
    SyncWorker& w = make();
    w.pass();
    server.clear_requests();
    w.pass();
    EXPECT_EQ(server.request_count(), 0u) << "not due yet";

    // The server now answers 304 with an empty body, so whatever remains afterwards must come from
    // what the first pass kept.
    for (const char* route : {"/v1/layout/games", "/v1/layout/gta6", "/pack"})
        server.on("GET", route, FakeReply::text(304, ""));
    pack_now = true;
    w.pass();
    // The pass takes the request back by clearing the flag; if it stayed set, each later pass
    // would refresh again.
    EXPECT_FALSE(pack_now.load());
    ASSERT_EQ(server.request_count(), 4u);
    const std::vector<RecordedRequest> asked = server.requests();
    EXPECT_EQ(asked[0].param("have"), "q1");
    EXPECT_EQ(asked[0].header("If-None-Match"), "\"q1\"");
    EXPECT_EQ(asked[1].param("have"), "m1");
    // The stored tag is put in quotes again but without W/, so the weak tag of the first reply
    // comes back as a plain one.
    EXPECT_EQ(asked[2].header("If-None-Match"), "\"42\"");
    EXPECT_EQ(asked[3].header("If-None-Match"), "\"5\"");
    EXPECT_EQ(events.size(), 1u) << "nothing changed";
    EXPECT_EQ(translation("One"), "یک");

    server.clear_requests();
    // Moves the clock by one hour without a pass, which is enough to make the next refresh due
    // without the flag.
    clock.advance(3600s);
    w.pass();
    EXPECT_EQ(server.request_count(), 4u) << "an hour later";
}

TEST_F(SyncWorkerTest, SignedOutFetchesLayoutsOnlyAndSigningInRefreshesAtOnce) {
    // A token of spaces counts as signed out: the pack requests are left out, the layouts are
    // still fetched, and the status text asks the user to sign in.
    config.with([](Config& c) { c.libre_key = "  "; });
    SyncWorker& w = make();
    w.pass();
    EXPECT_EQ(paths_asked(), (std::vector<std::string>{"/v1/layout/games", "/v1/layout/gta6"}));
    EXPECT_EQ(sync_status_text(), kSignInForPackText);

    server.clear_requests();
    // No time is added and pack_now stays false, so the changed token alone must trigger these
    // four requests.
    config.with([](Config& c) { c.libre_key = "vka_new"; });
    w.pass();
    EXPECT_EQ(paths_asked().size(), 4u) << "a new token makes the refresh due";
    EXPECT_EQ(server.requests().at(0).param("key"), "vka_new");
}

TEST_F(SyncWorkerTest, OtherTargetLanguageDownloadsNoPack) {
    config.with([](Config& c) { c.target_lang = "ar"; });
    // The status text is shared by the whole process, so it is cleared first; otherwise the
    // sign-in text of an earlier test could still be there at the last check.
    report_sync_error("");
    SyncWorker& w = make();
    w.pass();
    EXPECT_EQ(paths_asked(), (std::vector<std::string>{"/v1/layout/games", "/v1/layout/gta6"}));
    EXPECT_EQ(sync_status_text(), "");
}

// The game list comes with valid JSON but no ETag, and the record has an ETag but no JSON. Both
// replies are dropped whole: no cache file, no saved tag and no layout version.
TEST_F(SyncWorkerTest, RepliesWithoutTagOrJsonAreIgnored) {
    server.on("GET", "/v1/layout/games", FakeReply::json(200, R"({"games":[]})"));
    server.on("GET", "/v1/layout/gta6", FakeReply::text(200, "not json").header("ETag", "\"6\""));
    SyncWorker& w = make();
    w.pass();
    EXPECT_FALSE(fs::exists(data() / "layout-games.json"));
    EXPECT_FALSE(fs::exists(data() / "layout-gta6.json"));
    const auto versions = load_sync_state(data()).versions;
    EXPECT_FALSE(versions.count("layout/games"));
    EXPECT_FALSE(versions.count("layout/gta6"));
    EXPECT_FALSE(config.copy().layout_versions.count("gta6"));
}

TEST_F(SyncWorkerTest, PageScriptThatDoesNotVerifyIsNeitherWrittenNorAnnounced) {
    const std::string script = "// pages-version: 41\npages.add({id: 'other'});\n";
    // The key is the right one but the signature covers a different text, so it is the mismatch
    // with the script that stops it.
    const Json record = {{"pages", {{{"script", script}, {"sig", signer.sign("something else")}}}}};
    server.on("GET", "/v1/layout/gta6", FakeReply::json(200, record.dump()).header("ETag", "\"6\""));
    SyncWorker& w = make();
    w.pass();
    EXPECT_FALSE(fs::exists(data() / "pages-gta6.js"));
    EXPECT_TRUE(events.empty());
    // The refused script does not undo the rest of the record, whose tag is still stored.
    EXPECT_EQ(load_sync_state(data()).versions.at("layout/gta6"), "6");
}

// The cache is laid out as an earlier run would leave it, then the server address refuses
// connections and the token is cleared. Settings, pack lines and words can therefore come from the
// files alone.
TEST_F(SyncWorkerTest, StartRestoresFromTheCacheWithoutTheNetwork) {
    fs::create_directories(data());
    std::ofstream(data() / "layout-gta6.json")
        << R"({"style":{"font_size":39},"words":{"fa":{"menu":{"Map":"نقشه"}}}})";
    std::ofstream(data() / "velkor-pack-gta6.bin") << kMainPack;
    SyncState s;
    // The cached record holds no version of its own; this tag supplies the 3 expected in the
    // config.
    s.versions["layout/gta6"] = "3";
    save_sync_state(data(), s);
    fs::create_directories(tmp.path() / "db");
    for (const char* name : {"lines-log.dat", "lines-log.old.dat", "lines-log.jsonl"})
        std::ofstream(tmp.path() / "db" / name) << "x";
    config.with([](Config& c) {
        c.server_url = test::refusing_url();
        c.libre_key.clear();
    });

    // The old log files must be gone after the start itself, before any pass has run.
    SyncWorker& w = make();
    for (const char* name : {"lines-log.dat", "lines-log.old.dat", "lines-log.jsonl"})
        EXPECT_FALSE(fs::exists(tmp.path() / "db" / name)) << name;
    w.pass();
    EXPECT_EQ(config.copy().layout_versions.at("gta6"), 3u);
    EXPECT_EQ(translation("One"), "یک");
    // Selects the table to read; layout_word_table takes no game or language and uses the active
    // key.
    set_active_layout_key("gta6", "fa");
    EXPECT_EQ(layout_word_table(kMenuWords), (std::vector<LayoutWord>{{"Map", "نقشه"}}));
    EXPECT_EQ(load_sync_state(data()).versions.at("layout/gta6"), "3") << "failed fetches keep the tag";
}

TEST_F(SyncWorkerTest, GameSwitchRestoresAndRefreshesTheNewGame) {
    SyncWorker& w = make();
    w.pass();
    server.clear_requests();
    server.on("GET", "/v1/layout/rdr2", FakeReply::json(200, "{}").header("ETag", "\"1\""));
    config.with([](Config& c) {
        // Starts from a copy of a built-in profile so that the remaining fields are filled in. The
        // id "mine" and the game "rdr2" differ, which shows that requests follow the profile's
        // game and not its id.
        Profile p = c.builtins.at(0);
        p.id = "mine";
        p.game = "rdr2";
        c.profiles.push_back(p);
        c.profile = "mine";
    });
    const int64_t t0 = seconds();
    w.pass();
    EXPECT_EQ(seconds() - t0, 7) << "2 s before the restore, 5 s after the pass";
    // The switch makes a refresh due at once, without the hour or the flag. The game list is asked
    // for again although it does not depend on the game.
    EXPECT_EQ(paths_asked(), (std::vector<std::string>{"/pack?qa", "/pack", "/v1/layout/games", "/v1/layout/rdr2"}));
    EXPECT_EQ(server.requests().at(0).param("game"), "rdr2");
}

// Spaces around the address and slashes at its end are cut. Blank text falls back to the default,
// which loses its own last slash too, while text made of slashes alone is not blank and ends up
// empty.
TEST(SyncBase, ServerUrlForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:5/", "http://127.0.0.1:5"},
        {"http://127.0.0.1:5///", "http://127.0.0.1:5"},
        {"  http://127.0.0.1:5 ", "http://127.0.0.1:5"},
        {"   ", "http://default"},
        {"", "http://default"},
        {"///", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sync_base_url(in, "http://default/"), out) << in;
}

}  // namespace
}  // namespace quorin
