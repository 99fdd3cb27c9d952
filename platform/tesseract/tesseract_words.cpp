#include "platform/tesseract/tesseract_words.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "core/base/unicode.h"

namespace quorin {
namespace {

// Typographic quotes and ligatures Tesseract's model emits, in the plain forms
// the word scores and the contraction repair look for.
constexpr std::array<std::pair<char32_t, std::string_view>, 15> kPlainForms = {{
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"},
}};

std::string plain_text(std::string_view text) {
    std::string out;
    for (char32_t c : to_u32(text)) {
        auto it = std::find_if(kPlainForms.begin(), kPlainForms.end(), [c](const auto& p) { return p.first == c; });
        out += it == kPlainForms.end() ? to_utf8(c) : std::string(it->second);
    }
    return out;
}

bool is_letter_or_apostrophe(char32_t c) { return c == U'\'' || is_letter(c); }
bool is_word_char(char32_t c) { return c == U'|' || is_digit(c) || is_letter_or_apostrophe(c); }

// The model reads the sans-serif capital I as a vertical bar (and now and then
// as a lone l): a bar that stands alone or touches a letter is that I.
std::string capital_i(const std::string& text) {
    std::u32string u = to_u32(text);
    size_t a = 0, b = u.size();
    while (a < b && !is_word_char(u[a])) ++a;
    while (b > a && !is_word_char(u[b - 1])) --b;
    if (b - a == 1 && u[a] == U'l') u[a] = U'I';
    bool changed = b - a == 1 && u[a] == U'I';
    // Read as an l it makes no English word: «ls», «lt», «l'm».
    static constexpr std::u32string_view kAfterI[] = {U"s", U"t", U"f", U"n", U"'m", U"'ll", U"'ve", U"'d"};
    if (b - a > 1 && u[a] == U'l' &&
        std::find(std::begin(kAfterI), std::end(kAfterI), std::u32string_view(u).substr(a + 1, b - a - 1)) !=
            std::end(kAfterI)) {
        u[a] = U'I';
        changed = true;
    }
    for (size_t i = a; i < b; ++i) {
        if (u[i] != U'|') continue;
        const bool alone = b - a == 1;
        const bool by_letter = (i > a && is_letter_or_apostrophe(u[i - 1])) || (i + 1 < b && is_letter_or_apostrophe(u[i + 1]));
        if (alone || by_letter) {
            u[i] = U'I';
            changed = true;
        }
    }
    return changed ? to_utf8(u) : text;
}

bool sure_word(const TesseractWord& w) {
    return w.confidence >= kLeastTesseractConfidence || w.least_letter_confidence >= kSureOfEveryLetter;
}

bool is_stroke(char32_t c) { return c == U'l' || c == U'I' || c == U'|'; }

// What follows I's apostrophe in its contractions.
constexpr std::u32string_view kIContractions[] = {U"ll", U"m", U"d", U"ve"};
bool is_i_contraction(std::u32string_view rest) {
    return std::find(std::begin(kIContractions), std::end(kIContractions), rest) != std::end(kIContractions);
}

// A lone stroke («|», «l», «I», or the «1» the model now and then makes of it)
// or an I's contraction («I'll») close beside a word of its line that
// Tesseract is sure of: the sans-serif I, which the model can hardly tell from
// a bar and so reports unsure («Turn the radio up, I love this song»). A 1
// meant as a digit comes out sure: its flag and foot set it apart.
bool bar_beside_word(const std::vector<TesseractWord>& words, size_t i) {
    const TesseractWord& w = words[i];
    const std::u32string t = to_u32(trim(w.text));
    const bool stroke = t.size() == 1 && (is_stroke(t[0]) || t[0] == U'1');
    const bool contraction = t.size() > 2 && t[0] == U'I' && (t[1] == U'\'' || t[1] == 0x2019) &&
                             is_i_contraction(std::u32string_view(t).substr(2));
    if (!stroke && !contraction) return false;
    const int height = w.bottom - w.top;
    auto close = [&](const TesseractWord& n, int gap) {
        return n.line == w.line && sure_word(n) && gap <= height;
    };
    return (i > 0 && close(words[i - 1], w.left - words[i - 1].right)) ||
           (i + 1 < words.size() && close(words[i + 1], words[i + 1].left - w.right));
}

// The narrowest gap between two sure words standing next to each other on `line`.
std::optional<int> narrowest_word_gap(const std::vector<TesseractWord>& words, uint32_t line) {
    std::optional<int> narrowest;
    const TesseractWord* prev = nullptr;
    for (const TesseractWord& w : words) {
        if (w.line != line || trim(w.text).empty() || !sure_word(w)) continue;
        if (prev) narrowest = std::min(narrowest.value_or(w.left - prev->right), w.left - prev->right);
        prev = &w;
    }
    return narrowest;
}

// A capital I the model read as one word with the next («lam» for «I am»,
// «|need» for «I need»): a leading stroke that stands about as far from the
// rest of its word as the sure words of its line stand from each other.
// Before the ending of one of I's contractions the gap is the apostrophe the
// model missed («Ill»: I'll).
std::vector<TesseractWord> split_joined_i(const std::vector<TesseractWord>& words) {
    std::vector<TesseractWord> out;
    for (const TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        if (u.size() < 2 || u.size() != w.chars.size() || !is_stroke(u[0]) || !is_letter(u[1])) {
            out.push_back(w);
            continue;
        }
        const int gap = w.chars[1].left - w.chars[0].right;
        const auto apart = narrowest_word_gap(words, w.line);
        if (!apart || *apart <= 0 || gap < kIApartShare * *apart) {
            out.push_back(w);
            continue;
        }
        const std::u32string_view rest = std::u32string_view(u).substr(1);
        if (is_i_contraction(rest)) {
            TesseractWord joined = w;
            joined.text = "I'" + to_utf8(rest);
            out.push_back(std::move(joined));
            continue;
        }
        TesseractWord i = w, next = w;
        i.text = "I";
        i.right = w.chars[0].right;
        i.chars.assign(w.chars.begin(), w.chars.begin() + 1);
        next.text = to_utf8(rest);
        next.left = w.chars[1].left;
        next.chars.erase(next.chars.begin());
        out.push_back(std::move(i));
        out.push_back(std::move(next));
    }
    return out;
}

}  // namespace

// A short word at the end of a line, standing apart from the rest (alone on
// its line, or farther from its neighbour than a letter is high), that
// Tesseract is not sure of: a bit of scenery read as «a» or «7», or the cut
// tops of a line read as «eas». A lone I kept only for the sure word beside it
// (`leaning`) is no neighbour: scenery beside it would lean on it in turn.
bool stray_end_word(const std::vector<TesseractWord>& words, const std::vector<bool>& leaning, size_t i) {
    const TesseractWord& w = words[i];
    if (w.confidence >= kSureOfShortWord || to_u32(trim(w.text)).size() > kShortWord) return false;
    auto neighbour = [&](std::ptrdiff_t step) -> const TesseractWord* {
        const auto n = static_cast<std::ptrdiff_t>(words.size());
        for (auto j = static_cast<std::ptrdiff_t>(i) + step; j >= 0 && j < n && words[j].line == w.line; j += step)
            if (!leaning[j]) return &words[j];
        return nullptr;
    };
    const TesseractWord* before = neighbour(-1);
    const TesseractWord* after = neighbour(1);
    if (!before && !after) return true;
    const int height = w.bottom - w.top;
    if (!before) return after->left - w.right > height;
    if (!after) return w.left - before->right > height;
    return false;
}

std::vector<EngineWord> map_tesseract_words(const std::vector<TesseractWord>& read) {
    const std::vector<TesseractWord> raw = split_joined_i(read);
    std::vector<TesseractWord> words;
    std::vector<bool> leaning;
    for (size_t i = 0; i < raw.size(); ++i) {
        const TesseractWord& w = raw[i];
        if (trim(w.text).empty()) continue;
        if (sure_word(w)) {
            words.push_back(w);
            leaning.push_back(false);
        } else if (w.confidence >= kLeastLoneIConfidence && bar_beside_word(raw, i)) {
            words.push_back(w);
            leaning.push_back(true);
            if (trim(w.text) == "1") words.back().text = "I";
        }
    }
    std::vector<EngineWord> out;
    for (size_t i = 0; i < words.size(); ++i) {
        const TesseractWord& w = words[i];
        if (stray_end_word(words, leaning, i)) continue;
        EngineWord e;
        e.text = capital_i(plain_text(trim(w.text)));
        if (e.text.empty()) continue;
        e.x = w.left;
        e.y = w.top;
        e.w = std::max(w.right - w.left, 0);
        e.h = std::max(w.bottom - w.top, 0);
        e.line = w.line;
        e.confidence = std::clamp(w.confidence / 100.0, 0.0, 1.0);
        out.push_back(std::move(e));
    }
    return out;
}

void bgra_to_grey(std::span<const uint8_t> bgra, std::vector<uint8_t>& grey) {
    grey.resize(bgra.size() / 4);
    for (size_t p = 0; p < grey.size(); ++p) {
        const uint8_t* q = &bgra[p * 4];
        // The weights in 1/16384: a grey pixel (blue = green = red) keeps its value.
        grey[p] = static_cast<uint8_t>((q[2] * 4899u + q[1] * 9617u + q[0] * 1868u + 8192u) >> 14);
    }
}

}  // namespace quorin
