/*
 * Seals strings with seal_secret and opens them again with open_secret, which gives an empty
 * optional for input it refuses. The first tests use the overloads that take no key and so share
 * one key for the whole process. They look at the sealed form, at damaged or foreign input and at
 * the text inside. The SealKey tests derive keys from material themselves and check that the
 * process key stays as it is once used. The last test seals and opens from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/base/base64.h"
#include "core/secure/sealed.h"

namespace quorin {
namespace {

// Sealing and opening must be given the same associated data, so the tests share this value;
// RefusedInputs shows that another value or an empty one does not open.
const std::string kAd = "memory/ar";

TEST(SealedStorage, FreshNonceEverySeal) {
    std::string a = seal_secret(kAd, "{\"en\":\"hi\"}");
    std::string b = seal_secret(kAd, "{\"en\":\"hi\"}");
    EXPECT_NE(a, b);
    // The whole texts could differ for other reasons, so the first 12 decoded bytes, where the
    // nonce lies, are compared on their own.
    EXPECT_NE(base64_decode(a)->substr(0, 12), base64_decode(b)->substr(0, 12));
    EXPECT_EQ(open_secret(kAd, a), "{\"en\":\"hi\"}");
    EXPECT_EQ(open_secret(kAd, b), "{\"en\":\"hi\"}");
}

TEST(SealedStorage, LengthAndForm) {
    for (size_t n : {0u, 1u, 2u, 3u, 50u, 1000u}) {
        std::string sealed = seal_secret(kAd, std::string(n, 'x'));
        // Sealing adds 28 bytes and base64 writes 4 characters for each started group of 3. For n
        // = 2 that is 4 * (32 / 3) = 40, for n = 3 it is 4 * (33 / 3) = 44.
        EXPECT_EQ(sealed.size(), 4 * ((n + 28 + 2) / 3)) << n;
        EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(open_secret(kAd, sealed), std::string(n, 'x'));
    }
    EXPECT_EQ(seal_secret(kAd, "").size(), 40u);
}

TEST(SealedStorage, SurroundingWhiteSpaceIsIgnored) {
    std::string sealed = seal_secret(kAd, "شب بخیر");
    // The last text has a no-break space and an em space around it, so trimming has to know
    // Unicode spaces and not just ASCII ones.
    for (std::string text : {sealed + "\n", sealed + "\r\n", "  " + sealed + " \t", "\u00a0" + sealed + "\u2003"})
        EXPECT_EQ(open_secret(kAd, text), "شب بخیر");
}

TEST(SealedStorage, EveryChangedCharacterFailsToOpen) {
    const std::string sealed = seal_secret(kAd, "abcd");  // 32 bytes: the last group carries padding
    for (size_t i = 0; i < sealed.size(); ++i) {
        if (sealed[i] == '=') continue;
        std::string changed = sealed;
        // The new character is still a base64 digit, so the refusal cannot come from an illegal
        // character. Just before the padding, going from 'A' to 'B' alters only unused bits, and
        // that must be refused too.
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        EXPECT_EQ(open_secret(kAd, changed), std::nullopt) << "position " << i;
    }
}

TEST(SealedStorage, RefusedInputs) {
    // 5 + 28 = 33 bytes make 44 characters without padding. The first 36 decode to 27 bytes, one
    // fewer than the 28 that even an empty text needs, and dropping one character leaves an
    // incomplete group.
    const std::string sealed = seal_secret(kAd, "hello");
    struct Case {
        const char* what;
        std::string ad;
        std::string text;
    } cases[] = {
        {"other associated data", "memory/fa", sealed},
        {"no associated data", "", sealed},
        {"cut to 27 bytes", kAd, sealed.substr(0, 36)},
        {"cut mid-group", kAd, sealed.substr(0, sealed.size() - 1)},
        {"empty", kAd, ""},
        {"not base64", kAd, "not base64 at all!"},
        {"line break inside", kAd, sealed.substr(0, 8) + "\n" + sealed.substr(8)},
        {"plain JSON", kAd, "{\"en\":\"a\",\"ar\":\"b\",\"source\":\"c\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_secret(c.ad, c.text), std::nullopt) << c.what;
}

TEST(SealedStorage, PlainTextMustBeUtf8) {
    EXPECT_EQ(open_secret(kAd, seal_secret(kAd, "ok \xff\xfe")), std::nullopt);
    EXPECT_EQ(open_secret(kAd, seal_secret(kAd, "\xe2\x9f")), std::nullopt);  // cut sequence
    // The same two bytes as in the cut case, now with their third: together they are one valid
    // character.
    EXPECT_EQ(open_secret(kAd, seal_secret(kAd, "\xe2\x9f\xa6")), "\u27e6");
}

TEST(SealKey, MaterialIsChecked) {
    const SealKeyMaterial good = default_seal_key_material();
    // The unchanged material must work first, or the refusals below would prove nothing.
    ASSERT_TRUE(derive_seal_key(good).ok());
    // Each case spoils one property. In the last, a two-byte character replaces two ASCII ones, so
    // the label keeps its length in bytes and only its content is wrong.
    struct Case {
        const char* what;
        SealKeyMaterial material;
    } cases[] = {
        {"short constant", {good.constant_hex.substr(2), good.label}},
        {"odd digits", {good.constant_hex.substr(1), good.label}},
        {"not hex", {std::string(64, 'g'), good.label}},
        {"short label", {good.constant_hex, good.label.substr(1)}},
        {"long label", {good.constant_hex, good.label + "x"}},
        {"non-ASCII label", {good.constant_hex, "\u00e9" + good.label.substr(2)}},
    };
    for (const Case& c : cases) EXPECT_FALSE(derive_seal_key(c.material).ok()) << c.what;
}

TEST(SealKey, OtherMaterialCannotOpen) {
    SealKeyMaterial other = default_seal_key_material();
    // One changed hex digit keeps the material well formed, so deriving succeeds and gives a
    // different key.
    other.constant_hex[0] = other.constant_hex[0] == '0' ? '1' : '0';
    const SealKey mine = derive_seal_key(default_seal_key_material()).value();
    const SealKey theirs = derive_seal_key(other).value();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(open_secret(mine, kAd, seal_secret(kAd, "x")), "x");  // the process key is the default
    EXPECT_EQ(open_secret(theirs, kAd, seal_secret(kAd, "x")), std::nullopt);
    EXPECT_EQ(open_secret(kAd, seal_secret(theirs, kAd, "x")), std::nullopt);
}

TEST(SealKey, MaterialIsFixedOnceTheKeyIsInUse) {
    (void)seal_secret(kAd, "use");
    // Setting the same material again is accepted after the key has been used; only a change is
    // refused. The call above puts the key in use even when this test runs alone.
    EXPECT_TRUE(set_seal_key_material(default_seal_key_material()).ok());
    SealKeyMaterial other = default_seal_key_material();
    // The label keeps its length, so this refusal is about the key being in use and not about the
    // label's form.
    other.label[0] = other.label[0] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(set_seal_key_material(other).ok());
    EXPECT_FALSE(set_seal_key_material({"zz", "short"}).ok());
    EXPECT_EQ(open_secret(kAd, seal_secret(kAd, "still")), "still");
}

TEST(SealedStorage, ManyThreads) {
    std::vector<std::thread> threads;
    // The threads only count, and the one check follows after the joins: 8 threads times 200
    // rounds make 1600.
    std::atomic<int> opened{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string plain = std::to_string(t) + ":" + std::to_string(i);
                if (open_secret(kAd, seal_secret(kAd, plain)) == plain) ++opened;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(opened.load(), 1600);
}

}  // namespace
}  // namespace quorin
