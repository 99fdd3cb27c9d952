// The shared drawing script and the overlay page in headless Chromium: box
// geometry, the order of mixed right-to-left and left-to-right text, escaping,
// and the overlay page driven by real events over the loopback bridge. Also the
// syntax gate that keeps the drawing script readable by Chromium 56.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/events/emitter.h"
#include "app/overlay/overlay_windows.h"
#include "app/shell/loopback_bridge.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/overlay/placement.h"
#include "tests/support/fake_shell.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeShell;

using test::NodeRun;
using test::run_node_script;

// Reads the script's last output line as its report and fails on a bad case, a page error or a
// failed exit. An ASSERT in here leaves just this helper, so the caller goes on with its own
// checks afterwards.
void expect_cases(const NodeRun& r) {
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_TRUE(r.exited_ok()) << r.out;
    ASSERT_TRUE(seen["cases"].is_array());
    // A floor on the number of cases: without it a script that stopped early and reported an empty
    // list would pass, since the loop below would have nothing to check.
    EXPECT_GT(seen["cases"].size(), 10u);
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
    // A report that lacks "errors" fails here too, because a missing key reads as null and null is
    // not equal to an empty array.
    EXPECT_EQ(seen["errors"], Json::array()) << "page errors";
}

TEST(CommonScript, ParsesAsEs2017) {
    NodeRun r = run_node_script(test::source_path("tests/overlay/es2017_gate.js"),
                                {test::source_path("ui/common.js").string()});
    EXPECT_TRUE(r.exited_ok()) << r.out;
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    // The gate reports on two things: "file" is the verdict on ui/common.js, and "probes" maps a
    // snippet to whether it was refused. A gate that accepts everything would pass the first check
    // and fail the second.
    EXPECT_EQ(seen["file"], "ok") << seen["file_error"];
    // The gate itself refuses what Chromium 56 cannot read.
    for (auto& [snippet, refused] : seen["probes"].items()) EXPECT_TRUE(refused.get<bool>()) << snippet;
}

TEST(CommonScript, DrawsInChromium) {
    NodeRun r = run_node_script(test::source_path("tests/overlay/overlay_pages.js"),
                                {"common", test::source_path("ui/common.js").string(),
                                 (test::artifacts_dir() / "common-box-chromium.png").string()});
    expect_cases(r);
}

// The overlay windows are placed in C++ (before any page is loaded); the preview
// and the OBS page place the same regions in common.js while the player drags an
// area. The two must agree, or the translation in OBS is not where the window is.
TEST(CommonScript, PlacesLikeTheOverlayWindows) {
    // Both sides get the same inputs: overlay_rect gives the window here, the node script gives
    // the page's rectangle for the same case, and the two are compared by index at the end.
    struct Size { int32_t w, h; };
    const Size sizes[] = {{1920, 1080}, {1280, 720}, {2560, 1440}, {640, 360}, {120, 60}};
    // "odd" is no known keyword, so it checks that both sides fall back to the same placement.
    const char* placements[] = {"above", "below", "right", "left", "over", "under_text", "above_text", "custom", "odd"};
    // Inside, at each edge, past the edges and degenerate.
    const double boxes[][4] = {{0.1, 0.8, 0.8, 0.1},   {0.0, 0.0, 1.0, 0.05},  {0.9, 0.95, 0.3, 0.2},
                               {-0.2, -0.1, 0.3, 0.2}, {0.4, 0.45, 0.0, 0.0},  {0.3, 0.02, 0.4, 0.9},
                               {0.05, 0.6, 0.02, 0.3}, {0.333, 0.777, 0.111, 0.0999}};
    // Output boxes of an ordinary size, hanging over the lower right corner, of no size at all,
    // and taller than the game (1.2).
    const double outs[][4] = {{0.1, 0.7, 0.8, 0.15}, {0.9, 0.9, 0.5, 0.5}, {0.0, 0.0, 0.0, 0.0}, {0.2, 0.3, 0.01, 1.2}};
    struct Case { Area area; Size size; PixelRect window; };
    // cases and list grow together, one entry each per window, so that entry i of the page's
    // answer belongs to cases[i]. Pushing to one without the other would shift the later
    // comparisons.
    std::vector<Case> cases;
    Json list = Json::array();
    size_t n = 0;
    for (const Size& s : sizes)
        for (const char* p : placements)
            for (const auto& b : boxes) {
                // The counter moves before a case can be skipped. With eight boxes to four output
                // boxes, box 5 is therefore paired with outs[1] in each round, whatever was
                // skipped before it.
                const auto& o = outs[n++ % std::size(outs)];
                Area a = default_area();
                a.placement = p;
                a.x = b[0], a.y = b[1], a.w = b[2], a.h = b[3];
                a.out_x = o[0], a.out_y = o[1], a.out_w = o[2], a.out_h = o[3];
                // The alignment is not written to the list, so the page does not learn it from
                // there. This is why the custom check below asks just that the window encloses the
                // page's box vertically.
                a.out_valign = "bottom";
                auto r = overlay_rect(a, s.w, s.h);
                if (!r) continue;  // no window: nothing to agree on
                cases.push_back({a, s, *r});
                list.push_back({{"placement", p},
                                {"area", {{"x", a.x}, {"y", a.y}, {"w", a.w}, {"h", a.h}, {"out_x", a.out_x},
                                          {"out_y", a.out_y}, {"out_w", a.out_w}, {"out_h", a.out_h}}},
                                {"W", s.w},
                                {"H", s.h}});
            }
    // 5 sizes × 9 placements × 8 boxes make 360 combinations, so fewer than 60 may be dropped for
    // having no window. A change that hides many more would otherwise empty the test quietly.
    ASSERT_GT(cases.size(), 300u);
    test::TempDir dir;
    const auto file = dir.path() / "cases.json";
    {
        // The inner scope closes the stream, which flushes it, before node opens the file.
        std::ofstream f(file);
        f << list.dump();
    }
    NodeRun run = run_node_script(test::source_path("tests/overlay/placement_twin.js"),
                                  {test::source_path("ui/common.js").string(), file.string()});
    ASSERT_TRUE(run.exited_ok()) << run.out;
    const Json rects = run.last_line()["rects"];
    // Must hold before the loop, which indexes rects by the position in cases.
    ASSERT_EQ(rects.size(), cases.size()) << run.out;
    // The page keeps fractions of a pixel where the windows truncate: two pixels of play.
    auto near = [](double page, int64_t window) { return std::abs(page - static_cast<double>(window)) <= 2.0; };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const double x = rects[i][0].get<double>(), y = rects[i][1].get<double>();
        const double w = rects[i][2].get<double>(), h = rects[i][3].get<double>();
        const PixelRect& r = c.window;
        SCOPED_TRACE(c.area.placement + " at " + std::to_string(c.size.w) + "x" + std::to_string(c.size.h) + ", case " +
                     std::to_string(i) + ": page " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::to_string(w) + "x" + std::to_string(h) + ", window " + std::to_string(r.x) + "," +
                     std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
        EXPECT_TRUE(near(x, r.x) && near(w, r.w));
        if (c.area.placement == "custom") {
            // The window is the output box, grown to the band's height around it by the vertical alignment.
            EXPECT_TRUE(y >= r.y - 2.0 && y + h <= r.y + r.h + 2.0);
        } else {
            EXPECT_TRUE(near(y, r.y) && near(h, r.h));
        }
    }
}

// Built anew for each get_config the page sends, with one area, "a1", whose id also gives the
// window label in the test below.
Config overlay_config() {
    Config cfg = default_config();
    cfg.target_lang = "fa";
    Area a = default_area();
    a.id = "a1";
    a.placement = "above";
    a.match_size = false;
    cfg.areas = {a};
    cfg.style.font_size = 40;
    cfg.style.font_family = "sans-serif";
    return cfg;
}

TEST(OverlayPage, DrawsFromEvents) {
    auto shell = FakeShell::create();
    const std::string label = overlay_window_label("a1");
    std::vector<std::string> asked;
    // Stands in for the engine: notes who asked for what, then answers the three commands the
    // pages use. Other names return false, with no answer given here. It is set before the bridge
    // starts, so a page's first call already finds it.
    shell->set_command_handler([&](CommandCall c) {
        // An entry reads "get_config@<label>", the form the three checks at the end search for.
        asked.push_back(c.name + "@" + c.window);
        if (c.name == "get_config") {
            c.responder.answer(config_to_json_value(config_without_secrets(overlay_config())));
        } else if (c.name == "get_screen") {
            // The menu entry gives a line height of 0.04 and the reason one of 0.0, so the page
            // has to draw with both a given and a zero value.
            Json layout = {{"menu", Json::array({{{"rect", {{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.05}}},
                                                  {"ar", "منو"},
                                                  {"line_h", 0.04}}})},
                           {"reason", {{"x", 0.3}, {"y", 0.5}, {"w", 0.4}, {"h", 0.04}}},
                           {"reason_line_h", 0.0}};
            c.responder.answer(Json{{"layout", layout}, {"reason", Json::array({Json::array({"دلیل", nullptr})})}});
        } else if (c.name == "test_emit") {
            // Lets the script in the browser raise events itself. "self" goes to the calling
            // window, "another" to a label that is not the caller's, and other values go out as an
            // engine event.
            const std::string name = c.args.value("name", "");
            const std::string to = c.args.value("to", "");
            if (to == "self") (void)emit_to_window(*c.app, c.window, name, c.args["payload"]);
            else if (to == "another") (void)emit_to_window(*c.app, "ov-another", name, c.args["payload"]);
            else emit_engine_event(*c.app, name, c.args["payload"]);
            // Answered after the emit call, so the script can wait for the answer before it looks
            // at the page.
            c.responder.answer(nullptr);
        } else {
            return false;
        }
        return true;
    });
    auto bridge = LoopbackBridge::start(shell);
    ASSERT_TRUE(bridge) << bridge.error();

    NodeRun r = run_node_script(test::source_path("tests/overlay/overlay_pages.js"),
                                {"overlay", (*bridge)->page_url("overlay.html", label),
                                 (*bridge)->page_url("overlay.html", "ov-screen"),
                                 (test::artifacts_dir() / "overlay-page-chromium.png").string()},
                                [&](const std::atomic<bool>& done) {
                         // The loop runs here, where the pages' calls are answered.
                         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
                         // Pumps in slices of at most 100 ms, so that both the end of the script
                         // and the 150 second limit are noticed. Without pumping, the pages'
                         // commands would wait for an answer and the script could not finish.
                         while (!done && std::chrono::steady_clock::now() < end)
                             shell->pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
                     });
    expect_cases(r);
    // The area's window must have asked for the config, and the whole-game window for the screen.
    // A page that drew without asking would otherwise go unnoticed.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "get_config@" + label), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "get_screen@ov-screen"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "get_screen@" + label), asked.end()) << "only the whole-game window";
}

}  // namespace
}  // namespace quorin
