// The whole program on a desktop, as a new user runs it: quorin-app under Xvfb
// with a window manager and a compositor, a stand-in game window as the picture
// source, one subtitle read area and a LibreTranslate stand-in on loopback. A
// subtitle on the game window must come out translated in every output: the
// "translation" event, the OBS page server's live state, the main window's
// translation log (the real page in Chromium over the loopback bridge) and the
// overlay window on the screen; a new subtitle replaces it everywhere, and
// without a subtitle the overlay clears.
#include <gtest/gtest.h>

#include <map>

#include "core/base/files.h"
#include "tests/support/desktop_rig.h"
#include "tests/support/x11_display.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::BridgeEvent;
using test::ChildProcess;
using test::DesktopRig;

struct Line {
    const char* en;
    const char* fa;
};
// Each line is read off the game window, so it must be one that the engine reads
// back exactly; the second shares no word with the first.
constexpr Line kLines[] = {
    {"Where are you going tonight?", "امشب کجا می‌روی؟"},
    {"We have to leave the city now.", "باید همین حالا از شهر برویم."},
};

bool mentions(const Json& j, const std::string& text) { return j.dump().find(text) != std::string::npos; }

// The main window's page in headless Chromium (tests/e2e/main_log.js).
class MainWindowLog {
public:
    Status open(const std::string& page_url) {
        ChildProcess::Launch launch;
        launch.argv = {"node", test::source_path("tests/e2e/main_log.js").string(), page_url};
        launch.env = {"QUORIN_TOOLS_DIR=" + test::source_path("tools").string()};
        launch.talk = true;
        auto p = ChildProcess::start(launch);
        if (!p) return Error{p.error()};
        node_ = std::move(*p);
        if (!wait([](const Json& j) { return j.contains("ready"); }, 60s)) return make_error("the page did not load");
        return {};
    }
    // True once the log's text passes the test; the last text seen stays in text().
    bool wait_log(const std::function<bool(const std::string&)>& ok, std::chrono::milliseconds limit) {
        if (ok(text_)) return true;
        return wait([&](const Json& j) { return j.contains("log") && ok(text_); }, limit);
    }
    const std::string& text() const { return text_; }
    // Empty while the page's bridge connection stands.
    const std::string& bridge() const { return bridge_; }
    const std::vector<std::string>& errors() const { return errors_; }

private:
    bool wait(const std::function<bool(const Json&)>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto line = node_->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
            if (!line) return false;
            Json j = Json::parse(*line, nullptr, false);
            if (!j.is_object()) continue;
            if (j.contains("log")) text_ = j["log"].get<std::string>();
            if (j.contains("error")) errors_.push_back(j["error"].get<std::string>());
            if (j.contains("bridge")) bridge_ = j["bridge"].get<std::string>();
            if (done(j)) return true;
        }
        return false;
    }
    std::unique_ptr<ChildProcess> node_;
    std::string text_;
    std::string bridge_;
    std::vector<std::string> errors_;
};

std::string event_list(const test::BridgeClient& bridge) {
    std::string out;
    for (const BridgeEvent& e : bridge.events())
        if (e.name == "translation" || e.name == "status-msg")
            out += "  " + e.name + " " + dump_compact(e.payload).substr(0, 300) + "\n";
    std::map<std::string, int> others;
    for (const BridgeEvent& e : bridge.events())
        if (e.name != "translation" && e.name != "status-msg") ++others[e.name];
    for (const auto& [name, n] : others) out += "  " + name + " ×" + std::to_string(n) + "\n";
    if (std::string why = bridge.closed_why(); !why.empty()) out += "  (the connection ended: " + why + ")\n";
    return out.empty() ? "  (none)\n" : out;
}

// The overlay's rectangle and a screenshot of it once pass() says it is drawn as wanted.
struct OverlayShot {
    PixelRect rect;
    RgbaImage image;
    size_t box = 0;
};
std::optional<OverlayShot> wait_overlay(DesktopRig& rig, const std::function<bool(const OverlayShot&)>& pass,
                                        std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<OverlayShot> last;
    while (std::chrono::steady_clock::now() < end) {
        OverlayShot s;
        if (auto r = rig.overlay_rect()) {
            s.rect = *r;
            if (Result<RgbaImage> shot = test::grab_screen_rect(*r)) {
                s.image = std::move(*shot);
                s.box = DesktopRig::box_points(s.image, {0, 0, s.rect.w, s.rect.h});
            }
        }
        if (pass(s)) return s;
        std::this_thread::sleep_for(50ms);  // polling the screen for readiness only
    }
    return std::nullopt;
}

// The "shown" part of the OBS page's live state once it passes ok (else the last
// one read; discarded when the server never answered).
Json wait_shown(DesktopRig& rig, const std::function<bool(const Json&)>& ok) {
    Json shown(Json::value_t::discarded);
    for (int tries = 0; tries < 200; ++tries) {
        if (std::optional<Json> state = rig.obs_state()) {
            shown = state->value("shown", Json());
            if (ok(shown)) break;
        }
        std::this_thread::sleep_for(50ms);  // polling for the publisher only
    }
    return shown;
}

void save_artifact(const std::string& name) {
    if (Result<RgbaImage> screen = test::grab_screen())
        if (auto png = encode_png(*screen)) (void)write_file_atomically(test::artifacts_dir() / name, *png);
}

TEST(DesktopEndToEnd, ASubtitleIsReadTranslatedAndShownEverywhere) {
    test::DesktopRigOptions options;
    for (const Line& l : kLines) options.phrases[l.en] = l.fa;
    DesktopRig rig(options);
    Status started = rig.start();
    ASSERT_TRUE(started) << started.error() << "\nprogram output:\n" << rig.app_output();
    Status game = rig.open_game();
    ASSERT_TRUE(game) << game.error();

    MainWindowLog log;
    Status page = log.open(rig.bridge_page_url());
    ASSERT_TRUE(page) << page.error();

    size_t from = 0;
    const Line* previous = nullptr;
    std::optional<OverlayShot> previous_shot;
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.en);
        ASSERT_TRUE(rig.game().show(line.en));

        // The event, with the area, the English as read and the translation.
        size_t at = 0;
        std::optional<BridgeEvent> event = rig.bridge().wait_event(
            "translation",
            [&](const Json& p) { return p.value("area", "") == "subtitles" && test::translated_text(p) == line.fa; },
            60s, from, &at);
        ASSERT_TRUE(event) << "no translation of the subtitle; the program "
                           << (rig.app().running() ? std::string("still runs")
                                                   : "ended with " + std::to_string(rig.app().wait_exit(0ms)))
                           << "; events so far:\n"
                           << event_list(rig.bridge()) << "program output:\n"
                           << rig.app_output();
        from = at + 1;
        EXPECT_EQ(event->payload.value("en", ""), line.en);
        EXPECT_TRUE(event->payload["error"].is_null()) << event->payload.dump();

        // The OBS page's live state shows the new line, and only it.
        Json shown = wait_shown(rig, [&](const Json& s) { return mentions(s, line.fa); });
        ASSERT_FALSE(shown.is_discarded()) << "the OBS page server does not answer on " << rig.obs_page_port();
        EXPECT_TRUE(mentions(shown, line.fa)) << shown.dump();
        if (previous) {
            EXPECT_FALSE(mentions(shown, previous->fa)) << shown.dump();
        }

        // The main window's translation log lists it (the old line stays listed above it).
        EXPECT_TRUE(log.wait_log([&](const std::string& t) { return t.find(line.fa) != std::string::npos; }, 20s))
            << "log: " << log.text() << (log.bridge().empty() ? "" : "\nthe page's bridge connection: " + log.bridge());

        // The overlay window over the game draws it in its box colour; a new line is a new drawing.
        std::optional<OverlayShot> shot = wait_overlay(
            rig,
            [&](const OverlayShot& s) {
                return s.box > 200 && (!previous_shot || s.image != previous_shot->image);
            },
            20s);
        save_artifact(std::string("desktop-") + (previous ? "second" : "first") + "-line.png");
        ASSERT_TRUE(shot) << "the overlay shows no translation box";
        previous = &line;
        previous_shot = shot;
    }

    // The subtitle goes: the overlay clears and the live state drops the line.
    ASSERT_TRUE(rig.game().clear());
    EXPECT_TRUE(wait_overlay(rig, [](const OverlayShot& s) { return s.box == 0; }, 20s))
        << "the overlay still shows the last translation";
    save_artifact("desktop-cleared.png");
    Json shown = wait_shown(rig, [&](const Json& s) { return !mentions(s, previous->fa); });
    ASSERT_FALSE(shown.is_discarded());
    EXPECT_FALSE(mentions(shown, previous->fa)) << shown.dump();

    // The translator was asked English to Persian, for no text but the two lines.
    for (const auto& request : rig.translator().server().requests()) {
        if (request.path != "/translate") continue;
        Json body = Json::parse(request.body, nullptr, false);
        EXPECT_EQ(body.value("source", ""), "en");
        EXPECT_EQ(body.value("target", ""), "fa");
    }
    for (const auto& [text, when] : rig.translator().asked())
        EXPECT_TRUE(text == kLines[0].en || text == kLines[1].en) << "asked for \"" << text << "\"";
    std::string page_errors;
    for (const std::string& e : log.errors()) page_errors += "\n  " + e;
    EXPECT_TRUE(log.errors().empty()) << "the main window's page:" << page_errors;

    EXPECT_EQ(rig.close_main_window(20s), 0) << rig.app_output();
}

}  // namespace
}  // namespace quorin
