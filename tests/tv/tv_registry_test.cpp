/*
 * Tests the registry of paired TVs: its JSON file, token checks, online state and the offers TVs
 * send, and also the state tag and the page chosen for old browsers. Loading a file gives the
 * registry its path, and later pairings and removals are then saved there. An offer is held for a
 * while and compared with a waiting PC confirmation; matching codes turn it into a paired TV.
 * Times come from a fake clock where a limit is tested.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/tv/tv_registry_ops.h"
#include "core/tv/tv_routes.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

std::string token_of(char c) { return std::string(64, c); }

class TvFile : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path file() const { return tmp.path() / "tvs.json"; }
    void write(const std::string& text) { ASSERT_TRUE(write_file_atomically(file(), text)); }
    // The marker keeps a missing file apart from an empty one.
    std::string read() const { return read_file(file()).value_or("<none>"); }
};

TEST_F(TvFile, PairedListIsWrittenInItsExactLayout) {
    // Loading takes both forms, objects and plain arrays, but saving writes objects with the
    // members in a fixed order. The unknown x is dropped, off is written only when true, and
    // non-ASCII names stay unescaped.
    write(R"([{"id":"a","name":"Living \"room\"","token":")" + token_of('a') + R"(","off":true,"x":1},)"
          R"(["b","Bedroom",")" + token_of('b') + R"("]])");
    TvRegistry reg;
    load_paired_tvs(reg, file());
    add_paired_tv(reg, {"c", "تلویزیون", token_of('c'), false});
    EXPECT_EQ(read(), "[\n  {\n    \"id\": \"a\",\n    \"name\": \"Living \\\"room\\\"\",\n    \"token\": \"" +
                          token_of('a') + "\",\n    \"off\": true\n  },\n  {\n    \"id\": \"b\",\n    \"name\": "
                          "\"Bedroom\",\n    \"token\": \"" + token_of('b') + "\"\n  },\n  {\n    \"id\": \"c\",\n"
                          "    \"name\": \"تلویزیون\",\n    \"token\": \"" + token_of('c') + "\"\n  }\n]");
    // Removing the last TV leaves an empty list in the file, not a missing file.
    ASSERT_TRUE(remove_paired_tv(reg, "a"));
    ASSERT_TRUE(remove_paired_tv(reg, "b"));
    ASSERT_TRUE(remove_paired_tv(reg, "c"));
    EXPECT_EQ(read(), "[]");
}

TEST_F(TvFile, LoadingKeepsOnlyWholeValidFiles) {
    struct Case {
        const char* why;
        std::string text;
        std::vector<std::string> ids;
    };
    const std::string t = token_of('t');
    // One malformed record rejects the whole list, even when the record before it is good. An
    // empty token drops just that record, and duplicate ids are both kept.
    const std::vector<Case> cases = {
        {"array form with off", R"([["x","X",")" + t + R"(",true]])", {"x"}},
        {"empty token dropped", R"([{"id":"x","name":"X","token":""},{"id":"y","name":"Y","token":")" + t + R"("}])", {"y"}},
        {"duplicate ids stay", R"([{"id":"x","name":"1","token":")" + t + R"("},{"id":"x","name":"2","token":")" + t + R"("}])",
         {"x", "x"}},
        {"second lacks name", R"([{"id":"x","name":"X","token":")" + t + R"("},{"id":"y","token":")" + t + R"("}])", {}},
        {"trailing text", R"([]x)", {}},
        {"object, not list", R"({"id":"x"})", {}},
        {"off not a flag", R"([["x","X",")" + t + R"(","yes"]])", {}},
        {"two values", R"([["x","X"]])", {}},
    };
    for (const Case& c : cases) {
        write(c.text);
        TvRegistry reg;
        load_paired_tvs(reg, file());
        std::vector<std::string> ids;
        for (const PairedTv& tv : reg.tvs.copy()) ids.push_back(tv.id);
        EXPECT_EQ(ids, c.ids) << c.why;
    }
}

TEST_F(TvFile, AnUnreadableFileIsMovedAsideBeforeAnySave) {
    const std::string broken = R"([{"id":"x","name":"X","token":")" + token_of('x') + R"("},{"id":"y"}])";
    write(broken);
    TvRegistry reg;
    load_paired_tvs(reg, file());
    EXPECT_TRUE(reg.tvs.copy().empty());
    EXPECT_EQ(read_file(tmp.path() / "tvs.json.unreadable").value_or(""), broken) << "kept for the user";
    // The new save holds just this TV; without the move it would have overwritten the user's
    // earlier list.
    add_paired_tv(reg, {"n", "New", token_of('n'), false});
    EXPECT_EQ(parse_paired_tvs(read()).value(), (std::vector<PairedTv>{{"n", "New", token_of('n'), false}}));

    write("not json");  // a second broken file does not overwrite the first one kept aside
    TvRegistry again;
    load_paired_tvs(again, file());
    EXPECT_EQ(read_file(tmp.path() / "tvs.json.unreadable").value_or(""), broken);
    EXPECT_EQ(read_file(tmp.path() / "tvs.json.unreadable.1").value_or(""), "not json");
}

TEST_F(TvFile, MissingFileIsCreatedByTheFirstPairingAndUnknownIdsWriteNothing) {
    TvRegistry reg;
    load_paired_tvs(reg, file());
    // Unknown ids and tokens return false and must not create the file either.
    EXPECT_FALSE(remove_paired_tv(reg, "nobody"));
    EXPECT_FALSE(forget_tv_by_token(reg, token_of('q')));
    EXPECT_FALSE(fs::exists(file()));
    add_paired_tv(reg, {"a", "A", token_of('a'), false});
    EXPECT_TRUE(fs::exists(file()));

    TvRegistry unloaded;  // no path yet: nothing is saved
    add_paired_tv(unloaded, {"a", "A", token_of('a'), false});
    EXPECT_EQ(unloaded.tvs.copy().size(), 1u);
}

TEST(TvRegistry, PairingAgainReplacesTheRecordAndItsToken) {
    TvRegistry reg;
    add_paired_tv(reg, {"a", "A", token_of('1'), false});
    add_paired_tv(reg, {"b", "B", token_of('2'), false});
    add_paired_tv(reg, {"a", "A2", token_of('3'), false});
    const auto tvs = reg.tvs.copy();
    ASSERT_EQ(tvs.size(), 2u);
    // Pairing again moves the TV to the end, so the order is now b, a.
    EXPECT_EQ(tvs[1], (PairedTv{"a", "A2", token_of('3'), false}));
    EXPECT_FALSE(tv_token_known(reg, token_of('1')));
    EXPECT_TRUE(tv_token_known(reg, token_of('3')));
}

TEST(TvRegistry, TokensMatchOnlyWhole) {
    TvRegistry reg;
    // Put into the list directly to have a record with an empty token, which an empty query must
    // still not match.
    reg.tvs.with([](std::vector<PairedTv>& t) { t.push_back({"odd", "Odd", "", false}); });
    add_paired_tv(reg, {"a", "A", token_of('a'), true});
    EXPECT_FALSE(tv_token_known(reg, ""));
    // Tried in turn: 63 characters, 65 characters, and 64 with a different last one.
    EXPECT_FALSE(tv_token_known(reg, token_of('a').substr(1)));
    EXPECT_FALSE(tv_token_known(reg, token_of('a') + "a"));
    EXPECT_FALSE(tv_token_known(reg, token_of('a').substr(1) + "b"));
    EXPECT_TRUE(tv_token_known(reg, token_of('a')));
    // A known TV that is off is refused, but an unknown token like z is allowed: being known is
    // not what this check asks for.
    EXPECT_FALSE(tv_overlays_allowed(reg, token_of('a')));
    EXPECT_TRUE(tv_overlays_allowed(reg, token_of('z')));
    EXPECT_TRUE(forget_tv_by_token(reg, token_of('a')));
    EXPECT_FALSE(tv_token_known(reg, token_of('a')));
}

TEST(TvRegistry, OnlineMeansSeenWithinSixSeconds) {
    FakeClock clock;
    TvRegistry reg;
    add_paired_tv(reg, {"a", "A", token_of('a'), false});
    add_paired_tv(reg, {"b", "B", token_of('b'), true});
    auto online = [&] {
        std::vector<bool> out;
        for (const PairedTvRow& r : list_paired_tvs(reg, clock)) out.push_back(r.online);
        return out;
    };
    EXPECT_EQ(online(), (std::vector<bool>{false, false})) << "never asked since the start";
    mark_tv_seen(reg, token_of('a'), clock);
    mark_tv_seen(reg, token_of('x'), clock);
    // The limit is exclusive: 5.9 s after it was last seen a TV is online, at exactly 6 s it
    // isn't. Marking the unknown token x changes no row.
    clock.advance(5900ms);
    EXPECT_EQ(online(), (std::vector<bool>{true, false}));
    clock.advance(100ms);
    EXPECT_EQ(online(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(list_paired_tvs(reg, clock)[1].on);

    mark_tv_seen(reg, token_of('a'), clock);
    ASSERT_TRUE(remove_paired_tv(reg, "a"));
    // Comes back behind b, as row 1, with a token that was never seen; last-seen times go by id,
    // so it still counts as online.
    add_paired_tv(reg, {"a", "A", token_of('c'), false});
    EXPECT_TRUE(list_paired_tvs(reg, clock)[1].online) << "the id's last-seen entry stayed";
}

// ---- offers ----

std::string offer(const std::string& id, const std::string& code, const std::optional<std::string>& name = {}) {
    Json o = {{"id", id}, {"code", code}};
    if (name) o["name"] = *name;
    return o.dump();
}

TEST(TvOffers, BadOffersAreRefused) {
    TvRegistry reg;
    // An id of 65 characters is too long, and hyphens are fine while underscores and dots aren't.
    // The code must be a text of six ASCII digits, so the number 123456 fails. The name may be
    // missing, but not be a number.
    const std::vector<std::string> bodies = {
        "", "not json", "[]", offer(std::string(65, 'a'), "123456"), offer("", "123456"), offer("tv_1", "123456"),
        offer("tv.1", "123456"), offer("tv-1", "12345"), offer("tv-1", "1234567"), offer("tv-1", "12345a"),
        offer("tv-1", "١٢٣٤٥٦"), R"({"id":"tv-1","code":123456})", R"({"id":"tv-1","code":"123456","name":5})",
        R"({"code":"123456"})",
    };
    for (const std::string& b : bodies) {
        const OfferAnswer a = accept_tv_offer(reg, b);
        EXPECT_EQ(a.status, 400) << b;
        EXPECT_EQ(a.body, "{}") << b;
    }
    EXPECT_TRUE(pending_tv_offers(reg).empty());
    // The longest id passes: 404 says the offer is valid but no PC waits for it.
    EXPECT_EQ(accept_tv_offer(reg, offer(std::string(64, 'a'), "123456")).status, 404);
}

TEST(TvOffers, OffersStayThirtySecondsWithCleanedNames) {
    FakeClock clock;
    TvRegistry reg;
    EXPECT_EQ(accept_tv_offer(reg, offer("tv-1", "123456"), clock).status, 404);
    // Control characters are removed but what follows stays, so an escape sequence leaves [2J. The
    // limit of 60 counts characters, not bytes: two Arabic letters and 59 x make 61 characters,
    // and one x goes.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"   ", "TV"}, {std::string(61, 'n'), std::string(60, 'n')}, {"  Living room \t", "Living room"},
        {"Bed\x01room\x1b[2J", "Bedroom[2J"}, {std::string(61, 'x').replace(0, 2, "تل"), "تل" + std::string(58, 'x')},
    };
    for (const auto& [sent, kept] : names) {
        accept_tv_offer(reg, offer("tv-2", "123456", sent), clock);
        EXPECT_EQ(pending_tv_offers(reg, clock).back().second, kept) << sent;
    }
    clock.advance(10s);
    // Offering again renews the time and moves tv-1 to the end. At 30 s tv-2 is gone, but tv-1 is
    // only 20 s old.
    accept_tv_offer(reg, offer("tv-1", "654321", "Again"), clock);
    using Offers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(pending_tv_offers(reg, clock), (Offers{{"tv-2", "تل" + std::string(58, 'x')}, {"tv-1", "Again"}}));
    clock.advance(20s);
    EXPECT_EQ(pending_tv_offers(reg, clock), (Offers{{"tv-1", "Again"}})) << "tv-2 is 30 s old";
}

TEST(TvOffers, WrongCodesAreCountedToTooManyAndAMatchPairs) {
    TvRegistry reg;
    // Leaves exactly one confirmation, still waiting because its outcome is empty. A fresh one is
    // needed before each offer, since a settled one gets 404.
    auto confirm = [&](const std::string& code) {
        reg.confirms.with([&](std::vector<PairConfirmation>& c) {
            c.clear();
            c.push_back({"tv-1", code, token_of('k'), "Desk", {}});
        });
    };
    std::vector<int> statuses;
    // The fifth wrong code gives 429 and restarts the count, so the sixth gives 403 again.
    for (int i = 0; i < 6; ++i) {
        confirm("111111");
        statuses.push_back(accept_tv_offer(reg, offer("tv-1", "222222")).status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{403, 403, 403, 403, 429, 403}));
    EXPECT_EQ(reg.confirms.copy()[0].outcome.kind, PairOutcome::Kind::wrong_code);
    EXPECT_EQ(accept_tv_offer(reg, offer("tv-1", "222222")).status, 404) << "a settled confirmation waits no more";

    // The same id is already paired with another token; the match must replace that record, not
    // add a second.
    add_paired_tv(reg, {"tv-1", "Old", token_of('o'), false});
    confirm("111111");
    const OfferAnswer ok = accept_tv_offer(reg, offer("tv-1", "111111", " Kitchen "));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"pc_name":"Desk","token":")" + token_of('k') + R"("})");
    EXPECT_EQ(reg.tvs.copy(), (std::vector<PairedTv>{{"tv-1", "Kitchen", token_of('k'), false}}));
    EXPECT_FALSE(tv_token_known(reg, token_of('o')));
    EXPECT_TRUE(pending_tv_offers(reg).empty());
    const PairOutcome out = reg.confirms.copy()[0].outcome;
    EXPECT_EQ(out.kind, PairOutcome::Kind::paired);
    EXPECT_EQ(out.tv_name, "Kitchen");
    EXPECT_TRUE(reg.wrong_codes.copy().empty());
}

// ---- the state tag ----

// SipHash written from its paper: state words v0..v3, c compression and d
// finalisation rounds, little-endian 8-byte words, the length in the last byte.
struct SipReference {
    std::array<uint64_t, 4> v{};
    // n must be 1 to 63, as a shift by 64 is undefined.
    static uint64_t rot(uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }
    // The order of the lines matters, since later ones use words that earlier ones changed; the
    // two statements in a pair touch different words.
    void round() {
        v[0] += v[1]; v[2] += v[3];
        v[1] = rot(v[1], 13) ^ v[0]; v[3] = rot(v[3], 16) ^ v[2];
        v[0] = rot(v[0], 32);
        v[2] += v[1]; v[0] += v[3];
        v[1] = rot(v[1], 17) ^ v[2]; v[3] = rot(v[3], 21) ^ v[0];
        v[2] = rot(v[2], 32);
    }
    static uint64_t hash(int c, int d, uint64_t k0, uint64_t k1, const std::vector<uint8_t>& m) {
        SipReference s;
        s.v = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
        // Zeros fill up to seven bytes past a multiple of eight, then the length's low byte
        // completes the word. 15 bytes need no zeros and become 16; an empty input becomes eight
        // zero bytes.
        std::vector<uint8_t> padded = m;
        while (padded.size() % 8 != 7) padded.push_back(0);
        padded.push_back(uint8_t(m.size()));
        for (size_t i = 0; i < padded.size(); i += 8) {
            uint64_t w = 0;
            for (size_t b = 0; b < 8; ++b) w |= uint64_t(padded[i + b]) << (8 * b);
            s.v[3] ^= w;
            for (int r = 0; r < c; ++r) s.round();
            s.v[0] ^= w;
        }
        s.v[2] ^= 0xff;
        for (int r = 0; r < d; ++r) s.round();
        return s.v[0] ^ s.v[1] ^ s.v[2] ^ s.v[3];
    }
};

TEST(TvStateTag, MatchesAnIndependentSipHash13) {
    std::vector<uint8_t> fifteen;
    for (uint8_t i = 0; i < 15; ++i) fifteen.push_back(i);
    // The reference is proved with 2 and 4 rounds first, on a known result, because a slip in it
    // would make the comparison below meaningless.
    ASSERT_EQ(SipReference::hash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, fifteen), 0xa129ca6149be45e5ULL)
        << "the reference itself reproduces the paper's SipHash-2-4 vector";
    std::string text;
    // Lengths 0 to 39 plus the closing 0xff byte give 1 to 40 hashed bytes, so each remainder
    // modulo 8 occurs, with one to six words.
    for (size_t n = 0; n < 40; ++n) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0xff);
        char want[17];
        std::snprintf(want, sizeof want, "%016llx", (unsigned long long)SipReference::hash(1, 3, 0, 0, bytes));
        EXPECT_EQ(tv_state_tag(text), want) << n << " bytes";
        text += char('a' + n % 26);
    }
    EXPECT_EQ(tv_state_tag(R"({"overlays":false})").size(), 16u);
    EXPECT_NE(tv_state_tag(R"({"overlays":false})"), tv_state_tag(R"({"overlays":true})"));
}

TEST(TvStateTag, NoChangeAnswerIsNinetyBytes) {
    EXPECT_EQ(kTvNoChangeReply.size(), 90u);
}

TEST(TvPage, OldBrowsersGetTheLegacyPage) {
    // Chrome 83 gets the legacy page and 84 doesn't. In the Tizen rows a missing or unreadable
    // Chrome version counts as old, but Chrome/x without Tizen doesn't. Chrome/+83 is read as 83,
    // and a number too long for 32 bits doesn't count as old.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Mozilla/5.0 (X11) AppleWebKit/537.36 Chrome/83.0.4103 Safari/537.36", true},
        {"Mozilla/5.0 Chrome/84.0 Safari", false},
        {"Mozilla/5.0 Chrome/120.0.1 Safari", false},
        {"Mozilla/5.0 (SMART-TV; Linux; Tizen 5.0) AppleWebKit/537.36 (KHTML, like Gecko) 76.0.3809 TV", true},
        {"Mozilla/5.0 (SMART-TV; Tizen 4.0) AppleWebKit/538.1 (KHTML, like Gecko) Version/4.0 TV", true},
        {"Mozilla/5.0 (SMART-TV; Tizen 6.0) AppleWebKit (KHTML, like Gecko) Chrome/85.0 TV", false},
        {"Mozilla/5.0 (Tizen 2.4) Chrome/x TV", true},
        {"Mozilla/5.0 (X11) Firefox/120", false},
        {"Mozilla/5.0 Chrome/x", false},
        {"Chrome/+83", true},
        {"Chrome/99999999999.0", false},
        {"", false},
    };
    for (const auto& [ua, legacy] : cases) EXPECT_EQ(wants_legacy_tv_page(ua), legacy) << ua;
}

}  // namespace
}  // namespace quorin
