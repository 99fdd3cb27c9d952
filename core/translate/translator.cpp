/*
 * Creates and resets the state that the translation code shares, and sends its JSON requests.
 * new_translator_state gives the state its HTTP client, and prepare_for_language clears what
 * belongs to the previous target language. read_http_error turns one request into parsed JSON or
 * an error text. The accessors prefer a dependency set in deps and otherwise use the process-wide
 * one.
 */
#include "core/translate/translator.h"

#include <stdexcept>

#include "core/base/diag.h"
#include "core/phrasebook/phrasebook.h"

namespace quorin {

void report_status(const StatusCallback& status, const std::string& text) {
    if (status) status(text);
}

const Endpoints& TranslatorState::endpoints() const {
    return deps.endpoints != nullptr ? *deps.endpoints : quorin::endpoints();
}

Clock& TranslatorState::clock() const {
    return deps.clock != nullptr ? *deps.clock : system_clock();
}

const PhraseBook& TranslatorState::phrasebook() const {
    return deps.phrasebook != nullptr ? *deps.phrasebook : process_phrasebook();
}

TranslatorState new_translator_state(std::filesystem::path model_dir, TranslatorDeps deps) {
    TranslatorState s;
    s.model_dir = std::move(model_dir);
    s.deps = std::move(deps);
    try {
        HttpClientOptions options;
        options.user_agent = "velkor-pc/0.1";
        options.timeout = kServiceTimeout;
        options.max_body = kServiceReplyLimit;
        s.client = std::make_unique<HttpClient>(options);
    } catch (const std::exception& e) {
        // The cause goes to the log; the exception thrown on carries only a fixed text.
        diag_line("translate", std::string("http client: ") + e.what());
        throw std::runtime_error("http client");
    }
    return s;
}

void prepare_for_language(TranslatorState& state, std::string_view target_lang) {
    // For an unchanged language the loaded model, the cache and the history are kept.
    if (state.language == target_lang) return;
    state.language = std::string(target_lang);
    state.model.reset();
    // Otherwise the new language would have to wait out the retry delay of the old one's failed
    // load.
    state.failed_load.reset();
    state.piece_cache.clear();
    state.history.clear();
}

namespace {

Result<Json> parse_reply(const std::string& body) { return parse_json_limited(body); }

}  // namespace

// HTTP errors and oversized replies keep their own text, while a failed connection is logged in
// detail and returned as "network error".
Result<Json> read_http_error(TranslatorState& state, const HttpRequest& request) {
    HttpResult r = state.client->send(request);
    if (r.ok()) return parse_reply(r->body);
    const HttpError& e = r.error();
    if (e.kind == HttpErrorKind::http || e.kind == HttpErrorKind::too_large) return make_error(e.text);
    // A good status whose body broke off reads as an empty body.
    if (e.status >= 200 && e.status <= 299) return parse_reply(std::string());
    debug_line("translate", loggable_url(request.url, request.carries_secret) + ": " + e.text);
    return make_error("network error");
}

}  // namespace quorin
