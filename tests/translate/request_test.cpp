// Line requests: the answer cache, the phrase book and the two language-model APIs.
#include <gtest/gtest.h>

#include "core/base/unicode.h"
#include "core/translate/llm_text.h"
#include "core/translate/request.h"
#include "tests/support/deep_json.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::FakeReply;
using test::kPlain;
using test::show;

// Only the members that these tests need are filled in: one text part and a normal stop reason.
// Tests for refusals and odd shapes write their JSON by hand.
Json anthropic_answer(const std::string& text) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}, {"stop_reason", "end_turn"}};
}

Json openai_answer(const std::string& text) {
    Json message = {{"type", "message"}, {"content", Json::array({Json{{"type", "output_text"}, {"text", text}}})}};
    return Json{{"output", Json::array({message})}};
}

class LineRequest : public test::TranslateFixture {
protected:
    // The blanks around the OpenAI key are deliberate: the header check further down expects
    // "Bearer sk-oa", so the key has to be trimmed before it is sent.
    LineRequest() {
        settings.claude_key = "sk-ant";
        settings.openai_key = "  sk-oa  ";
    }
    // Each call goes through the same state, so the cache, the history and the count of sent lines
    // build up over the calls of one test. A test that needs a real request must therefore ask for
    // something not yet answered.
    Result<Segments> ask(std::string_view line, const std::vector<Highlight>& highlights = {},
                         const std::vector<std::string>& icons = {}) {
        return request_line_translation(*state, settings, line, highlights, icons, record_status());
    }
};

TEST_F(LineRequest, AnthropicModelFamilies) {
    settings.engine = "claude";
    struct Case {
        const char* model;
        bool haiku;
    } cases[] = {{"claude-haiku-5-5", true}, {" claude-sonnet-5-5 ", false}};
    size_t i = 0;
    for (const Case& c : cases) {
        settings.claude_model = c.model;
        // The model name is not part of the cache key, so each case needs its own line. With the
        // same text the second case would be answered from the cache and there would be no request
        // at index i.
        std::string line = "Line " + std::to_string(i);
        // Built before the request, from the state that the request itself will see. An answered
        // line is added to the history, so a prompt built afterwards would start from a different
        // state.
        LlmPrompt prompt = build_llm_prompt(*state, settings, line, {}, 0);
        server.enqueue("POST", "/v1/messages", FakeReply::json(200, anthropic_answer("ترجمه").dump()));
        ASSERT_TRUE(ask(line).ok());
        auto req = server.requests().at(i);
        EXPECT_EQ(req.header("x-api-key"), "sk-ant");
        EXPECT_EQ(req.header("anthropic-version"), "2026-10-21");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        Json expected = {
            {"model", trim(c.model)},
            {"max_tokens", c.haiku ? 300 : 1024},
            {"system", prompt.system},
            {"messages", Json::array({Json{{"role", "user"}, {"content", prompt.user}}})},
            {"output_config", {{"effort", "low"}}},
        };
        // The two model families differ in more than the token limit: the haiku body switches
        // thinking off and carries no beta header, while the other body asks for fallbacks and
        // must bring the header that goes with them.
        if (c.haiku) {
            expected["thinking"] = {{"type", "disabled"}};
            EXPECT_EQ(req.header("anthropic-beta"), std::nullopt);
        } else {
            expected["fallbacks"] = "default";
            EXPECT_EQ(req.header("anthropic-beta"), "server-side-fallback-2026-07-01");
        }
        EXPECT_EQ(body(i), expected) << c.model;
        ++i;
    }
}

TEST_F(LineRequest, OpenAiEffortByModel) {
    settings.engine = "openai";
    // The third and fourth rows pin down how the name is matched: " terra-x " gets effort "none"
    // without a gpt prefix, while "gpt-LUNA" gets "low", so upper case does not match.
    struct Case {
        const char* model;
        const char* effort;
        int tokens;
    } cases[] = {{"gpt-6-luna", "none", 300}, {"gpt-6.2-sol", "low", 1024}, {" terra-x ", "none", 300},
                 {"gpt-LUNA", "low", 1024}};
    size_t i = 0;
    for (const Case& c : cases) {
        settings.openai_model = c.model;
        std::string line = "Line " + std::to_string(i);
        LlmPrompt prompt = build_llm_prompt(*state, settings, line, {}, 0);
        server.enqueue("POST", "/v1/responses", FakeReply::json(200, openai_answer("ok").dump()));
        ASSERT_TRUE(ask(line).ok());
        auto req = server.requests().at(i);
        EXPECT_EQ(req.header("Authorization"), "Bearer sk-oa");
        Json expected = {{"model", trim(c.model)},       {"instructions", prompt.system},
                         {"input", prompt.user},         {"max_output_tokens", c.tokens},
                         {"reasoning", {{"effort", c.effort}}}, {"store", false}};
        EXPECT_EQ(body(i), expected) << c.model;
        ++i;
    }
}

TEST_F(LineRequest, RepeatedLineIsAnsweredFromTheCache) {
    settings.engine = "claude";
    // The tag <c1> refers to the first highlight, so the word inside it comes back in the colour
    // given for "Jump" and the rest stays plain.
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, anthropic_answer("<c1>اقفز</c1> الآن").dump()));
    std::vector<Highlight> hl{{"Jump", "#ff0000"}};
    auto first = ask("Jump now", hl);
    auto second = ask("Jump now", hl);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(show(*first), "[#ff0000|اقفز] الآن");
    EXPECT_EQ(server.request_count(), 1u);
    // The second answer came from the cache and adds no second history entry, so a repeated line
    // does not fill the history with copies.
    EXPECT_EQ(state->history.size(), 1u);
    // The model name and the key are not part of the key.
    settings.claude_model = "claude-other";
    settings.claude_key = "other";
    EXPECT_TRUE(ask("Jump now", hl).ok());
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(state->lines_sent, 3u) << "answers from the cache count as sent lines";
}

TEST_F(LineRequest, KeyTellsHighlightsAndIconNamesApart) {
    settings.engine = "deepl";
    // With an icon in the line, one ask makes two DeepL requests: the line itself and the word
    // before the icon. Two asks with different icons therefore use up four replies.
    for (int i = 0; i < 2; ++i) {
        reply_deepl({"a"});  // the line
        reply_deepl({"b"});  // the word before its icon
    }
    ASSERT_TRUE(ask("Go \u27E61\u27E7 now", {}, {"cross"}).ok());
    ASSERT_TRUE(ask("Go \u27E61\u27E7 now", {}, {"circl"}).ok());  // same length, other icon
    EXPECT_EQ(server.request_count(), 4u);
    size_t before = server.request_count();
    ASSERT_TRUE(ask("Go \u27E61\u27E7 now", {}, {"cross"}).ok());
    EXPECT_EQ(server.request_count(), before);

    settings.engine = "claude";
    // Unlike the queued replies, this one serves every further request to the path, so the number
    // of requests is left for the check at the end to find.
    server.on("POST", "/v1/messages", FakeReply::json(200, anthropic_answer("x").dump()));
    ASSERT_TRUE(ask("Go now", {{"Go", "#111111"}}).ok());
    ASSERT_TRUE(ask("Go now", {{"Go", "#222222"}}).ok());
    ASSERT_TRUE(ask("Go now", {{"now", "#111111"}}).ok());
    ASSERT_TRUE(ask("Go now", {{"Go", "#111111"}}).ok());
    // Four asks make three requests: a new colour and a new highlighted word each give a new key,
    // and the last ask repeats the first.
    EXPECT_EQ(server.request_count(), before + 3);
}

TEST_F(LineRequest, AnswerKeyParts) {
    settings.engine = "deepl";
    settings.target_lang = "fa";
    settings.dialect = "gulf";
    settings.llm_notes = "  notes \n";
    std::string key = answer_key(settings, "Hi", {{"Hi", "#ff0000"}}, {"cross", "r1"});
    // The literals are split after each \x01 because a hex escape takes in all hex digits that
    // follow: "\x01fa" would be read as one longer escape instead of the separator and "fa". The
    // notes appear trimmed in the key, so blanks around them do not cause new requests.
    EXPECT_EQ(key, "deepl\x01" "fa\x01" "gulf\x01" "notes\x01" "Hi\x01" R"([["Hi","#ff0000"]])" "\x01"
                   R"(["cross","r1"])");
    // Both pairs would read the same if quotes were joined in unescaped. JSON escaping keeps them
    // apart, so neither can be answered with the other's translation.
    EXPECT_NE(answer_key(settings, "Hi", {{"a\",\"b", "c"}}, {}), answer_key(settings, "Hi", {{"a", "b\",\"c"}}, {}));
}

TEST_F(LineRequest, RefusalsAreCachedAsEmpty) {
    settings.engine = "claude";
    // A refusal is a successful but empty answer. It is kept in the cache, so the same line is not
    // sent again, but it stays out of the history.
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, R"({"stop_reason":"refusal","content":[]})"));
    EXPECT_TRUE(ask("Bad line")->empty());
    EXPECT_TRUE(ask("Bad line")->empty());
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_TRUE(state->history.empty());

    settings.engine = "openai";
    // The refusal part stands before a readable text part, and the whole answer still has to be
    // empty: text next to a refusal is not used.
    Json refusal = {{"output", Json::array({Json{{"type", "message"},
                                                 {"content", Json::array({Json{{"type", "refusal"}, {"refusal", "no"}},
                                                                          Json{{"type", "output_text"}, {"text", "x"}}})}}})}};
    server.enqueue("POST", "/v1/responses", FakeReply::json(200, refusal.dump()));
    EXPECT_TRUE(ask("Bad line")->empty());
    EXPECT_TRUE(ask("Bad line")->empty());
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(LineRequest, ErrorsAreNotCached) {
    settings.engine = "claude";
    server.enqueue("POST", "/v1/messages", FakeReply::text(401, "{\"error\":\"invalid x-api-key\"}"));
    EXPECT_EQ(ask("Hi").error(), "HTTP 401 Unauthorized: {\"error\":\"invalid x-api-key\"}");
    // The same line gets a second request after the 401. If the failure had been stored, a
    // mistyped key would keep the line untranslated even after it was corrected.
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, anthropic_answer("سلام").dump()));
    EXPECT_EQ(show(*ask("Hi")), "سلام");
    EXPECT_EQ(server.request_count(), 2u);

    // A key made of blanks counts as missing. The check comes before any request, so the request
    // count below stays at two.
    settings.claude_key = "   ";
    EXPECT_EQ(ask("Other").error(), "Enter your Anthropic API key in Settings → Translator.");
    settings.engine = "openai";
    settings.openai_key = "";
    EXPECT_EQ(ask("Other").error(), "Enter your OpenAI API key in Settings → Translator.");
    EXPECT_EQ(server.request_count(), 2u);
    settings.openai_key = "k";
    server.enqueue("POST", "/v1/responses", FakeReply::json(200, openai_answer("x").dump()));
    EXPECT_TRUE(ask("Other").ok());
    // The two entries are "Hi" and "Other"; the failed attempts at both lines left nothing behind.
    EXPECT_TRUE(state->answer_cache.size() == 2u);
    EXPECT_EQ(state->lines_sent, 2u) << "only answered lines count";
}

TEST_F(LineRequest, PhraseBookAnswersFirstAndStaysCached) {
    // The {} in the stored English phrase matches the numbered icon mark in the line, and the mark
    // in the stored translation is then turned into the icon named in the call.
    phrasebook.replace("gta6", "ar", {{"Press {} to continue", "اضغط \u27E61\u27E7 للمتابعة"}});
    settings.engine = "local";
    auto r = ask("Press \u27E61\u27E7 to continue", {}, {"cross"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(show(*r), "اضغط [icon:cross|] للمتابعة");
    EXPECT_TRUE(load_folders.empty());  // no model was asked
    // Emptying the phrase book does not touch answers already given: the second ask is served from
    // the cache. Without it, the local model would answer with its "ar:" prefix.
    phrasebook.replace("gta6", "ar", {});
    EXPECT_EQ(show(*ask("Press \u27E61\u27E7 to continue", {}, {"cross"})), "اضغط [icon:cross|] للمتابعة");

    Profile own;
    own.id = "mine";
    own.game = "other";
    settings.profiles.push_back(own);
    settings.profile = "mine";
    // The phrase is stored for "gta6" while the active profile belongs to the game "other", so the
    // lookup misses and the local model answers.
    phrasebook.replace("gta6", "ar", {{"Hold on", "صبر کن"}});
    EXPECT_EQ(show(*ask("Hold on")), "ar:Hold on");  // the phrase book of another game does not answer
}

TEST_F(LineRequest, CmonIsNormalisedBeforeEverything) {
    settings.engine = "claude";
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, anthropic_answer("يلا").dump()));
    ASSERT_TRUE(ask("C\u2019mon, c'mon!").ok());
    // The prompt already holds the replaced text, with the capital kept at the start and the lower
    // case after the comma. The history and the cache key use that same form, so both spellings
    // share one answer.
    EXPECT_NE(body(0)["messages"][0]["content"].get<std::string>().find("NEW line:\nCome on, come on!"),
              std::string::npos);
    EXPECT_EQ(state->history.back().first, "Come on, come on!");
    EXPECT_TRUE(ask("Come on, come on!").ok());  // the same key
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(normalize_cmon("C'mon C\u2019mon c'mon c\u2019mon CMON"), "Come on Come on come on come on CMON");
}

TEST_F(LineRequest, OpenAiReadsOnlyMessageParts) {
    settings.engine = "openai";
    // Three things must be passed over: the text inside the reasoning entry, the part of type
    // "text", and a message whose content is no list. The remaining parts are joined as they
    // stand, so the blank between the words comes from the second part itself.
    Json answer = Json::parse(R"({"output":[
        {"type":"reasoning","content":[{"type":"output_text","text":"thinking"}]},
        {"type":"message","content":[{"type":"output_text","text":"سلام"},{"type":"text","text":"no"},
                                     {"type":"output_text","text":" دنیا"}]},
        {"type":"message","content":"not a list"}]})");
    server.enqueue("POST", "/v1/responses", FakeReply::json(200, answer.dump()));
    EXPECT_EQ(show(*ask("Hello world")), "سلام دنیا");
}

TEST(LlmAnswerReaders, Table) {
    // Of the five entries only the first and last count: the others have another type, a number as
    // text, or are no object at all. They are skipped without failing the rest, which gives "ac".
    EXPECT_EQ(collect_text_parts(Json::parse(
                  R"([{"type":"text","text":"a"},{"type":"tool_use","text":"b"},{"type":"text","text":5},"x",{"type":"text","text":"c"}])")),
              "ac");
    EXPECT_EQ(collect_text_parts(Json::parse(R"({"type":"text","text":"a"})")), "");
    EXPECT_EQ(collect_output_text_parts(Json::parse(R"([{"type":"output_text","text":"a"},{"type":"text","text":"b"}])")),
              "a");
    EXPECT_EQ(openai_output_text(Json::parse(R"({"output":{}})")), "");
    EXPECT_EQ(openai_output_text(Json::parse(R"({})")), "");
    EXPECT_EQ(openai_output_text(Json::parse(R"({"output":[]})")), "");
    // A refusal gives no value, while a reply without readable text gives an empty string. Callers
    // can tell the two apart only as long as these results stay different.
    EXPECT_EQ(openai_output_text(Json::parse(R"({"output":[{"type":"message","content":[{"type":"refusal"}]}]})")),
              std::nullopt);
    EXPECT_EQ(message_content_parts(Json::parse(R"([{"type":"message","content":[1,2]},{"type":"other","content":[3]}])")),
              Json::parse("[1,2]"));
}

TEST_F(LineRequest, UnexpectedShapesGiveEmptyAnswersWithIcons) {
    settings.engine = "claude";
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, R"({"content":"text"})"));
    // A content member that is no list counts as an empty answer and not as an error. The icon of
    // the line is still appended, so the player's button hint is not lost.
    EXPECT_EQ(show(*ask("Press \u27E61\u27E7", {}, {"cross"})), " [icon:cross|]");
    server.enqueue("POST", "/v1/messages", FakeReply::text(200, "<html>"));
    auto bad = ask("Other");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("parse error"), std::string::npos);
}

// The language models' replies: nesting up to the limit is read, deeper
// nesting and over-size bodies fail with their text; the next line is asked as usual.
TEST_F(LineRequest, HostileRepliesFailWithTheirText) {
    struct Engine {
        const char* engine;
        const char* path;
        Json answer;
    } engines[] = {
        {"claude", "/v1/messages", anthropic_answer("پاسخ")},
        {"openai", "/v1/responses", openai_answer("پاسخ")},
    };
    // One byte over the limit and nothing but blanks. The expected error names the size, so the
    // length must be checked before the body is parsed.
    const std::string big(kServiceReplyLimit + 1, ' ');
    for (const Engine& e : engines) {
        SCOPED_TRACE(e.engine);
        settings.engine = e.engine;
        // A member of the answer's object, so the whole reply is one level deeper.
        auto with_extra = [&](int depth) {
            // The closing brace is cut off, the extra member is added and the brace is put back.
            // With nested_json(kJsonDepthLimit - 1) inside the reply's own object, the whole reply
            // lands exactly on the limit.
            std::string text = e.answer.dump();
            return text.substr(0, text.size() - 1) + ",\"extra\":" + test::nested_json(depth) + "}";
        };
        server.enqueue("POST", e.path, FakeReply::json(200, with_extra(kJsonDepthLimit - 1)));
        // The engine name makes each line unique, and so does the word before it. A repeated line
        // would come from the cache, leaving the queued reply for the next ask.
        auto at_limit = ask(std::string("At the limit ") + e.engine);
        ASSERT_TRUE(at_limit.ok()) << at_limit.error();
        EXPECT_EQ(show(*at_limit), "پاسخ");
        server.enqueue("POST", e.path, FakeReply::json(200, with_extra(30000)));
        EXPECT_EQ(ask(std::string("Deep ") + e.engine).error(), "nesting deeper than 127 levels");
        server.enqueue("POST", e.path, FakeReply::json(200, big));
        EXPECT_EQ(ask(std::string("Big ") + e.engine).error(),
                  "the reply is larger than " + std::to_string(kServiceReplyLimit) + " bytes");
        server.enqueue("POST", e.path, FakeReply::json(200, e.answer.dump()));
        EXPECT_TRUE(ask(std::string("Next ") + e.engine).ok());
    }
}

}  // namespace
}  // namespace quorin
