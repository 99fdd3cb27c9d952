// One pass of the updater's thread over the fake hosts: when it checks, what
// it keeps and tells the pages.
#include <gtest/gtest.h>

#include "app/updater/updater.h"
#include "core/velkor/account_files.h"
#include "tests/support/fake_shell.h"
#include "tests/updater/update_fixture.h"

namespace quorin::test {
namespace {

// The tests share state from pass to pass: the marker file under tmp, the offer kept in update and
// the list of delivered events. A test therefore calls pass() again and moves just the clock or a
// setting to reach the next case.
class UpdaterPass : public UpdateFixture {
protected:
    std::shared_ptr<FakeShell> shell = FakeShell::create();
    ConfigHandle config = std::make_shared<Guarded<records::Config>>();
    UpdateHandle update = std::make_shared<Guarded<std::optional<records::UpdateInfo>>>();
    // The second value is Unix time in milliseconds; the marker keeps seconds, so
    // 1'750'000'000'000 here is read back as 1'750'000'000.
    FakeClock clock{1000, 1'750'000'000'000};
    const std::string bytes = "new program";

    void SetUp() override {
        WindowSpec main_window;
        // events() reads what was delivered to this label, so the two must stay the same.
        main_window.label = "main";
        ASSERT_TRUE(shell->create_window(main_window));
        UpdateInfo u = offer("1.4.0", bytes);
        Json m = {{"version", "1.4.0"}, {"url", u.url}, {"sig", u.sig}};
        download_host.on("GET", "/velkor/dl/pc.json", FakeReply::json(200, m.dump()));
    }
    void set_auto(bool on) {
        Prefs p = load_prefs(tmp.path());
        p.auto_update = on;
        ASSERT_TRUE(save_prefs(tmp.path(), p));
    }
    void pass() {
        updater_pass(*shell, config, update, tmp.path(), site(), clock);
        // Pending shell work is run before returning, so that a test looks at the events after it
        // is done.
        shell->run_pending();
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& d : shell->delivered_to("main"))
            if (d.name == "velkor-update") out.push_back(d.payload_text);
        return out;
    }
};

TEST_F(UpdaterPass, ChecksWhenDueKeepsTheOfferAndDownloadsAheadWhenAutomatic) {
    set_auto(false);
    pass();
    EXPECT_EQ(read_update_marker(tmp.path()).seen, "1.4.0");
    EXPECT_EQ(read_update_marker(tmp.path()).checked, 1'750'000'000u);
    EXPECT_EQ(update->copy().value().version, "1.4.0");
    EXPECT_EQ(events(), std::vector<std::string>{R"({"version":"1.4.0","ready":false})"}) << "not downloaded";
    EXPECT_EQ(primary.request_count(), 0u);

    // Ten minutes later the version seen has not arrived: the check is forced.
    clock.advance_ms(600'000);
    set_auto(true);
    pass();
    // One request for each of the two checks so far.
    EXPECT_EQ(download_host.request_count(), 2u);
    EXPECT_EQ(events().back(), R"({"version":"1.4.0","ready":true})");
    ASSERT_TRUE(find_ready_update(tmp.path(), site()));

    // Ready now: nothing is due until twelve hours have passed.
    clock.advance_ms(600'000);
    pass();
    EXPECT_EQ(download_host.request_count(), 2u);
    // With the ten minutes before it, this puts the clock 12 h 10 min after the second check, past
    // the twelve-hour wait.
    clock.advance_ms(43'200'000);
    pass();
    EXPECT_EQ(download_host.request_count(), 3u);
}

TEST_F(UpdaterPass, OffOrFailingChecksWriteNoMarker) {
    config->with([](records::Config& c) { c.update_check = false; });
    pass();
    EXPECT_EQ(download_host.request_count(), 0u);
    config->with([](records::Config& c) { c.update_check = true; });
    // Replaces the good reply set up by SetUp, so the check runs but brings no offer.
    download_host.on("GET", "/velkor/dl/pc.json", FakeReply::text(403, "no"));
    pass();
    EXPECT_FALSE(fs::exists(tmp.path() / "update-checked")) << "the next pass tries again";
    EXPECT_FALSE(update->copy());
    EXPECT_EQ(events(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorin::test
