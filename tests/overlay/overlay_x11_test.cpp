// The overlay windows on a real X server with a window manager and a
// compositor: the overlay thread's passes place two windows over a stand-in
// game window, a "translation" event is drawn in them, the page below shows
// through around the text, clicks go through to the window below, and the
// overlays never take the focus; a shorter line and then none leave nothing of
// the longer one behind.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "app/events/emitter.h"
#include "app/overlay/overlay_windows.h"
#include "core/base/files.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "platform/gtk/gtk_shell.h"
#include "tests/support/loop_timer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"

namespace quorin {
namespace {

struct FixedScreen final : OverlayScreen {
    std::atomic<bool> from_screen{false};
    std::optional<PixelRect> game_rect() override { return PixelRect{100, 80, 1280, 720}; }
    bool capture_from_screen() override { return from_screen; }
    bool page_shown() override { return false; }
};

std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Web content processes started (directly or through a sandbox helper) by this process.
size_t own_web_processes() {
    auto stat_of = [](const std::string& pid, std::string& comm, long& ppid) {
        Result<std::string> read = read_file("/proc/" + pid + "/stat");
        if (!read) return false;
        const std::string& text = *read;
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return false;
        comm = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        rest >> state >> ppid;
        return true;
    };
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        long ppid = 0;
        if (!stat_of(pid, comm, ppid) || comm.rfind("WebKitWebProces", 0) != 0) continue;
        for (int depth = 0; depth < 4 && ppid > 1; ++depth) {
            if (ppid == ::getpid()) {
                ++n;
                break;
            }
            std::string parent_comm;
            if (!stat_of(std::to_string(ppid), parent_comm, ppid)) break;
        }
    }
    return n;
}

size_t points_of(const RgbaImage& img, const PixelRect& r, Rgba c) {
    size_t n = 0;
    for (int y = r.y; y < r.y + r.h; y += 4)
        for (int x = r.x; x < r.x + r.w; x += 4) {
            Rgba p = img.at(x, y);
            n += p.r == c.r && p.g == c.g && p.b == c.b;
        }
    return n;
}

Config overlay_config() {
    Config cfg = default_config();
    cfg.target_lang = "fa";
    Area a1 = default_area();
    a1.id = "a1";
    a1.placement = "below";
    a1.x = 0.1, a1.y = 0.1, a1.w = 0.3, a1.h = 0.1;
    a1.match_size = false;
    Area a2 = a1;
    a2.id = "a2";
    a2.placement = "right";
    a2.x = 0.55, a2.y = 0.5, a2.w = 0.2;
    cfg.areas = {a1, a2};
    cfg.style.bg_color = "#1e90ff";
    cfg.style.bg_opacity = 1;
    cfg.style.radius = 0;
    cfg.style.shadow = false;
    cfg.style.font_family = "sans-serif";
    cfg.style.font_size = 40;
    return cfg;
}

constexpr Rgba kBox{0x1e, 0x90, 0xff, 255};
constexpr Rgba kPageBelow{0x14, 0x17, 0x1f, 255};  // the game stand-in's plain background

// From the leftmost to the rightmost box pixel in r (0: none); a box left over from an
// earlier, longer line keeps it as wide as that line.
int box_span(const RgbaImage& img, const PixelRect& r) {
    int lo = r.x + r.w, hi = r.x - 1;
    for (int y = r.y; y < r.y + r.h; y += 2)
        for (int x = r.x; x < r.x + r.w; ++x) {
            const Rgba p = img.at(x, y);
            if (p.r == kBox.r && p.g == kBox.g && p.b == kBox.b) lo = std::min(lo, x), hi = std::max(hi, x);
        }
    return hi >= lo ? hi - lo + 1 : 0;
}

// An area's "translation" event; an empty text clears the area.
Json translation_event(const char* area, const std::string& text) {
    const Json segments = text.empty() ? Json::array() : Json::array({Json::array({text, nullptr})});
    return Json{{"area", area},
                {"en", text.empty() ? "" : "Hello world"},
                {"en_segments", text.empty() ? Json::array() : Json::array({Json::array({"Hello world", nullptr})})},
                {"segments", segments},
                {"stats", ""},
                {"error", nullptr},
                {"line_h", 0.05},
                {"text_box", nullptr},
                {"cached", false},
                {"at", 1700000000000}};
}

TEST(OverlayX11, TwoWindowsDrawnClickThroughNoFocus) {
    auto shell = GtkShell::create({});
    auto config = std::make_shared<Guarded<Config>>(overlay_config());
    FixedScreen screen;
    const std::string l1 = overlay_window_label("a1"), l2 = overlay_window_label("a2");
    // Where the passes must put them: the game rectangle's corner plus the placement.
    const PixelRect want1{100 + 128, 80 + 144, 384, 288}, want2{100 + 832, 80 + 360, 448, 288};

    std::mutex m;
    std::vector<std::string> configured;  // overlay windows that asked for the settings
    bool main_ready = false;
    std::optional<std::pair<int, int>> click;

    std::atomic<bool> stop{false};
    std::thread driver;
    std::thread checker;
    std::atomic<bool> checked{false};
    std::string geometry_report, state_report, focus_report;
    std::pair<int, int> click_at{0, 0};
    bool protected_recorded = false;
    int long_span = 0;  // a1's box across, with the first, longer line
    size_t web_processes = 0;

    shell->set_command_handler([&](CommandCall c) -> bool {
        std::lock_guard lock(m);
        if (c.name == "get_config") {
            configured.push_back(c.window);
            c.responder.answer(config_to_json_value(config_without_secrets(config->copy())));
        } else if (c.name == "get_screen") {
            c.responder.answer(Json{{"layout", nullptr}, {"reason", Json::array()}});
        } else if (c.name == "probe") {
            if (c.args.contains("ready")) main_ready = true;
            if (c.args.contains("click")) click = {c.args["click"][0].get<int>(), c.args["click"][1].get<int>()};
            c.responder.answer(nullptr);
        } else {
            return false;
        }
        return true;
    });

    // The steps run on the loop thread, every 200 ms.
    int step_started = 0;
    struct Steps {
        int step = 0;
        int ticks = 0;
        std::function<bool()> tick;
    } steps;
    steps.tick = [&]() -> bool {
        ++steps.ticks;
        if (steps.ticks > 450) {
            ADD_FAILURE() << "timed out at step " << steps.step;
            stop = true;
            shell->exit(99);
            return false;
        }
        std::lock_guard lock(m);
        switch (steps.step) {
            case 0: {  // both overlay pages and the page below are listening
                const bool both = std::count(configured.begin(), configured.end(), l1) &&
                                  std::count(configured.begin(), configured.end(), l2);
                if (!both || !main_ready) return true;
                EventEmitter emitter(shell);
                for (const char* id : {"a1", "a2"}) emitter.emit("translation", translation_event(id, "سلام دنیا"));
                steps.step = 1;
                step_started = steps.ticks;
                return true;
            }
            case 1: {  // drawn: the box colour inside each window, the page below around it
                Result<RgbaImage> img = test::grab_screen();
                if (!img) return true;
                const size_t b1 = points_of(*img, want1, kBox), b2 = points_of(*img, want2, kBox);
                const PixelRect below1{want1.x, want1.y + 150, want1.w, want1.h - 150};
                const size_t through = points_of(*img, below1, kPageBelow);
                const size_t all_of_it = (below1.w / 4) * (below1.h / 4) * 9 / 10;
                // Also past the overlay thread's next geometry re-send (13 passes), which a page
                // that loaded after the first one waits for.
                const bool ready = b1 >= 100 && b2 >= 100 && through > all_of_it && steps.ticks - step_started > 15;
                if (!ready && steps.ticks < 300) return true;
                auto png = encode_png(*img);
                EXPECT_TRUE(png && write_file_atomically(test::artifacts_dir() / "overlay-x11.png", *png));
                EXPECT_GE(b1, 100u) << "a1's translation not drawn";
                EXPECT_GE(b2, 100u) << "a2's translation not drawn";
                EXPECT_GT(through, all_of_it) << "the window below does not show through the overlay";
                EXPECT_EQ(points_of(*img, below1, kBox), 0u);
                // A point on a1's drawn box: clicks there must reach the window below.
                for (int y = want1.y; y < want1.y + want1.h && !click_at.first; ++y)
                    for (int x = want1.x + want1.w / 2; x < want1.x + want1.w; ++x)
                        if (img->at(x, y).b == kBox.b && img->at(x, y).g == kBox.g && img->at(x + 6, y + 6).b == kBox.b) {
                            click_at = {x + 6, y + 6};
                            break;
                        }
                EXPECT_TRUE(click_at.first) << "no box pixel to click";
                screen.from_screen = true;
                checker = std::thread([&, at = click_at] {
                    const std::string ids = command_output("xdotool search --name '^Velkor overlay$'");
                    std::istringstream lines(ids);
                    std::string id;
                    std::string geo, state;
                    while (std::getline(lines, id)) {
                        if (id.empty()) continue;
                        geo += command_output("xdotool getwindowgeometry " + id);
                        state += command_output("xprop -id " + id + " _NET_WM_STATE WM_HINTS");
                        state += command_output("xwininfo -id " + id + " | grep -E 'Depth|Map State|Override'");
                    }
                    const std::string active_before = command_output("xdotool getactivewindow");
                    command_output("xdotool mousemove " + std::to_string(at.first) + " " + std::to_string(at.second) +
                                   " click 1");
                    const std::string active_after = command_output("xdotool getactivewindow");

                    {
                        std::lock_guard lock(m);
                        geometry_report = geo;
                        state_report = state;
                        focus_report = ids + "|" + active_before + "|" + active_after;
                    }
                    checked = true;
                });
                steps.step = 2;
                return true;
            }
            case 2: {  // the checks ran, the click went through, the passes saw the capture change
                if (!checked || !click) return true;
                protected_recorded = shell->content_protection(l1) == true && shell->content_protection(l2) == true;
                if (!protected_recorded && steps.ticks < 400) return true;
                web_processes = own_web_processes();
                // The window below was clicked (and raised by the window manager): the overlays stay on top.
                Result<RgbaImage> img = test::grab_screen();
                EXPECT_TRUE(img && points_of(*img, want1, kBox) >= 100 && points_of(*img, want2, kBox) >= 100)
                    << "the overlays went under the clicked window";
                if (img) long_span = box_span(*img, want1);
                EventEmitter(shell).emit("translation", translation_event("a1", "سلام"));
                steps.step = 3;
                step_started = steps.ticks;
                return true;
            }
            case 3: {  // a shorter line: only its box is left, nothing of the longer one around it
                Result<RgbaImage> img = test::grab_screen();
                if (!img) return true;
                const int span = box_span(*img, want1);
                if ((span >= long_span || span == 0) && steps.ticks - step_started < 50) return true;
                EXPECT_GT(span, 0) << "the shorter line is not drawn";
                EXPECT_LT(span, long_span * 3 / 4) << "the longer line's box stays beside the shorter one";
                EventEmitter(shell).emit("translation", translation_event("a1", ""));
                steps.step = 4;
                step_started = steps.ticks;
                return true;
            }
            case 4: {  // no line: the window shows nothing of either
                Result<RgbaImage> img = test::grab_screen();
                if (!img) return true;
                const size_t left = points_of(*img, want1, kBox);
                if (left > 0 && steps.ticks - step_started < 50) return true;
                EXPECT_EQ(left, 0u) << "a cleared overlay still shows its last box";
                EXPECT_GE(points_of(*img, want2, kBox), 100u) << "the other overlay went with it";
                stop = true;
                shell->exit(0);
                return false;
            }
        }
        return false;
    };
    test::LoopTimer stepper(std::chrono::milliseconds(200), [&] { return steps.tick(); });

    WindowSpec below;
    below.label = "main";
    below.title = "Quorin game stand-in";
    below.width = 1920;
    below.height = 1080;
    below.init_scripts = {
        // The main page is emptied to one plain colour, like a game picture below the overlays.
        "window.addEventListener('DOMContentLoaded', function () {"
        "  document.body.replaceChildren();"
        "  document.documentElement.style.background = document.body.style.background = '#14171f';"
        "  quorin.invoke('probe', {ready: true});"
        "  document.addEventListener('mousedown', function (e) {"
        "    quorin.invoke('probe', {click: [e.screenX, e.screenY]}); });"
        "});"};

    Result<int> code = shell->run({below}, [&] {
        // The overlay thread's passes, off the loop thread as in the program.
        driver = std::thread([&] {
            OverlayWindows windows(*shell);
            while (!stop) {
                windows.pass(config->copy(), screen);
                std::this_thread::sleep_for(kOverlayPassPeriod);  // the pass period, not a time rule under test
            }
        });
    });
    if (checker.joinable()) checker.join();
    if (driver.joinable()) driver.join();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << "99: timed out";

    // Both windows where the passes put them.
    std::regex geo(R"(Position: (-?\d+),(-?\d+) \(screen: \d+\)\s+Geometry: (\d+)x(\d+))");
    std::vector<PixelRect> found;
    for (std::sregex_iterator it(geometry_report.begin(), geometry_report.end(), geo), end; it != end; ++it)
        found.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])});
    ASSERT_EQ(found.size(), 2u) << geometry_report;
    EXPECT_TRUE(std::count(found.begin(), found.end(), want1)) << geometry_report;
    EXPECT_TRUE(std::count(found.begin(), found.end(), want2)) << geometry_report;

    // Kept above, off the task bar, never given the input focus, 32-bit (see-through), shown.
    auto count = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = state_report.find(s); at != std::string::npos; at = state_report.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("_NET_WM_STATE_ABOVE"), 2u) << state_report;
    EXPECT_EQ(count("_NET_WM_STATE_SKIP_TASKBAR"), 2u) << state_report;
    EXPECT_EQ(count("Client accepts input or input focus: False"), 2u) << state_report;
    EXPECT_EQ(count("Depth: 32"), 2u) << state_report;
    EXPECT_EQ(count("IsViewable"), 2u) << state_report;
    // No window manager frame around them that would catch the clicks they let through.
    EXPECT_EQ(count("Override Redirect State: yes"), 2u) << state_report;

    // The click on the drawn box reached the window below, at that point.
    ASSERT_TRUE(click);
    EXPECT_NEAR(click->first, click_at.first, 2);
    EXPECT_NEAR(click->second, click_at.second, 2);
    // No overlay is or became the active window.
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    };
    const size_t bar = focus_report.find('|');
    const std::vector<std::string> actives = lines_of(std::regex_replace(focus_report.substr(bar + 1), std::regex("\\|"), "\n"));
    EXPECT_EQ(actives.size(), 2u) << focus_report;
    for (const std::string& id : lines_of(focus_report.substr(0, bar))) {
        EXPECT_EQ(std::count(actives.begin(), actives.end(), id), 0) << focus_report;
    }

    EXPECT_TRUE(protected_recorded) << "capture from the screen asks every overlay to stay out of it";
    EXPECT_EQ(web_processes, 2u) << "the two overlays' pages share one web process, beside the main window's";
}

}  // namespace
}  // namespace quorin
