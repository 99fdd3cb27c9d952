/*
 * Turns one line into translated segments, trying the answer cache, then the phrasebook, then the
 * engine named in the settings. request_line_translation drives this. The two language model paths
 * each build a prompt, post a JSON body, pull the text out of the answer and hand it to
 * assemble_llm_translation with the prompt's tags. The cache and the count of lines sent live in
 * the TranslatorState, and both are updated here only when a line succeeds.
 */
#include "core/translate/request.h"

#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/phrasebook/phrasebook.h"
#include "core/translate/classic_line.h"
#include "core/translate/llm_text.h"
#include "core/translate/text_util.h"

namespace quorin {

using translate_detail::missing_setting;
using translate_detail::member;
using translate_detail::replace_all;
using translate_detail::string_member;

namespace {

constexpr char kKeySeparator = '\x01';

// Matching texts are joined with nothing between them. A part lacking either string is skipped,
// and anything but an array gives an empty string.
std::string collect_parts_of_type(const Json& parts, std::string_view type) {
    std::string out;
    if (!parts.is_array()) return out;
    for (const Json& p : parts) {
        const std::string* t = string_member(p, "type");
        const std::string* text = string_member(p, "text");
        if (t != nullptr && *t == type && text != nullptr) out += *text;
    }
    return out;
}

Result<Segments> ask_anthropic(TranslatorState& state, const Config& settings, std::string_view line,
                               const std::vector<Highlight>& highlights, const std::vector<std::string>& icons) {
    if (trim(settings.claude_key).empty()) return missing_setting("Anthropic API key");
    // Only the number of icons is passed to the prompt; their names come in when the answer is
    // assembled.
    LlmPrompt prompt = build_llm_prompt(state, settings, line, highlights, icons.size());
    std::string model = trim(settings.claude_model);
    // Haiku gets 300 tokens with thinking disabled, the other models 1024 and the "fallbacks"
    // field. That field and the beta header requested below belong together, so both hang on this
    // one flag.
    bool haiku = is_haiku_model(model);
    Json message = {{"role", "user"}, {"content", prompt.user}};
    Json body = {
        {"model", model},
        {"max_tokens", haiku ? 300 : 1024},
        {"system", prompt.system},
        {"messages", Json::array({message})},
        {"output_config", {{"effort", "low"}}},
    };
    if (haiku) body["thinking"] = {{"type", "disabled"}};
    else body["fallbacks"] = "default";
    Result<Json> answer = read_http_error(state, anthropic_messages_request(state, settings, body, !haiku));
    if (!answer) return Error{answer.error()};
    // A refusal arrives as a normal answer, not as an HTTP error, so it is caught by its stop
    // reason and yields an empty list instead of an error.
    if (const std::string* stop = string_member(*answer, "stop_reason"); stop != nullptr && *stop == "refusal")
        return Segments{};
    const Json* content = member(*answer, "content");
    std::string text = content != nullptr ? collect_text_parts(*content) : std::string();
    return assemble_llm_translation(state, text, prompt.tags, icons, line);
}

Result<Segments> ask_openai(TranslatorState& state, const Config& settings, std::string_view line,
                            const std::vector<Highlight>& highlights, const std::vector<std::string>& icons) {
    if (trim(settings.openai_key).empty()) return missing_setting("OpenAI API key");
    LlmPrompt prompt = build_llm_prompt(state, settings, line, highlights, icons.size());
    std::string model = trim(settings.openai_model);
    // The effort also sets the token limit: "none" gets 300, while "low" gets 1024 because
    // reasoning tokens count towards the limit too.
    std::string_view effort = openai_effort(model);
    Json body = {
        {"model", model},
        {"instructions", prompt.system},
        {"input", prompt.user},
        {"max_output_tokens", effort == "none" ? 300 : 1024},
        {"reasoning", {{"effort", effort}}},
        {"store", false},
    };
    Result<Json> answer = read_http_error(state, openai_responses_request(state, settings, body));
    if (!answer) return Error{answer.error()};
    // An empty optional means a refusal and ends here with no segments, whereas an empty string
    // still goes through assembly.
    std::optional<std::string> text = openai_output_text(*answer);
    if (!text) return Segments{};
    return assemble_llm_translation(state, *text, prompt.tags, icons, line);
}

}  // namespace

// Matches are case-sensitive and cover the straight and the curly apostrophe, so "C'mon, go"
// becomes "Come on, go". The caller does this before building the cache key, so both spellings
// share one entry.
std::string normalize_cmon(std::string_view text) {
    std::string out(text);
    replace_all(out, "C'mon", "Come on");
    replace_all(out, "c'mon", "come on");
    replace_all(out, "C\u2019mon", "Come on");
    replace_all(out, "c\u2019mon", "come on");
    return out;
}

Segments clone_pieces(const Segments& pieces) {
    return Segments(pieces.begin(), pieces.end());
}

// The separator keeps neighbouring parts apart: without it "ab" and "c" would give the same key as
// "a" and "bc". Highlights are written as pairs of text and colour in their given order, so
// another order makes another key.
std::string answer_key(const Config& settings, std::string_view normalised_line,
                       const std::vector<Highlight>& highlights, const std::vector<std::string>& icons) {
    Json marks = Json::array();
    for (const Highlight& h : highlights) marks.push_back(Json::array({h.text, h.colour}));
    // The icon names themselves: icons of equal total length are different lines.
    Json names = Json::array();
    for (const std::string& icon : icons) names.push_back(icon);
    std::string key;
    for (std::string_view part : {std::string_view(settings.engine), std::string_view(settings.target_lang),
                                  std::string_view(settings.dialect)}) {
        key += part;
        key += kKeySeparator;
    }
    key += trim(settings.llm_notes);
    key += kKeySeparator;
    key += normalised_line;
    key += kKeySeparator;
    key += dump_compact(marks);
    key += kKeySeparator;
    key += dump_compact(names);
    return key;
}

std::string collect_text_parts(const Json& parts) {
    return collect_parts_of_type(parts, "text");
}

std::string collect_output_text_parts(const Json& parts) {
    return collect_parts_of_type(parts, "output_text");
}

// Output items of other types, such as reasoning, are passed over, and the parts of several
// messages are gathered in order into one array.
Json message_content_parts(const Json& output) {
    Json parts = Json::array();
    if (!output.is_array()) return parts;
    for (const Json& item : output) {
        const std::string* type = string_member(item, "type");
        const Json* content = member(item, "content");
        if (type == nullptr || *type != "message" || content == nullptr || !content->is_array()) continue;
        for (const Json& p : *content) parts.push_back(p);
    }
    return parts;
}

// Refusals are looked for across all parts first, so text standing next to a refusal is dropped
// with it.
std::optional<std::string> openai_output_text(const Json& answer) {
    const Json* output = member(answer, "output");
    if (output == nullptr || !output->is_array()) return std::string();
    Json parts = message_content_parts(*output);
    for (const Json& p : parts) {
        const std::string* type = string_member(p, "type");
        if (type != nullptr && *type == "refusal") return std::nullopt;
    }
    return collect_output_text_parts(parts);
}

bool is_haiku_model(std::string_view trimmed_model) {
    return trimmed_model.starts_with("claude-haiku");
}

std::string_view openai_effort(std::string_view trimmed_model) {
    bool light = trimmed_model.find("luna") != std::string_view::npos ||
                 trimmed_model.find("terra") != std::string_view::npos;
    return light ? "none" : "low";
}

HttpRequest anthropic_messages_request(const TranslatorState& state, const Config& settings, const Json& body,
                                       bool with_fallback_beta) {
    HttpRequest req = HttpRequest::post_json(state.endpoints().get("anthropic") + "/v1/messages", dump_compact(body));
    req.header("x-api-key", settings.claude_key);
    req.header("anthropic-version", "2026-10-21");
    if (with_fallback_beta) req.header("anthropic-beta", "server-side-fallback-2026-07-01");
    req.carries_secret = true;
    return req;
}

HttpRequest openai_responses_request(const TranslatorState& state, const Config& settings, const Json& body) {
    HttpRequest req = HttpRequest::post_json(state.endpoints().get("openai") + "/v1/responses", dump_compact(body));
    req.header("Authorization", "Bearer " + trim(settings.openai_key));
    req.carries_secret = true;
    return req;
}

Result<Segments> request_line_translation(TranslatorState& state, const Config& settings, std::string_view line,
                                          const std::vector<Highlight>& highlights,
                                          const std::vector<std::string>& icons, const StatusCallback& status) {
    std::string normalised = normalize_cmon(line);
    std::string key = answer_key(settings, normalised, highlights, icons);
    // A cached line counts as sent too. The caller gets its own copy, so changing the returned
    // segments can't alter the cache.
    if (auto it = state.answer_cache.find(key); it != state.answer_cache.end()) {
        ++state.lines_sent;
        return clone_pieces(it->second);
    }

    if (auto phrase = state.phrasebook().apply(active_game_id(settings), settings.target_lang, normalised, icons)) {
        // The copy goes into the cache before the phrase is moved out on return; the other way
        // round would store a moved-from list.
        state.answer_cache.emplace(key, clone_pieces(*phrase));
        ++state.lines_sent;
        return std::move(*phrase);
    }

    Result<Segments> translation = Segments{};
    if (settings.engine == "claude") {
        translation = ask_anthropic(state, settings, normalised, highlights, icons);
    } else if (settings.engine == "openai") {
        translation = ask_openai(state, settings, normalised, highlights, icons);
    } else {
        translation = translate_with_classic_service(state, settings, normalised, highlights, icons, status);
    }
    // Errors return before the store, so the same line is tried afresh next time. An empty list
    // from a refusal is a success and is kept.
    if (!translation) return translation;
    state.answer_cache.emplace(std::move(key), clone_pieces(*translation));
    ++state.lines_sent;
    return translation;
}

}  // namespace quorin
