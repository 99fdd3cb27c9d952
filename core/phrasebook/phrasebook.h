#pragma once
// The phrase book: ready translations of a game's recurring sentence patterns for
// one game and one target language, matched by an edit-distance score.
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/segment.h"

namespace quorin {

// Lower-case words of letters, digits, "'" and "+"; ⟦…⟧ words become slots {1}, {2}…
std::string phrasebook_key(std::string_view text);

// 1 for equal keys, else 1 - d / max(m, n) over characters; 0 when either is empty.
double phrasebook_score(std::string_view a, std::string_view b);

class PhraseBook {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;  // (English template, translation)

    void replace(std::string game, std::string lang, Pairs pairs);
    // The translation of the best pair scoring at least 0.9, icons carried into its slots.
    std::optional<std::vector<Segment>> apply(std::string_view game, std::string_view lang, std::string_view line,
                                              const std::vector<std::string>& icons) const;

private:
    struct Template {
        std::u32string key;  // phrase key of the template, "{" "}" read as ⟦ ⟧
        size_t slots = 0;
        std::string translation;
    };

    mutable std::shared_mutex mutex_;
    std::string game_;
    std::string lang_;
    std::vector<Template> templates_;
};

// The one phrase book of the process.
PhraseBook& process_phrasebook();
void phrasebook_replace(std::string game, std::string lang, PhraseBook::Pairs pairs);
std::optional<std::vector<Segment>> phrasebook_apply(std::string_view game, std::string_view lang,
                                                     std::string_view line, const std::vector<std::string>& icons);

}  // namespace quorin
