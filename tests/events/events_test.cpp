/*
 * Follows events on their way to the pages: the name is checked, the payload becomes JSON text,
 * the shell queues it, and each window gets it or not by event name and window label. Tests on the
 * fake shell emit first, then call run_pending(), and only then read what was delivered; that
 * record grows through a whole test, so later counts include earlier events. The first fixture
 * uses plain labels, which get nearly everything, while the second uses real overlay labels, where
 * lines and settings are narrowed to the window's own area. The page queue is tested by itself,
 * without a shell.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/events/emitter.h"
#include "core/events/event_name.h"
#include "core/events/page_event_queue.h"
#include "core/overlay/window_label.h"
#include "tests/support/fake_shell.h"

namespace quorin {
namespace {

using test::FakeShell;

// The four marks are hyphen, slash, colon and underscore; a dot or space is refused. The empty
// name passes, so a caller that needs a name must check for that itself.
TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"translation", true},         {"status-msg", true},       {"velkor/update:2_x", true},
        {"", true},                    {"\xD8\xAA\xD8\xB1\xD8\xAC\xD9\x85\xD9\x87", true},  // ترجمه
        {"\xDB\xB1\xDB\xB2", true},    // Persian digits ۱۲
        {"has space", false},          {"dot.ted", false},         {"bang!", false},
        {"smile\xF0\x9F\x98\x80", false},  // emoji
        {"broken\xFF", false},         {"tab\t", false},
    };
    for (const Case& c : cases) {
        Status s = check_event_name(c.name);
        EXPECT_EQ(s.ok(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_NE(s.error().find(c.name), std::string::npos) << "the failure names the event";
        }
    }
}

// Only the push that finds the queue empty wakes the consumer, so one wake must be answered by
// taking everything. The take empties the queue and makes the next push wake again.
TEST(PageEventQueue, WakesOncePerBatchAndKeepsOrder) {
    std::atomic<int> wakes{0};
    PageEventQueue q([&] { ++wakes; });
    q.push({EventTarget::everyone(), "a", "1"});
    q.push({EventTarget::everyone(), "b", "2"});
    EXPECT_EQ(wakes, 1);
    auto got = q.take_all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "a");
    EXPECT_EQ(got[1].name, "b");
    q.push({EventTarget::everyone(), "c", "3"});
    EXPECT_EQ(wakes, 2) << "a push after a take schedules the next drain";
    EXPECT_EQ(q.take_all().size(), 1u);
    EXPECT_TRUE(q.take_all().empty());
}

TEST(PageEventQueue, ManyThreadsNothingLostEveryWakeDrained) {
    constexpr int kThreads = 6, kEach = 4000;
    std::atomic<int> wakes{0};
    PageEventQueue q([&] { wakes.fetch_add(1); });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) q.push({EventTarget::everyone(), std::to_string(t), std::to_string(i)});
        });
    // The number expected next from each producer. Threads may interleave freely, but the numbers
    // of one thread must arrive without a gap or repeat.
    std::vector<int> next(kThreads, 0);
    int seen = 0;
    // Takes in a loop instead of waiting for a wake, so that takes and pushes overlap as often as
    // possible.
    auto consume = [&] {
        for (auto& e : q.take_all()) {
            int t = std::stoi(e.name), i = std::stoi(e.payload_json);
            ASSERT_EQ(i, next[t]) << "per-thread order";
            ++next[t];
            ++seen;
        }
    };
    while (seen < kThreads * kEach) consume();
    for (auto& p : producers) p.join();
    // One more take after the producers have ended: a surplus event would lift the total above 6 *
    // 4000 = 24000.
    consume();
    EXPECT_EQ(seen, kThreads * kEach);
    // How many pushes find the queue empty depends on timing, so just one wake is certain.
    EXPECT_GE(wakes.load(), 1);
}

class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell = FakeShell::create();
        for (const char* label : {"main", "subtitles", "__screen"}) {
            WindowSpec w;
            w.label = label;
            ASSERT_TRUE(shell->create_window(w));
        }
    }
    // A set shows which windows got the event but hides repeats; tests that care about the number
    // count delivered() instead.
    std::set<std::string> receivers(const std::string& event) {
        std::set<std::string> out;
        for (auto& d : shell->delivered())
            if (d.name == event) out.insert(d.window);
        return out;
    }
    std::shared_ptr<FakeShell> shell;
};

// The two main-only names are compared whole and with case: snapshot stays in the main window,
// while snapshot-2, lan-control:x and Snapshot go to all three.
TEST_F(EmitterTest, EngineEventsRouteByWholeName) {
    const std::set<std::string> all = {"main", "subtitles", "__screen"};
    const std::set<std::string> main_only = {"main"};
    struct Case {
        const char* name;
        std::set<std::string> to;
    } cases[] = {
        {"snapshot", main_only},  {"lan-control", main_only}, {"translation", all}, {"screen", all},
        {"status-msg", all},      {"config", all},            {"snapshot-2", all},  {"lan-control:x", all},
        {"Snapshot", all},
    };
    EventEmitter emitter(shell);
    for (const Case& c : cases) emitter.emit(c.name, Json{{"n", 1}});
    shell->run_pending();
    for (const Case& c : cases) EXPECT_EQ(receivers(c.name), c.to) << c.name;
}

// Covers three kinds of target: all windows, the main window only (frame and snap-hotkey), and one
// window given by its label (geom).
TEST_F(EmitterTest, TypedOperationsReachTheirTargets) {
    EXPECT_TRUE(emit_text_event(*shell, "status-msg", "OCR unavailable: x"));
    EXPECT_TRUE(emit_update_payload(*shell, "velkor-update", Json{{"version", "0.2.0"}, {"ready", false}}));
    EXPECT_TRUE(emit_named_event(*shell, "subtitles", "geom", Json{{"placement", "above"}}));
    EXPECT_TRUE(emit_to_window(*shell, "__screen", "geom", Json{{"placement", "over"}}));
    EXPECT_TRUE(emit_frame_event(*shell, Json{{"live", true}}));
    EXPECT_TRUE(emit_snap_hotkey_event(*shell, true));
    EXPECT_TRUE(emit_config_event(*shell, "config", Json{{"engine", "libre"}}));
    shell->run_pending();

    EXPECT_EQ(receivers("status-msg"), (std::set<std::string>{"main", "subtitles", "__screen"}));
    EXPECT_EQ(receivers("velkor-update"), (std::set<std::string>{"main", "subtitles", "__screen"}));
    EXPECT_EQ(receivers("config"), (std::set<std::string>{"main", "subtitles", "__screen"}));
    EXPECT_EQ(receivers("frame"), std::set<std::string>{"main"});
    EXPECT_EQ(receivers("snap-hotkey"), std::set<std::string>{"main"});
    auto geoms = shell->delivered();
    // Works on a copy of the record, so the later look at delivered_to() still sees every event.
    std::erase_if(geoms, [](auto& d) { return d.name != "geom"; });
    ASSERT_EQ(geoms.size(), 2u);
    EXPECT_EQ(geoms[0].window, "subtitles");
    EXPECT_EQ(geoms[0].payload["placement"], "above");
    EXPECT_EQ(geoms[1].window, "__screen");
    // The status text was emitted first, so it is at the front of the main window's record.
    EXPECT_EQ(shell->delivered_to("main").front().payload, Json("OCR unavailable: x")) << "a text goes as a JSON string";
}

// The payload's type decides the order of keys: OrderedJson keeps the order of insertion, Json
// sorts, and ready-made text is passed on without being parsed and written again.
TEST_F(EmitterTest, OrderedPayloadsKeepTheirKeyOrderToThePage) {
    OrderedJson message = OrderedJson::object();
    message["area"] = "subtitles";
    message["en"] = "Go";
    message["cached"] = false;
    message["at"] = 7;
    EventEmitter emitter(shell);
    emitter.emit("translation", message);
    emitter.emit("screen", Json{{"zeta", 1}, {"alpha", 2}});
    emitter.emit("phone", EventPayload::from_text("{\"z\":1,\"a\":[]}"));
    shell->run_pending();
    auto to_main = shell->delivered_to("main");
    ASSERT_EQ(to_main.size(), 3u);
    EXPECT_EQ(to_main[0].payload_text, "{\"area\":\"subtitles\",\"en\":\"Go\",\"cached\":false,\"at\":7}");
    EXPECT_EQ(to_main[1].payload_text, "{\"alpha\":2,\"zeta\":1}") << "a plain Json payload is sorted";
    EXPECT_EQ(to_main[2].payload_text, "{\"z\":1,\"a\":[]}") << "written text travels as it is";
}

// The two ways of sending report a bad name differently: the typed function returns a failed
// Status that holds the name, while the emitter returns nothing to its caller.
TEST_F(EmitterTest, BadNameFailsAndSendsNothing) {
    Status s = emit_update_payload(*shell, "bad name", Json(1));
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("bad name"), std::string::npos);
    EventEmitter(shell).emit("also.bad", Json(2));  // dropped without a word
    shell->run_pending();
    EXPECT_TRUE(shell->delivered().empty());
}

TEST_F(EmitterTest, EmittingNeverDeliversOnTheCallersThread) {
    // Emitting from the loop thread itself only queues: nothing reaches a page inside the call.
    shell->post([&] {
        EventEmitter(shell).emit("translation", Json(1));
        EXPECT_TRUE(shell->delivered().empty());
    });
    shell->run_pending();
    // One event delivered to three windows makes three records.
    EXPECT_EQ(shell->delivered().size(), 3u);
}

TEST_F(EmitterTest, ManyThreadsEmitUnderTheirOwnLocksWithoutLoss) {
    constexpr int kThreads = 8, kEach = 500;
    EventEmitter emitter(shell);
    std::mutex busy;  // held while emitting, as the engine threads do with their state locks
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Emitting only queues, so a thread can hold its lock here without waiting for a
                // page. Delivery takes place in run_pending(), after all threads have ended.
                std::lock_guard lock(busy);
                emitter.emit("translation", Json{{"t", t}, {"i", i}});
            }
        });
    for (auto& th : threads) th.join();
    shell->run_pending();
    auto to_main = shell->delivered_to("main");
    ASSERT_EQ(to_main.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (auto& d : to_main) {
        int t = d.payload["t"], i = d.payload["i"];
        // Compares first and then moves on, so each thread's events must reach the page as 0, 1, 2
        // and so on.
        EXPECT_EQ(i, next[t]++);
    }
}

// The reporter remembers the last percent it sent. The first 0 goes out because nothing was sent
// before it; the second 0 and the second 5 are held back.
TEST_F(EmitterTest, DownloadPercentSendsOnlyChanges) {
    DownloadPercentReporter report(shell);
    for (uint32_t p : {0u, 0u, 5u, 5u, 100u}) report(p);
    shell->run_pending();
    std::vector<int> sent;
    for (auto& d : shell->delivered_to("main")) sent.push_back(d.payload.get<int>());
    EXPECT_EQ(sent, (std::vector<int>{0, 5, 100}));
    DownloadPercentReporter fresh(shell);
    fresh(100);  // a new download starts from scratch
    shell->run_pending();
    // Three events from the first reporter plus one: the new one sends 100 although the old one
    // ended on 100, as the memory belongs to each reporter.
    EXPECT_EQ(shell->delivered_to("main").size(), 4u);
}

// An empty folder path is written as null, not as an empty string. JSON text has to be UTF-8, so
// the single byte FF in the path is replaced by the three bytes of U+FFFD.
TEST(FrameSaverPayload, FolderAsTextOrNull) {
    FrameSaverStatus status;
    EXPECT_EQ(frame_saver_status_copy(status, false), (Json{{"on", false}, {"count", 0}, {"folder", nullptr}}));
    status.count = 42;
    status.folder = std::filesystem::path("/pics/Velkor/debug-frames/run-\xFF");
    Json j = frame_saver_status_copy(status, true);
    EXPECT_EQ(j["on"], true);
    EXPECT_EQ(j["count"], 42);
    EXPECT_EQ(j["folder"], "/pics/Velkor/debug-frames/run-\xEF\xBF\xBD") << "bytes that are no UTF-8 become U+FFFD";
}

}  // namespace
}  // namespace quorin

namespace quorin {
namespace {

// The main window and three overlay windows: two read areas and the game page.
class OverlayRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell = FakeShell::create();
        // The labels must come from overlay_window_label() and kScreenWindowLabel, since the
        // routing recognises overlays by them; windows with other labels are not narrowed.
        for (const std::string& label : {std::string("main"), sub, hint, std::string(kScreenWindowLabel)}) {
            WindowSpec w;
            w.label = label;
            ASSERT_TRUE(shell->create_window(w));
        }
        cfg = default_config();
        cfg.areas.resize(2);
        cfg.areas[0].id = "subtitles";
        cfg.areas[1].id = "hints";
        // Set so that a test can see it come out blank in the settings sent to the main window.
        cfg.deepl_key = "k-secret";
    }
    std::vector<FakeShell::Delivered> got(const std::string& window, const std::string& name) {
        auto all = shell->delivered_to(window);
        std::erase_if(all, [&](auto& d) { return d.name != name; });
        return all;
    }
    std::shared_ptr<FakeShell> shell;
    // Set before SetUp() runs, which creates the windows from these labels.
    std::string sub = overlay_window_label("subtitles"), hint = overlay_window_label("hints");
    Config cfg;
};

// The window's label decides which area it belongs to. The line for "gone", an area with no
// window, and the one without an area reach the main window only, so each overlay has exactly one
// of the five.
TEST_F(OverlayRoutingTest, AnOverlayWindowGetsOnlyItsOwnAreasLines) {
    EventEmitter emitter(shell);
    for (const char* area : {"subtitles", "hints", "__screen_reason", "gone"})
        emitter.emit("translation", Json{{"area", area}, {"en", std::string("line of ") + area}});
    emitter.emit("translation", Json{{"en", "no area"}});
    shell->run_pending();
    EXPECT_EQ(got("main", "translation").size(), 5u) << "the main window gets every line";
    struct Case {
        std::string window;
        const char* area;
    } cases[] = {{sub, "subtitles"}, {hint, "hints"}, {std::string(kScreenWindowLabel), "__screen_reason"}};
    for (const Case& c : cases) {
        auto lines = got(c.window, "translation");
        ASSERT_EQ(lines.size(), 1u) << c.window;
        EXPECT_EQ(lines[0].payload["area"], c.area);
    }
}

// One announcement gives three different payloads: the main window gets both areas, an area's
// window gets its own area with style and language, and the game page gets no areas but the
// profile options.
TEST_F(OverlayRoutingTest, OverlayWindowsGetOnlyTheSettingsTheyDraw) {
    ASSERT_TRUE(announce_settings(*shell, cfg));
    shell->run_pending();
    auto to_main = got("main", "config");
    ASSERT_EQ(to_main.size(), 1u);
    EXPECT_EQ(to_main[0].payload["areas"].size(), 2u);
    EXPECT_EQ(to_main[0].payload["deepl_key"], "") << "the secret-free copy";
    auto part = got(sub, "config");
    ASSERT_EQ(part.size(), 1u);
    const Json& p = part[0].payload;
    EXPECT_EQ(p["areas"].size(), 1u);
    EXPECT_EQ(p["areas"][0]["id"], "subtitles");
    // Comparing the full set of keys makes the test fail as soon as any further setting is sent to
    // an overlay.
    std::set<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, (std::set<std::string>{"areas", "style", "target_lang"}));
    EXPECT_EQ(overlay_settings_for_window(cfg, sub), part[0].payload_text) << "get_config answers the same part";
    auto screen = got(std::string(kScreenWindowLabel), "config");
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_TRUE(screen[0].payload["areas"].empty());
    EXPECT_TRUE(screen[0].payload.contains("profile_opts"));
    // A label whose area is not in the settings gets an empty list and nothing else, not even the
    // style.
    EXPECT_EQ(overlay_settings_for_window(cfg, overlay_window_label("gone")), "{\"areas\":[]}");
}

// Overlays work from a list of what they may get, so a name nobody has listed goes to the main
// window alone. Of these four events the game page gets just "screen", and an area's window gets
// none.
TEST_F(OverlayRoutingTest, OtherEventsStayOutOfTheOverlays) {
    EventEmitter emitter(shell);
    emitter.emit("screen", Json(nullptr));
    emitter.emit("status-msg", Json("x"));
    emitter.emit("snapshot", Json::object());
    emitter.emit("a-name-of-no-table", Json(1));
    shell->run_pending();
    EXPECT_EQ(shell->delivered_to("main").size(), 4u);
    EXPECT_TRUE(shell->delivered_to(sub).empty());
    auto screen = shell->delivered_to(std::string(kScreenWindowLabel));
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].name, "screen");
    EXPECT_FALSE(emit_update_payload(*shell, "geom", Json::object())) << "geom needs the window it goes to";
}

}  // namespace
}  // namespace quorin
