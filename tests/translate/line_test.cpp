// The line path against loopback fakes: protected words, refusals, pieces,
// icons and snapshot requests. The chain with the memory is tested with the engine.
#include <gtest/gtest.h>

#include "core/translate/classic_line.h"
#include "core/translate/line.h"
#include "core/translate/pieces.h"
#include "core/translate/snapshot_llm.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::FakeReply;
using test::kPlain;
using test::show;

// Stands in for a loaded offline model and gives the same answer whatever it is asked, so a test
// can choose the exact length of the answer.
class FixedModel : public OfflineModel {
public:
    explicit FixedModel(std::string answer) : answer_(std::move(answer)) {}
    Result<std::string> run(std::string_view) override { return answer_; }

private:
    std::string answer_;
};

// Runs one line through translate_line_by_service with the fixture's state and settings. Because
// both persist between calls in a test, cached answers from an earlier call can serve a later one.
class LinePath : public test::TranslateFixture {
protected:
    Result<Segments> line(std::string_view text, const std::vector<Highlight>& highlights = {},
                          const std::vector<std::string>& icons = {}) {
        return translate_line_by_service(*state, settings, text, highlights, icons, record_status());
    }
    void use_fixed_model(std::string answer) {
        settings.engine = "local";
        // The loader hands out a new FixedModel on each load. It captures the answer by value,
        // since it runs after this method has returned.
        state->deps.load_offline_model = [answer](const std::filesystem::path&, const LanguageInfo&, HttpClient&,
                                                  const StatusCallback&) -> Result<std::unique_ptr<OfflineModel>> {
            return std::unique_ptr<OfflineModel>(std::make_unique<FixedModel>(answer));
        };
    }
};

// A protected word leaves the line before the request and returns afterwards. Here "GTA$1,OOO"
// travels as [1], the service answers with the brackets turned round as ]1[, and the word still
// finds its place. It comes back with the letters O read as zeros, between the marks U+2066 and
// U+2069 that keep it left to right inside Arabic text.
TEST_F(LinePath, TokensTravelAsPlaceholders) {
    reply_deepl({"اشتره على ]1[ الآن."});
    auto r = line("Buy it on GTA$1,OOO now.");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(show(*r), "اشتره على \u2066GTA$1,000\u2069 الآن.");
    EXPECT_EQ(body(0)["text"], Json::array({"Buy it on [1] now."}));
}

// With nothing left to translate, the line comes back whole as one plain segment inside direction
// marks. The icon marker in the last text stays as written, even though an icon was passed.
TEST_F(LinePath, LineOfTokensOnlyAsksNobody) {
    for (const char* text : {"GTA+", "GTA+ 100%", "GTA Online! \u27E61\u27E7"}) {
        auto r = line(text, {}, {"cross"});
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0], (Segment{"\u2066" + std::string(text) + "\u2069", kPlain})) << text;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(LinePath, EnglishAnswersAreRefusedAndStayRefused) {
    settings.target_lang = "fa";
    struct Case {
        const char* line;
        const char* answer;
        bool refused;
    } cases[] = {
        {"Press start", "Press Start now را بزن", false},    // one word not in the line
        {"Press start", "Press Start now", true},            // no Persian at all: an echo
        {"Press start", "Please press start again", true},
        {"Open the door", "Open the door", true},            // an echo of the line
        {"Open the door", "Open the door باز", false},       // a Persian letter: not an echo
        {"Look at Bob", "به Bob نگاه کن", false},
        {"OK", "OK", false},                                 // a single word
    };
    for (const Case& c : cases) {
        // The table repeats the same English lines with different answers. Without this, the
        // second "Press start" would be served the first one's answer and never reach the new
        // reply.
        state->answer_cache.clear();
        reply_deepl({c.answer});
        auto r = line(c.line);
        if (c.refused) {
            // The error carries the service's answer in full after the fixed text.
            EXPECT_EQ(r.error(), std::string("the translation came back in English, not shown: ") + c.answer) << c.answer;
        } else {
            EXPECT_TRUE(r.ok()) << c.answer;
        }
    }
    // The refused answer stays in the answer cache: refused again, without a request.
    state->answer_cache.clear();
    reply_deepl({"Please press start again"});
    EXPECT_FALSE(line("Press start").ok());
    // Counted here because the loop above has already sent requests; only the difference after the
    // next call matters.
    size_t sent = server.request_count();
    EXPECT_EQ(line("Press start").error(), "the translation came back in English, not shown: Please press start again");
    EXPECT_EQ(server.request_count(), sent);
}

// An answer in Latin letters is normal for these targets, so the script says nothing about whether
// it is English. The same line can be used for every language because cached answers are kept
// apart by language.
TEST_F(LinePath, LatinTargetsSkipTheEnglishCheck) {
    for (const char* lang : {"tr", "id", "cs"}) {
        settings.target_lang = lang;
        reply_deepl({"Please press start again"});
        EXPECT_TRUE(line("Press start").ok()) << lang;
    }
    settings.target_lang = "uk";  // Cyrillic: an echo is refused
    reply_deepl({"Press start"});
    EXPECT_FALSE(line("Press start").ok());
}

// The line "Go!" has three characters, and its limit falls between 18 and 19 characters of answer.
// The letter takes two bytes in UTF-8, so 18 letters are 36 bytes and a limit counted in bytes
// would not fall here.
TEST_F(LinePath, OfflineAnswersFarLongerThanTheLineAreRefused) {
    std::string eighteen, nineteen;
    for (int i = 0; i < 18; ++i) eighteen += "\u0628";
    nineteen = eighteen + "\u0628";
    use_fixed_model(eighteen);
    EXPECT_TRUE(line("Go!").ok());
    // The same line was just answered, so a new state keeps that answer from being reused. The
    // loader lives in state->deps, which is why the new model is set after this call and not
    // before.
    remake_state();
    use_fixed_model(nineteen);
    EXPECT_EQ(line("Go!").error(), "the translation is far longer than the line, not shown: " + nineteen);
    // The length check belongs to the offline engine: the very answer refused above passes when it
    // comes from DeepL.
    settings.engine = "deepl";
    reply_deepl({nineteen});
    EXPECT_TRUE(line("Go!").ok());
}

// The service's crude word is replaced by a milder one before the line is shown, so the shown text
// differs from the reply.
TEST_F(LinePath, ToneDownAfterTheService) {
    reply_deepl({"أنت قحبة"});
    EXPECT_EQ(show(*line("You are a jerk")), "أنت غبية");
}

TEST_F(LinePath, ErrorsPassThroughUnchanged) {
    // The missing key is reported in the same words the user is meant to read, with no prefix
    // added by the line path.
    settings.deepl_key = "";
    EXPECT_EQ(line("Hi").error(), "Enter your DeepL API key in Settings → Translator.");
}

TEST_F(LinePath, LanguageChangeResetsStateButKeepsAnswers) {
    // Planted by hand as leftovers. The first line finds that state->language differs from the
    // target, stores the new code and empties both history and piece_cache, as their contents
    // belong to one language.
    state->history.emplace_back("a", "b");
    state->piece_cache["x"] = {"y"};
    reply_deepl({"مرحبا"});
    ASSERT_TRUE(line("Hello").ok());
    EXPECT_EQ(state->language, "ar");
    EXPECT_TRUE(state->history.empty());
    EXPECT_TRUE(state->piece_cache.empty());
    settings.target_lang = "fa";
    reply_deepl({"سلام"});
    EXPECT_EQ(show(*line("Hello")), "سلام");
    settings.target_lang = "ar";
    EXPECT_EQ(show(*line("Hello")), "مرحبا");  // from the cache
    // Three lines but two requests: "Hello" was asked once for Arabic and once for Persian. The
    // answer cache survives both switches and tells the languages apart.
    EXPECT_EQ(server.request_count(), 2u);
}

// Colours a finished translation by asking for each highlight on its own and looking for the
// answers in the text. Each highlight is a separate request here, first "Hello, " and then "Sam".
TEST_F(LinePath, PiecesColourAClassicTranslation) {
    std::vector<Highlight> hl{{"Hello, ", "#ff0000"}, {"Sam", "#ffcc00"}};
    // One reply per variant: the piece without outer punctuation, the same with "the", and the
    // piece as written if that differs. "Hello, " makes three variants, "Sam" only two. The
    // variant with "the" brings back the form with the Arabic article.
    reply_deepl({"مرحبا", "المرحبا", "مرحبا،"});
    reply_deepl({"سام", "السام"});
    Segments plain{{" مرحبا يا سام ", kPlain}};
    auto out = translate_pieces(*state, settings, plain, hl, record_status());
    EXPECT_EQ(show(out), " [#ff0000|مرحبا] يا [#ffcc00|سام] ");
    ASSERT_EQ(out.size(), 6u);
    // The blanks at both ends of the translation survive as segments of their own.
    EXPECT_EQ(out[0], (Segment{" ", kPlain}));
    EXPECT_EQ(out[1], (Segment{"مرحبا", "#ff0000"}));
    // The plain stretch between the two colours comes in two segments, because the blank before a
    // coloured word is cut off separately.
    EXPECT_EQ(out[2], (Segment{" يا", kPlain}));
    EXPECT_EQ(out[3], (Segment{" ", kPlain}));
    EXPECT_EQ(out[4], (Segment{"سام", "#ffcc00"}));
    EXPECT_EQ(out[5], (Segment{" ", kPlain}));
    EXPECT_EQ(body(0)["text"], Json::array({"Hello", "the Hello", "Hello, "}));
    EXPECT_EQ(body(1)["text"], Json::array({"Sam", "the Sam"}));

    // A piece is asked once per language, whatever its casing.
    auto again = translate_pieces(*state, settings, plain, {{"SAM", "#00ff00"}}, record_status());
    // "SAM" finds the entry stored for "Sam", since the cache key is lower case. The new colour
    // applies because the cache holds translations, not colours.
    EXPECT_EQ(show(again), " مرحبا يا [#00ff00|سام] ");
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(LinePath, PiecesLeaveTranslationsAloneWhenTheyMust) {
    // A translation that already has a colour is returned as it came, even though only one of its
    // segments is coloured.
    Segments coloured{{"a", "#ff0000"}, {"b", kPlain}};
    EXPECT_EQ(translate_pieces(*state, settings, coloured, {{"x", "#fff"}}, {}), coloured);
    // An icon segment does not count as a colour: with the same segments, the DeepL call for "Sam"
    // further down does send its request. The calls before it stop early for other reasons: an LLM
    // engine, no highlights, or a highlight of punctuation only.
    Segments plain{{"a", kPlain}, {"", "icon:cross"}};
    settings.engine = "openai";
    EXPECT_EQ(translate_pieces(*state, settings, plain, {{"x", "#fff"}}, {}), plain);
    settings.engine = "deepl";
    EXPECT_EQ(translate_pieces(*state, settings, plain, {}, {}), plain);
    EXPECT_EQ(translate_pieces(*state, settings, plain, {{"!?", "#fff"}}, {}), plain);
    EXPECT_EQ(server.request_count(), 0u);

    // A failed request costs only the colours, never the translation. Nothing is cached for the
    // piece, so the next call for "Sam" asks again.
    server.enqueue("POST", "/v2/translate", FakeReply::text(500, "down"));
    EXPECT_EQ(translate_pieces(*state, settings, plain, {{"Sam", "#fff"}}, {}), plain);
    EXPECT_TRUE(state->piece_cache.empty());
    reply_deepl({"zzz", "qqq"});  // translations that match nothing: a cached entry, nothing coloured
    EXPECT_EQ(translate_pieces(*state, settings, plain, {{"Sam", "#fff"}}, {}), plain);
    EXPECT_EQ(state->piece_cache.at("sam"), (std::vector<std::string>{"zzz", "qqq"}));
}

// Calls the classic service step directly, below translate_line_by_service, so these tests see how
// markers, highlights and sentences are turned into requests.
class ClassicLine : public LinePath {
protected:
    Result<Segments> classic(std::string_view text, const std::vector<Highlight>& highlights = {},
                             const std::vector<std::string>& icons = {}) {
        return translate_with_classic_service(*state, settings, text, highlights, icons, record_status());
    }
};

// The marker is taken out before the request and the icon is put back beside the translated verb.
// For Arabic the verbs that go with "press" are built in, so the place is found without asking the
// service for the word.
TEST_F(ClassicLine, ArabicVerbNeedsNoSecondBatch) {
    reply_deepl({"اضغط للقفز"});
    auto r = classic("Press \u27E61\u27E7 to jump", {}, {"cross"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(show(*r), "اضغط [icon:cross|] للقفز");
    EXPECT_EQ(r->size(), 5u);
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(body(0)["text"], Json::array({"Press to jump"}));
}

TEST_F(ClassicLine, OtherTargetsLookTheWordUp) {
    settings.target_lang = "fa";
    // The first reply is for the sentence, the second for the lone word "press" that stood before
    // the marker. The icon goes after that word's translation wherever it landed: at the end of
    // this sentence, at the start of the next one.
    reply_deepl({"برای پریدن دکمه را بزنید"});
    reply_deepl({"بزنید"});
    auto r = classic("Press \u27E61\u27E7 to jump", {}, {"cross"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(show(*r), "برای پریدن دکمه را بزنید [icon:cross|]");
    EXPECT_EQ(body(1)["text"], Json::array({"press"}));

    reply_deepl({"بزنید برای پریدن"});
    reply_deepl({"بزنید"});
    EXPECT_EQ(show(*classic("Press \u27E61\u27E7 to leap", {}, {"cross"})), "بزنید [icon:cross|] برای پریدن");

    // The sentence succeeds here and only the lookup of the word fails. The whole line then
    // becomes an error instead of a translation with a misplaced icon.
    server.enqueue("POST", "/v2/translate", FakeReply::json(200, R"({"translations":[{"text":"x y"}]})"));
    server.enqueue("POST", "/v2/translate", FakeReply::text(456, "quota"));
    EXPECT_EQ(classic("Hold \u27E61\u27E7 now", {}, {"r1"}).error(), "HTTP 456 <unknown status code>: quota");
}

TEST_F(ClassicLine, HighlightVariantsInOneBatch) {
    // The line and the highlight variants share one request, so the replies are matched by
    // position: 0 is the line, 1 to 3 belong to "Jump." and 4 and 5 to "now". "Jump." has one more
    // because it differs from its form without the full stop.
    reply_deepl({"اقفز الآن", "اقفز.", "اقفز", "القفز", "الآن", "الالآن"});
    auto r = classic("Jump. now", {{"Jump.", "#ff0000"}, {"now", "#00ff00"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(body(0)["text"], Json::array({"Jump. now", "Jump.", "Jump", "the Jump", "now", "the now"}));
    EXPECT_EQ(show(*r), "[#ff0000|اقفز] [#00ff00|الآن]");
}

// The fake model puts "ar:" before each text it gets, which shows where a new sentence was
// started. A cut needs a closing mark, a blank and then a capital letter: "Run! now" stays whole,
// while the ellipsis and the accented capital in the third line both count.
TEST_F(ClassicLine, OfflineSentencesGoOneByOne) {
    settings.engine = "local";
    EXPECT_EQ(show(*classic("Run! Now hide.")), "ar:Run! ar:Now hide.");
    EXPECT_EQ(show(*classic("Run! now hide.")), "ar:Run! now hide.");
    EXPECT_EQ(show(*classic("Wait\u2026 \u00C9mile? Go")), "ar:Wait\u2026 ar:\u00C9mile? ar:Go");
    // A network service gets the same line as one text, since the cutting is for the offline model
    // only. The address in settings may have a path of its own, to which /translate is added.
    settings.engine = "libre";
    settings.libre_url = server.url() + "/lt";
    server.on("POST", "/lt/translate", FakeReply::json(200, R"({"translatedText":"x"})"));
    EXPECT_EQ(show(*classic("Run! Now hide.")), "x");
    EXPECT_EQ(body(0)["q"], Json::array({"Run! Now hide."}));
}

// A marker is recognised only as a word by itself. With the full stop attached it is sent to the
// service as ordinary text and comes back in the answer.
TEST_F(ClassicLine, MarkerWithPunctuationIsAWord) {
    reply_deepl({"اذهب ⟦1⟧."});
    EXPECT_EQ(show(*classic("Go \u27E61\u27E7.", {}, {"cross"})), "اذهب ⟦1⟧.");
    EXPECT_EQ(body(0)["text"], Json::array({"Go \u27E61\u27E7."}));
    EXPECT_EQ(server.request_count(), 1u);  // no marker word: nothing looked up, no icon placed
}

// Three texts are asked for, "Jump now", "Jump" and "the Jump", but one comes back. Replies are
// matched by position, so a short list is refused as a whole and quoted in the error.
TEST_F(ClassicLine, ShortReplyIsAnError) {
    reply_deepl({"x"});
    EXPECT_EQ(classic("Jump now", {{"Jump", "#ff0000"}}).error(), "Unexpected reply: [{\"text\":\"x\"}]");
}

// Sets Persian and a key for each provider, so a test only has to choose the engine. snap() sends
// the picture text and the blocks through the whole request and answer path.
class SnapshotLlm : public test::TranslateFixture {
protected:
    SnapshotLlm() {
        settings.target_lang = "fa";
        settings.claude_key = "sk-ant";
        // The blanks around this key are there to be trimmed; the Authorization header is expected
        // without them.
        settings.openai_key = " sk-oa ";
    }
    // The numbers tie an answer to its block: they go into the prompt's list and come back as the
    // keys of the result map.
    SnapshotBlocks blocks{{1, "PAUSE"}, {2, "Resume Game"}};
    Result<std::map<uint64_t, std::string>> snap() {
        return translate_snapshot_blocks_with_llm(*state, settings, "QUJD", blocks);
    }
};

TEST_F(SnapshotLlm, AnthropicRequest) {
    settings.engine = "claude";
    settings.claude_model = " claude-haiku-5-5 ";
    // The model talks before its JSON. The reader has to find the object inside the text, so
    // "Sure: " must not spoil the answer.
    Json answer = {{"content", Json::array({Json{{"type", "text"}, {"text", "Sure: {\"1\": \"توقف\", \"2\": \"ادامه\"}"}}})}};
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, answer.dump()));
    auto r = snap();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (std::map<uint64_t, std::string>{{1, "توقف"}, {2, "ادامه"}}));
    auto req = server.requests().at(0);
    EXPECT_EQ(req.header("x-api-key"), "sk-ant");
    EXPECT_EQ(req.header("anthropic-version"), "2026-10-21");
    EXPECT_EQ(req.header("anthropic-beta"), std::nullopt);
    Json b = body(0);
    EXPECT_EQ(b["model"], "claude-haiku-5-5");
    EXPECT_EQ(b["max_tokens"], 8000);
    EXPECT_EQ(b["thinking"], Json::parse(R"({"type":"disabled"})"));
    EXPECT_FALSE(b.contains("fallbacks"));
    EXPECT_EQ(b["output_config"], Json::parse(R"({"effort":"low"})"));
    EXPECT_EQ(b["messages"][0]["content"],
              Json::parse(R"([{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"QUJD"}},)"
                          R"({"type":"text","text":"Text blocks:\n1: PAUSE\n2: Resume Game"}])"));
    // Only the beginning and the end of the system prompt are compared. The end also shows that
    // nothing follows the last rule when the player has no notes.
    const std::string system = b["system"];
    EXPECT_TRUE(system.starts_with(
        "You translate the text on a video-game screenshot into Persian, like a translated photo.\n"
        "Target language: Persian (فارسی), natural and readable.\n"
        "You get the screenshot and a numbered list of the text blocks an OCR read on it, top to bottom.\nRules:\n"
        "- Answer ONLY a JSON object: {\"1\": \"translation\", \"2\": \"translation\", ...}, one entry per block number.\n"));
    EXPECT_TRUE(system.ends_with("- A block that is not real text (OCR noise, a logo) gets an empty string."));
}

TEST_F(SnapshotLlm, OpenAiRequest) {
    settings.engine = "openai";
    settings.openai_model = "gpt-6.2-sol";
    settings.llm_notes = "Keep it short";
    // The answer is JSON inside a JSON string, so it is parsed twice: once as the reply and once
    // as the text with the block numbers.
    Json answer = Json::parse(R"({"output":[{"type":"message","content":[{"type":"output_text","text":"{\"1\":\"x\"}"}]}]})");
    server.enqueue("POST", "/v1/responses", FakeReply::json(200, answer.dump()));
    EXPECT_EQ(*snap(), (std::map<uint64_t, std::string>{{1, "x"}}));
    auto req = server.requests().at(0);
    EXPECT_EQ(req.header("Authorization"), "Bearer sk-oa");
    Json b = body(0);
    EXPECT_EQ(b["max_output_tokens"], 8000);
    EXPECT_EQ(b["reasoning"], Json::parse(R"({"effort":"low"})"));
    EXPECT_EQ(b["store"], false);
    EXPECT_EQ(b["input"], Json::parse(R"([{"role":"user","content":[{"type":"input_image","image_url":"data:image/jpeg;base64,QUJD"},)"
                                      R"({"type":"input_text","text":"Text blocks:\n1: PAUSE\n2: Resume Game"}]}])"));
    // The notes come after the last rule and are introduced as weaker than the rules above them.
    EXPECT_TRUE(b["instructions"].get<std::string>().ends_with(
        "gets an empty string.\nPlayer's notes (follow them, unless they conflict with the rules above):\nKeep it short"));
}

TEST_F(SnapshotLlm, OwnLongerTimeOut) {
    for (const char* engine : {"claude", "openai", ""}) {
        settings.engine = engine;
        // Only builds the request and sends nothing. The time-out is two minutes for every engine
        // value tried, and an empty engine does not go to the OpenAI address.
        HttpRequest req = snapshot_llm_request(*state, settings, "QUJD", blocks);
        EXPECT_EQ(req.timeout, std::chrono::milliseconds(120'000)) << engine;
        EXPECT_TRUE(req.carries_secret);
        EXPECT_EQ(req.url.ends_with("/v1/responses"), std::string(engine) == "openai");
    }
}

TEST_F(SnapshotLlm, Failures) {
    settings.engine = "";
    // A key of blanks counts as missing. The missing keys are noticed before anything is sent,
    // which the request count below confirms.
    settings.claude_key = " ";
    EXPECT_EQ(snap().error(), "Enter your Anthropic API key in Settings → Translator.");
    settings.engine = "openai";
    settings.openai_key = "";
    EXPECT_EQ(snap().error(), "Enter your OpenAI API key in Settings → Translator.");
    EXPECT_EQ(server.request_count(), 0u);

    settings.engine = "claude";
    settings.claude_key = "k";
    // A refusal arrives with status 200, so it has to be read from stop_reason and gets a message
    // of its own.
    server.enqueue("POST", "/v1/messages", FakeReply::json(200, R"({"stop_reason":"refusal"})"));
    EXPECT_EQ(snap().error(), "the model declined to translate this picture");
    server.enqueue("POST", "/v1/messages", FakeReply::text(529, "overloaded"));
    EXPECT_EQ(snap().error(), "HTTP 529 <unknown status code>: overloaded");

    settings.engine = "openai";
    settings.openai_key = "k";
    server.enqueue("POST", "/v1/responses",
                   FakeReply::json(200, R"({"output":[{"type":"message","content":[{"type":"refusal"}]}]})"));
    // The other provider's refusal is an item without output text. It therefore ends as an answer
    // without translations, and nothing follows the colon because there was no text to quote.
    EXPECT_EQ(snap().error(), "the answer had no translations: ");
}

}  // namespace
}  // namespace quorin
