#pragma once
// Our reader of the tokenizer.json form that the offline translation models
// ship: a Unigram model, an optional "Precompiled" normalizer, a "Metaspace"
// pre-tokenizer and decoder, a "TemplateProcessing" post-processor, and the
// added tokens. Encoding and decoding follow the tokenizer library that
// writes these files, so the ids are the ones the models were trained on.
// Any other form is refused with a message naming what is not supported.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin {

class OfflineTokenizer {
public:
    static Result<OfflineTokenizer> from_json(const Json& doc);
    static Result<OfflineTokenizer> from_json_text(std::string_view text);

    // Added tokens first, then the model's pieces.
    std::optional<uint32_t> token_to_id(std::string_view token) const;

    // With `add_special_tokens` the post-processor's template is applied
    // (for these models: the text's ids, then "</s>").
    Result<std::vector<uint32_t>> encode(std::string_view text, bool add_special_tokens) const;
    // Ids that are neither a piece nor an added token are left out.
    Result<std::string> decode(std::span<const uint32_t> ids, bool skip_special_tokens) const;

    size_t vocab_size() const;

    struct Impl;

private:
    explicit OfflineTokenizer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;  // read only once built; copies share it
};

}  // namespace quorin
