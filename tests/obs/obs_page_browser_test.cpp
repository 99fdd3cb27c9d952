// The browser-source page in headless Chromium, loaded from the real OBS page
// server; the node script serves the live state (and, for the page's own rules,
// a recording stand-in for the drawing script).
#include <gtest/gtest.h>

#include "app/obs_page/obs_page_server.h"
#include "core/live/live_state.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::NodeRun;
using test::run_node_script;

class ObsPageBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        ObsPageDeps deps;
        deps.config = std::make_shared<Guarded<Config>>();
        deps.hub = std::make_shared<FrameHub>(make_live_state());
        auto started = ObsPageServer::start(deps, 0);
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(*started);
    }

    Json run(const std::string& mode) {
        const std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/obs";
        NodeRun r = run_node_script(test::source_path("tests/obs/obs_page.js"), {mode, url});
        EXPECT_TRUE(r.exited_ok()) << r.out;
        Json seen = r.last_line();
        EXPECT_TRUE(seen.is_object()) << r.out;
        return seen.is_object() ? seen : Json::object();
    }

    std::unique_ptr<ObsPageServer> server_;
};

TEST_F(ObsPageBrowser, DrawsPollsAndReloads) {
    Json seen = run("rules");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen["title"], "Velkor for OBS");
    EXPECT_EQ(seen["lang"], "ar");
    EXPECT_EQ(seen["setLang"], Json::parse(R"(["setLang","fa"])"));
    // Only the enabled area with a shown line gets a band, placed over its rectangle.
    EXPECT_EQ(seen["bands"], 1);
    EXPECT_EQ(seen["text"], "سلام <b>دنیا</b>");
    EXPECT_EQ(seen["band"], Json::parse(R"(["192px","864px","1536px","108px"])"));
    EXPECT_EQ(seen["calls"], Json::parse(R"([["anchor","above"],["renderBox","subtitles",1,1],["renderScreen",null]])"));
    EXPECT_EQ(seen["redrawnWithoutChange"], false);
    EXPECT_EQ(seen["overlaysOff"], Json::parse(R"(["",""])"));
    EXPECT_EQ(seen["screenAreas"], 0);
    EXPECT_EQ(seen["loadsAfterRestart"], seen["loadsBeforeRestart"].get<int>() + 1) << "reloaded once";
    EXPECT_EQ(seen["errors"], Json::array());
}

// With the program's own drawing script: the page calls it as it expects to be
// called, and a line's text stays text.
TEST_F(ObsPageBrowser, DrawsWithTheProgramsDrawingScript) {
    Json seen = run("drawing");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen["bands"], 1);
    EXPECT_NE(seen["text"].get<std::string>().find("<b>"), std::string::npos) << seen["text"];
    EXPECT_EQ(seen["markup"], 0);
    EXPECT_EQ(seen["errors"], Json::array());
}

}  // namespace
}  // namespace quorin
