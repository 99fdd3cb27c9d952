// Loading a generated tiny model from its folder and translating through the
// real ONNX Runtime; the load's own failures.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/onnx_runtime.h"
#include "core/translate/languages.h"
#include "core/translate/offline_models.h"
#include "core/translate/offline_onnx.h"
#include "tests/offline/offline_fixture.h"
#include "tests/support/deep_json.h"

namespace quorin {
namespace {

using namespace test;

// No request may leave: every file is in place, or the load fails before fetching.
constexpr const char* kNoHub = "http://127.0.0.1:9";

// Loads a generated tiny translation model from a temporary folder through the real ONNX Runtime
// and checks the translations, or the error and the files that remain. The fixture makes a fresh
// folder for each test; load() passes it to load_offline_model with a one-row pin table and
// collects the status messages. A test changes a file, calls load() and looks at the folder, since
// a failed load may delete a file it could not read. The last test drives OnnxSeq2Seq directly,
// where encode() has to come before next_token_scores().
class OfflineModelLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(onnx_runtime_api()) << onnx_runtime_api().error();
        make_tiny_model(folder);
    }

    // The table holds the Arabic row alone, so any other model id finds no pin. digest and pins
    // are members so that views of them do not dangle once this function returns. statuses is not
    // cleared and gathers the messages of all loads in a test.
    Result<std::unique_ptr<OfflineModel>> load(const LanguageInfo& row = language_by_code("ar")) {
        OfflineModelPin pin{"ar", "Xenova/opus-mt-en-ar", "0123456789abcdef0123456789abcdef01234567",
                            std::string_view(digest), std::string_view(digest)};
        pins = {pin};
        return load_offline_model(folder, row, client, [this](const std::string& t) { statuses.push_back(t); },
                                  OfflineModelSource{kNoHub, pins});
    }

    // Must stay above folder, which is built from its path: members are initialized in the order
    // of declaration.
    TempDir tmp;
    std::filesystem::path folder = tmp.path() / "opus-mt-en-ar";
    std::string digest = std::string(64, 'a');  // the files are present: never checked
    std::vector<OfflineModelPin> pins;
    HttpClient client;
    std::vector<std::string> statuses;
};

TEST_F(OfflineModelLoad, TranslatesLinesThroughTheRuntime) {
    Result<std::unique_ptr<OfflineModel>> model = load();
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the translation model ..."});
    auto* loaded = dynamic_cast<Seq2SeqModel*>(model->get());
    ASSERT_NE(loaded, nullptr);
    // Ids are positions in the tiny vocabulary: ModelWithoutATargetPrefix renames entry 2 to lose
    // this prefix. The decoder scores 14 tokens, so the start token 13 is the highest id.
    EXPECT_EQ(loaded->tokens().target_prefix, 2);  // ">>ara<<"
    EXPECT_EQ(loaded->tokens().decoder_start_token_id, 13);
    EXPECT_EQ(loaded->tokens().eos_token_id, 0);

    const std::pair<const char*, const char*> lines[] = {
        {"hello world!", "مرحبا عالم!"},
        {"press start", "اضغط ابدأ"},
        {"hello stranger", "مرحبا"},  // an unknown word decodes to <unk>, which is left out
        {"", ""},
    };
    for (auto [line, expected] : lines) {
        Result<std::string> out = (*model)->run(line);
        ASSERT_TRUE(out) << line << ": " << out.error();
        EXPECT_EQ(*out, expected) << line;
    }
}

TEST_F(OfflineModelLoad, LanguageWithoutAModelTouchesNoFile) {
    std::filesystem::remove_all(folder);
    EXPECT_EQ(load(language_by_code("bn")).error(),
              "There is no free offline model for Bengali: choose another translation service in the Translator tab.");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(statuses.empty());
}

TEST_F(OfflineModelLoad, ModelIdsOutsideThePinnedTable) {
    // A copy, because only the model id changes. Ids are compared whole and by case, so one letter
    // more, one less or a small "x" finds nothing.
    LanguageInfo row = language_by_code("ar");
    for (std::string_view id : {"Xenova/opus-mt-en-arx", "Xenova/opus-mt-en-a", "xenova/opus-mt-en-ar", ""}) {
        row.local = id;
        EXPECT_EQ(load(row).error(), "no fixed version of " + std::string(id));
    }
    // A row without revision and digests is fetched at the hub's revision; a
    // half-filled one is a broken row and fetches nothing.
    const OfflineModelPin rows[] = {{"hi", "Xenova/opus-mt-en-hi", "", "", ""},
                                    {"id", "Xenova/opus-mt-en-id", "abc", "", ""},
                                    {"vi", "Xenova/opus-mt-en-vi", "", "", "0123"}};
    EXPECT_EQ(find_offline_model_pin(rows, "Xenova/opus-mt-en-hi"), &rows[0]);
    EXPECT_EQ(rows[0].fetched_revision(), "main");
    EXPECT_EQ(find_offline_model_pin(rows, "Xenova/opus-mt-en-id"), nullptr);
    EXPECT_EQ(find_offline_model_pin(rows, "Xenova/opus-mt-en-vi"), nullptr);
    // Every language with a model has a row that can be fetched.
    for (const OfflineModelPin& row : offline_model_pins())
        EXPECT_NE(find_offline_model_pin(offline_model_pins(), row.repository), nullptr) << row.repository;
    EXPECT_TRUE(statuses.empty());
}

TEST_F(OfflineModelLoad, BrokenSmallFilesAreRemovedToBeFetchedAgain) {
    std::ofstream(folder / "tokenizer.json") << "{\"model\": {";
    Result<std::unique_ptr<OfflineModel>> model = load();
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().starts_with("tokenizer: ")) << model.error();
    EXPECT_FALSE(std::filesystem::exists(folder / "tokenizer.json"));

    // The failed load deleted tokenizer.json; without a new one the next load would stop at that
    // missing file and not at config.json.
    make_tiny_model(folder);
    std::ofstream(folder / "config.json") << "not json";
    ASSERT_FALSE(load());
    EXPECT_FALSE(std::filesystem::exists(folder / "config.json"));
}

// A tokenizer.json nested past the limit once crashed every model load until
// the folder was deleted: now it fails the load, goes, and is fetched again.
TEST_F(OfflineModelLoad, TokenizerNestedPastTheLimitFailsTheLoadAndGoes) {
    const std::string tokenizer = file_text(folder / "tokenizer.json");
    // Cuts the document at its last closing brace and adds one member there, so the rest stays a
    // usable tokenizer.
    auto with_member = [&](const std::string& value) {
        return tokenizer.substr(0, tokenizer.rfind('}')) + ",\"extra\":" + value + "}";
    };
    // The outer object counts as a level. With the limit at 127, a value of 126 levels makes 127
    // and passes; the loop below starts with 128 in all.
    std::ofstream(folder / "tokenizer.json") << with_member(test::nested_json(kJsonDepthLimit - 1));
    ASSERT_TRUE(load()) << "at the limit";

    // The first document is one level too deep, the second thousands of levels, under a key that
    // the tokenizer reads. Both have to end in the same error.
    for (const std::string& bad : {with_member(test::nested_json(kJsonDepthLimit)),
                                   "{\"normalizer\":" + test::nested_json(30000) + "}"}) {
        std::ofstream(folder / "tokenizer.json") << bad;
        Result<std::unique_ptr<OfflineModel>> model = load();
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error(), "tokenizer: nesting deeper than 127 levels");
        EXPECT_FALSE(std::filesystem::exists(folder / "tokenizer.json"));
    }
    std::ofstream(folder / "tokenizer.json") << tokenizer;
    EXPECT_TRUE(load());
}

TEST_F(OfflineModelLoad, FilesThatLoadButDoNotFitStay) {
    Json doc = Json::parse(file_text(folder / "tokenizer.json"));
    // Valid JSON of a kind that the reader refuses. Unlike a broken file it is kept: a fetch at
    // the same pinned revision would bring the same content back.
    doc["model"]["type"] = "WordPiece";
    std::ofstream(folder / "tokenizer.json") << doc.dump();
    EXPECT_EQ(load().error(), "tokenizer: the model \"WordPiece\" is not supported");
    EXPECT_TRUE(std::filesystem::exists(folder / "tokenizer.json"));

    // Puts the Unigram tokenizer back; the WordPiece one is still in the folder and would fail
    // this load too.
    make_tiny_model(folder);
    std::ofstream(folder / "config.json") << R"({"eos_token_id": 0})";
    EXPECT_EQ(load().error(), "model config: no start token");
    EXPECT_TRUE(std::filesystem::exists(folder / "config.json"));
}

TEST_F(OfflineModelLoad, ModelWithoutATargetPrefix) {
    // Renaming the prefix piece leaves a vocabulary with neither ">>ara<<" nor ">>vie<<".
    Json doc = Json::parse(file_text(folder / "tokenizer.json"));
    // A vocabulary entry is a [piece, score] pair and its index is the token id, so this changes
    // the text of id 2 and moves no other id.
    doc["model"]["vocab"][2][0] = ">>xyz<<";
    std::ofstream(folder / "tokenizer.json") << doc.dump();
    Result<std::unique_ptr<OfflineModel>> model = load();
    ASSERT_TRUE(model) << model.error();
    EXPECT_FALSE(dynamic_cast<Seq2SeqModel&>(**model).tokens().target_prefix);
    // The tiny decoder reads past position 0, so "hello" is skipped now.
    EXPECT_EQ(*(*model)->run("hello world"), "عالم");
}

TEST(OnnxSeq2Seq, FailuresOfSessionsAndShapes) {
    ASSERT_TRUE(onnx_runtime_api()) << onnx_runtime_api().error();
    TempDir tmp;
    make_tiny_model(tmp.path());
    const auto encoder = tmp.path() / "onnx/encoder_model_quantized.onnx";
    const auto decoder = tmp.path() / "onnx/decoder_model_quantized.onnx";
    const auto missing = tmp.path() / "onnx/nothing.onnx";
    EXPECT_EQ(OnnxSeq2Seq::open(missing, decoder).error(), "File at `" + missing.string() + "` does not exist");
    EXPECT_EQ(OnnxSeq2Seq::open(encoder, missing).error(), "File at `" + missing.string() + "` does not exist");
    std::ofstream(tmp.path() / "junk.onnx") << "not a model";
    EXPECT_FALSE(OnnxSeq2Seq::open(tmp.path() / "junk.onnx", decoder).error().empty());

    // The encoder given as the decoder: it has no such inputs.
    Result<std::unique_ptr<OnnxSeq2Seq>> swapped = OnnxSeq2Seq::open(encoder, encoder);
    // open() does not check that the inputs are those of a decoder, so the mistake only shows when
    // next_token_scores() runs the session.
    ASSERT_TRUE(swapped) << swapped.error();
    ASSERT_TRUE((*swapped)->encode(std::vector<int64_t>{2, 4, 0}));
    EXPECT_FALSE((*swapped)->next_token_scores(std::vector<int64_t>{13}).error().empty());

    // Logits without the batch dimension are refused rather than read past.
    TempDir flat;
    make_tiny_model(flat.path(), "--flat-logits");
    Result<std::unique_ptr<OnnxSeq2Seq>> two_dims =
        OnnxSeq2Seq::open(encoder, flat.path() / "onnx/decoder_model_quantized.onnx");
    ASSERT_TRUE(two_dims) << two_dims.error();
    ASSERT_TRUE((*two_dims)->encode(std::vector<int64_t>{2, 4, 0}));
    // Two ids were given, so the logits should be one batch of two positions with V scores each.
    // The model made with --flat-logits returns 2 rows of 14.
    EXPECT_EQ((*two_dims)->next_token_scores(std::vector<int64_t>{13, 8}).error(),
              "the decoder's logits: shape [2, 14] instead of [1, 2, V]");

    Result<std::unique_ptr<OnnxSeq2Seq>> backend = OnnxSeq2Seq::open(encoder, decoder);
    ASSERT_TRUE(backend) << backend.error();
    // Has to be asked of a fresh backend, before the encode() below gives the decoder something to
    // read.
    EXPECT_EQ((*backend)->next_token_scores(std::vector<int64_t>{13}).error(), "the decoder ran before the encoder");
    ASSERT_TRUE((*backend)->encode(std::vector<int64_t>{2, 4, 0}));
    // The tiny decoder at position p looks at source position p + 1. The last of these two ids is
    // at position 1, so it reads index 2 of {2, 4, 0}, which is id 0, the end token.
    Result<std::span<const float>> scores = (*backend)->next_token_scores(std::vector<int64_t>{13, 8});
    ASSERT_TRUE(scores) << scores.error();
    // Scores of the last position alone: 14 values, though two ids went in.
    ASSERT_EQ(scores->size(), 14u);
    EXPECT_EQ(pick_next_token(*scores, 13), 0);  // position 1 looks at "</s>"
}

}  // namespace
}  // namespace quorin
