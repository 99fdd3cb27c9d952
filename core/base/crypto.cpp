/*
 * Wraps OpenSSL's hashing, signature checks, AES-GCM and random source in calls that take byte
 * views. Failures surface in three ways: sealing and opening return an error Result, signature
 * checks answer false, and the random source and the incremental hash's constructor throw.
 * Contexts and keys for ciphers and signatures sit in unique_ptr, so the early returns release
 * them.
 */
#include "core/base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace quorin {

Sha1Digest sha1(std::string_view data) {
    Sha1Digest d{};
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
    return d;
}

Sha256Digest sha256(std::string_view data) {
    Sha256Digest d{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
    return d;
}

std::string to_hex(const uint8_t* data, size_t size) {
    static const char* k = "0123456789abcdef";
    // Two characters a byte, high half first: 0xAF picks k[10] and k[15], giving "af".
    std::string s(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        s[2 * i] = k[data[i] >> 4];
        s[2 * i + 1] = k[data[i] & 15];
    }
    return s;
}

std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 init failed");
}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha256::update(std::string_view data) { EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()); }
// Ends the stream: OpenSSL permits no further update on a finalised context, and nothing here
// initialises it again, so one object yields one digest.
Sha256Digest Sha256::finish() {
    Sha256Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &n);
    return d;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument stays null and the message must go
    // through the one-shot EVP_DigestVerify.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
constexpr size_t kTag = 16;

const unsigned char* u(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// The caller must never use a nonce twice with one key, as GCM loses its protection then. The
// nonce isn't part of the output, so it has to be kept for opening.
Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain,
                                   std::string_view aad) {
    if (key.size() != 32 || nonce.size() != 12) return make_error("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // GCM cipher text is as long as the plain text, so 20 bytes in give 36 out, with the tag at
    // offset 20.
    std::string out(plain.size() + kTag, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order matters: pick the cipher, set the nonce length, then load key and nonce. The
    // update with a null output feeds aad, which is authenticated but not encrypted and must come
    // before the text.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) != 1 ||
        (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), o, &len, u(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, o + plain.size()) != 1)
        return make_error("encryption failed");
    return out;
}

Result<std::string> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed,
                                   std::string_view aad) {
    if (key.size() != 32 || nonce.size() != 12) return make_error("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    if (sealed.size() < kTag) return make_error("sealed data too short");
    // Everything before the last 16 bytes is cipher text; exactly 16 bytes means an empty plain
    // text.
    const size_t n = sealed.size() - kTag;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(n, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    std::string tag(sealed.substr(n));
    // The tag has to be set before the final call, which does the comparison. A wrong key, nonce
    // or aad or an altered byte fails there, and the text already decrypted into out is dropped
    // with the error.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce)) != 1 ||
        (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size())) != 1) ||
        EVP_DecryptUpdate(ctx.get(), o, &len, u(sealed), static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), o + len, &len) != 1)
        return make_error("decryption failed");
    return out;
}

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("random source failed");
    return out;
}

std::string uuid_v4() {
    std::string b = random_bytes(16);
    // The top half of byte 6 becomes the version, the top two bits of byte 8 the variant: 0xff
    // turns into 0x4f and 0xbf.
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    std::string h = to_hex(reinterpret_cast<const uint8_t*>(b.data()), 16);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

bool same_secret(std::string_view a, std::string_view b) {
    // Lengths are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorin
