#pragma once
// One English line to the target language through the configured service,
// with its protected words, tone-down and refusals. The chain around it
// (memory, phrase book, store) is the engine's translate_line.
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/translate/translator.h"

namespace quorin {

Result<Segments> translate_line_by_service(TranslatorState& state, const Config& settings, std::string_view line,
                                           const std::vector<Highlight>& highlights,
                                           const std::vector<std::string>& icons, const StatusCallback& status);

}  // namespace quorin
