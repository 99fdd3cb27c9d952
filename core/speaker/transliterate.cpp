/*
 * Spells the ASCII letters of a name in Arabic script in one left-to-right pass over a lower-cased
 * copy. At each position a two-letter combination is tried before the single letter, whose
 * spelling can depend on its place in the word and on the letter after it. Doubled consonants are
 * written once, and a last pass merges neighbouring ي.
 */
#include "core/speaker/transliterate.h"

#include <string>

#include "core/speaker/text_scan.h"

namespace quorin {
namespace {

bool is_vowel_or_y(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool is_soft_next(char c) { return c == 'e' || c == 'i' || c == 'y'; }

// The text of a two-letter combination starting at i, or nullptr.
const char* combination(char a, char b, size_t i) {
    struct Pair {
        char a, b;
        const char* text;
    };
    static constexpr Pair pairs[] = {
        {'s', 'h', "ش"}, {'c', 'h', "تش"}, {'t', 'h', "ث"}, {'p', 'h', "ف"}, {'k', 'h', "خ"},
        {'g', 'h', "غ"}, {'c', 'k', "ك"},  {'q', 'u', "كو"}, {'o', 'o', "و"}, {'o', 'u', "و"},
    };
    for (const auto& p : pairs)
        if (p.a == a && p.b == b) return p.text;
    // These vowel pairs need a carrier letter when they open the word, hence the longer form at
    // position 0.
    if ((a == 'e' && b == 'e') || (a == 'e' && b == 'a') || (a == 'i' && b == 'e')) return i == 0 ? "إي" : "ي";
    if (a == 'a' && (b == 'i' || b == 'y')) return "اي";
    return nullptr;
}

const char* single(char c, char next, size_t i, size_t n) {
    switch (c) {
        case 'a': return "ا";
        case 'b': case 'p': return "ب";
        // Soft before e, i or y: cindy starts with س, carl with ك. The letter g follows the same
        // test.
        case 'c': return is_soft_next(next) ? "س" : "ك";
        case 'd': return "د";
        case 'e':
            if (i == 0) return "إ";
            // A final e is silent and adds nothing; the test for position 0 comes first, so a lone
            // e is still written.
            return i == n - 1 ? "" : "ي";
        case 'f': case 'v': return "ف";
        case 'g': return is_soft_next(next) ? "ج" : "غ";
        case 'h': return "ه";
        case 'i': return i == 0 ? "إي" : "ي";
        case 'j': return "ج";
        case 'k': case 'q': return "ك";
        case 'l': return "ل";
        case 'm': return "م";
        case 'n': return "ن";
        case 'o': case 'u': return i == 0 ? "أو" : "و";
        case 'r': return "ر";
        case 's': return "س";
        case 't': return "ت";
        case 'w': return "و";
        case 'x': return "كس";
        case 'y': return "ي";
        case 'z': return "ز";
    }
    return "";
}

const char* long_vowel(char c) { return (c == 'a' || c == 'i' || c == 'y') ? "اي" : "و"; }

}  // namespace

std::string transliterate_to_arabic(std::string_view piece) {
    std::string L;
    // Other characters drop out before positions are counted, so O'Neil is spelled as oneil, with
    // N directly after O.
    for (char c : piece) {
        if (c >= 'A' && c <= 'Z') L.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (c >= 'a' && c <= 'z') L.push_back(c);
    }
    const size_t n = L.size();
    if (n == 0) return {};

    // A silent final e after consonant-vowel-consonant lengthens that vowel (mike, dave).
    size_t long_at = n;
    // For mike, n is 4 and long_at becomes 1, so the i is written اي and the result is مايك. A
    // long_at left at n matches no position.
    if (n >= 4 && L[n - 1] == 'e' && !is_vowel_or_y(L[n - 2]) && is_vowel_or_y(L[n - 3]) &&
        !is_vowel_or_y(L[n - 4]))
        long_at = n - 3;

    std::string written;
    for (size_t i = 0; i < n;) {
        const char next = i + 1 < n ? L[i + 1] : ' ';
        // Vowels are exempt so that ee and oo can reach the combination table; emma gives إما.
        if (i > 0 && L[i] == L[i - 1] && !is_vowel(L[i])) {
            ++i;
            continue;
        }
        if (const char* pair = combination(L[i], next, i)) {
            written += pair;
            i += 2;
            continue;
        }
        written += i == long_at ? long_vowel(L[i]) : single(L[i], next, i, n);
        ++i;
    }

    // Neighbouring vowels both give ي (keith): one is enough; three in a row leave two.
    return speaker_text::replace_all(std::move(written), "يي", "ي");
}

}  // namespace quorin
