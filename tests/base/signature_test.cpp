/*
 * Checks Ed25519 signature verification over base64 texts, and the strict base64 decoding whose
 * messages it passes on. Published vectors are kept as hex, turned into raw bytes, then encoded as
 * base64 for the key and the signature, while the message goes in as raw bytes. One genuine vector
 * is then damaged in one way after another, and each damaged form must give its own exact error.
 * The decoder is tested separately at the end for texts that have more than one spelling.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/base64.h"
#include "core/base/signature.h"

namespace quorin {
namespace {

// Each pair of hex digits becomes one byte, so "af82" gives the two bytes af and 82. An odd last
// digit is dropped, and a pair that does not start like a number makes std::stoi throw.
std::string unhex(std::string_view h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

struct Vector {
    const char* public_key;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1: TEST 1, 2, 3 and TEST SHA(abc).
const Vector kRfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
     "5141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
     "0d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc0"
     "27beceea1ec40a"},
    {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
     "2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17a"
     "d9bef1177331a704"},
};

std::string key_text(const Vector& v) { return base64_encode(unhex(v.public_key)); }
std::string sig_text(const Vector& v) { return base64_encode(unhex(v.signature)); }

// S + L, little-endian: the same point check passes, but S is no longer reduced.
std::string with_unreduced_s(std::string sig) {
    // A signature is 32 bytes of R followed by 32 bytes of S, so the addition starts at byte 32
    // and leaves R alone. For the third vector the first byte is 0x18 + 0xed = 0x105: 05 is stored
    // and 1 is carried. A reduced S is below L, so the sum is under 2^254 and nothing is carried
    // out of the last byte.
    const std::string order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
        // Without the casts, bytes from 0x80 up would count as negative where char is signed.
        unsigned sum = static_cast<unsigned char>(sig[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
        sig[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    return sig;
}

TEST(VerifySignature, Rfc8032VectorsVerify) {
    for (const Vector& v : kRfc8032) {
        SCOPED_TRACE(v.public_key);
        Status ok = verify_signature(unhex(v.message), sig_text(v), key_text(v));
        EXPECT_TRUE(ok) << ok.error();
        // White space around both texts is not part of them.
        EXPECT_TRUE(verify_signature(unhex(v.message), " " + sig_text(v) + "\n", "\t" + key_text(v) + " \r\n"));
    }
}

TEST(VerifySignature, FailuresInTheirOrder) {
    const Vector& v = kRfc8032[2];
    const std::string msg = unhex(v.message), key = key_text(v), sig = sig_text(v);
    // The third vector's message has two bytes, so index 1 exists; flipping its lowest bit turns
    // 82 into 83.
    std::string changed = msg;
    changed[1] ^= 1;
    // A 32-byte key encodes to 44 characters ending in one '=', so taking 43 removes just the
    // padding. The row with a bad signature text and a short key expects the key's error, which
    // fixes the order: the key's length is judged before the signature is decoded. The key
    // starting with ed and ending in 7f is the field prime itself in little-endian order; it must
    // be refused, not reduced to y = 0.
    struct Case {
        const char* what;
        std::string message, signature, key;
        std::string error;
    } cases[] = {
        {"key without its padding", msg, sig, key.substr(0, 43), "invalid base64: length 43 is not a multiple of 4"},
        {"key with a bad character", msg, sig, "*" + key.substr(1), "invalid base64: byte 0x2a at offset 0"},
        {"key of 31 bytes", msg, sig, base64_encode(unhex(v.public_key).substr(1)), "bad public key"},
        {"key of 33 bytes", msg, sig, base64_encode(unhex(v.public_key) + "x"), "bad public key"},
        {"bad signature text before a short key", msg, "!", base64_encode("short"), "bad public key"},
        {"signature not base64", msg, sig.substr(0, 10) + "!" + sig.substr(11), key, "invalid base64: byte 0x21 at offset 10"},
        {"signature of 63 bytes", msg, base64_encode(unhex(v.signature).substr(1)), key, "bad signature"},
        {"signature of 65 bytes", msg, base64_encode(unhex(v.signature) + "x"), key, "bad signature"},
        {"key that is no curve point", msg, sig, base64_encode(unhex("02") + std::string(31, '\0')),
         "invalid Ed25519 public key: the bytes are no point of the curve"},
        {"key with y past the field", msg, sig, base64_encode(unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")),
         "invalid Ed25519 public key: the bytes are no point of the curve"},
        {"message changed by one byte", changed, sig, key, "the signature does not match"},
        {"S not reduced", msg, base64_encode(with_unreduced_s(unhex(v.signature))), key, "the signature does not match"},
        {"signature of another key", msg, sig, key_text(kRfc8032[1]), "the signature does not match"},
        {"empty message not signed empty", "", sig, key, "the signature does not match"},
    };
    for (const Case& c : cases) {
        Status r = verify_signature(c.message, c.signature, c.key);
        // The assertion ends the test here, so error() is not read from a status that succeeded.
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(Base64Checked, CanonicalFormOnly) {
    // "Zg==" holds 8 data bits in 12, and the 4 spare bits must be zero: g is 100000 but h is
    // 100001, so "Zh==" fails. Inner white space is not skipped. The 9-character text fails on its
    // length first, while the one with a newline has 8 characters and gets as far as the bad byte.
    struct Case {
        const char* text;
        const char* error;  // null: decodes
    } cases[] = {
        {"Zg==", nullptr},
        {"Zm8=", nullptr},
        {"Zh==", "invalid base64: the last character at offset 1 carries bits beyond the data"},
        {"Zm9=", "invalid base64: the last character at offset 2 carries bits beyond the data"},
        {"Zg=A", "invalid base64: padding at offset 2"},
        {"Zm9v YQ==", "invalid base64: length 9 is not a multiple of 4"},
        {"Zm9v\nYQ=", "invalid base64: byte 0x0a at offset 4"},
    };
    for (const Case& c : cases) {
        Result<std::string> r = base64_decode_checked(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace quorin
