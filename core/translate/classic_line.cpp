/*
 * Translates one line through a service that returns plain text, then works out which translated
 * words take a colour and where the icons go. read_icon_markers first takes the markers out of the
 * line, noting the word each one followed. translate_with_classic_service sends the remaining text
 * together with variants of every highlight, and split_at_markers colours the translation by the
 * word keys of the variants' answers. If the line has icons, the words before them go out in a
 * further request, and place_icons matches those answers against the coloured translation from
 * left to right.
 */
#include "core/translate/classic_line.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/translate/llm_text.h"
#include "core/translate/services.h"
#include "core/translate/text_util.h"

namespace quorin {

using translate_detail::parse_plain_number;

namespace {

// Each sign takes three bytes in UTF-8; the 3 and 6 in marker_number depend on that.
constexpr std::string_view kMarkerOpen = "\u27E6";
constexpr std::string_view kMarkerClose = "\u27E7";

// Gives the number between the signs, or none if the word is not a marker for an existing icon.
// With two icons, a 2 between the signs gives 2, while 0 or 3 gives none and read_icon_markers
// keeps the word as ordinary text.
std::optional<uint64_t> marker_number(std::string_view word, size_t icon_count) {
    if (word.size() <= 6 || !word.starts_with(kMarkerOpen) || !word.ends_with(kMarkerClose)) return std::nullopt;
    auto n = parse_plain_number(word.substr(3, word.size() - 6));
    if (!n || *n < 1 || *n > icon_count) return std::nullopt;
    return n;
}

// The word without its leading and trailing non-alphanumerics, lower-cased.
std::optional<std::string> clean_word(std::string_view word) {
    std::u32string w = to_u32(word);
    size_t b = 0;
    size_t e = w.size();
    while (b < e && !is_alphanumeric(w[b])) ++b;
    while (e > b && !is_alphanumeric(w[e - 1])) --e;
    // A word of punctuation alone, such as "--", leaves nothing to match or look up.
    if (b == e) return std::nullopt;
    return to_lower(to_utf8(std::u32string_view(w).substr(b, e - b)));
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

bool is_sentence_start(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && is_upper(c));
}

// Sentences of a plain text: cut after ". ", "! ", "? " or "… " before a capital.
std::vector<std::string> split_sentences(std::string_view text) {
    std::u32string t = to_u32(text);
    std::vector<std::string> out;
    size_t start = 0;
    auto take = [&](size_t from, size_t to) {
        std::string s = trim(to_utf8(std::u32string_view(t).substr(from, to - from)));
        if (!s.empty()) out.push_back(std::move(s));
    };
    // Written as i + 2 < size, the bound keeps both look-ahead characters inside the text and
    // cannot wrap around on a very short one. In "Go. Now" the full stop at 2 is followed by a
    // space and a capital, so "Go." is taken and the next sentence starts at 4.
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        char32_t c = t[i];
        if (c != '.' && c != '!' && c != '?' && c != U'\u2026') continue;
        if (t[i + 1] != U' ' || !is_sentence_start(t[i + 2])) continue;
        take(start, i + 1);
        start = i + 2;
    }
    take(start, t.size());
    return out;
}

bool is_icon(const Segment& s) {
    return s.style && s.style->starts_with("icon:");
}

struct HighlightRecord {
    size_t first = 0;
    size_t count = 0;
    std::string colour;
};

}  // namespace

LineIcons read_icon_markers(std::string_view line, size_t icon_count) {
    LineIcons out;
    std::vector<std::string_view> words = split_whitespace(line);
    // Markers leave this unchanged, so several in a row all record the same word before them.
    std::optional<std::string_view> last_ordinary;
    for (size_t i = 0; i < words.size(); ++i) {
        auto n = marker_number(words[i], icon_count);
        if (!n) {
            out.words.emplace_back(words[i]);
            last_ordinary = words[i];
            continue;
        }
        IconMarker m;
        m.number = *n;
        if (last_ordinary) m.word_before = clean_word(*last_ordinary);
        m.at_end = std::all_of(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(),
                               [](std::string_view w) { return w.starts_with(kMarkerOpen); });
        out.markers.push_back(std::move(m));
    }
    // place_icons pairs the first marker with the first icon and so on, so the order must follow
    // the numbers and not the positions in the line.
    std::stable_sort(out.markers.begin(), out.markers.end(),
                     [](const IconMarker& a, const IconMarker& b) { return a.number < b.number; });
    return out;
}

// Splits the segments into single words, inserts the icons between them and joins neighbours of
// equal style again. pos only moves forward, so the icons keep the order of their markers even
// where the translation reorders the words. A marker with no word before it goes in at the current
// pos, which for the first icon is the start of the line.
std::vector<Segment> place_icons(const std::vector<Segment>& coloured, const std::vector<IconMarker>& markers,
                                 const std::vector<std::string>& icons,
                                 const std::unordered_map<std::string, std::vector<std::string>>& lookups,
                                 bool arabic) {
    std::vector<Segment> words;
    for (const Segment& seg : coloured)
        for (std::string_view w : split_whitespace(seg.text)) words.push_back(Segment{std::string(w), seg.style});

    size_t pos = 0;
    size_t n = std::min(markers.size(), icons.size());
    for (size_t k = 0; k < n; ++k) {
        const IconMarker& m = markers[k];
        if (m.word_before) {
            const std::string& w = *m.word_before;
            size_t start = pos;
            std::span<const std::string_view> verbs;
            bool group = false;
            if (arabic) {
                if (auto g = button_verb_in_arabic(w)) {
                    verbs = *g;
                    group = true;
                }
            }
            auto looked_up = lookups.find(w);
            bool matched = false;
            for (size_t j = pos; j < words.size() && !matched; ++j) {
                if (is_icon(words[j])) continue;
                std::string key = arabic_word_key(words[j].text);
                if (group) {
                    for (std::string_view verb : verbs) {
                        // Comparing prefixes lets a translated word match when an ending is
                        // attached to the verb.
                        if (key.starts_with(arabic_word_key(verb)) || key.starts_with(verb)) {
                            matched = true;
                            break;
                        }
                    }
                } else if (looked_up != lookups.end()) {
                    matched = std::any_of(looked_up->second.begin(), looked_up->second.end(),
                                          [&](const std::string& k2) { return similar_piece(key, k2); });
                }
                if (matched) pos = j + 1;
            }
            // Without a match, a button verb whose marker stood inside the line is assumed to be
            // the next word: from start 0 the icon goes in at 1. In the other cases the icon goes
            // to the end, and so do the icons after it, because pos never moves back.
            if (!matched) pos = (group && !m.at_end) ? std::min(start + 1, words.size()) : words.size();
        }
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(pos), Segment{"", "icon:" + icons[k]});
        ++pos;
    }

    std::vector<Segment> out;
    for (size_t i = 0; i < words.size(); ++i) {
        Segment& w = words[i];
        if (i > 0) {
            const Segment& before = out.back();
            // Words of one style become one segment again, while a change of style or an icon gets
            // an unstyled space before it. "Press", icon, "to", "jump" becomes "Press", " ", icon,
            // " ", "to jump".
            if (!is_icon(w) && before.style == w.style) {
                out.back().text += " " + w.text;
                continue;
            }
            out.push_back(Segment{" ", std::nullopt});
        }
        out.push_back(std::move(w));
    }
    return out;
}

Result<Segments> translate_with_classic_service(TranslatorState& state, const Config& settings, std::string_view line,
                                                const std::vector<Highlight>& highlights,
                                                const std::vector<std::string>& icons, const StatusCallback& status) {
    LineIcons parsed = read_icon_markers(line, icons.size());
    std::string plain = join(parsed.words);

    // Entry 0 is the line itself, and each record remembers which later entries belong to its
    // highlight. A first highlight that differs from its stripped core takes entries 1 to 3,
    // otherwise 1 and 2.
    std::vector<std::string> batch{plain};
    std::vector<HighlightRecord> records;
    for (const Highlight& h : highlights) {
        std::string core = translate_detail::strip_edge_punctuation(h.text);
        HighlightRecord r{batch.size(), 0, h.colour};
        if (h.text != core) batch.push_back(h.text);
        batch.push_back(core);
        batch.push_back("the " + core);
        r.count = batch.size() - r.first;
        records.push_back(std::move(r));
    }

    std::string translation;
    std::vector<std::string> answers;
    std::vector<std::string> sentences;
    // The local engine gets several sentences as separate texts, but only when there are no
    // highlights or icons. The records are then empty, so answers can stay empty too.
    if (settings.engine == "local" && icons.empty() && highlights.empty()) sentences = split_sentences(plain);
    if (sentences.size() >= 2) {
        Result<std::vector<std::string>> r = call_text_service(state, settings, sentences, status);
        if (!r) return Error{r.error()};
        std::vector<std::string> parts;
        for (const std::string& t : *r) {
            std::string s = trim(t);
            if (!s.empty()) parts.push_back(std::move(s));
        }
        translation = join(parts);
    } else {
        Result<std::vector<std::string>> r = call_text_service(state, settings, batch, status);
        if (!r) return Error{r.error()};
        answers = std::move(r).value();
        if (!answers.empty()) translation = answers.front();
    }

    std::vector<HighlightKeys> keyed;
    for (const HighlightRecord& r : records) {
        HighlightKeys hk{{}, r.colour};
        // The second bound covers a service that returns fewer answers than it was sent texts; the
        // highlight then simply has fewer keys.
        for (size_t i = r.first; i < r.first + r.count && i < answers.size(); ++i) {
            std::vector<std::string> keys = word_keys_of_text(answers[i]);
            hk.keys.insert(hk.keys.end(), keys.begin(), keys.end());
        }
        keyed.push_back(std::move(hk));
    }
    std::vector<Segment> coloured = split_at_markers(translation, keyed);
    if (icons.empty()) return coloured;

    bool arabic = settings.target_lang == "ar";
    std::vector<std::string> look_up;
    for (const IconMarker& m : parsed.markers) {
        if (!m.word_before) continue;
        // place_icons matches these verbs by their own list and never reads lookups for them. Both
        // places must use the same condition, or a verb would be left with neither.
        if (arabic && button_verb_in_arabic(*m.word_before)) continue;
        look_up.push_back(*m.word_before);
    }
    std::unordered_map<std::string, std::vector<std::string>> lookups;
    if (!look_up.empty()) {
        // A failure here fails the whole line, although its translation has already arrived.
        Result<std::vector<std::string>> r = call_text_service(state, settings, look_up, status);
        if (!r) return Error{r.error()};
        for (size_t i = 0; i < look_up.size() && i < r->size(); ++i)
            lookups[look_up[i]] = word_keys_of_text((*r)[i]);
    }
    return place_icons(coloured, parsed.markers, icons, lookups, arabic);
}

}  // namespace quorin
