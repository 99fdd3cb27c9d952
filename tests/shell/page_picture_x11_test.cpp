// The real GtkShell under Xvfb: WebKit's picture of a page as shown, cut by
// save_preview into a file, and the main window put over its whole monitor,
// above other windows, and back.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>

#include "app/commands/dispatch_command.h"
#include "app/startup/startup.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "platform/gtk/gtk_shell.h"
#include "tests/support/loop_timer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_display.h"

// Last: Xlib's macros would rename the program's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Pages and preview get colours of their own, because the tests tell by exact colour which of them
// a pixel belongs to.
constexpr Rgba kPage{0x14, 0x17, 0x1f, 255};
constexpr Rgba kPreview{0xc0, 0x30, 0x20, 255};
constexpr Rgba kFill{0x2a, 0x7f, 0x3a, 255};
constexpr Rgba kOther{0xd0, 0xa0, 0x20, 255};

std::string hex(Rgba c) {
    // Room for '#', six hex digits and the closing zero. The alpha value is left out, as the
    // colours used here are opaque.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// Empties the page to one colour, with an optional box where the preview would
// be, then says "ready" with the page's inner width once that is painted.
std::string plain_page(const std::string& label, Rgba background, std::optional<PixelRect> box = std::nullopt) {
    std::string js = "window.addEventListener('DOMContentLoaded', function () {"
                     "  document.body.replaceChildren();"
                     "  document.documentElement.style.background = document.body.style.background = '" +
                     hex(background) + "';";
    // The fixed position puts the box at window coordinates, so the test can use the same numbers
    // for pixels in the picture and for the area it asks save_preview to cut.
    if (box)
        js += "  var b = document.createElement('div');"
              "  b.style.cssText = 'position:fixed;left:" + std::to_string(box->x) + "px;top:" + std::to_string(box->y) +
              "px;width:" + std::to_string(box->w) + "px;height:" + std::to_string(box->h) + "px;background:" +
              hex(kPreview) + "';"
              "  document.body.appendChild(b);";
    // A frame callback runs before its frame is painted, so the second, nested one comes only
    // after the first frame has been drawn.
    js += "  requestAnimationFrame(function () { requestAnimationFrame(function () {"
          "    quorin.invoke('probe', {label: '" + label + "', ready: true, width: window.innerWidth});"
          "  }); });"
          "});";
    return js;
}

// A picture that cannot be written marks the test as failed but lets it go on.
void save_artifact(const std::string& name, std::string_view png) {
    EXPECT_TRUE(write_file_atomically(test::artifacts_dir() / name, png)) << name;
}

// Everything the tests need of the program: its state in a temp folder and the dispatcher.
struct Program {
    // The order of the members matters. The folder and the variables pointing into it must be in
    // place before the shell and the state are built, or these would use the real home folder.
    // Destruction runs backwards, so the timer, which uses the shell, goes first.
    test::TempDir tmp;
    test::ScopedEnv appdata{"APPDATA", (tmp.path() / "data").string()};
    test::ScopedEnv home{"HOME", (tmp.path() / "home").string()};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", (tmp.path() / "config").string()};
    std::shared_ptr<GtkShell> shell = GtkShell::create({});
    std::shared_ptr<AppState> state = std::make_shared<AppState>(build_app_state(default_config()));
    // Set by each test before the loop runs; while it is empty, probes are answered and otherwise
    // ignored.
    std::function<void(const Json&)> on_probe;
    test::LoopTimer limit{std::chrono::seconds(120), [this] {
                              shell->exit(99);
                              return false;
                          }};

    Program() {
        shell->manage_state(state);
        shell->set_command_handler([this](CommandCall c) -> bool {
            if (c.name != "probe") return dispatch_command(std::move(c));
            // The page gets its answer before the test acts on the probe, so its call does not
            // stay open while on_probe works.
            c.responder.answer(nullptr);
            if (on_probe) on_probe(c.args);
            return true;
        });
    }
    // A command as the main window's page calls it; the answer comes on the loop.
    void call_from_main(const std::string& name, Json args, std::function<void(bool, std::string)> done) {
        // The answer is posted to the loop and not passed on directly. done therefore runs as a
        // step of its own and may submit calls or leave the loop.
        shell->submit_call(name, std::move(args), "main", [this, done](bool ok, std::string text) {
            shell->post([done, ok, text] { done(ok, text); });
        });
    }
};

// The page's probe starts a chain: take the picture, then ask for the preview, then leave the
// loop. The checks come after the loop has ended, on the results the callbacks have stored.
TEST(PagePictureX11, ThePageAsShownAndThePreviewCutFromIt) {
    Program p;
    const PixelRect box{100, 60, 400, 250};
    // Two levels of failure: an empty optional means that the callback did not run, a Result with
    // an error means that taking the picture failed.
    std::optional<Result<std::string>> picture;
    std::optional<std::pair<bool, std::string>> saved;
    int width = 0;
    p.on_probe = [&](const Json& probe) {
        width = probe.value("width", 0);
        Status asked = p.shell->capture_page_picture("main", [&](Result<std::string> png) {
            picture = std::move(png);
            // The area is in the page's own pixels, and page_w tells the command how wide the page
            // was when it was measured.
            const Json area = {{"x", box.x}, {"y", box.y}, {"w", box.w}, {"h", box.h}, {"page_w", width}};
            p.call_from_main("save_preview", {{"area", area}}, [&](bool ok, std::string text) {
                saved = {ok, text};
                p.shell->exit(0);
            });
        });
        EXPECT_TRUE(asked) << asked.error();
        // An unknown window is refused by the returned status, so the caller need not wait for the
        // callback.
        EXPECT_FALSE(p.shell->capture_page_picture("nobody", [](Result<std::string>) {})) << "no such window";
    };
    WindowSpec main;
    main.label = "main";
    main.page = "overlay.html";
    main.title = "Quorin page picture test";
    main.width = 800;
    main.height = 500;
    main.init_scripts = {plain_page("main", kPage, box)};
    Result<int> code = p.shell->run({main}, nullptr);
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0) << "99: timed out";

    ASSERT_TRUE(picture && *picture) << (picture ? picture->error() : "no picture");
    save_artifact("page-picture.png", **picture);
    Result<RgbaImage> page = decode_png(**picture);
    ASSERT_TRUE(page) << page.error();
    // The picture must be as wide as the page's inner width, one pixel for each of the page's. The
    // pixel checks below use the box's page coordinates and rely on this.
    EXPECT_EQ(page->width(), width) << "the display's pixels of the page";
    EXPECT_EQ(page->at(20, 20), kPage);
    // The two points lie 5 pixels inside opposite corners of the box, which shows that both its
    // place and its size are right.
    EXPECT_EQ(page->at(box.x + 5, box.y + 5), kPreview);
    EXPECT_EQ(page->at(box.right() - 5, box.bottom() - 5), kPreview);

    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->first) << saved->second;
    // The command answers with JSON text, so the path has to be parsed out of its quotes and
    // escapes.
    const fs::path file = Json::parse(saved->second).get<std::string>();
    // There is one folder between "previews" and the file, whose name is not checked. The home
    // folder is new, so the numbering starts at 001.
    EXPECT_EQ(file.parent_path().parent_path(), p.tmp.path() / "home" / "Pictures" / "Velkor" / "previews");
    EXPECT_EQ(file.filename(), "preview_001.png");
    Result<std::string> bytes = read_file(file);
    ASSERT_TRUE(bytes);
    save_artifact("page-picture-preview.png", *bytes);
    Result<RgbaImage> preview = decode_png(*bytes);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), box.w);
    EXPECT_EQ(preview->height(), box.h);
    // The grid takes every eighth pixel starting at 0, so the counts round up: (400 + 7) / 8 = 50
    // columns and (250 + 7) / 8 = 32 rows, 1600 points in all. One point of another colour would
    // make the count too small.
    EXPECT_EQ(test::grid_points_of(*preview, kPreview), static_cast<size_t>(((box.w + 7) / 8) * ((box.h + 7) / 8)))
        << "the cut holds the preview box and nothing else";
}

// What the window manager says of a window, on a connection of the test's own.
struct WmView {
    ::Display* x = XOpenDisplay(nullptr);
    // XOpenDisplay gives null if there is no display, and XCloseDisplay must not be called with
    // that. The other methods need a connection, so the test checks x before it uses them.
    ~WmView() {
        if (x) XCloseDisplay(x);
    }
    // Gives the names of the window's state atoms, at most 64 of them, or an empty list if the
    // property is missing or not readable.
    std::vector<std::string> states(unsigned long w) const {
        std::vector<std::string> out;
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &n,
                               &after, &data) == Success &&
            data && format == 32) {
            // For format 32 Xlib returns an array of longs, whatever their size on the machine,
            // and an Atom is an unsigned long. That is why the cast fits.
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < n; ++i)
                if (char* name = XGetAtomName(x, atoms[i])) {
                    out.push_back(name);
                    XFree(name);
                }
        }
        if (data) XFree(data);
        return out;
    }
    bool has(unsigned long w, const std::string& state) const {
        const std::vector<std::string> s = states(w);
        return std::find(s.begin(), s.end(), state) != s.end();
    }
    // Gives the window's place on the screen. The attributes hold a position relative to the
    // parent, which may be a window manager's frame, so the origin is translated to the root
    // window.
    PixelRect rect(unsigned long w) const {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x, w, &a)) return {};
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        return {rx, ry, a.width, a.height};
    }
};

// Two windows report that they are painted, then the main one is told to fill the screen. From
// then on a timer moves through numbered steps, each waiting for what the window manager and the
// screen show, until the window has its old size again.
TEST(PagePictureX11, FillScreenCoversTheMonitorAboveOtherWindowsAndGivesItBack) {
    Program p;
    WmView wm;
    ASSERT_TRUE(wm.x);
    // Takes the whole X screen as one monitor that starts at 0, 0.
    const PixelRect monitor{0, 0, DisplayWidth(wm.x, DefaultScreen(wm.x)), DisplayHeight(wm.x, DefaultScreen(wm.x))};

    // What the callbacks share. step is 1 when switching on was answered, 2 when the window covers
    // the monitor, 3 when switching off was asked, 4 when that was answered and 5 when the window
    // is small again.
    struct Run {
        int ready = 0;
        int step = 0;
        int ticks = 0;
        unsigned long main = 0;
        PixelRect before, covering, after;
        std::vector<std::string> states_on, states_off;
        size_t fill_points_on = 0, other_points_off = 0;
        std::chrono::steady_clock::time_point look_until;
        std::string failure;
    } run;
    const size_t screen_points = static_cast<size_t>((monitor.w / 8) * (monitor.h / 8));

    // One look every 100 ms on the loop, from switching on to switching off.
    std::function<bool()> tick = [&]() -> bool {
        ++run.ticks;
        // 200 ticks are about 20 seconds. Step 2 has its own limit in look_until, and step 3 waits
        // for a command's answer, which the 120 seconds of Program cover.
        if (run.ticks > 200 && run.step != 2 && run.step != 3) {
            run.failure = "step " + std::to_string(run.step) + " never came";
            p.shell->exit(2);
            return false;
        }
        // State and size are both awaited, because the window manager may announce the state
        // before the window has its new size.
        if (run.step == 1 && wm.has(run.main, "_NET_WM_STATE_FULLSCREEN") && wm.rect(run.main) == monitor) {
            // Another window of ours comes forward: the main window stays in front of it.
            p.shell->window_command("other", WindowCommand::present());
            run.step = 2;
            run.ticks = 100;  // a short settle, then up to 30 s of looking: a loaded machine lays out late
            run.look_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            return true;
        }
        // The count was set to 100, so looking starts ten ticks, about one second, later.
        if (run.step == 2 && run.ticks >= 110) {
            // The page is laid out again at the new size a moment later (longer on a loaded machine).
            Result<RgbaImage> screen = test::grab_screen();
            // A failed grab counts as no points, so it is tried again like a page that is not yet
            // laid out.
            run.fill_points_on = screen ? test::grid_points_of(*screen, kFill) : 0;
            if (run.fill_points_on < screen_points * 98 / 100 && std::chrono::steady_clock::now() < run.look_until)
                return true;
            // Measured while the window still covers the screen, before the request to switch off
            // goes out.
            run.covering = wm.rect(run.main);
            run.states_on = wm.states(run.main);
            if (screen)
                if (auto png = encode_png(*screen)) save_artifact("fill-screen-on.png", *png);
            // Set before the call, so that the ticks which come before the answer do not send the
            // request again.
            run.step = 3;
            p.call_from_main("velkor_fill_screen", {{"on", false}}, [&](bool ok, std::string text) {
                if (!ok) run.failure = "off: " + text;
                run.step = 4;
                // Starts the count anew, which gives the window manager a full 20 seconds to
                // shrink the window.
                run.ticks = 0;
            });
            return true;
        }
        if (run.step == 4 && !wm.has(run.main, "_NET_WM_STATE_FULLSCREEN") && wm.rect(run.main).w < monitor.w) {
            run.step = 5;
            // From 185 to 190 is about half a second for the screen to settle, and it stays below
            // the 200 at which a step counts as failed.
            run.ticks = 185;
            return true;
        }
        if (run.step == 5 && run.ticks >= 190) {
            run.after = wm.rect(run.main);
            run.states_off = wm.states(run.main);
            Result<RgbaImage> screen = test::grab_screen();
            if (screen) {
                run.other_points_off = test::grid_points_of(*screen, kOther);
                if (auto png = encode_png(*screen)) save_artifact("fill-screen-off.png", *png);
            }
            p.shell->exit(0);
            return false;
        }
        return true;
    };
    std::optional<test::LoopTimer> ticker;
    p.on_probe = [&](const Json&) {
        // Both pages send a probe when painted. The test begins with the second, so that the other
        // window is there to be covered.
        if (++run.ready < 2) return;
        auto main = test::wait_for_window("Quorin fill test", std::chrono::seconds(5));
        if (!main) {
            run.failure = "no main window";
            return p.shell->exit(2);
        }
        run.main = *main;
        // Taken before switching on, as the size that must come back later.
        run.before = wm.rect(run.main);
        p.call_from_main("velkor_fill_screen", {{"on", true}}, [&](bool ok, std::string text) {
            if (!ok) run.failure = "on: " + text;
            run.step = 1;
            // The timer exists only from here on, so its first tick finds step at 1.
            ticker.emplace(std::chrono::milliseconds(100), tick);
        });
    };
    WindowSpec main;
    main.label = "main";
    main.page = "overlay.html";
    main.title = "Quorin fill test";
    main.width = 640;
    main.height = 400;
    main.init_scripts = {plain_page("main", kFill)};
    // Uses the same page file, emptied to another colour, so the two windows can be told apart on
    // the screen.
    WindowSpec other = main;
    other.label = "other";
    other.title = "Quorin fill test other";
    other.width = 500;
    other.height = 300;
    other.init_scripts = {plain_page("other", kOther)};
    Result<int> code = p.shell->run({main, other}, nullptr);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << run.failure;
    // A command can report an error while the steps still reach the end with code 0, so the text
    // is checked as well.
    EXPECT_EQ(run.failure, "");

    EXPECT_EQ(run.covering, monitor) << "the whole monitor, panels included";
    EXPECT_NE(std::find(run.states_on.begin(), run.states_on.end(), "_NET_WM_STATE_ABOVE"), run.states_on.end())
        << "kept above";
    EXPECT_GE(run.fill_points_on, screen_points * 98 / 100) << "nothing shows over the page";

    // Only the size is compared; where the window manager puts the window afterwards is left open.
    EXPECT_EQ(run.after.w, run.before.w) << "the size the window had before";
    EXPECT_EQ(run.after.h, run.before.h);
    EXPECT_EQ(std::find(run.states_off.begin(), run.states_off.end(), "_NET_WM_STATE_ABOVE"), run.states_off.end())
        << "no longer above";
    EXPECT_GT(run.other_points_off, 0u) << "the other window shows again";
}

}  // namespace
}  // namespace quorin
