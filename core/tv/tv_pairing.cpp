/*
 * Connects a TV to this PC with a typed six-digit code and yields either the TV's name or one of
 * three errors. connect_tv_device picks one of two paths by the address prefix. An offered TV is
 * not called: the PC leaves a confirmation in the registry and polls it until accept_tv_offer,
 * handling the TV's next offer, writes an outcome. Any other address is dialled over HTTP, and the
 * reply settles the attempt at once. In both paths the PC makes the token, and the TV is stored
 * with it only after the code was accepted.
 */
#include "core/tv/tv_pairing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/tv/tv_registry_ops.h"
#include "core/tv/tv_search.h"

namespace quorin {

namespace {

using namespace std::chrono_literals;

constexpr auto kConfirmStep = 50ms;
constexpr auto kConfirmLimit = std::chrono::seconds(12);

TvConnectResult failed(TvConnectError e) { return {std::nullopt, e}; }
// Success leaves the error at no_answer because the enum has no value for "no error", so callers
// must look at name first.
TvConnectResult paired(std::string name) { return {std::move(name), TvConnectError::no_answer}; }

bool valid_utf8_env(const char* v) {
    if (!v) return false;
    const std::string s(v);
    return to_utf8(to_u32(s)) == s;  // invalid bytes would come back as U+FFFD
}

TvConnectResult offer_path(TvRegistry& reg, std::string_view id, std::string_view code, std::string_view pc_name,
                           Clock& clock) {
    const std::string digits = clean_pair_code(code);
    if (digits.size() != 6) return failed(TvConnectError::wrong_code);
    // pending_tv_offers drops stale entries first, so the TV must have offered itself within the
    // last 30 seconds.
    const auto offers = pending_tv_offers(reg, clock);
    if (std::none_of(offers.begin(), offers.end(), [&](const auto& o) { return o.first == id; }))
        return failed(TvConnectError::no_answer);
    const std::string token = new_tv_token();
    reg.confirms.with([&](std::vector<PairConfirmation>& c) {
        // One confirmation per TV id: a second attempt replaces the first, whose loop then misses
        // its token and gives up.
        std::erase_if(c, [&](const PairConfirmation& p) { return p.id == id; });
        c.push_back({std::string(id), digits, token, std::string(pc_name), {}});
    });
    const Clock::TimePoint start = clock.now();
    for (;;) {
        clock.sleep_for(kConfirmStep);
        // The lock is held for one look and released during the sleep, since accept_tv_offer needs
        // it to write the outcome. An empty optional means keep waiting.
        std::optional<TvConnectResult> done = reg.confirms.with([&](std::vector<PairConfirmation>& c)
                                                                    -> std::optional<TvConnectResult> {
            auto it = std::find_if(c.begin(), c.end(), [&](const PairConfirmation& p) { return p.token == token; });
            if (it == c.end()) return failed(TvConnectError::no_answer);  // a newer attempt replaced it
            // Copied out because the erase below destroys the entry that holds it.
            const PairOutcome outcome = it->outcome;
            if (outcome.kind == PairOutcome::Kind::pending) {
                if (clock.now() - start < kConfirmLimit) return std::nullopt;
                c.erase(it);
                return failed(TvConnectError::no_answer);
            }
            c.erase(it);
            switch (outcome.kind) {
                case PairOutcome::Kind::paired: return paired(outcome.tv_name);
                case PairOutcome::Kind::too_many: return failed(TvConnectError::too_many);
                default: return failed(TvConnectError::wrong_code);
            }
        });
        if (done) return *done;
    }
}

TvConnectResult direct_path(TvRegistry& reg, std::string_view address, std::string_view code, std::string_view pc,
                            std::string_view pc_name, const TvConnectOptions& opts) {
    // The suffix is ":8792", and what stands before it must pass private_ipv4; any other address
    // ends in no_answer with nothing sent.
    const std::string suffix = ":" + std::to_string(kTvAppPort);
    if (address.size() <= suffix.size() || !address.ends_with(suffix) ||
        !private_ipv4(address.substr(0, address.size() - suffix.size())))
        return failed(TvConnectError::no_answer);
    const std::string digits = clean_pair_code(code);
    if (digits.size() != 6) return failed(TvConnectError::wrong_code);
    const std::string token = new_tv_token();

    HttpClient client(tv_app_client_options(5s));
    OrderedJson body;
    body["code"] = digits;
    body["pc"] = std::string(pc);
    body["pc_name"] = std::string(pc_name);
    body["token"] = token;
    // The check above is made on the given address, not on what dial returns, so a test's loopback
    // target gets through.
    const std::string target = opts.dial ? opts.dial(address) : std::string(address);
    HttpResult r = client.send(HttpRequest::post_json("http://" + target + "/qap-tv/pair", body.dump())
                                   .header("X-QAP", "1"));
    if (!r) {
        // Here 429 and 403 carry the TV's verdict on the code; every other failure counts as no
        // answer.
        const int status = r.error().status;
        if (status == 429) return failed(TvConnectError::too_many);
        if (status == 403) return failed(TvConnectError::wrong_code);
        return failed(TvConnectError::no_answer);
    }
    if (r->status != 200) return failed(TvConnectError::no_answer);
    Result<Json> answer = parse_json_limited(r->body);
    if (!answer || !answer->is_object() || !answer->contains("id") || !answer->contains("name") ||
        !(*answer)["id"].is_string() || !(*answer)["name"].is_string())
        return failed(TvConnectError::no_answer);
    const std::string sent = (*answer)["name"].get<std::string>();
    const std::string name = trim(sent).empty() ? "TV" : take_chars(sent, kTvNameLimit);
    // The token went out with the request but is stored only now that the TV has answered with its
    // id. Pairing the same id again replaces the older entry.
    add_paired_tv(reg, {take_chars((*answer)["id"].get<std::string>(), kTvIdLimit), name, token, false});
    return paired(name);
}

}  // namespace

HttpClientOptions tv_app_client_options(std::chrono::milliseconds total) {
    HttpClientOptions o;
    o.connect_timeout = std::chrono::milliseconds(400);
    o.timeout = total;
    o.use_proxy = false;
    o.max_body = 64 << 10;
    return o;
}

std::string_view tv_connect_error_text(TvConnectError e) {
    switch (e) {
        case TvConnectError::wrong_code: return "wrong_code";
        case TvConnectError::too_many: return "too_many";
        case TvConnectError::no_answer: break;
    }
    return "no_answer";
}

// Separators drop out, so "12 34-56" becomes "123456". The length is not checked here; both
// pairing paths insist on six digits.
std::string clean_pair_code(std::string_view typed) {
    std::string out;
    for (char c : typed)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

bool private_ipv4(std::string_view address) {
    std::optional<uint32_t> ip = parse_ipv4(address);
    return ip && tv_searchable_address(*ip);
}

// "offered:abc" waits for the TV with id "abc". That path needs a non-null opts.clock; pc is used
// by the direct path alone.
TvConnectResult connect_tv_device(TvRegistry& reg, std::string_view address, std::string_view code,
                                  std::string_view pc, std::string_view pc_name, const TvConnectOptions& opts) {
    if (address.starts_with(kOfferedPrefix))
        return offer_path(reg, address.substr(kOfferedPrefix.size()), code, pc_name, *opts.clock);
    return direct_path(reg, address, code, pc, pc_name, opts);
}

std::string pc_device_name() {
    // A variable whose bytes are not valid UTF-8 is passed over like an unset one.
    for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
        const char* v = std::getenv(var);
        if (valid_utf8_env(v)) return v;
    }
    return "PC";
}

}  // namespace quorin
