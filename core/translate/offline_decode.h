#pragma once
// Greedy decoding of an encoder/decoder translation model, apart from the
// runtime that runs it: the model is a `Seq2SeqBackend` (ONNX Runtime in the
// program, a scripted table in tests and benchmarks).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/translate/offline_tokenizer.h"
#include "core/translate/translator.h"

namespace quorin {

class Seq2SeqBackend {
public:
    virtual ~Seq2SeqBackend() = default;
    // Runs the encoder over the source ids and keeps its output for the steps.
    virtual Status encode(std::span<const int64_t> source_ids) = 0;
    // Runs the decoder over the sequence so far and gives the scores of the
    // next token (the last position's row of the logits, one per vocabulary id).
    // The span stays valid until the next call.
    virtual Result<std::span<const float>> next_token_scores(std::span<const int64_t> decoder_ids) = 0;
};

// The token ids a model is driven with.
struct ModelTokens {
    std::optional<int32_t> target_prefix;  // put in front of every source text
    int64_t decoder_start_token_id = 0;
    int64_t eos_token_id = 0;
};

// Generated tokens allowed for n source ids: min(max(3n, 32), 200).
size_t greedy_step_limit(size_t source_count);

// The index of the highest score, the first of equal ones, never `start_id`;
// 0 when no score beats the lowest finite float.
int64_t pick_next_token(std::span<const float> scores, int64_t start_id);

// The generated ids (start token and end token left out).
Result<std::vector<int64_t>> greedy_decode(Seq2SeqBackend& backend, std::span<const int64_t> source_ids,
                                           const ModelTokens& tokens);

// The whole translation of one text: encode with special tokens, put the
// target prefix in front, decode greedily, turn the ids back into text without
// special tokens and trim it. Tokenizer failures come back as their message alone.
Result<std::string> run_offline_model(const OfflineTokenizer& tokenizer, Seq2SeqBackend& backend,
                                      const ModelTokens& tokens, std::string_view text);

// A loaded model: its tokenizer, its backend and its ids. A failed text leaves
// it usable for the next.
class Seq2SeqModel final : public OfflineModel {
public:
    Seq2SeqModel(OfflineTokenizer tokenizer, std::unique_ptr<Seq2SeqBackend> backend, ModelTokens tokens)
        : tokenizer_(std::move(tokenizer)), backend_(std::move(backend)), tokens_(tokens) {}
    Result<std::string> run(std::string_view text) override {
        return run_offline_model(tokenizer_, *backend_, tokens_, text);
    }
    const ModelTokens& tokens() const { return tokens_; }

private:
    OfflineTokenizer tokenizer_;
    std::unique_ptr<Seq2SeqBackend> backend_;
    ModelTokens tokens_;
};

}  // namespace quorin
