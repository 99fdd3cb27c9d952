// The requests to the maker's service and how their answers are read, against
// the fake service.
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/velkor/service.h"
#include "tests/support/fake_velkor.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeReply;
using test::FakeVelkor;
using test::TempDir;

// A site whose hosts refuse connections.
VelkorSite unreachable_site() {
    VelkorSite s;
    s.web = test::refusing_url();
    // The capture is evaluated once, when the lambda is made, so every call returns the same
    // address.
    s.server_base = [url = test::refusing_url()] { return url; };
    return s;
}

// The two checks differ in strictness. A login token needs only the prefix and at most 80 bytes in
// all, so the bare prefix passes. A native token must have exactly 48 lower-case hex digits after
// the prefix, 52 bytes together. Each native token is therefore a login token too, but not the
// other way round.
TEST(VelkorTokens, Forms) {
    const std::string hex48(48, 'a');
    struct Case {
        std::string token;
        bool login, native;
    } cases[] = {
        {"vka_" + hex48, true, true},
        {"vka_" + std::string(47, '0') + "9", true, true},
        {"vka_" + hex48.substr(1), true, false},                 // 51 bytes
        {"vka_" + hex48.substr(1) + "A", true, false},           // upper-case digit
        {"vka_" + hex48.substr(1) + "g", true, false},
        {"vkb_" + hex48, false, false},                           // another prefix
        {"vka_", true, false},
        {"vka_" + std::string(76, 'x'), true, false},             // 80 bytes
        {"vka_" + std::string(77, 'x'), false, false},            // 81 bytes
        {"vka", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_login_token(c.token), c.login) << c.token;
        EXPECT_EQ(is_native_token(c.token), c.native) << c.token;
    }
}

TEST(VelkorService, NativeStepSendsTextFieldsAndStep) {
    FakeVelkor velkor;
    velkor.web().enqueue("POST", "/wp-json/vkapp/v1/native", FakeReply::json(200, R"({"step":"code","wait":60})"));
    // Only members that are texts are passed on, so the number and the object are dropped. The
    // step comes from the argument and overrides a member of the same name, which is why "forged"
    // does not show up in the body.
    Json fields = {{"phone", "0912"}, {"otp", "1"}, {"n", 5}, {"o", {{"a", "b"}}}, {"step", "forged"}};
    Result<NativeReply> r = native_login_step(velkor.site(), "phone", fields);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->reply, (Json{{"step", "code"}, {"wait", 60}}));
    auto sent = velkor.web().requests().back();
    EXPECT_EQ(Json::parse(sent.body), (Json{{"otp", "1"}, {"phone", "0912"}, {"step", "phone"}}));
    EXPECT_EQ(sent.header("User-Agent"), "velkor-pc/1.3.9");

    // Fields that are no object add nothing; the status is not judged; a body that is no JSON is null.
    velkor.web().enqueue("POST", "/wp-json/vkapp/v1/native", FakeReply::text(502, "<html>bad gateway"));
    r = native_login_step(velkor.site(), "code", Json::array({"x"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 502);
    EXPECT_TRUE(r->reply.is_null());
    EXPECT_EQ(velkor.web().requests().back().body, R"({"step":"code"})");

    // An error arises only when no HTTP answer comes at all; the 502 above was still a success
    // that the caller has to judge by its status.
    r = native_login_step(unreachable_site(), "phone", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNativeUnreachableText);
}

TEST(VelkorService, AccountCheckStatusAndItsAddress) {
    FakeVelkor velkor;
    const std::string token = velkor.add_account("Sara");
    EXPECT_EQ(check_account_token(velkor.site(), "  " + token + "\n", " 1.3.9 "), 200);
    auto sent = velkor.webapp().requests().back();
    // Token and version are trimmed before they enter the address. The device text starts with
    // "Linux ", six characters, whose space is sent as %20; substr(6) supplies the remainder,
    // which is expected to appear unescaped.
    EXPECT_EQ(sent.query, "key=" + token + "&v=1.3.9&d=" + "Linux%20" + device_text().substr(6) + "&p=pc");

    velkor.refuse(token);
    EXPECT_EQ(check_account_token(velkor.site(), token, "1.3.9"), 403);
    // 0 stands for no answer, which keeps a service that is down apart from a token that was
    // refused with 403.
    EXPECT_EQ(check_account_token(unreachable_site(), token, "1.3.9"), 0);

    // Whatever the token holds stays one query value.
    EXPECT_EQ(check_account_token(velkor.site(), "a&p=evil b", "1.3.9"), 403);
    EXPECT_EQ(velkor.webapp().requests().back().param("key"), "a&p=evil b");
}

TEST(VelkorService, SupportMessage) {
    FakeVelkor velkor;
    const Json diag = {{"profile", "gta6"}, {"areas", Json::array()}};
    ASSERT_TRUE(send_support_message(velkor.site(), "vka_1", "سلام خوبید", "1.3.9", diag));
    ASSERT_EQ(velkor.reports().size(), 1u);
    EXPECT_EQ(velkor.reports()[0], (Json{{"key", "vka_1"},
                                         {"kind", "support"},
                                         {"message", "سلام خوبید"},
                                         {"v", "1.3.9"},
                                         {"device", device_text()},
                                         {"platform", "pc"},
                                         {"text", "Velkor PC support message"},
                                         {"diag", diag}}));
    // The body's keys in byte order.
    EXPECT_TRUE(velkor.webapp().requests().back().body.starts_with(R"({"device":)"));

    // Any 2xx answer counts as sent, even with an empty body. Otherwise the error text carries the
    // status code, and nothing from the body is shown to the user.
    struct Case {
        FakeReply reply;
        std::string error;  // empty: success
    } cases[] = {
        {FakeReply::json(201, "{}"), ""},
        {FakeReply::text(204, ""), ""},
        {FakeReply::json(500, R"({"error":"x"})"), "پیام فرستاده نشد (کد 500)؛ دوباره امتحان کنید."},
        {FakeReply::text(403, "no"), "پیام فرستاده نشد (کد 403)؛ دوباره امتحان کنید."},
    };
    for (const Case& c : cases) {
        // A queued reply answers the next request to that path in place of the fake's own
        // handling, so each case needs exactly one.
        velkor.webapp().enqueue("POST", "/report", c.reply);
        Status s = send_support_message(velkor.site(), "vka_1", "hello", "1.3.9", diag);
        EXPECT_EQ(s ? std::string() : s.error(), c.error) << c.reply.status;
    }
    Status s = send_support_message(unreachable_site(), "vka_1", "hello", "1.3.9", diag);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), kServerUnreachableText);
}

// The report renames two members: enabled becomes "on" and needs_box becomes "box". JSON has no
// way to write infinity or NaN, so such sizes have to be null in the report while the other
// members stay intact.
TEST(VelkorService, SupportAreas) {
    Area on;
    on.id = "subs";
    on.x = 0.25;
    on.needs_box = true;
    Area off;
    off.id = "menu";
    off.enabled = false;
    off.w = std::numeric_limits<double>::infinity();
    off.h = std::nan("");
    Json report = areas_for_support_report({on, off});
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], (Json{{"id", "subs"}, {"on", true}, {"x", 0.25}, {"y", on.y}, {"w", on.w}, {"h", on.h},
                               {"box", true}}));
    EXPECT_EQ(report[1]["on"], false);
    EXPECT_TRUE(report[1]["w"].is_null());
    EXPECT_TRUE(report[1]["h"].is_null());
    // No areas must still give an array, not null, so that the member has the same type in each
    // report.
    EXPECT_EQ(areas_for_support_report({}), Json::array());
}

TEST(VelkorService, Replies) {
    FakeVelkor velkor;
    const std::string token = velkor.add_account("Sara");
    velkor.add_reply(7, "q", "a");

    // The blanks around the token are trimmed, as the query checked below shows.
    Result<Json> unseen = fetch_support_replies(velkor.site(), " " + token + " ");
    ASSERT_TRUE(unseen) << unseen.error();
    EXPECT_EQ((*unseen)["replies"], Json::parse(R"([{"id":7,"question":"q","text":"a"}])"));
    EXPECT_EQ(velkor.webapp().requests().back().query, "key=" + token);

    Result<Json> history = fetch_support_history(velkor.site(), token);
    ASSERT_TRUE(history) << history.error();
    EXPECT_EQ((*history)["replies"][0]["asked"], 1700000007);
    // Both calls use the same path; all=1 is what asks for the whole history instead of the unseen
    // replies.
    EXPECT_EQ(velkor.webapp().requests().back().query, "key=" + token + "&all=1");

    // An answer outside 2xx is a failure, also when its body is JSON.
    struct Case {
        FakeReply reply;
        std::string replies_error, history_error;  // empty: success
    } cases[] = {
        {FakeReply::json(404, R"({"replies":[]})"), "جوابهای پشتیبانی نیامد (کد 404)؛ دوباره امتحان کنید.",
         "تاریخچه نیامد (کد 404)؛ دوباره امتحان کنید."},
        {FakeReply::json(500, "oops"), "جوابهای پشتیبانی نیامد (کد 500)؛ دوباره امتحان کنید.",
         "تاریخچه نیامد (کد 500)؛ دوباره امتحان کنید."},
        {FakeReply::json(200, "[1,2]"), "", ""},
    };
    for (const Case& c : cases) {
        // Queued twice because the case makes two requests to this path, one for the replies and
        // one for the history, each using up one reply.
        velkor.webapp().enqueue("GET", "/replies", c.reply);
        velkor.webapp().enqueue("GET", "/replies", c.reply);
        Result<Json> r = fetch_support_replies(velkor.site(), token);
        Result<Json> h = fetch_support_history(velkor.site(), token);
        EXPECT_EQ(r ? std::string() : r.error(), c.replies_error) << c.reply.status;
        EXPECT_EQ(h ? std::string() : h.error(), c.history_error) << c.reply.status;
    }
    // A 2xx body that is not JSON fails with the reader's text; no answer with the client's.
    velkor.webapp().enqueue("GET", "/replies", FakeReply::json(200, "{\"replies\":"));
    Result<Json> broken = fetch_support_replies(velkor.site(), token);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("parse"), std::string::npos) << broken.error();
    EXPECT_FALSE(fetch_support_replies(unreachable_site(), token));
    EXPECT_FALSE(fetch_support_history(unreachable_site(), token));
}

TEST(VelkorService, ReplySeen) {
    FakeVelkor velkor;
    mark_support_reply_seen(velkor.site(), "vka_1", 7);
    EXPECT_EQ(velkor.webapp().requests().back().body, R"({"id":7,"key":"vka_1"})");
    EXPECT_EQ(velkor.seen_ids(), std::vector<int64_t>{7});
    // The call returns nothing to check, so the point is that a failed request neither throws nor
    // stops the caller.
    mark_support_reply_seen(unreachable_site(), "vka_1", -3);  // ignored
}

TEST(VelkorService, MinimumVersionAndItsCache) {
    FakeVelkor velkor;
    TempDir dir;
    const auto cache = dir.path() / "velkor-min.json";

    // With neither an answer nor a cache file the minimum is 0.0.0, which no version falls below,
    // so being offline on a first start forces no update.
    MinVersion none = fetch_min_version(unreachable_site(), dir.path());
    EXPECT_EQ(none.pc, "0.0.0");
    EXPECT_EQ(none.msg, "");

    velkor.set_min_version("0.2.0", "نسخهٔ تازه را بگیرید.");
    MinVersion got = fetch_min_version(velkor.site(), dir.path());
    EXPECT_EQ(got.pc, "0.2.0");
    EXPECT_EQ(got.msg, "نسخهٔ تازه را بگیرید.");
    // The raw text is kept so that the failures below can be compared byte for byte, which would
    // also reveal a rewrite with equal content in another layout.
    const std::string kept = read_file(cache).value_or("");
    EXPECT_EQ(Json::parse(kept), (Json{{"pc", "0.2.0"}, {"msg", "نسخهٔ تازه را بگیرید."}}));

    // Unreachable, an error status or a body that is not JSON: the cache answers and stays.
    for (FakeReply reply : {FakeReply::json(200, "<html>"), FakeReply::json(503, R"({"pc":"9.9.9"})")}) {
        // The 503 carries well-formed JSON with a higher version, so it shows that the status is
        // judged before the body; otherwise 9.9.9 would be returned and force an update.
        velkor.webapp().enqueue("GET", "/dl/min.json", reply);
        EXPECT_EQ(fetch_min_version(velkor.site(), dir.path()).pc, "0.2.0") << reply.status;
        EXPECT_EQ(read_file(cache).value_or(""), kept);
    }
    EXPECT_EQ(fetch_min_version(unreachable_site(), dir.path()).pc, "0.2.0");

    // Members that are not texts.
    velkor.webapp().enqueue("GET", "/dl/min.json", FakeReply::json(200, R"({"pc":1,"msg":["x"]})"));
    MinVersion odd = fetch_min_version(velkor.site(), dir.path());
    EXPECT_EQ(odd.pc, "0.0.0");
    EXPECT_EQ(odd.msg, "");
    velkor.webapp().enqueue("GET", "/dl/min.json", FakeReply::json(200, R"({"pc":""})"));
    EXPECT_EQ(fetch_min_version(velkor.site(), dir.path()).pc, "");
}

// Builds the expected account form: eight bytes, lowest first, then base64. Byte i takes the bits
// from 8*i upwards, so 123 becomes 7b followed by seven zero bytes, which encodes to
// "ewAAAAAAAAA=".
std::string le64(uint64_t n) {
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    return base64_encode(b);
}

// The number arrives as text, is trimmed, may start with a plus sign and has to fit 64 unsigned
// bits: 18446744073709551615 passes and one more is refused. A blank text or a JSON number counts
// as no id, hence the "not found" text with code 200. When the reply has no online_id, the name
// asked for is used. 401 and 403 give the sign-in text even if the service sent a message; for a
// 404 its message is preferred.
TEST(VelkorService, PsnAccountNumber) {
    FakeVelkor velkor;
    const std::string refused = "ورود شما معتبر نیست؛ از «خروج» بیرون بیایید و دوباره وارد شوید.";
    struct Case {
        FakeReply reply;
        std::string online_id, account, error;
    } cases[] = {
        {FakeReply::json(200, R"({"account_id":" 123 "})"), "me_1", le64(123), ""},
        {FakeReply::json(200, R"({"account_id":"+5","online_id":"Me_1"})"), "Me_1", le64(5), ""},
        {FakeReply::json(200, R"({"account_id":"18446744073709551615"})"), "me_1", le64(UINT64_MAX), ""},
        {FakeReply::json(200, R"({"account_id":"18446744073709551616"})"), "", "", "شمارهٔ حساب درست نبود."},
        {FakeReply::json(200, R"({"account_id":"12a"})"), "", "", "شمارهٔ حساب درست نبود."},
        {FakeReply::json(200, R"({"account_id":"-5"})"), "", "", "شمارهٔ حساب درست نبود."},
        {FakeReply::json(200, R"({"account_id":"+"})"), "", "", "شمارهٔ حساب درست نبود."},
        {FakeReply::json(200, R"({"account_id":"  "})"), "", "", "پیدا نشد (کد 200)."},
        {FakeReply::json(200, R"({"account_id":123})"), "", "", "پیدا نشد (کد 200)."},
        {FakeReply::json(404, "{}"), "", "", "پیدا نشد (کد 404)."},
        {FakeReply::json(404, R"({"message":"چنین شناسه‌ای نیست"})"), "", "", "چنین شناسه‌ای نیست"},
        {FakeReply::text(500, "not json"), "", "", "پیدا نشد (کد 500)."},
        {FakeReply::json(401, "{}"), "", "", refused},
        {FakeReply::json(403, R"({"message":"x"})"), "", "", refused},
    };
    for (const Case& c : cases) {
        velkor.web().enqueue("POST", "/wp-json/vkapp/v1/msg/psn", c.reply);
        Result<PsnAccount> r = lookup_psn_account_id(velkor.site(), "vka_tok", "me_1");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->online_id, c.online_id);
            EXPECT_EQ(r->account, c.account);
        } else {
            // A lookup that wrongly succeeds is compared as "success", so the failure output says
            // what happened instead of reading an error that does not exist.
            EXPECT_EQ(r ? std::string("success") : r.error(), c.error) << c.reply.body;
        }
    }
    auto sent = velkor.web().requests().back();
    // The token travels in a header here, unlike the support calls, and the body holds only the
    // name.
    EXPECT_EQ(sent.header("X-Vkapp-Token"), "vka_tok");
    EXPECT_EQ(sent.body, R"({"online_id":"me_1"})");

    Result<PsnAccount> down = lookup_psn_account_id(unreachable_site(), "vka_tok", "me_1");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), "به سایت ولکور وصل نشد؛ اینترنت را بررسی کنید.");
}

TEST(VelkorService, AddressesWithTheTokenNeverReachTheLog) {
    FakeVelkor velkor;
    const std::string token = velkor.add_account("Sara");
    std::vector<std::string> lines;
    // Request logging has to be on, or there would be nothing to search. The calls that follow
    // cover tokens in a query and in a header, and a request that fails.
    set_diag_enabled(DiagSwitch::Debug, true);
    set_diag_sink([&](const std::string& line) { lines.push_back(line); });
    (void)check_account_token(velkor.site(), token, "1.3.9");
    (void)fetch_support_replies(velkor.site(), token);
    (void)fetch_support_history(unreachable_site(), token);
    (void)lookup_psn_account_id(velkor.site(), token, "me");
    // The sink holds a reference to the local list, so it is removed before the list goes away and
    // before the switches return to their defaults for later tests.
    set_diag_sink({});
    reset_diag_switches();
    // Without this check the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(lines.empty()) << "the client logs its requests when asked to";
    for (const std::string& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST(VelkorService, ServerLogoutCarriesTheToken) {
    FakeVelkor velkor;
    const std::string token = velkor.add_account("Sara");
    post_server_logout(velkor.site(), token);
    EXPECT_EQ(velkor.web().requests().back().body, Json({{"token", token}}).dump());
    // The fake refuses the token from now on, so the logout takes effect at the service and does
    // not merely send a request.
    EXPECT_TRUE(velkor.refused(token));
    post_server_logout(unreachable_site(), token);  // ignored
}

}  // namespace
}  // namespace quorin
