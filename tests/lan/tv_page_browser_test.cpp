// The TV page in headless Chromium, loaded from the home-network server with a
// paired token; its state answers are scripted. Also the syntax gate that keeps
// the page readable by old TV browsers.
#include "core/base/files.h"
#include "core/tv/tv_registry_ops.h"
#include "tests/lan/lan_rig.h"
#include "tests/support/node_script.h"

namespace quorin::test {
namespace {

// Checks the TV page at two levels. The first test cuts the script out of the HTML and gives it to
// a Node syntax checker; the second pairs a token, lets a Node script drive the served page, and
// compares what the page did with fixed values. Both scripts report through one JSON object on
// their last output line, so each test first asserts that an object came back.
TEST(TvPageScript, ParsesAsEs2017) {
    const std::string html = read_file(source_path("ui/tv.html")).value();
    const size_t open = html.rfind("<script>"), close = html.rfind("</script>");
    ASSERT_NE(open, std::string::npos);
    TempDir tmp;
    const fs::path script = tmp.path() / "tv_inline.js";
    // The opening tag is 8 characters long: with open at 100 and close at 150, the 42 characters
    // from 108 are written.
    ASSERT_TRUE(write_file_atomically(script, html.substr(open + 8, close - open - 8)));
    NodeRun r = run_node_script(source_path("tests/overlay/es2017_gate.js"), {script.string()});
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_EQ(seen["file"], "ok") << seen["file_error"];
}

class TvPageBrowser : public LanRig {};

TEST_F(TvPageBrowser, PollsDrawsEmptiesAndReloads) {
    const std::string token = new_tv_token();
    add_paired_tv(live->tv_registry, {"tv-1", "TV", token, false});
    NodeRun r = run_node_script(source_path("tests/lan/tv_page.js"), {"http://" + host() + "/tv?t=" + token});
    EXPECT_TRUE(r.exited_ok()) << r.out;
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_EQ(seen["title"], "Velkor for TV");
    EXPECT_EQ(seen["first"], Json::parse(R"(["سلام",1,0])")) << "only the enabled area with a shown line";
    // Each pair is the token and the tag sent with a poll: empty at first, then the tag from the
    // last answer.
    EXPECT_EQ(seen["queries"], Json::array({Json::array({token, ""}), Json::array({token, "tag1"}),
                                            Json::array({token, "tag1"})}));
    EXPECT_GE(seen["alive"].get<int>(), 2);
    EXPECT_EQ(seen["overlaysOff"], Json::parse(R"(["",0,0])"));
    EXPECT_EQ(seen["screen"], Json::parse(R"(["",0,1])"));
    EXPECT_EQ(seen["refused"], Json::parse(R"(["",0,0])"));
    EXPECT_GE(seen["afterRefusal"][0].get<int>(), 1900);
    EXPECT_EQ(seen["afterRefusal"][1], "");
    EXPECT_GE(seen["afterFailure"][0].get<int>(), 900);
    EXPECT_EQ(seen["afterFailure"][1], "");
    // Counted against the loads before, so earlier loads don't matter.
    EXPECT_EQ(seen["loadsAfter"], seen["loadsBefore"].get<int>() + 1) << "reloaded once";
    EXPECT_EQ(seen["errors"], Json::array());
}

}  // namespace
}  // namespace quorin::test
