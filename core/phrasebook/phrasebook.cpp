/*
 * Finds the stored translation for a line of game text, tolerating small differences in wording.
 * phrasebook_key brings stored English and incoming lines to one form, and apply picks the
 * best-scoring template with as many slots as the line, then fills its translation. The book holds
 * one game and language at a time, and replace swaps the whole set. Lookups share the mutex and
 * can run side by side, while a replacement takes it alone.
 */
#include "core/phrasebook/phrasebook.h"

#include <algorithm>
#include <mutex>

#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/memory/similarity.h"

namespace quorin {
namespace {

constexpr double kMinScore = 0.9;

// Inserted text is not searched again. The searched text must not be empty, or the search would
// never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        out.append(text.substr(start, at - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

// "Don't" becomes "don't" and "+5" keeps its sign, but "well-known" becomes "wellknown".
bool keep_in_word(char32_t c) { return is_alphanumeric(c) || c == U'\'' || c == U'+'; }
bool slot_bracket(char32_t c) { return c == 0x27E6 || c == 0x27E7; }

// Trims, from both ends, characters that are neither alphanumeric nor ⟦ ⟧.
std::u32string_view trim_keep_placeholder_brackets(std::u32string_view w) {
    auto keep = [](char32_t c) { return is_alphanumeric(c) || slot_bracket(c); };
    size_t start = 0, end = w.size();
    while (start < end && !keep(w[start])) ++start;
    while (end > start && !keep(w[end - 1])) --end;
    return w.substr(start, end - start);
}

// Counting braces is exact, since keep_in_word drops them from ordinary words and only slots write
// them.
size_t slot_count(std::u32string_view key) { return static_cast<size_t>(std::count(key.begin(), key.end(), U'{')); }

}  // namespace

std::string phrasebook_key(std::string_view text) {
    std::string key;
    size_t slots = 0;
    for (std::string_view word : split_whitespace(text)) {
        std::u32string w = to_u32(word);
        std::u32string_view t = trim_keep_placeholder_brackets(w);
        std::string piece;
        // Tested on the trimmed word, so a comma after the bracket does no harm. Slots are
        // renumbered by position: "Deal ⟦3⟧ damage, gain ⟦7⟧." gives "deal {1} damage gain {2}".
        if (!t.empty() && t.front() == 0x27E6 && t.back() == 0x27E7) {
            piece = "{" + std::to_string(++slots) + "}";
        } else {
            std::u32string kept;
            for (char32_t c : w) {
                if (keep_in_word(c)) kept.push_back(c);
            }
            piece = to_lower(to_utf8(kept));
        }
        if (piece.empty()) continue;
        if (!key.empty()) key += ' ';
        key += piece;
    }
    return key;
}

double phrasebook_score(std::string_view a, std::string_view b) {
    if (a == b) return 1.0;
    std::optional<double> s = similarity_at_least(to_u32(a), to_u32(b), 0.0);
    return s.value_or(0.0);
}

void PhraseBook::replace(std::string game, std::string lang, Pairs pairs) {
    std::vector<Template> templates;
    templates.reserve(pairs.size());
    for (auto& [english, translation] : pairs) {
        // Stored phrases may mark slots with braces, which the key would strip, so they become the
        // brackets it recognises.
        std::u32string key = to_u32(phrasebook_key(replace_all(replace_all(english, "{", "\u27E6"), "}", "\u27E7")));
        const size_t slots = slot_count(key);
        templates.push_back({std::move(key), slots, std::move(translation)});
    }
    // Keys are built before locking, so lookups wait only for the moves.
    std::unique_lock lock(mutex_);
    game_ = std::move(game);
    lang_ = std::move(lang);
    templates_ = std::move(templates);
}

std::optional<std::vector<Segment>> PhraseBook::apply(std::string_view game, std::string_view lang,
                                                      std::string_view line,
                                                      const std::vector<std::string>& icons) const {
    // Held until the return, because chosen points into templates_.
    std::shared_lock lock(mutex_);
    if (game != game_ || lang != lang_ || templates_.empty()) return std::nullopt;
    const std::u32string key = to_u32(phrasebook_key(line));
    if (key.empty()) return std::nullopt;
    const size_t slots = slot_count(key);

    const Template* chosen = nullptr;
    std::optional<double> best;
    for (const Template& t : templates_) {
        if (t.slots != slots) continue;
        std::optional<double> score;
        if (t.key == key) {
            if (!best || *best < 1.0) score = 1.0;
        } else {
            // A score returned here replaces the choice without another comparison, so best goes
            // along as the mark to beat.
            score = similarity_at_least(key, t.key, kMinScore, best);
        }
        if (!score) continue;
        chosen = &t;
        best = score;
        if (*best >= 1.0) break;  // nothing later can score strictly higher
    }
    if (!chosen) return std::nullopt;
    // Brackets in the translation become braces, leaving one slot form to fill.
    std::string text = replace_all(replace_all(chosen->translation, "\u27E6", "{"), "\u27E7", "}");
    return fill_number_slots(text, icons, {});
}

PhraseBook& process_phrasebook() {
    // Created on first use; the language makes that initialisation thread-safe.
    static PhraseBook book;
    return book;
}

void phrasebook_replace(std::string game, std::string lang, PhraseBook::Pairs pairs) {
    process_phrasebook().replace(std::move(game), std::move(lang), std::move(pairs));
}

std::optional<std::vector<Segment>> phrasebook_apply(std::string_view game, std::string_view lang,
                                                     std::string_view line, const std::vector<std::string>& icons) {
    return process_phrasebook().apply(game, lang, line, icons);
}

}  // namespace quorin
