/*
 * Speaks the service's HTTP routes: login, token check, support messages, minimum version and
 * account lookup. Most calls build a request with secret_post or secret_get and send it through
 * exchange, which turns any HTTP status into a Reply, so that an error is left to mean that no
 * reply came. Bodies are then parsed under a size limit, and members are read with text_member,
 * which takes a wrong type for a missing value. Two bases are in use: site.web is a fixed text,
 * while server_base is a function called for every request, so the host can change between two
 * calls.
 */
#include "core/velkor/service.h"

#include <cmath>
#include <exception>
#include <memory>

#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/base/version.h"
#include "core/net/http_server.h"

namespace quorin {

namespace {

using std::chrono::seconds;

// What the service answered, whatever the status.
struct Reply {
    int status = 0;
    std::string body;
};

// The service's answers are small JSON documents.
constexpr size_t kReplyLimit = 1u << 20;

HttpClientOptions client_options(const VelkorSite& site) {
    HttpClientOptions o;
    o.ca_file = site.ca_file;
    return o;
}

// The client can report an error status as a failure of kind http. That is folded back into a
// Reply, so a 403 reaches the caller with its status and body, and just a failed transport remains
// an error.
Result<Reply> exchange(HttpClient& client, const HttpRequest& req) {
    HttpResult r = client.send(req);
    if (r.ok()) return Reply{r->status, std::move(r->body)};
    if (r.error().kind == HttpErrorKind::http) return Reply{r.error().status, r.error().body};
    return make_error(r.error().text);
}

// One request over a client of its own.
Result<Reply> exchange(const HttpRequest& req, HttpClientOptions options) {
    std::unique_ptr<HttpClient> client;
    try {
        // Building the client can throw; the exception becomes an ordinary error here, so callers
        // have one way of failing to handle.
        client = std::make_unique<HttpClient>(std::move(options));
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    return exchange(*client, req);
}

Result<Reply> exchange(const VelkorSite& site, const HttpRequest& req) { return exchange(req, client_options(site)); }

Result<Json> read_json(std::string_view text) {
    // The size is tested before parsing: 1048576 bytes still pass, one more is refused.
    if (text.size() > kReplyLimit) return make_error("the reply is larger than " + std::to_string(kReplyLimit) + " bytes");
    return parse_json_limited(text);
}

// For callers to whom an oversized reply and a malformed one mean the same: no value.
std::optional<Json> json_or_nothing(std::string_view text) {
    Result<Json> j = read_json(text);
    if (!j) return std::nullopt;
    return std::move(*j);
}

bool success(int status) { return status >= 200 && status <= 299; }

// Calling an empty std::function would throw, so a site without one gives an empty base.
std::string base_of(const VelkorSite& site) { return site.server_base ? site.server_base() : std::string(); }

HttpRequest secret_post(std::string url, const Json& body, seconds timeout) {
    HttpRequest req = HttpRequest::post_json(std::move(url), dump_compact(body));
    req.timeout = timeout;
    // The mark is set because the body holds a token, a password or a login state.
    req.carries_secret = true;
    return req;
}

HttpRequest secret_get(std::string url, seconds timeout) {
    HttpRequest req = HttpRequest::get(std::move(url));
    req.timeout = timeout;
    req.carries_secret = true;
    return req;
}

// The pointer leads into j itself, so j has to outlive it and stay unchanged. Null stands for no
// object, no such key or a value that is no string.
const std::string* text_member(const Json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool has_prefix(std::string_view token) {
    return token.size() >= kTokenPrefix.size() && token.substr(0, kTokenPrefix.size()) == kTokenPrefix;
}

std::string replies_url(const VelkorSite& site, std::string_view token) {
    return base_of(site) + "/replies?key=" + url_encode(trim(token));
}

}  // namespace

VelkorSite velkor_site(const Endpoints& table) {
    VelkorSite site;
    site.web = table.get("velkor_web");
    // The host is read from the table once and kept in the function. A caller that wants a
    // changing host puts its own function in place of this one.
    site.server_base = [base = table.get("velkor_webapp")] { return base; };
    return site;
}

// The looser test, a prefix and at most 80 bytes; is_native_token asks for an exact length and
// lower-case hex digits after the prefix.
bool is_login_token(std::string_view token) { return token.size() <= 80 && has_prefix(token); }

bool is_native_token(std::string_view token) {
    if (token.size() != 52 || !has_prefix(token)) return false;
    for (char c : token.substr(kTokenPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The architecture is the one the program was built for, fixed at compile time.
std::string device_text() {
#if defined(__x86_64__)
    return "Linux x86_64";
#elif defined(__aarch64__)
    return "Linux aarch64";
#else
    return "Linux unknown";
#endif
}

std::optional<ClaimedLogin> claim_login(const VelkorSite& site, HttpClient& client, std::string_view state) {
    // The status is not looked at: a reply counts if it holds a well-formed token. No answer, an
    // error page and a login not yet finished all give nothing, and the poller simply asks again.
    // A missing name does not spoil the login and is returned empty.
    Result<Reply> r = exchange(client, secret_post(site.web + "/wp-json/vkapp/v1/claim", Json{{"state", state}}, seconds(15)));
    if (!r) return std::nullopt;
    std::optional<Json> body = json_or_nothing(r->body);
    if (!body) return std::nullopt;
    const std::string* token = text_member(*body, "token");
    if (token == nullptr || !is_login_token(*token)) return std::nullopt;
    const std::string* name = text_member(*body, "name");
    return ClaimedLogin{*token, name ? *name : std::string()};
}

Result<NativeReply> native_login_step(const VelkorSite& site, std::string_view step, const Json& fields) {
    Json body = Json::object();
    if (fields.is_object())
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (it->is_string()) body[it.key()] = *it;
    // Set after the fields were copied, so a field that is itself called "step" cannot replace the
    // caller's step. Fields that are not strings were left out above.
    body["step"] = step;
    // The fields hold passwords and codes.
    HttpRequest req = secret_post(site.web + "/wp-json/vkapp/v1/native", body, seconds(30));
    HttpClientOptions options = client_options(site);
    options.user_agent = velkor_user_agent();
    Result<Reply> r = exchange(req, std::move(options));
    if (!r) return make_error(std::string(kNativeUnreachableText));
    NativeReply out;
    out.status = static_cast<uint16_t>(r->status);
    // A body that is no JSON gives a null reply while the status is kept, so the caller can still
    // tell what kind of answer came.
    out.reply = json_or_nothing(r->body).value_or(Json(nullptr));
    return out;
}

uint16_t check_account_token(const VelkorSite& site, std::string_view token, std::string_view version) {
    std::string url = base_of(site) + "/me?key=" + url_encode(trim(token)) + "&v=" + url_encode(trim(version)) +
                      "&d=" + url_encode(device_text()) + "&p=pc";
    std::unique_ptr<HttpClient> client;
    try {
        client = std::make_unique<HttpClient>(client_options(site));
    } catch (const std::exception&) {
        return 0;
    }
    // Sent directly and not through exchange, which would reduce a broken transfer to its error
    // text and lose a status that had already arrived. 0 means that no status came or no client
    // could be built.
    HttpResult r = client->send(secret_get(std::move(url), seconds(30)));
    // A status line counts even when the body broke off.
    return static_cast<uint16_t>(r.ok() ? r->status : r.error().status);
}

void post_server_logout(const VelkorSite& site, std::string_view token) {
    (void)exchange(site, secret_post(site.web + "/wp-json/vkapp/v1/logout", Json{{"token", token}}, seconds(10)));
}

Status send_support_message(const VelkorSite& site, std::string_view token, std::string_view message,
                            std::string_view version, const Json& diag) {
    Json body = {{"key", token},          {"kind", "support"},     {"message", message},
                 {"v", version},          {"device", device_text()}, {"platform", "pc"},
                 {"text", "Velkor PC support message"}, {"diag", diag}};
    Result<Reply> r = exchange(site, secret_post(base_of(site) + "/report", body, seconds(30)));
    if (!r) return make_error(std::string(kServerUnreachableText));
    // Any 2xx counts as sent; other statuses are shown to the user as a number.
    if (!success(r->status))
        return make_error("پیام فرستاده نشد (کد " + std::to_string(r->status) + ")؛ دوباره امتحان کنید.");
    return {};
}

Json areas_for_support_report(const std::vector<Area>& areas) {
    // JSON has no form for NaN or infinity, so such a coordinate is sent as null.
    auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    Json out = Json::array();
    for (const Area& a : areas) {
        out.push_back({{"id", a.id},
                       {"on", a.enabled},
                       {"x", number(a.x)},
                       {"y", number(a.y)},
                       {"w", number(a.w)},
                       {"h", number(a.h)},
                       {"box", a.needs_box}});
    }
    return out;
}

Result<Json> fetch_support_replies(const VelkorSite& site, std::string_view token) {
    Result<Reply> r = exchange(site, secret_get(replies_url(site, token), seconds(30)));
    if (!r) return make_error(r.error());
    // An error page is no list of replies: the page keeps what it shows.
    if (!success(r->status))
        return make_error("جوابهای پشتیبانی نیامد (کد " + std::to_string(r->status) + ")؛ دوباره امتحان کنید.");
    return read_json(r->body);
}

Result<Json> fetch_support_history(const VelkorSite& site, std::string_view token) {
    // replies_url already ends in a query, so the further parameter is joined with "&".
    Result<Reply> r = exchange(site, secret_get(replies_url(site, token) + "&all=1", seconds(30)));
    if (!r) return make_error(r.error());
    if (!success(r->status))
        return make_error("تاریخچه نیامد (کد " + std::to_string(r->status) + ")؛ دوباره امتحان کنید.");
    return read_json(r->body);
}

void mark_support_reply_seen(const VelkorSite& site, std::string_view token, int64_t id) {
    (void)exchange(site, secret_post(base_of(site) + "/reply-seen", Json{{"key", token}, {"id", id}}, seconds(30)));
}

MinVersion fetch_min_version(const VelkorSite& site, const std::filesystem::path& data_folder) {
    const std::filesystem::path cache = data_folder / kMinVersionFileName;
    // Carries no token, so it is a plain request without the secret mark of the other routes.
    HttpRequest req = HttpRequest::get(base_of(site) + "/dl/min.json");
    req.timeout = seconds(15);
    std::optional<Json> value;
    if (Result<Reply> r = exchange(site, req); r && success(r->status)) {
        value = json_or_nothing(r->body);
        // The cache is replaced just by a successful reply that parsed as JSON, so an error page
        // cannot push out the last good copy. A failed write is ignored, as the fresh value is
        // already in hand.
        if (value) (void)write_file_atomically(cache, dump_compact(*value));
    }
    // Reached after a failed request, a bad status or an unreadable body alike; the copy from an
    // earlier run then stands in.
    if (!value) {
        Result<std::string> text = read_file(cache);
        value = text ? json_or_nothing(*text) : std::nullopt;
    }
    MinVersion out;
    // With neither a reply nor a usable cache the result keeps its defaults. Below, each member is
    // taken by itself, so a missing one does not affect the other.
    if (!value) return out;
    if (const std::string* pc = text_member(*value, "pc")) out.pc = *pc;
    if (const std::string* msg = text_member(*value, "msg")) out.msg = *msg;
    return out;
}

Result<PsnAccount> lookup_psn_account_id(const VelkorSite& site, std::string_view token, std::string_view online_id) {
    HttpRequest req = secret_post(site.web + "/wp-json/vkapp/v1/msg/psn", Json{{"online_id", online_id}}, seconds(30));
    req.header("X-Vkapp-Token", std::string(token));
    Result<Reply> r = exchange(site, req);
    if (!r) return make_error("به سایت ولکور وصل نشد؛ اینترنت را بررسی کنید.");
    // A null value stands for a body that is no JSON; text_member finds nothing in it, so the
    // steps below need no test of their own.
    const Json body = json_or_nothing(r->body).value_or(Json(nullptr));
    // Comes before the service's own message is considered, so a refused login gets the advice to
    // sign in again.
    if (r->status == 401 || r->status == 403)
        return make_error("ورود شما معتبر نیست؛ از «خروج» بیرون بیایید و دوباره وارد شوید.");
    const std::string* id = text_member(body, "account_id");
    const std::string number = id ? trim(*id) : std::string();
    if (r->status == 200 && !number.empty()) {
        std::optional<uint64_t> n = parse_decimal_u64(number);
        if (!n) return make_error("شمارهٔ حساب درست نبود.");
        std::string bytes(8, '\0');
        // Writes the number as 8 bytes, lowest first, whatever the machine's byte order: 258 is
        // 0x0102 and becomes 02 01 followed by six zero bytes. Base64 is then made of these bytes,
        // not of the decimal text.
        for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((*n >> (8 * i)) & 0xff);
        const std::string* echoed = text_member(body, "online_id");
        return PsnAccount{echoed ? *echoed : std::string(online_id), base64_encode(bytes)};
    }
    // Also reached by a 200 without an account number. The service's own message goes before the
    // general text with the status code.
    if (const std::string* message = text_member(body, "message")) return make_error(*message);
    return make_error("پیدا نشد (کد " + std::to_string(r->status) + ").");
}

}  // namespace quorin
