/*
 * Swaps words that must not be translated for numbered placeholders, checks that a candidate still
 * holds them, and puts them back afterwards. The number in a placeholder is the token's position
 * in the list, so restore_tokens needs the list from protected_tokens in its original order.
 * keeps_line_tokens runs the same search on the source line, so both follow one set of rules. The
 * tone-down is separate and works from a fixed table.
 */
#include "core/translate/protect.h"

#include <array>

#include "core/translate/text_util.h"

namespace quorin {

using translate_detail::replace_all;

namespace {

constexpr std::string_view kIsolateOpen = "\u2066";
constexpr std::string_view kIsolateClose = "\u2069";

std::string_view core_of(std::string_view word, std::string_view trailing_set) {
    size_t end = word.size();
    while (end > 0 && trailing_set.find(word[end - 1]) != std::string_view::npos) --end;
    return word.substr(0, end);
}

// Changes only ASCII letters, byte for byte, so the result keeps its length and an offset found in
// it also fits the original.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Two blanks in a row give an empty word between them, so joining the words with single spaces
// rebuilds the line exactly.
std::vector<std::string_view> split_at_blanks(std::string_view line) {
    std::vector<std::string_view> words;
    size_t start = 0;
    while (true) {
        size_t sp = line.find(' ', start);
        words.push_back(line.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    return words;
}

// The token of a word by itself (rules without a look at the next word), or empty.
std::string single_word_token(std::string_view core) {
    std::string upper = ascii_upper(core);
    if (upper.starts_with("GTA$")) {
        std::string token = "GTA$";
        // A letter O among the digits is taken as a zero, so "gta$5OO" gives the token "GTA$500".
        for (char c : core.substr(4)) token += (c == 'O' || c == 'o') ? '0' : c;
        return token;
    }
    if (upper.starts_with("GTA+") || upper == "GTAV") return std::string(core);
    if (core.find("\u2122") != std::string_view::npos) return std::string(core);
    // Needs both a dot and a slash, or a ".com" ending, so an ordinary "and/or" stays
    // translatable.
    bool address = (core.find('.') != std::string_view::npos && core.find('/') != std::string_view::npos) ||
                   (core.size() >= 4 && core.ends_with(".com"));
    if (address) return std::string(core);
    return {};
}

std::string placeholder(size_t n) {
    return "[" + std::to_string(n) + "]";
}

std::string arabic_indic(size_t n) {
    static constexpr std::array<std::string_view, 10> digits = {"٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};
    std::string out;
    for (char c : std::to_string(n)) out += digits[static_cast<size_t>(c - '0')];
    return out;
}

struct ToneDown {
    std::string_view lang;
    std::string_view word;
    std::string_view replacement;
};

// One graphic insult, replaced by a milder word of the same length.
constexpr std::array<ToneDown, 1> kToneDown = {{{"ar", "قحبة", "غبية"}}};

}  // namespace

ProtectedLine protected_tokens(std::string_view line) {
    constexpr std::string_view kTrailing = ",.;:!?)";
    constexpr std::string_view kTrailingNext = ",.;:!?";
    ProtectedLine out;
    std::vector<std::string_view> words = split_at_blanks(line);
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ' ';
        std::string_view word = words[i];
        std::string_view core = core_of(word, kTrailing);
        std::string token = single_word_token(core);
        std::string_view trailing = word.substr(core.size());
        // A lone "GTA" joins with a following "V" or "Online" into one token, and the second word
        // is then skipped. "Buy GTA Online, now" becomes "Buy [1], now", the comma coming from the
        // second word.
        if (token.empty() && ascii_upper(core) == "GTA" && i + 1 < words.size() && !words[i + 1].empty()) {
            std::string_view next = words[i + 1];
            std::string_view next_core = core_of(next, kTrailingNext);
            if (next_core == "V" || next_core == "Online") {
                token = std::string(core) + " " + std::string(next_core);
                trailing = next.substr(next_core.size());
                ++i;
            }
        }
        if (token.empty()) {
            text += word;
        } else {
            // The token is stored before its placeholder is made, so size() is already its number,
            // counted from 1.
            out.tokens.push_back(std::move(token));
            text += placeholder(out.tokens.size());
            text += trailing;
        }
    }
    out.placeholder_text = std::move(text);
    return out;
}

bool keeps_line_tokens(std::string_view line, std::string_view candidate) {
    ProtectedLine p = protected_tokens(line);
    if (p.tokens.empty()) return true;
    std::string plain(candidate);
    // The isolate marks come out first, so that one standing inside a token can't hide a match.
    replace_all(plain, kIsolateOpen, "");
    replace_all(plain, kIsolateClose, "");
    for (const std::string& t : p.tokens)
        if (plain.find(t) == std::string::npos) return false;
    return true;
}

void restore_tokens(std::vector<Segment>& segments, const std::vector<std::string>& tokens) {
    for (Segment& seg : segments) {
        for (size_t n = 1; n <= tokens.size(); ++n) {
            std::string wrapped = std::string(kIsolateOpen) + tokens[n - 1] + std::string(kIsolateClose);
            std::string ascii = std::to_string(n);
            std::string indic = arabic_indic(n);
            // The brackets are part of the search text, so number 1 doesn't match inside "[12]".
            // The reversed pairs cover brackets that come back mirrored, as can happen around
            // right-to-left text.
            replace_all(seg.text, "[" + ascii + "]", wrapped);
            replace_all(seg.text, "]" + ascii + "[", wrapped);
            replace_all(seg.text, "[" + indic + "]", wrapped);
            replace_all(seg.text, "]" + indic + "[", wrapped);
        }
    }
}

// The language must equal the row's exactly; rows for other languages leave the segments as they
// are.
std::vector<Segment> tone_down_words(std::string_view target_lang, std::vector<Segment> segments) {
    for (const ToneDown& row : kToneDown) {
        if (row.lang != target_lang) continue;
        for (Segment& seg : segments) {
            if (seg.style && seg.style->starts_with("icon:")) continue;
            replace_all(seg.text, row.word, row.replacement);
        }
    }
    return segments;
}

}  // namespace quorin
