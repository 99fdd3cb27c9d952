#pragma once
// Colours for a classic service's plain translation: each highlight is
// translated alone (remembered per state), and every word of the translation
// takes the colour of the highlight whose own translation holds that word.
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/translate/translator.h"

namespace quorin {

// Never fails: on any error the translation comes back unchanged.
std::vector<Segment> translate_pieces(TranslatorState& state, const Config& settings, std::vector<Segment> translation,
                                      const std::vector<Highlight>& highlights, const StatusCallback& status);

// The share of a translation that a visible prefix has of its English text, ending in "…".
std::string cut_translation_to_prefix(std::string_view translated, std::string_view visible_prefix,
                                      std::string_view english);

}  // namespace quorin
