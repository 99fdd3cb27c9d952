// Shared test entry: installs the loopback-only network guard before any test runs.
#include <gtest/gtest.h>

#include "tests/support/net_guard.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quorin::test::install_net_guard();
    return RUN_ALL_TESTS();
}
