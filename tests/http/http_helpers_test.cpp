// The HTTP client's pure helpers.
#include <gtest/gtest.h>

#include "core/base/http_client.h"

namespace quorin {
namespace {

TEST(UrlEncode, KeepsOnlyUnreservedCharacters) {
    // Escaping works on bytes, so each Arabic letter, two bytes in UTF-8, becomes two escapes: the
    // first one gives %D8%B3. The last input is built with an explicit length because a plain
    // literal would end at its NUL; it must come out as %00, not cut the text short.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a+b&c=d?e#f/g", "a%2Bb%26c%3Dd%3Fe%23f%2Fg"},
        {"100%", "100%25"},
        {"سلام", "%D8%B3%D9%84%D8%A7%D9%85"},
        {std::string("\0\n", 2), "%00%0A"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(url_encode(in), out) << in;
    // Keys are escaped like values: the & in "k&" turns into %26, so the raw & and = left in the
    // result are the separators.
    EXPECT_EQ(query_string({{"q", "a b"}, {"k&", "=v"}}), "q=a%20b&k%26=%3Dv");
    EXPECT_EQ(query_string({}), "");
}

TEST(LoggableUrl, DropsQueriesCredentialsAndSecretPaths) {
    struct Case {
        std::string url;
        bool secret;
        std::string logged;
    };
    // With the flag set, whatever follows the host, path or query, collapses into "/...", but a
    // bare host gains no such suffix. Without it the path stays while query, fragment and user:pw@
    // go. A port is kept.
    const std::vector<Case> cases = {
        {"https://api.example/v2/translate", false, "https://api.example/v2/translate"},
        {"https://api.example/v2/translate?key=abc#frag", false, "https://api.example/v2/translate"},
        {"https://user:pw@api.example/p?x=1", false, "https://api.example/p"},
        {"https://api.example/bot123:TOKEN/send?x=1", true, "https://api.example/..."},
        {"https://api.example?key=abc", true, "https://api.example/..."},
        {"https://api.example", true, "https://api.example"},
        {"http://127.0.0.1:8080/x", false, "http://127.0.0.1:8080/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(loggable_url(c.url, c.secret), c.logged) << c.url;
}

TEST(ContentRange, ParsesOnlyWellFormedByteRanges) {
    auto r = parse_content_range("bytes 1000-2999/3000");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 1000u);
    EXPECT_EQ(r->last, 2999u);
    EXPECT_EQ(r->total, 3000u);
    // The unit matches in either case, and a total of * is a valid range whose total stays empty.
    auto open = parse_content_range("Bytes 0-9/*");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->total);
    // The last byte here is 2^64-2 and the total 2^64-1, so the full unsigned 64-bit range has to
    // parse.
    auto big = parse_content_range("bytes 0-18446744073709551614/18446744073709551615");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->last, 18446744073709551614u);

    // Both ends are inclusive, so 0-10 needs at least 11 bytes and cannot fit a total of 10.
    // Twenty nines exceed 64 bits and must be rejected, not wrapped.
    for (const char* bad : {"", "bytes", "bytes */3000", "items 0-1/2", "bytes 5-4/10", "bytes 0-10/10",
                            "bytes 0-1/2x", "bytes -1-2/3", "bytes 0-99999999999999999999/1", "bytes 1-2"})
        EXPECT_FALSE(parse_content_range(bad)) << bad;
}

TEST(ReasonPhrase, StandardPhrasesAndUnknown) {
    EXPECT_EQ(http_reason_phrase(200), "OK");
    EXPECT_EQ(http_reason_phrase(206), "Partial Content");
    EXPECT_EQ(http_reason_phrase(416), "Range Not Satisfiable");
    EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(http_reason_phrase(0), "<unknown status code>");
    // 299 lies in the success class but has no phrase of its own, so the lookup goes by exact
    // code.
    EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
}

TEST(HttpResult, WrongSideAccessThrows) {
    HttpResult ok(HttpResponse{200, {}, "b", ""});
    EXPECT_THROW((void)ok.error(), std::logic_error);
    HttpResult err(HttpError{HttpErrorKind::timeout, 0, "slow", ""});
    EXPECT_THROW((void)err.value(), std::logic_error);
    EXPECT_EQ(http_error_kind_name(err.error().kind), "timeout");
}

}  // namespace
}  // namespace quorin
