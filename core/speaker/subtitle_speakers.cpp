/*
 * Finds who speaks in a subtitle line, cuts the name off the words and builds the styled segments
 * that show it again. segment_speaker_line tries a colon tag, then a run that holds a known name,
 * then the compound names of split_speaker_text. parse_bracket_speaker takes sound and stage
 * groups out of the line by position, and split_name_prefix puts such groups back around the label
 * and the words. Names are compared in tidied or lower-cased form, while offsets are taken in the
 * line as it was passed in.
 */
#include "core/speaker/subtitle_speakers.h"

#include <algorithm>
#include <cstdint>

#include "core/base/unicode.h"
#include "core/speaker/speaker_tags.h"
#include "core/speaker/speaker_names.h"
#include "core/speaker/text_scan.h"

namespace quorin {

using namespace speaker_text;

namespace {

constexpr char32_t kEllipsis = 0x2026;

// Marks OCR leaves after a name: "JASON," "Dre." "Cal…".
bool is_name_tail_mark(char32_t c) { return c == U',' || c == U'.' || c == U':' || c == U';' || c == kEllipsis; }
// Has no ';', unlike is_name_tail_mark, so a ';' right after the name in a run ends the run search
// in segment_speaker_line.
bool is_run_name_mark(char32_t c) { return c == U',' || c == U'.' || c == U':' || c == kEllipsis; }

std::string tidy_trimmed(std::string_view text) { return tidy_hyphen_apostrophe_spacing(trim(text)); }

std::string first_word(std::string_view text) {
    auto words = split_whitespace(text);
    return words.empty() ? std::string() : std::string(words[0]);
}

std::string join_words(std::string_view text) {
    std::string out;
    for (std::string_view w : split_whitespace(text)) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// A sound or stage group: short, with a letter, nothing but letters, spaces, ' - and ,.
bool is_tag_group(std::string_view inner) {
    // The limit of 40 counts characters, not bytes. "[12]" fails for want of a letter and stays in
    // the line.
    size_t n = char_count(inner);
    if (n < 1 || n > 40 || count_letters(inner) == 0) return false;
    for (size_t i = 0; i < inner.size();) {
        char32_t c = next_char(inner, i);
        if (!is_name_letter(c) && c != U' ' && c != U'\'' && c != U'-' && c != U',') return false;
    }
    return true;
}

Segment group_segment(const std::string& group) {
    // The style is "name:" and a colour, the same form that speaker_label writes.
    return Segment{"[" + trim(group) + "]", std::string("name:") + kBracketTagColour};
}

std::optional<SpeakerSplit> split_by_tag(const SpeakerTag& tag, const std::vector<Segment>& runs) {
    // Kept without its colon so that a run still matches when the colon lies in the next run.
    const std::string name = trim_speaker_colon(tag.tag);
    const std::string name_first = std::string(strip_trailing(first_word(name), is_name_tail_mark));
    const Segment* match = nullptr;
    for (const Segment& run : runs) {
        const std::string text = tidy_trimmed(run.text);
        if (text.starts_with(tag.tag) || text.starts_with(name)) {
            match = &run;
            break;
        }
        // The run holds only the start of the name ("Mary" of "Mary Jane:").
        const std::string run_first = first_word(text);
        // Both tests are needed for "Mary Jane": the run "Mary" passes, "Ma" fails on the first
        // word, and "Mary said" fails because the name does not begin with it.
        if (!run_first.empty() && strip_trailing(run_first, is_name_tail_mark) == name_first &&
            name.starts_with(strip_trailing(text, is_name_tail_mark))) {
            match = &run;
            break;
        }
    }
    // Without a matching run there is no style to hand back, and a tag with hardly any text after
    // it is not split.
    if (!match || !has_two_letters(tag.rest)) return std::nullopt;
    return SpeakerSplit{speaker_words(name), match->style, tag.rest};
}

}  // namespace

// Goes from one bracket pair to the next, moving accepted groups into tags and copying the other
// text to output. "[Sighs] JASON: [quietly] Go" gives "Sighs" as leading, "quietly" as
// after_speaker and the text "JASON: Go". An opening bracket without a closing one ends the
// search, and the remaining text is copied as it is.
std::optional<BracketTags> parse_bracket_speaker(std::string_view line) {
    BracketTags tags;
    std::string output;
    bool accepted = false;
    size_t pos = 0;
    while (true) {
        size_t open = line.find('[', pos);
        if (open == std::string_view::npos) break;
        size_t close = line.find(']', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view inner = trim_both(line.substr(open + 1, close - open - 1));
        output.append(line.substr(pos, open - pos));
        if (is_tag_group(inner)) {
            accepted = true;
            // The place of a group is judged by the text collected so far, without the groups
            // already taken out. A second group at the start therefore still counts as leading.
            const std::string before = trim(output);
            const auto words = split_whitespace(before);
            auto tag_words = find_speaker_tag_words(std::span<const std::string_view>(words));
            if (words.empty()) tags.leading.emplace_back(inner);
            else if (tag_words && *tag_words == words.size()) tags.after_speaker.emplace_back(inner);
            else tags.other.emplace_back(inner);
            // Keeps the words on both sides apart: "Go[sighs]on" becomes "Go on". join_words folds
            // any surplus spaces at the end.
            output += ' ';
        } else {
            output.append(line.substr(open, close - open + 1));
        }
        pos = close + 1;
    }
    // None when no group was taken, even if the line has brackets; strip_speaker_tag then goes on
    // with the line as it was.
    if (!accepted) return std::nullopt;
    output.append(line.substr(pos));
    tags.text = join_words(output);
    return tags;
}

std::vector<Segment> split_name_prefix(const std::vector<std::string>& groups, size_t leading_count,
                                       size_t after_speaker_count, bool has_speaker_label,
                                       const std::vector<Segment>& segments) {
    // groups must hold the leading ones first, then the after-speaker ones, then the others. The
    // counts are cut to what groups really has, so a list that is too short cannot be read past
    // its end. Three groups with counts 1 and 1 come out as group 0, label, group 1, words, group
    // 2.
    const size_t leading = std::min(leading_count, groups.size());
    const size_t after = std::min(after_speaker_count, groups.size() - leading);
    const Segment space{" ", std::nullopt};
    std::vector<Segment> out;
    for (size_t i = 0; i < leading; ++i) {
        out.push_back(group_segment(groups[i]));
        out.push_back(space);
    }
    // After-speaker groups go between the label ("JASON:" and its space) and the words.
    const size_t label_segments = has_speaker_label && after > 0 ? std::min<size_t>(2, segments.size()) : 0;
    // Without a label or without after-speaker groups label_segments is 0, and the segments go in
    // whole further down.
    out.insert(out.end(), segments.begin(), segments.begin() + static_cast<ptrdiff_t>(label_segments));
    for (size_t i = leading; i < leading + after; ++i) {
        out.push_back(group_segment(groups[i]));
        out.push_back(space);
    }
    out.insert(out.end(), segments.begin() + static_cast<ptrdiff_t>(label_segments), segments.end());
    for (size_t i = leading + after; i < groups.size(); ++i) {
        // These groups follow the words, so the space comes before the group instead of after it.
        out.push_back(space);
        out.push_back(group_segment(groups[i]));
    }
    while (!out.empty() && !out.back().style && trim(out.back().text).empty()) out.pop_back();
    return out;
}

std::optional<SpeakerSplit> segment_speaker_line(std::string_view line, const std::vector<Segment>& runs) {
    // A tag settles the matter: when split_by_tag finds no matching run, the answer is none and
    // the looser searches below are not tried.
    if (auto tag = split_speaker_tag(line)) return split_by_tag(*tag, runs);

    // No tag: a run in its own colour at the start that holds a known name.
    const std::string normalized = normalize_name_punctuation(line);
    for (const Segment& run : runs) {
        const std::string candidate = trim_speaker_colon(trim(run.text));
        if (candidate.empty() || !normalized.starts_with(candidate) || !is_speaker_name(candidate)) continue;
        // Normalising keeps one character per character, so counts carry over to the line.
        const size_t end = offset_after_chars(line, char_count(candidate));
        if (end < line.size()) {
            size_t i = end;
            char32_t c = next_char(line, i);
            // The name must end where the word ends, so a run "Cal" does not cut "Calling" in two.
            // The break gives up on the runs and leaves the line to split_speaker_text.
            if (!is_whitespace(c) && !is_run_name_mark(c)) break;
        }
        std::string_view rest = trim_start(strip_leading(line.substr(end), is_run_name_mark));
        if (!has_two_letters(rest)) break;
        return SpeakerSplit{speaker_words(candidate), run.style, rest};
    }
    return split_speaker_text(line, runs);
}

std::optional<SpeakerSplit> split_speaker_text(std::string_view line, const std::vector<Segment>& runs) {
    const auto words = split_whitespace(line);
    if (words.empty()) return std::nullopt;
    // "Dre," and "Dre" have to compare equal, so the marks go before the comparison.
    const std::string a = to_lower(strip_trailing(words[0], is_name_tail_mark));
    const std::optional<std::string> b =
        words.size() > 1 ? std::optional(to_lower(strip_trailing(words[1], is_name_tail_mark))) : std::nullopt;

    for (const CompoundName& compound : compound_speaker_names()) {
        const std::string f = to_lower(compound.first), s = to_lower(compound.second);
        const std::string whole = to_lower(compound.whole);
        std::optional<std::string> colour;
        for (const Segment& run : runs) {
            const std::string t = to_lower(tidy_trimmed(run.text));
            // For a compound Bae-Luxe the run may hold "bae", "luxe", "bae-luxe", "bae luxe" or
            // "baeluxe". This loop only looks for the colour; whether the line names the speaker
            // is decided below.
            if (t == f || t == s || t == whole || t == f + " " + s || t == f + s) {
                colour = run.style;
                break;
            }
        }
        size_t last_word;
        // "Bae Luxe" in two words is cut after the second, "BaeLuxe" after the first. "Bae" alone
        // counts only when it has more than two characters and some run holds just that word;
        // otherwise an ordinary line opening with the same word would lose it.
        if (b && a == f && *b == s) {
            last_word = 1;
        } else if (a == f + s ||
                   (a == f && char_count(f) > 2 && std::any_of(runs.begin(), runs.end(), [&](const Segment& run) {
                        return to_lower(strip_trailing(trim(run.text), is_name_tail_mark)) == f;
                    }))) {
            last_word = 0;
        } else {
            continue;
        }
        const std::string_view name_word = words[last_word];
        // The word is a view into line, so the pointer difference is its byte offset there.
        const size_t end = static_cast<size_t>(name_word.data() - line.data()) + name_word.size();
        std::string_view rest = trim_start(strip_leading(line.substr(end), is_name_tail_mark));
        // Once a compound matches, the search is over: too little text after it gives none, and
        // later compounds are not tried.
        if (!has_two_letters(rest)) return std::nullopt;
        // Returns the compound's own spelling, not the one in the line. The default colour stands
        // in when no run matched or the matching run has no style.
        return SpeakerSplit{compound.whole, colour.value_or(kDefaultSpeakerColour), rest};
    }
    return std::nullopt;
}

std::optional<LineSpeaker> find_line_speaker(std::string_view line) {
    // Must come before the tag search, which would take "In Spanish:" for a speaker with a
    // two-word name.
    if (speaker_prefix(line)) return std::nullopt;
    auto tag = split_speaker_tag(line);
    if (!tag || !has_two_letters(tag->rest)) return std::nullopt;
    return LineSpeaker{speaker_words(trim_speaker_colon(tag->tag)), tag->rest};
}

std::optional<LanguageNote> speaker_prefix(std::string_view text) {
    if (!text.starts_with("In ")) return std::nullopt;
    const size_t colon = text.find(':', 3);
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(3, colon - 3);
    const auto words = split_whitespace(part);
    // Two words leave room for names such as "Haitian Creole".
    if (words.empty() || words.size() > 2) return std::nullopt;
    for (std::string_view w : words) {
        size_t i = 0;
        // Each word needs a capital, so "In my view:" is not taken for a language note.
        if (!is_ascii_upper(next_char(w, i))) return std::nullopt;
        for (i = 0; i < w.size();)
            if (!is_name_letter(next_char(w, i))) return std::nullopt;
    }
    const std::string_view rest = trim_start(text.substr(colon + 1));
    if (!has_two_letters(rest)) return std::nullopt;

    const std::string_view written = trim_both(part);
    const auto& languages = spoken_languages();
    // Returns the table's spelling instead of the written one, so "SPANISH" becomes "Spanish" and
    // arabic_language_tag can find it by exact bytes.
    for (const auto& [english, arabic] : languages)
        if (equals_ascii_nocase(english, written)) return LanguageNote{english, rest};
    // OCR misspellings ("Spansh") still name the language.
    const std::string* best = nullptr;
    double best_score = 0;
    for (const auto& [english, arabic] : languages) {
        double score = name_similarity(english, written);
        // "Spansh" against "Spanish" is one edit over seven characters, 1 - 1/7 = 0.857, well over
        // the limit. On a tie the later entry is kept.
        if (score >= 0.7 && score >= best_score) {
            best_score = score;
            best = &english;
        }
    }
    // With no near match the words stand as written, so the note may name something that is in no
    // table.
    return LanguageNote{best ? *best : std::string(written), rest};
}

std::optional<std::string_view> line_without_speaker(std::string_view line) {
    // rest only ever moves towards the end of line. The compound search gets no runs here, so a
    // first half standing alone cannot match.
    std::string_view rest = line;
    if (auto tag = split_speaker_tag(line)) rest = tag->rest;
    else if (auto split = split_speaker_text(line, {})) rest = split->rest;
    // Tested after the speaker is gone, so "JASON: In Spanish: Hola" loses both parts.
    if (auto note = speaker_prefix(rest)) rest = note->rest;
    if (rest.size() < line.size()) return rest;
    return std::nullopt;
}

std::string strip_speaker_tag(std::string_view line) {
    auto tags = parse_bracket_speaker(line);
    // Held in a local string because line_without_speaker returns a view into it; the view is
    // copied before this function returns.
    const std::string text = tags ? tags->text : std::string(line);
    if (auto rest = line_without_speaker(text)) return std::string(*rest);
    return text;
}

std::string trim_speaker_colon(std::string_view text) {
    const std::string tidy = tidy_hyphen_apostrophe_spacing(text);
    // The colon goes first, then the other marks: "Dre.:" becomes "Dre." and then "Dre". v is a
    // view into tidy, so tidy must stay alive until the last trim.
    std::string_view v = strip_trailing(tidy, [](char32_t c) { return c == U':'; });
    v = strip_trailing(v, [](char32_t c) { return c == U',' || c == U'.' || c == U';' || c == kEllipsis; });
    return trim(v);
}

std::string speaker_words(std::string_view name) {
    // Compares what lower_letters leaves of both names and returns the list's own spelling on a
    // match. A name outside the list comes back unchanged.
    const std::string key = lower_letters(name);
    for (const CompoundName& compound : compound_speaker_names())
        if (lower_letters(compound.whole) == key) return compound.whole;
    return std::string(name);
}

bool is_speaker_role(std::string_view name) {
    const std::string key = to_lower(name);
    const auto words = split_whitespace(key);
    // The first word is enough, so "Guard 2" counts as a role when "guard" is listed.
    for (const auto& [english, arabic] : speaker_roles())
        if (english == key || (!words.empty() && english == words[0])) return true;
    return false;
}

// Tries an exact main character, then one with a single slip, then the colour passed in, then the
// palette. A main character's fixed colour therefore wins over the one read from the line.
std::string known_speaker_colour(std::string_view name, std::string_view colour) {
    struct Known {
        const char* name;
        const char* colour;
    };
    static constexpr Known known[] = {
        {"JASON", "#ffd25a"}, {"VIZOR", "#ff5c5c"}, {"BRIAN", "#ff7eb6"}, {"CAL", "#7ce38b"}};
    static constexpr const char* palette[] = {"#ffa94d", "#6fc3ff", "#c792ea", "#4dd0e1",
                                              "#d4e157", "#ffb38a", "#b39ddb", "#4db6ac"};

    const std::string key = to_upper(trim(name));
    for (const Known& k : known)
        if (key == k.name) return k.colour;
    const std::u32string key_chars = to_u32(key);
    // Shorter names must match exactly, or "SAL" would take the colour of "CAL".
    if (key_chars.size() >= 4) {
        // One OCR slip in a main character's name (JASN, CALL) keeps the colour.
        for (const Known& k : known) {
            const std::u32string known_chars = to_u32(k.name);
            const size_t longer = std::max(known_chars.size(), key_chars.size());
            const size_t shorter = std::min(known_chars.size(), key_chars.size());
            // Lengths more than one apart need at least two edits, so the distance is not worked
            // out for them.
            if (longer - shorter <= 1 && edit_distance(known_chars, key_chars) <= 1) return k.colour;
        }
    }
    // The default colour counts as no colour, so such a speaker still gets one from the palette.
    if (!colour.empty() && !equals_ascii_nocase(colour, kDefaultSpeakerColour)) return std::string(colour);
    // Anyone else: a stable palette colour from the name, the same on every call.
    uint32_t h = 0;
    for (char32_t c : key_chars) {
        if (c > 0xFFFF) {
            // The hash runs over UTF-16 units, so a character above U+FFFF goes in as its
            // surrogate pair: U+1F600 adds 0xD83D and then 0xDE00.
            const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
            h = h * 31 + (0xD800 + (v >> 10));
            h = h * 31 + (0xDC00 + (v & 0x3FF));
        } else {
            h = h * 31 + static_cast<uint32_t>(c);
        }
    }
    // "AB" hashes to 65 * 31 + 66 = 2081, and 2081 % 8 = 1 picks the second colour. The 8 must
    // equal the palette's length, and changing the order or the hash recolours speakers.
    return palette[h % 8];
}

std::string default_speaker_colour() { return kDefaultSpeakerColour; }

std::vector<Segment> speaker_label(std::string_view name, std::string_view colour, const std::vector<Segment>& segments) {
    // The label is exactly two segments, the name and a plain space; split_name_prefix counts on
    // that when it puts groups after the label.
    std::vector<Segment> out{{std::string(name) + ":", "name:" + std::string(colour)}, {" ", std::nullopt}};
    out.insert(out.end(), segments.begin(), segments.end());
    return out;
}

std::vector<Segment> speaker_parts(std::string_view name, const std::vector<Segment>& segments) {
    std::vector<Segment> out{{trim(name) + " ", std::nullopt}};
    out.insert(out.end(), segments.begin(), segments.end());
    return out;
}

std::vector<Segment> format_speaker_label(const std::vector<Segment>& runs, std::string_view name) {
    const std::string label = std::string(name) + ":";
    std::vector<Segment> out;
    for (const Segment& run : runs) {
        const std::string tidy = tidy_hyphen_apostrophe_spacing(run.text);
        // Compared in tidied form, so the label is found even with spaces around its hyphen. A run
        // "Jason: Go" keeps "Go", and a run holding just the label disappears. Runs without the
        // label are copied untidied.
        if (tidy.starts_with(label)) {
            std::string rest = trim(std::string_view(tidy).substr(label.size()));
            if (!rest.empty()) out.push_back({std::move(rest), run.style});
        } else if (!run.text.empty()) {
            out.push_back(run);
        }
    }
    return out;
}

bool starts_with_speaker(std::string_view text) {
    if (split_speaker_tag(text)) return true;
    const auto words = split_whitespace(text);
    if (words.empty()) return false;
    const std::string_view word = words[0];
    const std::string_view stripped = strip_trailing(word, [](char32_t c) {
        return c == U'\'' || c == U',' || c == U'.' || c == U';' || c == U'?' || c == 0x2022;
    });
    // Some mark must have come off: "Jason," can open a speaker's line, but a bare "Jason" cannot.
    // A word made of marks alone is refused as well.
    if (stripped.size() == word.size() || stripped.empty()) return false;
    size_t i = 0;
    const char32_t first = next_char(stripped, i);
    // Capitals from U+00C0 up pass here too, whereas a tag name has to begin with A–Z.
    if (!is_ascii_upper(first) && !(first >= 0xC0 && is_upper(first))) return false;
    return is_speaker_name(trim(stripped));
}

}  // namespace quorin
