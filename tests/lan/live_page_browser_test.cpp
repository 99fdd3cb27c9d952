// The live page in headless Chromium, loaded from the real home-network page
// server with lines pushed the way the engine pushes them.
#include <gtest/gtest.h>

#include "tests/lan/lan_rig.h"
#include "tests/support/node_script.h"

namespace quorin {
namespace {

using test::NodeRun;
using test::run_node_script;

// Adds a browser run to the rig: a Node script opens the page from this test's server and reports
// what it saw as JSON, which the tests then compare.
class LivePage : public test::LanRig {
protected:
    Json run(std::vector<std::string> args) {
        // The address goes in second place, so args must not be empty: {"page", "eu-ES"} becomes
        // "page", the address, "eu-ES".
        args.insert(args.begin() + 1, "http://127.0.0.1:" + std::to_string(port) + "/");
        NodeRun r = run_node_script(test::source_path("tests/lan/live_page.js"), args);
        EXPECT_TRUE(r.exited_ok()) << r.out;
        Json seen = r.last_line();
        EXPECT_TRUE(seen.is_object()) << r.out;
        // Anything but an object becomes an empty one, so that callers can test for emptiness
        // before they index into it.
        return seen.is_object() ? seen : Json::object();
    }
};

TEST_F(LivePage, ShowsLinesSwitchesAndSnapshots) {
    config->with([](Config& c) { c.ui_lang = "fa"; });
    // The interface language and the language of the lines are separate settings. The target
    // language stays "ar" from the rig, which the panel check below relies on.
    live->page_lang.with([](Json& v) { v = Json{{"code", "fa"}, {"rtl", true}}; });
    const std::optional<std::string> none;
    push_live_line(*live, "subtitles", "Hello <b>there</b>", {}, {{"سلام <b>دوست</b>", none}}, 1000);
    // The last colour has four digits instead of six. Its piece must appear in the text but not
    // among the coloured names.
    push_live_line(*live, "subtitles", "Franklin: Go", {},
                   {{"فرانکلین", std::string("name:#ff0000")}, {": ", none}, {"برو", std::string("dim")},
                    {"بد", std::string("name:#ff00")}},
                   2000);
    // One icon points to a web address and one holds its PNG data. Only the second may become an
    // image.
    push_live_line(*live, "help", "Press X", {},
                   {{"بزن ", none}, {"", std::string("icon:1.2|http://127.0.0.1:1/x.png")},
                    {"", std::string("icon:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")}},
                   3000);

    Json seen = run({"page", "eu-ES"});
    ASSERT_FALSE(seen.empty());
    const Json& page = seen["page"];
    // The device language (Basque here) is not offered: the app's interface language is used.
    EXPECT_EQ(page["title"], "Velkor · ترجمه‌های زنده");
    EXPECT_EQ(page["dir"], "rtl");
    EXPECT_EQ(page["lang"], "fa");
    EXPECT_EQ(page["entries"], 3);
    EXPECT_EQ(page["texts"], Json::parse(R"(["سلام <b>دوست</b>", "فرانکلین: بروبد", "بزن 🎮"])"));
    EXPECT_EQ(page["english"][0], "Hello <b>there</b>");
    EXPECT_EQ(page["markup"], 0) << "texts from the game stay text";
    EXPECT_EQ(page["images"], Json::array({"data:image/png;base64,"})) << "only a PNG data URL is drawn";
    EXPECT_EQ(page["dim"], Json::array({"برو"}));
    // The delimiter x is needed because the text holds a parenthesis followed by a quote, in
    // "rgb(255, 0, 0)", which would end a plain raw string early.
    EXPECT_EQ(page["named"], Json::parse(R"x([["فرانکلین", "rgb(255, 0, 0)"]])x"));
    EXPECT_EQ(page["trDir"][0], "rtl");
    EXPECT_EQ(page["dot"], "ok");
    EXPECT_EQ(page["waiting"], false);
    EXPECT_EQ(page["paused"], true) << "hidden while live translations are on";
    EXPECT_EQ(page["pausedText"], "متوقف: ترجمه‌های زنده در Quorin App خاموش است.");
    EXPECT_EQ(page["snapShown"], true);
    EXPECT_EQ(page["switchesShown"], true);

    EXPECT_EQ(seen["biggest"], "64px");
    EXPECT_EQ(seen["smallest"], "14px");
    EXPECT_EQ(seen["afterReload"], (Json{{"size", "17px"}, {"englishHidden", true}}));

    EXPECT_EQ(seen["panel"]["langs"], 20);
    // Taken from the config's target language, not from the Persian of the interface.
    EXPECT_EQ(seen["panel"]["selected"], "ar");
    // Target language, show, read areas (and the game pages of the built-in script), in the page's language.
    ASSERT_GE(seen["panel"]["headings"].size(), 3u) << seen["panel"];
    EXPECT_EQ(seen["panel"]["headings"][2], "ناحیه‌های خواندن") << seen["panel"];
    // The script has finished by now, so its clicks have already gone through the control route
    // and no wait is needed.
    const Config after = config->copy();
    EXPECT_FALSE(after.overlays_enabled) << "the page's switch reached the app";
    EXPECT_EQ(after.target_lang, "tr");

    EXPECT_EQ(seen["dialogs"].size(), 1u);
    EXPECT_NE(seen["dialogs"][0].get<std::string>().find("no picture yet: pick a source first"), std::string::npos)
        << seen["dialogs"];
    // The dialog's text is the rig's default snapshot error, so the button reached the callback,
    // and did so once.
    EXPECT_EQ(snapshots, 1);

    EXPECT_EQ(seen["repeat"]["added"], 3) << "one for the repeated line, two for the lines at time 0";
    // The two lines at time 0 have equal texts and must still stay two entries.
    EXPECT_EQ(seen["repeat"]["texts"], Json::parse(R"(["second", "zero", "zero"])"));
    EXPECT_EQ(seen["off"], (Json{{"switchesShown", false}, {"panelShown", false}, {"snapShown", false}}));
    EXPECT_EQ(seen["unreachable"]["kept"], true);
    EXPECT_EQ(seen["errors"], Json::array());
}

TEST_F(LivePage, DeviceLanguages) {
    config->with([](Config& c) { c.ui_lang = "fa"; });
    struct Case { const char* locale; const char* ui; };
    // A device language that is not offered as such falls to a relative: es-AR to es-MX, zh-TW to
    // zh-Hant, pt-PT to pt-BR. Basque has none, so the app's "fa" is used; it is set above so that
    // this case cannot be mistaken for the default "en".
    for (const Case& c : {Case{"es-AR", "es-MX"}, Case{"zh-TW", "zh-Hant"}, Case{"pt-PT", "pt-BR"}, Case{"eu-ES", "fa"}}) {
        Json seen = run({"lang", c.locale});
        EXPECT_EQ(seen["ui"], c.ui) << c.locale;
        EXPECT_EQ(seen["errors"], Json::array()) << c.locale;
    }
}

}  // namespace
}  // namespace quorin
