// Figures of the offline models: what greedy decoding costs per step apart
// from the model (scripted scores of a real vocabulary's size), a whole line
// through the tiny generated model on ONNX Runtime, and the tokenizer over a
// vocabulary of the size the real models ship.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "core/base/http_client.h"
#include "core/translate/languages.h"
#include "core/translate/offline_decode.h"
#include "core/translate/offline_models.h"
#include "core/translate/offline_tokenizer.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// The same scores every step, best at index 7, so decoding runs to its step limit.
class FixedScores : public Seq2SeqBackend {
public:
    explicit FixedScores(size_t vocab) : scores_(vocab, 0.f) { scores_[7] = 1.f; }
    Status encode(std::span<const int64_t>) override { return {}; }
    Result<std::span<const float>> next_token_scores(std::span<const int64_t>) override {
        return std::span<const float>(scores_);
    }

private:
    std::vector<float> scores_;
};

// Per step: the decoder sequence grows, the scores of the last position are
// searched for the best token. Source of 10 ids: 32 steps per text.
void BM_GreedyStepScripted(benchmark::State& bs) {
    FixedScores backend(static_cast<size_t>(bs.range(0)));
    const std::vector<int64_t> source(10, 5);
    const ModelTokens tokens{std::nullopt, 3, 0};
    const size_t steps = greedy_step_limit(source.size());
    for (auto _ : bs) {
        auto out = greedy_decode(backend, source, tokens);
        benchmark::DoNotOptimize(out);
    }
    bs.counters["per_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}
// 62,802: the Arabic model's vocabulary.
BENCHMARK(BM_GreedyStepScripted)->Arg(1'000)->Arg(62'802)->Unit(benchmark::kMicrosecond);

struct TinyModel {
    test::TempDir dir;
    std::unique_ptr<OfflineModel> model;

    TinyModel() {
        std::string cmd = "/usr/bin/python3 " + test::source_path("tests/fixtures/make_tiny_translator.py").string() +
                          " '" + dir.path().string() + "'";
        if (std::system(cmd.c_str()) != 0) return;
        HttpClient client;
        // The files are in place: nothing is fetched, so the pin is never used.
        const std::string revision(40, '0'), digest(64, '0');
        OfflineModelPin pin{"ar", "Xenova/opus-mt-en-ar", revision, digest, digest};
        auto loaded = load_offline_model(dir.path(), language_by_code("ar"), client, {},
                                         OfflineModelSource{"http://127.0.0.1:9", std::span(&pin, 1)});
        if (loaded) model = std::move(loaded).value();
    }
};

// One line in, its translation out: tokenizer, one encoder run, a decoder run
// per generated token, decoding of the ids.
void BM_TinyModelLine(benchmark::State& bs) {
    static TinyModel tiny;
    if (!tiny.model) {
        bs.SkipWithError("the tiny model could not be made or loaded");
        return;
    }
    const std::string line = bs.range(0) == 0 ? "hello world!" : "press start hello world! press start hello world!";
    for (auto _ : bs) {
        auto out = tiny.model->run(line);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TinyModelLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A Marian-like tokenizer.json of 62,802 pieces (random lower-case pieces).
Json large_tokenizer_doc() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> letter('a', 'z'), length(1, 8);
    Json vocab = Json::array({Json::array({"</s>", 0.0}), Json::array({"<unk>", 0.0}), Json::array({"\u2581", -3.0})});
    for (char c = 'a'; c <= 'z'; ++c) vocab.push_back(Json::array({std::string(1, c), -9.0}));
    while (vocab.size() < 62'802) {
        std::string piece = rng() % 2 ? "\u2581" : "";
        for (int i = length(rng); i > 0; --i) piece += static_cast<char>(letter(rng));
        vocab.push_back(Json::array({piece, -2.0 - static_cast<double>(rng() % 1000) / 100.0}));
    }
    Json doc = Json::parse(R"({
      "added_tokens": [{"id": 0, "content": "</s>", "normalized": false, "special": true}],
      "normalizer": null,
      "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "add_prefix_space": true},
      "decoder": {"type": "Metaspace", "replacement": "\u2581", "add_prefix_space": true},
      "post_processor": {"type": "TemplateProcessing",
        "single": [{"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "</s>", "type_id": 0}}],
        "special_tokens": {"</s>": {"id": "</s>", "ids": [0], "tokens": ["</s>"]}}},
      "model": {"type": "Unigram", "unk_id": 1}
    })");
    doc["model"]["vocab"] = std::move(vocab);
    return doc;
}

void BM_TokenizerBuildLargeVocabulary(benchmark::State& bs) {
    const Json doc = large_tokenizer_doc();
    for (auto _ : bs) {
        auto tok = OfflineTokenizer::from_json(doc);
        benchmark::DoNotOptimize(tok);
    }
}
BENCHMARK(BM_TokenizerBuildLargeVocabulary)->Unit(benchmark::kMillisecond);

void BM_TokenizerEncodeSubtitle(benchmark::State& bs) {
    static const OfflineTokenizer tok = OfflineTokenizer::from_json(large_tokenizer_doc()).value();
    const std::string line = "you have to get to the airport before the plane leaves, so drive fast and stay low";
    for (auto _ : bs) {
        auto ids = tok.encode(line, true);
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(BM_TokenizerEncodeSubtitle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
