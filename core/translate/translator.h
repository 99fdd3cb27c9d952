#pragma once
// What all translation code shares: the line's highlight record, the status
// callback, the offline-model seam, and the working state of one translating
// thread (its HTTP client, loaded model, caches and recent lines).
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/endpoints.h"
#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/base/segment.h"
#include "core/translate/languages.h"

namespace quorin {

class PhraseBook;

using Segments = std::vector<Segment>;

// One highlighted piece of an English line and its colour ("#rrggbb").
struct Highlight {
    std::string text;
    std::string colour;
    bool operator==(const Highlight&) const = default;
};

// Receives progress and error texts meant for the user. Held for one call only.
using StatusCallback = std::function<void(const std::string& text)>;
void report_status(const StatusCallback& status, const std::string& text);

// A loaded offline translation model.
class OfflineModel {
public:
    virtual ~OfflineModel() = default;
    virtual Result<std::string> run(std::string_view text) = 0;
};

// Loads (downloading what is missing) the model of a language from its folder.
using OfflineModelLoader = std::function<Result<std::unique_ptr<OfflineModel>>(
    const std::filesystem::path& folder, const LanguageInfo& row, HttpClient& client, const StatusCallback& status)>;

// The Velkor server as the translation code meets it.
struct VelkorHooks {
    // Base address of the web-app host to use now; empty: the endpoints table's "velkor_webapp".
    std::function<std::string()> server_base_url;
    // Starts the background check of which Velkor host answers.
    std::function<void()> start_host_probe;
    // The Velkor translation server refused the account token (HTTP 403).
    std::function<void()> account_refused;
};

// What a state needs of the rest of the program; every member has a default.
struct TranslatorDeps {
    const Endpoints* endpoints = nullptr;      // null: the process-wide table
    Clock* clock = nullptr;                    // null: the system clock
    const PhraseBook* phrasebook = nullptr;    // null: the process phrase book
    OfflineModelLoader load_offline_model;     // empty: the built-in models from the "model_hub" endpoint
    VelkorHooks velkor;
};

struct FailedLoad {
    Clock::TimePoint at;
    std::string error;
};

// Owned by one thread; never shared.
struct TranslatorState {
    std::unique_ptr<OfflineModel> model;
    std::filesystem::path model_dir;
    std::string language;  // what the model, the piece cache and the history belong to
    std::deque<std::pair<std::string, std::string>> history;  // (English line, translation), oldest first
    std::optional<FailedLoad> failed_load;
    std::unique_ptr<HttpClient> client;
    std::unordered_map<std::string, Segments> answer_cache;
    std::unordered_map<std::string, std::vector<std::string>> piece_cache;
    TranslatorDeps deps;
    // Running figures the translator's stats texts show: lines answered by
    // request_line_translation, and the language-model services' cost (US dollars).
    uint64_t lines_sent = 0;
    double llm_cost = 0.0;

    const Endpoints& endpoints() const;
    Clock& clock() const;
    const PhraseBook& phrasebook() const;
};

inline constexpr size_t kHistoryLimit = 3;
inline constexpr std::chrono::seconds kServiceTimeout{20};
// The largest answer of a translation service (a few lines of text, or a
// language model's reply); model downloads set their own limits.
inline constexpr uint64_t kServiceReplyLimit = 2ull << 20;

// Throws std::runtime_error("http client") when no client can be built.
TranslatorState new_translator_state(std::filesystem::path model_dir, TranslatorDeps deps = {});

// Makes the state belong to the target language: on a change the model is
// released, the failure record, piece cache and history emptied. The answer
// cache stays: its keys hold the language.
void prepare_for_language(TranslatorState& state, std::string_view target_lang);

// Sends a prepared request on the state's client and reads the JSON reply:
// "network error" without a reply, "HTTP <code> <reason>: <first 200 characters>"
// for a status outside 200-299, the parser's message for a body that is not JSON.
Result<Json> read_http_error(TranslatorState& state, const HttpRequest& request);

}  // namespace quorin
