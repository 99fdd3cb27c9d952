/*
 * Brings the token of a browser login into the program by two routes that run side by side. One
 * asks the web host repeatedly for the attempt's state, the other answers the browser's return on
 * a local listener, and both end in complete_login_once. They share the attempt's done flag and
 * the global generation counter, which they look at between steps, so a cancel or a newer login
 * takes effect at the next look and not in the middle of a request. The rest reads the callback's
 * address and builds the page shown in the browser.
 */
#include "core/velkor/login.h"

#include <poll.h>

#include <exception>
#include <memory>

#include "core/base/crypto.h"
#include "core/base/unicode.h"
#include "core/net/http_server.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kPageType = "text/html; charset=utf-8";

bool current(const LoginAttempt& a) { return login_generation().load() == a.generation; }

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: a<b becomes a&lt;b.
std::string html_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Gives -1 for anything that is no hex digit; percent_decode tests for that before it uses the
// value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Waits at most `limit` for a connection on the listener.
bool connection_waiting(const Socket& listener, milliseconds limit) {
    pollfd p{listener.fd(), POLLIN, 0};
    // A time-out (0) and an error (-1) both count as no connection, and the caller's loop looks at
    // its conditions again.
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

std::atomic<uint64_t>& login_generation() {
    static std::atomic<uint64_t> n{0};
    return n;
}

std::string new_login_state() {
    std::string id = uuid_v4();
    // A UUID's text has 36 characters, 4 of them hyphens, which leaves the 32 hex digits of the
    // state.
    std::erase(id, '-');
    return id;
}

void complete_login_once(const LoginAttempt& attempt, const LoginLinks& links, const std::string& token,
                         const std::string& name) {
    // exchange gives back the old value, so exactly one thread sees false. The flag is up before
    // complete runs, so the poller stops asking while the login is still being stored.
    if (attempt.done->exchange(true)) return;
    if (links.complete) links.complete(token, name);
}

void poll_login_claim(const LoginAttempt& attempt, const LoginLinks& links) {
    Clock& clock = *links.clock;
    HttpClientOptions options;
    options.ca_file = links.site.ca_file;
    std::unique_ptr<HttpClient> client;
    try {
        client = std::make_unique<HttpClient>(options);
    } catch (const std::exception&) {
        return;  // the callback can still bring the login
    }
    clock.sleep_for(seconds(3));
    while (clock.now() < attempt.deadline && current(attempt) && !attempt.done->load()) {
        // An answer already under way finishes the login even after a cancel.
        if (std::optional<ClaimedLogin> got = claim_login(links.site, *client, attempt.state)) {
            complete_login_once(attempt, links, got->token, got->name);
            return;
        }
        clock.sleep_for(seconds(2));
    }
    // The loop also ends when the attempt was superseded or the callback won. Both are tested
    // again here so that the time-out is reported just for an attempt that is still current and
    // unfinished.
    if (!attempt.done->load() && current(attempt) && links.timed_out) links.timed_out();
}

void serve_login_callback(const LoginAttempt& attempt, Socket listener, const LoginLinks& links) {
    Clock& clock = *links.clock;
    // The done flag is not looked at: after the poller won, the browser's return still gets its page.
    while (clock.now() < attempt.deadline && current(attempt)) {
        // The short wait keeps the thread from blocking in accept: the deadline and the generation
        // are looked at again after at most 200 ms without a browser.
        if (!connection_waiting(listener, milliseconds(200))) continue;
        Result<Socket> connection = accept_connection(listener);
        if (!connection) continue;
        (void)set_non_blocking(*connection, false);
        std::optional<CallbackRequest> req = read_callback_request(*connection);
        if (!req) continue;
        // A browser may ask for other paths too, such as a site icon. Those get a 404 and the
        // listener goes on waiting for the real return.
        if (req->path != "/vkapp-login") {
            send_http_reply(*connection, "404 Not Found", kPageType, login_result_page(false, "نشانی نادرست است."));
            continue;
        }
        // A missing key reads as empty text, so callers that must tell the two apart ask contains
        // first.
        auto value = [&](const char* key) {
            auto it = req->query.find(key);
            return it == req->query.end() ? std::string() : it->second;
        };
        const std::string token = value("token");
        // The state ties the return to this attempt, and the token has to have the right form as
        // well. A request that fails either test gets the 400 page and does not end the attempt.
        if (req->query.contains("state") && same_secret(value("state"), attempt.state) && is_login_token(token)) {
            send_http_reply(*connection, "200 OK", kPageType,
                            login_result_page(true, "به برنامهٔ ولکور روی کامپیوتر برگردید؛ این صفحه را میتوانید ببندید."));
            // The page is sent first, so the browser does not wait for the login to be stored. If
            // the poller was quicker, this call does nothing and the page is still right.
            complete_login_once(attempt, links, token, value("name"));
            return;
        }
        send_http_reply(*connection, "400 Bad Request", kPageType,
                        login_result_page(false, "این ورود از همین برنامه شروع نشده بود؛ در برنامهٔ ولکور دوباره «ورود با حساب ولکور» را بزنید."));
    }
}

std::optional<CallbackRequest> read_callback_request(const Socket& connection) {
    HttpReadLimits limits;
    limits.receive_timeout = seconds(5);
    std::optional<HttpServerRequest> req = read_http_request(connection, limits);
    if (!req) return std::nullopt;
    return CallbackRequest{std::move(req->path), parse_query_pairs(req->query)};
}

// "a=1&b&a=2" gives a = "2" and b = "". An empty query still makes one round and yields a single
// entry with an empty key.
std::map<std::string, std::string> parse_query_pairs(std::string_view query) {
    std::map<std::string, std::string> out;
    for (;;) {
        const size_t amp = query.find('&');
        // Without a further "&", amp is npos and substr takes all that is left; the same holds for
        // eq and a key without a value.
        const std::string_view piece = query.substr(0, amp);
        const size_t eq = piece.find('=');
        std::string key = percent_decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
        out.insert_or_assign(std::move(key), std::move(value));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and the
            // loop steps over the "%". An escape cut short at the end of the text is copied as it
            // stands.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // UTF-8 is looked at once all bytes are together, because one character can span several
    // escapes: "%D9%88" is a single letter.
    return to_utf8(to_u32(bytes));
}

// The text is escaped by html_text; heading and colour are constants from here and go in as they
// are.
std::string login_result_page(bool ok, std::string_view text) {
    const std::string heading = ok ? "ورود انجام شد" : "ورود انجام نشد";
    const std::string colour = ok ? "#7ce38b" : "#ff6b6b";
    return "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
           "<title>ورود به برنامهٔ ولکور</title><style>"
           "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
           "background:#0f1115;color:#e9ecf1;font-family:Tahoma,system-ui,sans-serif}"
           ".c{width:min(420px,92vw);background:#181b22;border:1px solid #262b35;border-radius:18px;"
           "padding:28px 24px;text-align:center}"
           "h1{font-size:20px;margin:6px 0 10px;color:" + colour + "}"
           "p{color:#a7afbd;line-height:1.9;font-size:14px;margin:0}"
           "</style></head><body><div class=\"c\"><h1>" + heading + "</h1><p>" + html_text(text) +
           "</p></div></body></html>";
}

}  // namespace quorin
