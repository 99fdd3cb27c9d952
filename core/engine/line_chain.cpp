/*
 * Finds a translation for one line, from the memory first and from the service second.
 * translate_line drops a remembered answer that lost a protected token or that a phrase overrides,
 * asks the service when nothing is left, and stores a fresh answer only if its tokens survived.
 * The memory is locked just for the lookup and the store; the service call between them runs
 * unlocked.
 */
#include "core/engine/line_chain.h"

#include <utility>

#include "core/base/diag.h"
#include "core/config/derived.h"
#include "core/memory/lookup.h"
#include "core/phrasebook/phrasebook.h"

namespace quorin {

namespace {

// Answers from these sources stand even when a phrase exists for the line.
bool is_trusted_source(std::string_view source) { return source == "phrasebook" || source == "reviewed"; }

}  // namespace

std::string segment_texts(const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) out += s.text;
    return out;
}

std::vector<Segment> run_segments(const std::vector<ColourRun>& runs) {
    std::vector<Segment> out;
    out.reserve(runs.size());
    for (const ColourRun& r : runs) out.push_back(Segment{r.text, r.colour});
    return out;
}

std::optional<std::vector<Segment>> LineServices::phrasebook_apply(std::string_view game, std::string_view lang,
                                                                   std::string_view text,
                                                                   const std::vector<std::string>& icons) {
    // The qualified name reaches the free function; without it the call would find this method
    // again.
    return quorin::phrasebook_apply(game, lang, text, icons);
}

LineTranslation translate_line(LineServices& services, const Config& settings, Guarded<TranslationMemory>& memory,
                               std::string_view text, const std::vector<std::string>& icons,
                               const std::vector<ColourRun>& runs, const StatusCallback& status) {
    const std::string& lang = settings.target_lang;

    std::optional<MemoryHit> hit = memory.with([&](TranslationMemory& m) -> std::optional<MemoryHit> {
        // A memory still holding another language counts as a miss.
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
        // In offline mode each failure shows the same miss text, but only a network error records
        // the line as seen offline.
        if (fresh.error().find("network error") != std::string::npos) services.record_offline_seen(text);
        return {make_error(std::string(kOfflineMissText)), false};
    }

    // An answer that lost a protected token is shown but never remembered. The
    // checks run before the memory is locked: the lock guards only the store.
    bool stored = false;
    if (services.keeps_line_tokens(text, segment_texts(*fresh))) {
        // Marked as phrasebook when a phrase covers the line, so a later lookup keeps the answer
        // instead of dropping it for that phrase.
        std::string source = services.phrasebook_apply(active_game_id(settings), lang, text, icons)
                                 ? std::string("phrasebook")
                                 : settings.engine;
        // Carried out of the lock, so logging and the status callback run without holding the
        // memory.
        std::optional<std::string> report;
        stored = memory.with([&](TranslationMemory& m) {
            // A memory not yet reloaded for this language must not take its answers.
            if (m.lang != lang) return false;
            report = memory_store(m, text, *fresh, source);
            return true;
        });
        if (report) {
            diag_line("memory", *report);
            report_status(status, *report);
        }
    }
    return {std::move(fresh), false, stored};
}

}  // namespace quorin
