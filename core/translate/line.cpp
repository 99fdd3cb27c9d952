/*
 * Finds the translation of one English line and decides whether an answer may be shown and
 * remembered. translate_line tries the memory first, drops a stored answer that lost a protected
 * token or is overridden by the phrase book, and otherwise asks the service through LineServices.
 * A fresh answer goes into the memory only if it kept the line's tokens and the memory still holds
 * the same language. translate_line_by_service is the service step: it hides protected tokens
 * behind placeholders, requests the translation, colours it, restores the tokens and refuses
 * answers that look untranslated or overlong.
 */
#include "core/translate/line.h"

#include <unicode/uscript.h>

#include <unordered_set>

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/memory/lookup.h"
#include "core/phrasebook/phrasebook.h"
#include "core/translate/languages.h"
#include "core/translate/pieces.h"
#include "core/translate/protect.h"
#include "core/translate/request.h"

namespace quorin {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Runs of at least two ASCII letters, lower-cased.
std::vector<std::string> ascii_words(std::string_view text) {
    // "Press X to run" gives "press", "to" and "run". Bytes outside ASCII end a run, so text in
    // other scripts adds no words.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_ascii_letter(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && is_ascii_letter(text[i])) ++i;
        if (i - start >= 2) {
            std::string w(text.substr(start, i - start));
            // Setting bit 0x20 lower-cases an ASCII letter and leaves lower case alone; it is
            // valid here because the run holds nothing else.
            for (char& c : w) c = static_cast<char>(c | 0x20);
            words.push_back(std::move(w));
        }
    }
    return words;
}

UScriptCode script_of(char32_t c) {
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
    return U_FAILURE(err) ? USCRIPT_INVALID_CODE : s;
}

// Whether the text holds a letter of the script the language's own name is written in.
bool has_letter_of_script(std::string_view text, std::string_view native) {
    // The first letter of the native name decides the script, so "हिन्दी" makes the target
    // Devanagari.
    UScriptCode target = USCRIPT_INVALID_CODE;
    for (char32_t c : to_u32(native)) {
        if (is_letter(c)) {
            target = script_of(c);
            break;
        }
    }
    for (char32_t c : to_u32(text))
        if (is_letter(c) && script_of(c) == target) return true;
    return false;
}

// Counts code points, not bytes, so scripts that need several bytes per letter compare fairly with
// English.
size_t alphanumeric_count(std::string_view text) {
    size_t n = 0;
    for (char32_t c : to_u32(text))
        if (is_alphanumeric(c)) ++n;
    return n;
}

}  // namespace

Result<Segments> translate_line_by_service(TranslatorState& state, const Config& settings, std::string_view line,
                                           const std::vector<Highlight>& highlights,
                                           const std::vector<std::string>& icons, const StatusCallback& status) {
    prepare_for_language(state, settings.target_lang);
    ProtectedLine p = protected_tokens(line);
    if (!p.tokens.empty()) {
        // If only placeholders, digits or signs remain, there is nothing to translate. The line
        // comes back without a request, wrapped in a left-to-right isolate so that right-to-left
        // text around it does not reorder it.
        bool has_letter = false;
        for (char32_t c : to_u32(p.placeholder_text)) has_letter = has_letter || is_letter(c);
        if (!has_letter) return Segments{Segment{"\u2066" + std::string(line) + "\u2069", std::nullopt}};
    }

    Result<Segments> asked = request_line_translation(state, settings, p.placeholder_text, highlights, icons, status);
    if (!asked) return asked;
    Segments translation = translate_pieces(state, settings, std::move(asked).value(), highlights, status);
    if (!p.tokens.empty()) restore_tokens(translation, p.tokens);
    translation = tone_down_words(settings.target_lang, std::move(translation));
    // Taken after the tokens are restored, so the checks below see the text as it would be shown.
    // Restored words also occur in the line and therefore do not count as foreign.
    std::string plain = segment_texts(translation);

    const LanguageInfo& row = language_by_code(settings.target_lang);
    // A native name with ASCII letters, such as "Türkçe", marks a language whose own words would
    // look English here, so the check is skipped.
    if (std::none_of(row.native.begin(), row.native.end(), is_ascii_letter)) {
        std::vector<std::string> line_words = ascii_words(line);
        std::unordered_set<std::string> known(line_words.begin(), line_words.end());
        std::vector<std::string> words = ascii_words(plain);
        size_t foreign = 0;
        for (const std::string& w : words) foreign += known.contains(w) ? 0 : 1;
        // An answer that only repeats the English line is no translation either.
        bool echo = words.size() >= 2 && !has_letter_of_script(plain, row.native);
        // For "Open the old gate", the answer "Open the ancient door" has two words not in the
        // line and is refused. The unchanged line has none, but its four words without a target
        // letter make it an echo. One repeated name alone passes.
        if (foreign >= 2 || echo) return make_error("the translation came back in English, not shown: " + plain);
    }
    // The constant 12 gives short lines some room: a line with 10 letters and digits allows up to
    // 42 in the answer.
    if (settings.engine == "local" && alphanumeric_count(plain) > 3 * alphanumeric_count(line) + 12)
        return make_error("the translation is far longer than the line, not shown: " + plain);
    return translation;
}

namespace {

// Stored answers from these sources are not checked against the phrase book again; answers stored
// under an engine's name are.
bool is_trusted_source(std::string_view source) { return source == "phrasebook" || source == "reviewed"; }

}  // namespace

std::string segment_texts(const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) out += s.text;
    return out;
}

std::vector<Segment> run_segments(const std::vector<Highlight>& runs) {
    std::vector<Segment> out;
    out.reserve(runs.size());
    for (const Highlight& r : runs) out.push_back(Segment{r.text, r.colour});
    return out;
}

std::optional<std::vector<Segment>> LineServices::phrasebook_apply(std::string_view game, std::string_view lang,
                                                                   std::string_view text,
                                                                   const std::vector<std::string>& icons) {
    // The namespace is needed: without it the call would find this method and recurse without end.
    return quorin::phrasebook_apply(game, lang, text, icons);
}

LineTranslation translate_line(LineServices& services, const Config& settings, Guarded<TranslationMemory>& memory,
                               std::string_view text, const std::vector<std::string>& icons,
                               const std::vector<Highlight>& runs, const StatusCallback& status) {
    const std::string& lang = settings.target_lang;

    std::optional<MemoryHit> hit = memory.with([&](TranslationMemory& m) -> std::optional<MemoryHit> {
        // While the memory still holds another language, its entries must not answer for this one.
        if (m.lang != lang) return std::nullopt;
        return memory_lookup(m, text, icons, run_segments(runs));
    });
    if (hit && !services.keeps_line_tokens(text, segment_texts(hit->segments))) hit.reset();
    // A phrase for the line overrides a service's stored answer: the service step applies it.
    if (hit && !is_trusted_source(hit->source) &&
        services.phrasebook_apply(active_game_id(settings), lang, text, icons))
        hit.reset();
    if (hit) {
        std::vector<Segment> coloured = services.translate_pieces(settings, std::move(hit->segments), runs, status);
        return {services.tone_down_words(lang, std::move(coloured)), true};
    }

    Result<std::vector<Segment>> fresh = services.translate_line_by_service(settings, text, runs, icons, status);
    if (!fresh) {
        if (!settings.velkor_offline) return {std::move(fresh), false};
        // Only transport failures are recorded as lines the pack lacked. Other errors, such as a
        // refused answer, show the same offline text but leave no record.
        if (fresh.error().find("network error") != std::string::npos) services.record_offline_seen(text);
        return {make_error(std::string(kOfflineMissText)), false};
    }

    // An answer that lost a protected token is shown but never remembered. The
    // checks run before the memory is locked: the lock guards only the store.
    bool stored = false;
    if (services.keeps_line_tokens(text, segment_texts(*fresh))) {
        // The service step applies the phrase book itself and does not report it, so the book is
        // asked again to name the source. That name later decides whether translate_line lets a
        // phrase override the entry.
        std::string source = services.phrasebook_apply(active_game_id(settings), lang, text, icons)
                                 ? std::string("phrasebook")
                                 : settings.engine;
        std::optional<std::string> report;
        stored = memory.with([&](TranslationMemory& m) {
            // A memory not yet reloaded for this language must not take its answers.
            if (m.lang != lang) return false;
            report = memory_store(m, text, *fresh, source);
            return true;
        });
        // The report is carried out of the locked section so that logging and the status callback
        // run without the lock.
        if (report) {
            diag_line("memory", *report);
            report_status(status, *report);
        }
    }
    return {std::move(fresh), false, stored};
}

}  // namespace quorin
