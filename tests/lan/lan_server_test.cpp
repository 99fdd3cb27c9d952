// The home-network page server on an ephemeral loopback port: the server loop
// (settings, port in use, moving port, connection limit), the Host rule, the
// routes table, "/live.json", the control route and the snapshot route.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <thread>

#include "app/lan/lan_page_server.h"
#include "core/base/files.h"
#include "core/config/config_file.h"
#include "core/live/live_document.h"
#include "tests/capture/wait.h"
#include "tests/lan/lan_rig.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::eventually;

using test::get;
using test::http_exchange;
using test::post;
using test::Reply;

// Each test gets a new fixture from gtest, so config, live state, port and counters start afresh.
// The connection count does not: it is read through a free function, not from the rig's loop, so
// the tests of the limit first wait for it to reach zero.
class LanServer : public test::LanRig {};

TEST_F(LanServer, RoutesTable) {
    struct Case {
        std::string raw;
        std::string status;
        std::string body_has;  // empty: not looked at
    };
    const std::string h = host();
    const std::vector<Case> cases = {
        {get("/", h), "200 OK", "Velkor · Live"},
        {get("/live", h), "200 OK", "Velkor · Live"},
        {get("/live.html", h), "404 Not Found", "not found"},
        {get("/i18n.js", h), "200 OK", "UI_LANGS"},
        {get("/snapshot.js", h), "200 OK", "Snap"},
        {get("/common.js", h), "200 OK", ""},
        {get("/i18n/zh-Hant.js", h), "200 OK", "zh-Hant"},
        {get("/i18n/fa.js", h), "200 OK", "I18N.add('fa'"},
        {get("/i18n/../i18n.js", h), "404 Not Found", "not found"},
        {get("/i18n/zh_Hant.js", h), "404 Not Found", "not found"},
        {get("/i18n/abcdefghijkl.js", h), "404 Not Found", "not found"},  // 21 bytes
        {get("/i18n/xx.js", h), "404 Not Found", "not found"},            // a route, no such file
        {get("/fonts.css", h), "200 OK", "Tajawal"},
        {get("/fonts/../live.html", h), "404 Not Found", "not found"},
        {get("/nothing", h), "404 Not Found", "not found"},
        {get("/control", h), "404 Not Found", "not found"},
        {get("/snapshot", h), "404 Not Found", "not found"},
        {post("/control", h, "", R"({"what":"overlays","id":"","on":false})"), "404 Not Found", "not found"},
        {post("/control", h, "http://evil.example", R"({"what":"overlays","id":"","on":false})"), "404 Not Found", ""},
        {post("/control", h, "http://127.0.0.1:1", R"({"what":"overlays","id":"","on":false})"), "404 Not Found", ""},
        {post("/snapshot", h, "http://127.0.0.2:" + std::to_string(port), ""), "404 Not Found", ""},
        {get("/live.json", "192.168.1.20:8791"), "200 OK", "\"lines\""},
        {get("/live.json", "[::1]:8791"), "200 OK", "\"lines\""},
        {get("/", "quorin.local:8791"), "403 Forbidden", "not allowed"},
        {get("/", ""), "403 Forbidden", "not allowed"},
    };
    for (const Case& c : cases) {
        Reply r = request(c.raw);
        EXPECT_EQ(r.status, c.status) << c.raw;
        if (!c.body_has.empty()) {
            EXPECT_NE(r.body.find(c.body_has), std::string::npos) << c.raw << "\n" << r.body.substr(0, 200);
        }
        // Checked for refusals as well as for pages, so an error answer must carry the header too.
        EXPECT_NE(r.head.find("Cache-Control: no-store\r\n"), std::string::npos) << c.raw;
    }
    // The refused control requests all try to switch overlays off, so a value still true shows
    // that none got through.
    EXPECT_TRUE(config->copy().overlays_enabled) << "no refused POST changed anything";
    EXPECT_EQ(snapshots, 0);
    EXPECT_TRUE(event_names().empty());
}

TEST_F(LanServer, LiveJsonAfter) {
    // Ids count up from 1 and the document carries the newest 200 lines, so after 250 pushes the
    // ids 1 to 50 are gone and 51 to 250 remain.
    for (uint64_t at = 1; at <= 250; ++at) push_live_line(*live, "subtitles", "Line", {}, {{"خط", std::nullopt}}, at);
    // Returns the ids in the order of the document, so the comparisons below also catch a wrong
    // order, a gap or a duplicate.
    auto ids = [&](const std::string& target) {
        Reply r = request(get(target, host()));
        EXPECT_EQ(r.status, "200 OK") << target;
        EXPECT_NE(r.head.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
        Json doc = Json::parse(r.body);
        std::vector<uint64_t> out;
        for (const Json& l : doc["lines"]) out.push_back(l["id"].get<uint64_t>());
        return out;
    };
    std::vector<uint64_t> all;
    for (uint64_t id = 51; id <= 250; ++id) all.push_back(id);
    // Every one of these must act like after=0. A -1 that wrapped round, or the twenty-digit
    // number clamped to the largest 64-bit value, would give an empty list instead.
    for (const char* target : {"/live.json", "/live.json?after=0", "/live.json?after=abc", "/live.json?after=",
                               "/live.json?xafter=3", "/live.json?after=-1", "/live.json?after=99999999999999999999"})
        EXPECT_EQ(ids(target), all) << target;
    // The bound is exclusive: asking after the newest id gives nothing, and after=247 starts at
    // 248.
    EXPECT_EQ(ids("/live.json?after=250"), std::vector<uint64_t>{});
    EXPECT_EQ(ids("/live.json?after=247"), (std::vector<uint64_t>{248, 249, 250}));
    EXPECT_EQ(ids("/live.json?after=+247"), (std::vector<uint64_t>{248, 249, 250}));
    EXPECT_EQ(ids("/live.json?a=1&after=248&after=1"), (std::vector<uint64_t>{249, 250})) << "the first after= counts";

    live->page_lang.with([](Json& v) { v = Json{{"code", "fa"}, {"rtl", true}}; });
    Reply r = request(get("/live.json?after=250", host()));
    Json doc = Json::parse(r.body);
    // "control" sorts before the other member names, so it must open the text; the twelve
    // characters also show that its value is an object.
    EXPECT_EQ(r.body.substr(0, 12), R"({"control":{)") << "members in byte order";
    EXPECT_EQ(doc["lang"], (Json{{"code", "fa"}, {"rtl", true}}));
    EXPECT_EQ(doc["live"], true);
    EXPECT_EQ(doc["run"], run_stamp());
    EXPECT_EQ(doc["snap"], true);
    EXPECT_EQ(doc["ui"], "en");
    EXPECT_TRUE(doc.contains("perf"));
    const Json& control = doc["control"];
    EXPECT_EQ(control["langs"].size(), 20u);
    EXPECT_EQ(control["langs"][0], (Json{{"code", "ar"}, {"name", "Arabic"}, {"native", "العربية"}}));
    // Areas keep the order of the config, and "on" is the area's enabled flag.
    EXPECT_EQ(control["areas"], Json::parse(R"([{"id":"subtitles","name":"Subtitles","on":true},
                                                {"id":"help","name":"Help","on":false}])"));
    EXPECT_EQ(control["lang"], "ar");
    EXPECT_TRUE(control["pages"].is_array());

    // Live translations off: the next pass pauses the list; changes off: no control object.
    config->with([](Config& c) {
        c.live_translations = false;
        c.lan_control = false;
        c.snap_lan = false;
    });
    // The driver's pass sets the flag, not the config edit. Without this wait the push below could
    // still land in the list, and after=250 would then return it.
    ASSERT_TRUE(eventually([&] { return live->live_paused.load(); }));
    push_live_line(*live, "subtitles", "New", {}, {{"جدید", std::nullopt}}, 999);
    doc = Json::parse(request(get("/live.json?after=250", host())).body);
    EXPECT_EQ(doc["live"], false);
    EXPECT_EQ(doc["lines"], Json::array());
    EXPECT_TRUE(doc["control"].is_null());
    EXPECT_EQ(doc["snap"], false);
}

TEST_F(LanServer, ControlRoute) {
    // Overlays off from the page: changed, saved, both events, the new control object.
    Reply r = control(R"({"what":"overlays","id":"","on":false})");
    ASSERT_EQ(r.status, "200 OK") << r.body;
    EXPECT_EQ(Json::parse(r.body)["overlays"], false);
    EXPECT_FALSE(config->copy().overlays_enabled);
    // Nothing waits between the answer and these checks, so the route must have saved the file,
    // emitted the event and announced the config before it replies.
    Result<std::string> saved = read_file(tmp.path() / "config.json");
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"overlays_enabled\": false"), std::string::npos);
    EXPECT_EQ(event_names(), std::vector<std::string>{"lan-control"});
    EXPECT_EQ(announced, 1);
    {
        std::lock_guard lock(m);
        const Json& p = events.at(0).second;
        EXPECT_EQ(p["overlays_enabled"], false);
        // The event carries the areas as an object keyed by id, while the page's control object
        // has them as a list.
        EXPECT_EQ(p["areas"], (Json{{"help", false}, {"subtitles", true}}));
        for (const char* key : {"live_translations", "more", "profile", "shown", "target_lang"})
            EXPECT_TRUE(p.contains(key)) << key;
    }

    struct Case {
        std::string body, status, text;
    };
    // A malformed body gets 400, and a well-formed one that names something unknown gets 404. "on"
    // must be a real boolean: the string "false" is refused, and so is "yes" for the language
    // change, which does not otherwise use the value.
    const std::vector<Case> refused = {
        {R"({"what":"overlays","id":"","on":"false"})", "400 Bad Request", "bad request"},
        {R"({"what":"overlays","id":""})", "400 Bad Request", "bad request"},
        {R"(not json)", "400 Bad Request", "bad request"},
        {R"([1,2])", "400 Bad Request", "bad request"},
        {R"({"what":"lang","id":"xx","on":true})", "404 Not Found", "not found"},
        {R"({"what":"lang","id":"fa","on":"yes"})", "400 Bad Request", "bad request"},
        {R"({"what":"area","id":"nope","on":false})", "404 Not Found", "not found"},
        {R"({"what":"page","id":"nope","on":false})", "404 Not Found", "not found"},
        {R"({"what":"volume","id":"","on":true})", "404 Not Found", "not found"},
    };
    // The whole config is compared afterwards, so a refused request that touched some other field
    // would show up too.
    const Config before = config->copy();
    for (const Case& c : refused) {
        Reply x = control(c.body);
        EXPECT_EQ(x.status, c.status) << c.body;
        EXPECT_EQ(x.body, c.text) << c.body;
    }
    EXPECT_EQ(config->copy(), before) << "a refused change changes nothing";
    EXPECT_EQ(announced, 1);

    // The target language changes whatever `on` says; live translations pause at once.
    EXPECT_EQ(control(R"({"what":"lang","id":"fa","on":false})").status, "200 OK");
    EXPECT_EQ(config->copy().target_lang, "fa");
    EXPECT_EQ(control(R"({"what":"live","id":"","on":false})").status, "200 OK");
    // Read without eventually(): the flag must already be set when the answer arrives, not on some
    // later pass.
    EXPECT_TRUE(live->live_paused.load());
    Reply area = control(R"({"what":"area","id":"subtitles","on":false})");
    EXPECT_EQ(area.status, "200 OK");
    EXPECT_EQ(Json::parse(area.body)["areas"][0]["on"], false);

    // With changes switched off every request gets the 403 text.
    config->with([](Config& c) { c.lan_control = false; });
    // The unknown "volume" got 404 above. Getting 403 here shows that the switch is checked before
    // the body's content.
    for (const char* body : {R"({"what":"overlays","id":"","on":true})", R"({"what":"volume","id":"","on":true})"}) {
        Reply x = control(body);
        EXPECT_EQ(x.status, "403 Forbidden");
        EXPECT_EQ(x.body, "Changes from this page are switched off in Quorin App.");
        EXPECT_NE(x.head.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    }
    // Still off from the first request of this test; the refused "on":true would have turned it
    // on.
    EXPECT_FALSE(config->copy().overlays_enabled);
}

TEST_F(LanServer, SnapshotRoute) {
    auto snap = [&] { return request(post("/snapshot", host(), origin(), "")); };
    Reply r = snap();
    EXPECT_EQ(r.status, "500 Internal Server Error");
    // The callback's error text is passed on to the page word for word.
    EXPECT_EQ(r.body, "no picture yet: pick a source first");

    SnapshotResult ok;
    ok.id = "2026-03-04_09-05-03";
    ok.w = 4;
    ok.h = 2;
    ok.lang = "fa";
    ok.rtl = true;
    ok.ms = 1234;
    {
        // The callback reads the answer on another thread, so it is swapped under the same lock.
        std::lock_guard lock(m);
        snapshot_answer = ok;
    }
    r = snap();
    EXPECT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.body, write_snapshot_result_json(ok));
    // One event for two requests: the failed snapshot emitted none.
    EXPECT_EQ(event_names(), std::vector<std::string>{"snapshot"});

    config->with([](Config& c) { c.snap_lan = false; });
    r = snap();
    EXPECT_EQ(r.status, "403 Forbidden");
    EXPECT_EQ(r.body, "Snapshots from this page are switched off in Quorin App.");
    // The two calls are the failed one and the successful one; the third request was refused
    // before it reached the callback.
    EXPECT_EQ(snapshots, 2) << "no picture taken while snapshots are off";
}

TEST_F(LanServer, FollowsTheSettings) {
    // Off: nothing listens, the flag drops, paused still follows live translations.
    config->with([](Config& c) {
        c.lan_page = false;
        c.live_translations = false;
    });
    // The driver applies the settings on its next pass, so each change in this test is followed by
    // a wait for its effect.
    ASSERT_TRUE(eventually([&] { return !live->lan_page_listening.load(); }));
    EXPECT_TRUE(live->live_paused.load());
    EXPECT_FALSE(connect_tcp("127.0.0.1", port)) << "the listener is closed";

    // A port held by another program: the failure text, then a start once it is free.
    Result<Socket> holder = listen_tcp("127.0.0.1", 0);
    ASSERT_TRUE(holder);
    const uint16_t held = local_port(*holder);
    config->with([&](Config& c) {
        c.lan_page = true;
        c.lan_port = held;
    });
    ASSERT_TRUE(eventually([&] { return live->lan_error.copy().has_value(); }));
    const std::string error = *live->lan_error.copy();
    // rfind with position 0 is a starts-with test. The size check then makes sure that a reason
    // follows the "port N: " prefix.
    EXPECT_EQ(error.rfind("port " + std::to_string(held) + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("port " + std::to_string(held) + ": ").size());
    EXPECT_FALSE(live->lan_page_listening.load());
    // No setting changes here, so the loop has to retry the port by itself, and a successful start
    // must clear the error.
    holder->close();
    ASSERT_TRUE(eventually([&] { return live->lan_page_listening.load(); }));
    EXPECT_FALSE(live->lan_error.copy());
    EXPECT_EQ(http_exchange(held, get("/nothing", "127.0.0.1")).status, "404 Not Found");

    // A new port: the old one stops answering, the new one answers.
    Result<Socket> probe = listen_tcp("127.0.0.1", 0);
    ASSERT_TRUE(probe);
    const uint16_t moved = local_port(*probe);
    probe->close();
    config->with([&](Config& c) { c.lan_port = moved; });
    // Both halves must hold in the same poll: the new port accepts and the old one refuses. Seeing
    // only the first would not show that the old listener was closed.
    ASSERT_TRUE(eventually([&] { return bool(connect_tcp("127.0.0.1", moved)) && !connect_tcp("127.0.0.1", held); }));
    EXPECT_EQ(http_exchange(moved, get("/live.json", "127.0.0.1")).status, "200 OK");
}

// A phone that has its whole answer and asks again at once takes the slot its
// last request left, although that request's worker may not be done yet.
TEST_F(LanServer, AClientAskingAgainAtOnceIsNotRefusedAtTheLimit) {
    // Workers of earlier requests may still be counted, and one left over would take a slot and
    // upset the sums below.
    ASSERT_TRUE(eventually([] { return lan_connection_count().load() == 0; }));
    std::vector<Socket> slow;
    // Idle connections fill every slot but one, so each request below has to go through that
    // single slot.
    for (size_t i = 0; i + 1 < kMaxLanConnections; ++i) slow.push_back(std::move(connect_tcp("127.0.0.1", port).value()));
    ASSERT_TRUE(eventually([] { return lan_connection_count().load() == kMaxLanConnections - 1; }));
    // Each round opens a new connection straight after the last one was closed. Many rounds are
    // needed, as a slot given back too late would only sometimes refuse a client.
    for (int i = 0; i < 200; ++i) {
        Reply r = request(get("/live.json", host()));
        ASSERT_EQ(r.status, "200 OK") << "request " << i << (r.closed_unanswered ? " was refused" : "");
    }
    slow.clear();
    EXPECT_TRUE(eventually([] { return lan_connection_count().load() == 0; }));
}

TEST_F(LanServer, TheSixtyFifthConnectionIsClosedUnanswered) {
    ASSERT_TRUE(eventually([] { return lan_connection_count().load() == 0; }));
    std::vector<Socket> slow;
    for (size_t i = 0; i < kMaxLanConnections; ++i) {
        Result<Socket> s = connect_tcp("127.0.0.1", port);
        ASSERT_TRUE(s);
        slow.push_back(std::move(*s));
    }
    // A TCP connect succeeds as soon as the system has queued it, before the server accepts it.
    // Only this count shows that the slots are really taken.
    ASSERT_TRUE(eventually([] { return lan_connection_count().load() == kMaxLanConnections; }));
    Reply extra = request(get("/live.json", host()));
    EXPECT_TRUE(extra.closed_unanswered) << extra.status;
    slow.clear();  // the readers see the end and their threads finish
    ASSERT_TRUE(eventually([] { return lan_connection_count().load() == 0; }));
    // An answer here shows that the refusal ends once slots are free again.
    EXPECT_EQ(request(get("/live.json", host())).status, "200 OK");
}

// "/live.json" written from its kept parts (the line list's text, the control
// member) gives the bytes of one written afresh, whatever changed in between
// and whichever lines are asked for.
TEST(LiveJsonDocument, KeptPartsGiveTheBytesOfAFreshDocument) {
    // There is no server in this test: lan_live_json() is called directly, so nothing but the
    // changes below touches the live state or its paused flag.
    test::TempDir tmp;
    auto config = std::make_shared<Guarded<Config>>(test::lan_settings());
    auto live = make_live_state();
    LanPageContext kept;
    kept.data_dir = tmp.path();
    kept.config = config;
    kept.live = live;
    // The copy shares the config and live state, so both contexts see every change. Clearing its
    // two text pointers makes it write each document from scratch, without touching those of the
    // first context.
    LanPageContext fresh = kept;
    fresh.lines_text = nullptr;
    fresh.control_text = nullptr;
    // Without this check, a context that began with no kept parts would be compared with another
    // of the same kind, and the test would pass for nothing.
    ASSERT_TRUE(kept.lines_text && kept.control_text);

    auto push = [&](std::string_view en, std::string_view text, uint64_t at) {
        push_live_line(*live, "subtitles", en, {}, {{std::string(text), std::string("name:#4fc3f7")}}, at);
    };
    // The changes add up, so their order matters: the later ones run against a full list that
    // earlier calls have already cached. The last one puts an entry straight into the list, past
    // push_live_line(), to cover a line that has no id.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"nothing yet", [] {}},
        {"one line", [&] { push("Hello", "سلام", 10); }},
        {"quotes, backslashes and control characters", [&] { push("say \"hi\"\\\n\x01", "«سلام»\t\"", 20); }},
        {"the same area and time again", [&] { push("Hello again", "دوباره سلام", 10); }},
        {"a full list and more", [&] { for (uint64_t at = 100; at < 350; ++at) push("Line", "خط", at); }},
        {"paused", [&] { live->live_paused = true; }},
        {"an area renamed and switched off", [&] { config->with([](Config& c) { c.areas[0].name = "Subs"; c.areas[0].enabled = false; }); }},
        {"a page switch set", [&] { config->with([](Config& c) { c.profile_opts.more["wasted"] = false; }); }},
        {"another target language", [&] { config->with([](Config& c) { c.target_lang = "fa"; }); }},
        {"live translations off", [&] { config->with([](Config& c) { c.live_translations = false; }); }},
        {"changes from the page off", [&] { config->with([](Config& c) { c.lan_control = false; }); }},
        {"changes on again", [&] { config->with([](Config& c) { c.lan_control = true; }); }},
        {"the page's language", [&] { live->page_lang.with([](Json& v) { v = Json{{"code", "fa"}, {"rtl", true}}; }); }},
        {"an entry with no id", [&] { live->live_lines.with([](std::deque<Json>& l) { l.push_back(Json{{"text", "x"}}); }); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        const uint64_t last = live->next_line_id.load();
        // The values cover the whole list, its start, its middle once it is full, the ids around
        // the newest one, and numbers past the end. With the largest value, code that computed
        // after + 1 would wrap to 0 and return everything.
        for (uint64_t after : {uint64_t{0}, uint64_t{1}, uint64_t{150}, last - 1, last, last + 5, UINT64_MAX}) {
            const std::string expected = lan_live_json(fresh, after);
            EXPECT_EQ(lan_live_json(kept, after), expected) << "after=" << after;
            // The first call may rebuild a kept part after the change; the second one finds it
            // already built. Both paths must give the same bytes.
            EXPECT_EQ(lan_live_json(kept, after), expected) << "after=" << after << ", asked again";
        }
    }
    // Guards against comparing short or empty documents only. The entry without an id does not add
    // to the count.
    EXPECT_EQ(Json::parse(lan_live_json(kept, 0))["lines"].size(), kMaxLiveLines) << "the full list is in";
}

}  // namespace
}  // namespace quorin
