// Replies of the translation services, through the real client and readers:
// a loopback server answers every request with the input. The first byte picks
// the service and the status; any reply gives translations or an error text.
#include <mutex>
#include <thread>

#include "core/config/config.h"
#include "core/net/http_server.h"
#include "core/translate/request.h"
#include "core/translate/services.h"
#include "core/translate/snapshot_llm.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

namespace {

// One thread, one connection at a time: the client waits for each reply.
class ReplyServer {
public:
    // Port 0 lets the system pick a free port and local_port reads it back, so url() is valid once
    // construction ends. The detached thread keeps using this object and its loop has no exit, so
    // a ReplyServer has to live as long as the process.
    ReplyServer() {
        listener_ = std::move(listen_tcp("127.0.0.1", 0).value());
        port_ = local_port(listener_);
        std::thread([this] {
            for (;;) {
                Result<Socket> c = accept_connection(listener_);
                if (!c) continue;
                if (!read_http_request(*c)) continue;
                // Taken only after the request has been read, so answer() is not held up by an
                // idle connection, and kept through the send so that the reply cannot change
                // halfway.
                std::lock_guard lock(mutex_);
                send_http_reply(*c, status_, "application/json", body_);
            }
        }).detach();
    }
    // Both parts change under one lock, so the thread cannot pair a new status with an old body.
    void answer(std::string status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = std::move(status);
        body_ = std::move(body);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    Socket listener_;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::string status_, body_;
};

// The deps hold a pointer to table, so a Rig has to stay at the address where it was built.
struct Rig {
    ReplyServer server;
    Endpoints table;
    Config settings = default_config();
    std::unique_ptr<TranslatorState> state;

    Rig() {
        const Endpoints defaults;
        // Every name in the default table leads to the loopback server. The libre address is a
        // setting, so it is pointed there separately below.
        for (const auto& entry : defaults.all()) table.set(entry.first, server.url());
        TranslatorDeps deps;
        deps.endpoints = &table;
        state = std::make_unique<TranslatorState>(new_translator_state("/nonexistent/models", std::move(deps)));
        settings.target_lang = "fa";
        settings.deepl_key = settings.google_key = settings.azure_key = "key";
        settings.claude_key = settings.openai_key = "key";
        settings.libre_url = server.url();
    }
};

constexpr const char* kEngines[] = {"deepl", "google", "azure", "libre", "claude", "openai"};
// The first three slots are alike, so three of every eight status picks reach the readers of
// successful replies.
constexpr const char* kStatuses[] = {"200 OK", "200 OK", "200 OK", "400 Bad Request", "403 Forbidden",
                                     "500 Internal Server Error", "502 Bad Gateway", "206 Partial Content"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig* rig = new Rig();  // lives for the process, with its server thread
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    const std::string_view body = fuzz::text_of(data + 1, size - 1);

    // The remainder picks the reader and the quotient the status. For example 30 gives 30 % 7 = 2,
    // azure, and 30 / 7 = 4, "403 Forbidden"; remainder 6 needs no server.
    if (pick % 7 == 6) {
        (void)read_snapshot_answer(body);
        return 0;
    }
    rig->server.answer(kStatuses[(pick / 7) % 8], std::string(body));
    rig->settings.engine = kEngines[pick % 7];
    const StatusCallback quiet;
    if (rig->settings.engine == "claude" || rig->settings.engine == "openai") {
        Result<Segments> r = request_line_translation(*rig->state, rig->settings, "Press X to jump", {}, {"cross"}, quiet);
        if (!r) fuzz::require(!r.error().empty(), "a failure has a text");
        // The state outlives this input. Left in place, a cached answer or an earlier line could
        // shape the next run, and a failure might not repeat from its input alone.
        rig->state->answer_cache.clear();
        rig->state->history.clear();
        return 0;
    }
    Result<std::vector<std::string>> r = call_text_service(*rig->state, rig->settings, {"Hello", "Press X"}, quiet);
    // Two texts were sent, so a reply that yields any other number has to come back as an error.
    if (r) fuzz::require(r->size() == 2, "one translation per text sent");
    else fuzz::require(!r.error().empty(), "a failure has a text");
    return 0;
}
