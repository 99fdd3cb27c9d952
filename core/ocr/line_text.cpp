#include "core/ocr/line_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/base/unicode.h"
#include "core/ocr/text_chars.h"
#include "core/ocr/word_lists.h"

namespace quorin {
namespace {

using namespace ocr_chars;

constexpr std::array<std::pair<std::string_view, std::string_view>, 57> kContractions = {{
    {"cmon", "c'mon"},     {"im", "i'm"},           {"ive", "i've"},         {"youre", "you're"},
    {"youve", "you've"},   {"youll", "you'll"},     {"theyre", "they're"},   {"theyve", "they've"},
    {"theyll", "they'll"}, {"weve", "we've"},       {"dont", "don't"},       {"doesnt", "doesn't"},
    {"didnt", "didn't"},   {"cant", "can't"},       {"wont", "won't"},       {"isnt", "isn't"},
    {"arent", "aren't"},   {"wasnt", "wasn't"},     {"werent", "weren't"},   {"wouldnt", "wouldn't"},
    {"couldnt", "couldn't"}, {"shouldnt", "shouldn't"}, {"havent", "haven't"}, {"hasnt", "hasn't"},
    {"aint", "ain't"},     {"thats", "that's"},     {"whats", "what's"},     {"hes", "he's"},
    {"shes", "she's"},     {"theres", "there's"},   {"heres", "here's"},     {"wheres", "where's"},
    {"whos", "who's"},     {"yall", "y'all"},
    // The apostrophe is a small mark the scenery or the ink takes; spelt
    // without it these are no English words.
    {"itll", "it'll"},     {"thatll", "that'll"},   {"wholl", "who'll"},     {"whatll", "what'll"},
    {"therell", "there'll"}, {"itd", "it'd"},       {"youd", "you'd"},       {"theyd", "they'd"},
    {"couldve", "could've"}, {"wouldve", "would've"}, {"shouldve", "should've"}, {"mightve", "might've"},
    {"mustve", "must've"}, {"hadnt", "hadn't"},     {"mustnt", "mustn't"},   {"neednt", "needn't"},
    // The plurals these would be English hardly writes.
    {"somethings", "something's"}, {"nothings", "nothing's"}, {"everythings", "everything's"},
    {"everyones", "everyone's"}, {"someones", "someone's"}, {"somebodys", "somebody's"}, {"nobodys", "nobody's"},
}};

// Words that never follow the possessive «its» but follow «it's» («Its a
// trap», its apostrophe lost with the scenery): articles, determiners,
// pronouns, «not», «been» and the like.
constexpr std::array<std::string_view, 26> kAfterItIs = {
    "a", "an", "the", "my", "your", "our", "their", "his", "this", "these", "those", "not", "been",
    "so", "too", "just", "me", "you", "him", "them", "us", "here", "there", "gonna", "going", "getting"};

// What follows a contraction's apostrophe.
constexpr std::array<std::string_view, 7> kContractionEndings = {"t", "s", "re", "ve", "ll", "d", "m"};

constexpr std::array<std::string_view, 14> kNoiseExceptions = {
    "goo", "poo", "coco", "coon", "coop", "goon", "goop", "noon", "poop", "pogo", "capo", "agog", "cocoa", "cocoon"};

constexpr std::array<std::string_view, 9> kSmallWords = {"a", "of", "to", "in", "on", "the", "and", "for", "off"};

template <class List>
bool contains(const List& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

size_t count_letters(const std::u32string& u) { return std::count_if(u.begin(), u.end(), is_letter); }

// A number written as text writes it: a sum with its currency sign, digits
// grouped by commas, a time with its colon or a code with its hyphens
// («$15,000.», «4:30,», «4-7-1-9.»), marks after it aside. Scenery read as
// digits gives bare ones («7», «11»).
bool written_number(std::u32string_view t) {
    while (!t.empty() && std::u32string_view(U".,!?;").find(t.back()) != std::u32string_view::npos) t.remove_suffix(1);
    const bool money = !t.empty() && (t[0] == U'$' || t[0] == 0x20AC || t[0] == 0xA3);
    if (money) t.remove_prefix(1);
    if (t.empty() || !is_digit(t.front()) || !is_digit(t.back())) return false;
    size_t marks = 0;
    for (char32_t c : t) {
        if (c == U',' || c == U':' || c == U'-') ++marks;
        else if (!is_digit(c)) return false;
    }
    return money || marks > 0;
}

// The letters of a text, the characters of its written numbers counted as theirs.
size_t count_text_chars(std::string_view text) {
    size_t n = 0;
    for (auto word : split_whitespace(text)) {
        const std::u32string u = to_u32(word);
        n += written_number(u) ? u.size() : count_letters(u);
    }
    return n;
}

bool is_noise_token(std::string_view token) {
    const std::u32string u = to_u32(token);
    if (u.size() < 3 || u.size() > 6) return false;
    int round = 0;
    for (char32_t c : u) {
        if (c != U'0' && c != U'a' && c != U'c' && c != U'g' && c != U'n' && c != U'o' && c != U'p') return false;
        if (c == U'0' || c == U'o') ++round;
    }
    return round >= 2;
}

std::string join(const std::vector<std::string_view>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ' ';
        out += parts[i];
    }
    return out;
}

// «were going» and «Yes, were going» mean «we're»; «They were going» does not.
bool were_means_we_are(const std::vector<std::string_view>& words, size_t i) {
    if (i + 1 >= words.size()) return false;
    std::u32string next = to_u32(to_lower(words[i + 1]));
    size_t a = 0, b = next.size();
    while (a < b && !is_letter(next[a])) ++a;
    while (b > a && !is_letter(next[b - 1])) --b;
    const std::u32string_view core = std::u32string_view(next).substr(a, b - a);
    if (core.size() < 3 || core.substr(core.size() - 3) != U"ing") return false;
    if (i == 0) return true;
    const std::string_view prev = words[i - 1];
    return !prev.empty() && std::string_view("!,.;?:").find(prev.back()) != std::string_view::npos;
}

// «its» before a word that never follows the possessive: «it's».
bool its_means_it_is(const std::vector<std::string_view>& words, size_t i) {
    const std::string_view w = words[i];
    if (i + 1 >= words.size() || w.empty() || !is_ascii_letter(static_cast<unsigned char>(w.back()))) return false;
    const std::u32string next = to_u32(to_lower(words[i + 1]));
    size_t a = 0, b = next.size();
    while (a < b && !is_letter(next[a])) ++a;
    while (b > a && !is_letter(next[b - 1])) --b;
    return contains(kAfterItIs, to_utf8(std::u32string_view(next).substr(a, b - a)));
}

std::optional<std::string> replacement_for(const std::string& key, const std::vector<std::string_view>& words,
                                           size_t i) {
    for (const auto& [from, to] : kContractions)
        if (key == from) return std::string(to);
    {
        OcrWordListsReader lists;  // one look-up per word, so a list change can fall between words
        if (const std::string* fixed = lists.correction(key)) return *fixed;
    }
    if (key == "were" && were_means_we_are(words, i)) return std::string("we're");
    if (key == "its" && its_means_it_is(words, i)) return std::string("it's");
    return std::nullopt;
}

std::string clean_word(const std::vector<std::string_view>& words, size_t i) {
    const std::u32string u = to_u32(words[i]);
    size_t a = 0, b = u.size();
    while (a < b && !is_alphanumeric(u[a])) ++a;
    while (b > a && !is_alphanumeric(u[b - 1])) --b;
    // A word without letters or digits is all prefix; it has nothing to repair.
    if (a == b) return std::string(words[i]);
    const std::u32string_view core = std::u32string_view(u).substr(a, b - a);
    const auto replacement = replacement_for(to_lower(to_utf8(core)), words, i);
    if (!replacement) return std::string(words[i]);
    std::string mid = *replacement;
    if (is_letter(core[0]) && is_upper(core[0])) mid = upper_first(mid);
    else if (mid.rfind("i'", 0) == 0) mid = upper_first(mid);
    return to_utf8(std::u32string_view(u).substr(0, a)) + mid + to_utf8(std::u32string_view(u).substr(b));
}

}  // namespace

std::string split_dotted_word(std::string_view word) {
    const size_t dot = word.find('.');
    if (dot == std::string_view::npos) return std::string(word);
    const std::string_view left = word.substr(0, dot), right = word.substr(dot + 1);
    const std::u32string l = to_u32(left);
    size_t start = 0;
    while (start < l.size() && !is_alphanumeric(l[start])) ++start;
    const size_t left_letters = l.size() - start;
    const bool left_ok =
        left_letters >= 2 && std::all_of(l.begin() + static_cast<std::ptrdiff_t>(start), l.end(), is_ascii_lower);
    const bool right_ok = right.size() >= 2 && is_ascii_lower(static_cast<unsigned char>(right[0])) &&
                          is_ascii_lower(static_cast<unsigned char>(right[1])) &&
                          right.find('.') == std::string_view::npos;
    if (!left_ok || !right_ok) return std::string(word);
    return std::string(left) + " " + std::string(right);
}

std::string strip_noise_prefix(std::string_view text) {
    const auto tokens = split_whitespace(text);
    size_t counted = 0;
    while (counted < tokens.size() && is_noise_token(tokens[counted])) ++counted;
    if (counted == 0 || counted == tokens.size()) return std::string(text);
    if (std::all_of(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(counted),
                    [](std::string_view t) { return contains(kNoiseExceptions, t); }))
        return std::string(text);
    return join(std::vector<std::string_view>(tokens.begin() + static_cast<std::ptrdiff_t>(counted), tokens.end()));
}

bool contraction_ending(std::string_view lower) { return contains(kContractionEndings, lower); }

std::string clean_line_text(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t sp = text.find(' ', start);
        pieces.emplace_back(text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    // A contraction read as two words, its apostrophe lost as a space («isn t»,
    // «They re», marks after the ending): neither is an English word, so the
    // two are the contraction when run together they spell one above.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::u32string first = to_u32(pieces[i]), second = to_u32(pieces[i + 1]);
        size_t end = second.size();
        while (end > 0 && !is_letter(second[end - 1])) --end;
        const std::string ending = to_lower(to_utf8(std::u32string_view(second).substr(0, end)));
        if (first.empty() || !is_letter(first.back()) || !contraction_ending(ending)) continue;
        size_t a = first.size();
        while (a > 0 && is_letter(first[a - 1])) --a;
        // A lone small s is no English word: it is an «'s» whose apostrophe
        // went with the scenery («It s a trap», «the power s out»), whatever
        // the word before it, if that is one of two letters or more.
        if (first.size() - a >= 2 && second.substr(0, end) == U"s") {
            pieces[i] += "'" + pieces[i + 1];
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            continue;
        }
        const std::string key = to_lower(to_utf8(std::u32string_view(first).substr(a))) + ending;
        if (std::none_of(kContractions.begin(), kContractions.end(), [&](const auto& c) { return c.first == key; }))
            continue;
        pieces[i] += pieces[i + 1];
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    const std::vector<std::string_view> words(pieces.begin(), pieces.end());
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += clean_word(words, i);
    }
    return out;
}

std::string words_to_line_text(const std::vector<OcrWord>& words) {
    if (words.empty()) return {};
    const std::string joined = join_texts(words);
    std::string split;
    for (auto piece : split_whitespace(joined)) {
        if (!split.empty()) split += ' ';
        split += split_dotted_word(piece);
    }
    const std::string text = strip_noise_prefix(split);
    const std::u32string u = to_u32(text);
    const size_t letters = count_letters(u);
    if (letters < 4 || count_text_chars(text) * 2 <= u.size()) return {};
    return clean_line_text(text);
}

std::string recase_caps_word(std::string_view word, bool& capitalise_next) {
    const size_t letters = count_letters(to_u32(word));
    const std::string lower = to_lower(word);
    std::string out;
    if (capitalise_next) out = upper_first(lower);
    else if (letters >= 1 && letters <= 3 && !contains(kSmallWords, lower)) out = std::string(word);
    else out = lower;
    if (letters >= 1) capitalise_next = false;
    return out;
}

}  // namespace quorin
