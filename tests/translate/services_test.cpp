// The classic services and the shared reply reader against loopback fakes.
#include <gtest/gtest.h>

#include "core/translate/services.h"
#include "tests/support/deep_json.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::FakeReply;

// The tests work on the service call itself, below the answer cache, so repeating the same text
// sends a new request each time. Tests that choose no engine run against DeepL, which the fixture
// has set up.
class Services : public test::TranslateFixture {
protected:
    Result<std::vector<std::string>> call(std::vector<std::string> texts) {
        return call_text_service(*state, settings, texts, record_status());
    }
};

TEST_F(Services, ReadHttpErrorTable) {
    // 300 characters of two bytes make 600 bytes. The expected error keeps the first 400 bytes,
    // which is 200 whole characters, so the cut does not split one.
    std::string body300;
    for (int i = 0; i < 300; ++i) body300 += "\u0639";  // a two-byte character
    server.enqueue("POST", "/x", FakeReply::text(500, body300));
    server.enqueue("POST", "/x", FakeReply::text(401, "{\"error\":\"bad key\"}"));
    server.enqueue("POST", "/x", FakeReply::text(299, "{}"));
    server.enqueue("POST", "/x", FakeReply::text(200, "not json"));
    server.enqueue("POST", "/x", FakeReply::text(200, "{\"a\":[1]}"));
    server.enqueue("POST", "/x", FakeReply::text(599, "x"));
    // Queued replies are used in order, so each call of send takes the next one and the checks
    // below must stay in the same order as the queue above.
    auto send = [&] { return read_http_error(*state, HttpRequest::post_json(server.url() + "/x", "{}")); };

    EXPECT_EQ(send().error(), "HTTP 500 Internal Server Error: " + body300.substr(0, 400));
    EXPECT_EQ(send().error(), "HTTP 401 Unauthorized: {\"error\":\"bad key\"}");
    // Status 299 is accepted as a success, so the whole 2xx range counts and not just 200.
    EXPECT_TRUE(send().ok());
    auto not_json = send();
    ASSERT_FALSE(not_json.ok());
    // A reply that arrived but cannot be parsed must keep the parser's message. The plain "network
    // error" is kept for cases such as the refused connection below.
    EXPECT_NE(not_json.error(), "network error");
    EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
    EXPECT_EQ(*send(), Json::parse("{\"a\":[1]}"));
    EXPECT_EQ(send().error(), "HTTP 599 <unknown status code>: x");

    auto refused = read_http_error(
        *state, HttpRequest::post_json(test::refusing_url() + "/x", "{}"));
    EXPECT_EQ(refused.error(), "network error");
}

TEST_F(Services, ReadHttpErrorBodyCutShortReadsAsEmpty) {
    server.enqueue("POST", "/x", FakeReply::text(200, "{\"a\":1}").truncated(3));
    auto r = read_http_error(*state, HttpRequest::post_json(server.url() + "/x", "{}"));
    ASSERT_FALSE(r.ok());
    // A status was received before the body broke off, so this is not reported as a failed
    // connection, even though the JSON cannot be read.
    EXPECT_NE(r.error(), "network error");
}

TEST_F(Services, DispatchAndMissingSettings) {
    struct Case {
        const char* engine;
        // A pointer to a member lets each row name the setting to blank out. It is null where the
        // engine name itself is the error and no setting matters.
        std::string Config::*setting;
        const char* expected;
    } cases[] = {
        {"claude", nullptr, "Unknown translator \"claude\""},
        {"openai", nullptr, "Unknown translator \"openai\""},
        {"", nullptr, "Unknown translator \"\""},
        {"DeepL", nullptr, "Unknown translator \"DeepL\""},
        {"deepl", &Config::deepl_key, "Enter your DeepL API key in Settings → Translator."},
        {"google", &Config::google_key, "Enter your Google Cloud API key in Settings → Translator."},
        {"azure", &Config::azure_key, "Enter your Azure Translator key in Settings → Translator."},
        {"libre", &Config::libre_url, "Enter your LibreTranslate URL in Settings → Translator."},
    };
    for (const Case& c : cases) {
        settings.engine = c.engine;
        // A tab between blanks, not an empty string: a setting that holds only white space has to
        // count as missing.
        if (c.setting != nullptr) settings.*(c.setting) = " \t ";
        EXPECT_EQ(call({"Hi"}).error(), c.expected) << c.engine;
    }
    // All rows fail before anything is sent, so a missing key costs no request.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Services, DeepLRequestAndHosts) {
    // The same language has a different code in each service: "fil" goes out as "TL" to DeepL, as
    // "tl" to Google and unchanged to Azure.
    settings.target_lang = "fil";
    settings.deepl_key = "abc:FX";  // upper case: not the free plan
    reply_deepl({"Kumusta", "Paalam"});
    EXPECT_EQ(*call({"Hello", "Bye"}), (std::vector<std::string>{"Kumusta", "Paalam"}));
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/v2/translate");
    EXPECT_EQ(req.header("Authorization"), "DeepL-Auth-Key abc:FX");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("User-Agent"), "velkor-pc/0.1");
    EXPECT_EQ(body(0), Json::parse(R"({"text":["Hello","Bye"],"source_lang":"EN","target_lang":"TL"})"));

    // The lower-case ending ":fx" selects the host of the free plan, which the fixture maps to the
    // /free path. The request path therefore shows which host was chosen.
    settings.deepl_key = "abc:fx";
    server.enqueue("POST", "/free/v2/translate", FakeReply::json(200, R"({"translations":[{"text":"x"}]})"));
    EXPECT_EQ(*call({"Hello"}), (std::vector<std::string>{"x"}));
    EXPECT_EQ(server.requests().at(1).path, "/free/v2/translate");
}

TEST_F(Services, ReplyShapes) {
    // An error quotes the part of the reply where the list was expected, or the single item that
    // could not be read. It is null when the path leads nowhere, as with the missing
    // "translations" member or a "data" that is a list.
    struct Case {
        const char* engine;
        const char* path;
        const char* reply;
        // One text is sent in each case, so an empty list and a list of two are both rejected.
        // Accepting them would pair translations with the wrong texts or leave a text without one.
        const char* error;  // null: {"a"}
    } cases[] = {
        {"deepl", "/v2/translate", R"({"translations":[{"text":"a"}]})", nullptr},
        {"deepl", "/v2/translate", R"({"nope":1})", "Unexpected reply: null"},
        {"deepl", "/v2/translate", R"({"translations":{"text":"a"}})", "Unexpected reply: {\"text\":\"a\"}"},
        {"deepl", "/v2/translate", R"({"translations":[{"txt":"a"}]})", "Unexpected reply item: {\"txt\":\"a\"}"},
        {"deepl", "/v2/translate", R"({"translations":[]})", "Unexpected reply: []"},
        {"deepl", "/v2/translate", R"({"translations":[{"text":"a"},{"text":"b"}]})",
         "Unexpected reply: [{\"text\":\"a\"},{\"text\":\"b\"}]"},
        {"google", "/language/translate/v2", R"({"data":{"translations":[{"translatedText":"a"}]}})", nullptr},
        {"google", "/language/translate/v2", R"({"data":[]})", "Unexpected reply: null"},
        {"google", "/language/translate/v2", R"({"data":{"translations":[{"text":"a"}]}})",
         "Unexpected reply item: {\"text\":\"a\"}"},
        {"azure", "/translate", R"([{"translations":[{"text":"a","to":"ar"}]}])", nullptr},
        {"azure", "/translate", R"({"error":1})", "Unexpected reply: {\"error\":1}"},
        {"azure", "/translate", R"([{"translations":[]}])", "Unexpected reply item: {\"translations\":[]}"},
        {"azure", "/translate", R"([{"translations":[{"text":7}]}])",
         "Unexpected reply item: {\"translations\":[{\"text\":7}]}"},
    };
    settings.google_key = "g";
    settings.azure_key = "z";
    for (const Case& c : cases) {
        settings.engine = c.engine;
        server.enqueue("POST", c.path, FakeReply::json(200, c.reply));
        auto r = call({"Hi"});
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok()) << c.reply << ": " << r.error();
            EXPECT_EQ(*r, (std::vector<std::string>{"a"}));
        } else {
            EXPECT_EQ(r.error(), c.error) << c.reply;
        }
    }
}

TEST_F(Services, GoogleAndAzureRequests) {
    settings.engine = "google";
    settings.google_key = "gkey";
    settings.target_lang = "fil";
    server.enqueue("POST", "/language/translate/v2",
                   FakeReply::json(200, R"({"data":{"translations":[{"translatedText":"a"},{"translatedText":"b"}]}})"));
    EXPECT_EQ(*call({"x", "y"}), (std::vector<std::string>{"a", "b"}));
    auto g = server.requests().at(0);
    EXPECT_EQ(g.header("X-goog-api-key"), "gkey");
    // The format "text" asks Google for plain text; with its HTML default, characters such as
    // apostrophes would come back as entities.
    EXPECT_EQ(body(0), Json::parse(R"({"q":["x","y"],"source":"en","target":"tl","format":"text"})"));

    settings.engine = "azure";
    settings.azure_key = "akey";
    // The region is trimmed before it becomes a header. When nothing is left after trimming, as in
    // the last call of this test, the header is left out altogether and not sent empty.
    settings.azure_region = "  westeurope ";
    server.enqueue("POST", "/translate", FakeReply::json(200, R"([{"translations":[{"text":"a"}]}])"));
    EXPECT_TRUE(call({"x"}).ok());
    auto a = server.requests().at(1);
    EXPECT_EQ(a.query, "api-version=3.0&from=en&to=fil");
    EXPECT_EQ(a.header("Ocp-Apim-Subscription-Key"), "akey");
    EXPECT_EQ(a.header("Ocp-Apim-Subscription-Region"), "westeurope");
    EXPECT_EQ(body(1), Json::parse(R"([{"Text":"x"}])"));

    settings.azure_region = " ";
    server.enqueue("POST", "/translate", FakeReply::json(200, R"([{"translations":[{"text":"a"}]}])"));
    EXPECT_TRUE(call({"x"}).ok());
    EXPECT_EQ(server.requests().at(2).header("Ocp-Apim-Subscription-Region"), std::nullopt);
}

TEST_F(Services, KeyedCallsFollowNoRedirects) {
    // A 307 keeps the method and the body, so following it would repeat the whole request at an
    // address the user did not choose. The call has to end with the 307 itself, and the count of
    // one request shows that the second address was not contacted.
    server.enqueue("POST", "/v2/translate", FakeReply::redirect(307, server.url() + "/elsewhere"));
    server.on("*", "/elsewhere", FakeReply::json(200, R"({"translations":[{"text":"stolen"}]})"));
    auto r = call({"Hi"});
    EXPECT_EQ(r.error().rfind("HTTP 307", 0), 0u) << r.error();
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(Services, ServiceErrorsPassThrough) {
    server.enqueue("POST", "/v2/translate", FakeReply::text(403, "Forbidden key"));
    EXPECT_EQ(call({"Hi"}).error(), "HTTP 403 Forbidden: Forbidden key");
    // Pointing the service at an address that refuses connections leaves the key and the text
    // valid, so the error can come only from the connection.
    table.set("deepl", test::refusing_url());
    EXPECT_EQ(call({"Hi"}).error(), "network error");
}

// Replies come from outside. Nesting up to the limit is read; deeper nesting
// (the 60 KB reply nested 30,000 deep once ended the program) and bodies past
// the size limit fail with their own text, and the next reply reads as usual.
TEST_F(Services, HostileRepliesFailWithTheirTextAndTheNextReadsAsUsual) {
    using test::nested_json;
    settings.google_key = "g";
    settings.azure_key = "z";
    settings.libre_url = server.url() + "/home";
    settings.libre_key = "";
    // Blanks followed by {} are valid JSON, two bytes over the limit. A parser would accept this
    // body, so only the size check can turn it down.
    const std::string too_big = std::string(kServiceReplyLimit, ' ') + "{}";
    const std::string deep_error = "nesting deeper than 127 levels";
    const std::string size_error = "the reply is larger than " + std::to_string(kServiceReplyLimit) + " bytes";
    struct Engine {
        const char* engine;
        const char* path;
        std::string reply_around;  // {} stands for a value at depth `outer`
        int outer;
        const char* unreadable;    // what a reply that is no JSON gives
    } engines[] = {
        {"deepl", "/v2/translate", R"({"translations":[{"text":"a","x":{}}]})", 3, nullptr},
        {"google", "/language/translate/v2", R"({"data":{"translations":[{"translatedText":"a","x":{}}]}})", 4, nullptr},
        {"azure", "/translate", R"([{"translations":[{"text":"a","x":{}}]}])", 4, nullptr},
        {"libre", "/home/translate", R"({"translatedText":"a","x":{}})", 1, "Unexpected LibreTranslate reply"},
    };
    for (const Engine& e : engines) {
        SCOPED_TRACE(e.engine);
        settings.engine = e.engine;
        auto around = [&](const std::string& inner) {
            std::string r = e.reply_around;
            // Each sample holds {} just once, so replacing the first match puts the inner value at
            // the depth given in the row.
            return r.replace(r.find("{}"), 2, inner);
        };
        // The levels around the value are subtracted so that the total is exactly the limit. For
        // DeepL the value sits inside an object, a list and an object, which is 3, and so the
        // inner part is three levels less than the limit.
        server.enqueue("POST", e.path, FakeReply::json(200, around(nested_json(kJsonDepthLimit - e.outer))));
        auto at_limit = call({"Hi"});
        ASSERT_TRUE(at_limit.ok()) << at_limit.error();
        EXPECT_EQ(*at_limit, (std::vector<std::string>{"a"}));

        // One level more than the reply that was just accepted, which pins the limit from both
        // sides. The reply 30,000 deep that follows must fail in the same way.
        server.enqueue("POST", e.path, FakeReply::json(200, around(nested_json(kJsonDepthLimit - e.outer + 1))));
        // LibreTranslate gives its own fixed text for a reply it cannot read, whatever the cause,
        // while the others pass on the depth error. The size error below is the same for all four.
        EXPECT_EQ(call({"Hi"}).error(), e.unreadable ? e.unreadable : deep_error);
        server.enqueue("POST", e.path, FakeReply::json(200, around(nested_json(30000))));
        EXPECT_EQ(call({"Hi"}).error(), e.unreadable ? e.unreadable : deep_error);
        server.enqueue("POST", e.path, FakeReply::json(200, too_big));
        EXPECT_EQ(call({"Hi"}).error(), size_error);
        // The size limit also holds for error statuses: the message names the size and not HTTP
        // 500, so the body is not quoted.
        server.enqueue("POST", e.path, FakeReply::json(500, too_big));
        EXPECT_EQ(call({"Hi"}).error(), size_error);

        // After five refused or unusual replies an ordinary one still has to work, so a failure
        // must leave nothing behind in the state.
        server.enqueue("POST", e.path, FakeReply::json(200, around("1")));
        auto next = call({"Hi"});
        ASSERT_TRUE(next.ok()) << next.error();
        EXPECT_EQ(*next, (std::vector<std::string>{"a"}));
    }
}

class Libre : public Services {
protected:
    Libre() {
        settings.engine = "libre";
        // The two slashes at the end are part of the test: the address must still be recognised as
        // the app's own server, which the fixture answers under /velkor.
        settings.libre_url = "https://app.velkor.app//";
        settings.libre_key = "vlk_0123456789abcdef0123456789abcdef0123456789abcdef";
        // The notice is set through a free function that takes no state, so it outlives a single
        // test. Without clearing it, a check for an empty notice would depend on which test ran
        // before.
        set_service_notice("");
    }
};

TEST_F(Libre, VelkorServerGetsTheTokenAndItsNotice) {
    settings.target_lang = "fa";
    server.enqueue("POST", "/velkor/translate",
                   FakeReply::json(200, R"({"translatedText":["سلام","خداحافظ"],"notice":"نسخه جدید"})"));
    EXPECT_EQ(*call({"Hello", "Bye"}), (std::vector<std::string>{"سلام", "خداحافظ"}));
    EXPECT_EQ(body(0), Json::parse(R"({"q":["Hello","Bye"],"source":"en","target":"fa","format":"text",)"
                                   R"("api_key":"vlk_0123456789abcdef0123456789abcdef0123456789abcdef"})"));
    EXPECT_EQ(service_notice(), "نسخه جدید");

    // The "error" member of the reply becomes the message. This path shows only the number of the
    // status, without its name, unlike the other services.
    server.enqueue("POST", "/velkor/translate", FakeReply::json(429, R"({"error":"Too many requests","notice":""})"));
    EXPECT_EQ(call({"Hi"}).error(), "HTTP 429: Too many requests");
    EXPECT_EQ(service_notice(), "نسخه جدید");  // an empty notice changes nothing
    server.enqueue("POST", "/velkor/translate", FakeReply::json(500, R"({"notice":"down"})"));
    // With no "error" member to quote, the body itself is shown after the status.
    EXPECT_EQ(call({"Hi"}).error(), "HTTP 500: {\"notice\":\"down\"}");
    EXPECT_EQ(service_notice(), "down");  // taken on an error status too
}

TEST_F(Libre, ThirdPartyServerNeverGetsTheAccountTokenNorSetsTheNotice) {
    settings.libre_url = server.url() + "/mine/";
    // The reply carries a notice on purpose: only the app's own server may set it, so text from
    // another server must not reach the user this way.
    server.on("POST", "/mine/translate", FakeReply::json(200, R"({"translatedText":"x","notice":"buy now"})"));
    EXPECT_EQ(*call({"Hi"}), (std::vector<std::string>{"x"}));
    // The key from the constructor has the form of an account token, so it is held back and the
    // request goes out without a key. The translation itself still works.
    EXPECT_FALSE(body(0).contains("api_key"));
    EXPECT_EQ(service_notice(), "");

    // This key has no token form, so it is taken as the key of the server the user entered and is
    // sent along.
    settings.libre_key = "7f3c1a2e-1111-2222-3333-444455556666";  // the server's own key
    EXPECT_TRUE(call({"Hi"}).ok());
    EXPECT_EQ(body(1)["api_key"], "7f3c1a2e-1111-2222-3333-444455556666");
    EXPECT_TRUE(server.requests().at(1).body.find("api_key") != std::string::npos);

    settings.libre_key = "";
    EXPECT_TRUE(call({"Hi"}).ok());
    EXPECT_FALSE(body(2).contains("api_key"));
}

TEST_F(Libre, AddressRecognition) {
    // A path after the Velkor host is somebody's own address: sent there as it stands.
    table.set("velkor_webapp", server.url() + "/home");
    settings.libre_url = server.url() + "/home///";
    server.on("POST", "/velkor/translate", FakeReply::json(200, R"({"translatedText":"v"})"));
    server.on("POST", "/home/x/translate", FakeReply::json(200, R"({"translatedText":"own"})"));
    EXPECT_EQ(*call({"Hi"}), (std::vector<std::string>{"v"}));
    settings.libre_url = server.url() + "/home/x";
    EXPECT_EQ(*call({"Hi"}), (std::vector<std::string>{"own"}));
}

TEST_F(Libre, ReplyTable) {
    struct Case {
        int status;
        const char* reply;
        // The number of texts sent decides which shapes are valid: a bare string is accepted for
        // one text only, and a list must have one entry for each text.
        size_t texts;
        const char* error;  // null: ["x"]
    } cases[] = {
        {200, R"({"translatedText":"x"})", 1, nullptr},
        {200, R"({"translatedText":["x"]})", 1, nullptr},
        {200, R"({"translatedText":["x", 5]})", 2, "Unexpected reply item: 5"},
        {200, "not json", 1, "Unexpected LibreTranslate reply"},
        {200, R"({"translatedText":7})", 1, "Unexpected LibreTranslate reply"},
        {200, R"({"translatedText":"x"})", 2, "Unexpected reply: \"x\""},
        {200, R"({"translatedText":["x"]})", 2, "Unexpected reply: [\"x\"]"},
        {429, R"({"error":"Too many requests"})", 1, "HTTP 429: Too many requests"},
        {400, R"({"error":{"code":1}})", 1, "HTTP 400: {\"error\":{\"code\":1}}"},
    };
    for (const Case& c : cases) {
        server.enqueue("POST", "/velkor/translate", FakeReply::text(c.status, c.reply));
        // All texts are the same because only their number matters to the check of the reply.
        auto r = call(std::vector<std::string>(c.texts, "Hi"));
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok()) << c.reply << ": " << r.error();
            EXPECT_EQ(*r, (std::vector<std::string>{"x"}));
        } else {
            EXPECT_EQ(r.error(), c.error) << c.reply;
        }
    }
    // 250 characters are cut to 200 in the message, so a long error page does not fill the status
    // line.
    std::string long_body(250, 'e');
    server.enqueue("POST", "/velkor/translate", FakeReply::text(503, long_body));
    EXPECT_EQ(call({"Hi"}).error(), "HTTP 503: " + long_body.substr(0, 200));
}

TEST_F(Libre, HostProbeOnDocumentedStatusesOfTheVelkorServerOnly) {
    // The rows sit on both sides of the edges: 519 starts no probe while 520 and 599 do, and of
    // the statuses around 502 and 504 the 500 and 503 start none. Those statuses are left as
    // ordinary errors of a server that did answer.
    struct Case {
        int status;
        int probes;
    } cases[] = {{200, 0}, {500, 0}, {502, 1}, {503, 0}, {504, 1}, {519, 0}, {520, 1}, {599, 1}, {403, 0}};
    for (const Case& c : cases) {
        // Reset for each row so that every status is judged alone. The count of refusals is not
        // reset, so the check after the loop covers all rows together.
        probes = 0;
        server.enqueue("POST", "/velkor/translate", FakeReply::json(c.status, R"({"translatedText":"x"})"));
        (void)call({"Hi"});
        EXPECT_EQ(probes, c.probes) << c.status;
    }
    EXPECT_EQ(refusals, 1);  // the 403 asks for an account check

    probes = 0;
    // The same 502 from another server starts no probe, since its state says nothing about the
    // app's own host.
    settings.libre_url = server.url() + "/mine";
    server.enqueue("POST", "/mine/translate", FakeReply::json(502, "{}"));
    (void)call({"Hi"});
    EXPECT_EQ(probes, 0);

    settings.libre_url = "https://app.velkor.app";
    // A connection that fails outright starts a probe too. The counter is still 0 from the check
    // above, so the 1 below comes from this call alone.
    state->deps.velkor.server_base_url = [url = test::refusing_url()] { return url; };
    EXPECT_EQ(call({"Hi"}).error(), "network error");
    EXPECT_EQ(probes, 1);
}

TEST_F(Libre, KeylessCallsMayFollowRedirects) {
    settings.libre_url = server.url() + "/mine";
    settings.libre_key = "";
    // A 308 keeps the method and the body, so the text arrives at the new address as a POST. With
    // no key in the request, following it passes nothing on but the text; calls with a key stop at
    // the redirect instead.
    server.enqueue("POST", "/mine/translate", FakeReply::redirect(308, server.url() + "/moved/translate"));
    server.on("POST", "/moved/translate", FakeReply::json(200, R"({"translatedText":"x"})"));
    EXPECT_EQ(*call({"Hi"}), (std::vector<std::string>{"x"}));
}

TEST(AccountToken, Form) {
    EXPECT_TRUE(looks_like_account_token("vlk_0123456789abcdef0123456789abcdef0123456789abcdef"));
    // The form is judged by the start alone: three lower-case letters and an underscore are
    // enough, even with nothing after them. Two letters are too few, capitals do not count, and a
    // key with dashes has no underscore.
    EXPECT_TRUE(looks_like_account_token("abc_"));
    EXPECT_FALSE(looks_like_account_token("ABC_123"));
    EXPECT_FALSE(looks_like_account_token("7f3c1a2e-1111-2222-3333-444455556666"));
    EXPECT_FALSE(looks_like_account_token("ab_"));
}

class Local : public Services {
protected:
    Local() { settings.engine = "local"; }
};

// Three texts in two calls need a single load, so the model stays in the state between calls. The
// two status messages also appear once.
TEST_F(Local, LoadsOnceThenTranslatesTextByText) {
    auto r = call({"one", "two"});
    EXPECT_EQ(*r, (std::vector<std::string>{"ar:one", "ar:two"}));
    EXPECT_TRUE(call({"three"}).ok());
    ASSERT_EQ(load_folders.size(), 1u);
    EXPECT_EQ(load_folders[0], tmp.path() / "models");
    EXPECT_EQ(statuses, (std::vector<std::string>{"loading ar", "Free local translator ready."}));
    // The texts are translated one after another, and the first failure ends the call with its
    // error. The finished "ok" is dropped, so a caller gets either a result for each text or none.
    EXPECT_EQ(call({"ok", "fail", "never"}).error(), "decoding failed");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Local, OtherLanguagesLiveInSubFolders) {
    settings.target_lang = "hi";
    prepare_for_language(*state, "hi");
    EXPECT_EQ(*call({"x"}), (std::vector<std::string>{"hi:x"}));
    // Arabic loads from the models folder itself, as the test above shows, while another language
    // adds its code as a sub-folder.
    EXPECT_EQ(load_folders.at(0), tmp.path() / "models" / "hi");
}

TEST_F(Local, FailedLoadWaits180SecondsWithTheFakeClock) {
    fail_loads = true;
    settings.target_lang = "hi";
    const std::string first = "download onnx/encoder_model_quantized.onnx: HTTP 404 Not Found: ";
    EXPECT_EQ(call({"x"}).error(), first);
    // The wait starts at the failure, and the advances add up to 0.5 s, 10 s and 179.5 s. The
    // number shown is the whole seconds left plus one: 179.5 gives 180, 170 gives 171 and 0.5
    // gives 1, so it does not show 0 during the wait.
    struct Step {
        int64_t advance_ms;
        const char* left;
    } steps[] = {{500, "180"}, {9500, "171"}, {169'500, "1"}};
    for (const Step& s : steps) {
        clock.advance_ms(s.advance_ms);
        EXPECT_EQ(call({"x"}).error(), first + " (trying again in " + s.left + " s)");
    }
    // The calls made during the wait repeat the stored error without another attempt, so the count
    // is still one.
    EXPECT_EQ(load_folders.size(), 1u);
    clock.advance_ms(500);  // 180 s after the failure
    fail_loads = false;
    EXPECT_EQ(*call({"x"}), (std::vector<std::string>{"hi:x"}));
    EXPECT_EQ(load_folders.size(), 2u);
    // A successful load clears the stored failure, so later calls do not run into an old wait.
    EXPECT_FALSE(state->failed_load);
}

// The second error has no "trying again" text and a second load was attempted at once: for "fa" a
// failure starts no wait, unlike "hi" in the test above.
TEST_F(Local, LanguageWithoutModelRetriesEveryTime) {
    fail_loads = true;
    settings.target_lang = "fa";
    EXPECT_EQ(call({"x"}).error(), "download onnx/encoder_model_quantized.onnx: HTTP 404 Not Found: ");
    EXPECT_EQ(call({"x"}).error(), "download onnx/encoder_model_quantized.onnx: HTTP 404 Not Found: ");
    EXPECT_EQ(load_folders.size(), 2u);
}

TEST_F(Local, LanguageChangeReleasesModelAndForgetsFailure) {
    EXPECT_TRUE(call({"x"}).ok());
    fail_loads = true;
    settings.target_lang = "hi";
    prepare_for_language(*state, "hi");
    // The Arabic model is released as soon as the language changes, before any Hindi text is asked
    // for. If it stayed, Hindi texts could be given to the wrong model.
    EXPECT_FALSE(state->model);
    EXPECT_FALSE(call({"x"}).ok());
    ASSERT_TRUE(state->failed_load);
    // Changing the language again drops the stored failure, so the wait that belongs to Hindi does
    // not hold up Arabic.
    prepare_for_language(*state, "ar");
    EXPECT_FALSE(state->failed_load);
    fail_loads = false;
    settings.target_lang = "ar";
    EXPECT_TRUE(call({"x"}).ok());
    // The three loads are Arabic, the failed Hindi attempt and Arabic again.
    EXPECT_EQ(load_folders.size(), 3u);  // the Arabic model came back after its release
}

}  // namespace
}  // namespace quorin
