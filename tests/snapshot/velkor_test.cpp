// The snapshot route of the Velkor service and the language-model services,
// against fakes on the loopback: the request, the answer's keys, the failures
// and the host probe after no answer.
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/snapshot/velkor_snap.h"
#include "tests/snapshot/snapshot_env.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::engine_word;
using test::FakeReply;

TEST(SnapAnswer, KeysAndValuesTable) {
    // A null `want` means the answer cannot be used at all; an empty map means a valid answer with
    // nothing usable in it. Keys may have a plus sign or leading zeros, so "+2", "02" and "2" are
    // one number, and the last in byte order wins: '+' sorts before '0' and '0' before '2'. Keys
    // that are not whole numbers, values that are not text, and numbers above 18446744073709551615
    // are skipped without spoiling the other lines.
    struct Case {
        const char* body;
        std::optional<LineTranslations> want;
    } cases[] = {
        {R"({"lines":{"1":"a","3":""}})", LineTranslations{{1, "a"}, {3, ""}}},
        {R"({"lines":{"+2":"plus","02":"zero","2":"plain"}})", LineTranslations{{2, "plain"}}},  // last in byte order
        {R"({"lines":{"+2":"plus","02":"zero"}})", LineTranslations{{2, "zero"}}},
        {R"({"lines":{"2a":"x","-2":"x","":"x","+":"x"," 1":"x","1.0":"x"}})", LineTranslations{}},
        {R"({"lines":{"1":5,"2":["x"],"3":null,"4":"ok"}})", LineTranslations{{4, "ok"}}},
        {R"({"lines":{"18446744073709551615":"max","18446744073709551616":"over"}})",
         LineTranslations{{18446744073709551615ull, "max"}}},
        {R"({"lines":{},"error":"ignored"})", LineTranslations{}},
        {R"({"lines":[["1","a"]]})", std::nullopt},
        {R"({"translations":{"1":"a"}})", std::nullopt},
        {R"("lines")", std::nullopt},
        {"<html>busy</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_snap_answer(c.body), c.want) << c.body;
}

TEST(SnapLines, NumberedFromOne) {
    // A block's number is its place in the list plus one. The lines go out as pairs in an array
    // rather than as an object, which keeps their order and leaves the numbers as numbers.
    std::vector<SnapshotBlock> blocks(2);
    blocks[0].en = "Map";
    blocks[1].en = "Quit \"now\"";
    const NumberedLines lines = number_snapshot_lines(blocks);
    EXPECT_EQ(lines, (NumberedLines{{1, "Map"}, {2, "Quit \"now\""}}));
    EXPECT_EQ(dump_compact(snapshot_lines_json(lines)), R"([[1,"Map"],[2,"Quit \"now\""]])");
}

// Calls the server route alone, without the pipeline. The fake server, the address table and the
// probe counter come from the fixture, and `snap_server` wires them into the struct that the route
// takes.
class SnapServerTest : public test::TranslateFixture {
protected:
    SnapServer snap_server(std::chrono::milliseconds timeout = std::chrono::milliseconds(90'000)) {
        SnapServer s;
        // Only a pointer to the fixture's table is kept, so the table has to outlive the
        // `SnapServer`.
        s.endpoints = &table;
        s.base_url = state->deps.velkor.server_base_url;
        s.start_host_probe = state->deps.velkor.start_host_probe;
        s.timeout = timeout;
        return s;
    }
    // The default key has blanks around it on purpose: the request body then shows whether it was
    // trimmed to "tok-1".
    Result<LineTranslations> send(std::string_view key = "  tok-1 ") {
        return translate_snapshot_on_server(snap_server(), key, "QUJD", {{1, "Map"}, {2, "Quit"}});
    }
};

TEST_F(SnapServerTest, RequestForm) {
    server.enqueue("POST", "/velkor/snap", FakeReply::json(200, R"({"lines":{"2":"خروج"}})"));
    Result<LineTranslations> got = send();
    ASSERT_TRUE(got.ok()) << got.error();
    // Two lines were sent and one came back. A number missing from the answer is no failure; the
    // caller gets what was answered.
    EXPECT_EQ(*got, (LineTranslations{{2, "خروج"}}));
    ASSERT_EQ(server.request_count(), 1u);
    const test::RecordedRequest req = server.requests()[0];
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("User-Agent"), std::nullopt) << "no user agent of its own";
    // The key travels in the body, not in a header. The whole text is compared, so key order and
    // the lack of spaces are fixed too.
    EXPECT_EQ(req.body, R"({"image":"QUJD","key":"tok-1","lines":[[1,"Map"],[2,"Quit"]]})");
    EXPECT_EQ(probes, 0);
}

TEST_F(SnapServerTest, FailuresTable) {
    // The server's own words are shown only when `error` is a text in a JSON body. In every other
    // row the general message stands in, so neither raw HTML nor a bare status text reaches the
    // user.
    struct Case {
        const char* what;
        FakeReply reply;
        std::string error;
    } cases[] = {
        {"a bad status with an error text", FakeReply::json(503, R"({"error":"روزی ۱۰۰ عکس"})"), "روزی ۱۰۰ عکس"},
        {"an error that is no text", FakeReply::json(429, R"({"error":{"code":1}})"), std::string(kSnapFailed)},
        {"a bad status whose body is no JSON", FakeReply::text(500, "Internal Server Error"), std::string(kSnapFailed)},
        {"a 2xx body that is no JSON", FakeReply::text(200, "<html>maintenance</html>"), std::string(kSnapFailed)},
        {"a 2xx answer without lines", FakeReply::json(200, R"({"ok":true})"), std::string(kSnapFailed)},
        {"a 2xx answer whose lines are a list", FakeReply::json(200, R"({"lines":["a"]})"), std::string(kSnapFailed)},
        {"a 2xx body that broke off", FakeReply::json(200, R"({"lines":{"1":"a"}})").truncated(9), std::string(kSnapFailed)},
    };
    for (const Case& c : cases) {
        server.enqueue("POST", "/velkor/snap", c.reply);
        Result<LineTranslations> got = send();
        ASSERT_FALSE(got.ok()) << c.what;
        EXPECT_EQ(got.error(), c.error) << c.what;
    }
    EXPECT_EQ(probes, 0) << "an answer, even a bad one, starts no probe";

    // Number 9 was never asked for and is still returned: this layer does not compare the answer
    // with the request. The pipeline drops such numbers when it puts the answers back into its
    // blocks.
    server.enqueue("POST", "/velkor/snap", FakeReply::json(201, R"({"lines":{"9":"x"}})"));
    EXPECT_EQ(*send(), (LineTranslations{{9, "x"}})) << "any 2xx status";
}

TEST_F(SnapServerTest, ABlankKeyFailsBeforeAnythingIsSent) {
    // The last key is a no-break space and a tab, so trimming has to know more than the plain
    // space.
    for (const char* key : {"", "   ", "\u00a0\t"}) EXPECT_EQ(send(key).error(), kSnapSignIn) << key;
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SnapServerTest, NoAnswerStartsOneHostProbe) {
    // The reply is held back for 3000 ms while the call below waits only 300 ms, so the call times
    // out before the answer comes.
    server.enqueue("POST", "/velkor/snap", FakeReply::json(200, R"({"lines":{}})").after(std::chrono::milliseconds(3000)));
    Result<LineTranslations> slow =
        translate_snapshot_on_server(snap_server(std::chrono::milliseconds(300)), "tok", "QUJD", {{1, "Map"}});
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error(), kSnapNoAnswer);
    EXPECT_EQ(probes, 1);

    // An address that refuses the connection counts as no answer too. The counter runs on from the
    // first half of the test, so 2 means one more probe, not two.
    SnapServer gone = snap_server();
    gone.base_url = [] { return test::refusing_url(); };
    EXPECT_EQ(translate_snapshot_on_server(gone, "tok", "QUJD", {{1, "Map"}}).error(), kSnapNoAnswer);
    EXPECT_EQ(probes, 2);
}

TEST_F(SnapServerTest, WithoutAHostHookTheTableAddressIsUsed) {
    // The table's address ends in a slash, yet the request must go to "/primary/snap" and not to
    // "/primary//snap".
    table.set("velkor_webapp", server.url() + "/primary/");
    server.enqueue("POST", "/primary/snap", FakeReply::json(200, R"({"lines":{}})"));
    SnapServer s = snap_server();
    s.base_url = nullptr;
    EXPECT_TRUE(translate_snapshot_on_server(s, "tok", "QUJD", {{1, "Map"}}).ok());
    EXPECT_EQ(server.requests().at(0).path, "/primary/snap");
}

// The whole pipeline over the services: blocks numbered, answers back in place.
class SnapPipelineNet : public test::TranslateFixture {
protected:
    // Gives each of the three services a key, so a test about a missing key only has to blank the
    // one it is about.
    SnapPipelineNet() {
        settings.libre_key = "tok-1";
        settings.target_lang = "fa";
        settings.claude_key = "sk-ant";
        settings.openai_key = "sk-oa";
    }
    // The service is set on the environment's copy of the settings, so one test can run several
    // services in turn. The translator is a plain pointer into the fixture's `state`, which
    // therefore has to live through the call.
    Result<SnapshotResult> run(std::string service, std::vector<EngineWord> words, Frame picture) {
        SnapshotEnv env;
        env.settings = settings;
        env.settings.snap_service = std::move(service);
        env.make_recognizer = test::scripted_factory(test::reading(std::move(words)));
        env.translator = state.get();
        env.server_timeout = std::chrono::milliseconds(5000);
        return run_snapshot_pipeline(picture, {}, std::move(env), "net");
    }
    // The second word starts 60 px below the end of the first, too far to be grouped with it, so
    // the lines are always numbered 1 for "Resume" and 2 for "Options".
    std::vector<EngineWord> two_blocks() {
        return {engine_word("Resume", 40, 20, 79, 19), engine_word("Options", 40, 100, 89, 19)};
    }
};

TEST_F(SnapPipelineNet, VelkorTranslatesByNumberAndKeepsOnlyTheAnswered) {
    // Each number is a different case: 1 is translated, 2 is blank and its block is dropped, 7
    // belongs to no block and is ignored. Only "Resume" is left.
    server.enqueue("POST", "/velkor/snap", FakeReply::json(200, R"({"lines":{"1":"ادامه","2":"","7":"x"}})"));
    Result<SnapshotResult> got = run("", two_blocks(), test::grey_frame(2000, 400, 20));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->service, "velkor");
    ASSERT_EQ(got->blocks.size(), 1u);
    EXPECT_EQ(got->blocks[0].en, "Resume");
    EXPECT_EQ(got->blocks[0].segs, (std::vector<Segment>{{"ادامه", std::nullopt}}));
    const Json body = Json::parse(server.requests().at(0).body);
    EXPECT_EQ(body["lines"], Json::parse(R"([[1,"Resume"],[2,"Options"]])"));
    // Unlike the result's `image`, the picture in the request is bare base64 without a data URL
    // prefix, so it is decoded without cutting anything off.
    Result<RgbaImage> sent = decode_jpeg(*base64_decode(body["image"].get<std::string>()));
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent->width(), 1568) << "the request's picture is narrower than the result's";
}

TEST_F(SnapPipelineNet, NoBlocksSendNothingEvenWithoutAKey) {
    // With a blank key, any attempt to translate would fail with the sign-in message. Success here
    // shows that the empty block list is noticed before the key is looked at.
    settings.libre_key = "";
    Result<SnapshotResult> got = run("velkor", {}, test::grey_frame(300, 200));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(got->blocks.empty());
    EXPECT_EQ(server.request_count(), 0u);
    settings.claude_key = "";
    EXPECT_TRUE(run("claude", {}, test::grey_frame(300, 200)).ok());
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SnapPipelineNet, ServiceFailuresEndTheSnapshot) {
    // A service failure replaces the whole result with its error, although the text had been read
    // by then. The three cases are a key of blanks only, an answer that is no JSON, and a missing
    // key for a language model.
    settings.libre_key = " ";
    EXPECT_EQ(run("velkor", two_blocks(), test::grey_frame(300, 200)).error(), kSnapSignIn);
    settings.libre_key = "tok";
    server.enqueue("POST", "/velkor/snap", FakeReply::text(200, "not json"));
    EXPECT_EQ(run("velkor", two_blocks(), test::grey_frame(300, 200)).error(), kSnapFailed);
    settings.claude_key = "";
    EXPECT_EQ(run("claude", two_blocks(), test::grey_frame(300, 200)).error(),
              "Enter your Anthropic API key in Settings → Translator.");
}

TEST_F(SnapPipelineNet, LanguageModelsTranslateTheNumberedBlocks) {
    // The model's answer is JSON inside JSON: the reply's `text` is a string that itself holds an
    // object from block number to translation, and it has to be parsed a second time.
    Json claude = {{"content", Json::array({Json{{"type", "text"}, {"text", R"({"1": "ادامه", "2": "گزینه‌ها"})"}}})}};
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, claude.dump()));
    Result<SnapshotResult> got = run("claude", two_blocks(), test::grey_frame(400, 200, 20));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->service, "claude");
    ASSERT_EQ(got->blocks.size(), 2u);
    EXPECT_EQ(got->blocks[1].segs, (std::vector<Segment>{{"گزینه‌ها", std::nullopt}}));
    const Json body = Json::parse(server.requests().at(0).body);
    // Language models get the blocks as numbered lines of text, not as the array of pairs used for
    // Velkor. The numbers still start at one, so the answers find their blocks in the same way.
    EXPECT_EQ(body["messages"][0]["content"][1]["text"], "Text blocks:\n1: Resume\n2: Options");

    // Only block 2 is answered, so "Resume" drops out and "Options" becomes the first block of the
    // result.
    Json openai = Json::parse(R"({"output":[{"type":"message","content":[{"type":"output_text","text":"{\"2\":\"گزینه\"}"}]}]})");
    server.enqueue("POST", "/v1/responses", FakeReply::json(200, openai.dump()));
    got = run("openai", two_blocks(), test::grey_frame(400, 200, 20));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->service, "openai");
    ASSERT_EQ(got->blocks.size(), 1u);
    EXPECT_EQ(got->blocks[0].en, "Options");
    // The fake server goes on recording across both runs, so the second service's request is at
    // index 1.
    EXPECT_EQ(server.requests().at(1).header("Authorization"), "Bearer sk-oa");
}

}  // namespace
}  // namespace quorin
