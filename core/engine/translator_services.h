#pragma once
// The look-up chain's services over the translator thread's own translator
// state: the configured service, piece-wise colours, tone-down, protected
// tokens and the state's phrase book.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/engine/messages.h"
#include "core/translate/line.h"
#include "core/translate/translator.h"

namespace quorin {

class TranslatorLineServices final : public LineServices {
public:
    // `offline_seen` keeps a line for the offline-seen upload; empty: nothing is kept.
    explicit TranslatorLineServices(TranslatorState& state,
                                    std::function<void(std::string_view en)> offline_seen = {});
    // Over a state of its own.
    explicit TranslatorLineServices(std::unique_ptr<TranslatorState> state,
                                    std::function<void(std::string_view en)> offline_seen = {});

    Result<std::vector<Segment>> translate_line_by_service(const Config& settings, std::string_view text,
                                                           const std::vector<ColourRun>& runs,
                                                           const std::vector<std::string>& icons,
                                                           const StatusCallback& status) override;
    std::vector<Segment> translate_pieces(const Config& settings, std::vector<Segment> segments,
                                          const std::vector<ColourRun>& runs, const StatusCallback& status) override;
    std::vector<Segment> tone_down_words(std::string_view target_lang, std::vector<Segment> segments) override;
    bool keeps_line_tokens(std::string_view en, std::string_view candidate) override;
    std::optional<std::vector<Segment>> phrasebook_apply(std::string_view game, std::string_view lang,
                                                         std::string_view text,
                                                         const std::vector<std::string>& icons) override;
    void record_offline_seen(std::string_view en) override;
    ServiceFigures figures() const override;

private:
    std::unique_ptr<TranslatorState> owned_;
    TranslatorState& state_;
    std::function<void(std::string_view)> offline_seen_;
};

// The translator thread's services over a translator state of their own, made
// with new_translator_state (which throws "http client" when no HTTP client
// can be built).
std::unique_ptr<LineServices> make_translator_services(std::filesystem::path model_dir, TranslatorDeps deps = {},
                                                       std::function<void(std::string_view en)> offline_seen = {});

}  // namespace quorin
