/*
 * Translates a whole screenshot with one language-model request and returns a map from block
 * number to text. The system prompt is a template filled from the settings, and the user message
 * holds the picture followed by the numbered blocks. The engine setting decides both the shape of
 * the request and the way the answer text is taken out of the reply. From there one parser serves
 * both providers. find_image_part works apart from this and searches any JSON value for an image.
 */
#include "core/translate/snapshot_llm.h"

#include "core/base/diag.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/translate/languages.h"
#include "core/translate/llm_text.h"
#include "core/translate/request.h"
#include "core/translate/text_util.h"

namespace quorin {

using translate_detail::missing_setting;
using translate_detail::member;
using translate_detail::parse_plain_number;
using translate_detail::replace_all;
using translate_detail::string_member;

namespace {

// The bracketed names are filled in by system_text. The answer format asked for here is the one
// read_snapshot_answer parses, so the two must change together. [NOTES] follows the last rule
// directly, so any line break has to come with the inserted text.
constexpr std::string_view kSnapshotSystem =
    "You translate the text on a video-game screenshot into [NAME], like a translated photo.\n"
    "Target language: [DESCRIPTION].\n"
    "You get the screenshot and a numbered list of the text blocks an OCR read on it, top to bottom.\n"
    "Rules:\n"
    "- Answer ONLY a JSON object: {\"1\": \"translation\", \"2\": \"translation\", ...}, one entry per block "
    "number.\n"
    "- The OCR may have misread letters: use the picture to read each block correctly, then translate it.\n"
    "- Use the whole screen as context (a menu, a map, a phone, a mission briefing) for the right words.\n"
    "- Keep names of people, places, brands, vehicles and numbers as they are.\n"
    "- Menu items, tabs and buttons stay short; sentences read naturally.\n"
    "- A block that is not real text (OCR noise, a logo) gets an empty string.[NOTES]";

std::string system_text(const Config& settings) {
    std::string s(kSnapshotSystem);
    replace_all(s, "[NAME]", language_by_code(settings.target_lang).name);
    replace_all(s, "[DESCRIPTION]", target_language_description(settings));
    // The notes go in last, so a "[NAME]" typed by the player stays as written instead of being
    // replaced.
    replace_all(s, "[NOTES]", player_notes_section(settings.llm_notes));
    return s;
}

// The blocks 1 "START" and 4 "EXIT" become the lines "1: START" and "4: EXIT". The numbers are the
// caller's own, may have gaps, and come back as the keys of the answer.
std::string user_text(const SnapshotBlocks& blocks) {
    std::string s = "Text blocks:";
    for (const auto& [n, text] : blocks) s += "\n" + std::to_string(n) + ": " + text;
    return s;
}

}  // namespace

Result<std::map<uint64_t, std::string>> read_snapshot_answer(std::string_view answer) {
    // Cutting from the first "{" to the last "}" drops a code fence or a sentence the model put
    // around the object.
    size_t open = answer.find('{');
    size_t close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return make_error("the answer had no translations: " + take_chars(answer, 160));
    Result<OrderedJson> parsed = parse_ordered_json_limited(answer.substr(open, close - open + 1));
    if (!parsed) {
        debug_line("translate", "snapshot answer: " + parsed.error());
        return make_error("the answer wasn't valid JSON");
    }
    OrderedJson value = std::move(parsed).value();
    std::map<uint64_t, std::string> out;
    if (!value.is_object()) return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // The keys "7", " 7 " and "+7" all read as 7. Other keys and values that aren't strings
        // are skipped without an error, so the caller must expect block numbers to be missing.
        auto n = parse_plain_number(trim(it.key()));
        if (!n || !it.value().is_string()) continue;
        // An empty string is kept: the prompt asks for one where a block isn't real text, which
        // differs from a block left unanswered. If two keys read as the same number, the later one
        // wins.
        out[*n] = trim(it.value().get<std::string>());
    }
    return out;
}

HttpRequest snapshot_llm_request(const TranslatorState& state, const Config& settings, const std::string& jpeg_base64,
                                 const SnapshotBlocks& blocks) {
    std::string system = system_text(settings);
    std::string user = user_text(blocks);
    HttpRequest req;
    if (settings.engine == "openai") {
        // Trimmed once, so that the name sent and the name openai_effort judges are the same.
        std::string model = trim(settings.openai_model);
        Json content = Json::array({
            Json{{"type", "input_image"}, {"image_url", "data:image/jpeg;base64," + jpeg_base64}},
            Json{{"type", "input_text"}, {"text", user}},
        });
        Json message = {{"role", "user"}, {"content", content}};
        // With "store" false, OpenAI is asked not to keep the response for later retrieval.
        Json body = {
            {"model", model},
            {"instructions", system},
            {"input", Json::array({message})},
            {"max_output_tokens", 8000},
            {"reasoning", {{"effort", openai_effort(model)}}},
            {"store", false},
        };
        req = openai_responses_request(state, settings, body);
    } else {
        std::string model = trim(settings.claude_model);
        Json image = {{"type", "image"},
                      {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", jpeg_base64}}}};
        Json content = Json::array({image, Json{{"type", "text"}, {"text", user}}});
        Json message = {{"role", "user"}, {"content", content}};
        Json body = {
            {"model", model},
            {"max_tokens", 8000},
            {"system", system},
            {"messages", Json::array({message})},
            {"output_config", {{"effort", "low"}}},
        };
        // Only Haiku models get the field; for the others it is left out of the body.
        if (is_haiku_model(model)) body["thinking"] = {{"type", "disabled"}};
        req = anthropic_messages_request(state, settings, body, false);
    }
    // Set after the branches, because each of them replaces `req` whole and would drop an earlier
    // value.
    req.timeout = kSnapshotTimeout;
    return req;
}

Result<std::map<uint64_t, std::string>> translate_snapshot_blocks_with_llm(TranslatorState& state,
                                                                            const Config& settings,
                                                                            const std::string& jpeg_base64,
                                                                            const SnapshotBlocks& blocks) {
    // Every engine other than "openai" is treated as Anthropic, as in snapshot_llm_request. The
    // two tests must agree, or the reply would be read in the wrong provider's shape.
    bool openai = settings.engine == "openai";
    if (openai && trim(settings.openai_key).empty()) return missing_setting("OpenAI API key");
    if (!openai && trim(settings.claude_key).empty()) return missing_setting("Anthropic API key");
    Result<Json> reply = read_http_error(state, snapshot_llm_request(state, settings, jpeg_base64, blocks));
    if (!reply) return Error{reply.error()};
    std::string answer;
    if (openai) {
        // A refusal reads as an empty answer, which holds no translations.
        answer = openai_output_text(*reply).value_or(std::string());
    } else {
        // Anthropic reports a refusal inside a successful reply, so it is caught here, before the
        // missing text could pass for a malformed answer.
        if (const std::string* stop = string_member(*reply, "stop_reason"); stop != nullptr && *stop == "refusal")
            return make_error("the model declined to translate this picture");
        const Json* parts = member(*reply, "content");
        // Without "content" the answer is empty, and read_snapshot_answer then reports that there
        // were no translations.
        answer = parts != nullptr ? collect_text_parts(*parts) : std::string();
    }
    return read_snapshot_answer(answer);
}

std::optional<std::string> find_image_part(const Json& value) {
    if (value.is_array()) {
        for (const Json& v : value)
            if (auto found = find_image_part(v)) return found;
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    const std::string* type = string_member(value, "type");
    const std::string* data = string_member(value, "data");
    // Both members must sit in the same object. An image whose data lies under "source" beside the
    // type "base64" doesn't match, neither outside nor inside.
    if (type != nullptr && *type == "image" && data != nullptr) return *data;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (auto found = find_image_part(it.value())) return found;
    return std::nullopt;
}

}  // namespace quorin
