/*
 * Sets up a fresh translator state for a test and records what the translator does with it. The
 * constructor fills the endpoint table and settings first, then remake_state builds the state from
 * pointers to the fixture's own members. A test queues replies on the server, calls the
 * translator, and afterwards reads the requests, load folders, statuses and counters.
 */
#pragma once
// A translator state whose every service address points at one loopback fake,
// with a fake clock, an own phrase book and a scripted offline-model loader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/config/config.h"
#include "core/phrasebook/phrasebook.h"
#include "core/translate/translator.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

inline const std::optional<std::string> kPlain;

// Segments written compactly: plain text as itself, styled as [style|text].
inline std::string show(const std::vector<Segment>& segments) {
    std::string out;
    // Neighbouring plain segments run together: "a" and "b" show as ab, while "b" in style i shows
    // as [i|b].
    for (const Segment& s : segments) out += s.style ? "[" + *s.style + "|" + s.text + "]" : s.text;
    return out;
}

// An offline model that answers "<prefix><text>", or fails on texts it is told to.
class ScriptedModel : public OfflineModel {
public:
    explicit ScriptedModel(std::string prefix) : prefix_(std::move(prefix)) {}
    Result<std::string> run(std::string_view text) override {
        if (text == "fail") return make_error("decoding failed");
        return prefix_ + std::string(text);
    }

private:
    std::string prefix_;
};

class TranslateFixture : public ::testing::Test {
protected:
    TranslateFixture() {
        // A copy is walked, since the loop changes the table itself.
        const auto defaults = table.all();
        for (const auto& entry : defaults) table.set(entry.first, server.url());
        // The extra path lets a test tell from the request which of the two addresses was used.
        table.set("deepl_free", server.url() + "/free");
        table.set("velkor_webapp", "https://app.velkor.app");
        settings = default_config();
        settings.target_lang = "ar";
        settings.engine = "deepl";
        settings.deepl_key = "key-1";
        remake_state();
    }

    // Can be called again for a new state: the endpoints, clock, phrase book and counters live in
    // the fixture and keep their values.
    void remake_state() {
        TranslatorDeps deps;
        deps.endpoints = &table;
        deps.clock = &clock;
        deps.phrasebook = &phrasebook;
        deps.load_offline_model = [this](const std::filesystem::path& folder, const LanguageInfo& row, HttpClient&,
                                         const StatusCallback& status) -> Result<std::unique_ptr<OfflineModel>> {
            // The folder and status are recorded before the failure check, so a refused load
            // leaves its trace too.
            load_folders.push_back(folder);
            report_status(status, "loading " + std::string(row.code));
            if (fail_loads) return make_error("download onnx/encoder_model_quantized.onnx: HTTP 404 Not Found: ");
            // A row with code ar makes "hi" come back as "ar:hi".
            return std::unique_ptr<OfflineModel>(std::make_unique<ScriptedModel>(std::string(row.code) + ":"));
        };
        deps.velkor.server_base_url = [this] { return server.url() + "/velkor"; };
        deps.velkor.start_host_probe = [this] { ++probes; };
        deps.velkor.account_refused = [this] { ++refusals; };
        state = std::make_unique<TranslatorState>(new_translator_state(tmp.path() / "models", std::move(deps)));
    }

    // The JSON body of the i-th request.
    Json body(size_t i) const { return Json::parse(server.requests().at(i).body); }

    void reply_deepl(std::vector<std::string> texts) {
        Json list = Json::array();
        for (auto& t : texts) list.push_back({{"text", t}});
        server.enqueue("POST", "/v2/translate", FakeReply::json(200, Json{{"translations", list}}.dump()));
    }

    StatusCallback record_status() {
        return [this](const std::string& t) { statuses.push_back(t); };
    }

    TempDir tmp;
    FakeHttpServer server;
    Endpoints table;
    FakeClock clock;
    PhraseBook phrasebook;
    Config settings;
    // Declared after the table, clock and phrase book it is given pointers to, so it is destroyed
    // before them.
    std::unique_ptr<TranslatorState> state;
    std::vector<std::filesystem::path> load_folders;
    std::vector<std::string> statuses;
    bool fail_loads = false;
    int probes = 0;
    int refusals = 0;
};

}  // namespace quorin::test
