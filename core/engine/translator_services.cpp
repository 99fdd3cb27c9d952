/*
 * Connects the look-up chain's LineServices interface to the translation functions and to one
 * TranslatorState. The calls that need the service, the phrase book or the running figures use
 * that state, while tone-down and the token check work from their arguments alone. The state is
 * either borrowed or owned, and the methods reach it through the same reference in both cases.
 */
#include "core/engine/translator_services.h"

#include <utility>

#include "core/phrasebook/phrasebook.h"
#include "core/translate/pieces.h"
#include "core/translate/protect.h"

namespace quorin {

// `owned_` stays empty here, so the caller must keep the state alive as long as this object.
TranslatorLineServices::TranslatorLineServices(TranslatorState& state,
                                               std::function<void(std::string_view en)> offline_seen)
    : state_(state), offline_seen_(std::move(offline_seen)) {}

// `state_` refers to what `owned_` holds, so `owned_` must stay declared first in the class. The
// pointer is dereferenced at once and must not be null.
TranslatorLineServices::TranslatorLineServices(std::unique_ptr<TranslatorState> state,
                                               std::function<void(std::string_view en)> offline_seen)
    : owned_(std::move(state)), state_(*owned_), offline_seen_(std::move(offline_seen)) {}

Result<std::vector<Segment>> TranslatorLineServices::translate_line_by_service(const Config& settings,
                                                                               std::string_view text,
                                                                               const std::vector<ColourRun>& runs,
                                                                               const std::vector<std::string>& icons,
                                                                               const StatusCallback& status) {
    // The qualifier is needed: inside the class the bare name finds this member, not the free
    // function. The other forwarding methods do the same.
    return quorin::translate_line_by_service(state_, settings, text, runs, icons, status);
}

std::vector<Segment> TranslatorLineServices::translate_pieces(const Config& settings, std::vector<Segment> segments,
                                                              const std::vector<ColourRun>& runs,
                                                              const StatusCallback& status) {
    return quorin::translate_pieces(state_, settings, std::move(segments), runs, status);
}

std::vector<Segment> TranslatorLineServices::tone_down_words(std::string_view target_lang,
                                                             std::vector<Segment> segments) {
    return quorin::tone_down_words(target_lang, std::move(segments));
}

bool TranslatorLineServices::keeps_line_tokens(std::string_view en, std::string_view candidate) {
    return quorin::keeps_line_tokens(en, candidate);
}

std::optional<std::vector<Segment>> TranslatorLineServices::phrasebook_apply(std::string_view game,
                                                                             std::string_view lang,
                                                                             std::string_view text,
                                                                             const std::vector<std::string>& icons) {
    return state_.phrasebook().apply(game, lang, text, icons);
}

void TranslatorLineServices::record_offline_seen(std::string_view en) {
    // Calling an empty std::function throws, so a missing callback is skipped.
    if (offline_seen_) offline_seen_(en);
}

// Read from the state at each call, so the caller gets the totals as they stand now.
ServiceFigures TranslatorLineServices::figures() const { return {state_.lines_sent, state_.llm_cost}; }

std::unique_ptr<LineServices> make_translator_services(std::filesystem::path model_dir, TranslatorDeps deps,
                                                       std::function<void(std::string_view en)> offline_seen) {
    // Placed on the heap, so its address stays the same when the pointer is moved into the
    // services.
    auto state = std::make_unique<TranslatorState>(new_translator_state(std::move(model_dir), std::move(deps)));
    return std::make_unique<TranslatorLineServices>(std::move(state), std::move(offline_seen));
}

}  // namespace quorin
