#pragma once
// One English line to the target language: through the configured service
// with its protected words, tone-down and refusals, and the whole chain of
// translation memory, phrase book, service and store.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/memory/memory.h"
#include "core/translate/translator.h"

namespace quorin {

Result<Segments> translate_line_by_service(TranslatorState& state, const Config& settings, std::string_view line,
                                           const std::vector<Highlight>& highlights,
                                           const std::vector<std::string>& icons, const StatusCallback& status);

// Memory first (used when it keeps the line's protected words and no phrase
// overrides it), else the service, whose answer is then remembered. The
// memory's mutex is held for the look-up and the store, never across a request.
Result<Segments> translate_line(TranslatorState& state, const Config& settings, std::mutex& memory_mutex,
                                TranslationMemory& memory, std::string_view line,
                                const std::vector<std::string>& icons, const std::vector<Highlight>& highlights,
                                const StatusCallback& status);

}  // namespace quorin
