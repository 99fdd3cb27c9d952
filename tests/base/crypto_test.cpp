/*
 * Checks the hash, signature, encryption and random helpers against published vectors and against
 * damaged input. Binary values are written as hex, turned into raw byte strings by unhex, and
 * results are compared either as hex or as a plain yes or no. The negative cases change one input
 * at a time from a call that has just succeeded, so a rejection can be traced to that change.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/base/crypto.h"

namespace quorin {
namespace {

// Reads two digits at a time, so "d75a" becomes the bytes 0xd7 and 0x5a. An odd last digit is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
std::string unhex(std::string_view h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

TEST(Hashes, KnownVectors) {
    EXPECT_EQ(to_hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(to_hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Feeding "a" and then "bc" must give the digest of "abc": the split between updates must not
    // matter.
    Sha256 inc;
    inc.update("a");
    inc.update("bc");
    EXPECT_EQ(to_hex(inc.finish()), sha256_hex("abc"));
    // RFC 4231 test case 2.
    EXPECT_EQ(to_hex(reinterpret_cast<const uint8_t*>(hmac_sha256("Jefe", "what do ya want for nothing?").data()), 32),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Ed25519, Rfc8032Vectors) {
    // RFC 8032 section 7.1, tests 1 and 2.
    std::string pk1 = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    std::string sig1 = unhex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(ed25519_verify(pk1, "", sig1));
    std::string pk2 = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    std::string sig2 = unhex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(ed25519_verify(pk2, "\x72", sig2));
    EXPECT_FALSE(ed25519_verify(pk2, "\x73", sig2));
    std::string bad = sig2;
    // Flips a single bit of the signature and leaves its length intact.
    bad[5] ^= 1;
    EXPECT_FALSE(ed25519_verify(pk2, "\x72", bad));
    // Wrong lengths, a 31-byte key and then a 63-byte signature, must give false rather than read
    // past the end.
    EXPECT_FALSE(ed25519_verify(pk2.substr(1), "\x72", sig2));
    EXPECT_FALSE(ed25519_verify(pk2, "\x72", sig2.substr(1)));
}

TEST(AesGcm, NistVectorAndTampering) {
    // GCM spec test case 16 (AES-256, 96-bit IV, with associated data), tag taken whole.
    std::string key = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    std::string iv = unhex("cafebabefacedbaddecaf888");
    std::string pt = unhex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    std::string aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    // The sealed result is the ciphertext followed by the 16-byte tag: 60 bytes of plaintext give
    // 76 bytes.
    auto sealed = aes256gcm_seal(key, iv, pt, aad);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(to_hex(reinterpret_cast<const uint8_t*>(sealed->data()), sealed->size()),
              "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e63"
              "93ba7a0abcc9f662"
              "76fc6ece0f4e1768cddf8853bb2d551b");
    auto open = aes256gcm_open(key, iv, *sealed, aad);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, pt);

    // The associated data is not part of the sealed bytes, but the tag covers it, so opening with
    // other data fails.
    EXPECT_FALSE(aes256gcm_open(key, iv, *sealed, "other aad"));
    std::string flipped = *sealed;
    flipped[3] ^= 1;
    EXPECT_FALSE(aes256gcm_open(key, iv, flipped, aad));
    // Losing one byte shifts which bytes are taken as the tag, so authentication fails.
    EXPECT_FALSE(aes256gcm_open(key, iv, sealed->substr(0, sealed->size() - 1), aad));
    // Five bytes cannot even hold a tag, so the length has to be checked before the tag is split
    // off.
    EXPECT_FALSE(aes256gcm_open(key, iv, "short", aad));
    EXPECT_FALSE(aes256gcm_seal(key.substr(1), iv, pt, aad));
}

TEST(Random, UuidShapeAndUniqueness) {
    // The third group starts with the version digit 4, and the fourth with 8, 9, a or b, which
    // carry the variant bits.
    std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string u = uuid_v4();
        EXPECT_TRUE(std::regex_match(u, shape)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(random_bytes(33).size(), 33u);
    EXPECT_NE(random_bytes(16), random_bytes(16));
}

}  // namespace
}  // namespace quorin
