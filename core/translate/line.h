#pragma once
// The look-up chain of one English line: the user's translation memory, then
// the phrase book, then the configured translation service, whose answer is
// stored back into the memory with its source. The service step on its own,
// with its protected words, tone-down and refusals, is translate_line_by_service.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/guarded.h"
#include "core/base/result.h"
#include "core/base/segment.h"
#include "core/config/config.h"
#include "core/memory/memory.h"
#include "core/translate/translator.h"

namespace quorin {

Result<Segments> translate_line_by_service(TranslatorState& state, const Config& settings, std::string_view line,
                                           const std::vector<Highlight>& highlights,
                                           const std::vector<std::string>& icons, const StatusCallback& status);

// The running figures of the service step that the stats texts show: lines
// that went through a service request since the thread started, and what the
// language-model services have cost so far (US dollars).
struct ServiceFigures {
    uint64_t lines_sent = 0;
    double llm_cost = 0.0;
};

// What the chain asks of the translation services and the offline-seen list.
// The translator thread implements it over its own translator state; one
// instance belongs to one thread.
class LineServices {
public:
    virtual ~LineServices() = default;

    // The configured service's translation (it applies the phrase book itself).
    // A transport failure carries "network error" in its text.
    virtual Result<std::vector<Segment>> translate_line_by_service(const Config& settings, std::string_view text,
                                                                   const std::vector<Highlight>& runs,
                                                                   const std::vector<std::string>& icons,
                                                                   const StatusCallback& status) = 0;
    // Colours for the game's coloured phrases; never fails.
    virtual std::vector<Segment> translate_pieces(const Config& settings, std::vector<Segment> segments,
                                                  const std::vector<Highlight>& runs,
                                                  const StatusCallback& status) = 0;
    virtual std::vector<Segment> tone_down_words(std::string_view target_lang, std::vector<Segment> segments) = 0;
    // Every protected token of the English text (brand and trade-marked words,
    // web addresses) is in the candidate.
    virtual bool keeps_line_tokens(std::string_view en, std::string_view candidate) = 0;
    // The phrase book's answer for the line; by default the process phrase book.
    virtual std::optional<std::vector<Segment>> phrasebook_apply(std::string_view game, std::string_view lang,
                                                                 std::string_view text,
                                                                 const std::vector<std::string>& icons);
    // Keeps a line the offline pack lacked for the offline-seen upload.
    virtual void record_offline_seen(std::string_view en) = 0;
    virtual ServiceFigures figures() const { return {}; }
};

// The chain's answer: the translation or an error, whether it came from the
// memory (never with an error), and whether a fresh translation went into it.
struct LineTranslation {
    Result<std::vector<Segment>> translation;
    bool cached = false;
    bool stored = false;
};

// The segments' texts joined as they stand (no icon signs).
std::string segment_texts(const std::vector<Segment>& segments);
// Colour runs as styled segments, the form the memory and the speaker module read them in.
std::vector<Segment> run_segments(const std::vector<Highlight>& runs);

// The error of every failed service call while the offline switch is on.
inline constexpr std::string_view kOfflineMissText = "offline: not in the pack on this PC";

// Runs on the translator thread. The memory's lock is held only for the
// look-up and for the store, never across a service call or the piece-wise
// colouring.
LineTranslation translate_line(LineServices& services, const Config& settings, Guarded<TranslationMemory>& memory,
                               std::string_view text, const std::vector<std::string>& icons,
                               const std::vector<Highlight>& runs, const StatusCallback& status);

}  // namespace quorin
