/*
 * Checks which URLs count as loopback and how a JSON object of overrides replaces the built-in
 * service addresses. Overrides go through the same Endpoints object in sequence, so later checks
 * rely on what earlier calls left behind. A rejected set must leave all the addresses as they
 * were.
 */
#include <gtest/gtest.h>

#include "core/base/endpoints.h"
#include "tests/support/deep_json.h"

namespace quorin {
namespace {

TEST(Endpoints, LoopbackTest) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8080", true}, {"https://127.1.2.3", true}, {"http://localhost:1/x", true},
        {"ws://127.0.0.1:4455", true},   {"http://128.0.0.1", false}, {"http://127.0.0.1.evil.com", false},
        {"http://127.0.0.256", false},   {"http://10.0.0.1", false},  {"ftp://127.0.0.1", false},
        {"http://localhost.evil", false}, {"http://127.0.0.1:abc", false}, {"127.0.0.1", false},
    };
    // The host must match as a whole, so a loopback prefix on a longer name fails, as do an octet
    // of 256, a port that is not a number and a missing scheme.
    for (const auto& c : cases) EXPECT_EQ(is_loopback_url(c.url), c.ok) << c.url;
}

TEST(Endpoints, OverridesAreCheckedAsAWhole) {
    Endpoints e;
    EXPECT_EQ(e.get("deepl"), "https://api.deepl.com");
    ASSERT_TRUE(e.apply_overrides_json(R"({"deepl": "http://127.0.0.1:9000/", "openai": "http://localhost:1"})"));
    // The trailing slash of the override is dropped.
    EXPECT_EQ(e.get("deepl"), "http://127.0.0.1:9000");
    EXPECT_EQ(e.get("openai"), "http://localhost:1");

    // The google entry is acceptable by itself; the azure one makes the whole set fail.
    Status far = e.apply_overrides_json(R"({"google": "http://127.0.0.1:1", "azure": "https://example.com"})");
    ASSERT_FALSE(far);
    EXPECT_NE(far.error().find("loopback"), std::string::npos);
    EXPECT_EQ(e.get("google"), "https://translation.googleapis.com");  // nothing applied

    EXPECT_FALSE(e.apply_overrides_json(R"({"nosuch": "http://127.0.0.1:1"})"));
    EXPECT_FALSE(e.apply_overrides_json(R"({"deepl": 5})"));
    EXPECT_FALSE(e.apply_overrides_json("[]"));
    EXPECT_FALSE(e.apply_overrides_json("{"));
    // Nesting 30000 levels deep must come back as an ordinary error and not exhaust the stack.
    EXPECT_EQ(e.apply_overrides_json("{\"deepl\": " + test::nested_json(30000) + "}").error(),
              "endpoint overrides: not a JSON object");
    EXPECT_EQ(e.get("deepl"), "http://127.0.0.1:9000");
    EXPECT_THROW(e.get("nosuch"), std::logic_error);
}

}  // namespace
}  // namespace quorin
