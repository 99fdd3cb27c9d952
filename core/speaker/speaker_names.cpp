/*
 * Turns speaker names, role words, language names and sound cues into target-language text through
 * table look-ups, with transliteration as the last resort for Arabic-script targets.
 * translate_speaker_name tries its sources in a fixed order: main characters, then for "ar" the
 * dictionary and the roles, then the caller's translation, then the name word by word. find_in
 * compares exact bytes, so a key must already be in its table's letter case. The same name text
 * feeds both the dictionary and the list of compound names.
 */
#include "core/speaker/speaker_names.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/speaker/speaker_data.h"
#include "core/speaker/text_scan.h"
#include "core/speaker/transliterate.h"

namespace quorin {

using speaker_text::next_char;
using speaker_text::replace_all;

namespace {

// Typographic forms OCR and games use for the apostrophe and the hyphen in names.
char normalized_mark(char32_t c) {
    switch (c) {
        case 0x0060: case 0x00B4: case 0x02BC: case 0x2018: case 0x2019:
            return '\'';
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014:
        case 0x2212: case 0xFE63: case 0xFF0D:
            return '-';
    }
    // Zero tells normalize_name_punctuation to copy the character's own bytes.
    return 0;
}

// Every piece between separators, empty ones included.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        // The piece is stored before the end test, so empty text gives one empty piece and "a-"
        // cut at '-' gives "a" and an empty one.
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// Each line that has a TAB, cut at its first one (neither side trimmed).
template <class F>
void for_each_tab_line(std::string_view text, F&& f) {
    for (std::string_view line : split_at(text, '\n')) {
        size_t tab = line.find('\t');
        // A second TAB is not looked for, so it stays inside the value.
        if (tab != std::string_view::npos) f(line.substr(0, tab), line.substr(tab + 1));
    }
}

bool is_capitalised_ascii_word(std::string_view w) {
    // One letter is not enough: the "O" of "O'Neil" fails here, which keeps that name out of the
    // compound list.
    if (w.size() < 2 || w[0] < 'A' || w[0] > 'Z') return false;
    return std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Scans in table order and returns the first match. The pointer refers into the table, so it holds
// only as long as the table does; the tables passed here are function statics.
const std::string* find_in(const TextTable& table, std::string_view english) {
    for (const auto& [en, text] : table)
        if (en == english) return &text;
    return nullptr;
}

// One word or hyphen piece of a name that no table knows, in Arabic letters. A piece with
// nothing to transliterate (digits, a name already in Arabic script) is kept as written,
// so "Guard 2" keeps its number and no name comes out empty.
std::string arabic_piece(std::string_view piece) {
    std::string written = transliterate_to_arabic(piece);
    return written.empty() ? std::string(piece) : written;
}

std::string arabic_pieces(std::string_view word) {
    std::string out;
    bool first = true;
    for (std::string_view piece : split_at(word, '-')) {
        // Puts back the hyphen that split_at removed, so a two-part name stays two parts with one
        // '-' between them.
        if (!first) out += '-';
        out += arabic_piece(piece);
        first = false;
    }
    return out;
}

// A rest of a role name in Arabic: a main character's spelling, else transliterated.
std::string arabic_rest(std::string_view rest) {
    if (const std::string* known = find_in(known_characters(), rest)) return *known;
    return arabic_pieces(rest);
}

size_t word_count(std::string_view s) { return split_whitespace(s).size(); }

bool is_digit_run(std::string_view s) {
    // The empty test matters for a name that ends in a space: the text after its last space is
    // empty and must not count as a number.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string normalize_name_punctuation(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        // next_char moves i past one character, so start to i spans its bytes. One character in
        // gives one character out, and segment_speaker_line relies on that when it carries a
        // character count over to the original line.
        char mark = normalized_mark(next_char(text, i));
        if (mark) out.push_back(mark);
        else out.append(text.substr(start, i - start));
    }
    return out;
}

double name_similarity(std::string_view a, std::string_view b) {
    std::u32string x = to_u32(to_lower(a));
    std::u32string y = to_u32(to_lower(b));
    // The 1 keeps the division defined when both texts are empty. "franklyn" against "franklin" is
    // one edit over eight characters: 1 - 1/8 = 0.875.
    size_t m = std::max<size_t>({x.size(), y.size(), 1});
    return 1.0 - static_cast<double>(edit_distance(x, y)) / static_cast<double>(m);
}

// Both "dre'quan" and "drequan" are listed because find_in does not look past the apostrophe.
// Order matters too: when two entries score the same in known_character_name, the later one wins.
const TextTable& known_characters() {
    static const TextTable table = {
        {"vizor", "لوسيا"},       {"jason", "جيسون"},   {"cal", "كال"},
        {"boobie", "بوبي"},       {"dre'quan", "دريكوان"}, {"drequan", "دريكوان"},
        {"brian", "براين"},       {"raul", "راؤول"},    {"bae-luxe", "بي-لوكس"},
        {"roxy", "روكسي"},        {"real dimez", "ريال دايمز"}, {"mike", "مايك"},
        {"michael", "مايكل"},     {"trevor", "تريفور"}, {"franklin", "فرانكلين"},
        {"lamar", "لامار"},
    };
    return table;
}

// Looked up before the general path in speaker_name_in_language. A main character missing here,
// such as "roxy", takes the spelling in known_characters with its Arabic letter forms changed to
// Persian ones.
const TextTable& known_characters_fa() {
    static const TextTable table = {
        {"jason", "جیسون"}, {"vizor", "لوسیا"}, {"cal", "کال"}, {"mandy", "مندی"}, {"brian", "برایان"},
    };
    return table;
}

// The keys keep their capitals because speaker_prefix returns the key itself and
// arabic_language_tag then looks it up by exact bytes.
const TextTable& spoken_languages() {
    static const TextTable table = {
        {"Spanish", "بالإسبانية"},
        {"Italian", "بالإيطالية"},
        {"French", "بالفرنسية"},
        {"Portuguese", "بالبرتغالية"},
        {"Russian", "بالروسية"},
        {"Chinese", "بالصينية"},
        {"Mandarin", "بالماندرين"},
        {"Cantonese", "بالكانتونية"},
        {"Japanese", "باليابانية"},
        {"Korean", "بالكورية"},
        {"German", "بالألمانية"},
        {"Creole", "بالكريولية"},
        {"Haitian Creole", "بالكريولية الهايتية"},
        {"Arabic", "بالعربية"},
        {"Hindi", "بالهندية"},
        {"Vietnamese", "بالفيتنامية"},
        {"Tagalog", "بالتاغالوغية"},
        {"Polish", "بالبولندية"},
        {"Greek", "باليونانية"},
        {"Hebrew", "بالعبرية"},
        {"Dutch", "بالهولندية"},
        {"Turkish", "بالتركية"},
        {"Persian", "بالفارسية"},
        {"Farsi", "بالفارسية"},
        {"Ukrainian", "بالأوكرانية"},
        {"Armenian", "بالأرمنية"},
        {"Patois", "بالباتوا"},
        {"Jamaican Patois", "بالباتوا الجامايكية"},
        {"Swahili", "بالسواحيلية"},
    };
    return table;
}

TextTable parse_text_table(std::string_view text) {
    TextTable table;
    for_each_tab_line(text, [&](std::string_view key, std::string_view value) {
        std::string k = trim(key), v = trim(value);
        // File order and duplicate keys are kept; find_in later returns the first of them.
        if (!k.empty() && !v.empty()) table.emplace_back(std::move(k), std::move(v));
    });
    return table;
}

std::unordered_map<std::string, std::string> parse_speaker_names(std::string_view text) {
    std::unordered_map<std::string, std::string> names;
    // Assignment lets a later line with the same lower-cased key replace the earlier one, the
    // reverse of what find_in does on a TextTable.
    for (auto& [key, value] : parse_text_table(text)) names[to_lower(key)] = std::move(value);
    return names;
}

std::optional<std::pair<std::string_view, std::string_view>> compound_split(std::string_view name) {
    if (name.find(' ') != std::string_view::npos) return std::nullopt;
    size_t cut = name.find_first_of("-'");
    if (cut == std::string_view::npos) return std::nullopt;
    // Only the first mark cuts: "Jean-Luc-Marc" gives "Jean" and "Luc-Marc", and the second part
    // then fails is_capitalised_ascii_word. Both parts are views into name and must not outlive
    // it.
    return std::pair{name.substr(0, cut), name.substr(cut + 1)};
}

std::vector<CompoundName> parse_compound_names(std::string_view text) {
    std::vector<CompoundName> list;
    for_each_tab_line(text, [&](std::string_view key, std::string_view) {
        std::string whole = trim(key);
        auto parts = compound_split(whole);
        // The parts point into the local string whole, so they are copied before it goes away.
        if (parts && is_capitalised_ascii_word(parts->first) && is_capitalised_ascii_word(parts->second))
            list.push_back({whole, std::string(parts->first), std::string(parts->second)});
    });
    return list;
}

const std::unordered_map<std::string, std::string>& speaker_names_dictionary() {
    static const auto names = parse_speaker_names(speaker_names_text());
    return names;
}

// Unlike the dictionary's keys, these entries keep their written case, because speaker_words
// returns whole as the speaker's name.
const std::vector<CompoundName>& compound_speaker_names() {
    static const auto list = parse_compound_names(speaker_names_text());
    return list;
}

const TextTable& speaker_roles() {
    static const TextTable table = parse_text_table(speaker_roles_text());
    return table;
}

const TextTable& sound_cues() {
    static const TextTable table = parse_text_table(sound_cues_text());
    return table;
}

std::optional<std::string> known_character_name(std::string_view key) {
    if (const std::string* exact = find_in(known_characters(), key)) return *exact;
    // OCR misreads of the longer names (Franklyn) still find the character.
    std::string letters = speaker_text::lower_letters(key);
    // Shorter keys must match exactly. Without this, "michae" would score 1 - 1/7 = 0.857 against
    // "michael" and pass the 0.85 limit.
    if (char_count(letters) < 7) return std::nullopt;
    const std::string* best = nullptr;
    double best_score = 0;
    for (const auto& [english, arabic] : known_characters()) {
        double score = name_similarity(speaker_text::lower_letters(english), letters);
        // With >= the later of two equal scores is kept, so table order settles a tie.
        if (score >= 0.85 && score >= best_score) {
            best_score = score;
            best = &arabic;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<std::string> dictionary_speaker_name(std::string_view key) {
    const auto& names = speaker_names_dictionary();
    // The map is keyed by std::string with the default hash, so the view has to be copied for the
    // look-up.
    auto it = names.find(std::string(key));
    if (it == names.end()) return std::nullopt;
    return it->second;
}

bool is_speaker_name(std::string_view name) {
    // Both look-ups need this form: a typographic "Dre’Quan" becomes "dre'quan". Since
    // known_character_name also takes near misses, a slightly misread long name counts as a name
    // here too.
    std::string key = to_lower(normalize_name_punctuation(name));
    return known_character_name(key) || dictionary_speaker_name(key);
}

std::optional<std::string> resolve_character_name(std::string_view name) {
    // lowered owns the bytes that s looks into, so it must live as long as s does.
    std::string lowered = to_lower(name);
    std::string_view s = lowered;
    // With the article gone, "The Cop" and "cop" reach the same role entry.
    if (s.starts_with("the ")) s.remove_prefix(4);
    if (const std::string* role = find_in(speaker_roles(), s)) return *role;

    size_t last_space = s.rfind(' ');
    // For "guard 12" the base "guard" goes through this same function and " 12" is put back after
    // its Arabic form. Each inner call gets a text without its last word, so the recursion ends.
    if (last_space != std::string_view::npos && is_digit_run(s.substr(last_space + 1))) {
        if (auto base = resolve_character_name(s.substr(0, last_space)))
            return *base + " " + std::string(s.substr(last_space + 1));
    }
    // "Officer Vizor": a role word, then a name. Longer roles only match whole.
    size_t first_space = s.find(' ');
    if (first_space != std::string_view::npos) {
        if (const std::string* role = find_in(speaker_roles(), s.substr(0, first_space)))
            return *role + " " + arabic_rest(s.substr(first_space + 1));
    }
    return std::nullopt;
}

std::string translate_speaker_name(std::string_view target, std::string_view name,
                                   std::optional<std::string_view> translation) {
    // Targets written in other scripts stop here, and the caller's translation is ignored for
    // them.
    if (target != "ar" && target != "fa" && target != "ur") return normalize_name_punctuation(name);

    const std::string key = to_lower(normalize_name_punctuation(name));
    if (auto known = known_character_name(key)) return *known;
    // The main characters' spellings above serve the three Arabic-script targets, while the
    // dictionary and the roles hold Arabic wording and so serve "ar" alone.
    if (target == "ar") {
        if (auto entry = dictionary_speaker_name(key)) return *entry;
        if (auto role = resolve_character_name(name)) return *role;
    }

    if (translation) {
        auto is_tail_mark = [](char32_t c) {
            return c == U'!' || c == U',' || c == U'.' || c == U':' || c == U'?' || c == 0x060C || c == 0x061B ||
                   c == 0x061F || c == 0x2026;
        };
        std::string_view t = speaker_text::trim_both(*translation);
        // Trimmed a second time because taking off a mark can bare a space: "Jason !" becomes
        // "Jason " and then "Jason".
        t = speaker_text::trim_both(speaker_text::strip_trailing(t, is_tail_mark));
        // A whole sentence is a translation of the line, not of the name.
        bool sentence = t.find_first_of("!.?") != std::string_view::npos ||
                        t.find("\u060C") != std::string_view::npos || t.find("\u061F") != std::string_view::npos;
        // At most one word more than the name has: for "Jason" two words pass and three are
        // refused. A refused or empty translation falls through to the word-by-word spelling
        // below.
        if (!t.empty() && !sentence && word_count(t) <= word_count(name) + 1) return std::string(t);
    }

    std::string out;
    for (std::string_view word : split_at(key, ' ')) {
        // split_at gives empty pieces for doubled spaces, and they are dropped here along with the
        // article. "the big mike" thus becomes a transliterated "big" and the table's spelling of
        // "mike".
        if (word.empty() || word == "the") continue;
        if (!out.empty()) out += ' ';
        const std::string* known = find_in(known_characters(), word);
        out += known ? *known : arabic_pieces(word);
    }
    return out;
}

std::string speaker_name_in_language(std::string_view target, std::string_view name,
                                     std::optional<std::string_view> translation) {
    if (target != "fa") return translate_speaker_name(target, name, translation);
    // The Persian table has to come first, since translate_speaker_name would answer "jason" with
    // the Arabic spelling.
    if (const std::string* persian = find_in(known_characters_fa(), to_lower(trim(name)))) return *persian;
    std::string text = translate_speaker_name("fa", name, translation);
    // The swaps run on the finished text because it may come from the Arabic table, from
    // transliteration or from the caller. The table's spelling of "mike", for one, holds both the
    // Arabic yeh and the Arabic kaf.
    text = replace_all(std::move(text), "\u064A", "\u06CC");  // Arabic yeh → Farsi yeh
    text = replace_all(std::move(text), "\u0649", "\u06CC");  // alef maksura → Farsi yeh
    return replace_all(std::move(text), "\u0643", "\u06A9");  // Arabic kaf → keheh
}

std::optional<std::string> arabic_language_tag(std::string_view target, std::string_view language) {
    if (target != "ar") return std::nullopt;
    // The match is case-sensitive: "Spanish" is found, "spanish" is not.
    if (const std::string* arabic = find_in(spoken_languages(), language)) return *arabic + ":";
    return std::nullopt;
}

std::optional<std::string> arabic_trim_tail(std::string_view target, std::string_view text) {
    if (target != "ar") return std::nullopt;
    auto is_tail_mark = [](char32_t c) { return c == U'!' || c == U',' || c == U'.' || c == U'?'; };
    // White space goes before the marks so that "Laughs! " also ends as "laughs". The key is
    // lower-cased, so a table entry with a capital could not match.
    std::string key = to_lower(speaker_text::strip_trailing(speaker_text::trim_both(text), is_tail_mark));
    if (const std::string* arabic = find_in(sound_cues(), key)) return *arabic;
    return std::nullopt;
}

}  // namespace quorin
