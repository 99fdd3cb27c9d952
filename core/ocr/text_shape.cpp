/*
 * Judges a recognised text by its shape, such as the share of capitals, the number of words or the
 * characters around a full stop, and reduces texts to a plain form for comparison. The tests do
 * not depend on one another and keep no state. They decode the UTF-8 text before classifying
 * characters, so an accented letter counts once. For comparison, letters are picked and
 * lower-cased first and accents folded last.
 */
#include "core/ocr/text_shape.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/ocr/text_chars.h"

namespace quorin {
namespace {

using namespace ocr_chars;

// Entries must be capitals without blanks or marks, because is_button_prompt_text strips those
// from a word before looking it up. The array size is written out, so adding a word means raising
// it.
constexpr std::array<std::string_view, 61> kPromptWords = {
    "SCROLL", "BACK", "SELECT", "ZOOM", "NAVIGATE", "CONFIRM", "CANCEL", "CLOSE", "OPEN", "EXIT", "CONTINUE",
    "ACCEPT", "DECLINE", "REPLY", "CALL", "VIEW", "MORE", "SKIP", "HOLD", "PRESS", "MAP", "MENU", "OPTIONS",
    "QUIT", "RETURN", "TOGGLE", "SWITCH", "TAB", "TABS", "PAGE", "MOVE", "CAMERA", "INFO", "DETAILS", "SEND",
    "DELETE", "CLEAR", "FILTER", "SORT", "RECENTER", "LEGEND", "WAYPOINT", "HIDE", "SHOW", "APPLY", "RESET",
    "DEFAULT", "USE", "UP", "DOWN", "LEFT", "RIGHT", "PREV", "NEXT", "PREVIOUS", "CHANGE", "EDIT", "SAVE",
    "LOAD", "PLAY", "PAUSE"};
constexpr std::array<std::string_view, 16> kButtonNames = {"R1", "R2", "R3", "L1", "L2", "L3", "RB", "RT",
                                                           "LB", "LT", "RS", "LS", "PS", "SHARE", "OPTIONS",
                                                           "TOUCHPAD"};

bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == 0x2026; }
bool is_closing(char32_t c) { return is_whitespace(c) || c == U'"' || c == U'\'' || c == U')'; }

template <class List>
bool contains(const List& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Lists lower-case letters alone, so capitals must be lower-cased before they get here. Other
// letters, such as ñ and ç, pass through.
char32_t fold_accent(char32_t c) {
    switch (c) {
        case 0xE0: case 0xE1: case 0xE2: case 0xE4: case 0xE5: return U'a';
        case 0xE8: case 0xE9: case 0xEA: case 0xEB: return U'e';
        case 0xEC: case 0xED: case 0xEF: return U'i';
        case 0xF2: case 0xF3: case 0xF4: case 0xF6: return U'o';
        case 0xF9: case 0xFA: case 0xFC: return U'u';
        default: return c;
    }
}

}  // namespace

bool is_mostly_capitals(std::string_view text) {
    const std::u32string u = to_u32(text);
    if (u.size() < 4) return false;
    const size_t caps = std::count_if(u.begin(), u.end(), is_upper);
    // Whole-number form of «at least 90 %», with blanks and marks counted in the length: «MISSION
    // LOG» passes with 10 capitals of 11 characters (100 ≥ 99), «GAME OVER» fails with 8 of 9 (80
    // < 81).
    return caps * 10 >= u.size() * 9;
}

bool is_short_caps_label(std::string_view text) {
    const std::string trimmed = trim(text);
    const auto words = split_whitespace(trimmed);
    if (words.size() != 1 && words.size() != 2) return false;
    size_t chars = 0;
    bool digit = false;
    for (auto w : words) {
        const std::u32string u = to_u32(w);
        chars += u.size();
        for (char32_t c : u) {
            // One lower-case letter, accented letter or mark rules the whole text out.
            if (!is_ascii_upper(c) && !is_digit(c)) return false;
            digit = digit || is_digit(c);
        }
    }
    // The blank between two words is not counted in the 9.
    if (chars > 9) return false;
    if (digit) return true;
    // Abbreviations such as HP or XP have no vowel; short words such as OK do.
    for (auto w : words) {
        const size_t caps = std::count_if(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        const bool vowel = w.find_first_of("AEIOUY") != std::string_view::npos;
        // One such word is enough, so «XP MAP» passes through its first word. Y counts as a vowel,
        // and a single letter is too short to be an abbreviation.
        if (caps >= 2 && !vowel) return true;
    }
    return false;
}

bool looks_like_sentence(std::string_view text) {
    std::u32string u = to_u32(text);
    while (!u.empty() && is_closing(u.back())) u.pop_back();
    // Closing quotes, brackets and blanks were removed above, so «"Run!"» still ends in its
    // exclamation mark.
    if (!u.empty() && is_sentence_end(u.back())) return true;
    const std::string rest = to_utf8(u);
    size_t wordy = 0;
    for (auto w : split_whitespace(rest)) {
        const std::u32string wu = to_u32(w);
        // Numbers and lone marks do not count toward the five words that make a sentence without
        // an end mark.
        if (std::any_of(wu.begin(), wu.end(), is_letter)) ++wordy;
    }
    return wordy >= 5;
}

bool has_accents_or_dotted_words(std::string_view text) {
    const std::u32string u = to_u32(text);
    // The range covers the accented Latin blocks; is_letter keeps out the signs × and ÷ that lie
    // inside it.
    const size_t accented =
        std::count_if(u.begin(), u.end(), [](char32_t c) { return c >= 0xC0 && c <= 0x24F && is_letter(c); });
    if (accented >= 2) return true;
    size_t dotted = 0;
    for (auto w : split_whitespace(text)) {
        const std::u32string wu = to_u32(w);
        for (size_t i = 0; i + 2 < wu.size(); ++i) {
            // A full stop with a lower-case letter right after it, as in «save.dat»; «Mr.Smith»
            // and «1.2» do not match. Each word counts once however many stops it has.
            if (is_alphanumeric(wu[i]) && wu[i + 1] == U'.' && is_test_lower(wu[i + 2])) {
                ++dotted;
                break;
            }
        }
    }
    return dotted >= 2;
}

bool is_button_prompt_text(std::string_view text) {
    size_t counted = 0;
    for (auto w : split_whitespace(text)) {
        const std::u32string wu = to_u32(w);
        std::u32string k;
        for (char32_t c : wu)
            if (is_alphanumeric(c)) k += c;
        // front() and back() need a non-empty word here.
        const bool bracketed = (wu.front() == U'[' && wu.back() == U']') || (wu.front() == U'{' && wu.back() == U'}');
        // Key symbols and single characters neither count nor reject: «[X] SELECT» is a prompt
        // through SELECT, while «[X]» alone leaves the count at 0 and is none.
        if (k.size() <= 1 || wu.front() == 0x27E6 || bracketed) continue;
        const std::string k8 = to_utf8(k);
        // One word outside both lists rejects the text, so «R1 ZOOM IN» fails at IN.
        if (to_upper(k8) != k8 || !(contains(kPromptWords, k8) || contains(kButtonNames, k8))) return false;
        ++counted;
    }
    return counted > 0;
}

std::string letters_lower(std::string_view text) {
    std::u32string letters;
    // Blanks and marks go too, so «Don't stop!» becomes «dontstop».
    for (char32_t c : to_u32(text))
        if (is_letter(c)) letters += c;
    return to_lower(to_utf8(letters));
}

// Lower-casing must come first, as the accent table has no capitals: «CAFÉ 2» becomes «café», then
// «cafe».
std::string fold_text_for_match(std::string_view text) { return fold_latin_accents(letters_lower(text)); }

std::string fold_latin_accents(std::string_view text) {
    std::u32string u = to_u32(text);
    for (char32_t& c : u) c = fold_accent(c);
    return to_utf8(u);
}

}  // namespace quorin
