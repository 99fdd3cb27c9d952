// The real GtkShell under Xvfb: pages load from the program, call commands,
// hear events sent from another thread, and windows close as a user closes them.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

#include <thread>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include "app/commands/dispatch_command.h"
#include "app/commands/snapshot_commands.h"
#include "app/events/emitter.h"
#include "app/startup/platform_layers.h"
#include "app/startup/setup.h"
#include "core/base/endpoints.h"
#include "core/base/files.h"
#include "platform/gtk/gtk_shell.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/loop_timer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"

namespace quorin {
namespace {

// Reports what the page sees through the command "probe". The page is emptied to one plain
// colour that the screenshot looks for.
std::string probe_script(const std::string& label) {
    // The listeners are registered before app_version is invoked. A page's version report
    // therefore tells the test that this page can already hear events.
    return "window.addEventListener('DOMContentLoaded', function () {"
           "  document.body.replaceChildren();"
           "  document.documentElement.style.background = document.body.style.background = '#14171f';"
           "  var L = '" + label + "';"
           "  var report = function (o) { o.label = L; return quorin.invoke('probe', o); };"
           "  quorin.listen('snapshot', function (p) { report({event: 'snapshot', payload: p}); });"
           // Reported after two frames, so the screenshot shows the painted page.
           "  quorin.listen('ping', function (p) { requestAnimationFrame(function () {"
           "    requestAnimationFrame(function () { report({event: 'ping', payload: p, keys: Object.keys(p)}); });"
           "  }); });"
           "  quorin.invoke('nope').catch(function (e) { report({rejected: e}); });"
           "  quorin.invoke('app_version').then(function (v) { report({version: v}); });"
           "});";
}

// Each stage starts the next. Two version reports start the thread that sends the events, and two
// ping reports start the timer that watches the screen. The painted screen leads to a close
// request for the overlay, and the overlay's end leaves the loop with code 0. If a stage fails to
// come, the time limit leaves with 99.
TEST(GtkShellX11, PagesCallAndHearEventsAndWindowsClose) {
    // The main page's account script asks the Velkor service: nothing answers, nothing leaves the machine.
    Endpoints nowhere;
    const std::string closed = test::refusing_url();
    // A second table supplies the names, so the loop does not walk through the one it is changing.
    const Endpoints table;
    for (const auto& [name, url] : table.all()) nowhere.set(name, closed);
    // Set before the shell exists, so that no page can ask the real addresses first.
    set_endpoints_for_tests(nowhere);
    auto shell = GtkShell::create({});
    std::vector<Json> probes;
    std::vector<std::pair<std::string, WindowEvent>> window_events;
    std::thread emitter_thread;
    int versions = 0, pings = 0;

    // Waits until both pages show on the screen, saves the screen, then closes the overlay.
    int tries = 0;
    // Called by the timer on the loop: true asks for another look, false ends the timer.
    auto shoot_when_painted = [&]() -> bool {
        Result<RgbaImage> screen = test::grab_screen();
        if (!screen) {
            ADD_FAILURE() << screen.error();
            shell->exit(2);
            return false;
        }
        const size_t page_pixels = test::grid_points_of(*screen, {0x14, 0x17, 0x1f, 255});  // the emptied pages
        // One grid point stands for 8 by 8 pixels. The two windows have 1174000 pixels, which
        // makes 18343 points, and 8/10 of that is 14674. The main window is taken as 1280 by 800,
        // a size this test does not set itself.
        const size_t both_windows = (1280 * 800 + 500 * 300) / 64 * 8 / 10;
        // At one look every 100 ms, this gives the pages about ten seconds. After that the picture
        // is saved and checked anyway, so a failure leaves a screenshot behind.
        if (page_pixels < both_windows && ++tries < 100) return true;
        auto png = encode_png(*screen);
        EXPECT_TRUE(png && write_file_atomically(test::artifacts_dir() / "gtk-shell-two-windows.png", *png));
        EXPECT_GE(page_pixels, both_windows) << "the pages did not show";
        EXPECT_GT(test::colour_count(*screen), 3u) << "the screen is blank";
        auto overlay = test::wait_for_window("Quorin test overlay", std::chrono::seconds(5));
        EXPECT_TRUE(overlay);
        // Without the overlay its Destroyed event could not come, so the loop is left at once and
        // does not wait for the time limit.
        if (overlay) test::send_close_request(*overlay);
        else shell->exit(2);
        return false;
    };
    // Empty until both pages have reported the ping, because the timer must not start before then.
    std::optional<test::LoopTimer> shooter;
    shell->set_window_event_handler([&](const std::string& label, WindowEvent e) {
        window_events.emplace_back(label, e);
        if (label == "subtitles" && e == WindowEvent::Destroyed) shell->exit(0);
    });
    shell->set_command_handler([&](CommandCall c) -> bool {
        // Everything but the probe goes to the real dispatcher, including the unknown command
        // whose rejection the pages report.
        if (c.name != "probe") return dispatch_command(std::move(c));
        probes.push_back(c.args);
        c.responder.answer(nullptr);
        // Comparing with exactly 2 starts the thread once, when the second page reports. Starting
        // it at the first report could send events before the other page listens.
        if (c.args.contains("version") && ++versions == 2) {
            // Both pages listen now: events come from a thread that is not the loop's.
            emitter_thread = std::thread([shell] {
                EventEmitter emitter(shell);
                emitter.emit("snapshot", Json{{"n", 1}});
                // Keys out of byte order, as the "translation" message has them.
                OrderedJson ping = OrderedJson::object();
                ping["n"] = 2;
                ping["area"] = "subtitles";
                ping["en"] = "Go";
                emitter.emit("ping", ping);
            });
        }
        if (c.args.value("event", "") == "ping" && ++pings == 2) shooter.emplace(std::chrono::milliseconds(100), shoot_when_painted);
        return true;
    });
    test::LoopTimer limit(std::chrono::seconds(60), [&] {
        shell->exit(99);
        return false;
    });

    WindowSpec main;
    main.label = "main";
    main.title = "Quorin test main";
    main.init_scripts = {probe_script("main")};
    // The overlay begins as a copy of the main window's spec, so each field that must differ is
    // set again below.
    WindowSpec overlay = main;
    overlay.label = "subtitles";
    overlay.title = "Quorin test overlay";
    overlay.width = 500;
    overlay.height = 300;
    overlay.init_scripts = {probe_script("subtitles")};

    bool titled = false;
    // The titles are set in the callback of run, when the windows exist. titled becomes true only
    // if the known label is accepted and the unknown one is refused.
    Result<int> code = shell->run({main, overlay}, [&] {
        titled = shell->set_title("main", "Velkor 1.3.9").ok() && !shell->set_title("nobody", "x").ok();
    });
    // Joined before the fatal check below: returning with a joinable thread would end the program.
    // If the second version report did not come, there is no thread to join.
    if (emitter_thread.joinable()) emitter_thread.join();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << "99: timed out";
    EXPECT_TRUE(titled);
    EXPECT_TRUE(test::wait_for_window("Velkor 1.3.9", std::chrono::seconds(1)));
    EXPECT_TRUE(shell->has_window("main"));
    EXPECT_FALSE(shell->has_window("subtitles"));

    // Picks the reports of one page and keeps them in the order in which they came.
    auto seen = [&](const std::string& label) {
        std::vector<Json> out;
        for (auto& p : probes)
            if (p["label"] == label) out.push_back(p);
        return out;
    };
    for (const char* label : {"main", "subtitles"}) {
        bool version = false, rejected = false;
        for (auto& p : seen(label)) {
            if (p.contains("version")) version = p["version"] == "1.3.9";
            if (p.contains("rejected")) rejected = p["rejected"] == "Command nope not found";
        }
        EXPECT_TRUE(version) << label;
        EXPECT_TRUE(rejected) << label;
    }
    std::vector<std::string> main_events, overlay_events;
    for (const char* label : {"main", "subtitles"}) {
        for (auto& p : seen(label)) {
            if (p.value("event", "") != "ping") continue;
            // A plain Json object sorts its keys and would give area, en, n. This order shows that
            // it was kept all the way to the page.
            EXPECT_EQ(p["keys"], Json({"n", "area", "en"})) << label << ": the page got the keys in order";
        }
    }
    for (auto& p : seen("main"))
        if (p.contains("event")) main_events.push_back(p["event"]);
    for (auto& p : seen("subtitles"))
        if (p.contains("event")) overlay_events.push_back(p["event"]);
    // One thread sent both events, so each page must see them in the order of sending.
    EXPECT_EQ(main_events, (std::vector<std::string>{"snapshot", "ping"}));
    EXPECT_EQ(overlay_events, std::vector<std::string>{"ping"}) << "snapshot is for the main window only";

    // The list is compared as a whole, so it also shows that the main window had no close event.
    EXPECT_EQ(window_events, (std::vector<std::pair<std::string, WindowEvent>>{
                                 {"subtitles", WindowEvent::CloseRequested}, {"subtitles", WindowEvent::Destroyed}}));
}

// Keys another X client holds cannot be taken; free keys reach the handler when
// pressed, Shift with a letter too, and with Caps Lock on.
TEST(GtkShellX11, GlobalShortcuts) {
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const KeyCode d = XKeysymToKeycode(other, XK_d);
    // X matches modifiers exactly, so the keys are taken once for each state of Caps Lock and of
    // Mod2, which is usually Num Lock.
    for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(other, d, ControlMask | ShiftMask | extra, DefaultRootWindow(other), True, GrabModeAsync,
                 GrabModeAsync);
    // Waits until the server has handled the grabs. Otherwise the shell's own attempt might come
    // first and succeed.
    XSync(other, False);

    auto shell = GtkShell::create({});
    int presses = 0;
    Status taken, parse;
    std::thread presser;
    // Atomic because the shortcut handler sets it while the pressing thread reads it.
    std::atomic<bool> pressed{false};
    shell->set_shortcut_handler([&] {
        if (pressed.exchange(true)) return;  // a later press of the retry loop
        ++presses;
        shell->exit(0);
    });
    test::LoopTimer limit(std::chrono::seconds(30), [&] {
        shell->exit(99);
        return false;
    });
    WindowSpec main;
    main.label = "main";
    main.title = "Quorin shortcut test";
    const ShortcutCheck check = linux_platform_layers().check_shortcut;
    // Registration runs in the callback of run, once the shell is up. A failed ASSERT_TRUE leaves
    // only this callback: no thread is started then, and the time limit ends the run.
    Result<int> code = shell->run({main}, [&] {
        taken = register_snap_hotkey(*shell, "Control+Shift+KeyD", check);
        parse = register_snap_hotkey(*shell, "Control+Shift+Nothing", check);
        ASSERT_TRUE(register_snap_hotkey(*shell, "Control+Shift+KeyS", check));
        // The grab travels on the shell's own connection; press until it has reached the server.
        presser = std::thread([&] {
            // Up to 40 presses with 250 ms between them give the grab at least ten seconds to take
            // effect.
            for (int i = 0; i < 40 && !pressed.load(); ++i) {
                // Caps Lock is switched on before the keys and off again after them, so the
                // shortcut arrives with the lock modifier set.
                EXPECT_EQ(std::system("xdotool key --clearmodifiers Caps_Lock ctrl+shift+s Caps_Lock"), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    });
    // Joined before the fatal check, and only if the callback got as far as starting it.
    if (presser.joinable()) presser.join();
    XCloseDisplay(other);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << "99: the shortcut never arrived";
    EXPECT_EQ(presses, 1);
    ASSERT_FALSE(taken);
    // The message names the keys in their translated form: "Control+Shift+KeyD" has become
    // "<Control><Shift>d".
    EXPECT_EQ(taken.error(), "the keys <Control><Shift>d could not be grabbed! (another app may use these keys)");
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error(), "shortcut \"Control+Shift+Nothing\": unknown key \"Nothing\"");
}

}  // namespace
}  // namespace quorin
