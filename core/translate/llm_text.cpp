/*
 * Builds the system and user messages that ask a language model to translate one game line, and
 * turns its answer back into styled segments. The tag map made with the prompt and the line's icon
 * list must both be handed to assemble_llm_translation, because the numbers in the tags mean
 * something only within that request. Assembling also appends the line and its plain translation
 * to the shared history, which the next prompt quotes as context. The remaining functions reduce
 * words to comparable keys, so that a translation without tags can still be coloured by fuzzy
 * matching.
 */
#include "core/translate/llm_text.h"

#include <array>

#include "core/base/unicode.h"
#include "core/translate/languages.h"
#include "core/translate/text_util.h"

namespace quorin {

using translate_detail::parse_plain_number;
using translate_detail::replace_all;

namespace {

// build_llm_prompt fills [NOTES] last, so bracketed words in the player's own notes are not
// expanded. The placeholder directly follows the last rule because the notes section brings its
// own line feed, and empty notes then leave no blank line.
constexpr std::string_view kLineSystem =
    "You translate English video-game text (subtitles and on-screen instructions) into [NAME] for players "
    "reading live.\n"
    "Target language: [DESCRIPTION].\n"
    "Rules:\n"
    "- Output ONLY the [NAME] translation of the NEW line. No quotes, notes or English.\n"
    "- Keep it short enough to read in 2-3 seconds; meaning and tone over literal wording.\n"
    "- Translate slang, jokes and insults naturally (tone down only the most graphic slurs).\n"
    "- The line came from OCR and may have small errors; silently fix obvious ones.\n"
    "- Use earlier lines only as context; never re-translate them.\n"
    "- Words wrapped in tags like <c1>...</c1> are highlighted in the game. Wrap the [NAME] words that\n"
    "translate them in the same tag (same number). Never add tags that weren't in the input.\n"
    "- Tags like <b1/> are controller button icons (e.g. the X or triangle button). Put each one where it\n"
    "belongs in the [NAME] sentence, e.g. in Arabic \"Press <b1/> to jump\" -> \"اضغط <b1/> للقفز\". Keep every\n"
    "icon tag exactly once.[NOTES]";

struct Dialect {
    std::string_view key;
    std::string_view description;
};

// The first row is also the fallback for an unknown dialect key, so it must stay first.
constexpr std::array<Dialect, 5> kDialects = {{
    {"msa", "Modern Standard Arabic (الفصحى), natural and readable, not stiff"},
    {"egyptian", "Egyptian Arabic dialect (اللهجة المصرية)"},
    {"gulf", "Gulf Arabic dialect (اللهجة الخليجية)"},
    {"levantine", "Levantine Arabic dialect (اللهجة الشامية)"},
    {"saudi", "Saudi Arabic dialect (اللهجة السعودية): everyday speech as young Saudis talk, understood across the "
              "Kingdom"},
}};

constexpr std::array<std::string_view, 2> kTap = {"انقر", "اضغط"};
constexpr std::array<std::string_view, 2> kUse = {"استخدم", "استعمل"};
// The groups overlap: the first two verbs here also stand in kTap, so an Arabic verb alone does
// not tell which English one it came from.
constexpr std::array<std::string_view, 3> kPress = {"اضغط", "انقر", "ادفع"};
constexpr std::array<std::string_view, 4> kHold = {"اضغط", "استمر", "امسك", "ابق"};
constexpr std::array<std::string_view, 1> kPull = {"اسحب"};
constexpr std::array<std::string_view, 2> kSelect = {"اختر", "حدد"};
constexpr std::array<std::string_view, 2> kToggle = {"بدل", "غير"};
constexpr std::array<std::string_view, 4> kRelease = {"حرر", "افلت", "اترك", "ارفع"};

// Holds views only, so the verb arrays it points to need static storage.
struct VerbGroup {
    std::string_view english;
    std::span<const std::string_view> verbs;
};

const std::array<VerbGroup, 13> kVerbGroups = {{
    {"tap", kTap},     {"use", kUse},       {"press", kPress},    {"click", kPress},   {"push", kPress},
    {"mash", kPress},  {"hold", kHold},     {"pull", kPull},      {"select", kSelect}, {"choose", kSelect},
    {"toggle", kToggle}, {"switch", kToggle}, {"release", kRelease},
}};

// For n = 1 this gives ⟦1⟧. The closing bracket keeps marker 1 from matching inside marker 12.
std::string icon_marker(size_t n) {
    return "\u27E6" + std::to_string(n) + "\u27E7";
}

void push_if_text(std::vector<Segment>& out, std::string_view text, const std::optional<std::string>& style) {
    if (!text.empty()) out.push_back(Segment{std::string(text), style});
}

// Cuts the answer at its colour tags into pieces styled from the tag map.
std::vector<Segment> read_colour_tags(std::string_view text, const std::map<std::string, std::string>& tags) {
    std::vector<Segment> pieces;
    size_t start = 0;
    while (true) {
        size_t open = text.find("<c", start);
        if (open == std::string_view::npos) {
            pieces.push_back(Segment{std::string(text.substr(start)), std::nullopt});
            break;
        }
        size_t gt = text.find('>', open + 2);
        if (gt == std::string_view::npos) {
            // An unfinished tag ends the parsing: the rest stays as one unstyled piece, from which
            // strip_angle_tags later removes what is left of the colour tags.
            pieces.push_back(Segment{std::string(text.substr(start)), std::nullopt});
            break;
        }
        std::string tag(text.substr(open + 2, gt - open - 2));
        // The closing tag must repeat the number. In "a <c1>b</c1> c" the tag opens at 2 and
        // closes at 7, which gives "a ", a styled "b", and " c" from position 12.
        std::string closing = "</c" + tag + ">";
        size_t close = text.find(closing, gt + 1);
        if (close == std::string_view::npos) {
            pieces.push_back(Segment{std::string(text.substr(start)), std::nullopt});
            break;
        }
        push_if_text(pieces, text.substr(start, open - start), std::nullopt);
        auto it = tags.find(tag);
        // A number the prompt did not hand out keeps its text but gets no colour.
        pieces.push_back(Segment{std::string(text.substr(gt + 1, close - gt - 1)),
                                 it == tags.end() ? std::nullopt : std::optional<std::string>(it->second)});
        start = close + closing.size();
    }
    return pieces;
}

}  // namespace

std::string player_notes_section(std::string_view llm_notes) {
    std::string notes = trim(llm_notes);
    if (notes.empty()) return {};
    return "\nPlayer's notes (follow them, unless they conflict with the rules above):\n" + take_chars(notes, 1500);
}

std::string target_language_description(const Config& settings) {
    const LanguageInfo& row = language_by_code(settings.target_lang);
    if (row.code == "ar") {
        for (const Dialect& d : kDialects)
            if (d.key == settings.dialect) return std::string(d.description);
        return std::string(kDialects[0].description);
    }
    return std::string(row.name) + " (" + std::string(row.native) + "), natural and readable";
}

LlmPrompt build_llm_prompt(const TranslatorState& state, const Config& settings, std::string_view line,
                           const std::vector<Highlight>& highlights, size_t icon_count) {
    const LanguageInfo& row = language_by_code(settings.target_lang);
    LlmPrompt p;
    p.system = std::string(kLineSystem);
    replace_all(p.system, "[NAME]", row.name);
    replace_all(p.system, "[DESCRIPTION]", target_language_description(settings));
    replace_all(p.system, "[NOTES]", player_notes_section(settings.llm_notes));

    std::string tagged(line);
    // Counts down and stops at 0, so the unsigned counter does not wrap and zero icons skip the
    // loop. The highlight search below therefore sees icon tags, not markers.
    for (size_t n = icon_count; n >= 1; --n) replace_all(tagged, icon_marker(n), "<b" + std::to_string(n) + "/>");

    size_t pos = 0;
    size_t k = 0;
    for (const Highlight& h : highlights) {
        // Counted before the skips, so a tag number is the highlight's position in the list even
        // when earlier ones were empty or not found.
        ++k;
        if (h.text.empty()) continue;
        size_t q = tagged.find(h.text, pos);
        if (q == std::string::npos) continue;
        std::string n = std::to_string(k);
        std::string wrapped = "<c" + n + ">" + h.text + "</c" + n + ">";
        tagged.replace(q, h.text.size(), wrapped);
        p.tags[n] = h.colour;
        // Searching on from behind the inserted tag lets two highlights "X" in "X then X" mark the
        // first and the second occurrence. It also means highlights must come in reading order:
        // one that stands before its predecessor is not found.
        pos = q + wrapped.size();
    }

    if (state.history.empty()) {
        p.user = "NEW line:\n" + tagged;
    } else {
        p.user = "Earlier lines:\n";
        bool first = true;
        for (const auto& [en, tr] : state.history) {
            if (!first) p.user += '\n';
            first = false;
            p.user += "EN: " + en + "\nAR: " + tr;
        }
        p.user += "\n\nNEW line:\n" + tagged;
    }
    return p;
}

std::string strip_angle_tags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::string_view rest = text.substr(i + 1);
            // Icon tags such as "<b1/>" pass through here, since assemble_llm_translation reads
            // them after this step.
            if (rest.starts_with("c") || rest.starts_with("/c")) {
                size_t gt = text.find('>', i + 1);
                if (gt != std::string_view::npos) {
                    i = gt + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

std::vector<Segment> assemble_llm_translation(TranslatorState& state, std::string_view answer,
                                              const std::map<std::string, std::string>& tags,
                                              const std::vector<std::string>& icons, std::string_view line) {
    std::string text = trim(answer);
    std::vector<Segment> pieces;
    // Colour comes first and icons second, so an icon inside a coloured span splits it into two
    // segments of the same colour.
    for (Segment& piece : read_colour_tags(text, tags)) {
        piece.text = strip_angle_tags(piece.text);
        if (!piece.text.empty()) pieces.push_back(std::move(piece));
    }

    std::vector<Segment> out;
    std::vector<bool> placed(icons.size(), false);
    for (const Segment& piece : pieces) {
        std::string_view t = piece.text;
        size_t start = 0;
        while (true) {
            size_t open = t.find("<b", start);
            size_t end = open == std::string_view::npos ? open : t.find("/>", open + 2);
            if (end == std::string_view::npos) {
                push_if_text(out, t.substr(start), piece.style);
                break;
            }
            auto n = parse_plain_number(trim(t.substr(open + 2, end - open - 2)));
            // Not an icon tag: only "<b" is emitted as text and the search resumes right behind
            // it. In "<br <b1/>" the first try reads "r <b1", which is no number, and the second
            // finds icon 1.
            if (!n) {
                push_if_text(out, t.substr(start, open + 2 - start), piece.style);
                start = open + 2;
                continue;
            }
            push_if_text(out, t.substr(start, open - start), piece.style);
            // Icon numbers are 1-based. A number outside the list drops the tag, while a repeated
            // one shows its icon again.
            if (*n >= 1 && *n <= icons.size()) {
                out.push_back(Segment{"", "icon:" + icons[*n - 1]});
                placed[*n - 1] = true;
            }
            start = end + 2;
        }
    }
    // Icons the model left out go to the end, each after a space, so that no button is lost from
    // the instruction.
    for (size_t i = 0; i < icons.size(); ++i) {
        if (placed[i]) continue;
        out.push_back(Segment{" ", std::nullopt});
        out.push_back(Segment{"", "icon:" + icons[i]});
    }

    std::string plain;
    for (const Segment& s : out)
        if (!(s.style && s.style->starts_with("icon:"))) plain += s.text;
    // The history keeps text without tags or icons, and the oldest pairs leave once the limit is
    // passed.
    state.history.emplace_back(std::string(line), std::move(plain));
    while (state.history.size() > kHistoryLimit) state.history.pop_front();
    return out;
}

std::string arabic_word_key(std::string_view word) {
    std::u32string kept;
    for (char32_t c : to_u32(word)) {
        // Drops the vowel marks U+064B to U+0652 and the stretching character U+0640, which change
        // a word's look but not its letters.
        if ((c >= 0x064B && c <= 0x0652) || c == 0x0640) continue;
        bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (ascii_alnum || (c >= 0x80 && (is_letter(c) || is_numeric(c)))) kept += c;
    }
    std::u32string key = to_u32(to_lower(to_utf8(kept)));
    auto particle = [](char32_t c) { return c == 0x0628 || c == 0x0641 || c == 0x0643 || c == 0x0644 || c == 0x0648; };
    // The particle is written before the article, so it has to go first: والباب becomes الباب and
    // then باب. The length tests leave at least three letters after this step and two after the
    // next. A root letter that looks like a particle is cut too, which does no harm to matching as
    // long as both sides use this function.
    if (key.size() > 3 && particle(key[0])) key.erase(0, 1);
    if (key.size() > 3 && key[0] == 0x0627 && key[1] == 0x0644) key.erase(0, 2);
    return to_utf8(key);
}

bool similar_piece(std::string_view a, std::string_view b) {
    if (a == b) return true;
    std::u32string ua = to_u32(a);
    std::u32string ub = to_u32(b);
    // In very short words one changed letter often makes another word, so these must be equal.
    if (ua.size() < 3 || ub.size() < 3) return false;
    size_t longest = std::max(ua.size(), ub.size());
    // A distance of 1 passes at five characters, as 5 * 4 = 20 reaches 4 * 5 = 20, but fails at
    // four, as 15 is below 16. Testing d against longest first keeps the unsigned subtraction from
    // wrapping.
    size_t d = edit_distance(ua, ub);
    // 1 - d / longest >= 0.8, in whole numbers.
    return d <= longest && 5 * (longest - d) >= 4 * longest;
}

std::vector<std::string> word_keys_of_text(std::string_view text) {
    std::vector<std::string> keys;
    for (std::string_view w : split_whitespace(text)) {
        std::string k = arabic_word_key(w);
        // A word made only of punctuation has no key and is left out.
        if (!k.empty()) keys.push_back(std::move(k));
    }
    return keys;
}

std::vector<Segment> split_at_markers(std::string_view translation, std::span<const HighlightKeys> records) {
    std::vector<Segment> out;
    for (std::string_view word : split_whitespace(translation)) {
        std::optional<std::string> style;
        std::string key = arabic_word_key(word);
        if (!key.empty()) {
            for (const HighlightKeys& r : records) {
                for (const std::string& k : r.keys) {
                    if (similar_piece(key, k)) {
                        style = r.style;
                        break;
                    }
                }
                if (style) break;
            }
        }
        if (out.empty()) {
            out.push_back(Segment{std::string(word), style});
        } else if (out.back().style && !style) {
            // The gap between words is kept out of the coloured pieces unless both neighbours
            // share the style. A plain "a", red "b", red "c" and plain "d" give "a", " ", a red "b
            // c", and " d".
            out.push_back(Segment{" " + std::string(word), std::nullopt});
        } else if (out.back().style == style) {
            out.back().text += " ";
            out.back().text += word;
        } else {
            out.push_back(Segment{" ", std::nullopt});
            out.push_back(Segment{std::string(word), style});
        }
    }
    return out;
}

// The returned span points into static arrays, so it stays valid for the whole run.
std::optional<std::span<const std::string_view>> button_verb_in_arabic(std::string_view word) {
    for (const VerbGroup& g : kVerbGroups)
        if (g.english == word) return g.verbs;
    return std::nullopt;
}

}  // namespace quorin
