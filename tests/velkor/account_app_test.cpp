// Storing, ending and starting a login in the running program: the settings,
// the account file, the events and the login window, over the fake shell and
// the fake service.
#include <gtest/gtest.h>

#include <thread>

#include "app/velkor/account.h"
#include "app/velkor/browser_login.h"
#include "core/base/files.h"
#include "core/config/config_file.h"
#include "core/velkor/account_check.h"
#include "core/velkor/account_files.h"
#include "core/velkor/login.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fake_velkor.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeShell;
using test::FakeVelkor;
using test::SteppedClock;
using test::TempDir;

namespace fs = std::filesystem;

// A fresh fixture gives each test a settings object, a temporary folder, two windows in a fake
// shell and a fake web host, and the tests run logins and log-outs against them. Results are read
// back from the token in memory, the settings file, the name file, the shell's log and the events
// each window received. Events have to be pumped with run_pending or pump_until before a test
// looks at them. Browser logins leave threads sleeping on a stepped clock, so a test waits for the
// sleepers before it advances the time. The login generation is shared by the whole process, which
// is why TearDown changes it.
struct AccountApp : ::testing::Test {
    TempDir dir;
    FakeVelkor velkor;
    std::shared_ptr<FakeShell> shell = FakeShell::create();
    // The settings path lies in the temporary folder, but the fixture writes nothing there, so
    // saved_key() gives "<no file>" until the tested code saves.
    AccountPlaces places{std::make_shared<Guarded<Config>>(default_config()), dir.path() / "config.json", dir.path()};
    // The login threads outlive a test by up to one idle wait; their clock stays.
    SteppedClock* clock = new SteppedClock;
    std::vector<std::string> opened;  // what the browser was asked to open
    Status browser_answer;
    AccountLinks links;

    // The browser link notes the address before it returns browser_answer, so a refused opening
    // still shows up in opened. It captures this and must not be called once the fixture is gone.
    void SetUp() override {
        links.site = velkor.site();
        links.clock = clock;
        links.open_in_browser = [this](std::string_view address) {
            opened.emplace_back(address);
            return browser_answer;
        };
        // Two own windows, so a test can tell an event sent to every page from one sent to main
        // alone.
        for (const char* label : {"main", "second"}) {
            WindowSpec w;
            w.label = label;
            ASSERT_TRUE(shell->create_window(w));
        }
    }
    void TearDown() override {
        login_generation().fetch_add(1);  // ends the threads a test left running
        // Released after the generation has changed, so a woken sleeper finds the new number. The
        // other way round it could look too early and carry on.
        clock->release_all();
    }

    // The lambda returns a copy, so the string stays valid after the guarded access ends, even if
    // a login thread changes the token.
    std::string stored() const { return places.config->with([](const Config& c) { return c.libre_key; }); }
    // Changes the memory only. The settings file keeps its old state until the tested code saves
    // it.
    void store(const std::string& token) {
        places.config->with([&](Config& c) { c.libre_key = token; });
    }
    std::string saved_key() const {
        Result<std::string> text = read_file(places.settings_path);
        return text ? Json::parse(*text).value("libre_key", std::string("<none>")) : "<no file>";
    }
    // Event names that reached a window, in order.
    std::vector<std::string> events(const std::string& window = "main") const {
        // Tests compare the whole list, so an extra, missing or reordered event fails them too.
        std::vector<std::string> out;
        for (const auto& d : shell->delivered_to(window)) out.push_back(d.name);
        return out;
    }
    // Gives the first event of that name sent to main. A later one with the same name is not seen
    // here.
    std::optional<FakeShell::Delivered> event(const std::string& name) const {
        for (const auto& d : shell->delivered_to("main"))
            if (d.name == name) return d;
        return std::nullopt;
    }
    bool logged(const std::string& line) const {
        for (const std::string& l : shell->log())
            if (l == line) return true;
        return false;
    }
};

TEST_F(AccountApp, CompletingALoginStoresItAndTellsThePages) {
    // Built by hand with a page from the web host, so it stands for the outside page without a
    // real login attempt.
    WindowSpec login;
    login.label = "velkor-login";
    login.remote_url = velkor.web().url() + "/";
    ASSERT_TRUE(shell->create_window(login));
    // Minimized beforehand, since otherwise the last check would pass even if nothing brought the
    // window back.
    shell->set_minimized("main", true);

    complete_login(shell, places, "vka_tok", "سارا");
    shell->run_pending();
    EXPECT_EQ(stored(), "vka_tok");
    EXPECT_EQ(saved_key(), "vka_tok");
    EXPECT_EQ(load_account(dir.path()).name, "سارا");
    EXPECT_EQ(events(), (std::vector<std::string>{"config", "velkor-login"}));
    EXPECT_EQ(event("config")->payload["libre_key"], "") << "the pages get the secret-free copy";
    EXPECT_EQ(event("velkor-login")->payload, "سارا");
    EXPECT_EQ(events("second"), events()) << "every own page hears it";
    EXPECT_TRUE(events("velkor-login").empty()) << "the outside page hears nothing";
    EXPECT_TRUE(logged("destroy velkor-login"));
    EXPECT_TRUE(logged("present main"));
    EXPECT_FALSE(shell->window_state("main")->minimized);
}

TEST_F(AccountApp, ARefusedLoginIsForgottenOnlyWhileItIsTheStoredOne) {
    // The name file is there from the start, so the test can show both that it survives a mismatch
    // and that it goes on a match.
    ASSERT_TRUE(save_account(dir.path(), "Sara"));
    // Two mismatches in a row: vka_old against the newer vka_new, then against no login at all.
    // Neither may touch the settings, the name file or the pages.
    store("vka_new");
    end_refused_login(shell, places, "vka_old");
    store("");
    end_refused_login(shell, places, "vka_old");
    shell->run_pending();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fs::exists(dir.path() / "velkor-account.json"));

    // Now the refused token equals the stored one, so memory, settings file and name file are all
    // cleared.
    store("vka_old");
    end_refused_login(shell, places, "vka_old");
    shell->run_pending();
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(saved_key(), "");
    EXPECT_FALSE(fs::exists(dir.path() / "velkor-account.json"));
    EXPECT_EQ(events(), (std::vector<std::string>{"config", "velkor-logged-out"}));
    EXPECT_EQ(event("velkor-logged-out")->payload, std::string(kLoggedOutText));
}

TEST_F(AccountApp, LogOutForgetsTheTokenAndTellsTheSiteInTheBackground) {
    const std::string token = velkor.add_account("Sara");
    store(token);
    ASSERT_TRUE(save_account(dir.path(), "Sara"));
    ASSERT_TRUE(log_out(shell, places, links));
    shell->run_pending();
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(saved_key(), "");
    EXPECT_FALSE(fs::exists(dir.path() / "velkor-account.json"));
    // The list holds config alone: unlike a refused login, a log-out the user asked for sends no
    // velkor-logged-out event.
    EXPECT_EQ(events(), std::vector<std::string>{"config"}) << "the page redraws itself";
    // The request runs on another thread after log_out has returned, so this polls in real time
    // for up to 500 x 10 ms = 5 s and stops as soon as the token is refused.
    for (int i = 0; i < 500 && !velkor.refused(token); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(velkor.refused(token)) << "the web host was told";

    // Signed out already: saved and announced again, nothing sent.
    ASSERT_TRUE(log_out(shell, places, links));
    shell->run_pending();
    EXPECT_EQ(events(), (std::vector<std::string>{"config", "config"}));
    // The count covers the whole test, so the single request is the one from the first log-out.
    EXPECT_EQ(velkor.web().request_count(), 1u);
}

TEST_F(AccountApp, ALogOutThatCannotBeSavedChangesNothing) {
    const std::string token = velkor.add_account("Sara");
    store(token);
    ASSERT_TRUE(save_account(dir.path(), "Sara"));
    fs::create_directories(places.settings_path);  // config.json cannot be written over
    Status s = log_out(shell, places, links);
    ASSERT_FALSE(s);
    // Only the fixed start of the message is compared, up to the bracket, as the reason after it
    // comes from the failed write.
    EXPECT_TRUE(s.error().starts_with("خروج از حساب ذخیره نشد (")) << s.error();
    shell->run_pending();
    // A failed save must leave the login whole: if the token were dropped from memory first, the
    // program would be signed out now and signed in again after a restart.
    EXPECT_EQ(stored(), token);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fs::exists(dir.path() / "velkor-account.json"));
    // A request sent by mistake would come from a background thread. The pause gives it time to
    // arrive before the count is read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(velkor.web().request_count(), 0u);
}

// The callback address of the login window's page.
struct LoginPage {
    std::string state;
    // Stays 0 when there is no login window, as login_page_of then returns an empty LoginPage.
    uint16_t port = 0;
};
// Cuts the address by position: after the prefix come 32 characters of state, then the 6 of
// "&port=", so the digits start at 32 + 6 = 38. The checks are EXPECT because gtest's ASSERT
// cannot be used in a function that returns a value.
LoginPage login_page_of(const FakeShell& shell, const FakeVelkor& velkor) {
    std::optional<FakeShell::WindowState> w = shell.window_state("velkor-login");
    if (!w) return {};
    const std::string& url = w->spec.remote_url;
    const std::string prefix = velkor.web().url() + "/?vkapp_login=1&state=";
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    LoginPage p;
    p.state = url.substr(prefix.size(), 32);
    EXPECT_EQ(url.substr(prefix.size() + 32, 6), "&port=");
    p.port = static_cast<uint16_t>(std::stoi(url.substr(prefix.size() + 38)));
    return p;
}

// Gives the HTTP status from a good result or an error alike, so tests can compare refusals as
// plain numbers. State and token go into the query unescaped and must hold only characters that
// are legal there.
int callback(const LoginPage& page, const std::string& state, const std::string& token) {
    HttpClient client;
    HttpResult r = client.send(HttpRequest::get("http://127.0.0.1:" + std::to_string(page.port) +
                                                "/vkapp-login?state=" + state + "&token=" + token + "&name=Sara"));
    return r.ok() ? r->status : r.error().status;
}

TEST_F(AccountApp, BrowserLoginOpensTheLoginWindowAndTheCallbackCompletesIt) {
    ASSERT_TRUE(start_browser_login(shell, places, links));
    std::optional<FakeShell::WindowState> w = shell->window_state("velkor-login");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->spec.title, "ورود به ولکور");
    EXPECT_EQ(w->spec.width, 480);
    EXPECT_EQ(w->spec.height, 780);
    EXPECT_EQ(w->spec.script_origin, velkor.web().url());
    ASSERT_EQ(w->spec.init_scripts.size(), 1u);
    EXPECT_EQ(w->spec.init_scripts[0], login_window_script(velkor.web().url()));
    const LoginPage page = login_page_of(*shell, velkor);
    // The window could be created, so the default browser must not be asked as well.
    EXPECT_TRUE(opened.empty());

    const std::string token = velkor.add_account("Sara");
    EXPECT_EQ(callback(page, page.state, token), 200);
    // The window closes after the event, on the callback's thread.
    ASSERT_TRUE(shell->pump_until([&] { return event("velkor-login").has_value() && logged("destroy velkor-login"); }));
    EXPECT_EQ(stored(), token);
}

TEST_F(AccountApp, ASecondLoginClosesTheWindowAndRefusesTheOldState) {
    ASSERT_TRUE(start_browser_login(shell, places, links));
    const LoginPage first = login_page_of(*shell, velkor);
    // Runs on its own thread because the call waits on the stepped clock, which only this thread
    // advances. Called directly, it would never return.
    std::thread again([&] { EXPECT_TRUE(start_browser_login(shell, places, links)); });
    // Two sleepers: the first poller and the 300 ms wait after the close (the new poller sleeps too).
    ASSERT_TRUE(clock->wait_for_sleepers(3));
    EXPECT_TRUE(logged("destroy velkor-login"));
    EXPECT_FALSE(shell->has_window("velkor-login")) << "opened only after the wait";
    // Advanced only once the sleepers are counted. A wait that began after the step would count
    // from the new time, and the join below would hang.
    clock->advance(300ms);
    // Joined before the window is read, since the other thread is the one that opens it.
    again.join();
    const LoginPage second = login_page_of(*shell, velkor);
    EXPECT_NE(second.state, first.state);
    EXPECT_NE(second.port, first.port);
    const std::string token = velkor.add_account("Sara");
    // The old state is tried on the new port, so the refusal is due to the state and not to a
    // closed port. The correct state still works afterwards: a refused callback does not use up
    // the attempt.
    EXPECT_EQ(callback(second, first.state, token), 400);
    EXPECT_EQ(callback(second, second.state, token), 200);
}

TEST_F(AccountApp, WithoutAWindowTheDefaultBrowserOpensThePage) {
    // Creating the login window now fails, and the same kind of address goes to the browser link
    // instead. The start still counts as a success.
    shell->refuse_windows("no display");
    ASSERT_TRUE(start_browser_login(shell, places, links));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with(velkor.web().url() + "/?vkapp_login=1&state=")) << opened[0];

    // This answer names the first address while the expected error names the second, and each
    // attempt has its own state. So the browser's own message is not simply passed on.
    browser_answer = make_error("could not open " + opened[0]);
    Status s = start_browser_login(shell, places, links);
    ASSERT_FALSE(s);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(s.error(), "could not open " + opened[1]);
}

TEST_F(AccountApp, AnAttemptThatRunsOutOfTimeSaysSo) {
    ASSERT_TRUE(start_browser_login(shell, places, links));
    // The attempt's thread must already be asleep, or the step in time could pass before its wait
    // begins.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(kLoginLifetime);
    ASSERT_TRUE(shell->pump_until([&] { return event("velkor-login-failed").has_value(); }));
    EXPECT_EQ(event("velkor-login-failed")->payload, std::string(kLoginTimedOutText));
    EXPECT_EQ(stored(), "");
}

// Compares the script's text only and never runs it. The fragments looked for are the origin check
// and the two tests for the login query.
TEST(LoginWindowScript, ChecksTheOriginAndTheLoginQuery) {
    const std::string s = login_window_script("https://velkor.app");
    EXPECT_NE(s.find("location.origin !== \"https://velkor.app\""), std::string::npos) << s;
    EXPECT_NE(s.find("[?&]vkapp_login=1"), std::string::npos);
    EXPECT_NE(s.find("indexOf('vkapp_login')"), std::string::npos);
    // An origin that would break out of the string literal stays inside it.
    EXPECT_NE(login_window_script("https://a\"b").find("\"https://a\\\"b\""), std::string::npos);
}

}  // namespace
}  // namespace quorin
