/*
 * Answers login, account, support and version routes on two local HTTP servers from one small
 * in-memory state. The constructor binds each route to a handler; tests change the state through
 * the public methods, and one mutex guards it for both sides. A browser login runs from login_page
 * through its form to login_return, which marks the login's state finished and redirects to the
 * program's port. A program that asks claim instead gets the same account once that state is
 * finished. Neither way yields an account until add_account has made a token and sign_in_as has
 * chosen it.
 */
#include "tests/support/fake_velkor.h"

#include <cstdio>

#include "core/base/http_client.h"

namespace quorin::test {

namespace {

// Escapes text for a double-quoted attribute, which is where login_page puts it. The ampersands
// between the action's parameters become entities that the browser turns back before it submits
// the form.
std::string html(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Parses with exceptions off, so an empty or malformed body gives null and the handler can still
// answer.
Json body_of(const RecordedRequest& req) {
    Json j = Json::parse(req.body, nullptr, false);
    return j.is_discarded() ? Json(nullptr) : j;
}

// A body that is no object, a missing key and a value that is no string all give "", so callers
// need no checks of their own before looking the text up.
std::string text_of(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

}  // namespace

FakeVelkor::FakeVelkor() {
    web_.on("GET", "/", [this](const RecordedRequest& r) { return login_page(r); });
    web_.on("*", "/vkapp-continue", [this](const RecordedRequest& r) { return login_return(r); });
    web_.on("POST", "/wp-json/vkapp/v1/claim", [this](const RecordedRequest& r) { return claim(r); });
    web_.on("POST", "/wp-json/vkapp/v1/logout", [this](const RecordedRequest& r) { return logout(r); });
    webapp_.on("GET", "/me", [this](const RecordedRequest& r) { return me(r); });
    webapp_.on("POST", "/report", [this](const RecordedRequest& r) {
        std::lock_guard lock(m_);
        // A body that isn't JSON is kept as null, so the number of reports still matches the
        // number of requests.
        reports_.push_back(body_of(r));
        return FakeReply::json(200, R"({"ok":true})");
    });
    webapp_.on("GET", "/replies", [this](const RecordedRequest& r) { return replies(r); });
    webapp_.on("POST", "/reply-seen", [this](const RecordedRequest& r) {
        Json b = body_of(r);
        std::lock_guard lock(m_);
        // Without an integer id nothing is noted, yet the answer is still 200. The log keeps order
        // and repeats for the test to check, while the set is what replies() filters by.
        if (b.is_object() && b.contains("id") && b["id"].is_number_integer()) {
            seen_log_.push_back(b["id"].get<int64_t>());
            seen_.insert(b["id"].get<int64_t>());
        }
        return FakeReply::json(200, R"({"ok":true})");
    });
    webapp_.on("GET", "/dl/min.json", [this](const RecordedRequest&) {
        std::lock_guard lock(m_);
        return FakeReply::json(200, min_version_.dump());
    });
}

Endpoints FakeVelkor::endpoints() const {
    Endpoints e;
    e.set("velkor_web", web_.url());
    // These names share one server, so only the path tells their requests apart, and a test can't
    // tell from the server whether the fallback was used.
    for (const char* name : {"velkor_webapp", "velkor_webapp_fallback", "velkor_download", "velkor_sync",
                             "velkor_translate"})
        e.set(name, webapp_.url());
    return e;
}

VelkorSite FakeVelkor::site() const { return velkor_site(endpoints()); }

std::string FakeVelkor::add_account(const std::string& name) {
    std::lock_guard lock(m_);
    // 48 hex digits and the terminating null. The counter is padded with zeros: the first
    // account's digits are 47 zeros and a 1, the sixteenth's end in 10, so tokens are distinct and
    // the same in every run.
    char hex[49];
    std::snprintf(hex, sizeof hex, "%048llx", static_cast<unsigned long long>(next_token_++));
    std::string token = std::string(kTokenPrefix) + hex;
    accounts_[token] = Account{name, false};
    return token;
}

void FakeVelkor::refuse(const std::string& token) {
    std::lock_guard lock(m_);
    // A token that add_account never gave gets a nameless, refused entry here.
    accounts_[token].refused = true;
}

bool FakeVelkor::refused(const std::string& token) const {
    std::lock_guard lock(m_);
    auto it = accounts_.find(token);
    // An unknown token counts as refused, which matches the 403 that me() gives it.
    return it == accounts_.end() || it->second.refused;
}

void FakeVelkor::sign_in_as(const std::string& token) {
    std::lock_guard lock(m_);
    // The token isn't checked here. While no account has it, login_return answers 400 and claim
    // stays pending.
    signing_in_ = token;
}

void FakeVelkor::finish_login(const std::string& state) {
    std::lock_guard lock(m_);
    // Lets claim succeed without a browser visiting the login pages; sign_in_as is still needed
    // for the account.
    finished_states_.insert(state);
}

void FakeVelkor::add_reply(int64_t id, const std::string& question, const std::string& text) {
    std::lock_guard lock(m_);
    // Seen marks go by id alone, so a reply added under an id already seen is missing from the
    // unseen list from the start.
    replies_.push_back(Reply{id, question, text});
}

std::vector<Json> FakeVelkor::reports() const {
    std::lock_guard lock(m_);
    return reports_;
}

std::vector<int64_t> FakeVelkor::seen_ids() const {
    std::lock_guard lock(m_);
    return seen_log_;
}

void FakeVelkor::set_min_version(const std::string& pc, const std::string& msg) {
    std::lock_guard lock(m_);
    min_version_ = {{"pc", pc}, {"msg", msg}};
}

// The maker's login page: one form that continues the login and returns to the program.
FakeReply FakeVelkor::login_page(const RecordedRequest& req) {
    if (req.param("vkapp_login") != "1") return FakeReply::text(200, "<!doctype html><p>Velkor</p>").header("Content-Type", "text/html");
    const std::string state = req.param("state").value_or("");
    const std::string port = req.param("port").value_or("");
    // Two encodings, in this order: URL encoding keeps a state such as a&b inside its own
    // parameter, then html() makes the whole address fit the attribute.
    const std::string action =
        "/vkapp-continue?vkapp_login=1&state=" + url_encode(state) + "&port=" + url_encode(port);
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velkor</title></head><body>"
                       "<form method=\"post\" action=\"" + html(action) + "\"><button>ورود و بازگشت به برنامه</button>"
                       "</form></body></html>";
    return FakeReply::text(200, std::move(page)).header("Content-Type", "text/html; charset=utf-8");
}

// Sends the browser back to the program's callback with the signed-in account.
FakeReply FakeVelkor::login_return(const RecordedRequest& req) {
    const std::string state = req.param("state").value_or("");
    const std::string port = req.param("port").value_or("");
    std::string token, name;
    {
        // Token and name are copied out under the lock, so the redirect is built after it is
        // released.
        std::lock_guard lock(m_);
        auto it = accounts_.find(signing_in_);
        if (it == accounts_.end()) return FakeReply::text(400, "nobody signs in");
        token = it->first;
        name = it->second.name;
        // Also finishes the login for claim(), so it can be claimed even if the redirect never
        // reaches the program.
        finished_states_.insert(state);
    }
    return FakeReply::redirect(302, "http://127.0.0.1:" + port + "/vkapp-login?state=" + url_encode(state) +
                                        "&token=" + url_encode(token) + "&name=" + url_encode(name));
}

FakeReply FakeVelkor::claim(const RecordedRequest& req) {
    const std::string state = text_of(body_of(req), "state");
    std::lock_guard lock(m_);
    auto account = accounts_.find(signing_in_);
    // Pending until both hold: the state is finished and the chosen account exists. The state
    // isn't used up, so asking again gives the same answer.
    if (!finished_states_.contains(state) || account == accounts_.end())
        return FakeReply::json(202, R"({"pending":true})");
    return FakeReply::json(200, Json{{"token", account->first}, {"name", account->second.name}}.dump());
}

FakeReply FakeVelkor::me(const RecordedRequest& req) {
    const std::string key = req.param("key").value_or("");
    std::lock_guard lock(m_);
    auto it = accounts_.find(key);
    if (it == accounts_.end() || it->second.refused) return FakeReply::json(403, R"({"error":"key"})");
    return FakeReply::json(200, Json{{"name", it->second.name}}.dump());
}

FakeReply FakeVelkor::logout(const RecordedRequest& req) {
    const std::string token = text_of(body_of(req), "token");
    std::lock_guard lock(m_);
    // The account stays in the map, only refused, so me() and replies() answer 403 from then on.
    // An unknown token changes nothing and still gets 200.
    if (auto it = accounts_.find(token); it != accounts_.end()) it->second.refused = true;
    return FakeReply::json(200, R"({"ok":true})");
}

FakeReply FakeVelkor::replies(const RecordedRequest& req) {
    const std::string key = req.param("key").value_or("");
    const bool all = req.param("all") == "1";
    std::lock_guard lock(m_);
    auto it = accounts_.find(key);
    if (it == accounts_.end() || it->second.refused) return FakeReply::json(403, R"({"error":"key"})");
    Json list = Json::array();
    for (const Reply& r : replies_) {
        // With replies 1 and 2 and only 1 seen, the plain list holds 2 and all=1 holds both.
        // Replies and seen marks are shared by all accounts.
        if (!all && seen_.contains(r.id)) continue;
        Json item = {{"id", r.id}, {"question", r.question}, {"text", r.text}};
        if (all) {
            // Times come from the id, so they repeat from run to run: id 5 gives 1700000005 and
            // 1700003605.
            item["asked"] = 1700000000 + r.id;
            item["at"] = 1700003600 + r.id;
        }
        list.push_back(std::move(item));
    }
    return FakeReply::json(200, Json{{"replies", list}}.dump());
}

}  // namespace quorin::test
