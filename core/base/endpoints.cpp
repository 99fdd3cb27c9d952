/*
 * Keeps the process-wide map from service name to base URL and checks replacement addresses. At
 * start load_endpoint_overrides_from_env reads a JSON file and applies it to the shared table,
 * which endpoints() hands out read-only. No lock protects the table, so overrides and test
 * replacements must be finished before other threads read it.
 */
#include "core/base/endpoints.h"

#include <cstdlib>
#include <stdexcept>

#include "core/base/files.h"
#include "core/base/json.h"

namespace quorin {

Endpoints::Endpoints() {
    urls_ = {
        {"velkor_web", "https://velkor.app"},
        {"velkor_webapp", "https://app.velkor.app"},
        {"velkor_webapp_fallback", "https://app2.velkor.app"},
        {"velkor_download", "https://dl.velkor.app"},
        {"velkor_sync", "https://sync.velkor.app"},
        {"velkor_translate", "https://translate.velkor.app"},
        {"model_hub", "https://huggingface.co"},
        {"deepl", "https://api.deepl.com"},
        {"deepl_free", "https://api-free.deepl.com"},
        {"azure", "https://api.cognitive.microsofttranslator.com"},
        {"google", "https://translation.googleapis.com"},
        {"anthropic", "https://api.anthropic.com"},
        {"openai", "https://api.openai.com"},
        {"azure_doc", "https://api.cognitive.microsofttranslator.com"},
        {"gemini", "https://generativelanguage.googleapis.com"},
    };
}

// The reference points into the map, so it must not be kept across an override or a replacement of
// the table.
const std::string& Endpoints::get(std::string_view name) const {
    auto it = urls_.find(name);
    if (it == urls_.end()) throw std::logic_error("unknown endpoint " + std::string(name));
    return it->second;
}

void Endpoints::set(std::string name, std::string base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    // Adds the name if it's new and takes any address; the loopback rule is applied in
    // apply_overrides_json alone.
    urls_[std::move(name)] = std::move(base_url);
}

bool is_loopback_url(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("http://")) rest = url.substr(7);
    else if (url.starts_with("https://")) rest = url.substr(8);
    else if (url.starts_with("ws://")) rest = url.substr(5);
    else return false;
    size_t end = rest.find_first_of(":/?#");
    std::string_view host = rest.substr(0, end);
    // What follows the colon, up to a path, query or fragment, must be one to five digits, so
    // localhost:1@x is refused because of the @.
    if (end != std::string_view::npos && rest[end] == ':') {
        std::string_view port = rest.substr(end + 1);
        port = port.substr(0, port.find_first_of("/?#"));
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (c < '0' || c > '9') return false;
    }
    if (host == "localhost") return true;
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    size_t i = 0;
    // Runs with i equal to the size too, so a host ending in a dot yields an empty last part and
    // is refused.
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        std::string_view p = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
        if (p.empty() || p.size() > 3) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        i = dot + 1;
    }
    // A short form such as 127.1 has two parts and fails, though some resolvers would accept it.
    return parts == 4;
}

Status Endpoints::apply_overrides_json(std::string_view text) {
    Result<Json> parsed = parse_json_limited(text);
    if (!parsed || !parsed->is_object()) return make_error("endpoint overrides: not a JSON object");
    const Json& j = *parsed;
    // Works on a copy, so an error at the third entry leaves the first two unapplied as well.
    auto next = urls_;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!next.contains(it.key())) return make_error("endpoint overrides: unknown service \"" + it.key() + "\"");
        if (!it.value().is_string()) return make_error("endpoint overrides: \"" + it.key() + "\" is not a text");
        std::string url = it.value().get<std::string>();
        if (!is_loopback_url(url))
            return make_error("endpoint overrides: \"" + it.key() + "\" must be a loopback address, not " + url);
        while (!url.empty() && url.back() == '/') url.pop_back();
        next[it.key()] = url;
    }
    urls_ = std::move(next);
    return {};
}

namespace {
// Set once at start (or by a test) before any worker reads it.
Endpoints& table() {
    static Endpoints e;
    return e;
}
}  // namespace

const Endpoints& endpoints() {
    return table();
}

Status load_endpoint_overrides_from_env() {
    const char* path = std::getenv("QUORIN_APP_ENDPOINTS");
    // An unset or empty variable means no overrides and counts as success; a file that can't be
    // read is an error.
    if (path == nullptr || *path == '\0') return {};
    auto text = read_file(path);
    if (!text) return make_error("QUORIN_APP_ENDPOINTS: " + text.error());
    return table().apply_overrides_json(*text);
}

void set_endpoints_for_tests(const Endpoints& e) {
    table() = e;
}

}  // namespace quorin
