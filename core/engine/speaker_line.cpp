/*
 * Peels a line from the outside in: bracket tags first, then the speaker's name, then a note on
 * the spoken language, and what is left goes through translate_line. The translated pieces are put
 * back in the reverse order: note, name label, tags. bracket_line and speaker_line call each
 * other, so a line without its tags still has its name found and labelled. The memory's lock is
 * taken for single look-ups here and is not held while the chain runs.
 */
#include "core/engine/speaker_line.h"

#include <utility>

#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/speaker/speaker_names.h"
#include "core/speaker/subtitle_speakers.h"
#include "core/speaker/text_scan.h"

namespace quorin {

namespace {

// The chain with the job's context bound.
struct Chain {
    // References only: a Chain must not outlive the call whose arguments it binds.
    LineServices& services;
    const Config& settings;
    Guarded<TranslationMemory>& memory;
    const StatusCallback& status;

    LineTranslation line(std::string_view text, const std::vector<std::string>& icons = {},
                         const std::vector<ColourRun>& runs = {}) const {
        return translate_line(services, settings, memory, text, icons, runs, status);
    }
    // The chain's text of a short fragment (a role, a language note); none when it failed.
    std::optional<std::string> text_of(std::string_view fragment) const {
        LineTranslation r = line(fragment);
        if (!r.translation) return std::nullopt;
        return segment_texts(*r.translation);
    }
};

// A segment without a style becomes a run with an empty colour.
std::vector<ColourRun> segment_runs(const std::vector<Segment>& segments) {
    std::vector<ColourRun> out;
    out.reserve(segments.size());
    for (const Segment& s : segments) out.push_back(ColourRun{s.text, s.style.value_or("")});
    return out;
}

// A translated role as a label: no surrounding space, no closing mark.
std::string role_label(std::string_view translated) {
    std::string_view t = speaker_text::trim_both(translated);
    t = speaker_text::strip_trailing(t, [](char32_t c) {
        return c == U'.' || c == U'!' || c == U'?' || c == U':' || c == U'\u060C' || c == U'\u061F' || c == U'\u2026';
    });
    // A space may have stood before the mark: "Guard :" is "Guard " once the colon is gone, so the
    // end is trimmed again.
    return std::string(speaker_text::trim_end(t));
}

// A line with bracket tags: the tags one by one, the rest as a line of its own.
LineTranslation bracket_line(const Chain& c, const BracketTags& tags, const std::vector<std::string>& icons,
                             const std::vector<ColourRun>& runs) {
    // split_name_prefix is told the sizes of the first two groups and not of the third, so the
    // order leading, after_speaker, other must stay as it is here.
    std::vector<std::string> translated;
    for (const auto* group : {&tags.leading, &tags.after_speaker, &tags.other})
        for (const std::string& tag : *group)
            translated.push_back(translate_speaker_part(c.services, c.settings, c.memory, tag, c.status));

    const std::string& rest = tags.text;
    // A rest that is only a name and its colon ("JASON: [sighs]") is a label without words.
    const std::string probe_text = rest + " xx";
    // The added "xx" gives the search some words to find after the colon: "JASON:" becomes "JASON:
    // xx", and a remainder of exactly "xx" shows that nothing else followed the name.
    const std::optional<LineSpeaker> probe = find_line_speaker(probe_text);
    const bool bare = probe && probe->rest == "xx";
    // With fewer than two letters the rest is not sent to the chain; the result is then made of
    // the tags, with a label if a bare name was found.
    const bool has_words = speaker_text::count_letters(rest) >= 2;

    if (has_words && !bare) {
        LineTranslation r = speaker_line(c.services, c.settings, c.memory, rest, icons, runs, c.status);
        // Without translated words the failure goes back as it is, and the tags translated above
        // are not shown on their own.
        if (!r.translation) return r;
        const bool has_speaker = segment_speaker_line(rest, run_segments(runs)) || find_line_speaker(rest);
        r.translation = split_name_prefix(translated, tags.leading.size(), tags.after_speaker.size(), has_speaker,
                                          *r.translation);
        return r;
    }

    std::vector<Segment> label;
    if (bare) {
        // The label's colour is that of the first run that begins with the name, punctuation
        // normalised; the default holds when no run does.
        const std::string& name = probe->name;
        std::string colour = kDefaultSpeakerColour;
        for (const ColourRun& run : runs)
            if (normalize_name_punctuation(run.text).starts_with(name)) {
                colour = run.colour;
                break;
            }
        const std::optional<std::string> reviewed = reviewed_translation(c.memory, c.settings.target_lang, name);
        const std::string shown = speaker_name_in_language(
            c.settings.target_lang, name, reviewed ? std::optional<std::string_view>(*reviewed) : std::nullopt);
        // The empty segment list makes a label with no words after it.
        label = speaker_label(shown, known_speaker_colour(name, colour), {});
    }
    return {split_name_prefix(translated, tags.leading.size(), tags.after_speaker.size(), !label.empty(), label),
            true};
}

}  // namespace

std::optional<std::string> reviewed_translation(Guarded<TranslationMemory>& memory, std::string_view target_lang,
                                                std::string_view text) {
    return memory.with([&](TranslationMemory& m) -> std::optional<std::string> {
        // A memory loaded for another language would answer with text in that language, so it
        // counts as having no answer.
        if (m.lang != target_lang) return std::nullopt;
        std::optional<MemoryHit> hit = memory_lookup(m, text, {}, {});
        // Hits from other sources count as none, because callers let this text take precedence
        // over their own way of translating a name.
        if (!hit || hit->source != "reviewed") return std::nullopt;
        return segment_texts(hit->segments);
    });
}

std::string translate_speaker_part(LineServices& services, const Config& settings,
                                   Guarded<TranslationMemory>& memory, std::string_view tag,
                                   const StatusCallback& status) {
    // A sound note that arabic_trim_tail knows is answered here without running the chain.
    if (settings.target_lang == "ar")
        if (std::optional<std::string> sound = arabic_trim_tail("ar", tag)) return *sound;
    std::optional<std::string> t = Chain{services, settings, memory, status}.text_of(tag);
    // A blank translation would make the tag vanish from the line, so it is treated like a failed
    // one.
    if (!t || trim(*t).empty()) return std::string(tag);
    return *t;
}

LineTranslation speaker_line(LineServices& services, const Config& settings, Guarded<TranslationMemory>& memory,
                             std::string_view text, const std::vector<std::string>& icons,
                             const std::vector<ColourRun>& runs, const StatusCallback& status) {
    const Chain c{services, settings, memory, status};
    // Tags go first: bracket_line hands the rest back to this function, so the name search below
    // sees the line without them.
    if (std::optional<BracketTags> tags = parse_bracket_speaker(text)) return bracket_line(c, *tags, icons, runs);

    const std::string& lang = settings.target_lang;
    std::optional<std::string> name;
    std::string colour;
    std::string_view part = text;
    // The split that also uses the colour runs is tried before the colon search, since it can
    // bring the name's own colour; the colon search sees the text alone and gets the default
    // colour.
    if (std::optional<SpeakerSplit> split = segment_speaker_line(text, run_segments(runs))) {
        name = split->name;
        colour = split->colour.value_or("");
        part = split->rest;
    } else if (std::optional<LineSpeaker> found = find_line_speaker(text)) {
        // A name nobody knows counts only when the memory knows the words after it.
        const bool accepted = is_speaker_name(found->name) || is_speaker_role(found->name) ||
                              reviewed_translation(memory, lang, found->name) ||
                              memory.with([&](TranslationMemory& m) { return memory_has(m, found->rest); });
        // Otherwise `name` stays empty and `part` stays the full text, so a sentence that merely
        // contains a colon is translated whole.
        if (accepted) {
            name = found->name;
            colour = kDefaultSpeakerColour;
            part = found->rest;
        }
    }
    const std::vector<ColourRun> part_runs =
        name ? segment_runs(format_speaker_label(run_segments(runs), *name)) : runs;

    // Looked for in what follows the name, so a note placed after the speaker's colon is found
    // too.
    const std::optional<LanguageNote> note = speaker_prefix(part);
    LineTranslation result = c.line(note ? note->rest : part, icons, part_runs);
    if (note && result.translation) {
        // The note in the target language; a note that cannot be translated is left out.
        std::optional<std::string> note_label = arabic_language_tag(lang, note->language);
        // Without a fixed Arabic tag the note is translated as a phrase: for the language "French"
        // the chain gets "In French:".
        if (!note_label) note_label = c.text_of("In " + note->language + ":");
        if (note_label && !trim(*note_label).empty())
            result.translation = speaker_parts(*note_label, *result.translation);
    }
    // A failed translation returns without a label, so the caller does not take a lone name for a
    // translated line.
    if (!name || !result.translation) return result;

    const std::optional<std::string> reviewed = reviewed_translation(memory, lang, *name);
    std::string label_name;
    // A role is an ordinary word and is translated, a reviewed translation before the chain's; if
    // role_label leaves nothing of it, the name is shown as read. Proper names, and roles in
    // Arabic, go through speaker_name_in_language instead.
    if (lang != "ar" && is_speaker_role(*name)) {
        std::optional<std::string> translated = reviewed ? reviewed : c.text_of(*name);
        label_name = translated ? role_label(*translated) : std::string();
        if (label_name.empty()) label_name = *name;
    } else {
        label_name = speaker_name_in_language(lang, *name,
                                              reviewed ? std::optional<std::string_view>(*reviewed) : std::nullopt);
    }
    // The colour is looked up by the name as read, not by the translated label, so it does not
    // depend on the wording of the translation.
    result.translation = speaker_label(label_name, known_speaker_colour(*name, colour), *result.translation);
    return result;
}

}  // namespace quorin
