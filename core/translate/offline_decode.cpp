/*
 * Translates a text by turning it into token ids, letting the model add the best-scoring token one
 * at a time, and turning the result back into text. The encoder must run before the first step,
 * because each step scores the next token against its kept output. The first failure ends the run
 * and is passed on.
 */
#include "core/translate/offline_decode.h"

#include <algorithm>
#include <limits>

#include "core/base/unicode.h"

namespace quorin {

// 5 source ids allow 32 tokens, 50 allow 150, and 100 are held to 200.
size_t greedy_step_limit(size_t source_count) {
    return std::min<size_t>(std::max<size_t>(3 * source_count, 32), 200);
}

int64_t pick_next_token(std::span<const float> scores, int64_t start_id) {
    float best = std::numeric_limits<float>::lowest();
    int64_t best_index = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        // The strict comparison keeps the first of equal scores and passes over NaN, which
        // compares false.
        if (scores[i] > best && static_cast<int64_t>(i) != start_id) {
            best = scores[i];
            best_index = static_cast<int64_t>(i);
        }
    }
    return best_index;
}

Result<std::vector<int64_t>> greedy_decode(Seq2SeqBackend& backend, std::span<const int64_t> source_ids,
                                           const ModelTokens& tokens) {
    Status encoded = backend.encode(source_ids);
    if (!encoded) return Error{encoded.error()};
    const size_t limit = greedy_step_limit(source_ids.size());
    std::vector<int64_t> sequence;
    sequence.reserve(limit + 1);
    sequence.push_back(tokens.decoder_start_token_id);
    // The start token is in the sequence but does not count towards the limit.
    while (sequence.size() - 1 < limit) {
        Result<std::span<const float>> scores = backend.next_token_scores(sequence);
        if (!scores) return Error{scores.error()};
        int64_t next = pick_next_token(*scores, tokens.decoder_start_token_id);
        if (next == tokens.eos_token_id) break;
        sequence.push_back(next);
    }
    return std::vector<int64_t>(sequence.begin() + 1, sequence.end());
}

Result<std::string> run_offline_model(const OfflineTokenizer& tokenizer, Seq2SeqBackend& backend,
                                      const ModelTokens& tokens, std::string_view text) {
    Result<std::vector<uint32_t>> encoded = tokenizer.encode(text, true);
    if (!encoded) return Error{encoded.error()};
    std::vector<int64_t> source;
    source.reserve(encoded->size() + 1);
    // The prefix is part of the source, so it also counts in the step limit.
    if (tokens.target_prefix) source.push_back(*tokens.target_prefix);
    for (uint32_t id : *encoded) source.push_back(id);

    Result<std::vector<int64_t>> generated = greedy_decode(backend, source, tokens);
    if (!generated) return Error{generated.error()};
    std::vector<uint32_t> ids;
    ids.reserve(generated->size());
    for (int64_t id : *generated) ids.push_back(static_cast<uint32_t>(id));
    Result<std::string> decoded = tokenizer.decode(ids, true);
    if (!decoded) return Error{decoded.error()};
    return trim(*decoded);
}

}  // namespace quorin
