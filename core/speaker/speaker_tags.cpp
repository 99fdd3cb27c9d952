/*
 * Recognises a speaker tag that ends in a colon within the first one to three words of a subtitle
 * line and cuts the line after it. split_speaker_tag splits at white space, find_tag_words decides
 * how many words belong to the tag, and the tag is then tidied into a string of its own. The rest
 * stays a view into the text passed in, which must outlive the returned SpeakerTag.
 */
#include "core/speaker/speaker_tags.h"

#include <vector>

#include "core/base/unicode.h"
#include "core/speaker/speaker_names.h"
#include "core/speaker/text_scan.h"

namespace quorin {
namespace {

// Covers '-' and the dashes that normalize_name_punctuation turns into it. The two sets must stay
// the same, or a tag could be accepted whose dash is never tidied.
bool is_dash(char32_t c) { return c == U'-' || (c >= 0x2010 && c <= 0x2014) || c == 0x2212 || c == 0xFE63 || c == 0xFF0D; }

bool is_name_punctuation(char32_t c) {
    return c == U'\'' || c == U'.' || c == 0x0060 || c == 0x00B4 || c == 0x02BC || c == 0x2018 || c == 0x2019 ||
           is_dash(c);
}

bool is_ascii_capital(char32_t c) { return c >= U'A' && c <= U'Z'; }

// A word that could be part of a name: capital A–Z first, two or more characters, letters
// and name punctuation only.
bool is_name_word(const std::u32string& w) {
    if (w.size() < 2 || !is_ascii_capital(w[0])) return false;
    for (char32_t c : w)
        if (!is_letter(c) && !is_name_punctuation(c)) return false;
    return true;
}

template <class Word>
std::optional<size_t> find_tag_words(std::span<const Word> words) {
    if (words.empty()) return std::nullopt;
    // The shortest tag wins: a first word that is itself a tag settles the count before later
    // words are looked at.
    if (speaker_tag_name(words[0])) return 1;
    if (!is_name_word(to_u32(words[0]))) return std::nullopt;
    if (words.size() >= 2) {
        // «Mary -Jane:»: OCR glues the dash to the last name.
        std::u32string second = to_u32(words[1]);
        // Leading dashes and apostrophes are passed over but a full stop is not, so "-Jane:" is
        // tested as "Jane:" and ".Jane:" is refused.
        size_t skip = 0;
        while (skip < second.size() && second[skip] != U'.' && is_name_punctuation(second[skip])) ++skip;
        if (speaker_tag_name(to_utf8(std::u32string_view(second).substr(skip)))) return 2;
    }
    if (words.size() >= 3 && is_dash_word(words[1])) {
        if (speaker_tag_name(words[2])) return 3;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> speaker_tag_name(std::string_view word) {
    if (word.empty() || word.back() != ':') return std::nullopt;
    std::string_view name = word.substr(0, word.size() - 1);
    std::u32string chars = to_u32(name);
    // Counted without the colon, so "J:" is no tag.
    if (chars.size() < 2 || !is_ascii_capital(chars[0])) return std::nullopt;
    for (char32_t c : chars)
        if (!is_letter(c) && !is_name_punctuation(c)) return std::nullopt;
    return name;
}

std::optional<size_t> find_speaker_tag_words(std::span<const std::string_view> words) { return find_tag_words(words); }
std::optional<size_t> find_speaker_tag_words(std::span<const std::string> words) { return find_tag_words(words); }

bool is_dash_word(std::string_view word) {
    // An empty word would pass the loop below and count as a dash.
    if (word.empty()) return false;
    for (char32_t c : to_u32(word))
        if (!is_dash(c)) return false;
    return true;
}

std::optional<SpeakerTag> split_speaker_tag(std::string_view text) {
    std::vector<std::string_view> words = split_whitespace(text);
    auto n = find_speaker_tag_words(std::span<const std::string_view>(words));
    if (!n) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < *n; ++i) {
        // One space whatever the line had, because the tidying looks for a single space beside a
        // mark.
        if (i) joined += ' ';
        joined += words[i];
    }
    // Words are maximal non-space runs, so the rest starts where the next word does.
    std::string_view rest = *n < words.size() ? text.substr(static_cast<size_t>(words[*n].data() - text.data()))
                                              : text.substr(text.size());
    return SpeakerTag{tidy_hyphen_apostrophe_spacing(joined), rest};
}

std::string tidy_hyphen_apostrophe_spacing(std::string_view text) {
    using speaker_text::replace_all;
    // Comes first so that the replacements below need to know only the plain ' and -.
    std::string s = normalize_name_punctuation(text);
    s = replace_all(std::move(s), " - ", "-");
    s = replace_all(std::move(s), "' ", "'");
    s = replace_all(std::move(s), " '", "'");
    s = replace_all(std::move(s), "- ", "-");
    return replace_all(std::move(s), " -", "-");
}

}  // namespace quorin
