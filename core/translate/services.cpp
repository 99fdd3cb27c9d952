/*
 * Sends a batch of English texts to the engine named in the settings and returns the translations
 * in the same order. call_text_service picks the engine and checks the setting it needs, then a
 * call_ function builds the request. The online ones pass the reply list to collect_reply_texts
 * with the reader for that service's item format, and checked_count refuses a reply of another
 * length. The offline one loads a model into the TranslatorState on first use and runs it text by
 * text. The last server notice is kept process-wide behind a mutex.
 */
#include "core/translate/services.h"

#include <array>
#include <mutex>

#include "core/base/diag.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/translate/languages.h"
#include "core/translate/offline_models.h"
#include "core/translate/text_util.h"

namespace quorin {

using translate_detail::missing_setting;
using translate_detail::member;
using translate_detail::string_member;

namespace {

// Held by service_notice and set_service_notice while they touch g_notice, so a reader on another
// thread gets a whole string.
std::mutex g_notice_mutex;
std::string g_notice;

// For this long after a failed model load, call_local repeats the remembered error instead of
// starting another load.
constexpr auto kLoadRetry = std::chrono::seconds(180);

// Callers pass a JSON null when the expected list is missing altogether.
Error unexpected_reply(const Json& value) {
    return make_error("Unexpected reply: " + dump_compact(value));
}

Error unexpected_item(const Json& item) {
    return make_error("Unexpected reply item: " + dump_compact(item));
}

// The services answer one text per text sent; anything else cannot be paired up.
Result<std::vector<std::string>> checked_count(Result<std::vector<std::string>> texts, size_t sent,
                                               const Json& reply) {
    // An error passes through as it is, since only a good result has a size to compare. With three
    // texts sent and two returned, nothing tells which one is missing, so the whole batch fails.
    if (texts.ok() && texts->size() != sent) return unexpected_reply(reply);
    return texts;
}

Json json_list(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const std::string& t : texts) list.push_back(t);
    return list;
}

// Lets call_libre append "/translate" without doubling the slash, and compare URLs however the
// user ended theirs.
std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The statuses that start the host probe: 502, 504 and everything from 520 up. 500 and 503 don't
// count.
bool is_gateway_failure(int status) {
    return status == 502 || status == 504 || status >= 520;
}

// Serves both a user's own LibreTranslate server and the Velkor one. It sends through the client
// directly instead of read_http_error because it needs the status and body of a failed reply too.
Result<std::vector<std::string>> call_libre(TranslatorState& state, const Config& settings, const LanguageInfo& row,
                                            const std::vector<std::string>& texts) {
    const VelkorHooks& velkor = state.deps.velkor;
    std::string base = strip_trailing_slashes(settings.libre_url);
    // The endpoint is compared as stored, so it matches only if it has no trailing slash. This is
    // decided before the base is swapped below: a hook that returns another host still counts as
    // the Velkor server.
    bool velkor_server = base == state.endpoints().get("velkor_webapp");
    if (velkor_server) {
        base = velkor.server_base_url ? strip_trailing_slashes(velkor.server_base_url())
                                      : state.endpoints().get("velkor_webapp");
    }
    // Does nothing for a user's own server or when the hook isn't set.
    auto probe = [&] {
        if (velkor_server && velkor.start_host_probe) velkor.start_host_probe();
    };

    Json body = {{"q", json_list(texts)}, {"source", "en"}, {"target", row.libre}, {"format", "text"}};
    // The key of a user's own server goes to that server; the account token only to ours.
    bool send_key = !settings.libre_key.empty() && (velkor_server || !looks_like_account_token(settings.libre_key));
    // With the key "abc_1" and a user's own server the field is left out and the request goes
    // without a key.
    if (send_key) body["api_key"] = settings.libre_key;
    HttpRequest req = HttpRequest::post_json(base + "/translate", dump_compact(body));
    req.carries_secret = send_key;
    // A request with a key stays at the address it was sent to, because a followed redirect could
    // hand the key in the body to another host.
    req.follow_redirects = !send_key;

    HttpResult r = state.client->send(req);
    // The branches below reduce the outcome to a status and a body. Good replies and HTTP errors
    // go on to be parsed; an oversized reply or a failed connection returns at once.
    int status = 0;
    std::string text;
    if (r.ok()) {
        status = r->status;
        text = std::move(r->body);
    } else if (r.error().kind == HttpErrorKind::http) {
        status = r.error().status;
        text = r.error().body;
    } else if (r.error().kind == HttpErrorKind::too_large) {
        return Error{r.error().text};
    } else if (r.error().status >= 200 && r.error().status <= 299) {
        // The text stays empty, so the parse below gives null and the call ends as an unexpected
        // reply, not as a network error.
        status = r.error().status;  // the body broke off: read as empty
    } else {
        // The detail goes to the debug log, with loggable_url told whether a key was sent; the
        // caller gets the short text.
        debug_line("translate", loggable_url(req.url, req.carries_secret) + ": " + r.error().text);
        probe();
        return make_error("network error");
    }
    if (is_gateway_failure(status)) probe();
    // The refusal is passed on through the hook, and the call still returns the HTTP error below.
    // A 403 from a user's own server says nothing about the Velkor account.
    if (velkor_server && status == 403 && velkor.account_refused) velkor.account_refused();

    Result<Json> parsed = parse_json_limited(text);
    // A body that isn't JSON becomes null, not an error, since a failed request may answer in
    // plain text. member and string_member return null for it, so the lookups below need no
    // further check.
    Json reply = parsed ? std::move(parsed).value() : Json(nullptr);
    if (velkor_server) {
        // Read before the status is looked at, so an error reply can bring a notice too. A missing
        // or empty one leaves the previous notice standing.
        if (const std::string* notice = string_member(reply, "notice"); notice != nullptr && !notice->empty())
            set_service_notice(*notice);
    }

    if (status >= 200 && status <= 299) {
        const Json* translated = member(reply, "translatedText");
        // A single string counts as a list of one, so it is accepted for one text and refused for
        // two.
        if (translated != nullptr && translated->is_string()) {
            std::vector<std::string> one{translated->get<std::string>()};
            return checked_count(std::move(one), texts.size(), *translated);
        }
        if (translated != nullptr && translated->is_array())
            return checked_count(collect_reply_texts(*translated, read_plain_text_item), texts.size(), *translated);
        return make_error("Unexpected LibreTranslate reply");
    }
    const std::string* error = string_member(reply, "error");
    // Prefers the server's own "error" string and falls back to at most 200 characters of the raw
    // body.
    return make_error("HTTP " + std::to_string(status) + ": " + (error != nullptr ? *error : take_chars(text, 200)));
}

// The secret mark is what read_http_error hands to loggable_url when it logs a failed request. The
// key itself is added by the caller as a header.
HttpRequest keyed_post(std::string url, const Json& body) {
    HttpRequest req = HttpRequest::post_json(std::move(url), dump_compact(body));
    req.carries_secret = true;
    return req;
}

Result<std::vector<std::string>> call_google(TranslatorState& state, const Config& settings, const LanguageInfo& row,
                                             const std::vector<std::string>& texts) {
    Json body = {{"q", json_list(texts)}, {"source", "en"}, {"target", row.google}, {"format", "text"}};
    HttpRequest req = keyed_post(state.endpoints().get("google") + "/language/translate/v2", body);
    // Sent as a header, the key stays out of the URL, which may be logged.
    req.header("X-goog-api-key", settings.google_key);
    Result<Json> reply = read_http_error(state, req);
    if (!reply) return Error{reply.error()};
    const Json* data = member(*reply, "data");
    const Json* list = data != nullptr ? member(*data, "translations") : nullptr;
    if (list == nullptr || !list->is_array()) return unexpected_reply(list != nullptr ? *list : Json(nullptr));
    return checked_count(collect_reply_texts(*list, read_translated_text_item), texts.size(), *list);
}

Result<std::vector<std::string>> call_azure(TranslatorState& state, const Config& settings, const LanguageInfo& row,
                                            const std::vector<std::string>& texts) {
    // The body is itself the list, one object per text, and the target language goes into the URL.
    Json body = Json::array();
    for (const std::string& t : texts) body.push_back({{"Text", t}});
    std::string url = state.endpoints().get("azure") + "/translate?api-version=3.0&from=en&to=" + std::string(row.azure);
    HttpRequest req = keyed_post(std::move(url), body);
    req.header("Ocp-Apim-Subscription-Key", settings.azure_key);
    // A region of blanks counts as unset, and the header is then left out.
    std::string region = trim(settings.azure_region);
    if (!region.empty()) req.header("Ocp-Apim-Subscription-Region", region);
    Result<Json> reply = read_http_error(state, req);
    if (!reply) return Error{reply.error()};
    if (!reply->is_array()) return unexpected_reply(*reply);
    return checked_count(collect_reply_texts(*reply, read_translations_item), texts.size(), *reply);
}

Result<std::vector<std::string>> call_deepl(TranslatorState& state, const Config& settings, const LanguageInfo& row,
                                            const std::vector<std::string>& texts) {
    // Keys of DeepL's free plan end in ":fx" and work on a different host from the paid ones.
    bool free_plan = settings.deepl_key.ends_with(":fx");
    Json body = {{"text", json_list(texts)}, {"source_lang", "EN"}, {"target_lang", row.deepl}};
    HttpRequest req = keyed_post(state.endpoints().get(free_plan ? "deepl_free" : "deepl") + "/v2/translate", body);
    req.header("Authorization", "DeepL-Auth-Key " + settings.deepl_key);
    Result<Json> reply = read_http_error(state, req);
    if (!reply) return Error{reply.error()};
    const Json* list = member(*reply, "translations");
    if (list == nullptr || !list->is_array()) return unexpected_reply(list != nullptr ? *list : Json(nullptr));
    return checked_count(collect_reply_texts(*list, read_text_item), texts.size(), *list);
}

// The model stays in the state between calls and isn't compared with `row`. A change of target
// language must go through prepare_for_language first, or the old model would go on answering.
Result<std::vector<std::string>> call_local(TranslatorState& state, const LanguageInfo& row,
                                            const std::vector<std::string>& texts, const StatusCallback& status) {
    if (!state.model) {
        Clock::TimePoint now = state.clock().now();
        if (state.failed_load && now - state.failed_load->at < kLoadRetry) {
            // Whole seconds left, rounded down, plus one.
            auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(kLoadRetry - (now - state.failed_load->at));
            // If 9.6 s remain this gives 9 + 1 = 10. The added second keeps the last fraction from
            // showing as 0 s.
            long long left = remaining.count() / 1'000'000'000 + 1;
            return make_error(state.failed_load->error + " (trying again in " + std::to_string(left) + " s)");
        }
        // Arabic sits in model_dir itself, the other languages in subfolders named after their
        // code.
        std::filesystem::path folder = row.code == "ar" ? state.model_dir : state.model_dir / std::string(row.code);
        // A loader set in deps replaces the built-in one.
        Result<std::unique_ptr<OfflineModel>> loaded =
            state.deps.load_offline_model
                ? state.deps.load_offline_model(folder, row, *state.client, status)
                : load_offline_model(folder, row, *state.client, status,
                                     OfflineModelSource{state.endpoints().get("model_hub")});
        if (!loaded) {
            // Only rows with `local` set start the wait; for others the next call tries the load
            // again. `now` was taken before the load, so a load that fails after 30 s leaves 150 s
            // to wait.
            if (row.local) state.failed_load = FailedLoad{now, loaded.error()};
            return Error{loaded.error()};
        }
        state.model = std::move(loaded).value();
        state.failed_load.reset();
        report_status(status, "Free local translator ready.");
    }
    std::vector<std::string> out;
    out.reserve(texts.size());
    // One failing text ends the batch and drops the texts already translated.
    for (const std::string& t : texts) {
        Result<std::string> r = state.model->run(t);
        if (!r) return Error{r.error()};
        out.push_back(std::move(r).value());
    }
    return out;
}

}  // namespace

// Azure lists one entry per target language and call_azure asks for one, so the first entry is the
// answer.
Result<std::string> read_translations_item(const Json& item) {
    const Json* list = member(item, "translations");
    if (list != nullptr && list->is_array() && !list->empty()) {
        if (const std::string* text = string_member(list->front(), "text")) return *text;
    }
    return unexpected_item(item);
}

Result<std::string> read_translated_text_item(const Json& item) {
    if (const std::string* text = string_member(item, "translatedText")) return *text;
    return unexpected_item(item);
}

// A number or null in the list is an error and isn't turned into text.
Result<std::string> read_plain_text_item(const Json& item) {
    if (item.is_string()) return item.get<std::string>();
    return unexpected_item(item);
}

Result<std::string> read_text_item(const Json& item) {
    if (const std::string* text = string_member(item, "text")) return *text;
    return unexpected_item(item);
}

// Keeps the order of the list, on which the pairing with the sent texts rests. Nothing read before
// an error is returned.
Result<std::vector<std::string>> collect_reply_texts(const Json& list, ReplyItemReader reader) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const Json& item : list) {
        Result<std::string> r = reader(item);
        if (!r) return Error{r.error()};
        out.push_back(std::move(r).value());
    }
    return out;
}

Result<std::vector<std::string>> call_text_service(TranslatorState& state, const Config& settings,
                                                   const std::vector<std::string>& texts,
                                                   const StatusCallback& status) {
    struct Service {
        // Must equal settings.engine exactly; neither blanks nor case are evened out.
        std::string_view id;
        const std::string Config::*setting;  // null: needs none
        std::string_view name;
    };
    // A new engine needs a row here and a branch below: an id with a row but no branch would end
    // up in call_local.
    static constexpr std::array<Service, 5> kServices = {{
        {"libre", &Config::libre_url, "LibreTranslate URL"},
        {"google", &Config::google_key, "Google Cloud API key"},
        {"azure", &Config::azure_key, "Azure Translator key"},
        {"deepl", &Config::deepl_key, "DeepL API key"},
        {"local", nullptr, ""},
    }};
    const Service* service = nullptr;
    for (const Service& s : kServices)
        if (s.id == settings.engine) service = &s;
    if (service == nullptr) return make_error("Unknown translator \"" + settings.engine + "\"");
    // The member pointer lets one check serve every engine. A setting of blanks counts as missing,
    // and `name` completes the message shown to the user.
    if (service->setting != nullptr && trim(settings.*(service->setting)).empty()) return missing_setting(service->name);

    const LanguageInfo& row = language_by_code(settings.target_lang);
    if (service->id == "libre") return call_libre(state, settings, row, texts);
    if (service->id == "google") return call_google(state, settings, row, texts);
    if (service->id == "azure") return call_azure(state, settings, row, texts);
    if (service->id == "deepl") return call_deepl(state, settings, row, texts);
    return call_local(state, row, texts, status);
}

// Returns a copy, because a reference would be read after the lock is released.
std::string service_notice() {
    std::lock_guard lock(g_notice_mutex);
    return g_notice;
}

// Stores an empty text as well, which clears the notice; call_libre filters those out itself.
void set_service_notice(std::string text) {
    std::lock_guard lock(g_notice_mutex);
    g_notice = std::move(text);
}

// Looks at the first four characters only: "abc_" passes, "Abc_1" and "ab_1" don't.
bool looks_like_account_token(std::string_view key) {
    if (key.size() < 4 || key[3] != '_') return false;
    for (size_t i = 0; i < 3; ++i)
        if (key[i] < 'a' || key[i] > 'z') return false;
    return true;
}

}  // namespace quorin
