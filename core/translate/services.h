#pragma once
// The classic translation services: one batch of English texts to the service
// chosen in the settings (LibreTranslate, Google, Azure, DeepL or the offline
// model), one translated text back per text sent.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/translate/translator.h"

namespace quorin {

Result<std::vector<std::string>> call_text_service(TranslatorState& state, const Config& settings,
                                                   const std::vector<std::string>& texts,
                                                   const StatusCallback& status);

// Readers of one element of a reply list; "Unexpected reply item: <element>" otherwise.
Result<std::string> read_translations_item(const Json& item);     // Azure
Result<std::string> read_translated_text_item(const Json& item);  // Google
Result<std::string> read_plain_text_item(const Json& item);       // LibreTranslate list reply
Result<std::string> read_text_item(const Json& item);             // DeepL

using ReplyItemReader = Result<std::string> (*)(const Json& item);
// Every element of a list through one reader; the first error ends it.
Result<std::vector<std::string>> collect_reply_texts(const Json& list, ReplyItemReader reader);

// The last non-empty notice of the Velkor translation server.
std::string service_notice();
void set_service_notice(std::string text);

// The form of a Velkor account token: three lower-case letters and "_" in front.
bool looks_like_account_token(std::string_view key);

}  // namespace quorin
