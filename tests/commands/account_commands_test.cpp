// The account and support commands against the fake service: what each asks
// the service, what it answers the page and what it keeps.
#include <gtest/gtest.h>

#include "app/ps5/ps5_console.h"
#include "core/velkor/account_files.h"
#include "tests/commands/velkor_command_fixture.h"

namespace quorin {
namespace {

using test::FakeReply;
using test::FakeShell;

// Helpers over the fixture's call(): one for calls that must fail, one for calls that must
// succeed, and two that look at what a call left behind.
struct AccountCommands : test::VelkorCommandFixture {
    // Reads the key from the config in memory, not from the file on disk; a test that cares about
    // both also looks at saved_file().
    std::string stored() const { return state->config->with([](const Config& c) { return c.libre_key; }); }
    // EXPECT rather than ASSERT, because the helper returns a value. An unexpected success is
    // recorded and its text still goes back to the caller's comparison.
    std::string fail_text(const std::string& name, Json args = Json::object()) {
        FakeShell::Answer a = call(name, std::move(args));
        EXPECT_FALSE(a.ok) << name << " answered " << a.text;
        return a.text;
    }
    // A failed call gives a null Json, which would equal an expected null answer; the EXPECT_TRUE
    // is what still fails the test then.
    Json answer(const std::string& name, Json args = Json::object()) {
        FakeShell::Answer a = call(name, std::move(args));
        EXPECT_TRUE(a.ok) << name << ": " << a.text;
        return a.ok ? a.value() : Json();
    }
    // Counts deliveries to the main window since the shell was made, so a test with several calls
    // sees their total.
    size_t events_named(const std::string& name) const {
        size_t n = 0;
        for (const auto& d : shell->delivered_to("main")) n += d.name == name;
        return n;
    }
};

// Two sources are combined: the stored key decides "in", the account file gives "name". The steps
// change one at a time, ending with a key but no file, which still counts as signed in.
TEST_F(AccountCommands, AccountSaysWhoIsSignedIn) {
    EXPECT_EQ(call("velkor_account").text, R"({"in":false,"name":""})");
    ASSERT_TRUE(save_account(app_data_folder(), "Sara"));
    EXPECT_EQ(call("velkor_account").text, R"({"in":false,"name":""})") << "the file is not read while signed out";
    sign_in("vka_1");
    EXPECT_EQ(call("velkor_account").text, R"({"in":true,"name":"Sara"})");
    ASSERT_TRUE(remove_account(app_data_folder()));
    EXPECT_EQ(call("velkor_account").text, R"({"in":true,"name":""})");
}

// The key must be gone both from memory and from the saved file, or the next start would sign in
// again. A log-out the user asked for sends no velkor-logged-out event.
TEST_F(AccountCommands, LogOut) {
    sign_in(velkor.add_account("Sara"));
    ASSERT_TRUE(save_account(app_data_folder(), "Sara"));
    EXPECT_EQ(call("velkor_logout").text, "null");
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(saved_file().value()["libre_key"], "");
    EXPECT_EQ(events_named("velkor-logged-out"), 0u);
    EXPECT_EQ(call("velkor_account").text, R"({"in":false,"name":""})");
}

// 4 + 48 = 52 characters. The cases below spoil one property at a time: length, last character,
// prefix or type.
const std::string kToken = "vka_" + std::string(48, 'c');

TEST_F(AccountCommands, NativeStepAnswers) {
    // The one answer for a 200 "done" step whose token is unusable. The call itself still
    // succeeds; the page reads the 500 inside the object.
    const std::string refused = R"({"status":500,"message":"ورود کامل نشد؛ دوباره امتحان کنید."})";
    const std::string long_name(200, 'n');
    // An object body is passed on with "status" replaced by the HTTP status, so "x" becomes 422; a
    // body that is no JSON object leaves only the status. The token never reaches the page. A good
    // token with status 201 is removed but not stored: signing in takes 200, "done" and a
    // well-formed token together.
    struct Case {
        FakeReply reply;
        std::string answer;
        bool signs_in;
    } cases[] = {
        {FakeReply::json(200, R"({"step":"code","wait":60,"ticket":"t1"})"), R"({"step":"code","wait":60,"ticket":"t1","status":200})", false},
        {FakeReply::json(422, R"({"status":"x","message":"کد درست نیست","fields":{"code":"?"}})"),
         R"({"status":422,"message":"کد درست نیست","fields":{"code":"?"}})", false},
        {FakeReply::text(404, "<html>gone"), R"({"status":404})", false},
        {FakeReply::json(200, R"(["done"])"), R"({"status":200})", false},
        {FakeReply::json(200, R"("done")"), R"({"status":200})", false},
        {FakeReply::json(200, R"({"step":"done","token":")" + kToken.substr(0, 51) + R"("})"), refused, false},
        {FakeReply::json(200, R"({"step":"done","token":")" + kToken.substr(0, 51) + R"(C"})"), refused, false},
        {FakeReply::json(200, R"({"step":"done","token":"vkb_)" + std::string(48, 'c') + R"("})"), refused, false},
        {FakeReply::json(200, R"({"step":"done","token":5})"), refused, false},
        {FakeReply::json(201, R"({"step":"done","token":")" + kToken + R"("})"), R"({"step":"done","status":201})", false},
        {FakeReply::json(200, R"({"step":"done","token":")" + kToken + R"(","name":")" + long_name + R"("})"),
         R"({"status":200,"step":"done","name":")" + long_name.substr(0, 80) + R"("})", true},
    };
    for (const Case& c : cases) {
        // Clears the key before each case, so an empty stored() speaks for this reply and not for
        // an earlier one.
        sign_in("");
        velkor.web().enqueue("POST", "/wp-json/vkapp/v1/native", c.reply);
        FakeShell::Answer a = call("velkor_native", {{"step", "verify"}, {"fields", {{"code", "1234"}}}});
        ASSERT_TRUE(a.ok) << a.text;
        // Both sides are parsed, so spacing in the text does not matter.
        EXPECT_EQ(Json::parse(a.text), Json::parse(c.answer)) << c.reply.body;
        EXPECT_EQ(stored(), c.signs_in ? kToken : "") << c.reply.body;
    }
    // Of the eleven cases just the last signs in, hence one event in total. The kept name is cut
    // to 80 characters like the one in the answer.
    EXPECT_EQ(events_named("velkor-login"), 1u);
    EXPECT_EQ(load_account(app_data_folder()).name, long_name.substr(0, 80));
}

TEST_F(AccountCommands, NativeStepSendsOnlyTextFields) {
    velkor.web().enqueue("POST", "/wp-json/vkapp/v1/native", FakeReply::json(200, "{}"));
    // The number n and the object o are dropped without an error; the two texts go out beside the
    // step in one flat object.
    answer("velkor_native", {{"step", "phone"}, {"fields", {{"phone", "0912"}, {"otp", "1"}, {"n", 1}, {"o", Json::object()}}}});
    EXPECT_EQ(velkor.web().requests().back().body, R"({"otp":"1","phone":"0912","step":"phone"})");
    // Replaces the endpoints with a set whose site address refuses connections. With no HTTP
    // status to report, the command fails, unlike the 404 and 422 replies above, which are
    // successful answers carrying a status.
    set_endpoints_for_tests([] {
        Endpoints e;
        e.set("velkor_web", test::refusing_url());
        return e;
    }());
    EXPECT_EQ(fail_text("velkor_native", {{"step", "phone"}, {"fields", Json::object()}}),
              "به سایت ولکور وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.");
}

TEST_F(AccountCommands, MinimumVersion) {
    velkor.set_min_version("0.2.0", "بروز کنید");
    Json a = answer("velkor_min");
    // Checks the raw text, because parsing would hide that "version" is written first; 11 is the
    // length of that opening.
    EXPECT_EQ(call("velkor_min").text.substr(0, 11), R"({"version":)");
    EXPECT_EQ(a["min"], "0.2.0");
    EXPECT_EQ(a["msg"], "بروز کنید");
    // The earlier calls have already fetched the minimum, so this 503 must not wipe it out.
    velkor.webapp().enqueue("GET", "/dl/min.json", FakeReply::text(503, "busy"));
    EXPECT_EQ(answer("velkor_min")["min"], "0.2.0") << "the kept copy answers";
}

TEST_F(AccountCommands, SupportSendChecksAndItsDiagnostics) {
    EXPECT_EQ(fail_text("velkor_support_send", {{"message", "سلام دوستان"}}), "اول با حساب ولکور وارد شوید.");
    // A key of nothing but white space counts as signed out.
    sign_in(" \t");
    EXPECT_EQ(fail_text("velkor_support_send", {{"message", "سلام دوستان"}}), "اول با حساب ولکور وارد شوید.");
    sign_in("vka_1");
    // Length is counted after trimming and in characters, not bytes: two emoji take 8 bytes but
    // are still too short, while the three letters sent further down pass.
    for (const char* short_text : {"  ab  ", " \n\n ", "😀😀"})
        EXPECT_EQ(fail_text("velkor_support_send", {{"message", short_text}}), "پیامتان را بنویسید.") << short_text;
    EXPECT_TRUE(velkor.reports().empty());

    // Two areas, the second switched off, so the report can be seen to list disabled areas too.
    // Only "subs" gets a read and texts below.
    state->config->with([](Config& c) {
        c.profile = "gta6";
        c.window_title = "PS Remote Play";
        c.areas.resize(2);
        c.areas[0].id = "subs";
        c.areas[1].id = "menu";
        c.areas[1].enabled = false;
    });
    LiveState& live = *state->hub->live;
    live.area_reads.with([](AreaMap<Json>& m) { m["subs"] = {{"read", "Hi"}, {"kept", true}}; });
    live.area_texts.with([](AreaMap<Json>& m) { m["subs"] = {{"en", "Hi"}, {"ar", "سلام"}}; });
    // The layout is filled in while still mutable, then handed out as pointer to const, the type
    // the live state holds.
    auto layout = [](std::string id) {
        auto l = std::make_shared<ScreenLayout>();
        l->id = std::move(id);
        return std::shared_ptr<const ScreenLayout>(l);
    };
    // No screen and a screen with an empty id both report a null page; only a real id is sent as
    // text.
    struct Case {
        std::shared_ptr<const ScreenLayout> screen;
        Json page;
    } cases[] = {
        {nullptr, nullptr},
        {layout(""), nullptr},
        {layout("pause"), "pause"},
    };
    for (const Case& c : cases) {
        live.screen.with([&](std::shared_ptr<const ScreenLayout>& s) { s = c.screen; });
        ASSERT_EQ(call("velkor_support_send", {{"message", "  سلا  "}}).text, "null");
        // A copy of the newest report, so the diag reference below stays valid for the rest of
        // this turn.
        const Json sent = velkor.reports().back();
        EXPECT_EQ(sent["message"], "سلا");
        EXPECT_EQ(sent["key"], "vka_1");
        const Json& diag = sent["diag"];
        EXPECT_EQ(diag["page"], c.page);
        EXPECT_EQ(diag["profile"], "gta6");
        EXPECT_EQ(diag["source"], "PS Remote Play");
        ASSERT_EQ(diag["areas"].size(), 2u);
        EXPECT_EQ(diag["areas"][1]["id"], "menu");
        EXPECT_EQ(diag["areas"][1]["on"], false);
        // Reads go out as last_read and shown texts as on_screen. "menu" has neither and gets no
        // empty entry in them.
        EXPECT_EQ(diag["last_read"], (Json{{"subs", {{"read", "Hi"}, {"kept", true}}}}));
        EXPECT_EQ(diag["on_screen"], (Json{{"subs", {{"en", "Hi"}, {"ar", "سلام"}}}}));
    }
    velkor.webapp().enqueue("POST", "/report", FakeReply::json(500, "{}"));
    EXPECT_EQ(fail_text("velkor_support_send", {{"message", "hello"}}), "پیام فرستاده نشد (کد 500)؛ دوباره امتحان کنید.");
}

// Signed out, the replies command answers an empty list while the history command fails, and
// neither contacts the service.
TEST_F(AccountCommands, RepliesHistoryAndSeen) {
    EXPECT_EQ(call("velkor_support_replies").text, R"({"replies":[]})");
    EXPECT_EQ(fail_text("velkor_support_history"), "اول با حساب ولکور وارد شوید.");
    EXPECT_EQ(velkor.webapp().request_count(), 0u) << "nothing asked while signed out";

    const std::string token = velkor.add_account("Sara");
    sign_in(token);
    velkor.add_reply(7, "چرا؟", "چون.");
    EXPECT_EQ(answer("velkor_support_replies"), Json::parse(R"({"replies":[{"id":7,"question":"چرا؟","text":"چون."}]})"));
    EXPECT_EQ(answer("velkor_reply_seen", {{"id", 7}}), Json(nullptr));
    EXPECT_EQ(velkor.webapp().requests().back().body, R"({"id":7,"key":")" + token + R"("})");
    // Once marked seen, reply 7 leaves the new replies but stays in the history, which still
    // counts one.
    EXPECT_EQ(answer("velkor_support_replies")["replies"], Json::array());
    EXPECT_EQ(answer("velkor_support_history")["replies"].size(), 1u);
    // The body would be a valid empty list; the status alone makes this a failure.
    velkor.webapp().enqueue("GET", "/replies", FakeReply::json(404, R"({"replies":[]})"));
    EXPECT_EQ(fail_text("velkor_support_replies"), "جوابهای پشتیبانی نیامد (کد 404)؛ دوباره امتحان کنید.");

    // Starts from the working endpoints and breaks only this one address.
    Endpoints down = velkor.endpoints();
    down.set("velkor_webapp", test::refusing_url());
    set_endpoints_for_tests(down);
    EXPECT_EQ(answer("velkor_reply_seen", {{"id", 8}}), Json(nullptr)) << "a lost report is no failure";
}

TEST_F(AccountCommands, PsnLookupKeepsTheAccountAndAsksForANewPairing) {
    EXPECT_EQ(fail_text("velkor_ps5_account", {{"onlineId", "me"}}), "اول با حساب ولکور وارد شوید.");
    sign_in("vka_tok");
    // Filled by position: host, nickname, mac, online_id, regist_key_hex, morning, account.
    // Reordering the struct's fields would silently change this record.
    Ps5Console paired{"192.168.1.20", "PS5", "aa:bb", "old", "00ff", "m1", "acc"};
    ASSERT_TRUE(save_ps5_consoles(app_data_folder(), paired));
    velkor.web().enqueue("POST", "/wp-json/vkapp/v1/msg/psn",
                         FakeReply::json(200, R"({"account_id":"+5","online_id":"Me_1"})"));
    // The typed name is trimmed before it is sent, and the service's own spelling, Me_1, is what
    // the command answers and keeps.
    EXPECT_EQ(answer("velkor_ps5_account", {{"onlineId", "  me_1 "}}), "Me_1");
    EXPECT_EQ(velkor.web().requests().back().body, R"({"online_id":"me_1"})");
    Ps5Console now = load_ps5_consoles(app_data_folder());
    EXPECT_EQ(now.host, "192.168.1.20");
    EXPECT_EQ(now.online_id, "Me_1");
    // "+5" becomes the number 5, stored as eight bytes with the lowest first, 05 and seven zeros,
    // in base64. The highest byte first would give another text.
    EXPECT_EQ(now.account, "BQAAAAAAAAA=");
    // Both pairing values are emptied because they belonged to the previous account; host,
    // nickname and mac stay, so the console need not be found again.
    EXPECT_EQ(now.regist_key_hex, "");
    EXPECT_EQ(now.morning, "");
    EXPECT_EQ(read_file(app_data_folder() / "velkor-ps5.json").value(),
              R"({"host":"192.168.1.20","nickname":"PS5","mac":"aa:bb","online_id":"Me_1","regist_key_hex":"","morning":"","account":"BQAAAAAAAAA="})");

    // A negative number is refused before anything is saved, so the record from the first look-up
    // survives.
    velkor.web().enqueue("POST", "/wp-json/vkapp/v1/msg/psn", FakeReply::json(200, R"({"account_id":"-5"})"));
    EXPECT_EQ(fail_text("velkor_ps5_account", {{"onlineId", "me"}}), "شمارهٔ حساب درست نبود.");
    EXPECT_EQ(load_ps5_consoles(app_data_folder()).online_id, "Me_1") << "a failed look-up writes nothing";
}

TEST_F(AccountCommands, SiteOpensInTheBrowser) {
    // No browser in the test environment: xdg-open fails, and the failure names the address.
    test::TempDir empty;
    // Declared after the folder it names, so it is destroyed before it.
    test::ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(fail_text("velkor_open_site"), "could not open " + velkor.web().url());
}

}  // namespace
}  // namespace quorin
