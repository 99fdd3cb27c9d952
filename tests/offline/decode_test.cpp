// Greedy decoding with a scripted encoder/decoder, and the ids read from config.json.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/translate/offline_decode.h"
#include "core/translate/offline_models.h"
#include "tests/offline/offline_fixture.h"

namespace quorin {
namespace {

using namespace test;

// Checks greedy translation from the bottom up: first the step limit and the choice of one token,
// then the whole decoding loop, then text in and text out. Scripted score rows take the place of a
// network, and the backend records the source ids and each decoder input, so a test can compare
// what went in as well as what came out. A small tokenizer joins in for the text tests. The last
// test reads the start and end ids that steer the loop from JSON.
TEST(GreedyDecoding, StepLimitTable) {
    // The pairs fit three steps per source id, held between 32 and 200: 10 ids would give 30 and
    // are raised to 32, 11 give 33, 66 give 198, and 67 would give 201 and are cut to 200.
    const std::pair<size_t, size_t> cases[] = {{0, 32}, {5, 32}, {10, 32}, {11, 33}, {20, 60},
                                               {66, 198}, {67, 200}, {100, 200}};
    for (auto [n, limit] : cases) EXPECT_EQ(greedy_step_limit(n), limit) << n;
}

// A start id outside the row, such as 7 with three scores, excludes nothing. NaN never wins, since
// comparisons with it are false, and a row with no winner, even an empty one, gives index 0.
TEST(GreedyDecoding, PicksTheFirstHighestScoreButNeverTheStartToken) {
    const float lowest = std::numeric_limits<float>::lowest();
    const float nan = std::nanf("");
    struct Case {
        std::vector<float> scores;
        int64_t start;
        int64_t expected;
    } cases[] = {
        {{0.1f, 0.9f, 0.5f}, 7, 1},
        {{0.1f, 0.9f, 0.5f}, 1, 2},         // the start token's score is passed over
        {{0.3f, 0.9f, 0.9f, 0.2f}, 0, 1},   // equal maxima: the lower index
        {{0.9f, 0.3f, 0.9f}, 0, 2},
        {{-5.f, -1.f, -3.f}, 9, 1},
        {{lowest, lowest}, 9, 0},           // nothing beats the lowest float
        {{nan, 0.5f, nan}, 9, 1},
        {{}, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_next_token(c.scores, c.start), c.expected);
}

// Drives the loop with start token 3 and end token 0 over a vocabulary of six. A script with one
// row keeps giving that row, which is how the "never ending" cases reach the step limit.
TEST(GreedyDecoding, Table) {
    const ModelTokens tokens{std::nullopt, 3, 0};
    struct Case {
        const char* name;
        std::vector<std::vector<float>> rows;
        size_t source_count;
        std::vector<int64_t> generated;
    } cases[] = {
        {"end token at once", {row(6, {{0, 1.f}})}, 4, {}},
        {"two tokens then the end", {row(6, {{5, 1.f}}), row(6, {{4, 1.f}}), row(6, {{0, 1.f}})}, 4, {5, 4}},
        // The start token (3) scores highest and is skipped for the next best.
        {"start token skipped", {row(6, {{3, 9.f}, {2, 1.f}}), row(6, {{0, 1.f}})}, 4, {2}},
        {"never ending, 5 ids", {row(6, {{1, 1.f}})}, 5, std::vector<int64_t>(32, 1)},
        {"never ending, 20 ids", {row(6, {{1, 1.f}})}, 20, std::vector<int64_t>(60, 1)},
        {"never ending, 100 ids", {row(6, {{1, 1.f}})}, 100, std::vector<int64_t>(200, 1)},
    };
    // The end token costs a decoder run but is not part of the output. Two generated tokens
    // therefore mean three runs, while 32 tokens from 5 source ids mean exactly 32, because the
    // limit stops the loop before another run.
    for (const Case& c : cases) {
        ScriptedBackend backend(c.rows);
        std::vector<int64_t> source(c.source_count, 9);
        Result<std::vector<int64_t>> out = greedy_decode(backend, source, tokens);
        ASSERT_TRUE(out) << c.name << ": " << out.error();
        EXPECT_EQ(*out, c.generated) << c.name;
        EXPECT_EQ(backend.source, source) << c.name;
        // One decoder run per token, each over the start token and everything chosen so far.
        size_t runs = c.generated.size() + (c.generated.size() < greedy_step_limit(c.source_count) ? 1 : 0);
        ASSERT_EQ(backend.sequences.size(), runs) << c.name;
        // Run i must see the start token followed by the first i generated ids. For {5, 4} the
        // inputs are {3}, {3, 5} and {3, 5, 4}.
        for (size_t i = 0; i < runs; ++i) {
            std::vector<int64_t> expected{3};
            expected.insert(expected.end(), c.generated.begin(), c.generated.begin() + i);
            EXPECT_EQ(backend.sequences[i], expected) << c.name << " step " << i;
        }
    }
}

// A backend error becomes the result as it stands, and the tokens chosen before it are dropped.
TEST(GreedyDecoding, BackendFailuresEndTheText) {
    const ModelTokens tokens{std::nullopt, 3, 0};
    ScriptedBackend failing_decoder({row(6, {{1, 1.f}})});
    failing_decoder.fail_at_step = 3;
    EXPECT_EQ(greedy_decode(failing_decoder, std::vector<int64_t>{9}, tokens).error(), "decoder failed");
    EXPECT_EQ(failing_decoder.sequences.size(), 3u);

    // The encoder runs first, so when it fails no decoder input may have been recorded.
    ScriptedBackend failing_encoder({row(6, {})});
    failing_encoder.encode_error = "encoder failed";
    EXPECT_EQ(greedy_decode(failing_encoder, std::vector<int64_t>{9}, tokens).error(), "encoder failed");
    EXPECT_TRUE(failing_encoder.sequences.empty());
}

// Runs the full path: tokenize, add prefix and end token, decode greedily, turn ids back into
// text. kPad serves as the start token here, so it opens the first decoder input.
TEST(GreedyDecoding, TextInTextOut) {
    Result<OfflineTokenizer> tok = OfflineTokenizer::from_json(small_tokenizer_doc());
    ASSERT_TRUE(tok) << tok.error();
    // Score rows are as wide as the vocabulary, so that each token id has a score at its own
    // index.
    const size_t v = tok->vocab_size();
    auto backend = [&] {
        return ScriptedBackend({row(v, {{kMarhaba, 2.f}}), row(v, {{kAlam, 2.f}}), row(v, {{kBang, 2.f}}),
                                row(v, {{kEos, 2.f}})});
    };
    // The prefix goes in front of the text's ids, the end token closes them.
    ScriptedBackend with_prefix = backend();
    Result<std::string> out = run_offline_model(*tok, with_prefix, ModelTokens{kAra, kPad, kEos}, "hello world");
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "مرحبا عالم!");
    EXPECT_EQ(with_prefix.source, (std::vector<int64_t>{kAra, kHello, kWor, kLd, kEos}));
    EXPECT_EQ(with_prefix.sequences.front(), (std::vector<int64_t>{kPad}));

    // With no target prefix the source is just the text's ids and the end token; nothing is put in
    // the prefix's place.
    ScriptedBackend without_prefix = backend();
    ASSERT_TRUE(run_offline_model(*tok, without_prefix, ModelTokens{std::nullopt, kPad, kEos}, "hello"));
    EXPECT_EQ(without_prefix.source, (std::vector<int64_t>{kHello, kEos}));

    // Special tokens are left out and the text is trimmed.
    ScriptedBackend specials({row(v, {{kUnk, 2.f}}), row(v, {{kSpace, 2.f}}), row(v, {{kMarhaba, 2.f}}),
                              row(v, {{kSpace, 2.f}}), row(v, {{kEos, 2.f}})});
    EXPECT_EQ(*run_offline_model(*tok, specials, ModelTokens{std::nullopt, kPad, kEos}, "x"), "مرحبا");

    // The end token at the first step gives the empty text.
    ScriptedBackend at_once({row(v, {{kEos, 2.f}})});
    EXPECT_EQ(*run_offline_model(*tok, at_once, ModelTokens{std::nullopt, kPad, kEos}, "hello"), "");
}

// With `unk_id` null the tokenizer still loads, and the error comes up when a text holds something
// outside the vocabulary. The same model object must then translate the next text.
TEST(GreedyDecoding, AFailedTextLeavesTheModelUsable) {
    Json doc = small_tokenizer_doc();
    doc["model"]["unk_id"] = nullptr;
    Result<OfflineTokenizer> tok = OfflineTokenizer::from_json(doc);
    ASSERT_TRUE(tok) << tok.error();
    // The model takes ownership of the backend, so this test judges by the returned text and not
    // by recorded inputs.
    auto backend = std::make_unique<ScriptedBackend>(
        std::vector<std::vector<float>>{row(tok->vocab_size(), {{kMarhaba, 1.f}}), row(tok->vocab_size(), {{kEos, 1.f}})});
    Seq2SeqModel model(*tok, std::move(backend), ModelTokens{std::nullopt, kPad, kEos});
    // The tokenizer's message is the whole error.
    EXPECT_EQ(model.run("Zq").error(), "Encountered an unknown token but `unk_id` is missing");
    Result<std::string> ok = model.run("hello");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "مرحبا");
}

// The start id comes from `decoder_start_token_id` if that is an integer fitting int64_t, else
// from `pad_token_id`. A string, a null, 5.0 and 9223372036854775808 (one above the maximum) all
// fall back to the pad id 7, while negative integers are accepted. A missing or non-integer end id
// becomes 0.
TEST(ModelConfig, StartAndEndTokens) {
    struct Case {
        const char* config;
        int64_t start;
        int64_t eos;
    } cases[] = {
        {R"({"decoder_start_token_id": 5, "pad_token_id": 7, "eos_token_id": 2})", 5, 2},
        {R"({"pad_token_id": 7, "eos_token_id": 0})", 7, 0},
        {R"({"decoder_start_token_id": null, "pad_token_id": 7})", 7, 0},
        {R"({"decoder_start_token_id": "5", "pad_token_id": 7})", 7, 0},
        {R"({"decoder_start_token_id": 5.0, "pad_token_id": 7})", 7, 0},
        {R"({"decoder_start_token_id": 9223372036854775808, "pad_token_id": 7})", 7, 0},
        {R"({"decoder_start_token_id": 9223372036854775807})", INT64_MAX, 0},
        {R"({"decoder_start_token_id": -4, "eos_token_id": -1})", -4, -1},
        {R"({"decoder_start_token_id": 5, "eos_token_id": "2"})", 5, 0},
    };
    for (const Case& c : cases) {
        Result<ModelTokens> t = read_model_tokens(Json::parse(c.config));
        ASSERT_TRUE(t) << c.config << ": " << t.error();
        EXPECT_EQ(t->decoder_start_token_id, c.start) << c.config;
        EXPECT_EQ(t->eos_token_id, c.eos) << c.config;
        // The prefix is not filled in by reading the config, so it has to be set elsewhere.
        EXPECT_FALSE(t->target_prefix);
    }
    // An end id alone is no start token, and 1.5 is no integer. JSON that is not an object gives
    // the same error instead of throwing.
    for (const char* none : {R"({"eos_token_id": 0})", R"({"pad_token_id": 1.5})", "[]", "null"})
        EXPECT_EQ(read_model_tokens(Json::parse(none)).error(), "model config: no start token") << none;
}

}  // namespace
}  // namespace quorin
