/*
 * Sends a picture with its numbered block texts to a web route and puts the translations that come
 * back onto the blocks. The position counted from 1 is the sole link between request and reply, so
 * the block list must keep its order and size between number_snapshot_lines and
 * apply_line_translations. A failure comes back as an Error that carries a fixed text, the
 * server's own text or the exception's.
 */
#include "core/snapshot/velkor_snap.h"

#include "core/base/diag.h"
#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/translate/text_util.h"

namespace quorin {

namespace {

std::string base_address(const SnapServer& server) {
    std::string base = server.base_url ? server.base_url() : std::string();
    // An empty host from the callback falls back to the table. Trailing slashes are then cut,
    // because the caller appends "/snap" with its own slash.
    if (base.empty()) base = (server.endpoints != nullptr ? *server.endpoints : endpoints()).get("velkor_webapp");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Unparsable text becomes a null Json, which the callers' is_object tests turn away like any other
// wrong shape.
Json parse_or_null(std::string_view body) {
    Result<Json> v = parse_json_limited(body);
    return v ? *std::move(v) : Json();
}

}  // namespace

NumberedLines number_snapshot_lines(const std::vector<SnapshotBlock>& blocks) {
    NumberedLines out;
    out.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) out.emplace_back(i + 1, blocks[i].en);
    return out;
}

Json snapshot_lines_json(const NumberedLines& lines) {
    Json out = Json::array();
    for (const auto& [n, text] : lines) out.push_back(Json::array({n, text}));
    return out;
}

Error server_no_answer_error(const SnapServer& server) {
    if (server.start_host_probe) server.start_host_probe();
    return make_error(std::string(kSnapNoAnswer));
}

std::optional<LineTranslations> read_snap_answer(std::string_view body) {
    const Json reply = parse_or_null(body);
    if (!reply.is_object()) return std::nullopt;
    auto lines = reply.find("lines");
    if (lines == reply.end() || !lines->is_object()) return std::nullopt;
    LineTranslations out;
    for (auto it = lines->begin(); it != lines->end(); ++it) {
        std::optional<uint64_t> n = translate_detail::parse_plain_number(it.key());
        // A bad key or value drops that entry alone; the other lines of the answer still count.
        if (!n || !it.value().is_string()) continue;
        out[*n] = it.value().get<std::string>();
    }
    return out;
}

Result<LineTranslations> translate_snapshot_on_server(const SnapServer& server, std::string_view key,
                                                      const std::string& jpeg_base64, const NumberedLines& lines) {
    const std::string token = trim(key);
    if (token.empty()) return make_error(std::string(kSnapSignIn));

    // No user agent of its own.
    HttpClientOptions options;
    options.user_agent.clear();
    options.timeout = server.timeout;
    std::unique_ptr<HttpClient> client;
    try {
        // Construction can throw, and this function reports failures through Result, so the
        // exception ends here.
        client = std::make_unique<HttpClient>(options);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }

    Json body = {{"image", jpeg_base64}, {"key", token}, {"lines", snapshot_lines_json(lines)}};
    HttpRequest req = HttpRequest::post_json(base_address(server) + "/snap", dump_compact(body));
    req.carries_secret = true;
    HttpResult r = client->send(req);

    int status = 0;
    std::string text;
    if (r.ok()) {
        status = r->status;
        text = std::move(r->body);
    } else if (r.error().status != 0) {
        // A reply came; its body may have broken off (then it reads as nothing).
        status = r.error().status;
        // For other error kinds text stays empty, so a 2xx reply that broke off ends as
        // kSnapFailed below.
        if (r.error().kind == HttpErrorKind::http) text = r.error().body;
    } else {
        debug_line("snapshot", loggable_url(req.url, true) + ": " + r.error().text);
        // No status means no reply came at all, the one case here that starts the host probe.
        return server_no_answer_error(server);
    }

    if (status < 200 || status > 299) {
        const Json reply = parse_or_null(text);
        if (reply.is_object()) {
            auto e = reply.find("error");
            // A string under "error" replaces the fixed text; any other refusal falls through to
            // kSnapFailed.
            if (e != reply.end() && e->is_string()) return make_error(e->get<std::string>());
        }
        return make_error(std::string(kSnapFailed));
    }
    // A 2xx answer that says nothing readable is a failed translation, not an
    // untranslated picture.
    std::optional<LineTranslations> answers = read_snap_answer(text);
    if (!answers) return make_error(std::string(kSnapFailed));
    return *answers;
}

void apply_line_translations(std::vector<SnapshotBlock>& blocks, const LineTranslations& answers) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Undoes the numbering of number_snapshot_lines: answer 1 belongs to blocks[0].
        auto it = answers.find(i + 1);
        if (it == answers.end() || it->second.empty()) continue;
        blocks[i].segs = {Segment{it->second, std::nullopt}};
    }
}

}  // namespace quorin
