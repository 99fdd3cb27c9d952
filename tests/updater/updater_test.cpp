/*
 * Follows an update from the version text to a stored file: parsing versions, fetching the
 * manifest, turning it into an offer, downloading with mirrors, checking the signature, finding
 * the file again and deciding when to look next. Local HTTP servers play the hosts, and the
 * fixture's key signs the system, version and bytes together, so a refusal is made by changing one
 * of the three. Download progress is read through free functions that take no argument, so a test
 * reads it right after its own download.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/unicode.h"
#include "tests/updater/update_fixture.h"

namespace quorin::test {
namespace {

TEST(ParseVersion, ThreeDecimalPartsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<VersionNumbers> want;
    };
    const VersionNumbers v123{1, 2, 3};
    // A leading v, even twice, a plus sign and blanks around the text are accepted, but a plus
    // without digits is no number. 18446744073709551615 is the largest 64-bit value; one more must
    // give no version instead of wrapping round to 0.
    const Case cases[] = {
        {"1.2.3", v123},
        {"v1.2.3", v123},
        {"vv1.2.3", v123},
        {"+1.2.3", v123},
        {" \t1.2.3\n", v123},
        {"0.10.0", VersionNumbers{0, 10, 0}},
        {"18446744073709551615.0.0", VersionNumbers{UINT64_MAX, 0, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1..3", std::nullopt},
        {"1.+.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << '"' << c.text << '"';
    // Later cases build on this number: 1.3.8 and 1.3.9 must not be offered, 1.3.10 counts as
    // newer, and the user agent ends in it. Raising the version means changing those too.
    EXPECT_EQ(running_version(), (VersionNumbers{1, 3, 9})) << "the build's one version constant";
}

class ManifestTest : public UpdateFixture {};

TEST_F(ManifestTest, TheDownloadHostFirstThenTheServerBaseOnlyWhenItDidNotAnswer) {
    // The sig here does not come from the fixture's key and still makes an offer: a signature
    // covers the program's bytes, so it can only be checked after the download. The unknown field
    // "extra" must do no harm.
    const std::string signed_manifest = R"({"version":"1.4.0","url":"https://dl.example/pc","sig":"c2ln",)"
                                        R"("mirror":"https://m.example/pc","notes":"Fixes","extra":1})";
    struct Case {
        const char* name;
        std::optional<FakeReply> download;  // none: the download host refuses connections
        std::optional<FakeReply> base;
        std::string want;  // "none", "offer <version>" or "error"
        bool base_asked;
    };
    // A reply below 500 from the download host settles the matter, even a 404 or 403; only a 5xx
    // or a refused connection moves on to the base. A 404 means no update, a 403 or a body that is
    // not JSON is an error, and JSON that lacks a usable version, address or signature counts as
    // no update.
    const Case cases[] = {
        {"offer from the download host", FakeReply::json(200, signed_manifest), std::nullopt, "offer 1.4.0", false},
        {"404 is no update, not silence", FakeReply::text(404, "no"), FakeReply::json(200, signed_manifest), "none",
         false},
        {"503 goes to the base", FakeReply::text(503, "busy"), FakeReply::json(200, signed_manifest), "offer 1.4.0",
         true},
        {"no connection goes to the base", std::nullopt, FakeReply::json(200, signed_manifest), "offer 1.4.0", true},
        {"the base's 404 is no update", FakeReply::text(500, "x"), FakeReply::text(404, "x"), "none", true},
        {"the base's 403 fails", FakeReply::text(502, "x"), FakeReply::text(403, "no"), "error", true},
        {"both silent", std::nullopt, std::nullopt, "error", false},  // the base refuses: no request arrives
        {"403 from the download host fails", FakeReply::text(403, "no"), std::nullopt, "error", false},
        {"not JSON fails", FakeReply::text(200, "<html>"), std::nullopt, "error", false},
        {"the running version", FakeReply::json(200, R"({"version":"1.3.9","url":"u","sig":"s"})"), std::nullopt,
         "none", false},
        {"an older one", FakeReply::json(200, R"({"version":"v1.3.8","url":"u","sig":"s"})"), std::nullopt, "none",
         false},
        {"no signature", FakeReply::json(200, R"({"version":"1.4.0","url":"u"})"), std::nullopt, "none", false},
        {"a signature that is no text", FakeReply::json(200, R"({"version":"1.4.0","url":"u","sig":5})"),
         std::nullopt, "none", false},
        {"no address", FakeReply::json(200, R"({"version":"1.4.0","sig":"s"})"), std::nullopt, "none", false},
        {"no version", FakeReply::json(200, R"({"version":"1.4","url":"u","sig":"s"})"), std::nullopt, "none",
         false},
        {"an array", FakeReply::json(200, R"([1,2])"), std::nullopt, "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New servers for each case, so the request counts start at zero.
        FakeHttpServer dl, base;
        // The same manifest has a different path on each host: under /velkor on the download host,
        // without it on the base.
        if (c.download) dl.on("GET", "/velkor/dl/pc.json", *c.download);
        if (c.base) base.on("GET", "/dl/pc.json", *c.base);
        UpdateSite s = site();
        s.download_host = c.download ? dl.url() : refusing_url();
        // The address is worked out here and kept in the lambda as a copy, so the function does
        // not depend on the case or the server object.
        s.server_base = [url = c.base ? base.url() : refusing_url()] { return url; };
        // The clock is in milliseconds and the "t" parameter in seconds, hence 1750000000 below.
        FakeClock clock(1000, 1'750'000'000'000);
        Result<std::optional<UpdateInfo>> got = check_update_manifest(s, clock);
        // Two layers are unwrapped: a failed Result is an error, a good one with an empty optional
        // means no update, and only a filled one is an offer.
        std::string outcome = !got ? "error" : !*got ? "none" : "offer " + (*got)->version;
        EXPECT_EQ(outcome, c.want) << (got ? "" : got.error());
        EXPECT_EQ(base.request_count() > 0, c.base_asked);
        // Looks at the base's requests if it was asked, otherwise at the download host's. With
        // both silent there are none, and the loop does nothing.
        for (const RecordedRequest& r : c.base_asked ? base.requests() : dl.requests()) {
            EXPECT_EQ(r.param("t"), "1750000000") << "the same time on both requests";
            EXPECT_EQ(r.header("User-Agent"), "velkor-pc/1.3.9");
        }
    }
}

TEST_F(ManifestTest, TheOfferKeepsTheManifestsFieldsWithThePrimaryHostsPage) {
    // 2500 characters that alternate between one and two bytes in UTF-8, 3750 bytes in all. The
    // first 2000 characters take 3000 bytes, while a cut at 2000 bytes would split a letter, so
    // the two ways of counting cannot give the same result.
    std::string notes;
    for (int i = 0; i < 2500; ++i) notes += i % 2 ? "ن" : "a";
    Json manifest = {{"version", "1.4.0"}, {"url", "https://dl.example/pc"}, {"sig", "c2ln"}, {"notes", notes},
                     {"mirror", 7}};
    std::optional<UpdateInfo> u = update_from_manifest(manifest, site());
    ASSERT_TRUE(u);
    // The manifest names no page; it comes from the site's primary host, with a slash added.
    EXPECT_EQ(u->page, primary.url() + "/");
    EXPECT_EQ(u->url, "https://dl.example/pc");
    EXPECT_EQ(u->sig, "c2ln");
    EXPECT_EQ(u->mirror, "") << "a mirror that is no text counts as absent";
    EXPECT_EQ(char_count(u->notes), 2000u) << "cut at characters, not bytes";
    EXPECT_EQ(u->notes, take_chars(notes, 2000));
    EXPECT_FALSE(u->app_bundle);
}

class ReadyFileTest : public UpdateFixture {};

TEST_F(ReadyFileTest, TheNewestVerifiedFileAboveTheRunningVersion) {
    // name_version goes into the file name and signed_version into the .sig file beside it, so a
    // case can make the two disagree.
    struct File {
        std::string name_version, signed_version;
        bool good_signature = true;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::optional<std::string> want;
    };
    // As text, 1.20.0 would sort after 1.100.0; as numbers 100 beats 20. In the last case the
    // signature for 1.4.0 is genuine, so only the disagreement with the name 3.0.0 can rule that
    // file out. An unusable newer file must not hide a good older one.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"numbers, not text order", {{"1.20.0", "1.20.0"}, {"1.100.0", "1.100.0"}, {"x", "x"}}, "1.100.0"},
        {"no version between the ends", {{"", ""}}, std::nullopt},
        {"older and equal ones", {{"1.3.8", "1.3.8"}, {"1.3.9", "1.3.9"}}, std::nullopt},
        {"a newer one whose bytes do not verify is passed over",
         {{"1.5.0", "1.5.0"}, {"2.0.0", "2.0.0", false}},
         "1.5.0"},
        {"signed for another version than its name", {{"1.5.0", "1.5.0"}, {"3.0.0", "1.4.0"}}, "1.5.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // All cases share one temp folder, so the files of the case before have to go first.
        fs::remove_all(update_folder(tmp.path()), ec);
        fs::create_directories(update_folder(tmp.path()));
        for (const File& f : c.files) {
            const std::string bytes = "program " + f.name_version;
            // A bad signature is a real one made over other bytes, here with "!" added, so it is
            // well formed and fails only in the comparison.
            put_ready(f.name_version, bytes, f.signed_version,
                      sig_for(f.signed_version, f.good_signature ? bytes : bytes + "!"));
        }
        std::optional<ReadyUpdate> r = find_ready_update(tmp.path(), site());
        EXPECT_EQ(r ? std::optional<std::string>(r->version) : std::nullopt, c.want);
        if (r) {
            EXPECT_EQ(r->path, update_folder(tmp.path()) / ("velkor-pc-" + r->version + ".exe"));
        }
    }
    fs::remove_all(update_folder(tmp.path()));
    // A missing folder gives no ready update, just as an empty one does.
    EXPECT_FALSE(find_ready_update(tmp.path(), site())) << "no folder at all";
}

class DownloadTest : public UpdateFixture {};

TEST_F(DownloadTest, AVerifiedDownloadIsTheOnlyFileLeftAndTheProgressEndsFull) {
    // 1.3.10 is newer than the running 1.3.9 and correctly signed, so it would count as ready. It
    // must still go once 1.5.0 has arrived, together with the .part file left by an unfinished
    // download.
    put_ready("1.3.10", "older download");
    ASSERT_TRUE(write_file_atomically(update_folder(tmp.path()) / "velkor-pc-1.5.0.part", "leftover"));
    const std::string bytes(200'000, 'p');
    UpdateInfo u = offer("1.5.0", bytes);
    Result<fs::path> got = download_pending_update(u, tmp.path(), site());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, update_folder(tmp.path()) / "velkor-pc-1.5.0.exe");
    EXPECT_EQ(read_file(*got).value(), bytes);
    EXPECT_EQ(update_files(), (std::vector<std::string>{"velkor-pc-1.5.0.exe", "velkor-pc-1.5.0.sig"}));
    // Reads the file back the way a later search would, which shows that the .sig written by the
    // download fits the program beside it.
    std::optional<ReadyUpdate> ready = find_ready_update(tmp.path(), site());
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->version, "1.5.0");
    // The text is compared whole, so the order of the keys matters too. Both numbers are the
    // 200,000 bytes of the body.
    EXPECT_EQ(update_progress_json().dump(), R"({"busy":false,"version":"1.5.0","got":200000,"total":200000})");
    EXPECT_EQ(primary.requests().at(0).header("User-Agent"), "velkor-pc/1.3.9");

    // Forgets the first download's requests, so the count below belongs to the second call alone.
    primary.clear_requests();
    ASSERT_TRUE(download_pending_update(u, tmp.path(), site()));
    EXPECT_EQ(primary.request_count(), 0u) << "a verified file of that version is not fetched again";
}

TEST_F(DownloadTest, AnAttemptCutShortLeavesItsProgressAndNoFile) {
    // The reply announces 1000 bytes and breaks off after 300.
    primary.on("GET", "/cut", FakeReply::text(200, std::string(1000, 'b')).truncated(300));
    UpdateInfo u;
    u.version = "1.5.0";
    u.url = primary.url() + "/cut";
    // Signed for the full body, so the failure has to come from the transfer and not from the
    // signature.
    u.sig = sig_for("1.5.0", std::string(1000, 'b'));
    Result<fs::path> got = download_pending_update(u, tmp.path(), site());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("download: ")) << got.error();
    const UpdateProgressView p = update_progress();
    EXPECT_FALSE(p.busy);
    EXPECT_EQ(p.total, 1000u);
    // An upper limit only: how many of the 300 bytes were counted before the break is not fixed.
    EXPECT_LE(p.got, 300u);
    EXPECT_EQ(update_files(), std::vector<std::string>{});
}

TEST_F(DownloadTest, TheMirrorThenTheMirrorOnTheSecondHost) {
    const std::string bytes = "new program";
    struct Case {
        const char* name;
        bool url_works, mirror_works, moved_works;
        bool with_mirror;
        std::string want;  // "ok" or how the failure begins
    };
    // Each case lets the tries before the wanted one fail. In the last one the mirror would work
    // on both hosts, but the offer does not name it, so only the address is tried. The error text
    // also differs: a bracket follows "download" when several tries failed, a colon when there was
    // just one.
    const Case cases[] = {
        {"the address", true, false, false, true, "ok"},
        {"the mirror", false, true, false, true, "ok"},
        {"the mirror on the second host", false, false, true, true, "ok"},
        {"all three fail", false, false, false, true, "download (HTTP 404"},
        {"no mirror", false, true, true, false, "download: HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer one, two;
        UpdateSite s = site();
        // The mirror's address lies on the primary host, so the third try is the same path /m on
        // the second host.
        s.primary = one.url();
        s.second = two.url();
        one.on("GET", "/a", FakeReply::text(c.url_works ? 200 : 404, c.url_works ? bytes : "gone"));
        one.on("GET", "/m", FakeReply::text(c.mirror_works ? 200 : 404, c.mirror_works ? bytes : "gone"));
        two.on("GET", "/m", FakeReply::text(c.moved_works ? 200 : 404, c.moved_works ? bytes : "gone"));
        UpdateInfo u;
        u.version = "1.5.0";
        u.url = one.url() + "/a";
        u.mirror = c.with_mirror ? one.url() + "/m" : "";
        u.sig = sig_for("1.5.0", bytes);
        // This call hands back the verified bytes themselves, so the case can compare them without
        // looking in the folder.
        Result<std::string> got = download_and_verify_update(u, s);
        if (c.want == "ok") {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, bytes);
        } else {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().starts_with(c.want)) << got.error();
        }
        // The second host gets its one request only if the offer has a mirror and both the address
        // and the mirror failed: the third and fourth cases.
        EXPECT_EQ(two.request_count(), !c.with_mirror || c.url_works || c.mirror_works ? 0u : 1u);
    }
}

TEST_F(DownloadTest, ABadSignatureWritesNothing) {
    const std::string bytes = "new program";
    struct Case {
        const char* name;
        std::string sig;
        std::string cause;
    };
    // The first three are well-formed signatures over a message that differs in one part: bytes,
    // version or system. An empty one cannot be a signature at all and gets a cause of its own.
    const Case cases[] = {
        {"bytes changed", sig_for("1.5.0", bytes + "x"), "the signature does not match"},
        {"signed for another version", sig_for("1.5.1", bytes), "the signature does not match"},
        {"signed for another system",
         signer.sign(update_signed_message("velkor-pc-windows-x64.exe", "1.5.0", bytes)),
         "the signature does not match"},
        {"no signature at all", "", "bad signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateInfo u = offer("1.5.0", bytes);
        // Replaces the good signature that offer() made; the file on the server stays right, so
        // nothing but the signature can cause the refusal.
        u.sig = c.sig;
        Result<fs::path> got = download_pending_update(u, tmp.path(), site());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), std::string(kUpdateRefusedText) + ": " + c.cause);
        EXPECT_EQ(update_files(), std::vector<std::string>{});
    }
}

TEST(UpdateMarker, ReadAndDue) {
    TempDir tmp;
    struct Read {
        std::optional<std::string> text;
        uint64_t checked;
        std::string seen;
    };
    // The file holds the time of the check in seconds, a space, and the version seen. The two
    // parts are read independently: a time that is no number becomes 0 while the version after it
    // is kept, and a missing or empty file gives 0 and no version.
    const Read reads[] = {
        {std::nullopt, 0, ""}, {"1750000000 1.4.0", 1750000000, "1.4.0"}, {"1750000000 ", 1750000000, ""},
        {"x 1.4.0", 0, "1.4.0"}, {"", 0, ""},
    };
    for (const Read& r : reads) {
        std::error_code ec;
        // Removes what the case before wrote, so that a case without text really finds no file.
        fs::remove(tmp.path() / "update-checked", ec);
        if (r.text) {
            ASSERT_TRUE(write_file_atomically(tmp.path() / "update-checked", *r.text));
        }
        UpdateMarker m = read_update_marker(tmp.path());
        EXPECT_EQ(m.checked, r.checked) << r.text.value_or("(none)");
        EXPECT_EQ(m.seen, r.seen) << r.text.value_or("(none)");
    }
    write_update_marker(tmp.path(), 1750000000, "");
    // This is the form that the third case above reads back as a time with no version.
    EXPECT_EQ(read_file(tmp.path() / "update-checked").value(), "1750000000 ") << "nothing found: ends with the space";

    const int64_t now = 1'750'000'000;
    struct Due {
        const char* name;
        UpdateMarker marker;
        int64_t now;
        bool ready;
        bool due;
    };
    // Twelve hours are 43,200 seconds, and the check is due at exactly that age. A newer version
    // seen but not ready makes it due after only ten minutes. A check time ahead of the clock
    // gives an age of -600, which must not turn into a huge unsigned number, and a negative clock
    // is never due, even with no check so far.
    const Due dues[] = {
        {"never checked", {0, ""}, now, false, true},
        {"ten minutes ago", {uint64_t(now - 600), ""}, now, false, false},
        {"twelve hours ago", {uint64_t(now - 43'200), ""}, now, false, true},
        {"just under", {uint64_t(now - 43'199), ""}, now, false, false},
        {"a newer version that never arrived", {uint64_t(now - 600), "1.4.0"}, now, false, true},
        {"the newer version is ready", {uint64_t(now - 600), "1.4.0"}, now, true, false},
        {"the version seen is the running one", {uint64_t(now - 600), "1.3.9"}, now, false, false},
        {"a check time ahead of the clock", {uint64_t(now + 600), ""}, now, false, false},
        {"a clock before 1970", {0, ""}, -5, false, false},
    };
    for (const Due& d : dues) EXPECT_EQ(update_check_due(d.marker, d.now, d.ready), d.due) << d.name;
}

}  // namespace
}  // namespace quorin::test
