// Dub voices against a fake download host and web-app host: the line key, the
// cache, the two sources, the service's reasons and the cache trimming.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/dub/dub_voice.h"
#include "core/base/base64.h"
#include "core/base/files.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using test::FakeHttpServer;
using test::FakeReply;
using std::chrono::hours;

// A voice as the service sends it: at least the 500 bytes that count.
std::string voice(char fill, size_t size = 600) { return std::string(size, fill); }

// The web-app host serves voices directly under /audio, while the download host has them under
// /velkor/audio.
std::string audio_path(const std::string& key) { return "/audio/" + key + ".m4a"; }
std::string download_path(const std::string& key) { return "/velkor/audio/" + key + ".m4a"; }

struct DubVoice : ::testing::Test {
    test::TempDir tmp;
    FakeHttpServer download;
    FakeHttpServer webapp;
    DubService service;

    void SetUp() override {
        service.download_host = download.url();
        // The base ends in a slash here, and the tests still expect paths such as /dub and
        // /audio/..., so joining must not double it.
        service.server_base = [url = webapp.url()] { return url + "/"; };
    }
    fs::path folder() const { return tmp.path(); }

    // The web-app host also receives GET requests for voices, so requests to make one are picked
    // out by method.
    std::vector<test::RecordedRequest> posts() const {
        std::vector<test::RecordedRequest> out;
        for (const auto& r : webapp.requests())
            if (r.method == "POST") out.push_back(r);
        return out;
    }
    std::vector<fs::path> cache_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception. Names are sorted because directory order is unspecified, and everything is
        // listed, so leftover partial files and subfolders show up too.
        for (const auto& e : fs::directory_iterator(dub_cache_folder(folder()), ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The form lower-cases, straightens quotes and dashes, turns each run of white space into one
// space and drops dots at the end only: "Wait. Go." keeps its first dot. The control characters
// U+001C and U+001F count as white space, and a line of dots alone becomes empty.
TEST(DubKey, LinesOfOneVoiceShareTheirKey) {
    struct Case {
        std::string line, form;
    } cases[] = {
        {"Vizor:  Let\u2019s go...", "vizor: let's go"},
        {"vizor: let's go", "vizor: let's go"},
        {"Go.", "go"},
        {"go", "go"},
        {"Wait. Go.", "wait. go"},
        {"a\u001Cb\u001Fc", "a b c"},
        {" \t\u2003A\u00A0\u2013\u2014 \u201Cx\u201D \u2018y\u2019\n", "a -- \"x\" 'y'"},
        {"\u00C0\u00C9 DIE STRA\u00DFE", "\u00E0\u00E9 die stra\u00DFe"},
        {"...", ""},
        {" . ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dub_line_form(c.line), c.form) << c.line;
    // This step alone replaces typographic marks and the no-break space one for one; the capital,
    // the double space and the final dot stay for dub_line_form to deal with.
    EXPECT_EQ(normalize_dub_text("A \u2014  b\u2019.\u00A0"), "A -  b'. ") << "only the marks change";
    // SHA-1 of "gta6|fa|vizor: let's go", as the service computes it.
    EXPECT_EQ(dub_key("Vizor:  Let\u2019s go..."), "9776ae9241011de1e426ccb5a521a576cbbac658");
    // The digests are written out rather than computed, so a change to the line form fails here.
    // Keys name both the cached files and the paths asked for, and a different digest would miss
    // them all.
    EXPECT_EQ(dub_key("00000 Cal: Oh yeah, yeah."), "d088a0791b35824966d0b36fa8db705badfbbd7e");
}

// A key becomes part of a file name and of a request path, so the characters matter as much as the
// length: "../../" plus 34 letters is exactly 40 long and must still be refused.
TEST(DubKey, OnlyFortyHexDigitsAreKeys) {
    const std::string k(40, 'a');
    struct Case {
        std::string key;
        bool ok;
    } cases[] = {
        {k, true},
        {std::string(20, 'A') + std::string(20, '9'), true},
        {k.substr(1), false},
        {k + "0", false},
        {k.substr(1) + "g", false},
        {"../../" + k.substr(6), false},
        {k.substr(1) + " ", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_dub_key(c.key), c.ok) << c.key;
    // The file name is lower-cased, so both spellings of a key share one cached voice.
    EXPECT_EQ(dub_cache_path("/d", std::string(40, 'F')), fs::path("/d/dub/" + std::string(40, 'f') + ".m4a"));
}

TEST_F(DubVoice, ACachedVoiceIsAnsweredWithoutARequest) {
    const std::string key = dub_key("Cal: Hi.");
    ASSERT_TRUE(make_private_dirs(dub_cache_folder(folder())));
    const fs::path path = dub_cache_path(folder(), key);
    ASSERT_TRUE(write_file_atomically(path, "tiny"));  // the cache is trusted whatever its size
    const auto old = fs::file_time_type::clock::now() - hours(24 * 30);
    fs::last_write_time(path, old);

    // "cal: hi" has the same form as "Cal: Hi.", hence the same key and file. The empty token does
    // not matter, because the cache is looked at first.
    OrderedJson a = dub_voice_line(service, folder(), "", "cal: hi", "");
    EXPECT_EQ(dump_compact(a), R"({"k":")" + key + R"(","url":"data:audio/mp4;base64,)" + base64_encode("tiny") + "\"}");
    EXPECT_EQ(download.request_count() + webapp.request_count(), 0u);
    // Trimming goes by the write time, so without this refresh a voice in steady use would be
    // removed as if it were old. The day of margin avoids comparing exact clock values.
    EXPECT_GT(fs::last_write_time(path), old + hours(24)) << "serving marks the voice as recently used";
}

TEST_F(DubVoice, SignedOutWithoutAVoiceAnywhereAsksNothingMore) {
    // A token of white space alone counts as signed out, just like an empty one. The voice is
    // still looked for, but no request to make it is sent.
    for (const char* token : {"", " \t\n"}) {
        download.clear_requests();
        webapp.clear_requests();
        const std::string key = dub_key("Cal: Hi.");
        EXPECT_EQ(dump_compact(dub_voice_line(service, folder(), token, "Cal: Hi.", "سلام")),
                  R"({"k":")" + key + R"(","why":"login"})");
        EXPECT_TRUE(posts().empty()) << "'" << token << "'";
        EXPECT_EQ(download.request_count(), 1u);
    }
    download.clear_requests();
    webapp.clear_requests();
    // A string that is not a key is refused before either host is contacted.
    EXPECT_FALSE(download_dub_audio(service, folder(), "not-a-key"));
    EXPECT_EQ(download.request_count() + webapp.request_count(), 0u);
}

TEST_F(DubVoice, AShortOrOddFirstAnswerFallsThroughToTheWebAppHost) {
    const std::string key = dub_key("Cal: Hi.");
    // Four answers that must not count as a voice: one byte too short, a 404 with a body of good
    // size, a success status other than 200, and a 200 whose body is cut off.
    const FakeReply firsts[] = {
        FakeReply::text(200, voice('s', kMinVoiceBytes - 1)),
        FakeReply::text(404, voice('n')),
        FakeReply::text(201, voice('c')),
        FakeReply::text(200, voice('t')).truncated(100),
    };
    for (const FakeReply& first : firsts) {
        // Otherwise the voice cached in the previous round would be served and neither host would
        // be asked.
        fs::remove_all(dub_cache_folder(folder()));
        download.clear_requests();
        webapp.clear_requests();
        download.enqueue("GET", download_path(key), first);
        // Exactly the minimum size is accepted, while the first case above fails with one byte
        // less.
        webapp.enqueue("GET", audio_path(key), FakeReply::text(200, voice('v', kMinVoiceBytes)));

        OrderedJson a = dub_voice_line(service, folder(), "", "Cal: Hi.", "");
        EXPECT_EQ(a.value("url", ""), "data:audio/mp4;base64," + base64_encode(voice('v', kMinVoiceBytes)))
            << first.status;
        ASSERT_EQ(download.request_count(), 1u);
        ASSERT_EQ(webapp.request_count(), 1u);
        EXPECT_EQ(download.requests()[0].query, "v=4");
        EXPECT_EQ(webapp.requests()[0].query, "v=4");
        EXPECT_EQ(cache_files(), (std::vector<fs::path>{key + ".m4a"})) << "no partial file is left";
    }
    // A download host that has the voice is the only one asked.
    fs::remove_all(dub_cache_folder(folder()));
    download.enqueue("GET", download_path(key), FakeReply::text(200, voice('d')));
    webapp.clear_requests();
    EXPECT_TRUE(download_dub_audio(service, folder(), key));
    EXPECT_EQ(webapp.request_count(), 0u);
    EXPECT_EQ(read_file(dub_cache_path(folder(), key)).value(), voice('d'));
}

TEST_F(DubVoice, TheServiceReasonsReachTheAnswer) {
    const std::string en = "Cal:  Oh yeah, yeah.";
    const std::string key = dub_key(en);
    // The statuses 403 and 429 decide the reason whatever the body says. Otherwise a string in
    // "why" is passed on, even an empty one or one sent with a 500, and "no" stands in when it is
    // absent, not a string or the body is not JSON. The string "true" is not taken as success.
    struct Case {
        FakeReply reply;
        std::string why;
    } cases[] = {
        {FakeReply::json(403, R"({"ok":true})"), "key"},
        {FakeReply::json(429, R"({"ok":true})"), "day"},
        {FakeReply::json(200, R"({"ok":false})"), "no"},
        {FakeReply::json(200, R"({"ok":false,"why":"no-speaker"})"), "no-speaker"},
        {FakeReply::json(200, R"({"ok":false,"why":""})"), ""},
        {FakeReply::json(200, R"({"ok":"true","why":7})"), "no"},
        {FakeReply::json(500, R"({"why":"busy"})"), "busy"},
        {FakeReply::text(200, "<html>"), "no"},
        {FakeReply::json(200, R"({"ok":true})"), "fetch"},  // made, yet neither source has it
        {FakeReply::json(200, R"({"ok":true})").truncated(3), "net"},
    };
    for (const Case& c : cases) {
        webapp.clear_requests();
        webapp.enqueue("POST", "/dub", c.reply);
        // The key comes from the normalized line, but the request body must carry the original
        // text with its double space. Only the token is trimmed.
        EXPECT_EQ(dump_compact(dub_voice_line(service, folder(), "  vka_1 ", en, "اوه آره")),
                  R"({"k":")" + key + R"(","why":)" + Json(c.why).dump() + "}")
            << c.reply.status << " " << c.reply.body;
        ASSERT_EQ(posts().size(), 1u);
        EXPECT_EQ(Json::parse(posts()[0].body), (Json{{"key", "vka_1"}, {"en", en}, {"tr", "اوه آره"}}))
            << "the token trimmed, the lines as they came";
    }
    // None of the failed rounds may leave a file, since the cache would serve it later without
    // asking again.
    EXPECT_FALSE(fs::exists(dub_cache_path(folder(), key)));
}

TEST_F(DubVoice, AVoiceTheServiceMakesIsFetchedAndServed) {
    const std::string en = "Cal: Oh yeah, yeah.";
    const std::string key = dub_key(en);
    // Links the two handlers: the voice exists only once the POST has arrived, so the first search
    // must fail and the second succeed. It is atomic because the handlers may run on other threads
    // than the test.
    std::atomic<bool> made{false};
    webapp.on("GET", audio_path(key), [&](const test::RecordedRequest&) {
        return made ? FakeReply::text(200, voice('m')) : FakeReply::text(404, "");
    });
    webapp.on("POST", "/dub", [&](const test::RecordedRequest&) {
        made = true;
        return FakeReply::json(200, R"({"ok":true})");
    });
    OrderedJson a = dub_voice_line(service, folder(), "vka_1", en, "");
    EXPECT_EQ(a.value("url", ""), "data:audio/mp4;base64," + base64_encode(voice('m')));
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(download.request_count(), 2u) << "the download host is asked before and after the making";
    webapp.clear_requests();
    // The same line again, with nothing changed on the hosts, so a voice without a new request can
    // only come from the file just saved.
    EXPECT_TRUE(dub_voice_line(service, folder(), "vka_1", en, "").contains("url"));
    EXPECT_EQ(webapp.request_count(), 0u) << "the second time it comes from the cache";
}

TEST_F(DubVoice, NextKeysSendEncodedValuesAndKeepOnlyKeys) {
    const std::string k(40, 'a');
    const std::string upper(40, 'B');
    // Only the two strings of 40 hex digits may survive: the path, the number, the 39-character
    // string and the null are dropped one by one without spoiling the rest. The upper-case key
    // keeps its case.
    webapp.on("GET", "/next", FakeReply::json(200, Json{{"next", {k, "../../x", upper, 5, k.substr(1), nullptr}}}.dump()));
    EXPECT_EQ(next_dub_keys(service, " vka_a&b=c d+\u00E9\n", k), (std::vector<std::string>{k, upper}));
    ASSERT_EQ(webapp.request_count(), 1u);
    // The token is trimmed before encoding, so its outer space and newline are gone while the
    // inner space becomes %20. The accented letter is encoded as its two UTF-8 bytes, and a + must
    // become %2B or it could be read as a space.
    EXPECT_EQ(webapp.requests()[0].query, "n=150&k=" + k + "&key=vka_a%26b%3Dc%20d%2B%C3%A9");

    // Queued replies are used up one per call, ahead of the standing handler, so the three calls
    // below meet these three in turn. Each must give an empty list rather than an exception.
    for (const FakeReply& odd : {FakeReply::json(200, R"({"next":"x"})"), FakeReply::text(404, "gone"),
                                 FakeReply::json(200, "[1]")})
        webapp.enqueue("GET", "/next", odd);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(next_dub_keys(service, "vka_1", k).empty());
    service.server_base = [] { return test::refusing_url(); };
    EXPECT_TRUE(next_dub_keys(service, "vka_1", k).empty());
}

constexpr uint64_t kMiB = 1 << 20;

TEST(DubCacheTrim, OldestGoUntilTheLowMark) {
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;  // by age: index 0 is the oldest
        std::vector<size_t> refused;  // ages whose removal fails
        std::vector<size_t> removed;
        uint64_t left;
    };
    // Trimming starts only above 60 MiB and then goes on until at most 54 MiB are left. With one
    // byte over, six removals leave 54 MiB and one byte, so a seventh file has to go.
    std::vector<uint64_t> mib61(61, kMiB);
    std::vector<uint64_t> exact(60, kMiB);
    std::vector<uint64_t> one_over = exact;
    one_over.push_back(1);
    const Case cases[] = {
        {"61 MiB", mib61, {}, {0, 1, 2, 3, 4, 5, 6}, 54 * kMiB},
        {"exactly the high mark", exact, {}, {}, kDubCacheHigh},
        {"one byte over", one_over, {}, {0, 1, 2, 3, 4, 5, 6}, 53 * kMiB + 1},
        {"a file that stays", mib61, {1}, {0, 2, 3, 4, 5, 6, 7}, 54 * kMiB},
        {"one big old file", {70 * kMiB, kMiB, kMiB}, {}, {0}, 2 * kMiB},
        {"nothing can go", {40 * kMiB, 30 * kMiB}, {0, 1}, {}, 70 * kMiB},
    };
    for (const Case& c : cases) {
        std::vector<DubCacheEntry> entries;
        const auto t0 = fs::file_time_type::clock::now();
        // Listed newest first, so the order has to come from the times.
        for (size_t age = c.sizes.size(); age-- > 0;)
            entries.push_back({t0 + std::chrono::seconds(age), c.sizes[age], std::to_string(age)});
        std::vector<size_t> removed;
        const uint64_t left = trim_dub_entries(entries, [&](const fs::path& p) {
            const size_t age = std::stoul(p.string());
            // A refused removal still counts as used space, so the next older files must make up
            // for it: with age 1 staying, age 7 goes as well.
            if (std::find(c.refused.begin(), c.refused.end(), age) != c.refused.end()) return false;
            removed.push_back(age);
            return true;
        });
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST(DubCacheTrim, EqualTimesKeepTheListingOrder) {
    const auto t = fs::file_time_type::clock::now();
    std::vector<DubCacheEntry> entries;
    for (const char* name : {"c", "a", "b"}) entries.push_back({t, 30 * kMiB, name});
    std::vector<std::string> removed;
    // 90 MiB fall to 60 and then to 30. Reaching the high mark again is not enough to stop, so the
    // second file goes too, and ties are settled by the order of the list.
    trim_dub_entries(entries, [&](const fs::path& p) {
        removed.push_back(p.string());
        return true;
    });
    EXPECT_EQ(removed, (std::vector<std::string>{"c", "a"}));
}

TEST_F(DubVoice, TheScanTrimsTheFolderLeastRecentlyUsedFirst) {
    const fs::path dir = dub_cache_folder(folder());
    ASSERT_TRUE(make_private_dirs(dir / "kept-folder"));
    const auto t0 = fs::file_time_type::clock::now() - hours(100);
    // Sparse files: their listed size counts, not the disk they take.
    auto put = [&](const std::string& name, int age_hours) {
        ASSERT_TRUE(write_file_atomically(dir / name, ""));
        fs::resize_file(dir / name, kMiB);
        fs::last_write_time(dir / name, t0 + hours(age_hours));
    };
    // The partial file is the oldest and counts like any other entry. It brings the total to 61
    // MiB; without it the 60 voices would sit exactly at the high mark and nothing would be
    // removed.
    put("left-behind.part", 0);
    for (int i = 1; i <= 60; ++i) put("v" + std::to_string(100 + i) + ".m4a", i);
    dub_cache_scan(folder());

    // Seven files go, the partial one and v101 to v106, which leaves 54 voices. The subfolder is
    // neither removed nor counted below.
    std::vector<fs::path> expected = {"kept-folder"};
    for (int i = 7; i <= 60; ++i) expected.push_back("v" + std::to_string(100 + i) + ".m4a");
    EXPECT_EQ(cache_files(), expected);

    const DubCacheCount n = count_dub_cache(folder());
    EXPECT_EQ(n.files, 54u);
    EXPECT_EQ(n.bytes, 54 * kMiB);
    dub_cache_scan(tmp.path() / "nowhere");  // no folder: nothing happens
}

}  // namespace
}  // namespace quorin
