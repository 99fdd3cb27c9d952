// The main window's account script in headless Chromium over a scripted bridge
// and the page's own clock (tests/velkor/account_page.js): the login screen,
// the native sign-in screens, the browser login wait, the forced-update card
// and the support chat. The commands behind it are tested in tests/commands.
#include <gtest/gtest.h>

#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

TEST(AccountPage, DrivesTheAccountScript) {
    test::NodeRun r = test::run_node_script(test::source_path("tests/velkor/account_page.js"),
                                            {test::source_path("ui").string(), test::artifacts_dir().string()});
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_TRUE(r.exited_ok()) << r.out;
    ASSERT_TRUE(seen["cases"].is_array()) << r.out;
    EXPECT_GT(seen["cases"].size(), 20u) << r.out;
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
}

}  // namespace
}  // namespace quorin
