// The interface dictionaries agree with each other and with the main page.
#include <gtest/gtest.h>

#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

TEST(Dictionaries, Parity) {
    test::NodeRun r = test::run_node_script(test::source_path("tests/mainwin/dictionaries.js"), {test::source_path("ui").string(), test::source_path(".").string()});
    EXPECT_TRUE(r.exited_ok()) << r.out;
    Json seen = r.last_line();
    ASSERT_TRUE(seen.is_object()) << r.out;
    ASSERT_GT(seen["cases"].size(), 32u * 4);
    for (const Json& c : seen["cases"]) EXPECT_TRUE(c["ok"].get<bool>()) << c["name"] << ": " << c["detail"];
}

}  // namespace
}  // namespace quorin
