#pragma once
// The routes of the maker's service that the account, login and support
// features call, one request each over a client of the call's own. The account
// token goes only to the service's hosts: the web host and the web-app host
// named by `VelkorSite`, never to an address from the settings. Requests that
// carry the token are never logged with their address and never follow a
// redirect; query values are percent-encoded.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/endpoints.h"
#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"

namespace quorin {

// Where the service is.
struct VelkorSite {
    std::string web;                           // the maker's web host: login page, REST routes
    std::function<std::string()> server_base;  // the web-app host in use now
    std::string ca_file;                       // tests: the CA of an HTTPS stand-in
};

// web = "velkor_web"; the base is "velkor_webapp" of the same table (copied).
VelkorSite velkor_site(const Endpoints& table);

// The service's token prefix: three lower-case letters and "_".
inline constexpr std::string_view kTokenPrefix = "vka_";
// A token as the browser login takes it: the prefix, 4 to 80 bytes in all.
bool is_login_token(std::string_view token);
// A token as a native sign-in step must bring it: the prefix and 48 lower-case
// hexadecimal digits (52 bytes).
bool is_native_token(std::string_view token);

// "Linux " and the processor architecture the program was built for.
std::string device_text();

// A finished browser login as the claim route answers it.
struct ClaimedLogin {
    std::string token;
    std::string name;
};
// Asks whether the login of `state` was finished (15 s); nothing for no reply,
// a reply that is not JSON or no usable token, whatever the status.
std::optional<ClaimedLogin> claim_login(const VelkorSite& site, HttpClient& client, std::string_view state);

// One step of the window's own sign-in screens.
struct NativeReply {
    uint16_t status = 0;
    Json reply;  // the body as JSON; null when it is not JSON
};
inline constexpr std::string_view kNativeUnreachableText =
    "به سایت ولکور وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.";
// Sends the text members of `fields` and "step" (30 s); the status is not judged.
Result<NativeReply> native_login_step(const VelkorSite& site, std::string_view step, const Json& fields);

// The status of "/me" for the token (30 s), 0 when no reply came.
uint16_t check_account_token(const VelkorSite& site, std::string_view token, std::string_view version);
// Tells the web host that the token is given up (10 s); the outcome is ignored.
void post_server_logout(const VelkorSite& site, std::string_view token);

// Support: failures are the texts the page shows.
inline constexpr std::string_view kServerUnreachableText = "به سرور ولکور وصل نشد؛ اینترنت را بررسی کنید.";
Status send_support_message(const VelkorSite& site, std::string_view token, std::string_view message,
                            std::string_view version, const Json& diag);
// {"id", "on", "x", "y", "w", "h", "box"} per area, in order; a value that is not finite is null.
Json areas_for_support_report(const std::vector<Area>& areas);
// The unseen replies: the body of a 2xx answer as JSON.
Result<Json> fetch_support_replies(const VelkorSite& site, std::string_view token);
Result<Json> fetch_support_history(const VelkorSite& site, std::string_view token);
void mark_support_reply_seen(const VelkorSite& site, std::string_view token, int64_t id);

// The lowest program version the service still accepts.
struct MinVersion {
    std::string pc = "0.0.0";
    std::string msg;
};
inline constexpr std::string_view kMinVersionFileName = "velkor-min.json";
// The service's answer, kept in velkor-min.json for when it cannot be reached. Never fails.
MinVersion fetch_min_version(const VelkorSite& site, const std::filesystem::path& data_folder);

// The PlayStation Network account number of an online id, as the remote-play client takes it.
struct PsnAccount {
    std::string online_id;
    std::string account;  // base64 of the number's 8 bytes, little-endian
};
Result<PsnAccount> lookup_psn_account_id(const VelkorSite& site, std::string_view token, std::string_view online_id);

}  // namespace quorin
