#pragma once
// One prepared line through the chosen service: the answer cache, the phrase
// book, the language models (Anthropic Messages, OpenAI Responses) and the
// classic-service branch; and the readers of language-model answers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/config/config.h"
#include "core/translate/translator.h"

namespace quorin {

Result<Segments> request_line_translation(TranslatorState& state, const Config& settings, std::string_view line,
                                          const std::vector<Highlight>& highlights,
                                          const std::vector<std::string>& icons, const StatusCallback& status);

// The cache key of a line: the relevant settings, the line, its highlights and icon names.
std::string answer_key(const Config& settings, std::string_view normalised_line,
                       const std::vector<Highlight>& highlights, const std::vector<std::string>& icons);

std::string normalize_cmon(std::string_view text);
Segments clone_pieces(const Segments& pieces);

// The "text" of every {"type": "text"} part, concatenated.
std::string collect_text_parts(const Json& parts);
// The same for {"type": "output_text"} parts.
std::string collect_output_text_parts(const Json& parts);
// The content parts of every "message" item of an OpenAI "output" list.
Json message_content_parts(const Json& output);
// The answer text of an OpenAI reply; none for a refusal.
std::optional<std::string> openai_output_text(const Json& answer);

// Language-model requests, shared with the snapshot translation.
bool is_haiku_model(std::string_view trimmed_model);
std::string_view openai_effort(std::string_view trimmed_model);
HttpRequest anthropic_messages_request(const TranslatorState& state, const Config& settings, const Json& body,
                                       bool with_fallback_beta);
HttpRequest openai_responses_request(const TranslatorState& state, const Config& settings, const Json& body);

}  // namespace quorin
