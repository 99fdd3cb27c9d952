#pragma once
// A subtitle line with its speaker: the name before a colon (or in a colour of
// its own), bracket tags and a note on the spoken language are taken apart so
// that only the spoken words go through the look-up chain; the speaker comes
// back as a coloured label in the target language and the tags in their places.
// A line without any of these comes out as translate_line gives it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/messages.h"
#include "core/translate/line.h"

namespace quorin {

// The same inputs as translate_line. Runs on the translator thread.
LineTranslation speaker_line(LineServices& services, const Config& settings, Guarded<TranslationMemory>& memory,
                             std::string_view text, const std::vector<std::string>& icons,
                             const std::vector<ColourRun>& runs, const StatusCallback& status);

// One bracket tag in the target language: the fixed Arabic sound note, else the
// chain's translation, else the tag as written.
std::string translate_speaker_part(LineServices& services, const Config& settings,
                                   Guarded<TranslationMemory>& memory, std::string_view tag,
                                   const StatusCallback& status);

// The user's reviewed translation of the text, when the memory is of that language.
std::optional<std::string> reviewed_translation(Guarded<TranslationMemory>& memory, std::string_view target_lang,
                                                std::string_view text);

}  // namespace quorin
