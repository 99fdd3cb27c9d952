#pragma once
// The command fixture with the Velkor service answered by a fake on the loopback.
#include <string>

#include "core/base/endpoints.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/fake_velkor.h"

namespace quorin::test {

class VelkorCommandFixture : public CommandFixture {
protected:
    FakeVelkor velkor;

    void SetUp() override {
        CommandFixture::SetUp();
        set_endpoints_for_tests(velkor.endpoints());
    }
    void TearDown() override { set_endpoints_for_tests(Endpoints()); }

    void sign_in(const std::string& token) {
        state->config->with([&](Config& c) { c.libre_key = token; });
    }
};

}  // namespace quorin::test
