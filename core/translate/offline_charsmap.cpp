/*
 * Rewrites text by a table of byte-sequence rules, kept as trie units and a pool of replacement
 * strings. Loading checks only the sizes of the two parts, so the lookup tests each index it takes
 * from the trie. Normalizing asks for the longest rule at the current position, copies one
 * character when there is none, and moves on.
 */
#include "core/translate/offline_charsmap.h"

#include <cstring>

#include "core/base/base64.h"

namespace quorin {
namespace {

// Fields of one unit of a darts-clone double array.
bool has_leaf(uint32_t unit) { return ((unit >> 8) & 1) != 0; }
uint32_t value_of(uint32_t unit) { return unit & ((1U << 31) - 1); }
// Bit 31 is kept in the label, so a unit that has it set cannot equal a text byte.
uint32_t label_of(uint32_t unit) { return unit & ((1U << 31) | 0xFF); }
// Bit 9 shifted down by 6 is 8, so a unit with that bit set has its offset multiplied by 256.
uint32_t offset_of(uint32_t unit) { return (unit >> 10) << ((unit & (1U << 9)) >> 6); }

// Length of the well-formed UTF-8 character at the start, 0 when malformed.
size_t utf8_length(std::string_view s) {
    // The text must not be empty, as byte 0 is read without a test; cont tests the later ones.
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    if (b(0) < 0x80) return 1;
    uint32_t cp = 0;
    size_t n = 0;
    if ((b(0) & 0xE0) == 0xC0 && cont(1)) {
        cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        // Overlong forms are refused: C0 80 decodes to 0, which is below 0x80.
        n = cp >= 0x80 ? 2 : 0;
    } else if ((b(0) & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        n = cp >= 0x800 ? 3 : 0;
    } else if ((b(0) & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        n = cp >= 0x10000 ? 4 : 0;
    }
    if (n == 0 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return 0;
    return n;
}

}  // namespace

Result<PrecompiledCharsmap> PrecompiledCharsmap::from_blob(std::string_view blob) {
    if (blob.size() < 4) return make_error("precompiled_charsmap is too short");
    uint32_t trie_size = 0;
    for (int i = 3; i >= 0; --i) trie_size = (trie_size << 8) | static_cast<unsigned char>(blob[i]);
    // Refusing a zero size guarantees the root unit that longest_match reads without a test.
    if (trie_size % 4 != 0 || trie_size == 0 || trie_size > blob.size() - 4)
        return make_error("precompiled_charsmap has a bad trie size");
    PrecompiledCharsmap m;
    m.units_.resize(trie_size / 4);
    for (size_t i = 0; i < m.units_.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(blob.data() + 4 + i * 4);
        m.units_[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    m.pool_ = std::string(blob.substr(4 + trie_size));
    return m;
}

Result<PrecompiledCharsmap> PrecompiledCharsmap::from_base64(std::string_view text) {
    std::optional<std::string> blob = base64_decode(text);
    if (!blob) return make_error("precompiled_charsmap is not base64");
    return from_blob(*blob);
}

size_t PrecompiledCharsmap::longest_match(std::string_view text, std::string_view& replacement) const {
    size_t best = 0;
    uint32_t node = offset_of(units_[0]);
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        node ^= c;
        if (node >= units_.size()) break;
        uint32_t unit = units_[node];
        if (label_of(unit) != c) break;
        node ^= offset_of(unit);
        if (node >= units_.size()) break;
        if (has_leaf(unit)) {
            uint32_t at = value_of(units_[node]);
            if (at >= pool_.size()) continue;  // a damaged map: ignore the rule
            const char* s = pool_.data() + at;
            replacement = std::string_view(s, strnlen(s, pool_.size() - at));
            // The walk goes on after a hit, so a longer rule replaces a shorter one.
            best = i + 1;
        }
    }
    return best;
}

std::string PrecompiledCharsmap::normalize(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::string_view replacement;
        // Replaced text is not scanned again. A rule may have an empty replacement, so the length,
        // not the replacement, tells whether one matched.
        size_t n = longest_match(text, replacement);
        if (n > 0) {
            out += replacement;
        } else if ((n = utf8_length(text)) > 0) {
            out += text.substr(0, n);
        } else {
            out += "\xEF\xBF\xBD";
            // Skipping a single byte lets decoding recover at the next one and keeps the loop
            // moving.
            n = 1;
        }
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace quorin
