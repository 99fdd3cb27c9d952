#pragma once
// The "Precompiled" normalizer of a tokenizer.json: SentencePiece's compiled
// character map (a double-array trie of source sequences and a pool of
// NUL-terminated replacements), applied the way SentencePiece applies it:
// at each position the longest matching sequence is replaced, else one
// character is copied (invalid UTF-8 becomes U+FFFD).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quorin {

class PrecompiledCharsmap {
public:
    // The decoded blob: little-endian trie size in bytes, the trie, the pool.
    static Result<PrecompiledCharsmap> from_blob(std::string_view blob);
    // The "precompiled_charsmap" member: the blob in base64.
    static Result<PrecompiledCharsmap> from_base64(std::string_view text);

    std::string normalize(std::string_view text) const;

private:
    // Length of the longest rule matching at the start of `text`, 0 when
    // none; `replacement` is set to its pool entry.
    size_t longest_match(std::string_view text, std::string_view& replacement) const;

    std::vector<uint32_t> units_;
    std::string pool_;
};

}  // namespace quorin
