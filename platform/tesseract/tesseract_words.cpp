#include "platform/tesseract/tesseract_words.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/base/unicode.h"
#include "core/ocr/text_shape.h"

namespace quorin {

int upper_median(std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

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

// How far a word gap reaches beside `w`: as far as `w` is high, and where the
// reading's longer words stand `usual_gap` apart, a quarter more than that
// (monospaced type sets its words a whole cell apart, more than its small
// letters are high).
int word_gap_reach(const TesseractWord& w, std::optional<int> usual_gap) {
    return std::max(w.bottom - w.top, usual_gap ? *usual_gap * 5 / 4 : 0);
}

// Whether the word before or after words[i] on its line is sure and no
// farther from it than a word gap reaches (`word_gap_reach`).
bool beside_sure_word(const std::vector<TesseractWord>& words, size_t i, std::optional<int> usual_gap = std::nullopt) {
    const TesseractWord& w = words[i];
    const int reach = word_gap_reach(w, usual_gap);
    auto close = [&](const TesseractWord& n, int gap) { return n.line == w.line && sure_word(n) && gap <= reach; };
    return (i > 0 && close(words[i - 1], w.left - words[i - 1].right)) ||
           (i + 1 < words.size() && close(words[i + 1], words[i + 1].left - w.right));
}

bool is_stroke(char32_t c) { return c == U'l' || c == U'I' || c == U'|'; }

// What follows I's apostrophe in its contractions.
constexpr std::u32string_view kIContractions[] = {U"ll", U"m", U"d", U"ve"};
bool is_i_contraction(std::u32string_view rest) {
    return std::find(std::begin(kIContractions), std::end(kIContractions), rest) != std::end(kIContractions);
}

// A lone stroke («|», «l», «I», or the «1» the model now and then makes of it),
// an I's contraction («I'll») or a word of two letters it starts («Is»,
// «|t») close beside a word of its line that
// Tesseract is sure of: the sans-serif I, which the model can hardly tell from
// a bar and so reports unsure («Turn the radio up, I love this song»). A 1
// meant as a digit comes out sure: its flag and foot set it apart.
bool bar_beside_word(const std::vector<TesseractWord>& words, size_t i) {
    const TesseractWord& w = words[i];
    const std::u32string t = to_u32(trim(w.text));
    const bool stroke = t.size() == 1 && (is_stroke(t[0]) || t[0] == U'1');
    const bool contraction = t.size() > 2 && t[0] == U'I' && (t[1] == U'\'' || t[1] == 0x2019) &&
                             is_i_contraction(std::u32string_view(t).substr(2));
    const bool i_word = t.size() == 2 && is_stroke(t[0]) && std::u32string_view(U"stfn").find(t[1]) != std::u32string_view::npos;
    return (stroke || contraction || i_word) && beside_sure_word(words, i);
}

// The gaps between two sure words standing next to each other on `line`.
std::vector<int> sure_word_gaps(const std::vector<TesseractWord>& words, uint32_t line) {
    std::vector<int> gaps;
    const TesseractWord* prev = nullptr;
    for (const TesseractWord& w : words) {
        if (w.line != line || trim(w.text).empty() || !sure_word(w)) continue;
        if (prev) gaps.push_back(w.left - prev->right);
        prev = &w;
    }
    return gaps;
}

// The narrowest gap between two sure words standing next to each other on `line`.
std::optional<int> narrowest_word_gap(const std::vector<TesseractWord>& words, uint32_t line) {
    const std::vector<int> gaps = sure_word_gaps(words, line);
    if (gaps.empty()) return std::nullopt;
    return *std::min_element(gaps.begin(), gaps.end());
}

// The narrowest gap between two sure words over every line of the reading: a
// line of two words has one gap to measure («Iwill find»), and the lines of
// one reading are of one type.
std::optional<int> narrowest_gap_of_reading(const std::vector<TesseractWord>& words) {
    std::optional<int> apart;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && words[i].line == words[i - 1].line) continue;
        if (auto g = narrowest_word_gap(words, words[i].line); g && *g > 0) apart = std::min(apart.value_or(*g), *g);
    }
    return apart;
}

// The median gap between two sure words next to each other, over every line of the reading.
std::optional<int> median_gap_of_reading(const std::vector<TesseractWord>& words) {
    std::vector<int> gaps;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && words[i].line == words[i - 1].line) continue;
        const std::vector<int> line = sure_word_gaps(words, words[i].line);
        gaps.insert(gaps.end(), line.begin(), line.end());
    }
    if (gaps.empty()) return std::nullopt;
    return upper_median(std::move(gaps));
}

// Where a word's letters and digits begin and end, marks before and after them aside.
std::pair<size_t, size_t> letters_of(std::u32string_view u) {
    size_t a = 0, b = u.size();
    while (a < b && !is_letter(u[a]) && !is_digit(u[a])) ++a;
    while (b > a && !is_letter(u[b - 1]) && !is_digit(u[b - 1])) --b;
    return {a, b};
}

// A word the dictionary holds, of kLeastKnownWordLetters letters or more and
// every one of them read at least kSureOfKnownWordLetters sure, close beside a
// sure word of its line: Tesseract's word confidence is the least certainty
// along the word's stretch, the spaces either side included, and a space it is
// unsure of pulls a word read right far down («nothing» at 49 % with its
// letters at 93 %, «isn't» at 19 % with them at 88 %). Scenery read as letters
// this sure makes short words or none the dictionary holds.
constexpr float kSureOfKnownWordLetters = 88;
constexpr size_t kLeastKnownWordLetters = 4;
bool known_word_beside_word(const std::vector<TesseractWord>& words, size_t i, const DictionaryCheck& in_dictionary) {
    const TesseractWord& w = words[i];
    if (w.least_letter_confidence < kSureOfKnownWordLetters) return false;
    const std::u32string u = to_u32(plain_text(w.text));
    const auto [a, b] = letters_of(u);
    if (b < a + kLeastKnownWordLetters) return false;
    size_t letters = 0;
    for (size_t k = a; k < b; ++k) {
        if (!is_letter_or_apostrophe(u[k])) return false;
        letters += is_letter(u[k]) ? 1 : 0;
    }
    return letters >= kLeastKnownWordLetters && in_dictionary(to_utf8(std::u32string_view(u).substr(a, b - a))) &&
           beside_sure_word(words, i);
}

// A lone small «a» whose letter the model is sure of, between two sure words
// of its line, each no farther from it than it is high: the word confidence
// takes in the spaces either side, and a short word's two spaces pull it far
// down («be a quiet night» at 39 % with its letter at 91 %). Scenery read as
// «a» stands at a line's end or apart, not a word gap from words both sides.
bool lone_a_between_sure_words(const std::vector<TesseractWord>& words, size_t i) {
    const TesseractWord& w = words[i];
    if (trim(w.text) != "a" || w.confidence < kLeastLoneIConfidence || w.least_letter_confidence < kSureOfKnownWordLetters ||
        i == 0 || i + 1 >= words.size())
        return false;
    const TesseractWord &before = words[i - 1], &after = words[i + 1];
    auto close = [&](const TesseractWord& n, int gap) {
        return n.line == w.line && sure_word(n) && gap >= 0 && gap <= n.bottom - n.top;
    };
    return close(before, w.left - before.right) && close(after, after.left - w.right);
}

// A speaker's name and its colon opening a line, close before a sure word of
// it: the name is seldom a word the model's dictionary holds, and in capitals
// or with an I (read as l, «lvy:») its letters come unsure, pulling a name read
// right under the least confidence («Ivy:» at 47 %). Scenery read as letters
// makes no capitalised word ending in a colon a word gap before the line.
std::string without_edge_marks(const std::string& text);

bool speaker_name_before_sure_word(const std::vector<TesseractWord>& words, size_t i) {
    const TesseractWord& w = words[i];
    if (w.confidence < kLeastLoneIConfidence || (i > 0 && words[i - 1].line == w.line) || i + 1 >= words.size())
        return false;
    const std::u32string u = to_u32(without_edge_marks(trim(w.text)));
    const auto [a, b] = letters_of(u);
    if (a != 0 || b + 1 != u.size() || u[b] != U':' || b < 2 || !(is_upper(u[0]) || u[0] == U'l') ||
        !std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(b), is_letter))
        return false;
    const TesseractWord& after = words[i + 1];
    const int gap = after.left - w.right;
    return after.line == w.line && sure_word(after) && gap >= 0 && gap <= w.bottom - w.top;
}

// `prev` grown over the next word `w` of its line, read as `text`: the box
// both cover, the least sure of their confidences.
void join_into(TesseractWord& prev, const TesseractWord& w, std::string text) {
    prev.text = std::move(text);
    prev.right = w.right;
    prev.top = std::min(prev.top, w.top);
    prev.bottom = std::max(prev.bottom, w.bottom);
    prev.confidence = std::min(prev.confidence, w.confidence);
    prev.least_letter_confidence = std::min(prev.least_letter_confidence, w.least_letter_confidence);
}

// The characters a … b − 1 of `w` as a word of its own, reading `text`.
TesseractWord piece_of(const TesseractWord& w, size_t a, size_t b, std::string text) {
    TesseractWord p = w;
    p.text = std::move(text);
    p.left = w.chars[a].left;
    p.right = w.chars[b - 1].right;
    p.chars.assign(w.chars.begin() + static_cast<std::ptrdiff_t>(a), w.chars.begin() + static_cast<std::ptrdiff_t>(b));
    return p;
}

// The least confidence of the letters of `w` (read as `u`).
float letters_least(const TesseractWord& w, const std::u32string& u) {
    float least = 100;
    for (size_t k = 0; k < u.size() && k < w.chars.size(); ++k)
        if (is_letter(u[k])) least = std::min(least, w.chars[k].confidence);
    return least;
}

// A part of a word the model ran together with the next, as sure as its
// least sure letter: the word's confidence takes in the space the model lost.
void as_sure_as_its_letters(TesseractWord& p) {
    const float least = letters_least(p, to_u32(p.text));
    p.confidence = std::max(p.confidence, least);
    p.least_letter_confidence = least;
}

bool two_letter_word(std::string_view w);

// The stem of a thin sans-serif I whose edges came out ragged (narrow type,
// an outline or a shadow beside it) is read as an opening bracket: «{ owe».
// A bracket alone, no taller than the line's other words (a box's edge
// beside the text is taller than its letters by the box's margins) and with
// nothing on its line to close it, is that stem, read as the bar is. Joined
// to its word («{told») it is left as read: made the I there, it lifted
// passes that read the rest of their line worse over better ones.
std::vector<TesseractWord> brackets_as_bars(std::vector<TesseractWord> words) {
    std::map<uint32_t, bool> closed;
    for (const TesseractWord& w : words) closed[w.line] = closed[w.line] || w.text.find_first_of("]}") != std::string::npos;
    for (size_t i = 0; i < words.size(); ++i) {
        TesseractWord& w = words[i];
        if ((w.text != "{" && w.text != "[") || closed[w.line]) continue;
        int others = 0;
        for (size_t j = 0; j < words.size(); ++j)
            if (j != i && words[j].line == w.line) others = std::max(others, words[j].bottom - words[j].top);
        if (w.bottom - w.top <= kBracketStemHeight * others) w.text = "|";
    }
    return words;
}

// `w`, read as `u`, cut to its first `b` characters (b > 0).
void keep_first(TesseractWord& w, const std::u32string& u, size_t b) {
    w.text = to_utf8(std::u32string_view(u).substr(0, b));
    if (w.chars.size() == u.size()) {
        w.chars.resize(b);
        w.right = w.chars.back().right;
    }
}

// Closing marks at a word's end (`closing`) when nothing before them in the
// reading, the word itself included, opens one (`opening`), and, with
// `after_letter`, only right after a letter: they go.
template <typename Closing, typename Opening>
std::vector<TesseractWord> drop_unopened_closers(std::vector<TesseractWord> words, Closing closing, Opening opening,
                                                 bool after_letter) {
    bool opened = false;
    for (TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        size_t b = u.size();
        while (b > 0 && closing(u[b - 1])) --b;
        const bool opens_here = std::any_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(b), opening);
        if (!opened && !opens_here && b < u.size() && b > 0 && (!after_letter || is_letter(u[b - 1])))
            keep_first(w, u, b);
        opened = opened || std::any_of(u.begin(), u.end(), opening);
    }
    return words;
}

// A closing bracket («}», «]») right after a word's last letter that nothing
// before it in the reading opens: an edge of the scene or a mark the model
// misread beside the letter («back}» for «back!»). Subtitles write no such
// bracket, and a word with it is junk to the pass choice: the pass that read
// the rest of its line right lost the choice for it. It goes.
std::vector<TesseractWord> unopened_brackets(std::vector<TesseractWord> words) {
    return drop_unopened_closers(
        std::move(words), [](char32_t c) { return c == U'}' || c == U']'; },
        [](char32_t c) { return c == U'{' || c == U'['; }, true);
}

// A speck of the scene just before a line's first letter is read as an
// opening quote joined to the word («“We»), and a short word with a quote
// is junk to the pass choice: the word was lost. A quote that opens a word
// Tesseract is sure of and that nothing after it in the reading closes is
// no quote: it goes. (Scenery read as a short word behind such a quote,
// «“Ge», comes unsure, and stays junk.) Nor does a quote open a speaker's
// name, the word before its colon or the one before that («“Dr, Reyes:»):
// there it goes however unsure the word.
std::vector<TesseractWord> unclosed_quotes(std::vector<TesseractWord> words) {
    auto opening = [](char32_t c) { return c == U'"' || c == 0x201C || c == 0x201E; };
    auto tag = [&](size_t i) { return words[i].text.size() > 1 && words[i].text.back() == ':'; };
    bool closed = false;  // by the word looked at or one after it
    for (size_t i = words.size(); i-- > 0;) {
        TesseractWord& w = words[i];
        const std::u32string u = to_u32(w.text);
        size_t a = 0;
        while (a < u.size() && opening(u[a])) ++a;
        // A quote after the word's first letter closes, and so does one standing alone.
        closed = closed || (a > 0 && a == u.size()) || u.find(U'\u201D') != std::u32string::npos ||
                 u.find(U'"', a) != std::u32string::npos;
        const bool speaker = tag(i) || (i + 1 < words.size() && words[i + 1].line == w.line && tag(i + 1));
        if (a == 0 || a == u.size() || closed || (w.confidence < kSureOfShortWord && !speaker)) continue;
        if (w.chars.size() == u.size()) {
            w.left = w.chars[a].left;
            w.chars.erase(w.chars.begin(), w.chars.begin() + static_cast<std::ptrdiff_t>(a));
        }
        w.text = to_utf8(std::u32string_view(u).substr(a));
    }
    return words;
}

// A closing double quote after a word's last letter or mark that nothing
// before it in the reading opens: a speck of the scene just past the line's
// last letter («it.”»), which makes a short word junk to the pass choice.
std::vector<TesseractWord> unopened_quotes(std::vector<TesseractWord> words) {
    auto quote = [](char32_t c) { return c == U'"' || c == 0x201C || c == 0x201D || c == 0x201E; };
    return drop_unopened_closers(std::move(words), quote, quote, false);
}

// «1st» read with its 1 as a stroke or a small i («Ist», «lst», «|st», «ist»),
// marks after it aside: no English word is «st», so the stroke is no I
// the model ran into a word (the 1's flag stands off the s as a word gap
// would: «I st.»).
bool ordinal_of_one(std::u32string_view u) {
    while (!u.empty() && !is_letter(u.back())) u.remove_suffix(1);
    return u.size() == 3 && (is_stroke(u[0]) || u[0] == U'i') && u.substr(1) == U"st";
}

// A sentence's end and the next one's start read as one word, a bar of the
// scene or a lost space read as a dash after the mark («Elena.-Turn»), or
// other specks of the scene in the gap after a speaker's colon
// («FRANKLIN:~Go», «Man:,Ask»): a mark that ends a sentence or a clause
// between letters, stray marks after it and then a capital, is no English
// word. Nor, with nothing between, is a colon, semicolon, «!» or «?» before a
// capital («MICHAEL:Bring»), or a full stop between two words of two letters
// or more («JIMMY.Stay»). Parted there, the mark (a run of it, «...») kept
// with the first word and the rest dropped. An underscore between letters
// is the same: a line of the scene or a shadow's edge along the gap's foot
// («What_happened?»); subtitles write none between words. It is dropped.
std::vector<TesseractWord> split_at_mark_and_dash(const std::vector<TesseractWord>& words) {
    auto stray = [](char32_t c) { return !is_letter(c) && !is_digit(c) && c != U' '; };
    std::vector<TesseractWord> out;
    for (const TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        size_t at = 0, end = 0, next = 0;
        for (size_t i = 1; i + 1 < u.size() && !at; ++i) {
            if (u[i] == U'_' && is_letter(u[i - 1])) {
                size_t e = i + 1;
                while (e < u.size() && u[e] == U'_') ++e;
                if (e < u.size() && is_letter(u[e])) {
                    at = end = i;
                    next = e;
                }
                continue;
            }
            if (std::u32string_view(U".!?:;,").find(u[i]) == std::u32string_view::npos || !is_letter(u[i - 1])) continue;
            size_t e = i + 1;
            while (e < u.size() && u[e] == u[i]) ++e;
            size_t n = e;
            while (n < u.size() && stray(u[n])) ++n;
            if (n >= u.size() || !is_upper(u[n])) continue;
            // An abbreviation's stops stand after single letters («U.S.A», «Ph.D»).
            size_t before = 0;
            while (before < i && is_letter(u[i - 1 - before])) ++before;
            const bool words_apart = before >= 2 && n + 1 < u.size() && is_letter(u[n + 1]);
            if (n > e || std::u32string_view(U"!?:;").find(u[i]) != std::u32string_view::npos ||
                (u[i] == U'.' && words_apart)) {
                at = i;
                end = e;
                next = n;
            }
        }
        if (!at || u.size() != w.chars.size()) {
            out.push_back(w);
            continue;
        }
        out.push_back(piece_of(w, 0, end, to_utf8(u.substr(0, end))));
        out.push_back(piece_of(w, next, u.size(), to_utf8(u.substr(next))));
    }
    return out;
}

// A capital I the model read as one word with the next («lam» for «I am»,
// «|need» for «I need»): a leading stroke that stands about as far from the
// rest of its word as the sure words of a line stand from each other.
// Before the ending of one of I's contractions the gap is the apostrophe the
// model missed («Ill»: I'll). Bold or softened type can leave an l that far
// from its word too: a word the dictionary holds whose rest it lacks stays
// whole, and one whose rest it holds as well is parted only at the reading's
// usual word gap, since a short word's box that takes in scenery leaves a
// narrowest gap of a pixel or two («look», «Ivy:» parted at 4 and 5 where the
// line's words stood 8 apart; «lam» parted at 10–20).
std::vector<TesseractWord> split_joined_i(const std::vector<TesseractWord>& words, const DictionaryCheck& in_dictionary) {
    const std::optional<int> apart = narrowest_gap_of_reading(words);
    const std::optional<int> usual = median_gap_of_reading(words);
    std::vector<TesseractWord> out;
    for (const TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        if (u.size() < 2 || u.size() != w.chars.size() || !is_stroke(u[0]) || !is_letter(u[1])) {
            out.push_back(w);
            continue;
        }
        const int gap = w.chars[1].left - w.chars[0].right;
        // The narrowest word gap is a poor measure where the model's boxes
        // of a short word take in scenery: the gap must stand out of the
        // word's own letter gaps too («light» is no «I ight»).
        int other = 1;
        for (size_t i = 2; i < u.size(); ++i)
            if (is_letter(u[i - 1]) && is_letter(u[i])) other = std::max(other, w.chars[i].left - w.chars[i - 1].right);
        if (!apart || *apart <= 0 || gap < kIApartShare * *apart || gap < kIGapOverLetterGaps * other) {
            out.push_back(w);
            continue;
        }
        const std::u32string_view rest = std::u32string_view(u).substr(1);
        const bool known = in_dictionary && in_dictionary(w.text) && !is_i_contraction(rest);
        if (ordinal_of_one(u) || (known && (!in_dictionary(to_utf8(rest)) || !usual || gap < kIApartShare * *usual))) {
            out.push_back(w);
            continue;
        }
        if (is_i_contraction(rest)) {
            TesseractWord joined = w;
            joined.text = "I'" + to_utf8(rest);
            out.push_back(std::move(joined));
            continue;
        }
        out.push_back(piece_of(w, 0, 1, "I"));
        out.push_back(piece_of(w, 1, u.size(), to_utf8(rest)));
    }
    return out;
}

// The endings of English contractions, which stand as no word of their own.
constexpr std::u32string_view kContractionEnds[] = {U"s", U"t", U"re", U"ve", U"ll", U"d", U"m"};
bool contraction_end(std::u32string_view ending) {
    return std::find(std::begin(kContractionEnds), std::end(kContractionEnds), ending) != std::end(kContractionEnds);
}

// Words the dictionary holds joined by scenery the model read as a hyphen, a
// comma or a full stop («going-back», «to,reach», «the.plan»): the dictionary holds the compounds of
// English («well-known», «ex-wife») but not these. The scenery that crossed
// the gap leaves specks over the letters beside it too («reach-thé», and the
// dictionary holds «thé»): a part is taken without its accents when the
// dictionary holds it so. Pushes the words (a hyphen or full stop dropped, a
// comma kept after its word) and says whether it parted `w`.
bool split_at_joins(const TesseractWord& w, const std::u32string& u, const DictionaryCheck& in_dictionary,
                      std::vector<TesseractWord>& out) {
    // Below kSureOfJoinedWords a comma between letters is as often Tesseract's
    // reading of a plain word gap («his,name.» for «his name.»): only a hyphen
    // or a full stop, which is dropped, is parted on its letters' confidence alone.
    const bool sure = w.confidence >= kSureOfJoinedWords;
    if (!sure && w.least_letter_confidence < kSureOfJoinedLetters) return false;
    std::vector<std::pair<size_t, size_t>> pieces;  // character ranges
    std::vector<size_t> stops;                      // pieces that a full stop ends
    std::vector<size_t> strict;                     // pieces that a colon or an apostrophe ends
    size_t from = 0;
    for (size_t i = 1; i + 1 < u.size(); ++i) {
        // No sentence goes on in small letters after its full stop, nor does
        // English write a colon or semicolon without a space after it: such a
        // mark is a speck of the scene in the word gap («the.plan», «need:a»).
        const bool stop = (u[i] == U'.' || u[i] == U':' || u[i] == U';') && is_lower(u[i + 1]);
        // An apostrophe between two words that ends no contraction is one
        // too («convoy'leaves»); after an s it is the plural's possessive
        // and stays with its word («guards'get»). The model reads such a speck
        // as an opening quote as often («of‘them»), which the mapping makes an
        // apostrophe only later.
        size_t end = i + 1;
        while (end < u.size() && is_letter(u[end])) ++end;
        const bool apostrophe = (u[i] == U'\'' || u[i] == 0x2018 || u[i] == 0x2019) &&
                                !contraction_end(to_u32(to_lower(to_utf8(std::u32string_view(u).substr(i + 1, end - i - 1)))));
        if ((u[i] != U'-' && u[i] != U',' && !stop && !apostrophe) || !is_letter(u[i - 1]) || !is_letter(u[i + 1]))
            continue;
        if (u[i] == U',' && !sure) return false;
        if (stop) stops.push_back(pieces.size());
        if (apostrophe || (stop && u[i] != U'.')) strict.push_back(pieces.size());
        const bool kept = u[i] == U',' || (apostrophe && (u[i - 1] == U's' || u[i - 1] == U'S'));
        pieces.emplace_back(from, kept ? i + 1 : i);
        from = i + 1;
    }
    if (pieces.empty()) return false;
    pieces.emplace_back(from, u.size());
    // Abbreviations put stops between single letters («a.m», «e.g»): the
    // parts of a stop are words of two letters or more, or «a», «A» or «I».
    auto word_sized = [&](const std::pair<size_t, size_t>& r) {
        const auto [a, b] = letters_of(std::u32string_view(u).substr(r.first, r.second - r.first));
        return b - a >= 2 || (b - a == 1 && std::u32string_view(U"aAI").find(u[r.first + a]) != std::u32string_view::npos);
    };
    for (size_t p : stops)
        if (!word_sized(pieces[p]) || !word_sized(pieces[p + 1])) return false;
    // The dictionary holds nearly every pair of letters: beside a colon or an
    // apostrophe, which the scene also makes of an i's dot («wa'ting»), a
    // part of two letters is one English writes.
    auto english_sized = [&](const std::pair<size_t, size_t>& r) {
        const auto [a, b] = letters_of(std::u32string_view(u).substr(r.first, r.second - r.first));
        return b - a != 2 || two_letter_word(to_lower(to_utf8(std::u32string_view(u).substr(r.first + a, 2))));
    };
    for (size_t p : strict)
        if (!word_sized(pieces[p]) || !word_sized(pieces[p + 1]) || !english_sized(pieces[p]) ||
            !english_sized(pieces[p + 1]))
            return false;
    // The part as the dictionary holds it, if it does. The dictionary takes
    // marks after a word, not quotes before it.
    auto known = [&](const std::pair<size_t, size_t>& r) -> std::optional<std::string> {
        size_t a = r.first;
        while (a < r.second && !is_letter(u[a]) && !is_digit(u[a])) ++a;
        if (a == r.second) return std::nullopt;
        const std::string before = to_utf8(std::u32string_view(u).substr(r.first, a - r.first));
        const std::string part = to_utf8(std::u32string_view(u).substr(a, r.second - a));
        const std::string plain = fold_latin_accents(part);
        if (plain != part && in_dictionary(plain)) return before + plain;
        if (in_dictionary(part)) return before + part;
        // The plural's possessive, its apostrophe kept: the word is what the dictionary holds.
        if (part.size() > 1 && part.back() == '\'' && in_dictionary(part.substr(0, part.size() - 1))) return before + part;
        return std::nullopt;
    };
    std::vector<std::string> texts;
    for (const auto& r : pieces) {
        auto t = known(r);
        if (!t) return false;
        texts.push_back(std::move(*t));
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        out.push_back(piece_of(w, pieces[i].first, pieces[i].second, std::move(texts[i])));
    return true;
}

// «a», «A» or «I», marks before and after it aside.
bool one_letter_word(std::string_view text) {
    const std::u32string u = to_u32(text);
    size_t a = 0, b = u.size();
    while (a < b && !is_word_char(u[a])) ++a;
    while (b > a && !is_word_char(u[b - 1])) --b;
    return b - a == 1 && (u[a] == U'a' || u[a] == U'A' || u[a] == U'I');
}

// Words of at least this many letters stand after an A run into them.
constexpr size_t kLeastWordAfterRunIn = 3;

// A capital A run into a word of small letters with no gap at all: the A's
// feet reach under the next letter, so the model's boxes of the two overlap
// and no gap is there to part them by («Abig», «Afriend»). It is when the
// dictionary lacks the whole and holds the rest. The dictionary holds names as
// well («Adam», «Amir», «Alex»), which are left alone so. The small a and the
// I have upright strokes and keep their gap, which the rules above go by; but
// small bold type set tight leaves the I none, and the model's box of the I
// then reaches into the next letter's («Ican»): such an I is run in too. So is
// the bar the model reads for the I, at any gap, since no word starts with a
// bar («|need», whose n's box took in the bar's); unless the word is one with
// an l there («|ate»: «late» or «I ate»).
bool leading_capital_run_in(const TesseractWord& w, const std::u32string& u, const DictionaryCheck& in_dictionary) {
    if (u.size() < 1 + kLeastWordAfterRunIn) return false;
    const bool touching = u.size() == w.chars.size() && w.chars[0].right > w.chars[1].left;
    const bool bar = u[0] == U'|' && !in_dictionary("l" + to_utf8(std::u32string_view(u).substr(1)));
    if (u[0] != U'A' && !bar && (u[0] != U'I' || !touching)) return false;
    const auto [a, b] = letters_of(std::u32string_view(u).substr(1));
    if (a != 0 || b < kLeastWordAfterRunIn ||
        !std::all_of(u.begin() + 1, u.begin() + 1 + static_cast<std::ptrdiff_t>(b), [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return false;
    return in_dictionary(to_utf8(std::u32string_view(u).substr(1)));
}

// Parts of a run of words as English writes them: «a», «A» or «I» alone, a
// word of two letters English writes, or a longer word the dictionary holds
// (it holds nearly every pair of letters).
bool english_part(std::u32string_view part, const DictionaryCheck& in_dictionary) {
    const auto [a, b] = letters_of(part);
    if (a != 0 || b == 0) return false;
    const std::string text = to_utf8(part);
    if (b == 1) return one_letter_word(text);
    if (b == 2) return two_letter_word(to_lower(to_utf8(part.substr(0, 2))));
    return in_dictionary(text);
}

// At most this many words are looked for in one the model read.
constexpr size_t kMostRunWords = 4;

// Three words or more read as one («Itisin» for «It is in», narrow type set
// tight): a word the dictionary lacks whose widest gaps between letters stand
// as far apart as a split-off I, are each twice every other gap of the word,
// and part it into words English writes.
bool split_into_words(const TesseractWord& w, const std::u32string& u, std::optional<int> apart,
                      const DictionaryCheck& in_dictionary, std::vector<TesseractWord>& out) {
    if (!apart || *apart <= 0 || u.size() < 5) return false;
    std::vector<int> gap(u.size(), 0);  // before each character
    std::vector<size_t> between;        // characters after a gap between two letters, widest gap first
    for (size_t i = 1; i < u.size(); ++i) {
        gap[i] = w.chars[i].left - w.chars[i - 1].right;
        if (is_letter(u[i - 1]) && is_letter(u[i])) between.push_back(i);
    }
    std::stable_sort(between.begin(), between.end(), [&](size_t a, size_t b) { return gap[a] > gap[b]; });
    for (size_t k = 2; k < kMostRunWords && k <= between.size(); ++k) {
        const int least = gap[between[k - 1]];
        if (least < kIApartShare * *apart) return false;
        std::vector<size_t> cuts(between.begin(), between.begin() + static_cast<std::ptrdiff_t>(k));
        int other = 1;
        for (size_t i = 1; i < u.size(); ++i)
            if (std::find(cuts.begin(), cuts.end(), i) == cuts.end()) other = std::max(other, gap[i]);
        if (least < kWordGapOverLetterGaps * other) continue;
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(u.size());
        size_t from = 0;
        bool english = true;
        for (size_t c : cuts) {
            english = english && english_part(std::u32string_view(u).substr(from, c - from), in_dictionary);
            from = c;
        }
        if (!english) continue;
        from = 0;
        for (size_t c : cuts) {
            out.push_back(piece_of(w, from, c, to_utf8(u.substr(from, c - from))));
            from = c;
        }
        return true;
    }
    return false;
}

// A word run into the «the» after it, parted before the «the» («ifthe»):
// `first`, what stands before it, a word English writes of two letters or
// more. The words that end so («breathe», «clothe») stand no word gap apart
// inside, which the split asks for.
bool run_into_the(const std::string& first, const std::string& rest, const DictionaryCheck& in_dictionary) {
    const std::u32string f = to_u32(first), r = to_u32(rest);
    const auto [a, b] = letters_of(r);
    return a == 0 && std::u32string_view(r).substr(0, b) == U"the" && f.size() >= 2 && english_part(f, in_dictionary);
}

// A word of two letters English writes run into an «a» after it with no gap
// at all («ina» for «in a», marks after it aside): the model's box of the a
// reaches into the letter's before it (the i's and the n's boxes of «ina»
// overlapped the a's), so the gap the runs above are parted at is not there,
// and English writes none of them as one word but «aha» and «yea». With a
// gap, however narrow, the gap decides.
bool short_word_into_a(const TesseractWord& w, const std::u32string& u) {
    const auto [a, b] = letters_of(u);
    if (a != 0 || b != 3 || u[2] != U'a' || w.chars.size() != u.size() || w.chars[2].left >= w.chars[1].right ||
        !std::all_of(u.begin(), u.begin() + 3, [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return false;
    const std::string core = to_utf8(std::u32string_view(u).substr(0, 3));
    return core != "aha" && core != "yea" && two_letter_word(std::string_view(core).substr(0, 2));
}

// A word of two letters English writes run into «the» after it («atthe»,
// «Inthe»): English writes no word of five letters so (those that end in
// «the» start otherwise: «bathe», «lithe»), so it is parted whatever the gap,
// which the model's boxes may not show.
bool short_word_into_the(const std::u32string& u) {
    const auto [a, b] = letters_of(u);
    if (a != 0 || b != 5 || std::u32string_view(u).substr(2, 3) != U"the" || !is_lower(u[1])) return false;
    return two_letter_word(to_lower(to_utf8(std::u32string_view(u).substr(0, 2))));
}

bool split_by_dictionary(const std::vector<TesseractWord>& words, size_t i, const std::u32string& u,
                         const DictionaryCheck& in_dictionary, std::vector<TesseractWord>& out);


// Two words the model read as one, missing the space between them («agun» for
// «a gun»): a word its dictionary lacks whose widest gap between two letters
// stands as far apart as a capital I split off, is twice every other gap of
// the word, and parts it into two words the dictionary holds.
std::vector<TesseractWord> split_joined_words(const std::vector<TesseractWord>& words,
                                              const DictionaryCheck& in_dictionary) {
    std::vector<TesseractWord> out;
    for (const TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        if (u.size() < 2 || u.size() != w.chars.size()) {
            out.push_back(w);
            continue;
        }
        // The dictionary was drawn from web text and holds such runs of a
        // word and a one-letter word («hima», «mea», «Iwill»), of two words
        // of two letters («itis») and of a word and «the» («ifthe», «onthe»):
        // a word it holds is parted only so.
        const bool known = in_dictionary(w.text);
        if (!known && split_at_joins(w, u, in_dictionary, out)) continue;
        if (short_word_into_a(w, u) || short_word_into_the(u)) {
            out.push_back(piece_of(w, 0, 2, to_utf8(u.substr(0, 2))));
            out.push_back(piece_of(w, 2, u.size(), to_utf8(u.substr(2))));
            // Unsure where the model lost the space («tothe» at 30 %, its t
            // the least sure letter), each part leans on a sure word beside it
            // as the dictionary's partings do.
            const float least = std::min(w.chars[1].confidence, w.chars[2].confidence);
            if (!sure_word(w) && least > 0 && least < kSureOfJoinedLetters && least <= letters_least(w, u) &&
                beside_sure_word(words, static_cast<size_t>(&w - words.data()))) {
                as_sure_as_its_letters(out[out.size() - 2]);
                as_sure_as_its_letters(out.back());
            }
            continue;
        }
        size_t at = 0;  // the widest gap between letters lies before character `at`
        int widest = 0, other = 0;
        for (size_t i = 1; i < u.size(); ++i) {
            const int gap = w.chars[i].left - w.chars[i - 1].right;
            if (is_letter(u[i - 1]) && is_letter(u[i]) && (at == 0 || gap > widest)) {
                if (at != 0) other = std::max(other, widest);
                at = i;
                widest = gap;
            } else {
                other = std::max(other, gap);
            }
        }
        // The narrowest gap is a poor measure where the model's box of a word
        // takes in scenery («and |» 4 apart on a line of gaps of 18): a word
        // the dictionary holds is parted only at a gap as wide as the usual
        // one. Both are measured over every line of the reading: a line of
        // two words has one gap («ora rock?», whose gap took in the «?»).
        const auto apart = known ? median_gap_of_reading(words) : narrowest_gap_of_reading(words);
        const std::string first = to_utf8(std::u32string_view(u).substr(0, at)),
                          rest = to_utf8(std::u32string_view(u).substr(at));
        if (known && !one_letter_word(first) && !one_letter_word(rest) && !reads_as_two_short_words(w.text) &&
            !run_into_the(first, rest, in_dictionary)) {
            out.push_back(w);
            continue;
        }
        if (at == 0 || !apart || *apart <= 0 || widest < kIApartShare * *apart ||
            widest < kWordGapOverLetterGaps * std::max(other, 1) || !in_dictionary(first) || !in_dictionary(rest)) {
            if (!known && split_into_words(w, u, apart, in_dictionary, out)) continue;
            if (!known && leading_capital_run_in(w, u, in_dictionary)) {
                out.push_back(piece_of(w, 0, 1, to_utf8(u.substr(0, 1))));
                out.push_back(piece_of(w, 1, u.size(), to_utf8(u.substr(1))));
            } else if (known || !split_by_dictionary(words, static_cast<size_t>(&w - words.data()), u, in_dictionary, out)) {
                out.push_back(w);
            }
            continue;
        }
        out.push_back(piece_of(w, 0, at, first));
        out.push_back(piece_of(w, at, u.size(), rest));
    }
    return out;
}


// A word and the ending of its contraction read as two, the apostrophe lost
// with the scenery or read as a space («Let s», «they re»): one word, when
// the ending stands closer to it than a letter is high and the dictionary
// holds the contraction. The ending may come in capitals whatever the word
// («We LL»: the model reads the two l of «'ll» beside the lost mark as L);
// it takes the word's case.
std::vector<TesseractWord> join_lost_apostrophe(std::vector<TesseractWord> words, const DictionaryCheck& in_dictionary) {
    std::vector<TesseractWord> out;
    for (TesseractWord& w : words) {
        if (!out.empty()) {
            TesseractWord& prev = out.back();
            const std::u32string p = to_u32(trim(prev.text)), u = to_u32(trim(w.text));
            size_t end = u.size();
            while (end > 0 && !is_letter(u[end - 1])) --end;
            const bool capitals = !p.empty() && std::none_of(p.begin(), p.end(), is_lower);
            const std::string ending = capitals ? to_upper(to_utf8(std::u32string_view(u).substr(0, end)))
                                                : to_lower(to_utf8(std::u32string_view(u).substr(0, end)));
            const bool ending_of_contraction = contraction_end(to_u32(to_lower(ending)));
            const bool close = prev.line == w.line && w.left - prev.right <= w.bottom - w.top;
            if (ending_of_contraction && close && !p.empty() && is_letter(p.back())) {
                const std::string joined = trim(prev.text) + "'" + ending + to_utf8(std::u32string_view(u).substr(end));
                if (in_dictionary(joined)) {
                    join_into(prev, w, joined);
                    prev.chars.clear();  // the apostrophe's place is not known
                    continue;
                }
            }
        }
        out.push_back(std::move(w));
    }
    return out;
}

// A T at a word's start narrower than a T can be (kNarrowT) is a serifed I
// the model took for one: alone it is the word «I»; in a word the dictionary
// lacks, the word the I makes («Tf»: «If»), the I's contraction («T'm») or
// the I before the word the rest is («Thate»: «I hate»). A word the
// dictionary holds is left as read: a real T's box stands within a pixel or
// two of the bound («This» at 0.54). So is a T standing as far from the rest
// of its word as a split-off I stands from its word (the slanted I of italic
// type is no narrower than a T: «Towe» for «I owe», its gap three times its
// letters'). And before the ending of one of I's contractions («T'll»,
// «T'm») a T is the I at any width: English writes no such word, and the
// slanted I stood 0.58–0.71 of its height wide; so are the bracket and the
// exclamation mark the model reads for a ragged or broken I there («{'m»).
std::vector<TesseractWord> narrow_t_as_i(const std::vector<TesseractWord>& words, const DictionaryCheck& in_dictionary) {
    const std::optional<int> apart = narrowest_gap_of_reading(words);
    std::vector<TesseractWord> out;
    for (const TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        size_t end = u.size();
        while (end > 1 && !is_letter(u[end - 1])) --end;
        const std::u32string rest = u.substr(1, end - 1), after = u.substr(1);
        const bool contraction = !u.empty() && std::u32string_view(U"T{[!").find(u[0]) != std::u32string_view::npos &&
                                 rest.size() > 1 && (rest[0] == U'\'' || rest[0] == 0x2019) &&
                                 is_i_contraction(std::u32string_view(rest).substr(1));
        // Its box clear of the next one's (a pixel of the rounding of the
        // squeezed picture's boxes aside): one the model cut out of a real T
        // joined to its neighbour («The», «Turn») overlaps it.
        const bool boxes = !u.empty() && u[0] == U'T' && u.size() == w.chars.size() && w.chars[0].bottom > w.chars[0].top;
        const bool narrow = boxes &&
                            w.chars[0].right - w.chars[0].left < kNarrowT * (w.chars[0].bottom - w.chars[0].top) &&
                            (u.size() == 1 || w.chars[1].left >= w.chars[0].right - 1);
        bool set_apart = false;
        if (boxes && u.size() > 2 && is_lower(u[1]) && apart && *apart > 0) {
            const int gap = w.chars[1].left - w.chars[0].right;
            int other = 1;
            for (size_t i = 2; i < end; ++i) other = std::max(other, w.chars[i].left - w.chars[i - 1].right);
            set_apart = gap >= kIApartShare * *apart && gap >= kIGapOverLetterGaps * other;
        }
        if (!narrow && !set_apart && !contraction) {
            out.push_back(w);
            continue;
        }
        TesseractWord as_i = w;
        if (u.size() == 1) {
            as_i.text = "I";
        } else if (contraction) {
            as_i.text = "I'" + to_utf8(std::u32string_view(after).substr(1));
        } else if (in_dictionary(to_utf8(u.substr(0, end))) || rest.empty()) {
            out.push_back(w);
            continue;
        } else if (is_lower(u[1]) && in_dictionary("I" + to_utf8(rest))) {
            as_i.text = "I" + to_utf8(after);
        } else if (is_lower(u[1]) && in_dictionary(to_utf8(rest))) {
            out.push_back(piece_of(w, 0, 1, "I"));
            out.push_back(piece_of(w, 1, u.size(), to_utf8(after)));
            continue;
        } else {
            out.push_back(w);
            continue;
        }
        out.push_back(std::move(as_i));
    }
    return out;
}

// A stroke the model read twice, as two letters whose boxes lie on each
// other («Tihis» for «This», the i's box three quarters inside the T's): in a
// word the dictionary lacks, a letter whose box lies over the one before it
// for most of its width is no letter of its own when the word without it is
// one the dictionary holds. Kerned pairs lie on each other too («vy» of
// «Ivy»), and the dictionary holds nearly every pair of letters («lv»): a
// word left with two is held against English's own.
std::vector<TesseractWord> drop_doubled_letters(std::vector<TesseractWord> words, const DictionaryCheck& in_dictionary) {
    for (TesseractWord& w : words) {
        std::u32string u = to_u32(w.text);
        if (u.size() < 3 || u.size() != w.chars.size() || in_dictionary(w.text)) continue;
        std::optional<size_t> found;
        for (size_t i = 1; i < u.size(); ++i) {
            const TesseractWord::Span &a = w.chars[i - 1], &b = w.chars[i];
            const int over = std::min(a.right, b.right) - std::max(a.left, b.left);
            if (!is_letter(u[i - 1]) || !is_letter(u[i]) || over * 10 < (b.right - b.left) * 7) continue;
            std::u32string without = u;
            without.erase(i, 1);
            const auto [from, to] = letters_of(without);
            if (!(to - from == 2 ? two_letter_word(to_lower(to_utf8(std::u32string_view(without).substr(from, 2))))
                                 : in_dictionary(to_utf8(without))))
                continue;
            if (found) {
                found.reset();
                break;
            }
            found = i;
        }
        if (!found) continue;
        u.erase(*found, 1);
        w.text = to_utf8(u);
        w.chars.erase(w.chars.begin() + static_cast<std::ptrdiff_t>(*found));
    }
    return words;
}

bool all_digits(std::u32string_view t) { return !t.empty() && std::all_of(t.begin(), t.end(), is_digit); }

// Digits a word gap apart that the model read as one number («5820» for
// «5 8 2 0», a code read out): parted between every two of them that stand as
// far apart as the line's words do and farther, centre to centre, than a
// number's digits ever stand (kSpacedDigitsPitch).
std::vector<TesseractWord> split_spaced_digits(const std::vector<TesseractWord>& words) {
    std::vector<TesseractWord> out;
    for (const TesseractWord& w : words) {
        const std::u32string u = to_u32(w.text);
        const auto apart = narrowest_word_gap(words, w.line);
        if (u.size() < 2 || u.size() != w.chars.size() || !apart || *apart <= 0) {
            out.push_back(w);
            continue;
        }
        size_t from = 0;
        for (size_t i = 1; i < u.size(); ++i) {
            if (!is_digit(u[i - 1]) || !is_digit(u[i])) continue;
            const TesseractWord::Span &a = w.chars[i - 1], &b = w.chars[i];
            const int height = std::max(a.bottom - a.top, b.bottom - b.top);
            const double pitch = (b.left + b.right - a.left - a.right) / 2.0;
            if (height <= 0 || b.left - a.right < kIApartShare * *apart || pitch < kSpacedDigitsPitch * height) continue;
            out.push_back(piece_of(w, from, i, to_utf8(u.substr(from, i - from))));
            from = i;
        }
        if (from == 0) out.push_back(w);
        else out.push_back(piece_of(w, from, u.size(), to_utf8(u.substr(from))));
    }
    return out;
}

bool currency_sign(char32_t c) { return c == U'$' || c == 0x20AC || c == 0xA3; }

// «$1» or «12»: one to three digits, a currency sign before them.
bool leading_group(std::u32string_view t) {
    if (!t.empty() && currency_sign(t[0])) t.remove_prefix(1);
    return t.size() <= 3 && all_digits(t);
}

// «500» or «500.»: one group of three digits, a mark after them.
bool one_group(std::u32string_view t) {
    while (!t.empty() && !is_digit(t.back())) t.remove_suffix(1);
    return t.size() == 3 && all_digits(t);
}

// «200,000» or «500,000.»: groups of three digits parted by commas, a mark after them.
bool comma_groups(std::u32string_view t) {
    while (!t.empty() && !is_digit(t.back())) t.remove_suffix(1);
    if (t.size() < 7 || (t.size() + 1) % 4 != 0) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if ((i % 4 == 3) != (t[i] == U',') || (i % 4 != 3 && !is_digit(t[i]))) return false;
    return true;
}

// A number whose first group comma the model read as a space («$1 200,000»):
// a space never parts the groups of a number grouped by commas. Nor does it
// part an amount of money from a group of three digits after it («$1 500»,
// whose small comma the ink lost): English writes no two sums side by side.
std::vector<TesseractWord> join_lost_group_comma(std::vector<TesseractWord> words) {
    std::vector<TesseractWord> out;
    for (TesseractWord& w : words) {
        if (!out.empty()) {
            TesseractWord& prev = out.back();
            const bool close = prev.line == w.line && w.left - prev.right <= w.bottom - w.top;
            const std::u32string p = to_u32(trim(prev.text)), t = to_u32(trim(w.text));
            const bool money = !p.empty() && currency_sign(p[0]) && one_group(t);
            if (close && leading_group(p) && (comma_groups(t) || money)) {
                join_into(prev, w, trim(prev.text) + "," + trim(w.text));
                if (prev.chars.empty() || w.chars.empty()) prev.chars.clear();
                else prev.chars.insert(prev.chars.end(), w.chars.begin(), w.chars.end());
                continue;
            }
        }
        out.push_back(std::move(w));
    }
    return out;
}

// «4» before «30» or «30.»: an hour and its minutes, a mark after them.
bool hour(std::u32string_view t) {
    return all_digits(t) && t.size() <= 2 && (t.size() == 1 || t[0] <= U'2');
}
bool minutes(std::u32string_view t) {
    while (!t.empty() && !is_digit(t.back()) && !is_letter(t.back())) t.remove_suffix(1);
    return t.size() == 2 && all_digits(t) && t[0] <= U'5';
}

// A time whose colon the model lost («6 45» for «6:45», its two small dots
// gone with the ink or read as a space): English writes no count of one or two
// digits before a number of two. A code read out is digits a word gap apart
// («7 4 19», two of them run together): no number stands beside the two.
std::vector<TesseractWord> join_lost_time_colon(const std::vector<TesseractWord>& words) {
    auto number = [&](size_t i) {
        const std::u32string t = to_u32(trim(words[i].text));
        const auto [a, b] = letters_of(t);
        return b > a && all_digits(std::u32string_view(t).substr(a, b - a));
    };
    std::vector<TesseractWord> out;
    bool joined = false;  // the word before was taken into a time already
    for (size_t i = 0; i < words.size(); ++i) {
        const TesseractWord& w = words[i];
        if (i > 0 && !joined) {
            const TesseractWord& h = words[i - 1];
            const bool close = h.line == w.line && w.left - h.right <= w.bottom - w.top;
            const bool number_before = i >= 2 && words[i - 2].line == h.line && number(i - 2);
            const bool number_after = i + 1 < words.size() && words[i + 1].line == w.line && number(i + 1);
            if (close && hour(to_u32(trim(h.text))) && minutes(to_u32(trim(w.text))) && !number_before &&
                !number_after) {
                TesseractWord& prev = out.back();
                join_into(prev, w, trim(h.text) + ":" + trim(w.text));
                prev.chars.clear();  // the colon's place is not known
                joined = true;
                continue;
            }
        }
        joined = false;
        out.push_back(w);
    }
    return out;
}

// A word the dictionary lacks that it holds without its accents and with its
// letters after the first in lower case: specks of scenery over a letter read
// as an accent («Aré»), a capital read for its small letter («haVe»).
std::string dictionary_form(const std::string& text, const DictionaryCheck& in_dictionary) {
    const std::u32string u = to_u32(text);
    // An «@» between letters is an «a» that specks of the scene closed round («st@irs»).
    std::u32string at_as_a = u;
    for (size_t i = 1; i + 1 < at_as_a.size(); ++i)
        if (at_as_a[i] == U'@' && is_letter(at_as_a[i - 1]) && is_letter(at_as_a[i + 1])) at_as_a[i] = U'a';
    if (at_as_a != u && !in_dictionary(text) && in_dictionary(to_utf8(at_as_a))) return to_utf8(at_as_a);
    const bool accents = std::any_of(u.begin(), u.end(), [](char32_t c) { return c >= 0x80 && is_letter(c); });
    const auto lower = std::find_if(u.begin(), u.end(), is_lower);
    const bool mixed = lower != u.end() && std::any_of(lower, u.end(), is_upper);
    if ((!accents && !mixed) || in_dictionary(text)) return text;
    std::string candidate = fold_latin_accents(text);
    if (mixed) {
        const std::u32string c = to_u32(candidate);
        const size_t first = static_cast<size_t>(std::find_if(c.begin(), c.end(), is_letter) - c.begin());
        candidate = to_utf8(std::u32string_view(c).substr(0, first + 1)) +
                    to_lower(to_utf8(std::u32string_view(c).substr(first + 1)));
    }
    return candidate != text && in_dictionary(candidate) ? candidate : text;
}

// An «@» at a word's start before small letters: the a the specks of the
// scene closed round, or the ring of a capital O («@ld» for «Old»). The O
// stands as tall as the word's tallest letter, the a no taller than its
// small ones; where the model gave no places, the one the dictionary holds,
// if only one.
std::string at_sign_at_start(const TesseractWord& w, const std::string& text, const DictionaryCheck& in_dictionary) {
    const std::u32string u = to_u32(text);
    if (u.size() < 3 || u[0] != U'@' || !is_lower(u[1]) || in_dictionary(text)) return text;
    const std::string rest = to_utf8(std::u32string_view(u).substr(1));
    bool a = in_dictionary("a" + rest), o = in_dictionary("O" + rest);
    if (a && o && u.size() == w.chars.size() && w.chars[0].bottom > w.chars[0].top) {
        int tallest = 0;
        for (size_t i = 1; i < u.size(); ++i) tallest = std::max(tallest, w.chars[i].bottom - w.chars[i].top);
        const int h = w.chars[0].bottom - w.chars[0].top;
        o = h * 10 >= tallest * 9;
        a = !o;
    }
    return a == o ? text : (a ? "a" : "O") + rest;
}

// A contraction of «will» whose two l the model read as one («I'l»): no
// English word ends so.
std::string lost_l(const std::string& text, const DictionaryCheck& in_dictionary) {
    const std::u32string u = to_u32(text);
    size_t end = u.size();
    while (end > 0 && !is_letter(u[end - 1])) --end;
    if (end < 3 || u[end - 1] != U'l' || u[end - 2] != U'\'' || !is_letter(u[end - 3])) return text;
    const std::string candidate = to_utf8(std::u32string_view(u).substr(0, end)) + "l" + to_utf8(std::u32string_view(u).substr(end));
    return in_dictionary(candidate) ? candidate : text;
}

// A word read with an l before a consonant («lvy», «lgor:»): no English word
// starts so but a few with «ll» or «ly», and the sans-serif capital I is the
// l's bare stroke. The I makes it a word the dictionary holds, or a speaker's
// name before its colon.
std::string initial_l_as_capital_i(const std::string& text, const DictionaryCheck& in_dictionary) {
    std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    auto small = [](char32_t c) { return c >= U'a' && c <= U'z'; };
    if (b - a < 3 || u[a] != U'l' || !small(u[a + 1]) || std::u32string_view(U"aeiouly").find(u[a + 1]) != std::u32string_view::npos ||
        !std::all_of(u.begin() + a + 1, u.begin() + b, small))
        return text;
    const std::string l_form = to_utf8(std::u32string_view(u).substr(a, b - a));
    if (in_dictionary(l_form)) return text;
    const bool name = b < u.size() && u[b] == U':';
    if (!name && !in_dictionary("i" + l_form.substr(1))) return text;
    u[a] = U'I';
    return to_utf8(u);
}

// A letter read three times where the word has it twice («alll», «stilll»:
// a stroke of the scene beside the last): a word of small letters the
// dictionary lacks, with exactly three of a letter in a row, that it holds
// with two. Chat draws words out further («noooo», «yesss»), and those
// the dictionary lacks with one letter fewer as well.
std::string tripled_letter(const std::string& text, const DictionaryCheck& in_dictionary) {
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    if (b - a < 3 || !std::all_of(u.begin() + a, u.begin() + b, [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return text;
    for (size_t i = a; i + 2 < b; ++i) {
        if (u[i] != u[i + 1] || u[i] != u[i + 2] || (i + 3 < b && u[i + 3] == u[i]) || (i > a && u[i - 1] == u[i]))
            continue;
        const std::string core = to_utf8(std::u32string_view(u).substr(a, b - a));
        std::u32string two = u;
        two.erase(i, 1);
        const auto [c, d] = letters_of(two);
        if (in_dictionary(core) || !in_dictionary(to_utf8(std::u32string_view(two).substr(c, d - c)))) return text;
        return to_utf8(two);
    }
    return text;
}

// An i whose stem the scenery cut, read as an apostrophe by its dot
// («r'sky»): a word the dictionary lacks with an apostrophe between two
// letters that ends no contraction, which it holds with an i there.
std::string dotted_i(const std::string& text, const DictionaryCheck& in_dictionary) {
    std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    std::optional<size_t> at;
    for (size_t i = a + 1; i + 1 < b; ++i) {
        if (u[i] != U'\'') continue;
        if (at || !is_letter(u[i - 1]) || !is_letter(u[i + 1])) return text;
        at = i;
    }
    if (!at) return text;
    const std::u32string_view ending = std::u32string_view(u).substr(*at + 1, b - *at - 1);
    if (contraction_end(ending) || in_dictionary(text))
        return text;
    u[*at] = U'i';
    const std::string candidate = to_utf8(u);
    return in_dictionary(candidate) ? candidate : text;
}

// Unknown words shorter than this are left alone: the short forms players
// type in chat («plz», «thx», «ppl») are missing from the dictionary as well.
constexpr size_t kLeastUnknownWordLetters = 4;

// A letter the model gave this share of its outputs along its stretch of the
// line or more is sure: the characters it weighed beside it are not taken.
constexpr float kSureLetterShare = 0.9f;

// Games name their things by joining two words («medkit», «keycard»,
// «safehouse»), which the dictionary lacks. Such a word read this sure, both
// its parts words the dictionary holds of this many letters or more, is kept:
// the words read so were read right at 89–93 %.
constexpr float kSureOfCompound = 85;
constexpr size_t kLeastCompoundPart = 3;

// Whether the dictionary holds a word one letter away from `word` (a letter
// dropped, added or changed).
bool next_to_dictionary_word(const std::string& word, const DictionaryCheck& in_dictionary) {
    for (size_t i = 0; i <= word.size(); ++i) {
        if (i < word.size() && in_dictionary(word.substr(0, i) + word.substr(i + 1))) return true;
        for (char c = 'a'; c <= 'z'; ++c) {
            if (in_dictionary(word.substr(0, i) + c + word.substr(i))) return true;
            if (i < word.size() && c != word[i] && in_dictionary(word.substr(0, i) + c + word.substr(i + 1))) return true;
        }
    }
    return false;
}

// Two words the dictionary holds, each of kLeastCompoundPart letters or more,
// run together as a game's compound is, and no misreading of a word the
// dictionary holds: the model's misreadings of this sureness were a letter
// added, dropped or changed («spotited», «gattery») as often as compounds of
// the dictionary's short words, which holds nearly every run of three letters.
bool compound_word(const std::string& word, const DictionaryCheck& in_dictionary) {
    bool parts = false;
    for (size_t at = kLeastCompoundPart; at + kLeastCompoundPart <= word.size() && !parts; ++at)
        parts = in_dictionary(word.substr(0, at)) && in_dictionary(word.substr(at));
    return parts && !next_to_dictionary_word(word, in_dictionary);
}

// English's regular endings: the model's dictionary lacks some forms of
// words it holds («creaks», «creaked», «sentries», where it holds «creak»
// and «sentry»). A word read as sure as a compound whose stem the dictionary
// holds, of this many letters or more, is that word's form (a speck read as
// an s after a short word, «thes», is no form of «the»).
constexpr size_t kLeastStemLetters = 4;
bool regular_form(const std::string& word, const DictionaryCheck& in_dictionary) {
    struct Ending {
        std::string_view added, stem_end;
    };
    static constexpr Ending kEndings[] = {{"s", ""},    {"es", ""},   {"ed", ""}, {"d", ""},
                                          {"ing", ""},  {"ies", "y"}, {"ied", "y"}};
    for (const Ending& e : kEndings) {
        if (word.size() < e.added.size() + kLeastStemLetters || !word.ends_with(e.added)) continue;
        const std::string stem = word.substr(0, word.size() - e.added.size()) + std::string(e.stem_end);
        if (stem.size() >= kLeastStemLetters && in_dictionary(stem)) return true;
    }
    return false;
}

// A word of small letters (marks before and after it aside) the dictionary
// lacks: the dictionary holds slang and game words too («gonna», «respawn»),
// so this is a word the model misread, often one whose letter the ink lost
// («aiting») or two run together over scenery («killethe»). Names come
// capitalised, and a letter three times in a row is a word drawn out as chat
// writes it («noooo», «yesss»), which no misreading was; a sure compound is
// a game's word, and a sure regular form a word's.
bool unknown_small_word(const std::string& text, float confidence, const DictionaryCheck& in_dictionary) {
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    if (b - a < kLeastUnknownWordLetters) return false;
    for (size_t i = a; i < b; ++i) {
        if (u[i] < U'a' || u[i] > U'z') return false;
        if (i >= a + 2 && u[i] == u[i - 1] && u[i] == u[i - 2]) return false;
    }
    const std::string word = to_utf8(std::u32string_view(u).substr(a, b - a));
    if (in_dictionary(word)) return false;
    return confidence < kSureOfCompound || (!compound_word(word, in_dictionary) && !regular_form(word, in_dictionary));
}

// A word of small letters, or capitalised, the dictionary lacks, one of whose
// letters the model was unsure of: where one of the other characters it
// weighed there (kLeastWeighedShare or more) makes a word the dictionary
// holds, and only one such word, the model misread that letter («snape» with
// h at 7 % beside its n at 49 %, «We'te» with r at 9 %, «funters» with h at
// 15 %). The letter it takes is no sure one: the word may then stand as a
// known word beside a sure one, not as one read sure throughout. Inside a
// word (and in a word of small letters) the letter is small, the model's
// capital there the same letter («figher» with H at 10 %); a capitalised
// word's first letter is taken as the model weighed it («Jighthouse» with
// l at 5 %, mid-sentence). A speaker's name, a word in capitals or with
// digits, and words shorter than kLeastUnknownWordLetters (chat's short
// forms) are left alone. Gives the place of the letter mended and the
// character it takes, if any (weighed_alternatives mends the words).
std::optional<std::pair<size_t, char32_t>> weighed_alternative(const TesseractWord& w,
                                                               const DictionaryCheck& in_dictionary) {
    auto small = [](char32_t c) { return (c >= U'a' && c <= U'z') || c == U'\''; };
    auto folded = [](std::u32string t) {
        for (char32_t& c : t) c = c >= U'A' && c <= U'Z' ? c | 0x20 : c;
        return t;
    };
    const std::u32string u = to_u32(w.text);
    if (u.size() != w.chars.size()) return std::nullopt;
    const auto [a, b] = letters_of(u);
    if (b - a < kLeastUnknownWordLetters || (b < u.size() && u[b] == U':')) return std::nullopt;
    const bool lower = std::all_of(u.begin() + a, u.begin() + b, small);
    const bool capitalised = u[a] >= U'A' && u[a] <= U'Z' && std::all_of(u.begin() + a + 1, u.begin() + b, small);
    const std::u32string core = u.substr(a, b - a);
    if ((!lower && !capitalised) || in_dictionary(to_utf8(core))) return std::nullopt;
    // The candidates by their letters in small type: the same word
    // through either case of a letter is one, taken at the surer share.
    std::optional<std::pair<size_t, char32_t>> found;
    float found_share = 0;
    bool many = false;
    for (size_t i = a; i < b && !many; ++i) {
        const TesseractWord::Span& span = w.chars[i];
        if (span.share >= kSureLetterShare) continue;
        for (size_t k = 0; k < span.alternatives.size() && k < kMostWeighed; ++k) {
            const TesseractWord::Span::Alternative& alt = span.alternatives[k];
            if (alt.share < kLeastWeighedShare) break;
            char32_t c = alt.c;
            const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
            if (!letter && !(c == U'\'' && i > a && i + 1 < b)) continue;
            if (letter && (c | 0x20) == (u[i] | 0x20)) continue;  // the letter read, in the other case
            if (letter && (i > a || lower)) c |= 0x20;
            std::u32string candidate = core;
            candidate[i - a] = c;
            if (!in_dictionary(to_utf8(candidate))) continue;
            if (found) {
                std::u32string before = core;
                before[found->first - a] = found->second;
                if (folded(before) != folded(candidate)) {
                    many = true;
                    break;
                }
                if (alt.share <= found_share) continue;
            }
            found = std::pair{i, c};
            found_share = alt.share;
        }
    }
    if (!found || many) return std::nullopt;
    return found;
}

std::vector<TesseractWord> weighed_alternatives(std::vector<TesseractWord> words, const DictionaryCheck& in_dictionary) {
    for (TesseractWord& w : words) {
        const auto found = weighed_alternative(w, in_dictionary);
        if (!found) continue;
        std::u32string u = to_u32(w.text);
        const auto [a, b] = letters_of(u);
        float least_other = kSureOfEveryLetter - 1;
        for (size_t i = a; i < b; ++i)
            if (i != found->first && is_letter(u[i])) least_other = std::min(least_other, w.chars[i].confidence);
        u[found->first] = found->second;
        w.text = to_utf8(u);
        w.least_letter_confidence = least_other;
    }
    return words;
}

// Words of three letters English writes that are no content word's run: the
// dictionary holds nearly every run of three letters («ver», «rto»), so a
// part that short of a run parted by the dictionary alone is one of these.
constexpr std::string_view kThreeLetterWords[] = {
    "ago", "all", "and", "any", "are", "but", "can", "did", "few", "for", "had", "has", "her", "hey", "him",
    "his", "how", "i'd", "i'm", "its", "let", "may", "nor", "not", "now", "off", "one", "our", "out", "own",
    "per", "she", "six", "ten", "the", "too", "two", "via", "was", "who", "why", "yes", "yet", "you",
};

// At most this many words are looked for in a run parted by the dictionary alone.
constexpr size_t kMostDictionaryParts = 4;

// A part of a run parted by the dictionary alone: «a» or «I», a word of two
// letters English writes, one of three from kThreeLetterWords, or a longer
// word the dictionary holds; its first letter may be a capital only at the
// run's start (or an I's: «I'm»).
bool dictionary_part(std::u32string_view part, bool first, const DictionaryCheck& in_dictionary) {
    if (part.empty() || part.front() == U'\'' || part.back() == U'\'') return false;
    const bool i_word = part[0] == U'I' && (part.size() == 1 || part[1] == U'\'');
    for (size_t k = 0; k < part.size(); ++k)
        if (!is_letter_or_apostrophe(part[k]) ||
            (part[k] != U'\'' && !is_lower(part[k]) && (k > 0 || (!first && !i_word))))
            return false;
    const std::string text = to_utf8(part), lower = to_lower(text);
    if (part.size() == 1) return lower == "a" || part[0] == U'I';
    if (part.size() == 2) return two_letter_word(lower);
    if (part.size() == 3)
        return std::find(std::begin(kThreeLetterWords), std::end(kThreeLetterWords), lower) != std::end(kThreeLetterWords);
    return in_dictionary(text);
}

// A parting of a run: the characters of each part, a stray letter of the
// scene between two of them left out.
using Parting = std::vector<std::pair<size_t, size_t>>;

size_t strays_of(const Parting& p) {
    size_t n = 0;
    for (size_t k = 1; k < p.size(); ++k) n += p[k].first != p[k - 1].second ? 1 : 0;
    return n;
}

// Every way of parting `core` from `from` on into dictionary parts, with one
// stray letter between two of them while `stray_left`. The model is unsure
// where it lost the space: a parting stands beside a letter it read less
// sure than kSureOfJoinedLetters, and a stray letter is itself read so
// (`confidence`: each character's).
void dictionary_partings(std::u32string_view core, std::span<const float> confidence, size_t from, bool stray_left,
                         Parting& parts, const DictionaryCheck& in_dictionary, std::vector<Parting>& out) {
    for (size_t end = from + 1; end <= core.size(); ++end) {
        const bool last = end == core.size();
        const bool parting = !last && std::min(confidence[end - 1], confidence[end]) < kSureOfJoinedLetters;
        const bool stray = stray_left && end + 1 < core.size() && is_letter(core[end]) &&
                           confidence[end] < kSureOfJoinedLetters;
        if ((!last && !parting && !stray) || !dictionary_part(core.substr(from, end - from), from == 0, in_dictionary))
            continue;
        parts.emplace_back(from, end);
        if (last) {
            out.push_back(parts);
        } else if (parts.size() < kMostDictionaryParts) {
            if (parting) dictionary_partings(core, confidence, end, stray_left, parts, in_dictionary, out);
            if (stray) dictionary_partings(core, confidence, end + 1, false, parts, in_dictionary, out);
        }
        parts.pop_back();
    }
}

// Words the model ran together with no gap left between them, the scene's
// speck or a narrow gap at 720p closing it («toldyou», «You'relate»): a
// word the dictionary lacks that parts in exactly one way into the fewest
// words English writes (see dictionary_part), or failing that with one stray
// letter of the scene between two of them («wereayou»), is those words. A
// game's sure compound («medkit») and a sure regular form stay as the mapping
// keeps them.
bool split_by_dictionary(const std::vector<TesseractWord>& words, size_t i, const std::u32string& u,
                         const DictionaryCheck& in_dictionary, std::vector<TesseractWord>& out) {
    const TesseractWord& w = words[i];
    const auto [a, b] = letters_of(u);
    // The letters' confidences tell where the space went; without them nothing is parted.
    if (b < a + 4 || std::all_of(w.chars.begin(), w.chars.end(), [](const auto& c) { return c.confidence <= 0; }))
        return false;
    const std::u32string_view core = std::u32string_view(u).substr(a, b - a);
    std::vector<float> confidence;
    for (size_t k = a; k < b; ++k) confidence.push_back(w.chars[k].confidence);
    const float least = letters_least(w, u);
    // An unsure run leans on a sure word beside it, as an unsure known word
    // does: alone on its line it is as often the text read twice over the
    // scene (a line of «greycoat» at 0 % under «the grey coat»).
    if (least >= kSureOfJoinedLetters || (!sure_word(w) && !beside_sure_word(words, i))) return false;
    std::vector<Parting> all;
    Parting parts;
    dictionary_partings(core, confidence, 0, true, parts, in_dictionary, all);
    // «a» before a word of fewer than four letters is as often a stray letter
    // of the scene («wereayou»).
    std::erase_if(all, [&](const Parting& p) {
        if (p.size() < 2) return true;
        for (size_t k = 0; k + 1 < p.size(); ++k)
            if (p[k].second - p[k].first == 1 && (core[p[k].first] == U'a' || core[p[k].first] == U'A') &&
                p[k + 1].second - p[k + 1].first < 4)
                return true;
        return false;
    });
    // A capitalised run may be a name the dictionary lacks («Anita» spells
    // «An it a»): it is parted in two at most.
    if (!is_lower(core[0])) std::erase_if(all, [](const Parting& p) { return p.size() > 2; });
    if (all.empty()) return false;
    auto rank = [](const Parting& p) { return std::pair(strays_of(p), p.size()); };
    const auto best_rank = rank(*std::min_element(all.begin(), all.end(), [&](const auto& x, const auto& y) {
        return rank(x) < rank(y);
    }));
    if (std::count_if(all.begin(), all.end(), [&](const Parting& p) { return rank(p) == best_rank; }) != 1) return false;
    const Parting& best = *std::find_if(all.begin(), all.end(), [&](const Parting& p) { return rank(p) == best_rank; });
    // The dictionary's runs of short words spell many a misread word too
    // («hotellis», «samenang», «haye»): the word's least sure letter stands at
    // a parting as well.
    bool least_at_parting = false;
    for (size_t k = 1; k < best.size(); ++k) {
        const size_t end = best[k - 1].second, start = best[k].first;
        least_at_parting = least_at_parting ||
                           (start == end ? std::min(confidence[end - 1], confidence[start]) : confidence[end]) <= least;
    }
    // A word one letter from one the dictionary holds is that word misread,
    // as is one the model's other weighing of a letter reads as a word it holds.
    const std::string word = to_utf8(core);
    if (!least_at_parting || next_to_dictionary_word(to_lower(word), in_dictionary) ||
        weighed_alternative(w, in_dictionary))
        return false;
    if (w.confidence >= kSureOfCompound && (compound_word(word, in_dictionary) || regular_form(word, in_dictionary)))
        return false;
    for (size_t k = 0; k < best.size(); ++k) {
        // The first part takes the marks before the run, the last those after it.
        const size_t from = k == 0 ? 0 : a + best[k].first;
        const size_t end = k + 1 == best.size() ? u.size() : a + best[k].second;
        out.push_back(piece_of(w, from, end, to_utf8(std::u32string_view(u).substr(from, end - from))));
        as_sure_as_its_letters(out.back());
    }
    return true;
}

// Letters the model reads for one another when scenery adds or takes a stroke
// (an ascender cut off or grown on, a bar closing a curve, the last stroke of a
// w, a tail grown under an i or a v, an i whose dot went with the scenery read
// as a t, an O the scenery opened): each pair both ways.
constexpr std::array<std::pair<char32_t, char32_t>, 14> kLookAlikes = {{
    {U'h', U'n'}, {U'd', U'a'}, {U'b', U'o'}, {U'f', U't'}, {U't', U'c'}, {U'c', U'e'}, {U'l', U'i'}, {U'v', U'w'},
    {U'C', U'G'}, {U'O', U'Q'}, {U'j', U'i'}, {U't', U'i'}, {U'v', U'y'}, {U'C', U'O'},
}};

// The words of two letters English writes, interjections too. The model's
// dictionary, drawn from web text, holds nearly every pair of letters
// («fo», «af», «ih»), so it cannot tell a misread one.
constexpr std::string_view kTwoLetterWords[] = {
    "ad", "ah", "am", "an", "as", "at", "aw", "ax", "be", "by", "do", "eh", "go", "ha", "he", "hi", "hm",
    "id", "if", "in", "is", "it", "lo", "ma", "me", "mm", "my", "no", "of", "oh", "oi", "ok", "on", "or",
    "ow", "ox", "pa", "so", "to", "uh", "um", "up", "us", "we", "ya", "ye", "yo",
};
bool two_letter_word(std::string_view w) {
    return std::find(std::begin(kTwoLetterWords), std::end(kTwoLetterWords), w) != std::end(kTwoLetterWords);
}

// A word of small letters as English holds it: one of two letters against
// English's words of two letters, any other by the dictionary.
bool holds_small_word(std::string_view w, const DictionaryCheck& in_dictionary) {
    return w.size() == 2 ? two_letter_word(w) : in_dictionary(w);
}

// Two small letters English does not write (marks aside), read less than
// kSureOfShortWord sure: scenery read as letters within a line («ae», «aa?»),
// or a word whose letter the scenery took («ts» for «is»), which the other
// passes may have read whole. Held as read, before the look-alike repair:
// unsure, one look-alike letter from English's own is as often scenery («aa?»
// is no «ad?»). Chat's own pairs («gg») come out surer.
bool unsure_odd_pair(const std::string& text, float confidence) {
    if (confidence >= kSureOfShortWord) return false;
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    if (b - a != 2 || !std::all_of(u.begin() + a, u.begin() + b, [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return false;
    return !two_letter_word(to_utf8(std::u32string_view(u).substr(a, 2)));
}

// A word of small letters or of capitals throughout that the dictionary lacks
// and that is one look-alike letter away from exactly one word it holds: that
// word, misread («dowh», «collett», «GOLE»). A word of two small letters is
// held against the words of two letters English writes instead («fo» for «to»,
// «af» for «at», «ih» for «in»). Other words shorter than
// kLeastUnknownWordLetters may be chat's short forms, and a capitalised word
// may be a name: both are left as read, but at a sentence's start, where the
// capital says nothing of a name («Chetk the second floor», «Gount to 10»).
// Only a t read as an f is mended in three small letters («buf», «nof»,
// «fhe»): the scene glued to a t's top draws the f's hook, and chat's short
// forms hold no f that a t would make a word of.
std::string look_alike_repair(const std::string& text, const DictionaryCheck& in_dictionary, bool sentence_start) {
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    const bool small = std::all_of(u.begin() + a, u.begin() + b, [](char32_t c) { return c >= U'a' && c <= U'z'; });
    const bool capitals = std::all_of(u.begin() + a, u.begin() + b, [](char32_t c) { return c >= U'A' && c <= U'Z'; });
    const bool capitalised = sentence_start && b - a > 1 && u[a] >= U'A' && u[a] <= U'Z' &&
                             std::all_of(u.begin() + a + 1, u.begin() + b, [](char32_t c) { return c >= U'a' && c <= U'z'; });
    const bool pair = b - a == 2 && small;
    const bool three_with_f = b - a == 3 && small && std::find(u.begin() + a, u.begin() + b, U'f') != u.begin() + b;
    if ((b - a < kLeastUnknownWordLetters && !pair && !three_with_f) || (!small && !capitals && !capitalised))
        return text;
    // Words of two capitals were turned away above.
    auto holds = [&](const std::u32string& w) { return holds_small_word(to_utf8(w), in_dictionary); };
    std::u32string core = u.substr(a, b - a);
    if (holds(core)) return text;
    std::optional<std::u32string> found;
    for (size_t i = 0; i < core.size(); ++i) {
        for (const auto& [x, y] : kLookAlikes) {
            if (core[i] != x && core[i] != y) continue;
            if (three_with_f && (core[i] != U'f' || y != U't')) continue;
            std::u32string candidate = core;
            candidate[i] = core[i] == x ? y : x;
            if (!holds(candidate)) continue;
            if (found && *found != candidate) return text;
            found = std::move(candidate);
        }
    }
    if (!found) return text;
    return to_utf8(u.substr(0, a) + *found + u.substr(b));
}

// Ones among a word's small letters («1s», «th1s», «wi11»): the i and the l of
// monospaced type have a flag and a foot, as the 1 has, and the model reads
// them for it. Each 1 is the letter (i or l) that makes the one word the
// dictionary holds; a word of two is held against English's words of two
// letters, as by the look-alike repair. Ordinals and times («1st», «11th»,
// «1am») are left alone.
std::string ones_as_letters(const std::string& text, const DictionaryCheck& in_dictionary) {
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    const std::u32string core = u.substr(a, b - a);
    std::vector<size_t> ones;
    bool small = false;
    for (size_t i = 0; i < core.size(); ++i) {
        if (core[i] == U'1') ones.push_back(i);
        else if (core[i] >= U'a' && core[i] <= U'z') small = true;
        else if (core[i] != U'\'') return text;
    }
    constexpr size_t kMostOnes = 3;
    if (ones.empty() || ones.size() > kMostOnes || !small) return text;
    const size_t digits = static_cast<size_t>(std::find_if(core.begin(), core.end(), [](char32_t c) { return c != U'1'; }) - core.begin());
    static constexpr std::u32string_view kNumberEnds[] = {U"st", U"nd", U"rd", U"th", U"am", U"pm"};
    if (std::find(std::begin(kNumberEnds), std::end(kNumberEnds), std::u32string_view(core).substr(digits)) !=
        std::end(kNumberEnds))
        return text;
    std::optional<std::u32string> found;
    for (unsigned pick = 0; pick < (1u << ones.size()); ++pick) {
        std::u32string candidate = core;
        for (size_t k = 0; k < ones.size(); ++k) candidate[ones[k]] = (pick >> k) & 1 ? U'l' : U'i';
        const std::string t = to_utf8(candidate);
        if (!holds_small_word(t, in_dictionary)) continue;
        if (found) return text;
        found = std::move(candidate);
    }
    if (!found) return text;
    if (found->size() > 1 && (*found)[0] == U'i' && (*found)[1] == U'\'') (*found)[0] = U'I';  // «1'm»
    return to_utf8(u.substr(0, a) + *found + u.substr(b));
}

// A digit inside or at the end of a word of small letters («t6» for «to», the
// o's bowl cut by the shadow into a 6's), where one letter the model weighed
// there at kWeighedLetterForDigit or more makes the one word English holds:
// that letter. A digit opening a word is a number with its unit or ending
// («5km», «4th»), and the one has its own rule (ones_as_letters); chat's «b4»
// is no doubt of the model's.
constexpr float kWeighedLetterForDigit = 0.1f;
std::vector<TesseractWord> digits_as_weighed_letters(std::vector<TesseractWord> words, const DictionaryCheck& in_dictionary) {
    for (TesseractWord& w : words) {
        std::u32string u = to_u32(w.text);
        if (u.size() != w.chars.size()) continue;
        const auto [a, b] = letters_of(u);
        std::optional<size_t> digit;
        bool small = false, other = false;
        for (size_t i = a; i < b; ++i) {
            if (is_digit(u[i])) {
                other = other || digit.has_value();
                digit = i;
            } else if (u[i] >= U'a' && u[i] <= U'z') {
                small = true;
            } else if (u[i] != U'\'') {
                other = true;
            }
        }
        if (!digit || other || !small || *digit == a || u[*digit] == U'1') continue;
        std::optional<char32_t> found;
        for (const auto& alt : w.chars[*digit].alternatives) {
            if (alt.c < U'a' || alt.c > U'z' || alt.share < kWeighedLetterForDigit) continue;
            std::u32string core = u.substr(a, b - a);
            core[*digit - a] = alt.c;
            if (!holds_small_word(to_utf8(core), in_dictionary)) continue;
            if (found && *found != alt.c) {
                found.reset();
                break;
            }
            found = alt.c;
        }
        if (!found) continue;
        u[*digit] = *found;
        w.text = to_utf8(u);
    }
    return words;
}

// Underscores at a word's ends, with any dashes between them and its letters:
// an edge of the scene read as marks («_—He», «___Afnend»). No subtitle word
// carries an underscore there.
std::string without_edge_marks(const std::string& text) {
    const std::u32string u = to_u32(text);
    auto edge = [](char32_t c) { return c == U'_' || c == U'-' || c == 0x2013 || c == 0x2014; };
    size_t a = 0, b = u.size();
    while (a < b && edge(u[a])) ++a;
    while (b > a && edge(u[b - 1])) --b;
    const bool lead = std::find(u.begin(), u.begin() + a, U'_') != u.begin() + a;
    const bool trail = std::find(u.begin() + b, u.end(), U'_') != u.end();
    if (!lead && !trail) return text;
    return to_utf8(u.substr(lead ? a : 0, (trail ? b : u.size()) - (lead ? a : 0)));
}

// An ordinal whose last digit the model read as the letter of its shape
// («Sth» for «5th», «Ist» for «1st», «ist» where the 1's flag stood off its
// stem as a dot, «2ist» for «21st»): the ending says a digit stands there,
// and which.
std::string ordinal_digit(const std::string& text) {
    std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    size_t d = a;
    while (d < b && is_digit(u[d])) ++d;
    if (b - d != 3 || d - a > 3) return text;
    static constexpr std::pair<char32_t, char32_t> kDigitShapes[] = {
        {U'S', U'5'}, {U'B', U'8'}, {U'G', U'6'}, {U'I', U'1'}, {U'l', U'1'}, {U'i', U'1'}, {U'Z', U'2'}};
    const auto* shape = std::find_if(std::begin(kDigitShapes), std::end(kDigitShapes),
                                     [&](const auto& p) { return p.first == u[d]; });
    if (shape == std::end(kDigitShapes)) return text;
    const char32_t tens = d > a ? u[d - 1] : U'0';
    const std::u32string_view ending = std::u32string_view(u).substr(d + 1, 2);
    const std::u32string_view wanted = tens == U'1'           ? U"th"
                                       : shape->second == U'1' ? U"st"
                                       : shape->second == U'2' ? U"nd"
                                                               : U"th";
    if (ending != wanted) return text;
    u[d] = shape->second;
    return to_utf8(u);
}

// Capitals whose small letters have their shape with a tail below the line.
constexpr std::u32string_view kTailedCapitals = U"PY";
// Small letters that reach neither above the x-height nor below the line.
constexpr std::u32string_view kXHeightLetters = U"acemnorsuvwxz";
// Small letters that reach above the x-height (the t less far than the rest).
constexpr std::u32string_view kAscenderLetters = U"bdfhklt";
// Capitals that are their small letters drawn larger, standing on the line.
constexpr std::u32string_view kSmallFormCapitals = U"COSUVWXZ";

// A word whose first letter the model read as a capital though it has its
// small letter's tail below the line of the word's small letters («Your» for
// «your» in mid-sentence), with that letter made small. Only the foot tells:
// the model's character places are rough, and a letter's box takes in the
// tops of its neighbours (the «a» of «Wait» as tall as the W), not their
// feet below the line.
std::string case_by_shape(const TesseractWord& w) {
    std::u32string u = to_u32(w.text);
    if (u.size() < 2 || u.size() != w.chars.size() || kTailedCapitals.find(u[0]) == std::u32string_view::npos ||
        !std::all_of(u.begin() + 1, u.end(), [](char32_t c) { return !is_letter(c) || is_lower(c); }))
        return w.text;
    std::vector<int> tops, feet;
    for (size_t i = 1; i < u.size(); ++i) {
        const TesseractWord::Span& c = w.chars[i];
        if (c.bottom <= c.top || kXHeightLetters.find(u[i]) == std::u32string_view::npos) continue;
        tops.push_back(c.top);
        feet.push_back(c.bottom);
    }
    const TesseractWord::Span& first = w.chars[0];
    if (tops.empty() || first.bottom <= first.top) return w.text;
    const int foot = upper_median(feet), height = foot - upper_median(tops);
    if (height <= 0 || first.bottom < foot + kTailDrop * height) return w.text;
    u[0] = to_u32(to_lower(to_utf8(u.substr(0, 1))))[0];
    return to_utf8(u);
}

// A word read with a capital I or J at its start («Is», «Job») whose first
// letter stands no taller than the word's small letters, where the line's
// capitals and ascenders reach higher: a small i or j whose dot the scenery
// or the ink took, as the dictionary holds it. The tallest word of the line
// tells a capital's height, since the model's box of a small letter may take
// in the top of the capital beside it. A j's tail hangs below the line, and a
// capital J's too in some faces, so the J is measured from its top down to
// the foot of the word's small letters: the j's stem starts at the x-height
// (0.98–1.0 of it over the foot in the DejaVu, URW and Noto faces), where a
// capital J reaches 1.31–1.40 of it. That is less apart than an I from an i,
// so the J is held against the shortest of the small letters, whose box took
// in no neighbour's top (the e of «Jade» as tall as the d beside it).
std::string dotless_letter(const TesseractWord& w, const std::string& text, int line_tallest,
                           const DictionaryCheck& in_dictionary) {
    std::u32string u = to_u32(text);
    if (u.size() < 2 || u.size() != w.chars.size() || (u[0] != U'I' && u[0] != U'J') || !is_lower(u[1]) ||
        !std::all_of(u.begin() + 1, u.end(), [](char32_t c) { return !is_letter(c) || is_lower(c); }))
        return text;
    const bool j = u[0] == U'J';
    // The height (the median's, or for a J the least) and the median foot of
    // the word's letters among `letters`, past its first.
    struct Letters {
        int height, foot;
    };
    auto measured = [&](std::u32string_view letters) -> std::optional<Letters> {
        std::vector<int> heights, feet;
        for (size_t i = 1; i < u.size(); ++i) {
            const TesseractWord::Span& c = w.chars[i];
            if (c.bottom <= c.top || letters.find(u[i]) == std::u32string_view::npos) continue;
            heights.push_back(c.bottom - c.top);
            feet.push_back(c.bottom);
        }
        if (heights.empty()) return std::nullopt;
        return Letters{j ? *std::min_element(heights.begin(), heights.end()) : upper_median(heights),
                       upper_median(std::move(feet))};
    };
    // A word of no small letters of the x-height («It», «If») has its
    // ascenders, which a capital I is never much shorter than.
    const std::optional<Letters> small = measured(kXHeightLetters);
    const std::optional<Letters> tall = small ? std::nullopt : measured(kAscenderLetters);
    const TesseractWord::Span& first = w.chars[0];
    if (first.bottom <= first.top || (!small && !tall)) return text;
    const Letters& rest = small ? *small : *tall;
    // A j's tail reaches kTailDrop of the small letters' height below their
    // foot: where the model gave each letter the word's box, a capital J
    // stood no higher than the rest, and no lower either.
    if (j && first.bottom < rest.foot + kTailDrop * rest.height) return text;
    const int height = j ? rest.foot - first.top : first.bottom - first.top;
    if (height <= 0 || height > kDotlessIOfLine * line_tallest) return text;
    if (small ? height > kDotlessIOverSmall * small->height : height > kDotlessIUnderAscender * tall->height)
        return text;
    u[0] = j ? U'j' : U'i';
    const std::string candidate = to_utf8(u);
    return in_dictionary(candidate) ? candidate : text;
}

// Where a word's first letter stands against its small letters and its
// ascenders, measured from the small letters' foot (a box may reach below it,
// a mark or the next letter's tail): -1 nearer the small letters' height, 1
// nearer the ascenders'. None where the boxes tell nothing: no small letter or
// no ascender, or boxes as tall as the word's, as the model gives now and then
// (the ascenders must stand clear of the small letters).
std::optional<int> first_letter_rise(const TesseractWord& w, const std::u32string& u) {
    std::vector<int> feet;
    for (size_t i = 1; i < u.size(); ++i)
        if (w.chars[i].bottom > w.chars[i].top && kXHeightLetters.find(u[i]) != std::u32string_view::npos)
            feet.push_back(w.chars[i].bottom);
    const TesseractWord::Span& first = w.chars[0];
    if (feet.empty() || first.bottom <= first.top) return std::nullopt;
    const int foot = upper_median(std::move(feet));
    std::vector<int> small, tall;
    for (size_t i = 1; i < u.size(); ++i) {
        const TesseractWord::Span& c = w.chars[i];
        if (c.bottom <= c.top) continue;
        if (kXHeightLetters.find(u[i]) != std::u32string_view::npos) small.push_back(foot - c.top);
        else if (kAscenderLetters.find(u[i]) != std::u32string_view::npos) tall.push_back(foot - c.top);
    }
    if (tall.empty()) return std::nullopt;
    const int x_height = upper_median(std::move(small)), ascender = upper_median(std::move(tall));
    if (x_height <= 0 || ascender * 5 < x_height * 6) return std::nullopt;
    const int twice = 2 * (foot - first.top);
    return twice > x_height + ascender ? 1 : twice < x_height + ascender ? -1 : 0;
}

// A word read with a capital at its start whose capital is only its small
// letter drawn larger (C, O, S, U, V, W, X, Z), in mid-sentence, whose first
// letter stands nearer the height of the word's small letters than that of
// its ascenders: that small letter («Slowly» for «slowly» over a busy scene),
// as the dictionary holds it. A capital stands about as tall as an ascender,
// 1.3–1.5 times the small letters, and a letter's box only ever grows (it may
// take in a neighbour's top), so a capital is never measured small: a name
// stays.
std::string small_by_height(const TesseractWord& w, const std::string& text, const DictionaryCheck& in_dictionary) {
    std::u32string u = to_u32(text);
    if (u.size() < 2 || u.size() != w.chars.size() || !capital_is_small_form_larger(u[0]) ||
        !std::all_of(u.begin() + 1, u.end(), [](char32_t c) { return !is_letter(c) || is_lower(c); }))
        return text;
    const std::optional<int> rise = first_letter_rise(w, u);
    if (!rise || *rise == 1) return text;
    u[0] += U'a' - U'A';
    const std::string candidate = to_utf8(u);
    return in_dictionary(candidate) ? candidate : text;
}

// A word read with a capital at its start in mid-sentence whose small letter
// the model weighed there at kWeighedSmallShare of its outputs or more, as
// the dictionary holds the word so: that small letter («Give It back» with
// the i at 41 % beside the I at 52 %). A capital drawn as such leaves the
// model little doubt: a name stays.
constexpr float kWeighedSmallShare = 0.25f;
std::string small_as_weighed(const TesseractWord& w, const std::string& text, const DictionaryCheck& in_dictionary) {
    std::u32string u = to_u32(text);
    if (u.size() < 2 || u.size() != w.chars.size() || u[0] < U'A' || u[0] > U'Z' ||
        !std::all_of(u.begin() + 1, u.end(), [](char32_t c) { return !is_letter(c) || is_lower(c); }))
        return text;
    const char32_t small = u[0] + (U'a' - U'A');
    const auto& weighed = w.chars[0].alternatives;
    if (std::none_of(weighed.begin(), weighed.end(),
                     [&](const auto& alt) { return alt.c == small && alt.share >= kWeighedSmallShare; }))
        return text;
    u[0] = small;
    const std::string candidate = to_utf8(u);
    return in_dictionary(candidate) ? candidate : text;
}

// The other way round at a sentence's start: a word of small letters whose
// first is one a capital only draws larger, standing as tall as the word's
// ascenders, is capitalised («she is waiting» over a busy scene). A box that
// took in a neighbour's top makes a small letter tall, but a sentence starts
// with a capital anyway.
std::string capital_by_height(const TesseractWord& w, const std::string& text) {
    std::u32string u = to_u32(text);
    if (u.size() < 2 || u.size() != w.chars.size() || !capital_is_small_form_larger(u[0] - (U'a' - U'A')) ||
        !std::all_of(u.begin(), u.end(), [](char32_t c) { return !is_letter(c) || is_lower(c); }))
        return text;
    const std::optional<int> rise = first_letter_rise(w, u);
    if (!rise || *rise != 1) return text;
    u[0] -= U'a' - U'A';
    return to_utf8(u);
}

// Specks of the scene read as words on lines of their own (an «i» of four
// pixels over a subtitle): a line of at most kShortWord words, each shorter than a third of
// the height of the reading's main line (the one of the most letters; the
// median of its words). A word of small letters stands about three quarters
// as tall as one with capitals or ascenders.
constexpr int kSpeckShare = 3;
std::vector<bool> speck_lines(const std::vector<TesseractWord>& words) {
    auto letters = [](const TesseractWord& w) {
        const std::u32string u = to_u32(w.text);
        return static_cast<size_t>(
            std::count_if(u.begin(), u.end(), [](char32_t c) { return is_letter(c) || is_digit(c); }));
    };
    // Of each line, only the words sure enough to be kept count.
    std::map<uint32_t, size_t> line_letters, line_words;
    for (const TesseractWord& w : words) {
        if (!sure_word(w)) continue;
        line_letters[w.line] += letters(w);
        ++line_words[w.line];
    }
    std::vector<bool> speck(words.size(), false);
    if (line_letters.empty()) return speck;
    const uint32_t main = std::max_element(line_letters.begin(), line_letters.end(), [](const auto& x, const auto& y) {
                              return x.second < y.second;
                          })->first;
    std::vector<int> heights;
    for (const TesseractWord& w : words)
        if (w.line == main && sure_word(w)) heights.push_back(w.bottom - w.top);
    const int height = upper_median(std::move(heights));
    std::map<uint32_t, bool> small;
    for (const TesseractWord& w : words) {
        if (!sure_word(w)) continue;
        const auto at = small.emplace(w.line, true).first;
        if (letters(w) > 0) at->second = at->second && (w.bottom - w.top) * kSpeckShare < height;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        const auto s = small.find(words[i].line);
        speck[i] = words[i].line != main && s != small.end() && s->second && line_words[words[i].line] <= kShortWord &&
                   letters(words[i]) > 0;
    }
    return speck;
}

// A word of a few characters Tesseract is not sure of: what scenery is read as.
bool unsure_short_word(const TesseractWord& w) {
    return w.confidence < kSureOfShortWord && to_u32(trim(w.text)).size() <= kShortWord;
}

// The median gap between two words next to each other on a line, neither of
// them an unsure short word (what stray_end_word weighs), where the reading
// has three such gaps or more: too few say nothing of the type.
std::optional<int> usual_gap_of_long_words(const std::vector<TesseractWord>& words) {
    std::vector<int> gaps;
    for (size_t i = 1; i < words.size(); ++i) {
        const TesseractWord &a = words[i - 1], &b = words[i];
        if (a.line == b.line && sure_word(a) && sure_word(b) && !unsure_short_word(a) && !unsure_short_word(b))
            gaps.push_back(b.left - a.right);
    }
    constexpr size_t kLeastGaps = 3;
    if (gaps.size() < kLeastGaps) return std::nullopt;
    return upper_median(std::move(gaps));
}

// A short word at the end of a line, standing apart from the rest (alone on
// its line, or farther from its neighbour than a word gap reaches,
// `word_gap_reach`), that Tesseract is not sure of: a bit of scenery read as
// «a» or «7», or the cut tops of a line read as «eas» («a mile, as usual.»
// opening a monospaced line is no such word). The words `passed_over` are no neighbours: a lone I kept only for the sure
// word beside it (scenery beside it would lean on it in turn), and words found
// stray already.
bool stray_end_word(const std::vector<TesseractWord>& words, const std::vector<bool>& passed_over, size_t i,
                    std::optional<int> usual_gap) {
    const TesseractWord& w = words[i];
    if (!unsure_short_word(w)) return false;
    // Nor is an unsure mark alone («*»): scenery read as a word and a mark
    // beside it («a * Amanda:») leaned on each other.
    // The bar the model reads for the capital I is a word, not such a mark
    // («If | were you»).
    auto unsure_mark = [](const TesseractWord& m) {
        const std::u32string t = to_u32(trim(m.text));
        return unsure_short_word(m) && std::none_of(t.begin(), t.end(), [](char32_t c) {
                   return is_letter(c) || is_digit(c) || c == U'|';
               });
    };
    auto neighbour = [&](std::ptrdiff_t step) -> const TesseractWord* {
        const auto n = static_cast<std::ptrdiff_t>(words.size());
        for (auto j = static_cast<std::ptrdiff_t>(i) + step; j >= 0 && j < n && words[j].line == w.line; j += step)
            if (!passed_over[j] && !unsure_mark(words[j])) return &words[j];
        return nullptr;
    };
    const TesseractWord* before = neighbour(-1);
    const TesseractWord* after = neighbour(1);
    if (!before && !after) return true;
    const int apart = word_gap_reach(w, usual_gap);
    if (!before) return after->left - w.right > apart;
    if (!after) return w.left - before->right > apart;
    return false;
}

// A lone stroke («|», «l», «I», «1») whose box is wider than it is tall: no
// letter, but the edge of a box or a bar of the scene lying beside the text
// («I Follow the river», its «|» 42 pixels wide and 20 high). The sans-serif
// I, however bold or boxed with scenery, stood 3 to 11 wide and 19 to 32 high.
bool lying_stroke(const TesseractWord& w) {
    const std::u32string t = to_u32(trim(w.text));
    return t.size() == 1 && (is_stroke(t[0]) || t[0] == U'1') && w.right - w.left > w.bottom - w.top;
}

// A capital standing as a word of its own that is none (not «A» or «I»), read
// less than kSureOfShortWord sure.
bool unsure_lone_capital(const TesseractWord& w) {
    if (w.confidence >= kSureOfShortWord) return false;
    const std::u32string u = to_u32(trim(w.text));
    const auto [a, b] = letters_of(u);
    return b - a == 1 && u[a] >= U'B' && u[a] <= U'Z' && u[a] != U'I';
}

// Unsure lone capitals side by side on a line are what the ink left of one
// word in capitals whose other letters it lost («S T» of «SGT.»); a capital
// meant alone («Press E to open») has no such neighbour.
bool piece_of_lost_word(const std::vector<TesseractWord>& words, size_t i) {
    if (!unsure_lone_capital(words[i])) return false;
    auto piece = [&](size_t j) { return words[j].line == words[i].line && unsure_lone_capital(words[j]); };
    return (i > 0 && piece(i - 1)) || (i + 1 < words.size() && piece(i + 1));
}

// Whether the next word starts a sentence: the reading's first, or one after
// a word that ends one (a speaker's name and its colon too).
bool sentence_start(const std::vector<EngineWord>& before) { return before.empty() || ends_a_sentence(before.back().text); }

// A title's abbreviation before a name («Mr.», «Dr.», «Sgt.»): a capital,
// at most three letters and a full stop; no sentence ends with it.
bool title_abbreviation(const std::string& text) {
    const std::u32string u = to_u32(text);
    return u.size() >= 3 && u.size() <= 5 && u.back() == U'.' && is_upper(u[0]) &&
           std::all_of(u.begin() + 1, u.end() - 1, is_letter);
}

// The capital I by its place in the sentence, read as a mark or a letter the
// model confused it with. At a sentence's start (not after a title, «Mr. T»),
// before a word of small letters on its line, a lone «T» (the slanted I of
// italic type) or «!» (the oblique I's stem broken) is the I: English starts
// no sentence with either alone, and a capital alone in a prompt («Press T to
// talk») stands mid-sentence. And «Ill» mid-sentence is «I'll», its
// apostrophe lost: the adjective is written small there; so, anywhere, are
// «Il», «Tl» and «Tll», which English does not write (the two l read as one,
// the I as a T). Nor does it write «Im», «Id», «Ive» or their T and small-t
// forms: each is an I's contraction whose apostrophe the model lost («Id
// rather walk», «Tm not going»); the noun id is written small.
std::string i_by_its_place(const std::string& text, const std::vector<EngineWord>& before,
                           const TesseractWord* next) {
    const bool start = sentence_start(before) && (before.empty() || !title_abbreviation(before.back().text));
    if (start && (text == "T" || text == "!") && next) {
        const std::u32string n = to_u32(trim(next->text));
        if (!n.empty() && is_lower(n[0])) return "I";
    }
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    const std::u32string_view core = std::u32string_view(u).substr(a, b - a);
    auto as_contraction = [&](std::u32string_view ending) {
        return to_utf8(std::u32string_view(u).substr(0, a)) + "I'" + to_utf8(ending) +
               to_utf8(std::u32string_view(u).substr(b));
    };
    if ((!start && core == U"Ill") || core == U"Il" || core == U"Tl" || core == U"Tll") return as_contraction(U"ll");
    static constexpr std::u32string_view kUnmarked[] = {U"Im", U"Tm", U"Id", U"Td", U"Ive", U"Tve", U"tll"};
    if (std::find(std::begin(kUnmarked), std::end(kUnmarked), core) != std::end(kUnmarked))
        return as_contraction(core.substr(1));
    return text;
}

// «if» ending a sentence («Stop for if.»): the model reads the t of «it»
// as an f now and then (a stroke of the scene over its bar), and English ends
// a sentence with «if» only in «what if» and «as if».
std::string it_at_sentence_end(const std::string& text, const std::vector<EngineWord>& before) {
    const std::u32string u = to_u32(text);
    const auto [a, b] = letters_of(u);
    if (b - a != 2 || u[a] != U'i' || u[a + 1] != U'f' || b == u.size() ||
        std::u32string_view(U".!?").find(u[b]) == std::u32string_view::npos || sentence_start(before))
        return text;
    const std::u32string p = to_u32(to_lower(before.back().text));
    const auto [pa, pb] = letters_of(p);
    const std::u32string_view prev = std::u32string_view(p).substr(pa, pb - pa);
    if (pb != p.size() || prev == U"what" || prev == U"as") return text;
    std::u32string it = u;
    it[a + 1] = U't';
    return to_utf8(it);
}

// Ones the model read half as l's, two or more in a word close beside a sure
// word («11.» or «ll.» after «at»): the one of monospaced type has a flag and
// a foot, as its l has, and the model spreads its outputs over both, so the
// number comes out too unsure to stand and is lost (the dictionary holds «ll»
// as it holds every pair of letters). Every character a one or an l with a one
// weighed beside it, each surely a bar of some kind, and one of them weighed a
// one at least as much as anything else: the digits. A capital I is no such
// bar («Ill», «II»). Gives the word's text read so.
std::optional<std::string> bars_as_ones(const std::vector<TesseractWord>& words, size_t i,
                                        std::optional<int> usual_gap) {
    const TesseractWord& w = words[i];
    std::u32string u = to_u32(trim(w.text));
    const auto [a, b] = letters_of(u);
    if (b < a + 2 || w.chars.size() != u.size()) return std::nullopt;
    float surest_one = 0;
    for (size_t k = a; k < b; ++k) {
        if (u[k] != U'l' && u[k] != U'1') return std::nullopt;
        const TesseractWord::Span& c = w.chars[k];
        float one = u[k] == U'1' ? c.share : 0, bar = c.share;
        for (const auto& alt : c.alternatives) {
            if (alt.c == U'1') one = std::max(one, alt.share);
            if (is_stroke(alt.c) || alt.c == U'1') bar += alt.share;
        }
        if (one < kLeastWeighedShare || bar < kSureLetterShare) return std::nullopt;
        surest_one = std::max(surest_one, one);
        u[k] = U'1';
    }
    if (surest_one < 0.5f || !beside_sure_word(words, i, usual_gap)) return std::nullopt;
    return to_utf8(u);
}

}  // namespace

bool reads_as_two_short_words(std::string_view word) {
    const std::u32string u = to_u32(word);
    const auto [a, b] = letters_of(u);
    if (b - a != 4 || !std::all_of(u.begin() + a, u.begin() + b, [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return false;
    const std::string core = to_utf8(std::u32string_view(u).substr(a, 4));
    return two_letter_word(std::string_view(core).substr(0, 2)) && two_letter_word(std::string_view(core).substr(2));
}

bool ends_a_sentence(std::string_view word) {
    const size_t end = word.find_last_not_of("\"')");
    return end != word.npos && std::string_view(".!?:").find(word[end]) != std::string_view::npos;
}

bool capital_is_small_form_larger(char32_t c) { return kSmallFormCapitals.find(c) != std::u32string_view::npos; }

bool ends_with_run_into_the(std::string_view word) {
    const std::u32string u = to_u32(word);
    const auto [a, b] = letters_of(u);
    return a == 0 && b >= 5 && std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(b), is_letter) &&
           std::u32string_view(u).substr(b - 3, 3) == U"the";
}

std::vector<EngineWord> map_tesseract_words(const std::vector<TesseractWord>& read,
                                            const DictionaryCheck& in_dictionary) {
    std::vector<TesseractWord> raw = split_joined_i(split_at_mark_and_dash(brackets_as_bars(unopened_brackets(unopened_quotes(unclosed_quotes(read))))), in_dictionary);
    if (in_dictionary)
        raw = drop_doubled_letters(
            narrow_t_as_i(join_lost_apostrophe(split_joined_words(raw, in_dictionary), in_dictionary), in_dictionary),
            in_dictionary);
    if (in_dictionary) raw = digits_as_weighed_letters(weighed_alternatives(std::move(raw), in_dictionary), in_dictionary);
    raw = join_lost_time_colon(join_lost_group_comma(split_spaced_digits(raw)));
    std::vector<TesseractWord> words;
    std::vector<bool> leaning;
    const std::vector<bool> speck = speck_lines(raw);
    const std::optional<int> raw_gap = usual_gap_of_long_words(raw);
    for (size_t i = 0; i < raw.size(); ++i) {
        const TesseractWord& w = raw[i];
        if (trim(w.text).empty() || piece_of_lost_word(raw, i) || lying_stroke(w) || speck[i]) continue;
        const std::optional<std::string> ones = in_dictionary ? bars_as_ones(raw, i, raw_gap) : std::nullopt;
        if (sure_word(w) || ones) {
            words.push_back(w);
            if (ones) words.back().text = *ones;
            leaning.push_back(!sure_word(w));
        } else if (w.confidence >= kLeastLoneIConfidence && bar_beside_word(raw, i)) {
            words.push_back(w);
            leaning.push_back(true);
            if (trim(w.text) == "1") words.back().text = "I";
        } else if (in_dictionary && known_word_beside_word(raw, i, in_dictionary)) {
            words.push_back(w);
            leaning.push_back(true);
        } else if (lone_a_between_sure_words(raw, i)) {
            words.push_back(w);
            leaning.push_back(true);
        } else if (speaker_name_before_sure_word(raw, i)) {
            words.push_back(w);
            leaning.push_back(true);
        }
    }
    // Peeled from the line's ends inwards: a word beside a stray one is
    // judged as though that one were gone («<A 4, Open…»).
    std::vector<bool> gone = leaning, stray(words.size(), false);
    // A line of nothing but short words Tesseract is unsure of is scenery
    // read as such words («a Be» under a subtitle), as one alone is.
    std::map<uint32_t, bool> all_stray_like;
    for (const TesseractWord& w : words) {
        const bool like = unsure_short_word(w);
        auto [at, fresh] = all_stray_like.emplace(w.line, like);
        if (!fresh) at->second = at->second && like;
    }
    for (size_t i = 0; i < words.size(); ++i)
        if (all_stray_like[words[i].line]) stray[i] = gone[i] = true;
    const std::optional<int> usual_gap = usual_gap_of_long_words(words);
    for (bool peeled = true; peeled;) {
        peeled = false;
        for (size_t i = 0; i < words.size(); ++i)
            if (!stray[i] && stray_end_word(words, gone, i, usual_gap)) stray[i] = gone[i] = peeled = true;
    }
    std::map<uint32_t, int> tallest;  // the height of each line's tallest word
    for (const TesseractWord& w : words) tallest[w.line] = std::max(tallest[w.line], w.bottom - w.top);
    std::vector<EngineWord> out;
    for (size_t i = 0; i < words.size(); ++i) {
        const TesseractWord& w = words[i];
        if (stray[i]) continue;
        EngineWord e;
        std::string shaped = case_by_shape(w);
        // A sentence starts with its capital: an I or a J there stays one («Isn't», «Iris:», «Just»).
        if (in_dictionary && !sentence_start(out))
            shaped = small_as_weighed(
                w, small_by_height(w, dotless_letter(w, shaped, tallest[w.line], in_dictionary), in_dictionary),
                in_dictionary);
        else if (in_dictionary)
            shaped = capital_by_height(w, shaped);
        e.text = ordinal_digit(capital_i(plain_text(without_edge_marks(trim(shaped)))));
        if (in_dictionary) e.text = initial_l_as_capital_i(at_sign_at_start(w, e.text, in_dictionary), in_dictionary);
        if (in_dictionary && unsure_odd_pair(dictionary_form(e.text, in_dictionary), w.confidence)) continue;
        if (in_dictionary)
            e.text = dotted_i(
                lost_l(look_alike_repair(tripled_letter(ones_as_letters(dictionary_form(e.text, in_dictionary), in_dictionary), in_dictionary),
                                         in_dictionary, sentence_start(out)),
                       in_dictionary),
                in_dictionary);
        if (in_dictionary) e.text = it_at_sentence_end(e.text, out);
        if (in_dictionary && unknown_small_word(e.text, w.confidence, in_dictionary)) continue;
        if (e.text.empty()) continue;
        const auto next = std::find_if(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(),
                                       [&](const TesseractWord& n) { return !stray[static_cast<size_t>(&n - words.data())]; });
        if (in_dictionary)
            e.text = i_by_its_place(e.text, out, next != words.end() && next->line == w.line ? &*next : nullptr);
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

namespace {

// Two words in one place: on one row, and across each other for most of the
// wider one's width (the readings' boxes move by a pixel or two).
bool same_place(const TesseractWord& a, const TesseractWord& b) {
    const int rows = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int cols = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int wider = std::max(a.right - a.left, b.right - b.left);
    return rows * 2 > std::min(a.bottom - a.top, b.bottom - b.top) && cols > 0 && cols * 5 >= wider * 4;
}

bool meet(const TesseractWord& a, const TesseractWord& b) {
    return std::min(a.bottom, b.bottom) > std::max(a.top, b.top) && std::min(a.right, b.right) > std::max(a.left, b.left);
}

// The one word of `words` in `w`'s place that meets no other word of `own`
// (where a reading parts or joins words otherwise, no word stands for another).
const TesseractWord* lone_counterpart(const TesseractWord& w, const std::vector<TesseractWord>& words,
                                      const std::vector<TesseractWord>& own) {
    const TesseractWord* found = nullptr;
    for (const TesseractWord& o : words) {
        if (!meet(w, o)) continue;
        if (found || !same_place(w, o)) return nullptr;
        found = &o;
    }
    if (!found) return nullptr;
    for (const TesseractWord& x : own)
        if (&x != &w && meet(x, *found)) return nullptr;
    return found;
}

}  // namespace

void take_outvoted_words(std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                         const std::vector<TesseractWord>& third) {
    std::vector<TesseractWord> voted = reading;
    for (size_t i = 0; i < reading.size(); ++i) {
        const TesseractWord* b = lone_counterpart(reading[i], second, reading);
        const TesseractWord* c = lone_counterpart(reading[i], third, reading);
        if (!b || !c || b->text != c->text || b->text == reading[i].text) continue;
        const uint32_t line = reading[i].line;
        voted[i] = b->confidence >= c->confidence ? *b : *c;
        voted[i].line = line;
    }
    reading = std::move(voted);
}

bool voters_split(const std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                  const std::vector<TesseractWord>& third) {
    for (const TesseractWord& w : reading) {
        const TesseractWord* b = lone_counterpart(w, second, reading);
        const TesseractWord* c = lone_counterpart(w, third, reading);
        if (b && c && b->text == c->text) continue;
        if ((b && b->text != w.text) || (c && c->text != w.text)) return true;
    }
    return false;
}

void take_words_outvoted_at_another_scale(std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                                          const std::vector<TesseractWord>& third,
                                          const std::vector<TesseractWord>& other) {
    std::vector<TesseractWord> voted = reading;
    for (size_t i = 0; i < reading.size(); ++i) {
        const TesseractWord& w = reading[i];
        const TesseractWord* b = lone_counterpart(w, second, reading);
        const TesseractWord* c = lone_counterpart(w, third, reading);
        if (b && c && b->text == c->text) continue;  // the vote's own
        const TesseractWord* e = lone_counterpart(w, other, reading);
        if (!e || e->text == w.text) continue;
        const TesseractWord* ally = b && b->text == e->text ? b : c && c->text == e->text ? c : nullptr;
        if (!ally) continue;
        // Two against two is no majority: the first reading and its voter stand.
        const TesseractWord* rest = ally == b ? c : b;
        if (rest && rest->text == w.text) continue;
        voted[i] = ally->confidence >= e->confidence ? *ally : *e;
        voted[i].line = w.line;
    }
    reading = std::move(voted);
}

void as_sure_as_its_voters(std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                           const std::vector<TesseractWord>& third, const DictionaryCheck& in_dictionary) {
    for (TesseractWord& w : reading) {
        const TesseractWord* b = lone_counterpart(w, second, reading);
        const TesseractWord* c = lone_counterpart(w, third, reading);
        if (!b || !c || b->text != w.text || c->text != w.text) continue;
        if (in_dictionary) {
            const std::u32string u = to_u32(plain_text(w.text));
            const auto [from, to] = letters_of(u);
            if (from >= to || !in_dictionary(to_utf8(u.substr(from, to - from)))) continue;
        }
        w.confidence = std::max({w.confidence, b->confidence, c->confidence});
    }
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
